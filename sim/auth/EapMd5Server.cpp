// MD5-Challenge, the server's side (RFC 3748 5.4).
#include "aegis/EapAlgorithms.h"
#include "platform/crypto/Crypto.h"
#include "sim/auth/AuthServer.h"

namespace zentrel::simauth {
namespace {

class Md5ServerSession : public EapServerSession {
public:
    explicit Md5ServerSession(const ServerMethodContext& c) : ctx_(c) {}

    ServerReply begin(std::uint8_t id) override {
        challenge_.resize(16);
        ctx_.random(challenge_);
        // The digest covers the identifier of the request along with the password and the
        // challenge. It is kept here because the number passed to process is the one for the next
        // request.
        id_ = id;
        // The braces make one byte of value 16, the length of the challenge, and not sixteen
        // zeros. With the challenge and the 11-character name the data comes to 1 + 16 + 11 = 28
        // bytes.
        Bytes data{16};
        data.insert(data.end(), challenge_.begin(), challenge_.end());
        const std::string_view name = "zentrel-aaa";
        data.insert(data.end(), name.begin(), name.end());
        return {ServerReply::kRequest, aegis::kEapMd5, data, {}};
    }

    ServerReply process(std::uint8_t, ByteView data) override {
        const std::string* password = ctx_.user ? ctx_.user->password("md5") : nullptr;
        // 17 is the length byte and the 16-byte digest; a name after them is allowed and ignored.
        if (!password || data.size() < 17 || data[0] != 16) return {};
        Bytes expected = aegis::md5ChallengeResponse(id_, *password, challenge_);
        const bool ok = crypto::equalConstTime(expected, data.subspan(1, 16));
        crypto::wipe(expected);
        return {ok ? ServerReply::kSuccess : ServerReply::kFailure, 0, {}, {}};
    }

private:
    ServerMethodContext ctx_;
    Bytes challenge_;
    std::uint8_t id_ = 0;
};

std::unique_ptr<EapServerSession> start(const ServerMethodContext& c) {
    return std::make_unique<Md5ServerSession>(c);
}

}  // namespace

const EapServerMethod kMd5Server{aegis::kEapMd5, "md5", start};

}  // namespace zentrel::simauth
