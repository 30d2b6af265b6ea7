/*
 * Runs the handshakes as a state machine driven by start, by received frames and by expire. Each
 * message goes out with a new replay counter, and an answer moves the state on only if it repeats
 * the latest counter and its MIC verifies. A sent message arms the timer, so the owner has to call
 * expire when the deadline passes. RSN is done at message 4, because message 3 already carried the
 * group key, while WPA goes on to a separate group message; rekeyGroup enters that group state
 * again later.
 */
#include "sim/auth/KeyAuthenticator.h"

#include <algorithm>

#include "aegis/Pmksa.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::simauth {

using namespace aegis;

KeyAuthenticator::KeyAuthenticator(KeyAuthenticatorConfig config, Transmit transmit, RandomSource random)
    : config_(std::move(config)), transmit_(std::move(transmit)), random_(std::move(random)) {
    if (!random_) random_ = [](std::span<std::uint8_t> out) { return crypto::randomBytes(out); };
    if (config_.gtk.empty()) {
        config_.gtk.resize(temporalKeyLength(config_.group));
        random_(config_.gtk);
    }
}

KeyAuthenticator::~KeyAuthenticator() {
    crypto::wipe(pmk_);
    crypto::wipe(config_.gtk);
    ptk_.wipe();
}

int KeyAuthenticator::version() const {
    return descriptorVersion(config_.pairwise);
}

void KeyAuthenticator::start(ByteView pmk, clock::Millis now) {
    now_ = now;
    // A restart leaves nothing of the previous run but the counters: the PMK, the PTK and the
    // nonce are all replaced. replay_ goes on rising, so a late answer to the earlier run does not
    // match.
    crypto::wipe(pmk_);
    pmk_.assign(pmk.begin(), pmk.end());
    pmkidKde_.clear();
    // The PMKSA this handshake uses, so that a station that cached it knows which (and one that
    // did not can ask for 802.1X).
    if (config_.protocol == KeyProtocol::kRsn && !config_.psk)
        pmkidKde_ = buildPmkidKde(pmkidOf(pmk_, config_.aa, config_.spa));
    ptk_.wipe();
    random_(anonce_);
    state_ = State::kMessage1;
    attempts_ = 0;
    if (sendMessage1()) arm(now);
}

void KeyAuthenticator::abandon() {
    // Resetting due_ is what stops the retries; an answer that still arrives finds no matching
    // state in receive and is dropped.
    if (state_ == State::kDone || state_ == State::kIdle) return;
    state_ = State::kIdle;
    due_.reset();
}

void KeyAuthenticator::arm(clock::Millis now) {
    // Counts the send just made. With the default settings a message goes out at 0, 1000, 2000 and
    // 3000 ms, and expire gives up at 4000 ms, when attempts_ has reached 4.
    ++attempts_;
    due_ = now + config_.retryInterval;
}

void KeyAuthenticator::send(KeyFrame& k) {
    k.eapolVersion = config_.protocol == KeyProtocol::kRsn ? kEapolVersion2 : kEapolVersion1;
    k.descriptor = config_.protocol == KeyProtocol::kRsn ? kDescriptorRsn : kDescriptorWpa;
    // Retries take a new number too. If message 1 went out as 1 and again as 2, an answer that
    // repeats 1 is ignored.
    k.replay = ++replay_;
    Bytes frame = buildKeyFrame(k);
    // Signing comes last because the MIC covers the whole frame, the replay counter and the key
    // data included.
    if (k.has(keyinfo::kMic)) signKeyFrame(version(), ptk_.kck(), frame);
    if (transmit_) transmit_(frame);
}

void KeyAuthenticator::putRsc(KeyFrame& k) const {
    // Lowest byte first: a counter of 307, or 0x133, is written as 33 01 followed by zeros.
    for (std::size_t i = 0; i < k.rsc.size(); ++i) k.rsc[i] = static_cast<std::uint8_t>(config_.groupRsc >> (8 * i));
}

