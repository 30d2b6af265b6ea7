/*
 * Runs the station's half of an EAP method built on TLS, and the EAP exchange carried inside its
 * tunnel. A request enters through process(), is reassembled and fed to the tunnel, and the
 * tunnel's output leaves through sendRecords() a fragment at a time. Once the tunnel stands,
 * afterRecords() takes decrypted data to established() and received(), whose PhaseStep says what
 * to send, which status to report or which credentials to ask for. InnerEap answers one inner
 * packet at a time in the same PhaseStep terms. A start request has to come first: begin() creates
 * the tunnel the other steps work on.
 */
#include "aegis/TlsMethod.h"

#include <algorithm>

#include "aegis/AegisE2.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::aegis {

namespace tf = wire::tlsframe;

TlsMethodSession::TlsMethodSession(std::uint8_t type, std::uint8_t maxVersion, const PeerCredentials& c,
                                   const PeerEnv& env)
    : type_(type), creds_(c), env_(env), maxVersion_(maxVersion) {}

// A session can end while it waits for credentials, so waitingPlain_ may still hold decrypted data
// here.
TlsMethodSession::~TlsMethodSession() {
    creds_.wipe();
    crypto::wipe(msk_);
    crypto::wipe(waitingPlain_);
}

// Leaves the tunnel alone, so a request waiting for credentials goes on where it stopped. The old
// values are wiped before the copy, so `c` must not be creds_ itself.
void TlsMethodSession::setCredentials(const PeerCredentials& c) {
    creds_.wipe();
    creds_ = c;
}

std::optional<TlsSessionInfo> TlsMethodSession::tlsInfo() const {
    if (!tunnel_->established()) return std::nullopt;
    return tunnel_->info();
}

PeerReply TlsMethodSession::begin(std::uint8_t version) {
    // The server's start offers its highest version; we speak ours when it is lower.
    version_ = std::min(version, maxVersion_);
    started_ = true;
    reassembler_.reset();
    fragmenter_.reset();
    // Stands as the reason for a failure until a later phase step names another.
    failureStatus_ = handshakeFailure();
    TlsTunnelConfig config;
    // A root hash or a server name alone turns the check on.
    if (!creds_.caHash.empty() || !creds_.serverName.empty())
        config.check = ServerCheck{creds_.caHash, creds_.serverName,
                                   env_.trustedRoots ? env_.trustedRoots() : std::vector<Bytes>{}};
    // Declared outside the block below because config.client points into it and must stay valid
    // through start().
    std::optional<ClientIdentity> identity;
    const bool wantsCertificate = type_ == kEapTls && !creds_.clientHash.empty();
    if (wantsCertificate) {
        if (env_.clientIdentity) identity = env_.clientIdentity(creds_.clientHash);
        // No certificate with that hash, or no key to it: nothing could prove who we are.
        if (!identity) return {std::nullopt, 0, AcStatus8021xTlsCertificateRejected};
        config.client = &*identity;
    }
    config.resume = env_.resume;
    tunnel_ = std::make_unique<TlsTunnel>();  // a start again is a new session
    if (!tunnel_->start(config))
        return {std::nullopt, 0, wantsCertificate ? AcStatus8021xTlsCertificateRejected : AcStatus8021xUnknown};
    return sendRecords(tunnel_->drain());
}

// A request needs an answer even when the tunnel has nothing to say, hence the bare
// acknowledgement. Otherwise the first fragment goes now, and process() sends the others as the
// server acknowledges each one.
PeerReply TlsMethodSession::sendRecords(Bytes records) {
    if (records.empty()) return {tf::ack(version_), failureStatus_, 0};
    fragmenter_.load(std::move(records), version_, true);
    return {fragmenter_.next(env_.tlsFragment), failureStatus_, 0};
}

