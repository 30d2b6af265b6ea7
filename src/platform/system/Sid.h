#pragma once
// Security identifiers: our own record in the host's layout (revision, sub-authority count,
// 6-byte big-endian identifier authority, then `count` 32-bit sub-authorities). In a buffer a
// SID occupies only sidLength() bytes; the fixed array merely bounds the largest one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrel::sys {

inline constexpr std::uint8_t kSidRevision = 1;
inline constexpr std::uint8_t kSidMaxSubAuthorities = 15;
inline constexpr std::uint8_t kNtAuthority[6] = {0, 0, 0, 0, 0, 5};
inline constexpr std::uint32_t kBuiltinDomainRid = 32;
inline constexpr std::uint32_t kAliasRidAdmins = 544;

struct Sid {
    std::uint8_t revision = kSidRevision;
    std::uint8_t subAuthorityCount = 0;
    std::uint8_t identifierAuthority[6] = {};
    std::uint32_t subAuthority[kSidMaxSubAuthorities] = {};
};
static_assert(offsetof(Sid, subAuthority) == 8);

// 8 + 4 * count bytes.
std::uint32_t sidLength(const Sid& sid);
// AllocateAndInitializeSid: nullopt when count is above 15.
std::optional<Sid> initializeSid(const std::uint8_t (&authority)[6], std::uint8_t count,
                                 std::uint32_t sub0 = 0, std::uint32_t sub1 = 0, std::uint32_t sub2 = 0,
                                 std::uint32_t sub3 = 0);
// "S-1-5-32-544"; the authority is decimal or "0x" + 12 hexadecimal digits.
std::optional<Sid> parseSid(std::string_view text);
std::string sidToString(const Sid& sid);
// EqualSid: revision, authority and every sub-authority.
bool equalSid(const Sid& a, const Sid& b);

}  // namespace zentrel::sys
