// EAP-MSCHAP-V2 (the form PEAP and TTLS carry inside): the server's challenge, our NT-Response
// with a challenge of our own, and the server's proof that it knows the password, checked before
// we acknowledge its success.
#include "aegis/AegisE2.h"
#include "aegis/EapAlgorithms.h"
#include "aegis/EapPeer.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::aegis {
namespace {

enum Op : std::uint8_t { kChallenge = 1, kResponse = 2, kSuccess = 3, kFailure = 4 };

class MsChapV2Session : public EapPeerSession {
public:
    MsChapV2Session(const PeerCredentials& c, const PeerEnv& env)
        : user_(c.tunnelUser), password_(c.tunnelPassword), env_(env) {}
    ~MsChapV2Session() override {
        crypto::wipe(std::span(reinterpret_cast<std::uint8_t*>(password_.data()), password_.size()));
    }

    PeerReply process(std::uint8_t, ByteView data) override {
        if (data.size() < 4) return {};
        switch (data[0]) {
            case kChallenge:
                return challenge(data);
            case kSuccess:
                return success(data);
            case kFailure:
                // "E=691 R=0 C=... V=3": the password (or the user) was not accepted.
                return {Bytes{kFailure}, AcStatus8021xClientPasswordRejected, 0};
            default:
                return {};
        }
    }

private:
    PeerReply challenge(ByteView d) {
        if (d.size() < 5 + 16 || d[4] != 16) return {};
        const ByteView auth = d.subspan(5, 16);
        std::array<std::uint8_t, 16> peer{};
        if (!env_.random || !env_.random(peer)) return {};
        const auto nt = msChapV2NtResponse(auth, peer, user_, password_);
        expected_ = msChapV2AuthenticatorResponse(password_, nt, peer, auth, user_);
        const std::size_t length = 4 + 1 + 49 + user_.size();
        Bytes r{kResponse, d[1], static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 49};
        r.insert(r.end(), peer.begin(), peer.end());
        r.insert(r.end(), 8, 0);
        r.insert(r.end(), nt.begin(), nt.end());
        r.push_back(0);  // flags
        r.insert(r.end(), user_.begin(), user_.end());
        return {r, AcStatus8021xClientPasswordRejected, 0};
    }

    PeerReply success(ByteView d) {
        const std::string message(d.begin() + 4, d.end());
        // A server that cannot show the proof does not know the password: go no further.
        if (expected_.empty() || message.size() < expected_.size() ||
            !crypto::equalConstTime(ByteView(reinterpret_cast<const std::uint8_t*>(message.data()), expected_.size()),
                                    ByteView(reinterpret_cast<const std::uint8_t*>(expected_.data()), expected_.size())))
            return {std::nullopt, AcStatus8021xInvalidServerGeneric, AcStatus8021xInvalidServerGeneric};
        return {Bytes{kSuccess}, AcStatus8021xClientPasswordRejected, 0};
    }

    std::string user_, password_;
    PeerEnv env_;
    std::string expected_;
};

class GtcSession : public EapPeerSession {
public:
    explicit GtcSession(const PeerCredentials& c) : password_(c.tunnelPassword) {}
    ~GtcSession() override {
        crypto::wipe(std::span(reinterpret_cast<std::uint8_t*>(password_.data()), password_.size()));
    }
    // The request's data is the server's prompt; the answer the password (or one-time password).
    PeerReply process(std::uint8_t, ByteView) override {
        return {Bytes(password_.begin(), password_.end()), AcStatus8021xClientPasswordRejected, 0};
    }

private:
    std::string password_;
};

}  // namespace

std::unique_ptr<EapPeerSession> startMsChapV2Peer(const PeerCredentials& c, const PeerEnv& env) {
    return std::make_unique<MsChapV2Session>(c, env);
}

std::unique_ptr<EapPeerSession> startGtcPeer(const PeerCredentials& c, const PeerEnv&) {
    return std::make_unique<GtcSession>(c);
}

}  // namespace zentrel::aegis
