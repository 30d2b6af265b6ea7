// Applying a profile from QueueAction to its last OID set, over the device socket (the
// simulator's driver served by a SocketServer, one connection per OID as the system opens the
// device per call). The profile is a WPA2-PSK one with the adapter-level settings, the longest
// sequence without a key derivation; the supplicant has no adapter context, so only the driver
// is timed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "adapter/CardSearch.h"
#include "adapter/OidRequest.h"
#include "app/ActionQueue.h"
#include "app/HideDlg.h"
#include "platform/clock/Clock.h"
#include "platform/device/Device.h"
#include "platform/system/Machine.h"
#include "platform/toolkit/testing/ToolkitTesting.h"
#include "res/BuiltinResources.h"
#include "res/Resource.h"
#include "settings/ProfileSetting.h"
#include "settings/RegCodes.h"
#include "sim/core/Simulator.h"

namespace {

// Times CHideDlg's action queue against a simulated adapter: the benchmark builds the simulator
// and socket server, points G_szDevicePath at that device, then queues and executes a fresh
// profile in each pass. BenchAgent publishes itself through G_pHideDlg and calls CDialog's
// handlers directly, so CHideDlg's own start-up, timer and shutdown handlers stay out of the
// measurement.
class BenchAgent : public CHideDlg {
protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        G_pHideDlg = this;
        return TRUE;
    }
    void OnTimer(UINT_PTR) override {}
    void OnDestroy() override { CDialog::OnDestroy(); }
};

// The byte copies add no terminator, so each length field must match its text: 12 for the SSID, 16
// for the passphrase. Each pass needs a new profile because the pointer is handed to QueueAction.
ProfileSetting* Wpa2PskProfile() {
    ProfileSetting* p = AllocProfileSetting();
    p->Ssid.SsidLength = 12;
    std::memcpy(p->Ssid.Ssid, "Zentrel-WPA2", 12);
    p->NetworkType = 1;
    p->RtsThreshold = 2347;
    p->AuthMode = 7;
    p->EncryptionStatus = 6;
    p->bDisassociate = 1;
    p->bSetAdvance = 1;
    std::memcpy(p->DesiredRates, "\x6C\x60\x48\x30\x16\x0B\x04\x02", 8);
    std::memcpy(p->WpaPassphrase, "zentrel-wpa2-psk", 16);
    p->WpaPassphraseLen = 16;
    return p;
}

void BM_ApplyProfileSocket(benchmark::State& state) {
    std::string error;
    if (!zentrel::res::installBuiltinResources(&error)) {
        state.SkipWithError("resources");
        return;
    }
    zentrel::ui::testing::ensureApplication();
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/zentrel-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    zentrel::sys::setMachineDir(dir);

    std::ifstream in(ZENTREL_SIM_WORLDS "/default.json");
    auto sim = zentrel::sim::Simulator::create(nlohmann::json::parse(in), zentrel::clock::current(), error);
    if (!sim) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string device = sim->deviceName("qb50-0");
    zentrel::dev::SocketServer server(zentrel::dev::socketPathFor(device).string(), sim->endpoint("qb50-0"));
    if (!server.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The name must be the one the server's socket path was made from; a device {X} becomes
    // \\.\{X} here.
    std::snprintf(G_szDevicePath, sizeof G_szDevicePath, "\\\\.\\%s", device.c_str());
    std::size_t nSets = 0;
    sim->onRequest([&](const zentrel::sim::RequestLogEntry& e) { nSets += e.set; });
    G_usNdisVersion = 0x0501;
    G_enumWirelessMode = 0;
    G_bBgRegionFromDriver = 0;
    G_bARegionFromDriver = 0;

    BenchAgent agent;
    agent.Create(IDD_HIDE);
    std::vector<double> ms;
    for (auto _ : state) {
        // Reset in each pass, so the "sets" counter reports the last pass and not a sum.
        nSets = 0;
        ProfileSetting* p = Wpa2PskProfile();
        // Started after the profile is built, so the percentiles leave that out, while the
        // library's own mean includes it.
        const auto t0 = std::chrono::steady_clock::now();
        if (agent.QueueAction(ACTION_PROFILE, p)) agent.ActionExec();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (!G_arrAction.empty()) {
            state.SkipWithError("the queue did not run");
            break;
        }
    }
    state.counters["sets"] = static_cast<double>(nSets);
    // Indexing and back() need at least one sample. With 10 samples p50 is element 5 and p90 is
    // element 9, the same as the maximum.
    if (!ms.empty()) {
        std::sort(ms.begin(), ms.end());
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
        state.counters["max_ms"] = ms.back();
    }
    agent.DestroyWindow();
    EmptyActionQueue();
    EmptyOidRequestQueue();
    // Cleared before agent goes out of scope, or the global would dangle into the next run.
    G_pHideDlg = nullptr;
    server.stop();
    std::filesystem::remove_all(dir);
}
// The library may call the function several times while it settles the iteration count, so set-up
// and teardown have to be repeatable.
BENCHMARK(BM_ApplyProfileSocket)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
