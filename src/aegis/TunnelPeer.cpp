/*
 * Answers the server's three messages in turn: the start gets a hello with a fresh nonce, the
 * certificate gets the credentials or an alert, and the result gets an acknowledgement. The two
 * nonces tie the steps together, as the server's signature, the password proof and the session key
 * all depend on them. The key is derived when the credentials go out but waits in pendingMsk_
 * until the server reports success. A message that does not parse, or that comes before the step
 * it builds on, gets an empty reply.
 */
#include "aegis/TunnelPeer.h"

#include "aegis/AegisE2.h"
#include "aegis/CredentialExchange.h"
#include "aegis/ServerTrust.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::aegis {
namespace {

using namespace exchange;

class TunnelSession : public EapPeerSession {
public:
    TunnelSession(std::uint8_t type, bool tunneled, const PeerCredentials& c, const PeerEnv& env)
        : type_(type), tunneled_(tunneled), creds_(c), env_(env) {}
    ~TunnelSession() override {
        creds_.wipe();
        crypto::wipe(msk_);
    }

    PeerReply process(std::uint8_t, ByteView data) override {
        auto m = parse(data);
        if (!m) return {};
        switch (m->op) {
            case kStart:
                return hello(*m);
            case kCertificate:
                return credentials(*m);
            case kResult:
                return result(*m);
            default:
                return {};
        }
    }

    Bytes msk() const override { return msk_; }
    void setCredentials(const PeerCredentials& c) override { creds_ = c; }

private:
    PeerReply hello(const Message& m) {
        const Bytes* nonce = m.find(kNonce);
        // Checked before anything is stored, so a start with a missing or wrongly sized nonce
        // leaves the earlier state as it was.
        if (!nonce || nonce->size() != 32) return {};
        serverNonce_ = *nonce;
        peerNonce_.assign(32, 0);
        if (!env_.random || !env_.random(peerNonce_)) return {};
        Message reply{kHello, {}};
        reply.add(kNonce, peerNonce_);
        return {build(reply), AcStatus8021xClientGenericRejected, 0};
    }

    // False without a tunnel, whatever the inner method says, so such a session takes the
    // certificate branch below.
    bool usesPassword() const { return tunneled_ && innerUsesPassword(creds_.innerMethod); }

    PeerReply credentials(const Message& m) {
        // No nonce of ours means no hello went out yet, and there is nothing a signature could be
        // checked against.
        if (peerNonce_.empty()) return {};
        std::vector<Bytes> chain;
        for (const Bytes* c : m.all(kCert)) chain.push_back(*c);
        const Bytes* signature = m.find(kSignature);
        // Either setting alone turns the server check on. It comes before the password question
        // and the credentials, so a refused server gets an alert and nothing else.
        if (!creds_.caHash.empty() || !creds_.serverName.empty()) {
            ServerCheck check{creds_.caHash, creds_.serverName,
                              env_.trustedRoots ? env_.trustedRoots() : std::vector<Bytes>{}};
            // The signature has to cover both nonces and the EAP type, which ties it to this
            // exchange. A missing one is passed on as an empty view for checkServer() to judge.
            const int verdict = checkServer(check, chain, serverProofInput(type_, peerNonce_, serverNonce_),
                                            signature ? ByteView(*signature) : ByteView());
            if (verdict) {
                Message alert{kAlert, {}};
                // The verdict travels as a single byte; 64 for the certificate and 66 for the name
                // both fit.
                alert.add(kCode, static_cast<std::uint8_t>(verdict));
                return {build(alert), verdict, verdict};
            }
        }
        // Nothing of this message is kept while the password is missing. After setCredentials()
        // the same message has to be processed again, and the server is then checked again too.
        if (usesPassword() && creds_.tunnelPassword.empty()) {
            PeerReply r;
            r.needCredentials =
                type_ == kEapPeap && creds_.innerMethod == 6 ? CredentialsTypePeapGtcPassword : creds_.method;
            return r;
        }
        Message reply{kCredentials, {}};
        const int inner = tunneled_ ? creds_.innerMethod : 5;
        reply.add(kInnerMethod, static_cast<std::uint8_t>(inner));
        if (usesPassword()) {
            reply.add(kIdentity, creds_.tunnelUser);
            reply.add(kProof, passwordProof(creds_.tunnelPassword, serverNonce_, peerNonce_, inner,
                                            creds_.tunnelUser));
            auto secret = reinterpret_cast<const std::uint8_t*>(creds_.tunnelPassword.data());
            // Derived from the same secret the proof was made with, so a server that can verify
            // the proof can arrive at the same key.
            pendingMsk_ =
                deriveMsk(ByteView(secret, creds_.tunnelPassword.size()), type_, serverNonce_, peerNonce_);
        } else {
            // A tunneled inner method without a password still goes by the tunnel user; only the
            // session without a tunnel shows the outer identity.
            reply.add(kIdentity, tunneled_ ? creds_.tunnelUser : creds_.identity);
            reply.add(kCertHash, creds_.clientHash);
            pendingMsk_ = deriveMsk(creds_.clientHash, type_, serverNonce_, peerNonce_);
        }
        return {build(reply), AcStatus8021xClientGenericRejected, 0};
    }

    PeerReply result(const Message& m) {
        const Bytes* code = m.find(kCode);
        // An empty pending key means that no credentials were sent, so a result that comes too
        // early cannot complete the exchange.
        if (!code || code->size() != 1 || pendingMsk_.empty()) return {};
        const Message ack{kAcknowledge, {}};
        // Any code but 0 is a refusal: it is acknowledged all the same, the pending key is wiped,
        // and the server's code becomes the status reported.
        if ((*code)[0] != 0) {
            crypto::wipe(pendingMsk_);
            return {build(ack), (*code)[0], 0};
        }
        // The one place where msk() gets a value; until then it returns empty.
        msk_ = pendingMsk_;
        return {build(ack), AcStatus8021xClientGenericRejected, 0};
    }

    std::uint8_t type_;
    bool tunneled_;
    PeerCredentials creds_;
    PeerEnv env_;
    Bytes serverNonce_, peerNonce_, pendingMsk_, msk_;
};

}  // namespace

std::unique_ptr<EapPeerSession> startTunnelPeer(std::uint8_t eapType, bool tunneled, const PeerCredentials& c,
                                                const PeerEnv& env) {
    return std::make_unique<TunnelSession>(eapType, tunneled, c, env);
}

}  // namespace zentrel::aegis
