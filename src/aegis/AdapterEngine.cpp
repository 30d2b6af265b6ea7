/*
 * Runs one adapter's supplicant on its own thread and carries its frames, keys and queries to the
 * driver. Public calls pack their arguments into closures that post() puts in inbox_; run()
 * executes them in order and polls the driver while a session runs. The supplicant answers through
 * the SupplicantIo callbacks, which send frames, install keys or queue events for nextEvent() to
 * hand back. mutex_ guards the state both sides touch and is not held during device calls. A round
 * number ties events to their authentication run, so those of a superseded run are dropped.
 */
#include "aegis/AdapterEngine.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "adapter/OidCatalog.h"
#include "aegis/AegisChannel.h"
#include "aegis/AegisHost.h"
#include "platform/crypto/Crypto.h"
#include "platform/device/Device.h"
#include "platform/system/Trace.h"

void AcEvent::set() {
    {
        std::lock_guard lock(mutex);
        signalled = true;
    }
    cv.notify_all();
}

// Consumes the signal: the flag is cleared before returning, so several set() calls before a wait
// count as one. The predicate covers spurious wakeups and a signal that came before the wait
// began.
bool AcEvent::wait(unsigned int milliseconds) {
    std::unique_lock lock(mutex);
    const bool got = cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return signalled; });
    signalled = false;
    return got;
}

namespace zentrel::aegis {
namespace {

// The engine polls the driver this often while a handshake runs, and this often otherwise (a
// group key update may come at any time).
constexpr auto kBusyPoll = std::chrono::milliseconds(2);
constexpr auto kIdlePoll = std::chrono::milliseconds(100);

std::mutex G_logMutex;
std::string G_lastLogError;
bool G_logUnread = false;

// One query or set in a single open and close. returned is zeroed first, so it reads 0 when the
// open fails. A set takes the same path and is marked by QU_OID_SET_BIT in oid.
bool deviceCall(const std::string& path, std::uint32_t oid, void* buffer, std::uint32_t length,
                std::uint32_t& returned, dev::Error& error) {
    dev::Device device;
    returned = 0;
    if (!dev::Device::open(path, dev::kAccessNone, dev::kShareRead, dev::kOpenExisting, device, error))
        return false;
    return device.ioControl(dev::kIoctlNdisQueryGlobalStats, &oid, sizeof oid, buffer, length, &returned,
                            error);
}

}  // namespace

void noteLogError(std::string text) {
    sys::tracef("aegis: %s\n", text.c_str());
    std::lock_guard lock(G_logMutex);
    G_lastLogError = std::move(text);
    G_logUnread = true;
}

// Hands out a noted text once; a newer text replaces one that was not yet taken. lastLogError()
// leaves the unread mark alone.
std::optional<std::string> takeLogError() {
    std::lock_guard lock(G_logMutex);
    if (!G_logUnread) return std::nullopt;
    G_logUnread = false;
    return G_lastLogError;
}

std::string lastLogError() {
    std::lock_guard lock(G_logMutex);
    return G_lastLogError;
}

// The callbacks capture this and run on the engine thread, inside the supplicant calls that run()
// executes. The destructor therefore joins the thread before it resets the supplicant.
AdapterEngine::AdapterEngine(std::string devicePath, const Mac& mac)
    : path_(std::move(devicePath)), mac_(mac) {
    SupplicantIo io;
    io.send = [this](const Mac& d, const Bytes& f) { return sendFrame(d, f); };
    io.installKey = [this](const KeyInstall& k) { return installKey(k); };
    io.status = [this](int s) {
        EngineEvent e{s, 0, runRound_};
        // The verdict stored by serverRefused moves into the event and is cleared, so it can't
        // attach itself to a later refusal.
        if (s == AcStatus8021xInvalidServerCertificate || s == AcStatus8021xInvalidServerIdentity) {
            e.refusal = static_cast<int>(refusal_.cause);
            e.refusalNames = std::move(refusal_.names);
            refusal_ = {};
        }
        queueEvent(std::move(e));
    };
    io.serverRefused = [this](const ServerVerdict& v) { refusal_ = v; };
    io.needCredentials = [this](int kind) { queueEvent({0, kind, runRound_}); };
    io.random = [](std::span<std::uint8_t> out) { return crypto::randomBytes(out); };
    io.trustedRoots = [] { return trustedRoots(); };
    io.announcedElements = [this](const Mac& bssid) { return announcedElements(bssid); };
    io.disassociate = [this] { disassociate(); };
    io.clientIdentity = [](ByteView sha1) { return clientIdentity(sha1); };
    io.pmkidsChanged = [this](const std::vector<std::pair<Mac, Pmkid>>& list) { setPmkids(list); };
    io.associatedBssid = [this] { return associatedBssid(); };
    io.currentSsid = [this] { return currentSsid(); };
    io.negotiated = [this](const TlsSessionInfo& info) {
        std::lock_guard lock(mutex_);
        // A run that was superseded while its handshake finished must not publish its session as
        // the new run's.
        if (runRound_ == round_) tls_ = info;
    };
    supplicant_ = std::make_unique<Supplicant>(mac_, std::move(io));
    stats_.HeldPeriod = 60;
    stats_.AuthPeriod = 30;
    stats_.StartPeriod = 30;
    stats_.MaxStart = 3;
}

AdapterEngine::~AdapterEngine() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that run() can't miss it between testing its predicate and going
        // to sleep.
        quit_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    supplicant_.reset();
}

