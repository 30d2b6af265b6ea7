#pragma once
// One adapter of the library: its supplicant, run by an engine thread that speaks EAPOL with the
// driver over the private channel (AegisChannel.h) and installs keys with OID_802_11_ADD_KEY.
// Every public method is called from the program's thread and returns without waiting for the
// driver; the supplicant is touched only by the engine thread. Time comes with the calls
// (`now` from the caller's clock), so the engine never reads a clock itself.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "aegis/AegisE2.h"
#include "aegis/ServerTrust.h"
#include "aegis/Supplicant.h"

struct AcEvent {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
    void set();
    bool wait(unsigned int milliseconds);
};

namespace zentrel::aegis {

struct EngineEvent {
    int status = 0;           // AcStatusEnum, or 0 for a credentials request
    int credentialsKind = 0;  // AcEapMethodEnum of a credentials request
    std::uint64_t round = 0;  // the authentication run it belongs to
    // With a refused server (64, 66): why (AcServerRefusalEnum) and the certificate's names.
    int refusal = 0;
    std::string refusalNames;
};

class AdapterEngine {
public:
    AdapterEngine(std::string devicePath, const Mac& mac);
    ~AdapterEngine();
    AdapterEngine(const AdapterEngine&) = delete;
    AdapterEngine& operator=(const AdapterEngine&) = delete;

    const std::string& devicePath() const { return path_; }
    const Mac& mac() const { return mac_; }

    void setPmk(Bytes pmk);  // empty: none
    void setWpa(bool on);
    void setCredentials(const PeerCredentials& c);
    // Answers the request of `round`; false when that run is over (the credentials are kept).
    bool answerCredentials(const PeerCredentials& c, std::uint64_t round, clock::Millis now);
    void setTimers(const SupplicantTimers& t);
    void setResumption(Resumption mode);
    // What the last authentication's TLS method negotiated; none before its EAP-Success.
    std::optional<TlsSessionInfo> tlsSession() const;

    void authenticate(clock::Millis now);
    void stop();
    // Lets the engine see the time, then takes the oldest queued event.
    std::optional<EngineEvent> nextEvent(clock::Millis now);

    void attachEvent(AcEvent* event);
    AcEvent* attachedEvent() const;
    AcAdapterStatistics statistics() const;
    void setTuning(int held, int auth, int start, int maxStart);

private:
    void post(std::function<void()> work);
    void run();
    void pollDriver();
    bool sendFrame(const Mac& destination, const Bytes& eapol);
    bool installKey(const KeyInstall& key);
    std::optional<Bytes> announcedElements(const Mac& bssid);
    std::string currentSsid();
    void disassociate();
    void setPmkids(const std::vector<std::pair<Mac, Pmkid>>& list);
    std::optional<Mac> associatedBssid();
    void queueEvent(EngineEvent e);

    const std::string path_;
    const Mac mac_;

    mutable std::mutex mutex_;  // guards everything below it up to the thread
    std::condition_variable cv_;
    std::deque<std::function<void()>> inbox_;
    std::deque<EngineEvent> events_;
    AcEvent* attached_ = nullptr;
    AcAdapterStatistics stats_{};
    std::uint64_t round_ = 0;
    std::optional<TlsSessionInfo> tls_;
    bool quit_ = false;
    std::thread thread_;

    // Engine thread only.
    std::unique_ptr<Supplicant> supplicant_;
    clock::Millis now_ = 0;
    std::uint64_t runRound_ = 0;
    ServerVerdict refusal_;  // the server check's last refusal, for the status that follows
    bool channelMissingLogged_ = false;
    bool pmkidsSynced_ = false;
};

// The library's last internal error text (no secrets), and a way to set it.
void noteLogError(std::string text);
std::optional<std::string> takeLogError();
std::string lastLogError();

}  // namespace zentrel::aegis
