// EAP-TTLS version 0 (RFC 5281): the TLS tunnel, then the inner method as attribute-value pairs:
// PAP, CHAP, MS-CHAP and MS-CHAP-V2 with challenges from the keying material "ttls challenge",
// or EAP (MD5, EAP-TLS, a generic token card) in EAP-Message. The master session key is the
// keying material "ttls keying material" (TLS 1.3: RFC 9427's). On a resumed session the inner
// method is left out (fast reconnect).
#include "aegis/AegisE2.h"
#include "aegis/EapAlgorithms.h"
#include "aegis/TlsMethod.h"
#include "platform/crypto/Crypto.h"
#include "wire/TtlsAvp.h"

namespace zentrel::aegis {
namespace {

namespace avp = wire::ttls;

// Values compared with creds_.innerMethod. One that innerEapType() does not map and the switch in
// established() does not list ends as a rejected method.
enum Inner { kChap = 0, kEapMd5Inner = 1, kMsChap = 2, kMsChapV2 = 3, kPap = 4 };

ByteView text(const std::string& s) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// established() builds the first message for the tunnel and received() judges what comes back
// through it. For MS-CHAP-V2 the two are tied together by expected_ and ident_; inner EAP methods
// are left to inner_, with this class adding and removing the attribute wrapping.
class TtlsSession : public TlsMethodSession {
public:
    TtlsSession(const PeerCredentials& c, const PeerEnv& env)
        : TlsMethodSession(kEapTtls, 0, c, env), inner_(CredentialsTypeTtls, c, env) {}

    // inner_ was built with the earlier credentials, so it has to be told as well as the base;
    // otherwise an inner EAP method would go on without the new password.
    void setCredentials(const PeerCredentials& c) override {
        TlsMethodSession::setCredentials(c);
        inner_.setCredentials(c);
    }

protected:
    const char* keyLabel() const override { return "ttls keying material"; }

    PhaseStep established() override {
        // A resumed session is the whole authentication: the server skips the inner method.
        if (tunnel_->resumed()) return {{}, AcStatus8021xClientGenericRejected};
        const int inner = creds_.innerMethod;
        const std::string& user = creds_.tunnelUser.empty() ? creds_.identity : creds_.tunnelUser;
        Bytes out;
        if (innerEapType(inner)) {
            // EAP-TLS proves itself with a certificate, so it alone may start without a password.
            // For the others the question is raised before anything goes into the tunnel.
            if (innerEapType(inner) != kEapTls && creds_.tunnelPassword.empty()) return needPassword();
            // The client opens the inner EAP conversation itself, with an identity response that
            // no request preceded; hence the identifier 0.
            const Bytes identity = buildEap(kEapResponse, 0, kEapIdentity, text(user));
            avp::append(out, avp::kEapMessage, identity);
            return {std::move(out), AcStatus8021xClientIdentityRejected};
        }
        if (creds_.tunnelPassword.empty()) return needPassword();
        const std::string& password = creds_.tunnelPassword;
        avp::append(out, avp::kUserName, user);
        switch (inner) {
            case kPap: {
                Bytes padded(password.begin(), password.end());
                // Rounds up to whole blocks of 16 with zero bytes: a password of 20 bytes gives
                // (20 + 15) / 16 * 16 = 32, one of 16 stays at 16.
                padded.resize((padded.size() + 15) / 16 * 16, 0);
                if (padded.empty()) padded.resize(16, 0);
                avp::append(out, avp::kUserPassword, padded);
                crypto::wipe(padded);
                break;
            }
            case kChap: {
                // Both ends derive these bytes from the TLS session, so the challenge is bound to
                // this tunnel and neither side picks it. The first 16 are the challenge, the last
                // is the identifier.
                Bytes c = tunnel_->exportKey("ttls challenge", 17);
                if (c.size() != 17) return {};
                const std::uint8_t ident = c[16];
                // CHAP hashes identifier, password and challenge in exactly this order; the server
                // repeats the same calculation.
                Bytes input{ident};
                input.insert(input.end(), password.begin(), password.end());
                input.insert(input.end(), c.begin(), c.begin() + 16);
                const auto digest = crypto::md5(input);
                crypto::wipe(input);
                Bytes response{ident};
                response.insert(response.end(), digest.begin(), digest.end());
                avp::append(out, avp::kChapChallenge, ByteView(c).first(16));
                avp::append(out, avp::kChapPassword, response);
                break;
            }
            case kMsChap: {
                // Eight bytes of challenge and one of identifier, since MS-CHAP uses a shorter
                // challenge than CHAP.
                Bytes c = tunnel_->exportKey("ttls challenge", 9);
                if (c.size() != 9) return {};
                auto hash = ntPasswordHash(password);
                const auto nt = challengeResponse(ByteView(c).first(8), hash);
                crypto::wipe(hash);
                Bytes response{c[8], 1};  // ident, flags: use the NT response
                // The 24 zero bytes fill the place of the LM response, which keeps the NT response
                // at its fixed offset of 26.
                response.insert(response.end(), 24, 0);
                response.insert(response.end(), nt.begin(), nt.end());
                avp::append(out, avp::kMsChapChallenge, ByteView(c).first(8), avp::kVendorMicrosoft);
                avp::append(out, avp::kMsChapResponse, response, avp::kVendorMicrosoft);
                break;
            }
            case kMsChapV2: {
                Bytes c = tunnel_->exportKey("ttls challenge", 17);
                if (c.size() != 17) return {};
                // Version 2 adds a challenge of the peer's own, which must be fresh for each
                // attempt; without a working random source no response is built.
                std::array<std::uint8_t, 16> peer{};
                if (!env_.random || !env_.random(peer)) return {};
                const ByteView auth = ByteView(c).first(16);
                const auto nt = msChapV2NtResponse(auth, peer, user, password);
                // Worked out now, while both challenges and the NT response are at hand;
                // received() can then check the server's proof without keeping them.
                expected_ = msChapV2AuthenticatorResponse(password, nt, peer, auth, user);
                ident_ = c[16];
                // The layout is identifier, flags, 16 bytes of peer challenge, 8 reserved zero
                // bytes and the 24 byte NT response, 50 bytes together.
                Bytes response{c[16], 0};
                response.insert(response.end(), peer.begin(), peer.end());
                response.insert(response.end(), 8, 0);
                response.insert(response.end(), nt.begin(), nt.end());
                avp::append(out, avp::kMsChapChallenge, auth, avp::kVendorMicrosoft);
                avp::append(out, avp::kMsChap2Response, response, avp::kVendorMicrosoft);
                break;
            }
            default:
                return {{}, AcStatus8021xEapMethodRejected};
        }
        return {std::move(out), AcStatus8021xClientPasswordRejected};
    }

