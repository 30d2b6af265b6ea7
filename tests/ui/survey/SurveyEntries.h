/*
 * Builds the raw bytes of a BSSID list in memory, so that a test can feed the survey reader
 * exactly the data it wants. Small helpers make suites and little-endian numbers, Cat joins them,
 * and Element puts an id and a length in front. The WPA and RSN builders use these; their output
 * goes into EntryFields, Entry lays it out behind the fixed part, and List puts the entries after
 * a count. The lengths and the count can be overridden to disagree with the real data.
 */
#pragma once
// Hand-made BSSID list entries for the survey tests: a fixed part, the 12 fixed IE bytes and
// whatever elements a case needs, byte for byte.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "adapter/OidCatalog.h"

namespace zentrel::test {

using Bytes = std::vector<std::uint8_t>;

// The length is stored in one byte, so a body of more than 255 bytes would get its size modulo 256
// while all its bytes are still appended.
inline Bytes Element(std::uint8_t id, const Bytes& body) {
    Bytes e{id, static_cast<std::uint8_t>(body.size())};
    e.insert(e.end(), body.begin(), body.end());
    return e;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes Le16(std::uint16_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
inline Bytes Suite(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t type) {
    return {a, b, c, type};
}
inline Bytes WpaSuite(std::uint8_t type) {
    return Suite(0x00, 0x50, 0xF2, type);
}
inline Bytes RsnSuite(std::uint8_t type) {
    return Suite(0x00, 0x0F, 0xAC, type);
}
// Cipher and key management types of both elements.
inline constexpr std::uint8_t kTkip = 2, kWrap = 3, kCcmp = 4, kAkmNone = 0, kAkm8021x = 1, kAkmPsk = 2;

// A WPA element (221, OUI 00-50-F2 type 1): group, pairwise suites, key management suites.
inline Bytes WpaElement(std::uint8_t group, std::initializer_list<std::uint8_t> pairwise,
                        std::initializer_list<std::uint8_t> akm) {
    Bytes body = Cat({WpaSuite(1), Le16(1), WpaSuite(group), Le16(static_cast<std::uint16_t>(pairwise.size()))});
    for (auto c : pairwise) body = Cat({body, WpaSuite(c)});
    body = Cat({body, Le16(static_cast<std::uint16_t>(akm.size()))});
    for (auto a : akm) body = Cat({body, WpaSuite(a)});
    return Element(221, body);
}
// An RSN element (48) with capabilities.
inline Bytes RsnElement(std::uint8_t group, std::initializer_list<std::uint8_t> pairwise,
                        std::initializer_list<std::uint8_t> akm) {
    Bytes body = Cat({Le16(1), RsnSuite(group), Le16(static_cast<std::uint16_t>(pairwise.size()))});
    for (auto c : pairwise) body = Cat({body, RsnSuite(c)});
    body = Cat({body, Le16(static_cast<std::uint16_t>(akm.size()))});
    for (auto a : akm) body = Cat({body, RsnSuite(a)});
    // The two zero capability bytes close the element; with one pairwise and one key management
    // suite the body is 20 bytes, 22 with the header.
    body = Cat({body, Le16(0)});
    return Element(48, body);
}

struct EntryFields {
    std::string ssid = "Net";
    std::uint8_t bssid[6] = {0x02, 0x5A, 0x00, 0x00, 0x01, 0x01};
    std::uint32_t privacy = 0;
    std::int32_t rssi = -60;
    std::uint32_t frequency = 2437000;
    std::uint32_t infrastructure = 1;
    Bytes elements;              // after the 12 fixed bytes
    std::int64_t ieLength = -1;  // -1: 12 + elements
    std::int64_t length = -1;    // -1: 116 + IEs, rounded up to 4
};

inline Bytes Entry(const EntryFields& s) {
    const std::uint32_t ies = 12 + static_cast<std::uint32_t>(s.elements.size());
    // Rounding up to 4 gives, for a 22 byte RSN element, 116 + 34 = 150 and so 152; the two bytes
    // added stay zero.
    const std::uint32_t natural = (116 + ies + 3) & ~3u;
    const std::uint32_t length = s.length < 0 ? natural : static_cast<std::uint32_t>(s.length);
    Bytes e(std::max<std::uint32_t>(length, 116), 0);
    NDIS_WLAN_BSSID_EX head{};
    head.Length = length;
    std::memcpy(head.MacAddress, s.bssid, 6);
    head.Ssid.SsidLength = static_cast<std::uint32_t>(s.ssid.size());
    std::memcpy(head.Ssid.Ssid, s.ssid.data(), std::min<std::size_t>(s.ssid.size(), 32));
    head.Privacy = s.privacy;
    head.Rssi = s.rssi;
    head.Configuration.Length = sizeof(NDIS_802_11_CONFIGURATION);
    head.Configuration.DSConfig = s.frequency;
    head.InfrastructureMode = s.infrastructure;
    head.IELength = s.ieLength < 0 ? ies : static_cast<std::uint32_t>(s.ieLength);
    std::memcpy(e.data(), &head, sizeof head);
    // The elements start at 128, after the 116 byte fixed part and the 12 fixed IE bytes. A length
    // set too small cuts them: with 140 only the first 12 bytes are copied.
    const std::size_t room = e.size() > 128 ? e.size() - 128 : 0;
    if (!s.elements.empty()) std::memcpy(e.data() + 128, s.elements.data(), std::min(room, s.elements.size()));
    return e;
}

// A whole list: the item count and the entries one after the other.
inline Bytes List(std::initializer_list<Bytes> entries, std::int64_t count = -1) {
    const std::uint32_t n = count < 0 ? static_cast<std::uint32_t>(entries.size()) : static_cast<std::uint32_t>(count);
    Bytes out{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
              static_cast<std::uint8_t>(n >> 24)};
    for (const Bytes& e : entries) out.insert(out.end(), e.begin(), e.end());
    return out;
}

}  // namespace zentrel::test
