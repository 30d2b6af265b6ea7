#include "aegis/Supplicant.h"

#include <algorithm>

#include "aegis/AegisChannel.h"
#include "aegis/AegisE2.h"
#include "aegis/ServerTrust.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::aegis {
namespace {

Mac paeGroup() {
    Mac m;
    std::copy_n(kAegisPaeGroupAddress, 6, m.begin());
    return m;
}

KeyCipher cipherOfVersion(int version) {
    return version == 1 ? KeyCipher::kTkip : KeyCipher::kCcmp;
}

bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           crypto::equalConstTime(ByteView(reinterpret_cast<const std::uint8_t*>(a.data()), a.size()),
                                  ByteView(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
}

// A PMKSA belongs to the account it was made for: other credentials must not ride on it.
bool sameCredentials(const PeerCredentials& a, const PeerCredentials& b) {
    return a.method == b.method && a.identity == b.identity && sameText(a.password, b.password) &&
           a.caHash == b.caHash && a.clientHash == b.clientHash && a.innerMethod == b.innerMethod &&
           a.tunnelUser == b.tunnelUser && sameText(a.tunnelPassword, b.tunnelPassword) &&
           a.serverName == b.serverName;
}
// A kept session is offered only for the same credentials and the same server check: a resumed
// handshake shows no certificate to check again.
Bytes credentialsDigest(const PeerCredentials& c) {
    Bytes in;
    auto add = [&](ByteView v) {
        const std::uint32_t n = static_cast<std::uint32_t>(v.size());
        for (int i = 0; i < 4; ++i) in.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        in.insert(in.end(), v.begin(), v.end());
    };
    auto text = [](const std::string& t) { return ByteView(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()); };
    const std::uint8_t numbers[] = {static_cast<std::uint8_t>(c.method), static_cast<std::uint8_t>(c.innerMethod)};
    add(numbers);
    for (const std::string* t : {&c.identity, &c.serverName, &c.tunnelUser, &c.tunnelPassword}) add(text(*t));
    add(c.caHash);
    add(c.clientHash);
    // Keyed with a secret of this process, so the digest says nothing of the password elsewhere.
    static const Bytes key = [] {
        Bytes k(20);
        if (!crypto::randomBytes(k)) k.clear();
        return k;
    }();
    const auto digest = crypto::hmacSha1(key, in);
    crypto::wipe(in);
    return Bytes(digest.begin(), digest.end());
}

constexpr std::size_t kKeptSessions = 8;

}  // namespace

Supplicant::Supplicant(const Mac& ownAddress, SupplicantIo io) : own_(ownAddress), io_(std::move(io)) {}

Supplicant::~Supplicant() {
    reset();
    crypto::wipe(psk_);
    creds_.wipe();
}

void Supplicant::setPmk(ByteView pmk) {
    crypto::wipe(psk_);
    psk_.assign(pmk.begin(), pmk.end());
    if (!psk_.empty() && !pmksa_.entries().empty()) {
        pmksa_.clear();
        pmksaChanged();
    }
}

void Supplicant::setCredentials(const PeerCredentials& c) {
    if (!sameCredentials(c, creds_) && !pmksa_.entries().empty()) {
        pmksa_.clear();
        pmksaChanged();
    }
    creds_.wipe();
    creds_ = c;
}

void Supplicant::pmksaChanged() {
    if (!io_.pmkidsChanged) return;
    std::vector<std::pair<Mac, Pmkid>> list;
    for (const Pmksa& e : pmksa_.entries())
        if (e.spa == own_) list.emplace_back(e.aa, e.pmkid);
    io_.pmkidsChanged(list);
}

void Supplicant::answerCredentials(const PeerCredentials& c, clock::Millis now) {
    setCredentials(c);
    if (!pending_ || !running_) return;
    Bytes request = std::move(*pending_);
    pending_.reset();
    pendingKind_ = 0;
    if (session_) session_->setCredentials(c);
    handleEap(request, now);
}

void Supplicant::reset() {
    peerKnown_ = false;
    starts_ = 0;
    connecting_ = false;
    heard_ = false;
    waitingSince_.reset();
    heldUntil_.reset();
    authenticatingReported_ = false;
    method_ = nullptr;
    session_.reset();
    failureStatus_ = 0;
    identityOnly_ = true;
    authenticated_ = false;
    pending_.reset();
    pendingKind_ = 0;
    crypto::wipe(pmk_);
    pmk_.clear();
    cachedPmk_ = false;
    askedFullAuth_ = false;
    eapHeard_ = false;
    version_ = 0;
    descriptor_ = 0;
    tptk_.wipe();
    ptk_.wipe();
    ptkAnonce_ = {};
    ptkInstalled_ = false;
    crypto::wipe(gtk_);
    gtk_.clear();
    gtkIndex_ = -1;
    answered1_ = false;
    replay_.reset();
    keyDeadline_.reset();
    keysReported_ = false;
}

void Supplicant::start(clock::Millis now) {
    reset();
    running_ = true;
    ++run_;
    report(AcStatus8021xConnecting);
    if (!psk_.empty()) {
        pmk_ = psk_;
        return;
    }
    if (pmksa_.purge(now)) pmksaChanged();
    // The driver offered the PMKID of this access point's PMKSA: an EAPOL-Start would ask it for
    // a full authentication instead. If it does not know the PMKID it asks for the identity, and
    // one that says nothing gets a start after the start period.
    const auto bssid = io_.associatedBssid ? io_.associatedBssid() : std::nullopt;
    if (bssid && pmksa_.find(*bssid, own_, now)) {
        starts_ = 1;
        lastStart_ = now;
        connecting_ = true;
        return;
    }
    // The access point may not be there yet; it asks for the identity itself once associated.
    sendStart(now);
}

void Supplicant::sendStart(clock::Millis now) {
    send(buildEapol(kEapolVersion1, kEapolStart, {}));
    ++starts_;
    lastStart_ = now;
    connecting_ = true;
}

void Supplicant::restart(clock::Millis now) {
    // A new conversation from the start, reported as one.
    session_.reset();
    method_ = nullptr;
    authenticatingReported_ = false;
    starts_ = 0;
    sendStart(now);
}

void Supplicant::stop() {
    if (running_ && psk_.empty() && heard_) send(buildEapol(kEapolVersion1, kEapolLogoff, {}));
    reset();
    running_ = false;
}

bool Supplicant::busy() const {
    return running_ && (!heard_ || waitingSince_ || keyDeadline_ || answered1_ ||
                        (wpa_ && authenticated_ && !keysReported_));
}

bool Supplicant::send(const Bytes& eapol) {
    return io_.send && io_.send(peerKnown_ ? peer_ : paeGroup(), eapol);
}

void Supplicant::report(int status) {
    if (io_.status) io_.status(status);
}

void Supplicant::receive(const Mac& source, ByteView eapol, clock::Millis now) {
    if (!running_) return;
    auto frame = parseEapol(eapol);
    if (!frame) return;
    peer_ = source;
    peerKnown_ = true;
    heard_ = true;
    // The access point answers: no more starts (a return with a cached PMKSA hears message 1).
    connecting_ = false;
    if (frame->type == kEapolEap)
        handleEap(frame->body, now);
    else if (frame->type == kEapolKey)
        handleKey(eapol, now);
}

void Supplicant::tick(clock::Millis now) {
    if (pmksa_.purge(now)) pmksaChanged();
    if (!running_) return;
    if (waitingSince_ && now - *waitingSince_ >= timers_.auth) {
        waitingSince_.reset();
        session_.reset();
        method_ = nullptr;
        report(AcStatus8021xNoAAAServer);
        // The server may be back by now: ask the access point to begin again.
        restart(now);
    }
    if (keyDeadline_ && now >= *keyDeadline_) {
        keyDeadline_.reset();
        answered1_ = false;
        tptk_.wipe();
        // With the keys in place a message 1 that led nowhere (a forged one, a rekey the access
        // point gave up) leaves the link as it was.
        if (!ptkInstalled_ || !keysReported_) report(AcStatus8021xSuccessButInvalidKey);
        // A cached PMKSA that did not give keys is not offered again: the next time is a full
        // authentication.
        if (cachedPmk_ && !ptkInstalled_ && pmksa_.remove(peer_, own_)) pmksaChanged();
    }
    if (psk_.empty() && connecting_ && now - lastStart_ >= timers_.start) {
        if (starts_ < timers_.maxStart) {
            sendStart(now);
        } else {
            // Nobody answers our starts: wait the held period, then try again.
            connecting_ = false;
            heldUntil_ = now + timers_.held;
        }
    }
    if (psk_.empty() && heldUntil_ && now >= *heldUntil_) {
        heldUntil_.reset();
        restart(now);
    }
}

// ---- EAP ------------------------------------------------------------------------------------

void Supplicant::handleEap(ByteView body, clock::Millis now) {
    auto p = parseEap(body);
    if (!p || !psk_.empty()) return;
    switch (p->code) {
        case kEapRequest:
            handleRequest(p->id, p->type, p->data, body.first(4 + 1 + p->data.size()), now);
            break;
        case kEapSuccess:
            if (authenticated_) return;
            if (!session_ || !session_->successAllowed()) {
                report(AcStatus8021xUnexpectedEarlySuccess);
                return;
            }
            eapSucceeded(now);
            break;
        case kEapFailure:
            eapFailed(now);
            break;
        case kEapResponse:
            // LEAP: the access point answers the peer's challenge.
            if (session_ && authenticated_ && p->type == method_->type)
                if (const int s = session_->serverResponse(p->data)) report(s);
            break;
    }
}

void Supplicant::handleRequest(std::uint8_t id, std::uint8_t type, ByteView data, ByteView whole,
                               clock::Millis now) {
    waitingSince_.reset();
    heldUntil_.reset();
    connecting_ = false;
    starts_ = 0;
    eapHeard_ = true;
    if (!authenticatingReported_) {
        report(AcStatus8021xAuthenticating);
        authenticatingReported_ = true;
    }
    auto askFor = [&](int kind) {
        // A repeated request while the program has not answered yet is not asked again.
        const bool asked = pending_ && pendingKind_ == kind;
        pending_ = Bytes(whole.begin(), whole.end());
        pendingKind_ = kind;
        if (!asked && io_.needCredentials) io_.needCredentials(kind);
    };
    if (type == kEapIdentity) {
        // A new conversation.
        session_.reset();
        method_ = nullptr;
        authenticated_ = false;
        identityOnly_ = true;
        failureStatus_ = 0;
        if (!creds_.any()) return askFor(CredentialsTypeIdentity);
        const std::string& name = creds_.identity;
        respond(id, kEapIdentity, ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()),
                now);
        return;
    }
    if (type == kEapNotification) return respond(id, kEapNotification, {}, now);
    if (!session_ || method_->type != type) {
        const EapPeerMethod* proposed = findPeerMethod(type);
        const EapPeerMethod* mine = peerMethodFor(creds_.method);
        if (!creds_.any() || !mine) {
            if (proposed) return askFor(proposed->credentialsKind);
            const std::uint8_t none = 0;
            return respond(id, kEapNak, ByteView(&none, 1), now);
        }
        if (proposed != mine) {
            // Legacy Nak: the method we have credentials for.
            failureStatus_ = AcStatus8021xEapMethodRejected;
            identityOnly_ = false;
            return respond(id, kEapNak, ByteView(&mine->type, 1), now);
        }
        method_ = mine;
        sessionSsid_ = io_.currentSsid ? io_.currentSsid() : std::string();
        PeerEnv env;
        env.random = io_.random;
        env.trustedRoots = io_.trustedRoots;
        env.clientIdentity = io_.clientIdentity;
        env.resume = resumable(mine->type);
        session_ = mine->start(creds_, env);
        identityOnly_ = false;
    }
    PeerReply r = session_->process(id, data);
    if (r.needCredentials) return askFor(r.needCredentials);
    if (r.abortStatus) {
        if (const ServerVerdict* v = session_->serverRefusal(); v && io_.serverRefused) io_.serverRefused(*v);
        report(r.abortStatus);
        failureStatus_ = -1;  // reported already
    } else {
        failureStatus_ = r.failureStatus;
    }
    if (r.data) respond(id, type, *r.data, now);
    if (r.abortStatus) waitingSince_.reset();
}