void AdapterEngine::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        inbox_.push_back(std::move(work));
        // The thread starts with the first piece of work, so an adapter that is merely listed has
        // none. Test and start share the lock, so two callers can't both start it.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    cv_.notify_all();
}

void AdapterEngine::setPmk(Bytes pmk) {
    // The closure is mutable so that its own copy of the key can be wiped once the supplicant has
    // been given it.
    post([this, pmk = std::move(pmk)]() mutable {
        supplicant_->setPmk(pmk);
        crypto::wipe(pmk);
    });
}

void AdapterEngine::setWpa(bool on) {
    post([this, on] { supplicant_->setWpa(on); });
}

void AdapterEngine::setCredentials(const PeerCredentials& c) {
    post([this, c = PeerCredentials(c)]() mutable {
        supplicant_->setCredentials(c);
        c.wipe();
    });
}

bool AdapterEngine::answerCredentials(const PeerCredentials& c, std::uint64_t round, clock::Millis now) {
    bool current;
    {
        std::lock_guard lock(mutex_);
        // Decided at the time of the call, not when the closure runs. Credentials for a stale
        // round are stored without answering anything.
        current = round == round_;
    }
    post([this, c = PeerCredentials(c), current, now]() mutable {
        now_ = std::max(now_, now);
        if (current)
            supplicant_->answerCredentials(c, now_);
        else
            supplicant_->setCredentials(c);
        c.wipe();
    });
    return current;
}

void AdapterEngine::setResumption(Resumption mode) {
    post([this, mode] { supplicant_->setResumption(mode); });
}

std::optional<TlsSessionInfo> AdapterEngine::tlsSession() const {
    std::lock_guard lock(mutex_);
    return tls_;
}

void AdapterEngine::setTimers(const SupplicantTimers& t) {
    post([this, t] { supplicant_->setTimers(t); });
}

// Keeps the seconds for statistics() and gives the supplicant milliseconds: held 60 becomes 60000.
// The 1000LL factor makes the product 64-bit, so a large int doesn't overflow.
void AdapterEngine::setTuning(int held, int auth, int start, int maxStart) {
    {
        std::lock_guard lock(mutex_);
        stats_.HeldPeriod = held;
        stats_.AuthPeriod = auth;
        stats_.StartPeriod = start;
        stats_.MaxStart = maxStart;
    }
    SupplicantTimers t;
    t.held = held * 1000LL;
    t.auth = auth * 1000LL;
    t.start = start * 1000LL;
    t.maxStart = maxStart;
    setTimers(t);
}

// Opens the new round on the caller's thread, before the engine reaches the work. When round_ goes
// from 4 to 5, events still raised by run 4 carry 4 and are dropped in queueEvent(); runRound_
// becomes 5 just before the supplicant starts.
void AdapterEngine::authenticate(clock::Millis now) {
    std::uint64_t round;
    {
        std::lock_guard lock(mutex_);
        events_.clear();
        tls_.reset();
        round = ++round_;
    }
    post([this, now, round] {
        now_ = std::max(now_, now);
        runRound_ = round;
        // The driver may still hold the list of an earlier library: it gets ours.
        if (!pmkidsSynced_) supplicant_->pmksaChanged();
        pmkidsSynced_ = true;
        supplicant_->start(now_);
    });
}

void AdapterEngine::stop() {
    {
        std::lock_guard lock(mutex_);
        events_.clear();
        tls_.reset();
        // Raising round_ while runRound_ stays as it is makes queueEvent() discard whatever the
        // supplicant reports while stopping.
        ++round_;
        if (!thread_.joinable()) return;  // never started
    }
    post([this] { supplicant_->stop(); });
}

// Takes the event first and posts the tick afterwards, so what that tick raises shows up in a
// later call. Supplicant time advances through these calls, so the program has to keep making them
// during a run. Before the thread exists no tick is posted, which keeps plain polling from
// starting it.
std::optional<EngineEvent> AdapterEngine::nextEvent(clock::Millis now) {
    std::optional<EngineEvent> e;
    bool running;
    {
        std::lock_guard lock(mutex_);
        running = thread_.joinable();
        if (!events_.empty()) {
            e = events_.front();
            events_.pop_front();
        }
    }
    if (running) {
        post([this, now] {
            now_ = std::max(now_, now);
            supplicant_->tick(now_);
        });
    }
    return e;
}

