// `zentrel-cli profile list` over 500 stored profiles, against a running agent (zentrel-sim serve
// and zentrel-wcu -S offscreen on a throw-away machine): the whole process, start to exit.
// Target: under 100 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

pid_t Spawn(const fs::path& machine, const std::vector<std::string>& args, bool quiet = true) {
    return bench::spawnOn(machine, args[0], {args.begin() + 1, args.end()}, quiet);
}

int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_CliProfileList500(benchmark::State& state) {
    char tmpl[] = "/tmp/zentrel-bench-cli-XXXXXX";
    const fs::path base = ::mkdtemp(tmpl);
    const fs::path machine = base / "m";
    Wait(Spawn(machine, {ZENTREL_SIM_BIN, "init"}));
    sys::setMachineDir(machine);
    {
        reg::Transaction tx;
        for (int i = 0; i < 500; ++i) {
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
    const pid_t serve = Spawn(machine, {ZENTREL_SIM_BIN, "serve"});
    while (!fs::exists(machine / "run" / "sim.sock")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const pid_t agent = Spawn(machine, {ZENTREL_WCU_BIN, "-S"});
    while (!sys::requestLine(machine / "run" / "agent.sock", R"({"cmd":"status"})", std::chrono::milliseconds(200)))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int rc = Wait(Spawn(machine, {ZENTREL_CLI_BIN, "profile", "list"}));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        if (rc != 0) {
            state.SkipWithError("zentrel-cli profile list failed");
            break;
        }
    }

    sys::requestLine(machine / "run" / "agent.sock", R"({"cmd":"exit"})", std::chrono::milliseconds(2000));
    Wait(agent);
    ::kill(serve, SIGTERM);
    Wait(serve);
    std::error_code ec;
    fs::remove_all(base, ec);
}
BENCHMARK(BM_CliProfileList500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