void Supplicant::respond(std::uint8_t id, std::uint8_t type, ByteView data, clock::Millis now) {
    send(buildEapol(kEapolVersion1, kEapolEap, buildEap(kEapResponse, id, type, data)));
    waitingSince_ = now;
}

bool resumptionAllows(Resumption mode, const SessionPlace& made, const SessionPlace& now) {
    const bool sameSsid = made.ssid == now.ssid;
    switch (mode) {
        case Resumption::kDisabled:
            return false;
        case Resumption::kReauthenticate:
            return sameSsid && made.bssid == now.bssid;
        case Resumption::kRoaming:
            return sameSsid && (made.bssid == now.bssid || made.run == now.run);
        case Resumption::kSameSsid:
            return sameSsid;
        case Resumption::kAlways:
            return true;
    }
    return false;
}

TlsSessionRef Supplicant::resumable(std::uint8_t type) const {
    const Bytes digest = credentialsDigest(creds_);
    const SessionPlace here{sessionSsid_, peer_, run_};
    const KeptSession* best = nullptr;
    for (const KeptSession& k : kept_) {
        if (k.type != type || k.credentials != digest || !resumptionAllows(resumption_, k.place, here)) continue;
        if (!best || k.place.ssid == here.ssid) best = &k;
    }
    return best ? best->session : nullptr;
}

