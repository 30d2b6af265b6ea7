// Device frames from a peer: both decoders must refuse or accept without reading past the
// input, and whatever they accept must encode back to the same bytes.
#include <cstdlib>

#include "platform/device/DeviceFrame.h"

using namespace zentrel::dev;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);

    frame::RequestHeader rh;
    if (frame::decodeRequestHeader(in, rh) == kOk &&
        (rh.inLength > kMaxPayload || rh.outLength > kMaxPayload))
        std::abort();
    frame::Request req;
    if (frame::decodeRequest(in, req) == kOk) {
        auto again = frame::encodeRequest(req.code, req.in, req.out);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    }

    frame::ResponseHeader sh;
    if (frame::decodeResponseHeader(in, sh) == kOk && sh.success && sh.bytesReturned > sh.outLength) std::abort();
    frame::Response resp;
    if (frame::decodeResponse(in, resp) == kOk) {
        if (resp.success && resp.bytesReturned > resp.out.size()) std::abort();
        auto again = frame::encodeResponse(resp);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    }
    return 0;
}
