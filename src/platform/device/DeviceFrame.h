#pragma once
// The frames of the device socket run/dev/<name>. A connection carries any number of
// request/response pairs, strictly alternating; the client speaks first. All words are u32
// little-endian.
//
//   request  (20-byte header, then the two buffers)
//     0  magic      0x5152445A ("ZDRQ")
//     4  version    1
//     8  code       the device-control code
//    12  inLength   bytes of the input buffer that follow
//    16  outLength  bytes of the output buffer that follow (the payload travels both ways,
//                   so the caller's output buffer goes to the driver as it stands)
//    20  input bytes, then output bytes
//
//   response (20-byte header, then the output buffer as the driver left it)
//     0  magic          0x5053445A ("ZDSP")
//     4  success        1 or 0
//     8  error          0 with success; a nonzero host error code without
//    12  bytesReturned  with success the bytes written, never above outLength; without it the
//                       bytes the driver needs (kInsufficientBuffer), which may be more
//    16  outLength      equal to the request's outLength
//    20  output bytes
//
// Every length is checked against kMaxPayload and against what was received before it is
// used; anything else is refused with kInvalidData and the connection is not trusted further.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/device/Device.h"

namespace zentrel::dev::frame {

inline constexpr std::uint32_t kRequestMagic = 0x5152445A;
inline constexpr std::uint32_t kResponseMagic = 0x5053445A;
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 20;

struct RequestHeader {
    std::uint32_t code = 0;
    std::uint32_t inLength = 0;
    std::uint32_t outLength = 0;
    std::size_t bodySize() const { return std::size_t{inLength} + outLength; }
};

struct Request {
    std::uint32_t code = 0;
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
};

struct ResponseHeader {
    bool success = false;
    Error error = kOk;
    std::uint32_t bytesReturned = 0;
    std::uint32_t outLength = 0;
    std::size_t bodySize() const { return outLength; }
};

struct Response {
    bool success = false;
    Error error = kOk;
    std::uint32_t bytesReturned = 0;
    std::vector<std::uint8_t> out;
};

// Encoders. The caller keeps buffers within kMaxPayload; encodeResponse clamps bytesReturned
// of a success.
std::vector<std::uint8_t> encodeRequest(std::uint32_t code, std::span<const std::uint8_t> in,
                                        std::span<const std::uint8_t> out);
std::vector<std::uint8_t> encodeResponse(const Response& response);

// Header decoders for stream readers: `bytes` must hold at least kHeaderSize bytes (only the
// first kHeaderSize are read). kOk or kInvalidData.
Error decodeRequestHeader(std::span<const std::uint8_t> bytes, RequestHeader& header);
Error decodeResponseHeader(std::span<const std::uint8_t> bytes, ResponseHeader& header);

// Whole-frame decoders: `frame` must be exactly one frame. kOk or kInvalidData; on error the
// result is left untouched.
Error decodeRequest(std::span<const std::uint8_t> frame, Request& request);
Error decodeResponse(std::span<const std::uint8_t> frame, Response& response);

}  // namespace zentrel::dev::frame