void Supplicant::keepSession() {
    TlsSessionRef session = session_->tlsSession();
    if (resumption_ == Resumption::kDisabled || !session) return;
    forgetSession();  // the network's older one
    if (kept_.size() >= kKeptSessions) kept_.erase(kept_.begin());
    kept_.push_back({std::move(session), method_->type, credentialsDigest(creds_), {sessionSsid_, peer_, run_}});
}

void Supplicant::forgetSession() {
    if (!method_) return;
    const Bytes digest = credentialsDigest(creds_);
    std::erase_if(kept_, [&](const KeptSession& k) {
        return k.type == method_->type && k.credentials == digest && k.place.ssid == sessionSsid_;
    });
}

void Supplicant::eapSucceeded(clock::Millis now) {
    authenticated_ = true;
    waitingSince_.reset();
    if (auto info = session_->tlsInfo()) {
        keepSession();
        if (io_.negotiated) io_.negotiated(*info);
    }
    report(AcStatus8021xAuthenticated);
    if (auto challenge = session_->afterSuccess())
        send(buildEapol(kEapolVersion1, kEapolEap, buildEap(kEapRequest, 1, method_->type, *challenge)));
    if (!wpa_) return;
    const Bytes msk = session_->msk();
    if (msk.size() >= kPmkLength) {
        crypto::wipe(pmk_);
        pmk_.assign(msk.begin(), msk.begin() + kPmkLength);
        cachedPmk_ = false;
    }
    Bytes scratch = msk;
    crypto::wipe(scratch);
    report(AcStatus8021xWaitingForKey);
}

