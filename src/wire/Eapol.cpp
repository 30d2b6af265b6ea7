/*
 * Converts between raw bytes and the Ethernet, EAPOL and EAPOL-Key layers, with 16-bit fields in
 * big-endian order. parseEther and parseEapol return views into the input, so the buffer must
 * outlive them, while parseKeyFrame copies its fields out. Nothing here computes or checks a MIC;
 * that is left to the caller.
 */
#include "wire/Eapol.h"

#include <algorithm>

#include "aegis/AegisChannel.h"

namespace zentrel::wire {
namespace {

std::uint16_t be16(ByteView b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
void putBe16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

std::optional<EapolFrame> parseEapol(ByteView frame) {
    if (frame.size() < 4) return std::nullopt;
    const std::size_t length = be16(frame, 2);
    // The size test above makes this subtraction safe from wrapping. Longer input is accepted and
    // cut to the declared length.
    if (length > frame.size() - 4) return std::nullopt;
    return EapolFrame{frame[0], frame[1], frame.subspan(4, length)};
}

Bytes buildEapol(std::uint8_t version, std::uint8_t type, ByteView body) {
    Bytes out{version, type};
    putBe16(out, static_cast<std::uint16_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::optional<EtherFrame> parseEther(ByteView frame) {
    if (frame.size() < kAegisEtherHeader || frame.size() > kAegisMaxFrame) return std::nullopt;
    if (be16(frame, 12) != kAegisEtherTypeEapol) return std::nullopt;
    EtherFrame e;
    std::copy_n(frame.begin(), 6, e.destination.begin());
    std::copy_n(frame.begin() + 6, 6, e.source.begin());
    e.eapol = frame.subspan(kAegisEtherHeader);
    return e;
}

Bytes buildEther(const Mac& destination, const Mac& source, ByteView eapol) {
    Bytes out(destination.begin(), destination.end());
    out.insert(out.end(), source.begin(), source.end());
    putBe16(out, kAegisEtherTypeEapol);
    out.insert(out.end(), eapol.begin(), eapol.end());
    return out;
}

std::optional<KeyFrame> parseKeyFrame(ByteView eapolFrame) {
    auto e = parseEapol(eapolFrame);
    // With the 95 fixed bytes present, the fixed offsets below need no further checks.
    if (!e || e->type != kEapolKey || e->body.size() < kKeyBodyFixed) return std::nullopt;
    ByteView b = e->body;
    KeyFrame k;
    k.eapolVersion = e->version;
    k.descriptor = b[0];
    if (k.descriptor != kDescriptorRsn && k.descriptor != kDescriptorWpa) return std::nullopt;
    k.info = be16(b, 1);
    k.keyLength = be16(b, 3);
    // Big-endian: the byte at 5 ends up on top, the one at 12 at the bottom.
    for (int i = 0; i < 8; ++i) k.replay = k.replay << 8 | b[5 + i];
    std::copy_n(b.begin() + 13, 32, k.nonce.begin());
    std::copy_n(b.begin() + 45, 16, k.iv.begin());
    std::copy_n(b.begin() + 61, 8, k.rsc.begin());
    // 8 reserved (key ID) bytes at 69.
    std::copy_n(b.begin() + 77, 16, k.mic.begin());
    const std::size_t dataLength = be16(b, 93);
    // Key data may be shorter than the rest of the body but not longer; bytes after it are
    // dropped.
    if (dataLength > b.size() - kKeyBodyFixed) return std::nullopt;
    k.data.assign(b.begin() + kKeyBodyFixed, b.begin() + kKeyBodyFixed + dataLength);
    return k;
}

Bytes buildKeyFrame(const KeyFrame& k) {
    Bytes body{k.descriptor};
    putBe16(body, k.info);
    putBe16(body, k.keyLength);
    for (int i = 7; i >= 0; --i) body.push_back(static_cast<std::uint8_t>(k.replay >> (8 * i)));
    body.insert(body.end(), k.nonce.begin(), k.nonce.end());
    body.insert(body.end(), k.iv.begin(), k.iv.end());
    body.insert(body.end(), k.rsc.begin(), k.rsc.end());
    // The reserved bytes are written as zero and KeyFrame does not keep them, so a parsed frame
    // that had other values there does not rebuild to identical bytes.
    body.insert(body.end(), 8, 0);
    body.insert(body.end(), k.mic.begin(), k.mic.end());
    putBe16(body, static_cast<std::uint16_t>(k.data.size()));
    body.insert(body.end(), k.data.begin(), k.data.end());
    return buildEapol(k.eapolVersion, kEapolKey, body);
}

}  // namespace zentrel::wire
