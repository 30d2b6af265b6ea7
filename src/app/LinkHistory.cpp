/*
 * Records the wireless link over time as JSON records of kind "link" and "scan". An observer
 * hooked onto the driver queries keeps the latest answers in one static State; each link tick
 * takes them out, adds its own readings and appends a record, while a scan is written as soon as
 * it is read. HistoryStart must run first, since both record writers return at once while bOn is
 * false. No lock guards the shared state, so the observer and the entry points must not run at the
 * same time.
 */
#include "app/LinkHistory.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "adapter/BssidList.h"
#include "adapter/Conversions.h"
#include "adapter/OidRequest.h"
#include "app/AgentControl.h"
#include "app/Journal.h"
#include "platform/system/EventJournal.h"
#include "platform/system/LinkHistoryFiles.h"
#include "platform/system/Machine.h"
#include "ui/SurveyRows.h"

namespace {

// What the driver told anybody since the last tick; each reading is used once.
struct Readings {
    // An empty optional means no reading since the last tick, which keeps a real 0 apart from no
    // answer; a later answer replaces an earlier one.
    std::optional<int> noiseDbm;
    std::optional<double> rxMbps;
    std::optional<QuLinkStatus> link;
    std::optional<int> channel;
    std::optional<NDIS_802_11_STATISTICS> stats;
    std::optional<std::uint32_t> rcvOk;
};

struct State {
    bool bOn = false;
    Readings fresh;
    long long lastPruneMs = 0;
};

State& S() {
    static State s;
    return s;
}

// The path is compared on each call, so the static journal is rebuilt when linkHistoryFile()
// starts to name another file.
zentrel::sys::EventJournal& File() {
    static zentrel::sys::EventJournal f(zentrel::sys::linkHistoryFile(), zentrel::sys::kHistoryRotateBytes,
                                        zentrel::sys::kHistoryKeptFiles);
    if (f.file() != zentrel::sys::linkHistoryFile())
        f = zentrel::sys::EventJournal(zentrel::sys::linkHistoryFile(), zentrel::sys::kHistoryRotateBytes,
                                       zentrel::sys::kHistoryKeptFiles);
    return f;
}

// Copies the value out with memcpy because the buffer need not be aligned for T. An answer shorter
// than T gives nullopt; of a longer one only the first sizeof(T) bytes are used.
template <typename T>
std::optional<T> Read(const void* buffer, std::uint32_t length) {
    if (length < sizeof(T)) return std::nullopt;
    T v;
    std::memcpy(&v, buffer, sizeof v);
    return v;
}

// A short answer leaves the earlier noise, rate or channel in place, but clears the earlier link
// status, statistics or frame count, because those are assigned directly.
void Observe(std::uint32_t oid, const void* buffer, std::uint32_t length) {
    Readings& r = S().fresh;
    switch (oid) {
        case QU_OID_802_11_QUERY_NOISE_LEVEL:
            if (auto v = Read<std::int32_t>(buffer, length)) r.noiseDbm = NoiseRawToDbm(*v);
            break;
        case QU_OID_802_11_QUERY_LAST_RX_RATE:
            if (auto v = Read<std::uint32_t>(buffer, length)) r.rxMbps = RateIndexToMbps(*v);
            break;
        case QU_OID_802_11_QUERY_LINK_STATUS:
            r.link = Read<QuLinkStatus>(buffer, length);
            break;
        case OID_802_11_CONFIGURATION:
            if (auto v = Read<NDIS_802_11_CONFIGURATION>(buffer, length)) {
                const int n = ChannelFromFrequency(v->DSConfig);
                if (n != NO_CHANNEL) r.channel = n;
            }
            break;
        case OID_802_11_STATISTICS:
            r.stats = Read<NDIS_802_11_STATISTICS>(buffer, length);
            break;
        case OID_GEN_RCV_OK:
            r.rcvOk = Read<std::uint32_t>(buffer, length);
            break;
        default:
            break;
    }
}

void Append(nlohmann::json record) {
    State& s = S();
    const long long now = zentrel::sys::journalNowMs();
    // Prunes at most once in 3,600,000 ms, and only when there is something to append.
    if (now - s.lastPruneMs > 3600 * 1000) {
        s.lastPruneMs = now;
        zentrel::sys::pruneLinkHistory();
    }
    File().append(std::move(record));
}

}  // namespace

