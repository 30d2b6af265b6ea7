// MD5-Challenge (RFC 3748 5.4): the response is MD5 over the identifier, the password and the
// challenge.
#include "aegis/AegisE2.h"
#include "aegis/EapAlgorithms.h"
#include "aegis/EapPeer.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::aegis {

// The joined input contains the password in clear, so it is wiped once hashed.
Bytes md5ChallengeResponse(std::uint8_t id, std::string_view password, ByteView challenge) {
    Bytes input{id};
    input.insert(input.end(), password.begin(), password.end());
    input.insert(input.end(), challenge.begin(), challenge.end());
    auto digest = crypto::md5(input);
    crypto::wipe(input);
    return Bytes(digest.begin(), digest.end());
}

namespace {

// Holds its own copy of the password for the session, so that the destructor can wipe it. Each
// request is answered from its own data alone, with no state carried between rounds.
class Md5Session : public EapPeerSession {
public:
    explicit Md5Session(const PeerCredentials& c) : password_(c.password) {}
    ~Md5Session() override {
        crypto::wipe(std::span(reinterpret_cast<std::uint8_t*>(password_.data()), password_.size()));
    }

    PeerReply process(std::uint8_t id, ByteView data) override {
        // Value-Size, Value, then the server's name.
        if (data.empty() || data[0] == 0 || data[0] > data.size() - 1) return {};
        // Braces make this one byte of value 16, the size of the MD5 digest that follows, not
        // sixteen bytes.
        Bytes reply{16};
        // Only the challenge is hashed: for data of 16, sixteen bytes and a name, this takes bytes
        // 1 to 16 and ignores the name.
        Bytes value = md5ChallengeResponse(id, password_, data.subspan(1, data[0]));
        reply.insert(reply.end(), value.begin(), value.end());
        return {reply, AcStatus8021xClientPasswordRejected, 0};
    }

private:
    std::string password_;
};

std::unique_ptr<EapPeerSession> start(const PeerCredentials& c, const PeerEnv&) {
    return std::make_unique<Md5Session>(c);
}

}  // namespace

const EapPeerMethod kEapMd5Peer{kEapMd5, CredentialsTypeMD5, "MD5", start};

}  // namespace zentrel::aegis
