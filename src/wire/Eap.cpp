/*
 * Parses and builds EAP packets. Parsed data is a view into the caller's buffer, which must
 * outlive the EapPacket.
 */
#include "wire/Eap.h"

namespace zentrel::wire {

std::optional<EapPacket> parseEap(ByteView p) {
    if (p.size() < 4) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(p[2] << 8 | p[3]);
    if (length < 4 || length > p.size()) return std::nullopt;
    EapPacket e{p[0], p[1], 0, {}};
    // Success and Failure carry no type, so they return before the fifth byte is required.
    if (e.code == kEapSuccess || e.code == kEapFailure) return e;
    if (e.code != kEapRequest && e.code != kEapResponse) return std::nullopt;
    if (length < 5) return std::nullopt;
    e.type = p[4];
    e.data = p.subspan(5, length - 5);
    return e;
}

Bytes buildEap(std::uint8_t code, std::uint8_t id, std::uint8_t type, ByteView data) {
    // The length counts the five header bytes too: three data bytes give 8, sent as 00 08.
    const std::size_t length = 5 + data.size();
    Bytes out;
    out.reserve(length);
    for (std::uint8_t b :
         {code, id, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), type})
        out.push_back(b);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes buildEapResult(std::uint8_t code, std::uint8_t id) {
    return Bytes{code, id, 0, 4};
}

}  // namespace zentrel::wire
