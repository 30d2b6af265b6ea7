#pragma once
// The credential exchange that PEAP, TTLS and TLS carry in this library: a stand-in for their TLS
// tunnels, not TLS. It keeps what the program and the server rely on: the server proves its
// certificate (a signature over both nonces with the certificate's key), the peer checks it
// against the CA hash and the server name, then shows its tunnelled identity with a proof of the
// password (never the password), or its client certificate's SHA-1 hash, and the server answers
// with a result. Both ends derive the same master session key from the secret and the nonces.
//
// Type data: one operation byte, then items of type (1), length (2, big endian), value.
//   server 1 start            nonce
//   peer   2 hello            nonce
//   server 3 certificate      certificate (DER, leaf first, repeated), signature
//   peer   4 credentials      inner method, identity, proof | certificate hash
//   peer   7 alert            code (the AcStatusEnum the peer reports)
//   server 5 result           code (0 accepted, else the AcStatusEnum of the rejection)
//   peer   6 acknowledge
#include <string_view>
#include <utility>
#include <vector>

#include "aegis/Eapol.h"

namespace zentrel::aegis::exchange {

enum Op : std::uint8_t {
    kStart = 1,
    kHello = 2,
    kCertificate = 3,
    kCredentials = 4,
    kResult = 5,
    kAcknowledge = 6,
    kAlert = 7,
};
enum Item : std::uint8_t {
    kNonce = 1,
    kCert = 2,
    kSignature = 3,
    kInnerMethod = 4,
    kIdentity = 5,
    kProof = 6,
    kCertHash = 7,
    kCode = 8,
};

struct Message {
    std::uint8_t op = 0;
    std::vector<std::pair<std::uint8_t, Bytes>> items;

    Message& add(std::uint8_t type, ByteView value);
    Message& add(std::uint8_t type, std::string_view value);
    Message& add(std::uint8_t type, std::uint8_t value);
    const Bytes* find(std::uint8_t type) const;
    std::vector<const Bytes*> all(std::uint8_t type) const;
};

std::optional<Message> parse(ByteView data);
Bytes build(const Message& m);

// Inner method codes that use a password (all but 5, EAP-TLS).
bool innerUsesPassword(int innerMethod);
// What the server signs: a label, the EAP type, the peer's and the server's nonces.
Bytes serverProofInput(std::uint8_t eapType, ByteView peerNonce, ByteView serverNonce);
// HMAC-SHA1 keyed with the password over the nonces, the inner method and the identity.
Bytes passwordProof(std::string_view password, ByteView serverNonce, ByteView peerNonce, int innerMethod,
                    std::string_view identity);
// 64 bytes; the first 32 are the pairwise master key of a following WPA handshake.
Bytes deriveMsk(ByteView secret, std::uint8_t eapType, ByteView serverNonce, ByteView peerNonce);

}  // namespace zentrel::aegis::exchange
