/*
 * Builds, parses, prints and compares SID records by value, with no shared state. The count of
 * used sub-authorities, at most 15, decides how much of the fixed array matters for length, text
 * and equality. Parsing is strict: one malformed part rejects the whole text.
 */
#include "platform/system/Sid.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace zentrel::sys {
namespace {

// Reads a whole decimal or 0x-prefixed number; trailing characters, a value above max or a 64-bit
// overflow give false. The output may have been written even then, so it counts only after true.
bool parseNumber(std::string_view s, std::uint64_t max, std::uint64_t& out) {
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return ec == std::errc() && p == s.data() + s.size() && out <= max;
}

}  // namespace

std::uint32_t sidLength(const Sid& sid) {
    return 8u + 4u * sid.subAuthorityCount;
}

std::optional<Sid> initializeSid(const std::uint8_t (&authority)[6], std::uint8_t count, std::uint32_t sub0,
                                 std::uint32_t sub1, std::uint32_t sub2, std::uint32_t sub3) {
    if (count > kSidMaxSubAuthorities) return std::nullopt;
    Sid sid;
    sid.subAuthorityCount = count;
    std::memcpy(sid.identifierAuthority, authority, 6);
    const std::uint32_t subs[4] = {sub0, sub1, sub2, sub3};
    // Only four values can be passed, so a count of 5 to 15 leaves the remaining sub-authorities
    // zero.
    for (int i = 0; i < count && i < 4; ++i) sid.subAuthority[i] = subs[i];
    return sid;
}

std::optional<Sid> parseSid(std::string_view text) {
    if (text.size() < 2 || (text[0] != 'S' && text[0] != 's') || text[1] != '-') return std::nullopt;
    text.remove_prefix(2);
    Sid sid;
    int part = 0;
    while (true) {
        auto dash = text.find('-');
        std::string_view piece = text.substr(0, dash);
        std::uint64_t v = 0;
        if (part == 0) {
            if (!parseNumber(piece, 0xFF, v)) return std::nullopt;
            sid.revision = static_cast<std::uint8_t>(v);
        } else if (part == 1) {
            if (!parseNumber(piece, 0xFFFFFFFFFFFFull, v)) return std::nullopt;
            // Stored big-endian, low byte last: 5 becomes 0,0,0,0,0,5.
            for (int i = 5; i >= 0; --i, v >>= 8)
                sid.identifierAuthority[i] = static_cast<std::uint8_t>(v & 0xFF);
        } else {
            if (sid.subAuthorityCount == kSidMaxSubAuthorities || !parseNumber(piece, 0xFFFFFFFFu, v))
                return std::nullopt;
            sid.subAuthority[sid.subAuthorityCount++] = static_cast<std::uint32_t>(v);
        }
        ++part;
        if (dash == std::string_view::npos) break;
        text.remove_prefix(dash + 1);
    }
    // Revision and authority are the least a SID needs: "S-1-5" passes with no sub-authorities,
    // "S-1" stops with part at 1 and fails.
    if (part < 2 || sid.revision != kSidRevision) return std::nullopt;
    return sid;
}

std::string sidToString(const Sid& sid) {
    std::uint64_t authority = 0;
    for (auto b : sid.identifierAuthority) authority = (authority << 8) | b;
    std::string s = "S-" + std::to_string(sid.revision) + "-";
    // An authority of 2^32 or more is written in hexadecimal, padded to 12 digits.
    if (authority >> 32) {
        char buf[20];
        std::snprintf(buf, sizeof buf, "0x%012llX", static_cast<unsigned long long>(authority));
        s += buf;
    } else {
        s += std::to_string(authority);
    }
    for (int i = 0; i < sid.subAuthorityCount && i < kSidMaxSubAuthorities; ++i)
        s += "-" + std::to_string(sid.subAuthority[i]);
    return s;
}

bool equalSid(const Sid& a, const Sid& b) {
    // A count above 15 is never equal, which also keeps the last memcmp inside the array.
    if (a.revision != b.revision || a.subAuthorityCount != b.subAuthorityCount ||
        a.subAuthorityCount > kSidMaxSubAuthorities)
        return false;
    if (std::memcmp(a.identifierAuthority, b.identifierAuthority, 6) != 0) return false;
    return std::memcmp(a.subAuthority, b.subAuthority, 4u * a.subAuthorityCount) == 0;
}

}  // namespace zentrel::sys
