// PEAP, TTLS and TLS, the server's side of the credential exchange (aegis/CredentialExchange.h):
// one implementation, three method tables.
#include <algorithm>

#include "aegis/AegisE2.h"
#include "aegis/CredentialExchange.h"
#include "platform/crypto/Crypto.h"
#include "sim/auth/AuthServer.h"

namespace zentrel::simauth {
namespace {

using namespace aegis::exchange;

// Inner method codes each tunnel carries.
bool innerAllowed(std::uint8_t type, int inner) {
    // TLS has no test of its own and takes the last line. An inner method that the tunnel does not
    // carry, such as 5 in TTLS, ends in judge with the method-rejected code.
    if (type == aegis::kEapPeap) return inner == 3 || inner == 5 || inner == 6;
    if (type == aegis::kEapTtls) return inner >= 0 && inner <= 4;
    return inner == 5;
}

// One conversation runs Start, Hello, Certificate, Credentials, Result, Acknowledge, with the
// server sending the first, third and fifth. The nonces, the verdict and the MSK build up in the
// members along the way, and each handler checks them to refuse a message that comes out of turn.
// type_ and name_ are all that sets the three methods apart.
class TunnelServerSession : public EapServerSession {
public:
    TunnelServerSession(const ServerMethodContext& c, std::uint8_t type, const char* name)
        : ctx_(c), type_(type), name_(name) {}
    ~TunnelServerSession() override { crypto::wipe(msk_); }

    ServerReply begin(std::uint8_t) override {
        serverNonce_.resize(32);
        ctx_.random(serverNonce_);
        Message m{kStart, {}};
        m.add(kNonce, serverNonce_);
        return request(m);
    }

    ServerReply process(std::uint8_t, ByteView data) override {
        auto m = parse(data);
        if (!m) return {};
        switch (m->op) {
            case kHello:
                return certificate(*m);
            case kCredentials:
                return credentials(*m);
            case kAcknowledge:
                // The verdict travels first as a Result inside an EAP request; only the station's
                // acknowledgement turns it into EAP-Success or EAP-Failure. An acknowledgement
                // before any verdict gets the default reply.
                if (!decided_) return {};
                return {code_ == 0 ? ServerReply::kSuccess : ServerReply::kFailure,
                        0,
                        {},
                        code_ == 0 ? msk_ : Bytes{}};
            default:
                return {};  // an alert, or out of turn
        }
    }

private:
    ServerReply request(const Message& m) { return {ServerReply::kRequest, type_, build(m), {}}; }

    ServerReply certificate(const Message& m) {
        const Bytes* nonce = m.find(kNonce);
        // A second Hello is refused, so the nonce that was signed is also the one used for the
        // proof and the MSK.
        if (!nonce || nonce->size() != 32 || !peerNonce_.empty()) return {};
        peerNonce_ = *nonce;
        Message reply{kCertificate, {}};
        for (const Bytes& der : ctx_.server.chain()) reply.add(kCert, der);
        // The signature covers both nonces and the method type, which ties it to this
        // conversation: with another peer nonce the input differs.
        reply.add(kSignature, ctx_.server.sign(serverProofInput(type_, peerNonce_, serverNonce_)));
        return request(reply);
    }

    ServerReply credentials(const Message& m) {
        // Credentials need a Hello before them and are judged once, so a station cannot try a
        // second password in the same conversation.
        if (peerNonce_.empty() || decided_) return {};
        const Bytes* innerItem = m.find(kInnerMethod);
        const Bytes* identityItem = m.find(kIdentity);
        if (!innerItem || innerItem->size() != 1 || !identityItem) return {};
        const int inner = (*innerItem)[0];
        const std::string identity(identityItem->begin(), identityItem->end());
        // A code of 0 means accepted. judge also fills msk_ in that case, which the
        // acknowledgement later hands out.
        code_ = judge(inner, identity, m);
        decided_ = true;
        Message reply{kResult, {}};
        reply.add(kCode, static_cast<std::uint8_t>(code_));
        return request(reply);
    }

    // The checks run from method to identity to credential, and the first to fail names the code:
    // an unknown user with a method that is not allowed is reported as a rejected method. msk_ is
    // set just before each return of 0, so it stays empty after a rejection.
    int judge(int inner, const std::string& identity, const Message& m) {
        if (!innerAllowed(type_, inner)) return AcStatus8021xEapMethodRejected;
        const ServerUser* user = ctx_.server.findUser(identity);
        if (!user) return AcStatus8021xClientIdentityRejected;
        if (innerUsesPassword(inner)) {
            const std::string* password = user->password(name_);
            const Bytes* proof = m.find(kProof);
            if (!password || !proof) return AcStatus8021xClientPasswordRejected;
            // The expected proof depends on both nonces, the inner method and the identity besides
            // the password, so one recorded in another conversation does not match.
            Bytes expected = passwordProof(*password, serverNonce_, peerNonce_, inner, identity);
            const bool ok = crypto::equalConstTime(expected, *proof);
            crypto::wipe(expected);
            if (!ok) return AcStatus8021xClientPasswordRejected;
            auto secret = reinterpret_cast<const std::uint8_t*>(password->data());
            msk_ = deriveMsk(ByteView(secret, password->size()), type_, serverNonce_, peerNonce_);
            return 0;
        }
        const Bytes* hash = m.find(kCertHash);
        // A user without registered certificates is rejected too, since none_of is true for an
        // empty list.
        if (!hash || hash->empty() ||
            std::none_of(user->certificateHashes.begin(), user->certificateHashes.end(),
                         [&](const Bytes& h) { return crypto::equalConstTime(h, *hash); }))
            return AcStatus8021xTlsCertificateRejected;
        msk_ = deriveMsk(*hash, type_, serverNonce_, peerNonce_);
        return 0;
    }

    ServerMethodContext ctx_;
    std::uint8_t type_;
    // Points to a string literal given by the start functions below, so it needs no owner. It
    // selects the user's password for this method.
    const char* name_;
    Bytes serverNonce_, peerNonce_, msk_;
    bool decided_ = false;
    int code_ = 0;
};

std::unique_ptr<EapServerSession> startPeap(const ServerMethodContext& c) {
    return std::make_unique<TunnelServerSession>(c, aegis::kEapPeap, "peap");
}
std::unique_ptr<EapServerSession> startTtls(const ServerMethodContext& c) {
    return std::make_unique<TunnelServerSession>(c, aegis::kEapTtls, "ttls");
}
std::unique_ptr<EapServerSession> startTls(const ServerMethodContext& c) {
    return std::make_unique<TunnelServerSession>(c, aegis::kEapTls, "tls");
}

}  // namespace

const EapServerMethod kPeapServer{aegis::kEapPeap, "peap", startPeap};
const EapServerMethod kTtlsServer{aegis::kEapTtls, "ttls", startTtls};
const EapServerMethod kTlsServer{aegis::kEapTls, "tls", startTls};

}  // namespace zentrel::simauth
