// One device call as the OID layer makes it: open, one control call, close.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>

#include "platform/device/Device.h"
#include "platform/system/Machine.h"

namespace {

using namespace zentrel::dev;

// Compares the cost of a device round trip over two routes: an endpoint registered in this process
// and one behind a SocketServer. Both answer with the same RssiEndpoint, and callOnce runs the
// same sequence against either path, so the difference lies in the route. The endpoint has to be
// in place before callOnce opens its path, and is withdrawn afterwards.
struct RssiEndpoint : Endpoint {
    bool ioControl(std::uint32_t, std::span<const std::uint8_t>, std::span<std::uint8_t> out,
                   std::uint32_t& n, Error&) override {
        const std::int32_t rssi = -60;
        // The reply is cut to the caller's buffer: 4 bytes offered give n = 4, while 2 would give
        // 2, so memcpy stays inside out.
        n = static_cast<std::uint32_t>(std::min(out.size(), sizeof rssi));
        std::memcpy(out.data(), &rssi, n);
        return true;
    }
};

void callOnce(benchmark::State& state, const char* path) {
    for (auto _ : state) {
        // A fresh Device on each pass keeps the open inside the measured time.
        Device d;
        Error e;
        std::uint32_t oid = 0x0D010206, n = 0;
        std::int32_t rssi = 0;
        if (!Device::open(path, kAccessNone, kShareRead, kOpenExisting, d, e) ||
            !d.ioControl(kIoctlNdisQueryGlobalStats, &oid, 4, &rssi, 4, &n, e)) {
            state.SkipWithError("device call failed");
            break;
        }
        benchmark::DoNotOptimize(rssi);
    }
}

void BM_DeviceCallInProcess(benchmark::State& state) {
    registerEndpoint("QB50", std::make_shared<RssiEndpoint>());
    callOnce(state, "\\\\.\\QB50");
    unregisterEndpoint("QB50");
}
BENCHMARK(BM_DeviceCallInProcess);

void BM_DeviceCallSocket(benchmark::State& state) {
    char tmpl[] = "/tmp/zentrel-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    zentrel::sys::setMachineDir(dir);
    SocketServer server(socketPathFor("QB70").string(), std::make_shared<RssiEndpoint>());
    if (!server.start()) {
        state.SkipWithError("server did not start");
        return;
    }
    callOnce(state, "\\\\.\\QB70");
    server.stop();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DeviceCallSocket);

}  // namespace

BENCHMARK_MAIN();
