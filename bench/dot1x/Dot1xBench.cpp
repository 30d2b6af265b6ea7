// One PEAP/MS-CHAP-V2 authentication against the FreeRADIUS that `zentrel-sim serve` starts,
// from the first EAP request the supplicant sees to the installed group key (WPA2, AES), with
// the real programs: the daemon, the supplicant library in zentrel-aegis-connect, zentrel-oid
// for the association. Reported: the median of 20 runs, and the median of the part that was
// FreeRADIUS's own (from each request's sending to its answer's arrival, as the simulator's
// RADIUS client counts it). Then a full authentication against a resumed one (the same access
// point again, the session resumed and the inner method skipped), for PEAP and EAP-TLS over
// TLS 1.3: min, median and max of each over the runs, and the ratio of the medians.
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
