// One OidQueryInformation round trip, in-process and over the device socket (one connection
// per call, as the system opens the device per call). Compare the medians for the ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "adapter/CardSearch.h"
#include "adapter/OidCatalog.h"
#include "adapter/OidRequest.h"
#include "platform/device/Device.h"
#include "platform/system/Machine.h"

namespace {

using namespace zentrel::dev;

struct RssiEndpoint : Endpoint {
    bool ioControl(std::uint32_t, std::span<const std::uint8_t>, std::span<std::uint8_t> out,
                   std::uint32_t& n, Error&) override {
        const std::int32_t rssi = -60;
        n = static_cast<std::uint32_t>(std::min(out.size(), sizeof rssi));
        std::memcpy(out.data(), &rssi, n);
        return true;
    }
};

// Time is the mean per call; the counters p50_us and p90_us are per-call percentiles, since a
// loaded machine gives socket calls a long tail.
void queryLoop(benchmark::State& state) {
    std::vector<double> us;
    us.reserve(1 << 20);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::int32_t rssi = 0;
        std::uint32_t n = 0;
        if (!OidQueryInformation(OID_802_11_RSSI, &rssi, sizeof rssi, &n)) {
            state.SkipWithError("query failed");
            break;
        }
        benchmark::DoNotOptimize(rssi);
        if (us.size() < us.capacity())
            us.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p90_us"] = us[us.size() * 9 / 10];
}

void BM_OidQueryInProcess(benchmark::State& state) {
    registerEndpoint("{BENCH}", std::make_shared<RssiEndpoint>());
    std::snprintf(G_szDevicePath, sizeof G_szDevicePath, "\\\\.\\{BENCH}");
    queryLoop(state);
    unregisterEndpoint("{BENCH}");
}
BENCHMARK(BM_OidQueryInProcess);

void BM_OidQuerySocket(benchmark::State& state) {
    char tmpl[] = "/tmp/zentrel-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    zentrel::sys::setMachineDir(dir);
    SocketServer server(socketPathFor("{BENCH-SOCK}").string(), std::make_shared<RssiEndpoint>());
    if (!server.start()) {
        state.SkipWithError("server did not start");
        return;
    }
    std::snprintf(G_szDevicePath, sizeof G_szDevicePath, "\\\\.\\{BENCH-SOCK}");
    queryLoop(state);
    server.stop();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_OidQuerySocket);

}  // namespace

BENCHMARK_MAIN();
