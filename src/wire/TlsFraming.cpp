/*
 * Cuts a TLS message into EAP-sized fragments and joins received ones again. Inbound type data
 * goes through parse() into Reassembler::add() until that answers kComplete; take() then hands the
 * message out and clears the state for the next one. Outbound, Fragmenter::load() sets the message
 * and next() yields one fragment per call while pending() holds, moving offset_ on each time.
 */
#include "wire/TlsFraming.h"

#include <algorithm>

namespace zentrel::wire::tlsframe {

std::optional<Fragment> parse(ByteView d) {
    if (d.empty()) return std::nullopt;
    Fragment f;
    f.flags = d[0];
    std::size_t at = 1;
    if (f.flags & kLengthIncluded) {
        if (d.size() < 5) return std::nullopt;
        f.total = static_cast<std::uint32_t>(d[1]) << 24 | static_cast<std::uint32_t>(d[2]) << 16 |
                  static_cast<std::uint32_t>(d[3]) << 8 | d[4];
        at = 5;
    }
    // A view into the caller's buffer, which must outlive the fragment; add() copies the bytes out
    // of it.
    f.data = d.subspan(at);
    return f;
}

Bytes ack(std::uint8_t version) {
    return Bytes{static_cast<std::uint8_t>(version & kVersionMask)};
}

Reassembler::Step Reassembler::add(const Fragment& f) {
    if (!active_) {
        buffer_.clear();
        total_ = f.total;
        active_ = true;
    } else if (f.total && total_ && *f.total != *total_) {
        reset();
        return Step::kError;
    }
    const std::uint32_t limit = total_ ? *total_ : kMaxMessage;
    // Capping the held size at limit keeps the unsigned subtraction from wrapping. With 1000
    // declared and 900 held, 101 more bytes are refused before any is stored.
    if (limit > kMaxMessage || f.data.size() > limit - std::min<std::size_t>(limit, buffer_.size()) ||
        buffer_.size() > limit) {
        reset();
        return Step::kError;
    }
    buffer_.insert(buffer_.end(), f.data.begin(), f.data.end());
    if (f.more()) {
        // A fragment that adds nothing would let the other side loop forever.
        if (f.data.empty()) {
            reset();
            return Step::kError;
        }
        return Step::kNeedMore;
    }
    if (total_ && buffer_.size() != *total_) {
        reset();
        return Step::kError;
    }
    return Step::kComplete;
}

Bytes Reassembler::take() {
    Bytes out = std::move(buffer_);
    reset();
    return out;
}

void Reassembler::reset() {
    buffer_.clear();
    total_.reset();
    active_ = false;
}

void Fragmenter::load(Bytes message, std::uint8_t version, bool alwaysLength) {
    message_ = std::move(message);
    offset_ = 0;
    version_ = version & kVersionMask;
    alwaysLength_ = alwaysLength;
    fresh_ = true;
}

Bytes Fragmenter::next(std::size_t mtu) {
    const bool first = offset_ == 0;
    const std::size_t left = message_.size() - offset_;
    // Unsplit, a message costs one flags byte, so at an mtu of 1000 a 999-byte one goes whole,
    // without a length unless alwaysLength_ asks for it. One of 3000 bytes is cut into 995, 999,
    // 999 and 7, the first piece giving up four bytes to the length.
    const bool split = first && left + 1 > mtu;
    const bool withLength = first && (split || (alwaysLength_ && !message_.empty()));
    const std::size_t header = withLength ? 5 : 1;
    // Room for at least one byte keeps offset_ moving when mtu is no larger than the header.
    const std::size_t room = mtu > header ? mtu - header : 1;
    const std::size_t n = std::min(left, room);
    const bool more = n < left;
    Bytes out;
    out.reserve(header + n);
    out.push_back(static_cast<std::uint8_t>(version_ | (withLength ? kLengthIncluded : 0) |
                                            (more ? kMoreFragments : 0)));
    if (withLength) {
        const auto total = static_cast<std::uint32_t>(message_.size());
        for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(total >> shift));
    }
    out.insert(out.end(), message_.begin() + static_cast<std::ptrdiff_t>(offset_),
               message_.begin() + static_cast<std::ptrdiff_t>(offset_ + n));
    offset_ += n;
    fresh_ = false;
    return out;
}

void Fragmenter::reset() {
    message_.clear();
    offset_ = 0;
    fresh_ = false;
}

}  // namespace zentrel::wire::tlsframe
