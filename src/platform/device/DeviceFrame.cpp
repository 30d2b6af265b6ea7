/*
 * Converts device requests and responses to and from their socket byte layout, independent of the
 * host's byte order. The encoders write five header words and append the buffers. The header
 * decoders check the fixed fields and limits, and the whole-frame decoders build on them,
 * requiring an exact body length before they slice the body. Results are assigned only after the
 * checks have passed.
 */
#include "platform/device/DeviceFrame.h"

#include <algorithm>

namespace zentrel::dev::frame {
namespace {

// Low byte first: 258 is written as 02 01 00 00.
void putU32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// Does no bounds check; callers make sure kHeaderSize bytes are present first. Widening before the
// shift keeps a high top byte out of a signed int's sign bit.
std::uint32_t getU32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

}  // namespace

std::vector<std::uint8_t> encodeRequest(std::uint32_t code, std::span<const std::uint8_t> in,
                                        std::span<const std::uint8_t> out) {
    std::vector<std::uint8_t> v;
    v.reserve(kHeaderSize + in.size() + out.size());
    putU32(v, kRequestMagic);
    putU32(v, kVersion);
    putU32(v, code);
    putU32(v, static_cast<std::uint32_t>(in.size()));
    putU32(v, static_cast<std::uint32_t>(out.size()));
    v.insert(v.end(), in.begin(), in.end());
    v.insert(v.end(), out.begin(), out.end());
    return v;
}

std::vector<std::uint8_t> encodeResponse(const Response& r) {
    std::vector<std::uint8_t> v;
    v.reserve(kHeaderSize + r.out.size());
    const auto outLength = static_cast<std::uint32_t>(r.out.size());
    putU32(v, kResponseMagic);
    putU32(v, r.success ? 1 : 0);
    // A failure without a code is sent as kGenFailure, since decodeResponseHeader refuses a
    // failure whose error is 0.
    putU32(v, r.success ? kOk : (r.error == kOk ? kGenFailure : r.error));
    // With a 256-byte buffer and a count of 300, a success sends 256, while a failure sends 300 so
    // the client learns the size needed.
    putU32(v, r.success ? std::min(r.bytesReturned, outLength) : r.bytesReturned);
    putU32(v, outLength);
    v.insert(v.end(), r.out.begin(), r.out.end());
    return v;
}

Error decodeRequestHeader(std::span<const std::uint8_t> b, RequestHeader& h) {
    if (b.size() < kHeaderSize) return kInvalidData;
    if (getU32(b, 0) != kRequestMagic || getU32(b, 4) != kVersion) return kInvalidData;
    RequestHeader r{getU32(b, 8), getU32(b, 12), getU32(b, 16)};
    if (r.inLength > kMaxPayload || r.outLength > kMaxPayload) return kInvalidData;
    h = r;
    return kOk;
}

Error decodeResponseHeader(std::span<const std::uint8_t> b, ResponseHeader& h) {
    if (b.size() < kHeaderSize) return kInvalidData;
    if (getU32(b, 0) != kResponseMagic) return kInvalidData;
    const std::uint32_t success = getU32(b, 4);
    ResponseHeader r{success == 1, getU32(b, 8), getU32(b, 12), getU32(b, 16)};
    // A word of 2 would otherwise pass as a failure, because success == 1 is false for it.
    if (success > 1) return kInvalidData;
    // A success must carry no error, a failure must say why.
    if (r.success != (r.error == kOk)) return kInvalidData;
    if (r.outLength > kMaxPayload || (r.success && r.bytesReturned > r.outLength)) return kInvalidData;
    h = r;
    return kOk;
}

Error decodeRequest(std::span<const std::uint8_t> frame, Request& request) {
    RequestHeader h;
    if (decodeRequestHeader(frame, h) != kOk) return kInvalidData;
    // The header decoder has already ensured kHeaderSize bytes, so the subtraction cannot wrap.
    // With inLength 4 and outLength 8 the frame must be 32 bytes: body bytes 0 to 3 go to in, 4 to
    // 11 to out.
    if (frame.size() - kHeaderSize != h.bodySize()) return kInvalidData;
    auto body = frame.subspan(kHeaderSize);
    request.code = h.code;
    request.in.assign(body.begin(), body.begin() + h.inLength);
    request.out.assign(body.begin() + h.inLength, body.end());
    return kOk;
}

Error decodeResponse(std::span<const std::uint8_t> frame, Response& response) {
    ResponseHeader h;
    if (decodeResponseHeader(frame, h) != kOk) return kInvalidData;
    if (frame.size() - kHeaderSize != h.bodySize()) return kInvalidData;
    response.success = h.success;
    response.error = h.error;
    response.bytesReturned = h.bytesReturned;
    // The length check above makes the rest of the frame exactly outLength bytes.
    response.out.assign(frame.begin() + kHeaderSize, frame.end());
    return kOk;
}

}  // namespace zentrel::dev::frame
