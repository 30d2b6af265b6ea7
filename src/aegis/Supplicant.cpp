#include "aegis/Supplicant.h"

#include <algorithm>

#include "aegis/AegisChannel.h"
#include "aegis/AegisE2.h"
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
}

void Supplicant::setCredentials(const PeerCredentials& c) {
    creds_.wipe();
    creds_ = c;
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
    version_ = 0;
    ptk_.wipe();
    ptkInstalled_ = false;
    answered1_ = false;
    replay_.reset();
    keyDeadline_.reset();
    keysReported_ = false;
}

void Supplicant::start(clock::Millis now) {
    reset();
    running_ = true;
    report(AcStatus8021xConnecting);
    if (!psk_.empty()) {
        pmk_ = psk_;
        return;
    }
    // The access point may not be there yet; it asks for the identity itself once associated.
    send(buildEapol(kEapolVersion1, kEapolStart, {}));
    starts_ = 1;
    lastStart_ = now;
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
    if (frame->type == kEapolEap)
        handleEap(frame->body, now);
    else if (frame->type == kEapolKey)
        handleKey(eapol, now);
}

void Supplicant::tick(clock::Millis now) {
    if (!running_) return;
    if (waitingSince_ && now - *waitingSince_ >= timers_.auth) {
        waitingSince_.reset();
        session_.reset();
        method_ = nullptr;
        report(AcStatus8021xNoAAAServer);
    }
    if (keyDeadline_ && now >= *keyDeadline_) {
        keyDeadline_.reset();
        answered1_ = false;
        report(AcStatus8021xSuccessButInvalidKey);
    }
    if (psk_.empty() && !heard_ && starts_ < timers_.maxStart && now - lastStart_ >= timers_.start) {
        send(buildEapol(kEapolVersion1, kEapolStart, {}));
        ++starts_;
        lastStart_ = now;
    }
    if (heldUntil_ && now >= *heldUntil_) {
        heldUntil_.reset();
        send(buildEapol(kEapolVersion1, kEapolStart, {}));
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
            if (!session_) {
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
        session_ = mine->start(creds_, PeerEnv{io_.random, io_.trustedRoots, io_.clientIdentity});
        identityOnly_ = false;
    }
    PeerReply r = session_->process(id, data);
    if (r.needCredentials) return askFor(r.needCredentials);
    if (r.abortStatus) {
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

void Supplicant::eapSucceeded(clock::Millis now) {
    authenticated_ = true;
    waitingSince_.reset();
    report(AcStatus8021xAuthenticated);
    if (auto challenge = session_->afterSuccess())
        send(buildEapol(kEapolVersion1, kEapolEap, buildEap(kEapRequest, 1, method_->type, *challenge)));
    if (!wpa_) return;
    const Bytes msk = session_->msk();
    if (msk.size() >= kPmkLength) {
        crypto::wipe(pmk_);
        pmk_.assign(msk.begin(), msk.begin() + kPmkLength);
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
    session_.reset();
    method_ = nullptr;
    authenticated_ = false;
    identityOnly_ = true;
    failureStatus_ = 0;
    heldUntil_ = now + timers_.held;
}

// ---- Key handshakes -------------------------------------------------------------------------

void Supplicant::handleKey(ByteView eapol, clock::Millis now) {
    auto k = parseKeyFrame(eapol);
    if (!k || pmk_.empty() || k->has(keyinfo::kRequest) || k->has(keyinfo::kError)) return;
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

bool Supplicant::sendKey(KeyFrame k) {
    Bytes frame = buildKeyFrame(k);
    return signKeyFrame(version_, ptk_.kck(), frame) && send(frame);
}

bool Supplicant::install(bool pairwise, int index, ByteView key) {
    KeyInstall ki{pairwise, index, pairwise ? peer_ : Mac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                  Bytes(key.begin(), key.end())};
    const bool ok = io_.installKey && io_.installKey(ki);
    crypto::wipe(ki.key);
    if (!ok) report(AcStatus8021xSuccessButInvalidKey);
    return ok;
}

void Supplicant::message1(const KeyFrame& k, clock::Millis now) {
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
    ptk_.wipe();
    ptk_ = derivePtk(pmk_, peer_, own_, anonce_, snonce_, cipher);
    ptkInstalled_ = false;
    keysReported_ = false;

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
    sendKey(m2);
    answered1_ = true;
    keyDeadline_ = now + timers_.handshake;
}

void Supplicant::message3(const KeyFrame& k, ByteView eapol, clock::Millis now) {
    if (ptk_.bytes.empty() || k.version() != version_ || k.descriptor != descriptor_) return;
    if (!std::equal(anonce_.begin(), anonce_.end(), k.nonce.begin()) || !replayOk(k.replay)) return;
    if (!verifyKeyFrame(version_, ptk_.kck(), eapol)) return;
    replay_ = k.replay;
    const bool rsn = descriptor_ == kDescriptorRsn;
    Bytes data = k.data;
    if (rsn) {
        auto plain = k.has(keyinfo::kEncryptedData) ? decryptKeyData(version_, ptk_.kek(), k.iv, k.data)
                                                    : std::nullopt;
        if (!plain) return;
        data = std::move(*plain);
    }
    const KeyCipher cipher = cipherOfVersion(version_);
    auto element = findSecurityElement(data);
    if (!element ||
        std::find(element->pairwise.begin(), element->pairwise.end(), cipher) == element->pairwise.end()) {
        crypto::wipe(data);
        keyDeadline_.reset();
        answered1_ = false;
        report(AcStatus8021xSuccessButInvalidKey);
        return;
    }
    auto gtk = rsn ? findGtkKde(data) : std::nullopt;
    crypto::wipe(data);

    KeyFrame m4;
    m4.eapolVersion = k.eapolVersion;
    m4.descriptor = descriptor_;
    m4.info = static_cast<std::uint16_t>(version_ | keyinfo::kPairwise | keyinfo::kMic |
                                         (rsn ? keyinfo::kSecure : 0));
    m4.replay = k.replay;
    if (!sendKey(m4)) return;
    answered1_ = false;
    if (!install(true, 0, ptk_.tk())) return;
    ptkInstalled_ = true;
    if (!psk_.empty() && !authenticated_) {
        authenticated_ = true;
        report(AcStatus8021xAuthenticated);
    }
    if (!rsn) {
        keyDeadline_ = now + timers_.handshake;  // the group key message comes next
        return;
    }
    keyDeadline_.reset();
    if (gtk) {
        const bool ok = install(false, gtk->index, gtk->key);
        crypto::wipe(gtk->key);
        if (!ok) return;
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
    const bool sent = sendKey(m2);
    const bool ok = sent && install(false, gtk->index, gtk->key);
    crypto::wipe(gtk->key);
    if (!ok) return;
    keyDeadline_.reset();
    keysReported_ = true;
    report(AcStatus8021xSuccessKeyReceived);
}

}  // namespace zentrel::aegis