PeerReply TlsMethodSession::process(std::uint8_t id, ByteView data) {
    auto f = tf::parse(data);
    if (!f) return {};
    request_.assign(data.begin(), data.end());
    if (waiting_) {
        // The request that asked for credentials, again now that they are here.
        if (!std::equal(data.begin(), data.end(), waitingRequest_.begin(), waitingRequest_.end())) return {};
        // Cleared before afterRecords(), which may set it again if more credentials are needed.
        waiting_ = false;
        Bytes plain = std::move(waitingPlain_);
        waitingPlain_.clear();
        Bytes out = std::move(waitingOut_);
        waitingOut_.clear();
        return afterRecords(id, std::move(out), waitingEstablished_, std::move(plain));
    }
    // Tested ahead of the fragment handling, so the server can start over in the middle of a
    // transfer.
    if (f->start()) return begin(f->version());
    // A session that failed has said its last word (the alert); only a new start goes on.
    if (!started_ || tunnel_->failed()) return {};
    if (fragmenter_.pending()) {
        // The server acknowledges our fragment with flags alone.
        if (!f->data.empty() || f->more()) return {};
        return {fragmenter_.next(env_.tlsFragment), failureStatus_, 0};
    }
    switch (reassembler_.add(*f)) {
        case tf::Reassembler::Step::kNeedMore:
            return {tf::ack(version_), failureStatus_, 0};
        case tf::Reassembler::Step::kError:
            return {};
        case tf::Reassembler::Step::kComplete:
            break;
    }
    Bytes records = reassembler_.take();
    // Read before feed(), so that justEstablished is true only for the request that completes the
    // handshake.
    const bool before = tunnel_->established();
    tunnel_->feed(records);
    crypto::wipe(records);
    if (const int verdict = tunnel_->verdict()) {
        // Refused: only the alert goes back, nothing of ours.
        PeerReply r = sendRecords(tunnel_->drain());
        r.failureStatus = verdict;
        r.abortStatus = verdict;
        return r;
    }
    // Failed without a verdict on the server: the alert goes out, and failureStatus_ still names
    // the handshake.
    if (tunnel_->failed()) return sendRecords(tunnel_->drain());
    Bytes out = tunnel_->drain();
    const bool justEstablished = !before && tunnel_->established();
    if (justEstablished) {
        crypto::wipe(msk_);
        if (tunnel_->tls13()) {
            // Key_Material: the MSK, then the EMSK, which nothing here uses.
            const std::uint8_t typeCode = type_;
            msk_ = tunnel_->exportKey("EXPORTER_EAP_TLS_Key_Material", ByteView(&typeCode, 1), 128);
            if (msk_.size() == 128) {
                // Wiped before the resize, which would drop bytes 64 to 127 from the vector but
                // leave them in memory.
                crypto::wipe(std::span(msk_).subspan(64));
                msk_.resize(64);
            }
        } else {
            msk_ = tunnel_->exportKey(keyLabel(), 64);
        }
    }
    return afterRecords(id, std::move(out), justEstablished, tunnel_->read());
}

// Turns one round of tunnel output into a reply. `out` holds records already due, `plain` the
// decrypted data. Nothing is written to the tunnel until no credentials are missing, so a round
// that stops for them can be run again from the top with the same arguments.
PeerReply TlsMethodSession::afterRecords(std::uint8_t id, Bytes out, bool justEstablished, Bytes plain) {
    PhaseStep step;
    if (justEstablished) step = established();
    if (!step.needCredentials && !step.abortStatus && !plain.empty()) {
        PhaseStep next = received(id, plain);
        // What established() wants sent goes ahead of the answer to the data that came with it.
        next.send.insert(next.send.begin(), step.send.begin(), step.send.end());
        step = std::move(next);
    }
    if (step.needCredentials) {
        waiting_ = true;
        // Kept so that the second run calls established() again; what it wanted sent the first
        // time was dropped with the step.
        waitingEstablished_ = justEstablished;
        waitingPlain_ = std::move(plain);
        waitingRequest_ = request_;
        PeerReply r;
        r.needCredentials = step.needCredentials;
        // Records of ours that were due go out with the answer after the credentials.
        waitingOut_ = std::move(out);
        return r;
    }
    crypto::wipe(plain);
    // The records in `out` are dropped too: an abort sends nothing.
    if (step.abortStatus) return {std::nullopt, step.abortStatus, step.abortStatus};
    if (!step.send.empty()) {
        tunnel_->write(step.send);
        crypto::wipe(step.send);
        Bytes more = tunnel_->drain();
        out.insert(out.end(), more.begin(), more.end());
    }
    // A step without a status leaves the earlier one standing.
    if (step.failureStatus) failureStatus_ = step.failureStatus;
    return sendRecords(std::move(out));
}

