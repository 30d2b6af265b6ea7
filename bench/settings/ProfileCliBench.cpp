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

#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/system/ControlSocket.h"
#include "platform/system/Machine.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace zentrel;

constexpr const char* kAdapterKey =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0007";

pid_t Spawn(const fs::path& machine, const std::vector<std::string>& args, bool quiet = true) {
    std::vector<std::string> argvS = args;
    std::vector<char*> argv;
    for (auto& a : argvS) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envS;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (v.rfind("ZENTREL_MACHINE=", 0) && v.rfind("QT_QPA_PLATFORM=", 0)) envS.emplace_back(*e);
    }
    envS.push_back("ZENTREL_MACHINE=" + machine.string());
    envS.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& e : envS) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (quiet) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return pid;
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
