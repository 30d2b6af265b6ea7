// The agent as a user starts it: zentrel-wcu -S on a machine served by zentrel-sim with one
// adapter, offscreen.
//   BM_StartToTrayIcon  process start until the agent's control socket accepts a connection: it
//                       starts listening right after the tray icon is added (checked afterwards
//                       with a status request). Target: under 300 ms.
//   BM_IdleLinkUp       one agent idle with the link up and no window: CPU seconds over a window
//                       (ZENTREL_IDLE_SECONDS, default 60) as % of one core, and resident memory.
//                       Targets: under 0.05 % and under 28 MB. /1 keeps the link history, /0
//                       runs with ZENTREL_HISTORY=0: the history's cost is their ratio.
//   BM_IdleWindowOpen   two agents idle with the link up side by side, one with its window closed
//                       and one with it open on Site Survey: each one's CPU time over the same
//                       window (ZENTREL_IDLE_SECONDS, default 60), and their ratio. Target: open at
//                       most 1.5x closed. Resident memory of both beside it.
//   BM_BesideThePeer    the agent idle with its window closed beside the peer, a Qt tray client of
//                       a real supplicant (wpa_gui -t of wpa_supplicant -Dnone on loopback; skipped
//                       when not installed): resident and anonymous memory and CPU over the window,
//                       each as agent / peer (and resident memory against both peer processes).
//   BM_StatusRoundTrip  `zentrel-cli status` as a whole process, start to exit, against an idle
//                       agent, beside /bin/true in the same iteration. Target: at most 2x.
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

// The process's CPU time in nanoseconds, all its threads (the scheduler's own count, finer
// than the clock ticks of /proc/PID/stat).
double CpuNanoseconds(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double ns = 0;
        if (in >> ns) total += ns;
    }
    return total;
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
        // Scheduler nanoseconds: an idle agent uses too few clock ticks for a ratio.
        const double cpu0 = CpuNanoseconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu = (CpuNanoseconds(pid) - cpu0) / 1e9;
        state.counters["linkUp"] = s && (*s)["icon"].get<int>() == 161;
        state.counters["cpuPercentOfCore"] = 100.0 * cpu / seconds;
        state.counters["rssMB"] = RssMegabytes(pid);
        state.SetIterationTime(seconds);
        m.exitAgent(pid);
    }
    ::unsetenv("ZENTREL_HISTORY");
}
BENCHMARK(BM_IdleLinkUp)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1)->Arg(1)->Arg(0);

// An agent on its own machine, started and waited for until the link is up.
struct IdleAgent {
    Machine machine;
    pid_t pid = -1;
    bool linkUp = false;
    IdleAgent() {
        pid = machine.spawn(ZENTREL_WCU_BIN, {"-S"});
        std::optional<nlohmann::json> s;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline && (!(s = machine.status()) || (*s)["icon"].get<int>() != 161))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        linkUp = s && (*s)["icon"].get<int>() == 161;
    }
    ~IdleAgent() { machine.exitAgent(pid); }
};