    PhaseStep received(std::uint8_t, ByteView plain) override {
        auto avps = avp::parse(plain);
        if (!avps) return {};
        if (const avp::Avp* s = avp::find(*avps, avp::kMsChap2Success, avp::kVendorMicrosoft)) {
            // The ident, then "S=" and the proof: a server without it does not know the password.
            const std::string message(s->data.begin() + std::min<std::size_t>(1, s->data.size()), s->data.end());
            // The order matters: the empty test guards s->data[0], and the size test guards
            // first(). An empty expected_ means no MS-CHAP-V2 response was built here, so a
            // success message is refused. Only the leading part is compared, so text after the
            // proof is ignored.
            if (s->data.empty() || expected_.empty() || message.size() < expected_.size() || s->data[0] != ident_ ||
                !crypto::equalConstTime(text(message).first(expected_.size()), text(expected_)))
                return {{}, AcStatus8021xInvalidServerGeneric, AcStatus8021xInvalidServerGeneric};
            return {{}, AcStatus8021xClientPasswordRejected};
        }
        // Looked at only when there is no success attribute; the error text itself is not
        // evaluated.
        if (avp::find(*avps, avp::kMsChapError, avp::kVendorMicrosoft))
            return {{}, AcStatus8021xClientPasswordRejected};
        // An EAP packet may be spread over several EAP-Message attributes, so their contents are
        // joined in order of arrival before inner_ sees them.
        Bytes eap;
        for (const avp::Avp& a : *avps)
            if (a.code == avp::kEapMessage && a.vendor == 0) eap.insert(eap.end(), a.data.begin(), a.data.end());
        if (eap.empty()) return {};
        PhaseStep step = inner_.process(eap);
        // Only a step with data is wrapped; its status fields pass through unchanged either way.
        // The bare packet is wiped once its copy sits in the attribute.
        if (!step.send.empty()) {
            Bytes wrapped;
            avp::append(wrapped, avp::kEapMessage, step.send);
            crypto::wipe(step.send);
            step.send = std::move(wrapped);
        }
        return step;
    }

private:
    // Sends nothing and reports no status, only the kind of credentials wanted.
    PhaseStep needPassword() const { return {{}, 0, 0, CredentialsTypeTtls}; }

    InnerEap inner_;
    // Empty until established() has built an MS-CHAP-V2 response, and ident_ means something only
    // from then on.
    std::string expected_;
    std::uint8_t ident_ = 0;
};

std::unique_ptr<EapPeerSession> start(const PeerCredentials& c, const PeerEnv& env) {
    return std::make_unique<TtlsSession>(c, env);
}

}  // namespace

const EapPeerMethod kEapTtlsPeer{kEapTtls, CredentialsTypeTtls, "TTLS", start};

}  // namespace zentrel::aegis
