// LEAP: the server challenges the peer with 8 bytes and gets the MS-CHAP response; after its
// Success the peer challenges the access point in turn, which must answer with the response
// computed from the hash of the password hash.
#include "aegis/AegisE2.h"
#include "aegis/EapAlgorithms.h"
#include "aegis/EapPeer.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::aegis {
namespace {

class LeapSession : public EapPeerSession {
public:
    LeapSession(const PeerCredentials& c, const PeerEnv& env) : user_(c.identity), env_(env) {
        hash_ = ntPasswordHash(c.password);
        hashHash_ = ntPasswordHashHash(c.password);
    }
    ~LeapSession() override {
        crypto::wipe(hash_);
        crypto::wipe(hashHash_);
    }

    PeerReply process(std::uint8_t, ByteView data) override {
        auto m = parseLeap(data);
        if (!m || m->value.size() != 8) return {};
        auto response = challengeResponse(m->value, hash_);
        return {buildLeap(response, user_), AcStatus8021xClientPasswordRejected, 0};
    }

    std::optional<Bytes> afterSuccess() override {
        if (!env_.random || !env_.random(challenge_)) return std::nullopt;
        challengeSent_ = true;
        return buildLeap(challenge_, user_);
    }

    int serverResponse(ByteView data) override {
        auto m = parseLeap(data);
        if (!challengeSent_ || !m || m->value.size() != 24) return AcStatus8021xLeapChallengeToApFailed;
        auto expected = challengeResponse(challenge_, hashHash_);
        challengeSent_ = false;
        return crypto::equalConstTime(expected, m->value) ? 0 : AcStatus8021xLeapChallengeToApFailed;
    }

private:
    std::string user_;
    PeerEnv env_;
    std::array<std::uint8_t, 16> hash_{}, hashHash_{};
    std::array<std::uint8_t, 8> challenge_{};
    bool challengeSent_ = false;
};

std::unique_ptr<EapPeerSession> start(const PeerCredentials& c, const PeerEnv& env) {
    return std::make_unique<LeapSession>(c, env);
}

}  // namespace

const EapPeerMethod kEapLeapPeer{kEapLeap, CredentialsTypeLeap, "LEAP", start};

}  // namespace zentrel::aegis