void HistoryStart() {
    State& s = S();
    s = State();
    const char* env = std::getenv("ZENTREL_HISTORY");
    // Only the exact text "0" turns the history off; an unset variable or another value such as
    // "00" leaves it on.
    s.bOn = !(env && std::strcmp(env, "0") == 0);
    G_pfnOidQueryObserver = s.bOn ? Observe : nullptr;
}

void HistoryStop() {
    // The hook is cleared only while it still points here, so an observer installed by somebody
    // else stays.
    if (G_pfnOidQueryObserver == Observe) G_pfnOidQueryObserver = nullptr;
    S().bOn = false;
}

void HistoryLinkTick(const NDIS_802_11_SSID& ssid, const std::uint8_t bssid[6], std::int32_t lRssiDbm) {
    State& s = S();
    if (!s.bOn) return;
    // Taking and emptying the readings in one step keeps an old value from being repeated in the
    // next tick's record.
    Readings r = std::exchange(s.fresh, Readings());
    nlohmann::json e = {{"kind", "link"},
                        {"ssid", JsonBytes(SsidText(ssid))},
                        {"bssid", BssidCellText(bssid)},
                        {"rssi", lRssiDbm},
                        {"signal", DbmToPercent(lRssiDbm)}};
    // Without a page's reading, the journal's last scan names the channel: no query of its own.
    if (const int nChannel = r.channel ? *r.channel : JournalScanChannel(bssid); nChannel > 0) e["channel"] = nChannel;
    if (r.noiseDbm) {
        e["noise"] = *r.noiseDbm;
        e["noiseLevel"] = NoiseDbmToPercent(*r.noiseDbm);
    }
    if (r.rxMbps) e["rxRate"] = *r.rxMbps;
    // The records are packed and sit unaligned inside Readings: each field is read by value (+),
    // never bound to the reference nlohmann::json's assignment takes.
    if (r.link) {
        // The raw rate counts half megabits: 108 is written as 54.0 and 11 as 5.5, which integer
        // division would cut to 5.
        e["txRate"] = r.link->TxRate / 2.0;
        e["quality"] = ChannelQualityToPercent(r.link->ChannelQuality);
        e["txBytes"] = +r.link->TxByteCount;
        e["rxBytes"] = +r.link->RxByteCount;
    }
    if (r.stats) {
        e["txFragments"] = +r.stats->TransmittedFragmentCount;
        e["txFailed"] = +r.stats->FailedCount;
        e["retries"] = +r.stats->RetryCount;
        e["fcsErrors"] = +r.stats->FCSErrorCount;
    }
    if (r.rcvOk) e["rxFrames"] = *r.rcvOk;
    Append(std::move(e));
}

// Writes one record for the whole list; an empty list still gives a record, with an empty "aps"
// array.
void HistoryScanRead(const void* pList, std::uint32_t ulSize) {
    if (!S().bOn) return;
    nlohmann::json aps = nlohmann::json::array();
    CBssidListWalker walker(pList, ulSize);
    BssidEntry entry;
    while (walker.Next(entry)) {
        const int nChannel = ChannelFromFrequency(entry.Fixed.Configuration.DSConfig);
        nlohmann::json ap = {{"bssid", BssidCellText(entry.Fixed.MacAddress)},
                             {"ssid", JsonBytes(SsidText(entry.Fixed.Ssid))},
                             {"rssi", +entry.Fixed.Rssi},
                             {"signal", DbmToPercent(entry.Fixed.Rssi)},
                             {"adhoc", entry.Fixed.InfrastructureMode != Ndis802_11Infrastructure}};
        if (nChannel != NO_CHANNEL) ap["channel"] = nChannel;
        aps.push_back(std::move(ap));
    }
    Append({{"kind", "scan"}, {"aps", std::move(aps)}});
}
