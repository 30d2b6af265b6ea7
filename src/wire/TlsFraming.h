#pragma once
// The framing EAP-TLS (RFC 5216), PEAP and EAP-TTLS (RFC 5281) share: a flags byte (length
// included, more fragments, start, and PEAP's and TTLS's version in the low bits), the whole TLS
// message's length on the first fragment, and the TLS records cut into EAP-sized pieces. Each
// fragment but the last is acknowledged by the other side with a message of flags alone.
#include <cstdint>
#include <optional>

#include "wire/Eapol.h"

namespace zentrel::wire::tlsframe {

inline constexpr std::uint8_t kLengthIncluded = 0x80;
inline constexpr std::uint8_t kMoreFragments = 0x40;
inline constexpr std::uint8_t kStart = 0x20;
inline constexpr std::uint8_t kVersionMask = 0x07;
// More than any handshake flight of ours or a server's; a longer declared message is refused.
inline constexpr std::uint32_t kMaxMessage = 64 * 1024;

struct Fragment {
    std::uint8_t flags = 0;
    std::optional<std::uint32_t> total;  // with kLengthIncluded
    ByteView data;

    bool more() const { return flags & kMoreFragments; }
    bool start() const { return flags & kStart; }
    std::uint8_t version() const { return flags & kVersionMask; }
};
// Type data of one EAP-TLS-framed packet; nullopt when too short for its flags.
std::optional<Fragment> parse(ByteView typeData);
// Flags alone: the acknowledgement of a fragment (and the empty answer to a last flight).
Bytes ack(std::uint8_t version);

// Puts one TLS message together from its fragments.
class Reassembler {
public:
    enum class Step { kNeedMore, kComplete, kError };
    Step add(const Fragment& f);
    Bytes take();  // the complete message; the reassembler is empty again
    bool active() const { return active_; }
    void reset();

private:
    Bytes buffer_;
    std::optional<std::uint32_t> total_;
    bool active_ = false;
};

// Cuts one TLS message into fragments of at most `mtu` bytes of type data each.
class Fragmenter {
public:
    // alwaysLength: the length goes on the first fragment even when one fragment carries it all.
    void load(Bytes message, std::uint8_t version, bool alwaysLength = false);
    bool pending() const { return offset_ < message_.size() || fresh_; }
    Bytes next(std::size_t mtu);
    void reset();

private:
    Bytes message_;
    std::size_t offset_ = 0;
    std::uint8_t version_ = 0;
    bool alwaysLength_ = false;
    bool fresh_ = false;  // loaded, nothing sent yet (an empty message still makes one fragment)
};

}  // namespace zentrel::wire::tlsframe
