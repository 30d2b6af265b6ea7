// Stored profiles on the command line, against a running agent (zentrel-sim serve and
// zentrel-wcu -S offscreen on a throw-away machine), as whole processes, each beside its anchor
// in the same iteration:
//   BM_CliProfileList/N    `zentrel-cli profile list` with N stored profiles, beside
//                          `zentrel-reg export` of the same "Profile\Station" key (the registry's
//                          own read of it). Targets: under 50 ms with 2000, at most 1.5x the
//                          export, and linear in N (compare the per-profile figures).
//   BM_CliProfileImport/N  `zentrel-cli profile import --replace` of one profile with N stored,
//                          beside the same import into a machine with none. Target: at most 1.5x.
// Counters: ms (the subject), anchorMs, ratio (subject / anchor), usPerProfile.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../BenchProcess.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/system/ControlSocket.h"
#include "platform/system/Machine.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace zentrel;

constexpr const char* kAdapterKey =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0007";

int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A served machine with `count` WPA2-PSK profiles and its agent.
class ServedMachine {
public:
    explicit ServedMachine(int count) {
        char tmpl[] = "/tmp/zentrel-bench-cli-XXXXXX";
        base_ = ::mkdtemp(tmpl);
        Wait(Spawn({ZENTREL_SIM_BIN, "init"}));
        sys::setMachineDir(dir());
        {
            reg::Transaction tx;
            for (int i = 0; i < count; ++i) {
                reg::Key k;
                const std::string name = "PROF" + std::to_string(i + 1);
                reg::createKey(reg::hklm(), std::string(kAdapterKey) + "\\Profile\\Station\\" + name, reg::kAllAccess, k);
                reg::writeText(k, "SSID", "Net-" + std::to_string(i));
                reg::writeText(k, "NetworkType", "1");
                reg::writeText(k, "AuthenType", "7");
                reg::writeText(k, "Encryption", "6");
                reg::writeText(k, "Channel", "6");
            }
            tx.commit();
        }
        serve_ = Spawn({ZENTREL_SIM_BIN, "serve"});
        while (!fs::exists(dir() / "run" / "sim.sock")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        agent_ = Spawn({ZENTREL_WCU_BIN, "-S"});
        while (!sys::requestLine(dir() / "run" / "agent.sock", R"({"cmd":"status"})", std::chrono::milliseconds(200)))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ofstream(base_ / "home.reg") << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\"
                                          << kAdapterKey
                                          << "\\Profile\\Station\\HOME]\r\n\"SSID\"=\"Zentrel-WPA2\"\r\n"
                                             "\"NetworkType\"=\"1\"\r\n\"AuthenType\"=\"7\"\r\n\"Encryption\"=\"6\"\r\n"
                                             "\"WPAPSK\"=\"zentrel-wpa2-psk\"\r\n";
    }
    ~ServedMachine() {
        sys::requestLine(dir() / "run" / "agent.sock", R"({"cmd":"exit"})", std::chrono::milliseconds(2000));
        Wait(agent_);
        ::kill(serve_, SIGTERM);
        Wait(serve_);
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    fs::path dir() const { return base_ / "m"; }
    fs::path profileFile() const { return base_ / "home.reg"; }
    pid_t Spawn(const std::vector<std::string>& args) const {
        return bench::spawnOn(dir(), args[0], {args.begin() + 1, args.end()});
    }
    // One whole process, start to exit, in milliseconds; negative when it failed.
    double Time(const std::vector<std::string>& args) const {
        const auto t0 = Clock::now();
        const int rc = Wait(Spawn(args));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        return rc == 0 ? ms : -1;
    }

private:
    fs::path base_;
    pid_t serve_ = -1, agent_ = -1;
};

// Times `subject` and `anchor` one after the other in every iteration; the subject is the
// iteration's time, and the counters give both and their ratio.
void SideBySide(benchmark::State& state, int count, const std::function<double()>& subject,
                const std::function<double()>& anchor) {
    double subjectMs = 0, anchorMs = 0;
    for (auto _ : state) {
        const double a = subject(), b = anchor();
        if (a < 0 || b < 0) return state.SkipWithError("a command failed");
        subjectMs += a, anchorMs += b;
        state.SetIterationTime(a / 1000.0);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ms"] = subjectMs / n;
    state.counters["anchorMs"] = anchorMs / n;
    state.counters["ratio"] = subjectMs / anchorMs;
    state.counters["usPerProfile"] = 1000.0 * subjectMs / n / count;
}

void BM_CliProfileList(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ServedMachine m(count);
    const std::string station = std::string("HKLM\\") + kAdapterKey + "\\Profile\\Station";
    SideBySide(
        state, count, [&] { return m.Time({ZENTREL_CLI_BIN, "profile", "list"}); },
        [&] { return m.Time({ZENTREL_REG_BIN, "export", station}); });
}
BENCHMARK(BM_CliProfileList)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);

void BM_CliProfileImport(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ServedMachine full(count), empty(0);
    auto import = [](const ServedMachine& m) {
        return m.Time({ZENTREL_CLI_BIN, "profile", "import", "--replace", m.profileFile().string()});
    };
    SideBySide(state, count, [&] { return import(full); }, [&] { return import(empty); });
}
BENCHMARK(BM_CliProfileImport)
    ->Arg(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
