#pragma once
// Data protection for the local machine: what the system stores as protected secret values.
//
// A blob is sealed with AES-256-GCM under the machine key, a 32-byte random key kept in
// protect.key in the machine directory (mode 0600). The key is made on first use; two
// processes that race to make it end up with the same one. An existing key file of the wrong
// size or with group/other permissions is refused, never replaced.
//
// Blob layout (all sizes in bytes):
//   0  4   magic "ZWPB"
//   4  1   version (1)
//   5  12  nonce, random per blob
//   17 n   ciphertext
//   17+n 16  tag; the additional data are bytes 0-4
// A blob that is tampered with, cut short or sealed on another machine fails to open.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zentrel::protect {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t kBlobOverhead = 4 + 1 + 12 + 16;

// Seals `plain` for this machine; nullopt (and `reason`) when the machine key is unusable.
std::optional<Bytes> protectData(ByteView plain, std::string* reason = nullptr);
std::optional<Bytes> protectText(std::string_view text, std::string* reason = nullptr);
// Opens a blob sealed by protectData on this machine; nullopt (and `reason`) otherwise.
std::optional<Bytes> unprotectData(ByteView blob, std::string* reason = nullptr);
std::optional<std::string> unprotectText(ByteView blob, std::string* reason = nullptr);

// Forgets the cached machine key (also done when the machine directory changes).
void dropCachedKey();

}  // namespace zentrel::protect