void BM_IdleWindowOpen(benchmark::State& state) {
    const char* env = std::getenv("ZENTREL_IDLE_SECONDS");
    const int seconds = env ? std::atoi(env) : 60;
    for (auto _ : state) {
        IdleAgent closed, open;
        if (!closed.linkUp || !open.linkUp) return state.SkipWithError("the link did not come up");
        Machine::wait(open.machine.spawn(ZENTREL_CLI_BIN, {"open"}));
        std::this_thread::sleep_for(std::chrono::seconds(5));  // the first ticks list the scan
        const double closed0 = CpuNanoseconds(closed.pid), open0 = CpuNanoseconds(open.pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double closedNs = CpuNanoseconds(closed.pid) - closed0, openNs = CpuNanoseconds(open.pid) - open0;
        state.counters["closedPercentOfCore"] = 100.0 * closedNs / 1e9 / seconds;
        state.counters["openPercentOfCore"] = 100.0 * openNs / 1e9 / seconds;
        state.counters["ratio"] = openNs / closedNs;
        state.counters["closedRssMB"] = RssMegabytes(closed.pid);
        state.counters["openRssMB"] = RssMegabytes(open.pid);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_IdleWindowOpen)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

double StatusKilobytes(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
    return 0;
}

void BM_BesideThePeer(benchmark::State& state) {
    if (!fs::exists("/usr/sbin/wpa_gui") || !fs::exists("/usr/sbin/wpa_supplicant"))
        return state.SkipWithError("wpagui and wpasupplicant are not installed");
    const char* env = std::getenv("ZENTREL_IDLE_SECONDS");
    const int seconds = env ? std::atoi(env) : 60;
    for (auto _ : state) {
        IdleAgent agent;
        if (!agent.linkUp) return state.SkipWithError("the link did not come up");
        // The peer's supplicant has no driver: loopback only, nothing is sent.
        const fs::path peerDir = agent.machine.dir().parent_path() / "peer";
        fs::create_directories(peerDir);
        std::ofstream(peerDir / "wpa.conf") << "ctrl_interface=" << (peerDir / "ctrl").string() << "\nupdate_config=0\n";
        const pid_t supplicant = zentrel::bench::spawnOn(
            agent.machine.dir(), "/usr/sbin/wpa_supplicant", {"-Dnone", "-i", "lo", "-c", (peerDir / "wpa.conf").string()});
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline && !fs::exists(peerDir / "ctrl" / "lo"))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const pid_t gui = zentrel::bench::spawnOn(agent.machine.dir(), "/usr/sbin/wpa_gui",
                                                  {"-p", (peerDir / "ctrl").string(), "-i", "lo", "-t"});
        std::this_thread::sleep_for(std::chrono::seconds(5));  // both settle
        const double agent0 = CpuNanoseconds(agent.pid), gui0 = CpuNanoseconds(gui);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double agentNs = CpuNanoseconds(agent.pid) - agent0, guiNs = CpuNanoseconds(gui) - gui0;
        const double agentRss = StatusKilobytes(agent.pid, "VmRSS"), guiRss = StatusKilobytes(gui, "VmRSS");
        const double supplicantRss = StatusKilobytes(supplicant, "VmRSS");
        state.counters["agentRssMB"] = agentRss / 1024;
        state.counters["peerRssMB"] = guiRss / 1024;
        state.counters["peerSupplicantRssMB"] = supplicantRss / 1024;
        state.counters["rssRatio"] = agentRss / guiRss;
        state.counters["rssRatioBothPeers"] = agentRss / (guiRss + supplicantRss);
        state.counters["anonRatio"] = StatusKilobytes(agent.pid, "RssAnon") / StatusKilobytes(gui, "RssAnon");
        state.counters["cpuRatio"] = agentNs / guiNs;
        state.SetIterationTime(seconds);
        ::kill(gui, SIGTERM);
        ::waitpid(gui, nullptr, 0);
        ::kill(supplicant, SIGTERM);
        ::waitpid(supplicant, nullptr, 0);
    }
}
BENCHMARK(BM_BesideThePeer)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

void BM_StatusRoundTrip(benchmark::State& state) {
    Machine m;
    const pid_t agent = m.startAgent();
    double cli = 0, floor = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        int status = 0;
        ::waitpid(m.spawn(ZENTREL_CLI_BIN, {"status"}), &status, 0);
        const double one = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(one);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("zentrel-cli status failed");
        t0 = Clock::now();
        ::waitpid(m.spawn("/bin/true", {}), nullptr, 0);
        floor += std::chrono::duration<double>(Clock::now() - t0).count();
        cli += one;
    }
    state.counters["trueMs"] = 1000.0 * floor / static_cast<double>(state.iterations());
    state.counters["ratio"] = cli / floor;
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
