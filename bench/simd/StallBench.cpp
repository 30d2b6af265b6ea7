// How long an ordinary request waits while 50 other clients hold connections open and do
// nothing (connect, never send, never read), or stall (half a request sent; for the device, a
// burst of requests whose answers are never read). Both sockets of a served machine are held:
// the adapter's run/dev/<name> and run/sim.sock.
//   OidQuery    one OID query as the OID layer makes it (open, control call, close)
//   CtlStatus   one `status` control request (what `zentrel-sim ctl status` sends)
//   CtlProcess  the whole `zentrel-sim ctl status` process, start to exit
// Target: each under 50 ms at its slowest ("max_ms"), with every held client still held.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "../BenchProcess.h"
#include "CtlChannel.h"
#include "Daemon.h"
#include "MachineInit.h"
#include "adapter/OidCatalog.h"
#include "platform/clock/Clock.h"
#include "platform/device/Device.h"
#include "platform/device/DeviceFrame.h"

namespace {

using namespace zentrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kGuid = "{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}";
constexpr int kHeld = 50;

struct Served {
    fs::path base;
    fs::path machine;
    clock::RealClock clock;
    std::unique_ptr<sim::Daemon> daemon;

    Served() {
        std::random_device rd;
        base = fs::temp_directory_path() / ("zentrel-bench-" + std::to_string(rd()));
        machine = base / "m";
        sim::InitOptions o;
        o.machineDir = machine;
        std::string error;
        if (sim::initMachine(o, error) != sim::InitResult::kOk) throw std::runtime_error(error);
        daemon = std::make_unique<sim::Daemon>(machine, clock);
        if (daemon->start(error) != sim::Daemon::Start::kOk) throw std::runtime_error(error);
    }
    ~Served() {
        daemon.reset();
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    fs::path ctlSocket() const { return machine / "run" / "sim.sock"; }
    fs::path deviceSocket() const { return machine / "run" / "dev" / kGuid; }
};

int rawConnect(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// 50 clients on each socket, idle or stalled, for the life of one benchmark.
class HeldClients {
public:
    HeldClients(const Served& s, bool stall) {
        std::vector<std::uint8_t> burst;
        if (stall) {
            const std::uint32_t oid = OID_802_3_CURRENT_ADDRESS;
            auto one = dev::frame::encodeRequest(dev::kIoctlNdisQueryGlobalStats,
                                                 {reinterpret_cast<const std::uint8_t*>(&oid), 4},
                                                 std::vector<std::uint8_t>(6));
            for (int i = 0; i < 4000; ++i) burst.insert(burst.end(), one.begin(), one.end());
        }
        for (int i = 0; i < kHeld; ++i) {
            int ctl = rawConnect(s.ctlSocket());
            int dev = rawConnect(s.deviceSocket());
            if (ctl < 0 || dev < 0) throw std::runtime_error("cannot connect");
            if (stall) {
                (void)!::send(ctl, "{\"cmd\": \"sta", 12, MSG_NOSIGNAL);
                (void)!::send(dev, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            fds_.push_back(ctl);
            fds_.push_back(dev);
        }
    }
    ~HeldClients() {
        for (int fd : fds_) ::close(fd);
    }
    // How many the server has not dropped (a benchmark that outlives the servers' deadlines
    // would measure without them).
    int stillHeld() const {
        int n = 0;
        for (int fd : fds_) {
            pollfd p{fd, POLLRDHUP, 0};
            if (::poll(&p, 1, 0) == 0) ++n;
        }
        return n;
    }

private:
    std::vector<int> fds_;
};

bool oidQuery() {
    dev::Device d;
    dev::Error error = dev::kOk;
    if (!dev::Device::open(std::string("\\\\.\\") + kGuid, dev::kAccessNone, dev::kShareRead, dev::kOpenExisting,
                           d, error))
        return false;
    const std::uint32_t oid = OID_802_3_CURRENT_ADDRESS;
    std::uint8_t mac[6];
    std::uint32_t returned = 0;
    return d.ioControl(dev::kIoctlNdisQueryGlobalStats, &oid, 4, mac, sizeof mac, &returned, error);
}

bool ctlStatus(const Served& s) {
    nlohmann::json answer;
    return sim::ctlCall(s.ctlSocket(), {{"cmd", "status"}}, answer) == sim::CtlResult::kOk;
}

bool ctlProcess(const Served& s) {
    const pid_t pid = bench::spawnOn(s.machine, ZENTREL_SIM_BIN, {"ctl", "status"});
    if (pid <= 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <typename Call>
void measure(benchmark::State& state, bool stall, Call call) {
    Served served;
    HeldClients held(served, stall);
    double worst = 0;
    std::int64_t failed = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!call(served)) ++failed;
        worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    state.counters["max_ms"] = worst;
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["held"] = held.stillHeld();
}

// Few enough iterations that the run ends well inside the servers' deadlines (2 s for a
// control request, 5 s for a device frame), so every held client is held throughout.
void BM_OidQuery(benchmark::State& state) {
    measure(state, state.range(0), [](const Served&) { return oidQuery(); });
}
BENCHMARK(BM_OidQuery)->ArgName("stalled")->Arg(0)->Arg(1)->Iterations(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_CtlStatus(benchmark::State& state) {
    measure(state, state.range(0), ctlStatus);
}
BENCHMARK(BM_CtlStatus)->ArgName("stalled")->Arg(0)->Arg(1)->Iterations(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_CtlProcess(benchmark::State& state) {
    measure(state, state.range(0), ctlProcess);
}
BENCHMARK(BM_CtlProcess)->ArgName("stalled")->Arg(0)->Arg(1)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