void Supplicant::eapFailed(clock::Millis now) {
    waitingSince_.reset();
    const int status = failureStatus_ < 0 ? 0
                       : identityOnly_    ? AcStatus8021xClientIdentityRejected
                       : failureStatus_   ? failureStatus_
                                          : AcStatus8021xClientGenericRejected;
    if (status) report(status);
    forgetSession();  // a session the server no longer takes is not offered again
    session_.reset();
    method_ = nullptr;
    authenticated_ = false;
    identityOnly_ = true;
    failureStatus_ = 0;
    connecting_ = false;
    heldUntil_ = now + timers_.held;
}

// ---- Key handshakes -------------------------------------------------------------------------

void Supplicant::handleKey(ByteView eapol, clock::Millis now) {
    auto k = parseKeyFrame(eapol);
    if (!k || k->has(keyinfo::kRequest) || k->has(keyinfo::kError)) return;
    if (pmk_.empty() && !takeCachedPmk(*k, now)) return;
    if (k->version() != 1 && k->version() != 2) return;
    const bool pairwise = k->has(keyinfo::kPairwise), ack = k->has(keyinfo::kAck),
               mic = k->has(keyinfo::kMic);
    if (pairwise && ack && !mic)
        message1(*k, now);
    else if (pairwise && ack && mic && k->has(keyinfo::kInstall))
        message3(*k, eapol, now);
    else if (!pairwise && ack && mic && k->has(keyinfo::kSecure))
        groupMessage(*k, eapol, now);
}

