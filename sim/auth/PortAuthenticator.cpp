/*
 * Combines 802.1X and the key handshake into one controlled port for one station. EAP frames go to
 * the access point's own server or are relayed over RADIUS, and key frames go to the
 * KeyAuthenticator. Where both stages are in use, a successful login supplies the PMK that starts
 * the handshake; without EAP the handshake starts at once from the configured key. The owner calls
 * associated first, then receive for each frame and expire whenever the deadline has passed.
 * RADIUS answers are picked up only in expire, so a relayed login stands still without it.
 */
#include "sim/auth/PortAuthenticator.h"

#include <algorithm>

#include "platform/crypto/Crypto.h"

namespace zentrel::simauth {

using namespace aegis;
namespace radius = wire::radius;

PortAuthenticator::PortAuthenticator(PortConfig config, Transmit transmit, RandomSource random)
    : config_(std::move(config)), transmit_(std::move(transmit)), random_(std::move(random)) {
    if (!random_) random_ = [](std::span<std::uint8_t> out) { return crypto::randomBytes(out); };
    // Made even when config_.keys is false, so calls on keys_ need no null check. It gets copies
    // of transmit_ and random_, so the default random source must be in place by now.
    keys_ = std::make_unique<KeyAuthenticator>(config_.key, transmit_, random_);
}

PortAuthenticator::~PortAuthenticator() {
    crypto::wipe(config_.pmk);
    crypto::wipe(pmk_);
}

void PortAuthenticator::associated(clock::Millis now) {
    if (config_.eap) {
        if (resumePmksa(now)) return;
        identityAttempts_ = 0;
        requestIdentity(now);
    } else {
        keys_->start(config_.pmk, now);
    }
}

bool PortAuthenticator::caches() const {
    // PMKIDs belong to RSN, so a WPA association neither resumes from the cache nor adds to it.
    return config_.eap && config_.keys && config_.pmksa && config_.key.protocol == KeyProtocol::kRsn;
}

// IEEE 802.11 12.6.10.3: a PMKID this access point holds for this station, unexpired, skips
// 802.1X. One it does not know (another access point's, an expired one, a guess) gets the
// identity request as if none had been offered.
bool PortAuthenticator::resumePmksa(clock::Millis now) {
    if (!caches() || !config_.offeredPmkid) return false;
    config_.pmksa->purge(now);
    const aegis::Pmksa* e = config_.pmksa->find(config_.key.aa, config_.key.spa, *config_.offeredPmkid, now);
    if (!e) return false;
    // Marks the PMK as taken from the cache. keysAdvanced then does not add it again, which would
    // extend its lifetime, and a later EAPOL-Start knows that there is an entry to remove.
    cached_ = true;
    eapDone_ = true;
    keys_->start(e->pmk, now);
    return true;
}

// The station answered message 2 with the PMK from 802.1X: the PMKSA is worth keeping.
void PortAuthenticator::keysAdvanced(clock::Millis now) {
    using State = KeyAuthenticator::State;
    const State st = keys_->state();
    // Reaching message 3 or a later state means that the MIC of message 2 matched. Before that the
    // PMK is unproven, and after the first store pmk_ is empty, so the entry is added once.
    if (!caches() || cached_ || pmk_.empty() ||
        (st != State::kMessage3 && st != State::kGroup && st != State::kDone))
        return;
    config_.pmksa->add(config_.key.aa, config_.key.spa, pmk_, now + config_.pmksaLifetime);
    crypto::wipe(pmk_);
    pmk_.clear();
}

bool PortAuthenticator::authorized() const {
    // With WEP only the EAP result counts, with a pre-shared key only the handshake, and with WPA
    // or RSN over 802.1X both must be done.
    if (config_.eap && !eapDone_) return false;
    return !config_.keys || keys_->complete();
}

void PortAuthenticator::sendEap(const Bytes& packet) {
    if (transmit_) transmit_(buildEapol(kEapolVersion1, kEapolEap, packet));
}

void PortAuthenticator::stopRelaying() {
    relaying_ = false;
    // Without a pending request pollRadius reads nothing, so a late answer of the server cannot
    // act on a login that was dropped.
    pending_.reset();
    crypto::wipe(state_);
    state_.clear();
}

void PortAuthenticator::requestIdentity(clock::Millis now) {
    conversation_.reset();
    stopRelaying();
    eapDone_ = false;
    // The new identifier makes handleEap ignore a response to an earlier request.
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
            // A station in the quiet period after a failure cannot cut it short by asking again.
            if (config_.eap && !quietUntil_) {
                // The station wants 802.1X: a cached PMKSA it named is not used after all.
                if (cached_) config_.pmksa->remove(config_.key.aa, config_.key.spa);
                cached_ = false;
                // Otherwise a handshake under way would go on with the old PMK while the new login
                // runs.
                keys_->abandon();
                identityAttempts_ = 0;
                requestIdentity(now);
            }
            break;
        case kEapolLogoff:
            conversation_.reset();
            stopRelaying();
            // Closes the port where EAP is in use, even though the keys stay as they are.
            eapDone_ = false;
            identityDue_.reset();
            break;
        case kEapolEap:
            if (config_.eap) handleEap(f->body, now);
            break;
        case kEapolKey:
            keys_->receive(eapol, now);
            // The frame just handled may have been message 2, which is what makes a new PMK worth
            // caching.
            keysAdvanced(now);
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
    // Only the answer to the latest request counts, and none after a success or during the quiet
    // period. A repeated response is dropped here once the next request has gone out with another
    // identifier.
    if (p->code != kEapResponse || p->id != id_ || eapDone_ || quietUntil_) return;
    identityDue_.reset();
    // Four bytes of header and one of type come before the data, so the identity "bob" makes 5 + 3
    // = 8 bytes. Padding that follows the packet in the frame is not relayed.
    const ByteView packet = body.first(5 + p->data.size());
    if (relaying_) {
        if (pending_) return;  // one request at a time; the server's answer is due
        // LEAP is not the RADIUS server's: a station that asks for it gets the access point's own.
        if (p->type == kEapNak && config_.server &&
            std::find(p->data.begin(), p->data.end(), kEapLeap) != p->data.end()) {
            stopRelaying();
            // The identity was given before the relaying began, so the local conversation starts
            // from it and is handed the Nak as its first response, without a new identity request.
            conversation_ = config_.server->converse(identity_, random_);
            const auto next = static_cast<std::uint8_t>(id_ + 1);
            act(conversation_->process(next, p->type, p->data), next, now);
            return;
        }
        relay(packet, now);
        return;
    }
    // Only the first identity opens a conversation; one that arrives later goes to process like
    // other responses.
    if (p->type == kEapIdentity && !conversation_) {
        identity_.assign(p->data.begin(), p->data.end());
        if (config_.radius) {
            relaying_ = true;
            relay(packet, now);
            return;
        }
        // Without a server the identity goes nowhere and the station waits in vain.
        if (!config_.server) return;
        conversation_ = config_.server->converse(identity_, random_);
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
            // Only a request takes the new identifier. Success and Failure keep that of the
            // response they conclude, as EAP demands.
            id_ = id;
            sendEap(buildEap(kEapRequest, id_, r.type, r.data));
            break;
        case ServerReply::kSuccess: {
            // Sent before the handshake starts, so the station sees EAP-Success ahead of message
            // 1.
            sendEap(buildEapResult(kEapSuccess, id_));
            eapDone_ = true;
            if (!config_.keys) break;
            if (r.msk.size() < kPmkLength) return;  // no key to derive from: the port stays closed
            Bytes pmk(r.msk.begin(), r.msk.begin() + kPmkLength);
            keys_->start(pmk, now);
            if (caches()) {
                crypto::wipe(pmk_);
                // A second copy waits here until keysAdvanced sees message 2 accepted and moves it
                // to the cache.
                pmk_ = pmk;
            }
            crypto::wipe(pmk);
            break;
        }
        case ServerReply::kFailure:
            sendEap(buildEapResult(kEapFailure, id_));
            conversation_.reset();
            // When this runs out, expire asks for the identity again, so a failed station gets
            // another try without associating anew.
            quietUntil_ = now + config_.quietPeriod;
            break;
    }
}

void PortAuthenticator::relay(ByteView eap, clock::Millis now) {
    // Connects at the first packet and keeps the transport for the whole association. If
    // connecting fails, the next packet to relay tries again.
    if (!transport_ && config_.radius->connect) transport_ = config_.radius->connect();
    if (!transport_) return;  // no server to ask: the station times out
    const RadiusPortConfig& rc = *config_.radius;
    radius::Packet p;
    p.code = radius::kAccessRequest;
    p.id = ++radiusId_;
    // The server's signature and the encryption of the key it returns both depend on this value,
    // so it is kept with the pending request.
    random_(p.authenticator);
    p.add(radius::kUserName, identity_);
    const std::uint8_t loopback[] = {127, 0, 0, 1};
    p.add(radius::kNasIpAddress, ByteView(loopback, 4));
    p.add(radius::kNasIdentifier, rc.nasIdentifier);
    p.add(radius::kCalledStationId, rc.calledStationId);
    p.add(radius::kCallingStationId, rc.callingStationId);
    p.add32(radius::kServiceType, 2);  // Framed
    p.add32(radius::kFramedMtu, 1400);
    p.add32(radius::kNasPortType, radius::kNasPortTypeWireless);
    radius::addEapMessage(p, eap);
    // Returning the State of the last challenge lets the server find the login that this packet
    // continues.
    if (!state_.empty()) p.add(radius::kState, state_);
    // The finished datagram is stored, so a retry is byte for byte the same request with the same
    // identifier, and the server can recognise it as a duplicate. The 1 counts the send below.
    pending_ = Pending{radius::buildRequest(p, rc.secret), p.authenticator, p.id, now, 1};
    transport_->send(pending_->datagram);
}

void PortAuthenticator::pollRadius(clock::Millis now) {
    while (pending_ && transport_) {
        auto d = transport_->receive();
        if (!d) break;
        auto p = radius::parse(*d);
        // Anything not the answer to our request, or not signed with our secret, is dropped.
        if (!p || p->id != pending_->id ||
            !radius::verifyResponse(*d, pending_->authenticator, config_.radius->secret))
            continue;
        // Copied out because the reset destroys the pending request while answer still needs the
        // value to decrypt the key.
        const auto authenticator = pending_->authenticator;
        pending_.reset();
        answer(*p, authenticator, now);
    }
    if (!pending_) return;
    // Nothing is sent again until the full interval since the last send has passed, however often
    // expire polls in between.
    if (now - pending_->sentAt < config_.radius->retry) return;
    if (pending_->sends >= config_.radius->attempts) {
        pending_.reset();  // the server is gone; the station gives up in its own time
        return;
    }
    ++pending_->sends;
    pending_->sentAt = now;
    transport_->send(pending_->datagram);
}

void PortAuthenticator::answer(const radius::Packet& p, ByteView requestAuthenticator, clock::Millis now) {
    crypto::wipe(state_);
    // The State of an earlier answer must not linger: if this one brings none, the next request
    // carries none.
    state_.clear();
    if (const Bytes* s = p.find(radius::kState)) state_ = *s;
    const Bytes eap = radius::eapMessage(p);
    auto e = parseEap(eap);
    switch (p.code) {
        case radius::kAccessChallenge:
            if (!e || e->code != kEapRequest) return;
            // The server's EAP packet is passed on unchanged, so its identifier has to be adopted;
            // otherwise handleEap would reject the station's response to it.
            id_ = e->id;
            sendEap(eap);
            break;
        case radius::kAccessAccept: {
            // If the Accept holds no EAP-Success, one is made up with the current identifier so
            // that the station still learns the result.
            sendEap(e && e->code == kEapSuccess ? eap : buildEapResult(kEapSuccess, id_));
            eapDone_ = true;
            // The login is over, so the State is wiped and a further EAP response is no longer
            // relayed.
            stopRelaying();
            if (!config_.keys) break;
            // The first half of the master session key, the PMK, is the Recv-Key (RFC 3580).
            auto recv = radius::vendorAttribute(p, radius::kVendorMicrosoft, radius::kMsMppeRecvKey);
            auto pmk = recv ? radius::decryptMppeKey(*recv, config_.radius->secret, requestAuthenticator)
                            : std::nullopt;
            if (recv) crypto::wipe(*recv);
            if (!pmk || pmk->size() < kPmkLength) return;  // no key to derive from: the port stays closed
            Bytes key(pmk->begin(), pmk->begin() + kPmkLength);
            crypto::wipe(*pmk);
            keys_->start(key, now);
            if (caches()) {
                crypto::wipe(pmk_);
                pmk_ = key;
            }
            crypto::wipe(key);
            break;
        }
        case radius::kAccessReject:
            // As with the Accept, the station is told of the failure even if the server sent no
            // EAP packet for it.
            sendEap(e && e->code == kEapFailure ? eap : buildEapResult(kEapFailure, id_));
            stopRelaying();
            quietUntil_ = now + config_.quietPeriod;
            break;
        default:
            break;
    }
}

std::optional<clock::Millis> PortAuthenticator::deadline() const {
    std::optional<clock::Millis> d = keys_->deadline();
    // While the server's answer is due, every moment is one to look for it.
    if (pending_ && (!d || pending_->sentAt < *d)) d = pending_->sentAt;

    // The earliest of all timers wins: with a handshake retry at 3000 ms and an identity retry at
    // 2500 ms the result is 2500.
    for (const auto& t : {identityDue_, quietUntil_})
        if (t && (!d || *t < *d)) d = t;
    return d;
}

int PortAuthenticator::expire(clock::Millis now) {
    if (pending_) pollRadius(now);
    // An event returns at once, leaving the identity and quiet timers for a later call, as the
    // caller is to deauthenticate the station.
    if (const int event = keys_->expire(now)) return event;
    if (identityDue_ && now >= *identityDue_) {
        identityDue_.reset();
        // After the last attempt the timer stays off, and the port remains closed until the
        // station sends an EAPOL-Start.
        if (identityAttempts_ < config_.identityAttempts) requestIdentity(now);
    }
    if (quietUntil_ && now >= *quietUntil_) {
        // Cleared before the request goes out, because handleEap drops responses for as long as it
        // is set.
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