// ---- inner EAP ------------------------------------------------------------------------------

std::uint8_t innerEapType(int innerMethod) {
    switch (innerMethod) {
        case 1:
            return kEapMd5;
        case 3:
            return kEapMsChapV2;
        case 5:
            return kEapTls;
        case 6:
            return kEapGtc;
        default:
            return 0;
    }
}

InnerEap::InnerEap(int outerKind, const PeerCredentials& c, const PeerEnv& env)
    : outerKind_(outerKind), creds_(c), env_(env) {
    // Inner fragments have to fit into the outer tunnel's records: 1400 becomes 1024, while 500
    // stays 500.
    env_.tlsFragment = std::min<std::size_t>(env.tlsFragment, 1024);
    env_.resume = nullptr;  // the outer session is the one resumed
}

InnerEap::~InnerEap() {
    creds_.wipe();
}

// The running inner session was built from a copy of the old credentials, so it is dropped and the
// next method request builds a new one.
void InnerEap::setCredentials(const PeerCredentials& c) {
    creds_.wipe();
    creds_ = c;
    session_.reset();
    sessionType_ = 0;
}

PhaseStep InnerEap::process(ByteView packet) {
    auto p = parseEap(packet);
    if (!p || p->code != kEapRequest) return {};
    const std::uint8_t want = innerEapType(creds_.innerMethod);
    auto respond = [&](std::uint8_t type, ByteView data) { return buildEap(kEapResponse, p->id, type, data); };
    const std::string& name = creds_.tunnelUser.empty() ? creds_.identity : creds_.tunnelUser;
    if (p->type == kEapIdentity)
        return {respond(kEapIdentity, ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size())),
                AcStatus8021xClientIdentityRejected};
    if (p->type == kEapNotification) return {respond(kEapNotification, {})};
    // Comes before the password check, so a method we would refuse anyway never prompts for
    // credentials.
    if (p->type != want) {
        // Legacy Nak with the method we have (none when the code is not an EAP method).
        return {respond(kEapNak, ByteView(&want, 1)), AcStatus8021xEapMethodRejected};
    }
    const bool needsPassword = want != kEapTls;
    if (needsPassword && creds_.tunnelPassword.empty())
        return {{}, 0, 0, outerKind_ == CredentialsTypePeap && want == kEapGtc ? CredentialsTypePeapGtcPassword
                                                                               : outerKind_};
    // A session is kept while the type stays the same, since a method may take several requests
    // and carries state between them.
    if (!session_ || sessionType_ != p->type) {
        PeerCredentials inner = creds_;
        // The inner method sees the tunnel's user and password as its own identity and password.
        inner.identity = name;
        inner.password = creds_.tunnelPassword;
        switch (want) {
            case kEapMd5:
                session_ = kEapMd5Peer.start(inner, env_);
                break;
            case kEapMsChapV2:
                session_ = startMsChapV2Peer(inner, env_);
                break;
            case kEapGtc:
                session_ = startGtcPeer(inner, env_);
                break;
            case kEapTls:
                inner.method = CredentialsTypeTls;
                session_ = kEapTlsPeer.start(inner, env_);
                break;
        }
        inner.wipe();
        sessionType_ = p->type;
    }
    PeerReply r = session_->process(p->id, p->data);
    if (r.needCredentials) return {{}, 0, 0, r.needCredentials};
    if (r.abortStatus) return {{}, r.abortStatus, r.abortStatus};
    if (!r.data) return {};
    Bytes out = respond(p->type, *r.data);
    // The reply may carry the password itself; `out` has its own copy, which afterRecords() wipes
    // once it is written to the tunnel.
    crypto::wipe(*r.data);
    return {std::move(out), r.failureStatus};
}

}  // namespace zentrel::aegis