bool KeyAuthenticator::sendMessage1() {
    KeyFrame k;
    k.info = static_cast<std::uint16_t>(version() | keyinfo::kPairwise | keyinfo::kAck);
    k.keyLength = static_cast<std::uint16_t>(temporalKeyLength(config_.pairwise));
    // Retries and message 3 repeat this nonce, since the PTK is derived from it.
    k.nonce = anonce_;
    k.data = pmkidKde_;
    send(k);
    return true;
}

bool KeyAuthenticator::sendMessage3() {
    const bool rsn = config_.protocol == KeyProtocol::kRsn;
    KeyFrame k;
    // In RSN the group key travels here, so the key data is encrypted and the frame is marked
    // secure. WPA sends its element in the clear and leaves the group key to sendGroup.
    k.info = static_cast<std::uint16_t>(version() | keyinfo::kPairwise | keyinfo::kAck | keyinfo::kMic |
                                        keyinfo::kInstall |
                                        (rsn ? keyinfo::kSecure | keyinfo::kEncryptedData : 0));
    k.keyLength = static_cast<std::uint16_t>(temporalKeyLength(config_.pairwise));
    k.nonce = anonce_;
    Bytes data = config_.announced.empty()
                     ? buildSecurityElement(config_.protocol, config_.pairwise, config_.group, config_.psk)
                     : config_.announced;
    if (rsn) {
        putRsc(k);
        Bytes kde = buildGtkKde(config_.gtkIndex, config_.gtk);
        data.insert(data.end(), kde.begin(), kde.end());
        crypto::wipe(kde);
        // Descriptor version 1 encrypts with RC4, which needs a fresh IV for each message; version
        // 2 uses AES key wrap, which takes none from the frame.
        if (version() == 1) random_(k.iv);
        auto wrapped = encryptKeyData(version(), ptk_.kek(), k.iv, data);
        // The buffer holds the group key in the clear, so it is wiped before the result is looked
        // at, on failure as well.
        crypto::wipe(data);
        if (!wrapped) return false;
        data = std::move(*wrapped);
    }
    k.data = std::move(data);
    send(k);
    return true;
}

bool KeyAuthenticator::sendGroup() {
    const bool rsn = config_.protocol == KeyProtocol::kRsn;
    KeyFrame k;
    // WPA sends the bare key without a KDE, so its index has to go into the key information bits;
    // in RSN the KDE carries it.
    k.info = static_cast<std::uint16_t>(
        version() | keyinfo::kAck | keyinfo::kMic | keyinfo::kSecure |
        (rsn ? keyinfo::kEncryptedData : (config_.gtkIndex & 3) << keyinfo::kIndexShift));
    k.keyLength = rsn ? 0 : static_cast<std::uint16_t>(config_.gtk.size());
    putRsc(k);
    if (version() == 1) random_(k.iv);
    Bytes plain = rsn ? buildGtkKde(config_.gtkIndex, config_.gtk) : config_.gtk;
    auto data = encryptKeyData(version(), ptk_.kek(), k.iv, plain);
    crypto::wipe(plain);
    if (!data) return false;
    k.data = std::move(*data);
    send(k);
    return true;
}

void KeyAuthenticator::receive(ByteView eapol, clock::Millis now) {
    now_ = now;
    auto k = parseKeyFrame(eapol);
    // The Ack bit marks frames from the access point, and each answer of the station carries a
    // MIC, so other frames are not answers.
    if (!k || k->version() != version() || k->has(keyinfo::kAck) || !k->has(keyinfo::kMic)) return;
    if (k->replay != replay_) return;  // an answer to a message we no longer stand by
    // A repeated message 2 cannot pass for message 4: sending message 3 raised the counter, and
    // the check above has dropped it.
    if (k->has(keyinfo::kPairwise) && state_ == State::kMessage1)
        message2(*k, eapol);
    else if (k->has(keyinfo::kPairwise) && state_ == State::kMessage3)
        message4(*k, eapol);
    else if (!k->has(keyinfo::kPairwise) && state_ == State::kGroup)
        groupAnswer(*k, eapol);
}

