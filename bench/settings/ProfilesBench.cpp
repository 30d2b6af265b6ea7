// The profile page with 500 and 2000 stored profiles, and activating one, inside a running agent
// on the default machine (the simulator daemon in process, the driver over its device socket).
//   BM_OpenProfilePage/N   the configuration window opened on the profile page: the list built
//                          from the registry. Targets: under 50 ms with 2000, linear in N
//                          (perProfile, in seconds).
//   BM_ActivateProfile     Activate pressed until its last OID set has returned, for an open
//                          profile (no pass-phrase hash). Target: under 10 ms.
//   BM_ListRequest500      the agent's answer to "profile-list" (the command line's share is
//                          measured as a process by bench_settings_profile_cli).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "Daemon.h"
#include "MachineInit.h"
#include "adapter/CardSearch.h"
#include "app/ActionQueue.h"
#include "app/AgentControl.h"
#include "app/HideDlg.h"
#include "platform/clock/Clock.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/system/Machine.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/testing/ToolkitTesting.h"
#include "res/BuiltinResources.h"
#include "res/Resource.h"
#include "settings/ProfilePage.h"
#include "ui/QuPropSheet.h"

namespace {

using namespace zentrel;
using Clock = std::chrono::steady_clock;

constexpr const char* kAdapterKey =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0007";

// The default machine with `count` open profiles (the last one for the default world's open
// network); runs `body` inside the agent's loop.
void WithAgent(benchmark::State& state, int count, const std::function<void(CHideDlg&, clock::VirtualClock&)>& body) {
    static bool installed = [] {
        ui::testing::ensureApplication();
        return res::installBuiltinResources(nullptr);
    }();
    if (!installed) return state.SkipWithError("resources did not install");
    char tmpl[] = "/tmp/zentrel-bench-profiles-XXXXXX";
    const std::filesystem::path base = ::mkdtemp(tmpl);
    clock::VirtualClock vclock;
    clock::setCurrent(&vclock);
    {
        sim::InitOptions o;
        o.machineDir = base / "m";
        o.world = ZENTREL_SIM_WORLDS "/default.json";
        std::string error;
        if (sim::initMachine(o, error) != sim::InitResult::kOk) {
            clock::setCurrent(nullptr);
            return state.SkipWithError(error.c_str());
        }
        sys::setMachineDir(o.machineDir);
        {
            reg::Transaction tx;
            for (int i = 0; i < count; ++i) {
                reg::Key k;
                char name[16];
                std::snprintf(name, sizeof name, "PROF%03d", i + 1);
                reg::createKey(reg::hklm(), std::string(kAdapterKey) + "\\Profile\\Station\\" + name, reg::kAllAccess, k);
                reg::writeText(k, "SSID", i + 1 == count ? "Zentrel-Open" : "Net-" + std::to_string(i));
                reg::writeText(k, "NetworkType", "1");
                reg::writeText(k, "AuthenType", "0");
                reg::writeText(k, "Encryption", "1");
                reg::writeText(k, "Channel", "6");
            }
            tx.commit();
        }
        sim::Daemon daemon(o.machineDir, vclock);
        if (daemon.start(error) != sim::Daemon::Start::kOk) {
            clock::setCurrent(nullptr);
            return state.SkipWithError(error.c_str());
        }
        ui::testing::HostScope host;
        CHideDlg agent;
        agent.m_bShowConfigOnStart = FALSE;
        host.host.onNextModal([&](CWnd& w) {
            auto& a = dynamic_cast<CHideDlg&>(w);
            for (int i = 0; i < 3; ++i) vclock.advance(2000), ui::testing::processEvents();
            body(a, vclock);
            a.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TRAY_EXIT, 0), 0);
        });
        agent.DoModal();
        daemon.stop();
    }
    clock::setCurrent(nullptr);
    std::filesystem::remove_all(base);
}

void BM_OpenProfilePage(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    WithAgent(state, count, [&](CHideDlg&, clock::VirtualClock&) {
        for (auto _ : state) {
            auto sheet = std::make_unique<CQuPropSheet>(IDS_APP_TITLE);
            sheet->m_psh.nStartPage = 0;  // the profile page is the first tab
            if (!sheet->Create()) return state.SkipWithError("window not created");
            sheet->SetActivePage(&sheet->m_ProfilePage);
            ui::testing::processEvents();
            state.PauseTiming();
            if (sheet->m_ProfilePage.m_ProfileList.GetItemCount() != count) state.SkipWithError("rows missing");
            sheet.reset();
            ui::testing::processEvents();
            state.ResumeTiming();
        }
        state.counters["perProfile"] = benchmark::Counter(
            static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    });
}
BENCHMARK(BM_OpenProfilePage)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

void BM_ActivateProfile(benchmark::State& state) {
    WithAgent(state, 20, [&](CHideDlg& agent, clock::VirtualClock& vclock) {
        agent.LaunchConfig();
        CProfilePage& page = agent.m_pPropSheet->m_ProfilePage;
        agent.m_pPropSheet->SetActivePage(&page);
        auto* activate = dynamic_cast<CButton*>(page.GetDlgItem(IDC_PROFILE_ACTIVATE));
        const int last = page.m_ProfileList.GetItemCount() - 1;
        for (auto _ : state) {
            state.PauseTiming();
            // Settle: association done, nothing queued.
            for (int i = 0; i < 3; ++i) vclock.advance(2000), ui::testing::processEvents();
            page.m_ProfileList.SetItemState(last, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            if (!G_arrAction.empty()) state.SkipWithError("the queue is busy");
            state.ResumeTiming();
            activate->Click();  // the executor runs inside: its sets are done when this returns
        }
        if (page.m_strCurProfile != page.m_ProfileList.GetItemText(last, 0)) state.SkipWithError("not activated");
    });
}
BENCHMARK(BM_ActivateProfile)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ListRequest500(benchmark::State& state) {
    WithAgent(state, 500, [&](CHideDlg& agent, clock::VirtualClock&) {
        CAgentControl control(agent);
        for (auto _ : state) {
            const std::string answer = control.Handle(R"({"cmd":"profile-list"})");
            if (answer.size() < 500 * 100) state.SkipWithError("not 500 profiles");
        }
    });
}
BENCHMARK(BM_ListRequest500)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
