// The agent as a user starts it: zentrel-wcu -S on a machine served by zentrel-sim with one
// adapter, offscreen.
//   BM_StartToTrayIcon  process start until the agent's control socket accepts a connection: it
//                       starts listening right after the tray icon is added (checked afterwards
//                       with a status request). Target: under 300 ms.
//   BM_IdleLinkUp       one agent idle with the link up and no window: CPU seconds over a window
//                       (ZENTREL_IDLE_SECONDS, default 60) as % of one core, and resident memory.
//                       Targets: under 0.05 % and under 28 MB.
//   BM_StatusRoundTrip  `zentrel-cli status` as a whole process, start to exit, against an idle
//                       agent. Target: median under 5 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../BenchProcess.h"
#include "platform/system/ControlSocket.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Machine : public zentrel::bench::ServedMachine {
public:
    Machine()
        : ServedMachine("agent", ZENTREL_SIM_BIN, [](const fs::path& base) {
              std::ifstream in(ZENTREL_SIM_WORLDS "/default.json");
              auto world = nlohmann::json::parse(in);
              for (auto& a : world["adapters"])
                  if (a["name"] == "qb50-0")
                      a["hardwareId"] = "PCI\\VEN_5A17&DEV_0500&SUBSYS_00015A17&REV_01";
              std::ofstream(base / "world.json") << world.dump();
              return std::vector<std::string>{"--world", (base / "world.json").string()};
          }) {}

    std::optional<nlohmann::json> status() {
        auto a = zentrel::sys::requestLine(dir() / "run" / "agent.sock", R"({"cmd":"status"})",
                                           std::chrono::milliseconds(500));
        if (!a) return std::nullopt;
        auto j = nlohmann::json::parse(*a, nullptr, false);
        if (!j.is_object() || !j.value("ok", false)) return std::nullopt;
        return j["result"];
    }
    // Something accepts connections on the agent's socket.
    bool listening() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string p = (dir() / "run" / "agent.sock").string();
        std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }
    void exitAgent(pid_t pid) {
        zentrel::sys::requestLine(dir() / "run" / "agent.sock", R"({"cmd":"exit"})", std::chrono::milliseconds(1000));
        wait(pid);
    }
};

void BM_StartToTrayIcon(benchmark::State& state) {
    Machine m;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const pid_t pid = m.spawn(ZENTREL_WCU_BIN, {"-S"});
        std::optional<nlohmann::json> s;
        while (!(s = m.status()) || (*s)["icon"].get<int>() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        state.SetIterationTime(ms / 1000.0);
        state.PauseTiming();
        m.exitAgent(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the simulator settles
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToTrayIcon)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double RssMegabytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void BM_IdleLinkUp(benchmark::State& state) {
    Machine m;
    const char* env = std::getenv("ZENTREL_IDLE_SECONDS");
    const int seconds = env ? std::atoi(env) : 60;
    // The world's open network, stored as the profile.
    m.wait(m.spawn(ZENTREL_SIM_BIN, {"ctl", "status"}));
    for (auto _ : state) {
        const pid_t pid = m.spawn(ZENTREL_WCU_BIN, {"-S"});
        std::optional<nlohmann::json> s;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && (!(s = m.status()) || (*s)["icon"].get<int>() != 161))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double cpu0 = CpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu = CpuSeconds(pid) - cpu0;
        state.counters["linkUp"] = s && (*s)["icon"].get<int>() == 161;
        state.counters["cpuPercentOfCore"] = 100.0 * cpu / seconds;
        state.counters["rssMB"] = RssMegabytes(pid);
        state.SetIterationTime(seconds);
        m.exitAgent(pid);
    }
}
BENCHMARK(BM_IdleLinkUp)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_StatusRoundTrip(benchmark::State& state) {
    Machine m;
    const pid_t agent = m.spawn(ZENTREL_WCU_BIN, {"-S"});
    std::optional<nlohmann::json> s;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && (!(s = m.status()) || (*s)["icon"].get<int>() == 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (auto _ : state) {
        const auto t0 = Clock::now();
        int status = 0;
        ::waitpid(m.spawn(ZENTREL_CLI_BIN, {"status"}), &status, 0);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("zentrel-cli status failed");
    }
    m.exitAgent(agent);
}
BENCHMARK(BM_StatusRoundTrip)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
