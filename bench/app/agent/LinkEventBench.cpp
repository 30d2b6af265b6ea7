// How soon the journal and zentrel-cli's --wait tell that the port has opened, with the real
// programs: zentrel-sim serving one adapter, zentrel-wcu -S offscreen, the link on the open
// network, then `zentrel-cli join Zentrel-WPA2 --psk - --wait` with the right key.
//   BM_JoinWaitAfterPortOpen  per join, from the port opening (the driver taking the handshake's
//                             last key, OID_802_11_ADD_KEY in log/driver.log) to the journal's
//                             "authenticated" entry (journalMs) and to the exit of zentrel-cli
//                             (the iteration time). Target: both under 100 ms.
//   BM_PeapActivateWaitAfterPortOpen  the same for `zentrel-cli profile activate CORP --wait`, a
//                             PEAP profile against the world's FreeRADIUS.
// The driver log counts milliseconds from the simulator's own origin; it is set against the wall
// clock once with a marker request of zentrel-oid, whose duration bounds the error (offsetErrMs).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../../BenchProcess.h"
#include "platform/system/ControlSocket.h"
#include "platform/system/EventJournal.h"

namespace {

namespace fs = std::filesystem;

long long WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ms since the epoch of a journal time ("2026-12-18T10:42:07.123Z").
long long JournalMs(const std::string& text) {
    std::tm tm{};
    int ms = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms) != 7)
        return 0;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<long long>(timegm(&tm)) * 1000 + ms;
}

class Machine : public zentrel::bench::ServedMachine {
public:
    Machine() : ServedMachine("link", ZENTREL_SIM_BIN) {
        std::ofstream(base() / "key.txt") << "zentrel-wpa2-psk\n";
        ::chmod((base() / "key.txt").c_str(), 0600);
    }
    // zentrel-cli with the key file on its standard input; its exit code.
    int cliWithKey(const std::vector<std::string>& args) {
        std::vector<std::string> argvS{ZENTREL_CLI_BIN};
        argvS.insert(argvS.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argvS) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string envMachine = "ZENTREL_MACHINE=" + dir().string();
        std::vector<char*> envp{envMachine.data(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, (base() / "key.txt").c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        return wait(pid);
    }
    std::vector<std::string> driverLog() {
        std::ifstream in(dir() / "log" / "driver.log");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // The simulator's log time of the first line from `from` on that holds `needle`; -1 when none.
    static long long LogMs(const std::vector<std::string>& lines, std::size_t from, const std::string& needle,
                           bool bLast = false) {
        long long found = -1;
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i].find(needle) == std::string::npos) continue;
            found = std::stoll(lines[i].substr(lines[i].find(' ') + 1));
            if (!bLast) break;
        }
        return found;
    }
    // Wall ms minus simulator log ms, from one marker request; `error` is half its duration.
    std::optional<long long> logOffset(double& error) {
        const std::size_t from = driverLog().size();
        const long long before = WallMs();
        wait(spawn(ZENTREL_OID_BIN, {"--raw", "query", "OID_GEN_DRIVER_VERSION"}));
        const long long after = WallMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the log writes within 20 ms
        const long long ms = LogMs(driverLog(), from, " Q 0x00010110 ");
        if (ms < 0) return std::nullopt;
        error = static_cast<double>(after - before) / 2.0;
        return (before + after) / 2 - ms;
    }
};

// One agent on the machine; each iteration returns to the open network, then runs `command`
// (the key file on its standard input) and times it from the port opening to its exit.
void MeasureFromPortOpen(benchmark::State& state, Machine& m, const std::vector<std::string>& command) {
    const pid_t agent = m.spawn(ZENTREL_WCU_BIN, {"-S"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline &&
           !zentrel::sys::requestLine(m.dir() / "run" / "agent.sock", R"({"cmd":"status"})",
                                      std::chrono::milliseconds(500)))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double offsetErr = 0;
    const auto offset = m.logOffset(offsetErr);
    if (m.cliWithKey({"survey", "--rescan"}) != 0 || !offset) {
        state.SkipWithError("no agent, or no marker in the driver log");
        m.wait(m.spawn(ZENTREL_CLI_BIN, {"exit"}));
        m.wait(agent);
        return;
    }
    double journalSum = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        m.cliWithKey({"join", "Zentrel-Open", "--wait"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::size_t from = m.driverLog().size();
        const long long started = WallMs();
        state.ResumeTiming();
        const int rc = m.cliWithKey(command);
        const long long exited = WallMs();
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const long long keyMs = Machine::LogMs(m.driverLog(), from, " S 0x0D81011D ", true);
        long long journalAt = 0;
        for (const auto& e : zentrel::sys::readJournal(m.dir() / "log" / "events.jsonl"))
            if (e.value("status", "") == "authenticated" && JournalMs(e.value("time", "")) >= started)
                journalAt = JournalMs(e.value("time", ""));
        if (rc != 0 || keyMs < 0 || journalAt == 0) {
            state.SkipWithError("the link did not become usable");
            break;
        }
        const long long portOpen = keyMs + *offset;
        state.SetIterationTime(static_cast<double>(exited - portOpen) / 1000.0);
        journalSum += static_cast<double>(journalAt - portOpen);
        ++n;
        state.ResumeTiming();
    }
    if (n) state.counters["journalMs"] = journalSum / n;
    state.counters["offsetErrMs"] = offsetErr;
    m.wait(m.spawn(ZENTREL_CLI_BIN, {"exit"}));
    m.wait(agent);
}

void BM_JoinWaitAfterPortOpen(benchmark::State& state) {
    Machine m;
    MeasureFromPortOpen(state, m, {"join", "Zentrel-WPA2", "--psk", "-", "--wait"});
}
BENCHMARK(BM_JoinWaitAfterPortOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// PEAP with MS-CHAPv2 against the world's FreeRADIUS, the profile of the README.
void BM_PeapActivateWaitAfterPortOpen(benchmark::State& state) {
    Machine m;
    const std::string reg =
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-"
        "08002BE10318}"
        "\\0007\\Profile\\Station\\CORP]\n"
        "\"SSID\"=\"Zentrel-Corp-WPA\"\n\"NetworkType\"=\"1\"\n\"AuthenType\"=\"3\"\n\"Encryption\"=\"4\"\n"
        "\"AuthenProtocol\"=\"0\"\n\"TunnelProtocol\"=\"3\"\n\"ID\"=\"anonymous\"\n\"TunnelID\"=\"alice\"\n"
        "\"TunnelPassword\"=\"alice-secret\"\n\"PasswordMode\"=\"1\"\n\"UseServerCert\"=\"1\"\n"
        "\"ServerCertLen\"=\"20\"\n\"ServerCertData\"=\"7c30bc5bf995b22599c981b67fbfcfabc5ab6fcb\"\n"
        "\"ServerName\"=\"radius.corp.example\"\n";
    std::ofstream(m.base() / "corp.reg") << reg;
    // The profile goes in through the agent, which protects its password.
    const pid_t agent = m.spawn(ZENTREL_WCU_BIN, {"-S"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline &&
           m.cliWithKey({"profile", "import", (m.base() / "corp.reg").string()}) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m.wait(m.spawn(ZENTREL_CLI_BIN, {"exit"}));
    m.wait(agent);
    MeasureFromPortOpen(state, m, {"profile", "activate", "CORP", "--wait"});
}
BENCHMARK(BM_PeapActivateWaitAfterPortOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
