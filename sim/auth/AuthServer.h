#pragma once
// The authentication server behind an 802.1X access point: its users, the EAP methods it offers
// in order of preference, and its certificate (with the key it proves it with). One
// ServerConversation per station runs the EAP exchange after the identity.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aegis/Eap.h"
#include "sim/auth/KeyAuthenticator.h"

namespace zentrel::simauth {

struct ServerUser {
    std::string identity;
    // By method: "md5", "leap", "peap", "ttls"; "*" stands for every method without its own.
    std::map<std::string, std::string> passwords;
    std::vector<Bytes> certificateHashes;  // SHA-1 of the client certificates it may present

    const std::string* password(const std::string& method) const;
};

struct AuthServerConfig {
    std::vector<ServerUser> users;
    std::vector<std::uint8_t> methods = {aegis::kEapPeap, aegis::kEapTtls, aegis::kEapTls, aegis::kEapMd5,
                                         aegis::kEapLeap};
    std::string certificateChainPem;  // the server's certificate first, then its issuers
    std::string privateKeyPem;
};

// What the server says next.
struct ServerReply {
    enum Kind { kRequest, kSuccess, kFailure } kind = kFailure;
    std::uint8_t type = 0;  // of a request
    Bytes data;             // type data of a request
    Bytes msk;              // with kSuccess, when the method makes one
};

class AuthServer;

// One method's server side.
class EapServerSession {
public:
    virtual ~EapServerSession() = default;
    virtual ServerReply begin(std::uint8_t id) = 0;
    virtual ServerReply process(std::uint8_t id, ByteView data) = 0;
    // A request the peer makes after Success (LEAP): the type data of the answer, if any.
    virtual std::optional<Bytes> peerRequest(ByteView data) { return std::nullopt; }
};

struct ServerMethodContext {
    const AuthServer& server;
    std::string identity;
    const ServerUser* user;  // null when the identity is unknown
    RandomSource random;
};

struct EapServerMethod {
    std::uint8_t type;
    const char* name;  // the key of ServerUser::passwords
    std::unique_ptr<EapServerSession> (*start)(const ServerMethodContext&);
};
extern const EapServerMethod kMd5Server;
extern const EapServerMethod kLeapServer;
extern const EapServerMethod kPeapServer;
extern const EapServerMethod kTtlsServer;
extern const EapServerMethod kTlsServer;

class ServerConversation {
public:
    ServerConversation(const AuthServer& server, std::string identity, RandomSource random);
    // After the identity: the first method request, or Failure for an unknown identity.
    ServerReply begin(std::uint8_t id);
    ServerReply process(std::uint8_t id, std::uint8_t type, ByteView data);
    std::optional<Bytes> peerRequest(std::uint8_t type, ByteView data);

private:
    ServerReply startMethod(const EapServerMethod* m, std::uint8_t id);

    const AuthServer& server_;
    std::string identity_;
    RandomSource random_;
    const ServerUser* user_ = nullptr;
    const EapServerMethod* method_ = nullptr;
    std::unique_ptr<EapServerSession> session_;
};

class AuthServer {
public:
    // Null with `error` when the certificate or key cannot be read.
    static std::shared_ptr<AuthServer> create(AuthServerConfig config, std::string& error);
    ~AuthServer();

    const ServerUser* findUser(const std::string& identity) const;
    const AuthServerConfig& config() const { return config_; }
    const std::vector<Bytes>& chain() const { return chain_; }
    // SHA-256 signature with the server's key.
    Bytes sign(ByteView data) const;
    std::unique_ptr<ServerConversation> converse(const std::string& identity, RandomSource random) const;

private:
    AuthServer() = default;
    AuthServerConfig config_;
    std::vector<Bytes> chain_;
    void* key_ = nullptr;  // EVP_PKEY
};

// The server certificate of the test CA ("radius.corp.example"), its key and the CA.
std::string defaultServerChainPem();
std::string defaultServerKeyPem();
std::string defaultCaPem();

}  // namespace zentrel::simauth
