/*
 * Picks and runs the EAP method for one station's login. A shared server holds the configured
 * users and methods, and each conversation looks up its user once, then starts a method session
 * and passes the peer's data to it. A Nak replaces that session with one for another offered
 * method. Whatever cannot be answered gives a default reply, which is a failure.
 */
#include "sim/auth/AuthServer.h"

#include <algorithm>

#include "platform/crypto/Crypto.h"

namespace zentrel::simauth {
namespace {

const EapServerMethod* const kMethods[] = {&kMd5Server, &kLeapServer};

const EapServerMethod* methodOf(std::uint8_t type) {
    for (const EapServerMethod* m : kMethods)
        if (m->type == type) return m;
    return nullptr;
}

}  // namespace

// A method's own entry wins over "*"; null means the user has no password for it.
const std::string* ServerUser::password(const std::string& method) const {
    auto it = passwords.find(method);
    if (it == passwords.end()) it = passwords.find("*");
    return it == passwords.end() ? nullptr : &it->second;
}

std::shared_ptr<AuthServer> AuthServer::create(AuthServerConfig config) {
    std::shared_ptr<AuthServer> s(new AuthServer);
    s->config_ = std::move(config);
    return s;
}

const ServerUser* AuthServer::findUser(const std::string& identity) const {
    for (const ServerUser& u : config_.users)
        if (u.identity == identity) return &u;
    return nullptr;
}

// The conversation keeps a reference to this server and a pointer into its user list, so the
// server must outlive it.
std::unique_ptr<ServerConversation> AuthServer::converse(const std::string& identity,
                                                         RandomSource random) const {
    return std::make_unique<ServerConversation>(*this, identity, std::move(random));
}

ServerConversation::ServerConversation(const AuthServer& server, std::string identity, RandomSource random)
    : server_(server), identity_(std::move(identity)), random_(std::move(random)) {
    if (!random_) random_ = [](std::span<std::uint8_t> out) { return crypto::randomBytes(out); };
    user_ = server_.findUser(identity_);
}

// The first configured method is tried first, so the order of the configuration matters, not that
// of kMethods.
ServerReply ServerConversation::begin(std::uint8_t id) {
    if (!user_ || server_.config().methods.empty()) return {};
    return startMethod(methodOf(server_.config().methods.front()), id);
}

ServerReply ServerConversation::startMethod(const EapServerMethod* m, std::uint8_t id) {
    if (!m) return {};
    method_ = m;
    session_ = m->start(ServerMethodContext{server_, identity_, user_, random_});
    return session_->begin(id);
}

ServerReply ServerConversation::process(std::uint8_t id, std::uint8_t type, ByteView data) {
    if (type == aegis::kEapNak) {
        // The peer wants another method: the first of its list that we offer.
        const auto& offered = server_.config().methods;
        // The current method is skipped, so a Nak naming it cannot restart it. With 4 running and
        // both 4 and 17 offered, a list of 4, 17 starts 17.
        for (std::uint8_t want : data)
            if (want != (method_ ? method_->type : 0) &&
                std::find(offered.begin(), offered.end(), want) != offered.end())
                return startMethod(methodOf(want), id);
        return {};
    }
    // A session exists only once startMethod has set method_, so testing it first makes the
    // dereference valid.
    if (!session_ || type != method_->type) return {};
    return session_->process(id, data);
}

std::optional<Bytes> ServerConversation::peerRequest(std::uint8_t type, ByteView data) {
    if (!session_ || type != method_->type) return std::nullopt;
    return session_->peerRequest(data);
}

}  // namespace zentrel::simauth