void AdapterEngine::attachEvent(AcEvent* event) {
    std::lock_guard lock(mutex_);
    attached_ = event;
}

AcEvent* AdapterEngine::attachedEvent() const {
    std::lock_guard lock(mutex_);
    return attached_;
}

AcAdapterStatistics AdapterEngine::statistics() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

// Signals the attached event after mutex_ is released, so a thread it wakes can call nextEvent()
// at once. A credentials request has status 0 and touches neither counter.
void AdapterEngine::queueEvent(EngineEvent e) {
    AcEvent* signal;
    {
        std::lock_guard lock(mutex_);
        if (e.round != round_) return;  // a run that was stopped meanwhile
        events_.push_back(e);
        if (e.status == AcStatus8021xAuthenticated || e.status == AcStatus8021xSuccessKeyReceived)
            ++stats_.Authentications;
        if (e.status >= AcStatus8021xClientGenericRejected && e.status <= AcStatus8021xSuccessButInvalidKey)
            ++stats_.Failures;
        signal = attached_;
    }
    if (signal) signal->set();
}

void AdapterEngine::run() {
    auto interval = kIdlePoll;
    for (;;) {
        std::deque<std::function<void()>> work;
        {
            std::unique_lock lock(mutex_);
            // Nothing to poll while no session runs: sleep until there is work.
            if (supplicant_->running())
                cv_.wait_for(lock, interval, [&] { return quit_ || !inbox_.empty(); });
            else
                cv_.wait(lock, [&] { return quit_ || !inbox_.empty(); });
            if (quit_) return;
            // Taking the whole inbox lets the work run without mutex_, which the callbacks lock
            // themselves; std::mutex is not recursive.
            work.swap(inbox_);
        }
        for (auto& w : work) w();
        if (supplicant_->running()) pollDriver();
        interval = supplicant_->busy() ? kBusyPoll : kIdlePoll;
    }
}

// Drains received frames until the driver returns none, but at most kAegisQueueDepth per call, so
// posted work gets its turn. A frame that can't be parsed is skipped and the ones behind it are
// still read.
void AdapterEngine::pollDriver() {
    Bytes buffer(kAegisMaxFrame);
    for (std::size_t i = 0; i < kAegisQueueDepth; ++i) {
        std::uint32_t returned = 0;
        dev::Error error = dev::kOk;
        if (!deviceCall(path_, QU_OID_AEGIS_EAPOL_RECV, buffer.data(),
                        static_cast<std::uint32_t>(buffer.size()), returned, error)) {
            if (error == dev::kNotSupported && !channelMissingLogged_) {
                channelMissingLogged_ = true;
                noteLogError("driver of " + path_ + " has no EAPOL channel");
            }
            return;
        }
        if (returned == 0 || returned > buffer.size()) return;
        auto frame = parseEther(ByteView(buffer.data(), returned));
        if (!frame) continue;
        {
            std::lock_guard lock(mutex_);
            ++stats_.EapolFramesReceived;
        }
        supplicant_->receive(frame->source, frame->eapol, now_);
    }
}

bool AdapterEngine::sendFrame(const Mac& destination, const Bytes& eapol) {
    Bytes frame = buildEther(destination, mac_, eapol);
    std::uint32_t returned = 0;
    dev::Error error = dev::kOk;
    const bool ok = deviceCall(path_, QU_OID_AEGIS_EAPOL_SEND, frame.data(),
                               static_cast<std::uint32_t>(frame.size()), returned, error);
    crypto::wipe(frame);
    if (ok) {
        std::lock_guard lock(mutex_);
        ++stats_.EapolFramesSent;
    }
    return ok;
}

std::string AdapterEngine::currentSsid() {
    NDIS_802_11_SSID ssid{};
    std::uint32_t returned = 0;
    dev::Error error = dev::kOk;
    if (!deviceCall(path_, OID_802_11_SSID, &ssid, sizeof ssid, returned, error) || returned < sizeof ssid.SsidLength)
        return {};
    // The length comes from the driver and is clamped to the array. An SSID has no terminator and
    // may contain zero bytes, hence the explicit length.
    const std::size_t n = std::min<std::size_t>(ssid.SsidLength, sizeof ssid.Ssid);
    return std::string(reinterpret_cast<const char*>(ssid.Ssid), n);
}