bool Supplicant::replayOk(std::uint64_t replay) const {
    return !replay_ || replay > *replay_;
}

bool Supplicant::sendKey(KeyFrame k, const Ptk& ptk) {
    Bytes frame = buildKeyFrame(k);
    return signKeyFrame(version_, ptk.kck(), frame) && send(frame);
}

bool Supplicant::install(bool pairwise, int index, ByteView key, std::optional<std::uint64_t> rsc) {
    KeyInstall ki{pairwise, index, pairwise ? peer_ : Mac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                  Bytes(key.begin(), key.end()), rsc.has_value(), rsc.value_or(0)};
    const bool ok = io_.installKey && io_.installKey(ki);
    crypto::wipe(ki.key);
    if (!ok) report(AcStatus8021xSuccessButInvalidKey);
    return ok;
}

Supplicant::GroupResult Supplicant::installGroup(const GroupKey& gtk, std::uint64_t rsc) {
    if (gtk.index == gtkIndex_ && gtk.key.size() == gtk_.size() && crypto::equalConstTime(gtk.key, gtk_))
        return GroupResult::kAlreadyInstalled;
    if (!install(false, gtk.index, gtk.key, rsc)) return GroupResult::kFailed;
    crypto::wipe(gtk_);
    gtk_ = gtk.key;
    gtkIndex_ = gtk.index;
    return GroupResult::kInstalled;
}

namespace {

std::uint64_t rscOf(const KeyFrame& k) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | k.rsc[static_cast<std::size_t>(i)];
    return v;
}

