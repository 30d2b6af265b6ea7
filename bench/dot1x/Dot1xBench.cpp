// One PEAP/MS-CHAP-V2 authentication against the FreeRADIUS that `zentrel-sim serve` starts,
// from the first EAP request the supplicant sees to the installed group key (WPA2, AES), with
// the real programs: the daemon, the supplicant library in zentrel-aegis-connect, zentrel-oid
// for the association. Reported: the median of 20 runs, and the median of the part that was
// FreeRADIUS's own (from each request's sending to its answer's arrival, as the simulator's
// RADIUS client counts it).
//
// Also a roam between the two access points of Zentrel-Corp-WPA (WPA2, AES, PEAP/MS-CHAP-V2),
// with the supplicant library in this process as the agent keeps it, timed two ways: the whole
// roam, from the start of the authentication and the association by BSSID to the installed
// group key (the association itself takes 66 or 114 ms on air at these signals), and its
// authentication, from the first frame of the access point (status 19) to the group key. With
// the PMKSA cache the access point goes straight to the 4-way handshake; without it (the cache
// emptied before each roam) every roam is a full authentication. Reported: min, median and max
// over 8 roams each way, and the ratios of the medians.
//
// Then a full authentication against a resumed one (the same access point again, the session
// resumed and the inner method skipped), for PEAP and EAP-TLS over TLS 1.3: min, median and max
// of each over the runs, and the ratio of the medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "adapter/OidCatalog.h"
#include "aegis/AegisE2.h"
#include "platform/device/Device.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Machine {
    fs::path base, dir;
    pid_t serve = -1;

    Machine() {
        std::random_device rd;
        base = fs::temp_directory_path() / ("zentrel-bench-dot1x-" + std::to_string(rd()));
        dir = base / "m";
        fs::create_directories(base);
        setenv("ZENTREL_MACHINE", dir.c_str(), 1);
        if (run(ZENTREL_SIM_BIN, {"init"}) != 0) throw std::runtime_error("zentrel-sim init failed");
        auto world = nlohmann::json::parse(slurp(dir / "world.json"));
        world["bss"].push_back({{"bssid", "02:5A:00:00:0C:01"},
                                {"ssid", "Bench-Corp"},
                                {"channel", 6},
                                {"rssi", -50},
                                {"security",
                                 {{"kind", "wpa2-eap"}, {"users", {{{"name", "alice"}, {"password", "alice-secret"}}}}}}});
        std::ofstream(dir / "world.json") << world.dump(1);
        serve = spawn(ZENTREL_SIM_BIN, {"serve"}, base / "serve.log");
        for (int i = 0; i < 500 && run(ZENTREL_SIM_BIN, {"ctl", "status"}) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        credentials(peap());
    }
    static nlohmann::json peap() {
        return {{"method", "peap"},
                {"identity", "anonymous"},
                {"innerMethod", 3},
                {"tunnelUser", "alice"},
                {"tunnelPassword", "alice-secret"},
                {"serverName", "radius.corp.example"},
                {"caHash", "7c30bc5bf995b22599c981b67fbfcfabc5ab6fcb"}};
    }
    void credentials(const nlohmann::json& j) {
        std::ofstream(base / "credentials") << j.dump();
        fs::permissions(base / "credentials", fs::perms::owner_read | fs::perms::owner_write);
    }
    ~Machine() {
        if (serve > 0) {
            ::kill(serve, SIGTERM);
            ::waitpid(serve, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    pid_t spawn(const std::string& bin, const std::vector<std::string>& args, const fs::path& out) {
        std::vector<std::string> a{bin};
        a.insert(a.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, (out.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }
    int run(const std::string& bin, const std::vector<std::string>& args) {
        const pid_t pid = spawn(bin, args, base / "run.out");
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::uint64_t radiusMicros() {
        run(ZENTREL_SIM_BIN, {"ctl", "status"});
        return nlohmann::json::parse(slurp(base / "run.out"))["radius"].value("serverMicros", std::uint64_t{0});
    }

    // One run of the connector: per round, microseconds from status 19 to status 69 (-1: failed).
    std::vector<long long> authenticate() {
        run(ZENTREL_OID_BIN, {"set", "OID_802_11_DISASSOCIATE", "00000000"});
        run(ZENTREL_OID_BIN, {"set", "OID_802_11_INFRASTRUCTURE_MODE", "01000000"});
        run(ZENTREL_OID_BIN, {"set", "OID_802_11_AUTHENTICATION_MODE", "06000000"});
        run(ZENTREL_OID_BIN, {"set", "OID_802_11_ENCRYPTION_STATUS", "06000000"});
        const fs::path out = base / "connect.out";
        const pid_t c = spawn(ZENTREL_AEGIS_CONNECT_BIN,
                              {"00-5A-17-50-00-0A", (base / "credentials").string(), "Bench-Corp", "20"}, out);
        for (int i = 0; i < 500 && slurp(out).find("started") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::string ssid = "0a000000";
        for (unsigned char ch : std::string("Bench-Corp")) {
            char h[3];
            std::snprintf(h, sizeof h, "%02x", ch);
            ssid += h;
        }
        ssid += std::string(2 * (32 - 10), '0');
        run(ZENTREL_OID_BIN, {"set", "OID_802_11_SSID", ssid});
        int status = 0;
        ::waitpid(c, &status, 0);
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::vector<long long> rounds;
        long long t19 = -1, t69 = -1;
        auto close = [&] {
            if (t19 >= 0 || t69 >= 0) rounds.push_back(ok && t19 >= 0 && t69 >= t19 ? t69 - t19 : -1);
            t19 = t69 = -1;
        };
        std::istringstream lines(slurp(out.string() + ".err"));
        for (std::string l; std::getline(lines, l);) {
            if (l.rfind("round ", 0) == 0) close();
            if (l.rfind("timing 19 ", 0) == 0) t19 = std::stoll(l.substr(10));
            if (l.rfind("timing 69 ", 0) == 0) t69 = std::stoll(l.substr(10));
        }
        close();
        return rounds;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void PeapMsChapV2ToGroupKey(benchmark::State& state) {
    Machine m;
    for (auto _ : state) {
        std::vector<double> total, server;
        for (int i = 0; i < 20; ++i) {
            const std::uint64_t before = m.radiusMicros();
            const auto rounds = m.authenticate();
            const long long us = rounds.empty() ? -1 : rounds.front();
            if (us < 0) {
                state.SkipWithError("an authentication failed");
                return;
            }
            total.push_back(us / 1000.0);
            server.push_back((m.radiusMicros() - before) / 1000.0);
        }
        state.SetIterationTime(median(total) / 1000.0);
        state.counters["median_ms"] = median(total);
        state.counters["freeradius_ms"] = median(server);
        state.counters["freeradius_share"] = median(server) / median(total);
    }
}
BENCHMARK(PeapMsChapV2ToGroupKey)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int number(AC_HANDLE h) {
    const int n = AcStatusNumber(h);
    AcContextRelease(h);
    return n;
}

class Roamer {
public:
    explicit Roamer(Machine& m) : m_(m) {
        global_ = AcGlobalOpenContextA("QB50");
        AC_HANDLE it = AcIterateAdapters(global_);
        for (AC_HANDLE a; (a = AcIterateAdaptersNext(it));) {
            if (AcContextType(a) != AcContextTypeAdapter) {
                AcContextRelease(a);
                break;
            }
            unsigned char mac[6] = {};
            const unsigned char want[6] = {0x00, 0x5A, 0x17, 0x50, 0x00, 0x0A};
            if (!adapter_ && number(AcAdapterGetMacAddress(a, mac)) == AcStatusSuccess &&
                std::equal(mac, mac + 6, want))
                adapter_ = AcContextCopyHandle(a);
            AcContextRelease(a);
        }
        AcContextRelease(it);
        event_ = AcEventCreate();
        if (adapter_) number(AcContextAttachEvent(adapter_, event_));
    }
    ~Roamer() {
        if (adapter_) AcContextRelease(adapter_);
        AcContextRelease(global_);
        AcEventDestroy(event_);
    }
    bool ready() const { return adapter_ != nullptr; }

    struct Roam {
        double total = -1, authentication = -1;  // milliseconds; -1: it failed
    };
    Roam roamTo(const unsigned char bssid[6], bool keepCache) {
        if (!keepCache) {
            // Other credentials end the cache; these again find it empty.
            number(AcContextConfigMd5CredentialsA(adapter_, "alice", "alice-secret"));
        }
        number(AcAdapterAuthenticateStop(adapter_));
        m_.run(ZENTREL_OID_BIN, {"set", "OID_802_11_INFRASTRUCTURE_MODE", "01000000"});
        m_.run(ZENTREL_OID_BIN, {"set", "OID_802_11_AUTHENTICATION_MODE", "06000000"});
        m_.run(ZENTREL_OID_BIN, {"set", "OID_802_11_ENCRYPTION_STATUS", "06000000"});
        while (number(AcAdapterQuery(adapter_, 0)) != AcStatusNoStatusChange) {
        }
        number(AcContextConfigWpa(adapter_, 1));
        AcCertHash ca{};
        const unsigned char caHash[20] = {0x7c, 0x30, 0xbc, 0x5b, 0xf9, 0x95, 0xb2, 0x25, 0x99, 0xc9,
                                          0x81, 0xb6, 0x7f, 0xbf, 0xcf, 0xab, 0xc5, 0xab, 0x6f, 0xcb};
        ca.Length = 20;
        std::copy(caHash, caHash + 20, ca.Data);
        number(AcContextConfigPeapCredentialsA(adapter_, "anonymous", &ca, nullptr, 3, "alice",
                                               "alice-secret", "radius.corp.example", 1, 1));
        number(AcAdapterCfgSpecial(adapter_, 2, 1));
        number(AcAdapterSet8021xValues(adapter_, 5, 10, 5, 7));
        using Clock = std::chrono::steady_clock;
        const auto begun = Clock::now();
        auto heard = begun;
        number(AcAdapterAuthenticate(adapter_, 0));
        if (!setBssid(bssid)) return {};
        auto ms = [](Clock::time_point from) {
            return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
        };
        const auto until = begun + std::chrono::seconds(20);
        while (Clock::now() < until) {
            const int n = number(AcAdapterQuery(adapter_, 0));
            if (n == AcStatus8021xAuthenticating) heard = Clock::now();
            if (n == AcStatus8021xSuccessKeyReceived) return {ms(begun), ms(heard)};
            if (n >= AcStatus8021xClientGenericRejected && n <= AcStatus8021xSuccessButInvalidKey) return {};
            // The event wakes us at once; the bound only limits a lost wake-up.
            if (n == AcStatusNoStatusChange) AcEventWait(event_, 50);
        }
        return {};
    }

private:
    bool setBssid(const unsigned char bssid[6]) {
        zentrel::dev::Device d;
        zentrel::dev::Error error = zentrel::dev::kOk;
        if (!zentrel::dev::Device::open("\\\\.\\{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}",
                                        zentrel::dev::kAccessNone, zentrel::dev::kShareRead,
                                        zentrel::dev::kOpenExisting, d, error))
            return false;
        std::uint32_t oid = OID_802_11_BSSID | QU_OID_SET_BIT, returned = 0;
        unsigned char payload[6];
        std::copy(bssid, bssid + 6, payload);
        return d.ioControl(zentrel::dev::kIoctlNdisQueryGlobalStats, &oid, 4, payload, 6, &returned, error);
    }

    Machine& m_;
    AC_HANDLE global_ = nullptr, adapter_ = nullptr;
    AcEvent* event_ = nullptr;
};

void addSpread(benchmark::State& state, const std::string& name, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    state.counters[name + "_min_ms"] = v.front();
    state.counters[name + "_median_ms"] = median(v);
    state.counters[name + "_max_ms"] = v.back();
}

void RoamWithAndWithoutThePmksaCache(benchmark::State& state) {
    Machine m;
    Roamer r(m);
    if (!r.ready()) {
        state.SkipWithError("no adapter in the library");
        return;
    }
    const unsigned char aps[2][6] = {{0x02, 0x5A, 0x00, 0x00, 0x04, 0x02},
                                     {0x02, 0x5A, 0x00, 0x00, 0x04, 0x03}};
    // Both access points and the library learn a PMKSA.
    if (r.roamTo(aps[0], true).total < 0 || r.roamTo(aps[1], true).total < 0) {
        state.SkipWithError("the first authentications failed");
        return;
    }
    constexpr int kRoams = 8;
    for (auto _ : state) {
        std::vector<double> cached, full, cachedAuth, fullAuth;
        for (int i = 0; i < kRoams; ++i) {
            const auto roam = r.roamTo(aps[i % 2], true);
            if (roam.total < 0) return state.SkipWithError("a roam with the cache failed");
            cached.push_back(roam.total);
            cachedAuth.push_back(roam.authentication);
        }
        for (int i = 0; i < kRoams; ++i) {
            const auto roam = r.roamTo(aps[i % 2], false);
            if (roam.total < 0) return state.SkipWithError("a roam without the cache failed");
            full.push_back(roam.total);
            fullAuth.push_back(roam.authentication);
        }
        state.SetIterationTime(median(cached) / 1000.0);
        addSpread(state, "roam_cached", cached);
        addSpread(state, "roam_full", full);
        addSpread(state, "auth_cached", cachedAuth);
        addSpread(state, "auth_full", fullAuth);
        state.counters["roam_full_over_cached"] = median(full) / median(cached);
        state.counters["auth_full_over_cached"] = median(fullAuth) / median(cachedAuth);
    }
}
BENCHMARK(RoamWithAndWithoutThePmksaCache)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Each run authenticates twice in one process: a full handshake, then a re-authentication with
// the same access point that resumes the session (PEAP's fast reconnect skips MS-CHAP-V2).
void ResumedAgainstFull(benchmark::State& state, nlohmann::json credentials) {
    Machine m;
    credentials["rounds"] = 2;
    credentials["between"] = "again";
    credentials["resumption"] = 2;  // Reauthenticate
    m.credentials(credentials);
    for (auto _ : state) {
        std::vector<double> full, resumed;
        for (int i = 0; i < 7; ++i) {
            const auto rounds = m.authenticate();
            if (rounds.size() != 2 || rounds[0] < 0 || rounds[1] < 0) {
                state.SkipWithError("an authentication failed");
                return;
            }
            full.push_back(rounds[0] / 1000.0);
            resumed.push_back(rounds[1] / 1000.0);
        }
        state.SetIterationTime(median(full) / 1000.0);
        state.counters["full_min_ms"] = *std::min_element(full.begin(), full.end());
        state.counters["full_median_ms"] = median(full);
        state.counters["full_max_ms"] = *std::max_element(full.begin(), full.end());
        state.counters["resumed_min_ms"] = *std::min_element(resumed.begin(), resumed.end());
        state.counters["resumed_median_ms"] = median(resumed);
        state.counters["resumed_max_ms"] = *std::max_element(resumed.begin(), resumed.end());
        state.counters["resumed_to_full"] = median(resumed) / median(full);
    }
}
BENCHMARK_CAPTURE(ResumedAgainstFull, Peap, Machine::peap())
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResumedAgainstFull, EapTls,
                  nlohmann::json{{"method", "tls"},
                                 {"identity", "alice"},
                                 {"clientHash", "c5cbffa817d054d43d49246e66ac1cf9b6b7c3ae"},
                                 {"pkcs12Password", "test"},
                                 {"serverName", "radius.corp.example"},
                                 {"caHash", "7c30bc5bf995b22599c981b67fbfcfabc5ab6fcb"}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
