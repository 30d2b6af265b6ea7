// The simulated driver in process: a scan result for a world of 300 BSSs (target: built in
// under 2 ms), and requests per second through the endpoint and through the device layer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "adapter/OidCatalog.h"
#include "platform/clock/Clock.h"
#include "sim/core/Simulator.h"

namespace {

using namespace zentrel;

// 300 BSSs over channels 1-11 with a mix of security kinds (a few with pre-shared keys: the
// key derivation belongs to building the world, not to the scan).
nlohmann::json world300() {
    nlohmann::json w = {
        {"adapters",
         {{{"name", "a"}, {"family", 4}, {"mac", "00:5A:17:00:00:0A"}, {"netCfgInstanceId", "{A}"}}}},
        {"bss", nlohmann::json::array()}};
    for (int i = 0; i < 300; ++i) {
        char bssid[18], ssid[33];
        std::snprintf(bssid, sizeof bssid, "02:5A:00:00:%02X:%02X", i / 256, i % 256);
        std::snprintf(ssid, sizeof ssid, "Bench-Network-%03d", i);
        nlohmann::json b = {
            {"bssid", bssid}, {"ssid", ssid}, {"channel", 1 + i % 11}, {"rssi", -40 - i % 50}};
        switch (i % 5) {
            case 1:
                b["security"] = {{"kind", "wep"}, {"keys", {"0123456789"}}};
                break;
            case 2:
                b["security"] = {{"kind", "wpa2-eap"}};
                break;
            case 3:
                b["security"] = {{"kind", "wpa-eap"}, {"cipher", "tkip+ccmp"}};
                break;
            case 4:
                if (i < 20) b["security"] = {{"kind", "wpa-mixed-psk"}, {"passphrase", "bench-passphrase"}};
                break;
        }
        w["bss"].push_back(b);
    }
    return w;
}

struct Bench {
    clock::VirtualClock clock;
    std::unique_ptr<sim::Simulator> sim;
    std::shared_ptr<dev::Endpoint> ep;
    Bench() {
        std::string error;
        sim = sim::Simulator::create(world300(), clock, error);
        ep = sim->endpoint("a");
    }
    bool request(std::uint32_t oid, std::vector<std::uint8_t>& buf) {
        std::uint32_t bytes = 0;
        dev::Error error = 0;
        std::uint8_t in[4];
        std::memcpy(in, &oid, 4);
        return ep->ioControl(dev::kIoctlNdisQueryGlobalStats, in, buf, bytes, error);
    }
};

// One scan from request to the list in the caller's 64 KiB buffer.
void BM_ScanResult300(benchmark::State& state) {
    Bench b;
    std::vector<std::uint8_t> none, list(kBssidListBufferSize);
    std::uint32_t items = 0;
    for (auto _ : state) {
        b.request(OID_802_11_BSSID_LIST_SCAN | QU_OID_SET_BIT, none);
        b.clock.advance(1500);
        b.request(OID_802_11_BSSID_LIST, list);
        std::memcpy(&items, list.data(), 4);
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["listed"] = items;
}
BENCHMARK(BM_ScanResult300)->Unit(benchmark::kMicrosecond);

void BM_InProcessRequest(benchmark::State& state) {
    Bench b;
    std::vector<std::uint8_t> out(4);
    for (auto _ : state) benchmark::DoNotOptimize(b.request(OID_GEN_MEDIA_CONNECT_STATUS, out));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InProcessRequest);

// As the program issues them: open the device by its path, one control call, close.
void BM_InProcessRequestThroughDevice(benchmark::State& state) {
    Bench b;
    dev::registerEndpoint("{A}", b.ep);
    std::uint32_t oid = OID_GEN_MEDIA_CONNECT_STATUS, status = 0, bytes = 0;
    for (auto _ : state) {
        dev::Device device;
        dev::Error error = 0;
        dev::Device::open("\\\\.\\{A}", dev::kAccessNone, dev::kShareRead, dev::kOpenExisting, device, error);
        benchmark::DoNotOptimize(
            device.ioControl(dev::kIoctlNdisQueryGlobalStats, &oid, 4, &status, 4, &bytes, error));
    }
    dev::unregisterEndpoint("{A}");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InProcessRequestThroughDevice);

}  // namespace

BENCHMARK_MAIN();