std::optional<Bytes> AdapterEngine::announcedElements(const Mac& bssid) {
    // The list may have grown since the last look: ask again with the size the driver names.
    Bytes list(16 * 1024);
    std::uint32_t returned = 0;
    dev::Error error = dev::kOk;
    bool ok = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        ok = deviceCall(path_, OID_802_11_BSSID_LIST, list.data(), static_cast<std::uint32_t>(list.size()),
                        returned, error);
        // Another try only helps when the driver names a larger size, here up to 1 MiB. With 16384
        // bytes offered and 20000 named, the list grows to 20000 and the loop repeats.
        if (ok || error != dev::kInsufficientBuffer || returned <= list.size() || returned > (1u << 20)) break;
        list.assign(returned, 0);
    }
    if (!ok || returned < 4 || returned > list.size()) return std::nullopt;
    std::uint32_t items = 0;
    std::memcpy(&items, list.data(), 4);
    std::size_t pos = 4;
    for (std::uint32_t i = 0; i < items && returned - pos >= kBssidExIesOffset; ++i) {
        NDIS_WLAN_BSSID_EX e;
        std::memcpy(&e, list.data() + pos, sizeof e);
        // Keeps pos within returned, so the unsigned subtraction in the loop condition can't wrap.
        if (e.Length < kBssidExIesOffset || e.Length > returned - pos) break;
        if (std::equal(bssid.begin(), bssid.end(), e.MacAddress)) {
            // IELength counts the fixed part as well, which is skipped below. An entry with
            // nothing after it gives an empty result, distinct from none.
            if (e.IELength < kBssidExFixedIes || e.IELength > e.Length - kBssidExIesOffset) return std::nullopt;
            const auto* ies = list.data() + pos + kBssidExIesOffset + kBssidExFixedIes;
            return Bytes(ies, ies + (e.IELength - kBssidExFixedIes));
        }
        pos += e.Length;
    }
    return std::nullopt;
}

void AdapterEngine::setPmkids(const std::vector<std::pair<Mac, Pmkid>>& list) {
    std::vector<PmkidListEntry> entries(list.begin(),
                                        list.begin() + std::min<std::size_t>(list.size(), kPmkidListMax));
    Bytes record = buildPmkidList(entries);
    std::uint32_t returned = 0;
    dev::Error error = dev::kOk;
    if (!deviceCall(path_, OID_802_11_PMKID | QU_OID_SET_BIT, record.data(),
                    static_cast<std::uint32_t>(record.size()), returned, error))
        noteLogError("OID_802_11_PMKID failed on " + path_);
}

std::optional<Mac> AdapterEngine::associatedBssid() {
    Mac bssid{};
    std::uint32_t returned = 0;
    dev::Error error = dev::kOk;
    if (!deviceCall(path_, OID_802_11_BSSID, bssid.data(), 6, returned, error) || returned < 6)
        return std::nullopt;
    // An all-zero address counts as not associated, even though the query succeeded.
    if (std::all_of(bssid.begin(), bssid.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
    return bssid;
}

void AdapterEngine::disassociate() {
    std::uint32_t returned = 0;
    dev::Error error = dev::kOk;
    std::uint8_t none = 0;
    if (!deviceCall(path_, OID_802_11_DISASSOCIATE | QU_OID_SET_BIT, &none, 0, returned, error))
        noteLogError("OID_802_11_DISASSOCIATE failed on " + path_);
}

// A pairwise key gets both the pairwise and the transmit flag; a group key gets neither. The
// receive counter is written into the finished record because BuildNdisKey() takes no argument for
// it. The record holds the key and is wiped before the result is looked at, so both outcomes clear
// it.
bool AdapterEngine::installKey(const KeyInstall& key) {
    std::uint32_t index = static_cast<std::uint32_t>(key.index) & NDIS_KEY_INDEX_MASK;
    if (key.pairwise) index |= NDIS_KEY_PAIRWISE | NDIS_KEY_TRANSMIT;
    if (key.setRsc) index |= NDIS_KEY_SET_RSC;
    Bytes record =
        BuildNdisKey(index, key.key.data(), static_cast<std::uint32_t>(key.key.size()), key.bssid.data());
    if (record.empty()) return false;
    if (key.setRsc) std::memcpy(record.data() + offsetof(NDIS_802_11_KEY, KeyRSC), &key.rsc, sizeof key.rsc);
    std::uint32_t returned = 0;
    dev::Error error = dev::kOk;
    const bool ok = deviceCall(path_, OID_802_11_ADD_KEY | QU_OID_SET_BIT, record.data(),
                               static_cast<std::uint32_t>(record.size()), returned, error);
    crypto::wipe(record);
    if (ok) {
        std::lock_guard lock(mutex_);
        ++stats_.KeysInstalled;
    } else {
        noteLogError("OID_802_11_ADD_KEY failed on " + path_);
    }
    return ok;
}

}  // namespace zentrel::aegis
