#include "sim/auth/PortAuthenticator.h"

#include "platform/crypto/Crypto.h"

namespace zentrel::simauth {

using namespace aegis;

PortAuthenticator::PortAuthenticator(PortConfig config, Transmit transmit, RandomSource random)
    : config_(std::move(config)), transmit_(std::move(transmit)), random_(std::move(random)) {
    if (!random_) random_ = [](std::span<std::uint8_t> out) { return crypto::randomBytes(out); };
    keys_ = std::make_unique<KeyAuthenticator>(config_.key, transmit_, random_);
}

PortAuthenticator::~PortAuthenticator() {
    crypto::wipe(config_.pmk);
}

void PortAuthenticator::associated(clock::Millis now) {
    if (config_.eap) {
        identityAttempts_ = 0;
        requestIdentity(now);
    } else {
        keys_->start(config_.pmk, now);
    }
}

bool PortAuthenticator::authorized() const {
    if (config_.eap && !eapDone_) return false;
    return !config_.keys || keys_->complete();
}

void PortAuthenticator::sendEap(const Bytes& packet) {
    if (transmit_) transmit_(buildEapol(kEapolVersion1, kEapolEap, packet));
}

void PortAuthenticator::requestIdentity(clock::Millis now) {
    conversation_.reset();
    eapDone_ = false;
    ++id_;
    sendEap(buildEap(kEapRequest, id_, kEapIdentity, {}));
    ++identityAttempts_;
    identityDue_ = now + config_.identityRetry;
}

void PortAuthenticator::receive(ByteView eapol, clock::Millis now) {
    auto f = parseEapol(eapol);
    if (!f) return;
    switch (f->type) {
        case kEapolStart:
            if (config_.eap && !quietUntil_) {
                identityAttempts_ = 0;
                requestIdentity(now);
            }
            break;
        case kEapolLogoff:
            conversation_.reset();
            eapDone_ = false;
            identityDue_.reset();
            break;
        case kEapolEap:
            if (config_.eap) handleEap(f->body, now);
            break;
        case kEapolKey:
            keys_->receive(eapol, now);
            break;
    }
}

void PortAuthenticator::handleEap(ByteView body, clock::Millis now) {
    auto p = parseEap(body);
    if (!p) return;
    if (p->code == kEapRequest) {
        // LEAP: after Success the peer challenges us.
        if (!eapDone_ || !conversation_) return;
        if (auto answer = conversation_->peerRequest(p->type, p->data))
            sendEap(buildEap(kEapResponse, p->id, p->type, *answer));
        return;
    }
    if (p->code != kEapResponse || p->id != id_ || eapDone_ || quietUntil_) return;
    identityDue_.reset();
    if (p->type == kEapIdentity && !conversation_) {
        // Without a server the identity goes nowhere and the station waits in vain.
        if (!config_.server) return;
        conversation_ = config_.server->converse(std::string(p->data.begin(), p->data.end()), random_);
        act(conversation_->begin(static_cast<std::uint8_t>(id_ + 1)), static_cast<std::uint8_t>(id_ + 1),
            now);
        return;
    }
    if (!conversation_) return;
    const auto next = static_cast<std::uint8_t>(id_ + 1);
    act(conversation_->process(next, p->type, p->data), next, now);
}

void PortAuthenticator::act(const ServerReply& r, std::uint8_t id, clock::Millis now) {
    switch (r.kind) {
        case ServerReply::kRequest:
            id_ = id;
            sendEap(buildEap(kEapRequest, id_, r.type, r.data));
            break;
        case ServerReply::kSuccess: {
            sendEap(buildEapResult(kEapSuccess, id_));
            eapDone_ = true;
            if (!config_.keys) break;
            if (r.msk.size() < kPmkLength) return;  // no key to derive from: the port stays closed
            Bytes pmk(r.msk.begin(), r.msk.begin() + kPmkLength);
            keys_->start(pmk, now);
            crypto::wipe(pmk);
            break;
        }
        case ServerReply::kFailure:
            sendEap(buildEapResult(kEapFailure, id_));
            conversation_.reset();
            quietUntil_ = now + config_.quietPeriod;
            break;
    }
}

std::optional<clock::Millis> PortAuthenticator::deadline() const {
    std::optional<clock::Millis> d = keys_->deadline();
    for (const auto& t : {identityDue_, quietUntil_})
        if (t && (!d || *t < *d)) d = t;
    return d;
}

int PortAuthenticator::expire(clock::Millis now) {
    if (const int event = keys_->expire(now)) return event;
    if (identityDue_ && now >= *identityDue_) {
        identityDue_.reset();
        if (identityAttempts_ < config_.identityAttempts) requestIdentity(now);
    }
    if (quietUntil_ && now >= *quietUntil_) {
        quietUntil_.reset();
        identityAttempts_ = 0;
        requestIdentity(now);
    }
    return 0;
}

bool PortAuthenticator::acceptsKey(bool pairwise, int index, ByteView key) const {
    return keys_->acceptsKey(pairwise, index, key);
}

}  // namespace zentrel::simauth
