/*
 * Looks up EAP methods in one fixed table, either by the type byte a server proposes or by the
 * kind of credentials given, and erases credentials.
 */
#include "aegis/AegisE2.h"
#include "aegis/EapPeer.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::aegis {
namespace {

const EapPeerMethod* const kMethods[] = {&kEapMd5Peer, &kEapLeapPeer, &kEapPeapPeer, &kEapTtlsPeer,
                                         &kEapTlsPeer};

void wipeText(std::string& s) {
    crypto::wipe(std::span(reinterpret_cast<std::uint8_t*>(s.data()), s.size()));
    s.clear();
}

}  // namespace

void PeerCredentials::wipe() {
    // The secrets are overwritten in place first, because the assignment below resets the strings
    // without promising to clear their old buffers.
    wipeText(password);
    wipeText(tunnelPassword);
    *this = PeerCredentials{};
}

const EapPeerMethod* findPeerMethod(std::uint8_t eapType) {
    for (const EapPeerMethod* m : kMethods)
        if (m->type == eapType) return m;
    return nullptr;
}

const EapPeerMethod* peerMethodFor(int credentialsMethod) {
    for (const EapPeerMethod* m : kMethods)
        if (m->credentialsKind == credentialsMethod) return m;
    return nullptr;
}

}  // namespace zentrel::aegis
