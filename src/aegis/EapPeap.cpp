// PEAP version 0 (the form common servers speak, without crypto binding): the TLS tunnel, then
// inner EAP with its header left off (identifier and length are the outer packet's), and the
// result as an extensions packet (type 33) that the peer echoes. Keying material as EAP-TLS's. On
// a resumed session the server sends the result straight away (fast reconnect).
#include "aegis/AegisE2.h"
#include "aegis/TlsMethod.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::aegis {
namespace {

constexpr std::uint16_t kTlvResult = 3;
constexpr std::uint16_t kTlvMandatory = 0x8000;
constexpr std::uint16_t kResultSuccess = 1, kResultFailure = 2;

class PeapSession : public TlsMethodSession {
public:
    PeapSession(const PeerCredentials& c, const PeerEnv& env)
        : TlsMethodSession(kEapPeap, 0, c, env), inner_(CredentialsTypePeap, c, env) {}

    void setCredentials(const PeerCredentials& c) override {
        TlsMethodSession::setCredentials(c);
        inner_.setCredentials(c);
    }

protected:
    PhaseStep received(std::uint8_t id, ByteView plain) override {
        if (isExtensions(plain)) return result(plain);
        if (plain.empty()) return {};
        // Put the header back for the inner method, and leave it off our answer.
        Bytes whole = buildEap(kEapRequest, id, plain[0], plain.subspan(1));
        PhaseStep step = inner_.process(whole);
        crypto::wipe(whole);
        if (step.send.size() >= 4) step.send.erase(step.send.begin(), step.send.begin() + 4);
        return step;
    }

private:
    static bool isExtensions(ByteView p) {
        return p.size() >= 5 && p[0] == kEapRequest && static_cast<std::size_t>(p[2] << 8 | p[3]) == p.size() &&
               p[4] == kEapTlv;
    }

    PhaseStep result(ByteView p) {
        std::uint16_t outcome = 0;
        for (ByteView t = p.subspan(5); t.size() >= 4;) {
            const std::uint16_t type = static_cast<std::uint16_t>(t[0] << 8 | t[1]) & 0x3FFF;
            const std::size_t length = static_cast<std::size_t>(t[2] << 8 | t[3]);
            if (length > t.size() - 4) break;
            if (type == kTlvResult && length == 2) outcome = static_cast<std::uint16_t>(t[4] << 8 | t[5]);
            t = t.subspan(4 + length);
        }
        if (outcome != kResultSuccess && outcome != kResultFailure) return {};
        const std::uint8_t tlv[] = {static_cast<std::uint8_t>((kTlvMandatory | kTlvResult) >> 8),
                                    static_cast<std::uint8_t>(kTlvResult), 0, 2, 0,
                                    static_cast<std::uint8_t>(outcome)};
        // A success leaves only a failure of the server's own to explain.
        return {buildEap(kEapResponse, p[1], kEapTlv, tlv),
                outcome == kResultSuccess ? AcStatus8021xClientGenericRejected : 0};
    }

    InnerEap inner_;
};

std::unique_ptr<EapPeerSession> start(const PeerCredentials& c, const PeerEnv& env) {
    return std::make_unique<PeapSession>(c, env);
}

}  // namespace

const EapPeerMethod kEapPeapPeer{kEapPeap, CredentialsTypePeap, "PEAP", start};

}  // namespace zentrel::aegis
