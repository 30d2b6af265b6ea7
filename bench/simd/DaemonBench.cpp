// The daemon's request rate as the utility sees it: every request opens the device (one socket
// connection), makes one control call and closes, as the OID layer does. The in-process figure
// is the same request to the same simulator without the socket, for the ratio.
// Target: at least 20,000 requests/s through the daemon.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>

#include "Daemon.h"
#include "MachineInit.h"
#include "adapter/OidCatalog.h"
#include "platform/clock/Clock.h"
#include "platform/device/Device.h"
#include "platform/system/Machine.h"

namespace {

using namespace zentrel;
namespace fs = std::filesystem;

constexpr const char* kDevice = "\\\\.\\{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}";

// Starts a freshly initialised machine and its daemon for one benchmark. The clock is handed to
// the daemon by reference and declared before it, so it is destroyed after it. A failed start
// throws, so nothing is measured against a daemon that is not running.
struct Served {
    fs::path base;
    clock::RealClock clock;
    std::unique_ptr<sim::Daemon> daemon;

    Served() {
        std::random_device rd;
        base = fs::temp_directory_path() / ("zentrel-bench-" + std::to_string(rd()));
        sim::InitOptions o;
        o.machineDir = base / "m";
        std::string error;
        if (sim::initMachine(o, error) != sim::InitResult::kOk) throw std::runtime_error(error);
        daemon = std::make_unique<sim::Daemon>(o.machineDir, clock);
        if (daemon->start(error) != sim::Daemon::Start::kOk) throw std::runtime_error(error);
    }
    ~Served() {
        // The daemon goes first, so its directory is not deleted while it still runs; the
        // error_code overload keeps a failed removal from throwing out of the destructor.
        daemon.reset();
        std::error_code ec;
        fs::remove_all(base, ec);
    }
};

bool oneRequest(std::uint32_t oid, std::uint8_t* out, std::uint32_t len) {
    dev::Device d;
    dev::Error error = dev::kOk;
    if (!dev::Device::open(kDevice, dev::kAccessNone, dev::kShareRead, dev::kOpenExisting, d, error))
        return false;
    // The OID travels as four bytes, lowest first, whatever the host's byte order: 0x01020304
    // becomes 04 03 02 01.
    const std::uint8_t in[4] = {std::uint8_t(oid), std::uint8_t(oid >> 8), std::uint8_t(oid >> 16),
                                std::uint8_t(oid >> 24)};
    std::uint32_t returned = 0;
    return d.ioControl(dev::kIoctlNdisQueryGlobalStats, in, 4, out, len, &returned, error);
}

void run(benchmark::State& state) {
    std::uint8_t mac[6];
    std::int64_t failed = 0;
    for (auto _ : state) {
        // A failed request is counted, not fatal, and still adds to the iterations, so the rate
        // means something only while "failed" is 0.
        if (!oneRequest(OID_802_3_CURRENT_ADDRESS, mac, sizeof mac)) ++failed;
        benchmark::DoNotOptimize(mac);
    }
    state.counters["requests/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["failed"] = static_cast<double>(failed);
}

void BM_DaemonOneConnectionPerRequest(benchmark::State& state) {
    Served served;
    run(state);
}
// Wall-clock time, because the calling thread spends part of each request waiting for the daemon,
// which its own CPU time would leave out.
BENCHMARK(BM_DaemonOneConnectionPerRequest)->UseRealTime()->MinTime(2.0);

void BM_InProcessSameSimulator(benchmark::State& state) {
    Served served;
    dev::registerEndpoint(std::string_view(kDevice).substr(4),
                          served.daemon->simulator().endpoint(served.daemon->bindings().front().name));
    run(state);
    dev::unregisterEndpoint(std::string_view(kDevice).substr(4));
}
BENCHMARK(BM_InProcessSameSimulator)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
