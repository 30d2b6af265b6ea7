// The agent as a user starts it: zentrel-wcu -S on a machine served by zentrel-sim with one
// adapter, offscreen.
//   BM_StartToTrayIcon  process start until the agent's control socket accepts a connection: it
//                       starts listening right after the tray icon is added (checked afterwards
//                       with a status request). Target: under 300 ms.
//   BM_IdleLinkUp       one agent idle with the link up and no window: CPU seconds over a window
//                       (ZENTREL_IDLE_SECONDS, default 60) as % of one core, and resident memory.
//                       Targets: under 0.05 % and under 28 MB. /1 keeps the link history, /0
//                       runs with ZENTREL_HISTORY=0: the history's cost is their ratio.
//   BM_StatusRoundTrip  `zentrel-cli status` as a whole process, start to exit, against an idle
//                       agent. Target: median under 5 ms.
//   BM_StatusPast400StalledClients  400 clients connect and stop in the middle of a request line;
//                       then `zentrel-cli status` runs. Time from the first stalled connection to
//                       its answer. Target: within the request deadline plus 50 ms
//                       ("overDeadlineMs" under 50).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

class Machine {
public:
    Machine() {
        std::random_device rd;
        base_ = fs::temp_directory_path() / ("zentrel-bench-agent-" + std::to_string(rd()));
        fs::create_directories(base_);
        std::ifstream in(ZENTREL_SIM_WORLDS "/default.json");
        auto world = nlohmann::json::parse(in);
        for (auto& a : world["adapters"])
            if (a["name"] == "qb50-0") a["hardwareId"] = "PCI\\VEN_5A17&DEV_0500&SUBSYS_00015A17&REV_01";
        std::ofstream(base_ / "world.json") << world.dump();
        wait(spawn(ZENTREL_SIM_BIN, {"init", "--world", (base_ / "world.json").string()}));
        std::string error;
        serve_ = spawn(ZENTREL_SIM_BIN, {"serve"});
        while (!fs::exists(dir() / "run" / "sim.sock"))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Machine() {
        ::kill(serve_, SIGTERM);
        ::waitpid(serve_, nullptr, 0);
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    fs::path dir() const { return base_ / "m"; }

    pid_t spawn(const std::string& bin, const std::vector<std::string>& args) {
        return zentrel::bench::spawnOn(dir(), bin, args);
    }
    static void wait(pid_t pid) { ::waitpid(pid, nullptr, 0); }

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
    // zentrel-wcu -S, once its icon is up (or 20 s have passed).
    pid_t startAgent() {
        const pid_t pid = spawn(ZENTREL_WCU_BIN, {"-S"});
        std::optional<nlohmann::json> s;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && (!(s = status()) || (*s)["icon"].get<int>() == 0))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return pid;
    }
    void exitAgent(pid_t pid) {
        zentrel::sys::requestLine(dir() / "run" / "agent.sock", R"({"cmd":"exit"})", std::chrono::milliseconds(1000));
        wait(pid);
    }

private:
    fs::path base_;
    pid_t serve_ = -1;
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

// state.range(0): 1 with the link history kept (the default), 0 with ZENTREL_HISTORY=0.
void BM_IdleLinkUp(benchmark::State& state) {
    if (state.range(0) == 0) ::setenv("ZENTREL_HISTORY", "0", 1);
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
    ::unsetenv("ZENTREL_HISTORY");
}
BENCHMARK(BM_IdleLinkUp)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1)->Arg(1)->Arg(0);

void BM_StatusRoundTrip(benchmark::State& state) {
    Machine m;
    const pid_t agent = m.startAgent();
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

int ConnectStalled(const fs::path& socket) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    [[maybe_unused]] const ssize_t n = ::send(fd, "{\"cmd\":\"sta", 12, MSG_NOSIGNAL);
    return fd;
}

void BM_StatusPast400StalledClients(benchmark::State& state) {
    Machine m;
    const pid_t agent = m.startAgent();
    double worstOver = -1e9;
    for (auto _ : state) {
        std::vector<int> stalled;
        const auto t0 = Clock::now();
        for (int i = 0; i < 400; ++i)
            if (const int fd = ConnectStalled(m.dir() / "run" / "agent.sock"); fd >= 0) stalled.push_back(fd);
        int status = 0;
        ::waitpid(m.spawn(ZENTREL_CLI_BIN, {"status"}), &status, 0);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        state.SetIterationTime(ms / 1000.0);
        worstOver =
            std::max(worstOver, ms - static_cast<double>(zentrel::sys::kControlRequestDeadline.count()));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError(("zentrel-cli status failed after " + std::to_string(ms) + " ms, " +
                                 std::to_string(stalled.size()) + " stalled")
                                    .c_str());
        for (int fd : stalled) ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    state.counters["overDeadlineMs"] = worstOver;
    state.counters["deadlineMs"] = static_cast<double>(zentrel::sys::kControlRequestDeadline.count());
    m.exitAgent(agent);
}
BENCHMARK(BM_StatusPast400StalledClients)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
