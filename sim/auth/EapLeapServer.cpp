// LEAP, the server's and access point's side: challenge the peer, then answer its challenge.
#include "aegis/EapAlgorithms.h"
#include "platform/crypto/Crypto.h"
#include "sim/auth/AuthServer.h"

namespace zentrel::simauth {
namespace {

// Two proofs in a fixed order: process checks the station's answer to our challenge, and only then
// does peerRequest answer the station's. The conversation must therefore outlive EAP-Success.
class LeapServerSession : public EapServerSession {
public:
    explicit LeapServerSession(const ServerMethodContext& c) : ctx_(c) {}

    ServerReply begin(std::uint8_t) override {
        ctx_.random(challenge_);
        return {ServerReply::kRequest, aegis::kEapLeap, aegis::buildLeap(challenge_, ctx_.identity), {}};
    }

    ServerReply process(std::uint8_t, ByteView data) override {
        const std::string* password = ctx_.user ? ctx_.user->password("leap") : nullptr;
        auto m = aegis::parseLeap(data);
        // A response is 24 bytes, three DES blocks of 8 over the same challenge; another length
        // gets the default reply and leaves passed_ false.
        if (!password || !m || m->value.size() != 24) return {};
        auto hash = aegis::ntPasswordHash(*password);
        auto expected = aegis::challengeResponse(challenge_, hash);
        crypto::wipe(hash);
        // The result is kept as well as returned, because peerRequest refuses to answer a station
        // that has not passed.
        passed_ = crypto::equalConstTime(expected, m->value);
        return {passed_ ? ServerReply::kSuccess : ServerReply::kFailure, 0, {}, {}};
    }

    std::optional<Bytes> peerRequest(ByteView data) override {
        const std::string* password = ctx_.user ? ctx_.user->password("leap") : nullptr;
        auto m = aegis::parseLeap(data);
        if (!passed_ || !password || !m || m->value.size() != 8) return std::nullopt;
        // The access point proves itself with the hash of the password hash, where the station
        // used the hash itself, so the two directions give different responses to the same
        // challenge.
        auto hashHash = aegis::ntPasswordHashHash(*password);
        auto response = aegis::challengeResponse(m->value, hashHash);
        crypto::wipe(hashHash);
        return aegis::buildLeap(response, ctx_.identity);
    }

private:
    ServerMethodContext ctx_;
    std::array<std::uint8_t, 8> challenge_{};
    bool passed_ = false;
};

std::unique_ptr<EapServerSession> start(const ServerMethodContext& c) {
    return std::make_unique<LeapServerSession>(c);
}

}  // namespace

const EapServerMethod kLeapServer{aegis::kEapLeap, "leap", start};

}  // namespace zentrel::simauth
