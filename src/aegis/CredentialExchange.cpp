/*
 * Turns the exchange's messages into bytes and back, and computes the values that tie both ends to
 * one run of it. Received data goes through parse into a Message whose items keep their wire
 * order; an outgoing one is filled by chained add calls and serialized by build. Signature input,
 * password proof and master key each mix in both nonces, so both ends must supply them
 * identically.
 */
#include "aegis/CredentialExchange.h"

#include "aegis/KeyHandshake.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::aegis::exchange {

Message& Message::add(std::uint8_t type, ByteView value) {
    items.emplace_back(type, Bytes(value.begin(), value.end()));
    return *this;
}
Message& Message::add(std::uint8_t type, std::string_view value) {
    items.emplace_back(type, Bytes(value.begin(), value.end()));
    return *this;
}
Message& Message::add(std::uint8_t type, std::uint8_t value) {
    items.emplace_back(type, Bytes{value});
    return *this;
}

// Returns the first item of that type, or null. The pointer refers into items, so a later add can
// invalidate it.
const Bytes* Message::find(std::uint8_t type) const {
    for (const auto& [t, v] : items)
        if (t == type) return &v;
    return nullptr;
}

std::vector<const Bytes*> Message::all(std::uint8_t type) const {
    std::vector<const Bytes*> out;
    for (const auto& [t, v] : items)
        if (t == type) out.push_back(&v);
    return out;
}

// Takes a message whole or not at all: a cut-off item header or a length past the end rejects
// everything. A lone operation byte is valid and gives no items, and unknown types are kept.
std::optional<Message> parse(ByteView data) {
    if (data.empty()) return std::nullopt;
    Message m;
    m.op = data[0];
    data = data.subspan(1);
    while (!data.empty()) {
        if (data.size() < 3) return std::nullopt;
        const std::size_t length = static_cast<std::size_t>(data[1] << 8 | data[2]);
        // The subtraction cannot wrap, since three bytes are known to be present. A header of 01
        // 01 02 announces 258 bytes.
        if (length > data.size() - 3) return std::nullopt;
        m.items.emplace_back(data[0], Bytes(data.begin() + 3, data.begin() + 3 + length));
        data = data.subspan(3 + length);
    }
    return m;
}

Bytes build(const Message& m) {
    Bytes out{m.op};
    for (const auto& [t, v] : m.items) {
        out.push_back(t);
        // The length field has two bytes, so a value must not exceed 65535 bytes.
        out.push_back(static_cast<std::uint8_t>(v.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(v.size()));
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

bool innerUsesPassword(int innerMethod) {
    return innerMethod != 5;
}

// The peer's nonce comes first here, while passwordProof and deriveMsk put the server's first.
Bytes serverProofInput(std::uint8_t eapType, ByteView peerNonce, ByteView serverNonce) {
    const std::string_view label = "zentrel credential exchange server";
    Bytes out(label.begin(), label.end());
    out.push_back(eapType);
    out.insert(out.end(), peerNonce.begin(), peerNonce.end());
    out.insert(out.end(), serverNonce.begin(), serverNonce.end());
    return out;
}

Bytes passwordProof(std::string_view password, ByteView serverNonce, ByteView peerNonce, int innerMethod,
                    std::string_view identity) {
    Bytes data(serverNonce.begin(), serverNonce.end());
    data.insert(data.end(), peerNonce.begin(), peerNonce.end());
    data.push_back(static_cast<std::uint8_t>(innerMethod));
    data.insert(data.end(), identity.begin(), identity.end());
    auto key = reinterpret_cast<const std::uint8_t*>(password.data());
    auto mac = crypto::hmacSha1(ByteView(key, password.size()), data);
    return Bytes(mac.begin(), mac.end());
}

Bytes deriveMsk(ByteView secret, std::uint8_t eapType, ByteView serverNonce, ByteView peerNonce) {
    Bytes data{eapType};
    data.insert(data.end(), serverNonce.begin(), serverNonce.end());
    data.insert(data.end(), peerNonce.begin(), peerNonce.end());
    return prf(secret, "zentrel credential exchange msk", data, 64);
}

}  // namespace zentrel::aegis::exchange