void KeyAuthenticator::message2(const KeyFrame& k, ByteView eapol) {
    // The PTK is derived on trial, so the one in ptk_ is left alone until the MIC shows that the
    // station holds the same PMK.
    Ptk candidate = derivePtk(pmk_, config_.aa, config_.spa, anonce_, k.nonce, config_.pairwise);
    if (!verifyKeyFrame(version(), candidate.kck(), eapol)) {
        // The station holds another key: leave message 1 to its retries.
        ++micFailures_;
        candidate.wipe();
        return;
    }
    auto element = findSecurityElement(k.data);
    // The element must name our protocol and list our pairwise cipher. Otherwise the message is
    // ignored, and message 1 is retried until the timeout.
    if (!element || element->protocol != config_.protocol ||
        std::find(element->pairwise.begin(), element->pairwise.end(), config_.pairwise) ==
            element->pairwise.end()) {
        candidate.wipe();
        return;
    }
    ptk_.wipe();
    ptk_ = std::move(candidate);
    state_ = State::kMessage3;
    attempts_ = 0;
    if (sendMessage3()) arm(now_);
}

void KeyAuthenticator::message4(const KeyFrame& k, ByteView eapol) {
    if (!verifyKeyFrame(version(), ptk_.kck(), eapol)) return;
    attempts_ = 0;
    if (config_.protocol == KeyProtocol::kRsn) {
        state_ = State::kDone;
        due_.reset();
        return;
    }
    state_ = State::kGroup;
    if (sendGroup()) arm(now_);
}

void KeyAuthenticator::groupAnswer(const KeyFrame& k, ByteView eapol) {
    if (!verifyKeyFrame(version(), ptk_.kck(), eapol)) return;
    state_ = State::kDone;
    due_.reset();
}

bool KeyAuthenticator::rekeyGroup(clock::Millis now) {
    if (state_ != State::kDone) return false;
    now_ = now;
    // Alternating between 1 and 2 puts the new key in another slot than the old one, which the
    // station can keep until the change is complete.
    config_.gtkIndex = config_.gtkIndex == 1 ? 2 : 1;
    random_(config_.gtk);
    config_.groupRsc = 0;  // a new key counts from the start
    state_ = State::kGroup;
    attempts_ = 0;
    if (sendGroup()) arm(now);
    return true;
}

std::optional<clock::Millis> KeyAuthenticator::deadline() const {
    return due_;
}

int KeyAuthenticator::expire(clock::Millis now) {
    if (!due_ || now < *due_) return 0;
    now_ = now;
    due_.reset();
    if (attempts_ >= config_.attempts) {
        // The state tells which handshake ran out, so a rekey that goes unanswered reports the
        // group key timeout even though the 4-way handshake succeeded.
        const State was = state_;
        state_ = State::kFailed;
        return was == State::kGroup ? kEventGroupKeyTimeout : kEventFourWayTimeout;
    }
    const bool sent = state_ == State::kMessage1   ? sendMessage1()
                      : state_ == State::kMessage3 ? sendMessage3()
                      : state_ == State::kGroup    ? sendGroup()
                                                   : false;
    if (sent) arm(now);
    return 0;
}

bool KeyAuthenticator::acceptsKey(bool pairwise, int index, ByteView key) const {
    // Before message 2 has been accepted there is no PTK, and no pairwise key matches. A group key
    // must also have the current index, so after a rekey the previous one is refused.
    if (pairwise) return !ptk_.bytes.empty() && crypto::equalConstTime(ptk_.tk(), key);
    return index == config_.gtkIndex && crypto::equalConstTime(config_.gtk, key);
}

}  // namespace zentrel::simauth
