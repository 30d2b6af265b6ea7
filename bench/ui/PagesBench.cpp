// Opening the configuration window offscreen (target: under 150 ms), and one refresh of the
// link status page, its thirteen driver queries over the device socket (target: under 3 ms).
// Both against the default world's family-4 adapter joined to "Zentrel-Open".
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "adapter/CardSearch.h"
#include "adapter/OidCatalog.h"
#include "adapter/OidRequest.h"
#include "platform/clock/Clock.h"
#include "platform/device/Device.h"
#include "platform/system/Machine.h"
#include "platform/toolkit/testing/ToolkitTesting.h"
#include "res/BuiltinResources.h"
#include "res/Resource.h"
#include "sim/core/Simulator.h"
#include "ui/QuPropSheet.h"

namespace {

using namespace zentrel;

// A throw-away machine with the default world, the adapter joined; served in-process or on
// the device socket.
class Machine {
public:
    // Each early return leaves ok_ false, which callers must check before measuring. The
    // destructor still runs in that case, so it copes with a machine that is only partly set up.
    explicit Machine(bool socket) {
        char tmpl[] = "/tmp/zentrel-bench-ui-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        sys::setMachineDir(dir_);
        // The virtual clock is made current before the simulator exists, so program and simulated
        // driver share one time that moves only through advance().
        clock::setCurrent(&clock_);
        std::ifstream in(ZENTREL_SIM_WORLDS "/default.json");
        std::string error;
        sim_ = sim::Simulator::create(nlohmann::json::parse(in), clock_, error);
        if (!sim_) return;
        device_ = sim_->deviceName("qb50-0");
        // Exactly one route is set up: a socket server, or a registration in this process. The
        // destructor tells them apart by whether server_ is set.
        if (socket) {
            server_ = std::make_unique<dev::SocketServer>(dev::socketPathFor(device_).string(),
                                                          sim_->endpoint("qb50-0"));
            if (!server_->start()) return;
        } else {
            dev::registerEndpoint(device_, sim_->endpoint("qb50-0"));
        }
        // The OID calls below are given no device, so the path and the adapter family go into the
        // globals before the first of them.
        std::snprintf(G_szDevicePath, sizeof G_szDevicePath, "\\\\.\\%s", device_.c_str());
        AdapterFamily = 4;
        NDIS_802_11_SSID ssid{};
        // The length is the 12 characters of the name without a terminating zero, and must change
        // along with the text and the memcpy size.
        ssid.SsidLength = 12;
        std::memcpy(ssid.Ssid, "Zentrel-Open", 12);
        clock_.advance(3000);
        OidSetInformation(OID_802_11_SSID, &ssid, sizeof ssid, nullptr, 1);
        // No real time passes here: the join gets its three seconds from this step, and the state
        // is queried only afterwards.
        clock_.advance(3000);
        // Starts at 1, the disconnected value, because connected is 0: a zero start could pass for
        // a link when the query wrote nothing.
        std::uint32_t state = 1;
        ok_ = OidQueryInformation(OID_GEN_MEDIA_CONNECT_STATUS, &state, sizeof state, nullptr) &&
              state == NdisMediaStateConnected;
    }
    // Requests are cut off before the clock and the directory go away. The members follow in
    // reverse order, so the simulator is destroyed before clock_, which it was created with.
    ~Machine() {
        if (server_) server_->stop();
        if (!server_ && sim_) dev::unregisterEndpoint(device_);
        clock::setCurrent(nullptr);
        std::filesystem::remove_all(dir_);
    }
    bool ok() const { return ok_; }
    clock::VirtualClock clock_;

private:
    std::filesystem::path dir_;
    std::unique_ptr<sim::Simulator> sim_;
    std::unique_ptr<dev::SocketServer> server_;
    std::string device_;
    bool ok_ = false;
};

// The static runs the setup once per process and keeps its result, so after a failed installation
// each later caller is skipped as well, without another try.
bool Prepare(benchmark::State& state) {
    static bool installed = [] {
        ui::testing::ensureApplication();
        return res::installBuiltinResources(nullptr);
    }();
    if (!installed) state.SkipWithError("resources did not install");
    return installed;
}

void BM_OpenConfigWindow(benchmark::State& state) {
    if (!Prepare(state)) return;
    ui::testing::HostScope host;
    Machine machine(false);
    if (!machine.ok()) return state.SkipWithError("adapter not joined");
    for (auto _ : state) {
        // Held by pointer so that the window can be destroyed at a chosen point, inside the paused
        // section; only creation and the events that follow it are timed.
        auto sheet = std::make_unique<CQuPropSheet>(IDS_APP_TITLE);
        if (!sheet->Create()) return state.SkipWithError("window not created");
        ui::testing::processEvents();
        state.PauseTiming();
        sheet.reset();
        // Handles what the destruction left in the event queue, which would otherwise be charged
        // to the next iteration.
        ui::testing::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenConfigWindow)->Unit(benchmark::kMillisecond);

void BM_LinkStatusTickOverSocket(benchmark::State& state) {
    if (!Prepare(state)) return;
    ui::testing::HostScope host;
    Machine machine(true);
    if (!machine.ok()) return state.SkipWithError("adapter not joined");
    // Declared after the machine, so the window is destroyed while its adapter is still being
    // served.
    CQuPropSheet sheet(IDS_APP_TITLE);
    if (!sheet.Create()) return state.SkipWithError("window not created");
    CLinkStatusPage& page = sheet.m_LinkStatusPage;
    sheet.SetActivePage(&page);  // the window opens on Site Survey
    // The timer message is sent directly and handled before SendMessage returns, so one iteration
    // is one complete refresh, with no wait for a real timer.
    for (auto _ : state) page.SendMessage(WM_TIMER, CLinkStatusPage::kTimerId, 0);
    // rfind with position 0 is a prefix test: the status must begin with the network name, and
    // more text may follow. Without a link, the loop would have timed a different refresh.
    if (page.m_strStatus.rfind("Zentrel-Open", 0) != 0) state.SkipWithError("link not shown as up");
}
BENCHMARK(BM_LinkStatusTickOverSocket)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