bool sameBytes(ByteView a, ByteView b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

// Message 3 repeats the access point's WPA or RSN element; one that differs from its beacon's is
// a downgrade on the way (IEEE 802.11i 8.5.3.3).
bool Supplicant::matchesAnnounced(ByteView keyData) const {
    if (!io_.announcedElements) return false;
    const auto announced = io_.announcedElements(peer_);
    if (!announced) return false;
    const KeyProtocol own = descriptor_ == kDescriptorRsn ? KeyProtocol::kRsn : KeyProtocol::kWpa;
    const KeyProtocol other = own == KeyProtocol::kRsn ? KeyProtocol::kWpa : KeyProtocol::kRsn;
    const ByteView mine = rawSecurityElement(keyData, own);
    if (mine.empty() || !sameBytes(mine, rawSecurityElement(*announced, own))) return false;
    const ByteView second = rawSecurityElement(keyData, other);
    return second.empty() || sameBytes(second, rawSecurityElement(*announced, other));
}

void Supplicant::refuseMessage3() {
    tptk_.wipe();
    keyDeadline_.reset();
    answered1_ = false;
    report(AcStatus8021xSuccessButInvalidKey);
    if (io_.disassociate) io_.disassociate();
}

// A message 1 without 802.1X first: the access point went straight to the 4-way handshake with
// the PMKSA our PMKID named (IEEE 802.11 12.6.10.3). The PMKID it names must be ours; the MIC of
// message 3 then proves it holds the same PMK. A message 1 naming a PMKSA we do not hold (ours
// expired, or it is not genuine) is answered with a request for a full authentication.
bool Supplicant::takeCachedPmk(const KeyFrame& k, clock::Millis now) {
    const bool message1 = k.has(keyinfo::kPairwise) && k.has(keyinfo::kAck) && !k.has(keyinfo::kMic);
    // Once the access point asked for 802.1X, only its outcome gives the PMK.
    if (!psk_.empty() || !message1 || k.descriptor != kDescriptorRsn || eapHeard_) return false;
    const Pmksa* e = pmksa_.find(peer_, own_, now);
    const auto named = findPmkidKde(k.data);
    if (!e || (named && !crypto::equalConstTime(*named, e->pmkid))) {
        if (!askedFullAuth_ && !session_) {
            askedFullAuth_ = true;
            send(buildEapol(kEapolVersion1, kEapolStart, {}));
        }
        return false;
    }
    pmk_ = e->pmk;
    cachedPmk_ = true;
    return true;
}

void Supplicant::message1(const KeyFrame& k, clock::Millis now) {
    // The installed keys belong to one descriptor; a message 1 for another cannot be genuine.
    if (ptkInstalled_ && (k.version() != version_ || k.descriptor != descriptor_)) return;
    if (!authenticatingReported_) {
        report(AcStatus8021xAuthenticating);
        authenticatingReported_ = true;
    }
    // A repeated message 1 for the same nonce answers with the same SNonce; a new one starts over.
    if (!answered1_ || !std::equal(anonce_.begin(), anonce_.end(), k.nonce.begin())) {
        if (!io_.random || !io_.random(snonce_)) return;
        anonce_ = k.nonce;
    }
    version_ = k.version();
    descriptor_ = k.descriptor;
    const KeyCipher cipher = cipherOfVersion(version_);
    tptk_.wipe();
    tptk_ = derivePtk(pmk_, peer_, own_, anonce_, snonce_, cipher);

    KeyFrame m2;
    m2.eapolVersion = k.eapolVersion;
    m2.descriptor = k.descriptor;
    m2.info = static_cast<std::uint16_t>(version_ | keyinfo::kPairwise | keyinfo::kMic);
    m2.replay = k.replay;
    m2.nonce = snonce_;
    const KeyProtocol protocol = k.descriptor == kDescriptorWpa ? KeyProtocol::kWpa : KeyProtocol::kRsn;
    m2.data = buildSecurityElement(protocol, cipher, cipher, !psk_.empty());
    // A message 2 the driver refuses (the link went meanwhile) is lost as one on the air would be:
    // the handshake still times out, so the program hears of the failure.
    sendKey(m2, tptk_);
    answered1_ = true;
    keyDeadline_ = now + timers_.handshake;
}

void Supplicant::message3(const KeyFrame& k, ByteView eapol, clock::Millis now) {
    if (k.version() != version_ || k.descriptor != descriptor_ || !replayOk(k.replay)) return;
    // The handshake under way (the temporary PTK), or a repetition of the one that gave the PTK
    // in use: the MIC tells which, and nothing else is believed.
    const Ptk* key = nullptr;
    const bool sameAsTemporary = std::equal(anonce_.begin(), anonce_.end(), k.nonce.begin());
    const bool sameAsCurrent = std::equal(ptkAnonce_.begin(), ptkAnonce_.end(), k.nonce.begin());
    if (!tptk_.bytes.empty() && sameAsTemporary && verifyKeyFrame(version_, tptk_.kck(), eapol))
        key = &tptk_;
    else if (!ptk_.bytes.empty() && sameAsCurrent && verifyKeyFrame(version_, ptk_.kck(), eapol))
        key = &ptk_;
    if (!key) return;
    replay_ = k.replay;
    const bool rsn = descriptor_ == kDescriptorRsn;
    Bytes data = k.data;
    if (rsn) {
        auto plain = k.has(keyinfo::kEncryptedData) ? decryptKeyData(version_, key->kek(), k.iv, k.data)
                                                    : std::nullopt;
        if (!plain) return;
        data = std::move(*plain);
    }
    const KeyCipher cipher = cipherOfVersion(version_);
    auto element = findSecurityElement(data);
    if (!element || !matchesAnnounced(data) ||
        std::find(element->pairwise.begin(), element->pairwise.end(), cipher) == element->pairwise.end()) {
        crypto::wipe(data);
        refuseMessage3();
        return;
    }
    auto gtk = rsn ? findGtkKde(data) : std::nullopt;
    crypto::wipe(data);

    if (key == &tptk_) {
        ptk_.wipe();
        ptk_ = std::move(tptk_);
        tptk_ = Ptk{};
        ptkAnonce_ = anonce_;
        ptkInstalled_ = false;
    }
    KeyFrame m4;
    m4.eapolVersion = k.eapolVersion;
    m4.descriptor = descriptor_;
    m4.info = static_cast<std::uint16_t>(version_ | keyinfo::kPairwise | keyinfo::kMic |
                                         (rsn ? keyinfo::kSecure : 0));
    m4.replay = k.replay;
    const bool sent = sendKey(m4, ptk_);
    answered1_ = false;
    if (!sent) {
        if (gtk) crypto::wipe(gtk->key);
        return;
    }
    if (!ptkInstalled_) {
        if (!install(true, 0, ptk_.tk())) {
            if (gtk) crypto::wipe(gtk->key);
            return;
        }
        ptkInstalled_ = true;
        // The access point has proved the PMK from 802.1X: a PMKSA to come back with. WPA's
        // element has no place for a PMKID.
        if (psk_.empty() && rsn && !cachedPmk_) {
            pmksa_.add(peer_, own_, pmk_, now + timers_.pmkLifetime);
            pmksaChanged();
        }
    }
    if ((!psk_.empty() || cachedPmk_) && !authenticated_) {
        authenticated_ = true;
        report(AcStatus8021xAuthenticated);
    }
    if (!rsn) {
        // The group key message comes next, unless this repeated a message 3 already done with.
        if (!keysReported_) keyDeadline_ = now + timers_.handshake;
        return;
    }
    keyDeadline_.reset();
    if (gtk) {
        const GroupResult r = installGroup(*gtk, rscOf(k));
        crypto::wipe(gtk->key);
        if (r != GroupResult::kInstalled) return;
        keysReported_ = true;
        report(AcStatus8021xSuccessKeyReceived);
    }
}

void Supplicant::groupMessage(const KeyFrame& k, ByteView eapol, clock::Millis now) {
    if (!ptkInstalled_ || k.version() != version_ || !replayOk(k.replay)) return;
    if (!verifyKeyFrame(version_, ptk_.kck(), eapol)) return;
    replay_ = k.replay;
    const bool rsn = descriptor_ == kDescriptorRsn;
    if (rsn && !k.has(keyinfo::kEncryptedData)) return;
    auto plain = decryptKeyData(version_, ptk_.kek(), k.iv, k.data);
    if (!plain) return;
    std::optional<GroupKey> gtk;
    if (rsn) {
        gtk = findGtkKde(*plain);
    } else if ((k.keyLength == 16 || k.keyLength == 32) && plain->size() >= k.keyLength) {
        gtk = GroupKey{(k.info & keyinfo::kIndexMask) >> keyinfo::kIndexShift,
                       Bytes(plain->begin(), plain->begin() + k.keyLength)};
    }
    crypto::wipe(*plain);
    if (!gtk) return;

    KeyFrame m2;
    m2.eapolVersion = k.eapolVersion;
    m2.descriptor = descriptor_;
    m2.info = static_cast<std::uint16_t>(version_ | keyinfo::kMic | keyinfo::kSecure |
                                         (rsn ? 0 : (k.info & keyinfo::kIndexMask)));
    m2.replay = k.replay;
    const bool sent = sendKey(m2, ptk_);
    const GroupResult r = sent ? installGroup(*gtk, rscOf(k)) : GroupResult::kFailed;
    crypto::wipe(gtk->key);
    if (r == GroupResult::kFailed) return;
    keyDeadline_.reset();
    if (r == GroupResult::kAlreadyInstalled && keysReported_) return;  // a repetition: answered only
    keysReported_ = true;
    report(AcStatus8021xSuccessKeyReceived);
}

}  // namespace zentrel::aegis
