#pragma once
// The access point's own authentication server, for what it serves without RADIUS: LEAP (which
// the RADIUS server does not ship) and, where no RADIUS server is configured (the in-process
// simulator of the tests), MD5-Challenge. One ServerConversation per station runs the EAP
// exchange after the identity.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aegis/Eap.h"
#include "sim/auth/KeyAuthenticator.h"

namespace zentrel::simauth {

struct ServerUser {
    std::string identity;
    // By method: "md5", "leap"; "*" stands for every method without its own.
    std::map<std::string, std::string> passwords;

    const std::string* password(const std::string& method) const;
};

struct AuthServerConfig {
    std::vector<ServerUser> users;
    std::vector<std::uint8_t> methods = {aegis::kEapMd5, aegis::kEapLeap};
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

class ServerConversation {
public:
    ServerConversation(const AuthServer& server, std::string identity, RandomSource random);
    // After the identity: the first method request, or Failure for an unknown identity.
    ServerReply begin(std::uint8_t id);
    // After another server's first request was Nak'd: the method the peer asks for, if offered.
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
    static std::shared_ptr<AuthServer> create(AuthServerConfig config);

    const ServerUser* findUser(const std::string& identity) const;
    const AuthServerConfig& config() const { return config_; }
    std::unique_ptr<ServerConversation> converse(const std::string& identity, RandomSource random) const;

private:
    AuthServer() = default;
    AuthServerConfig config_;
};

}  // namespace zentrel::simauth
