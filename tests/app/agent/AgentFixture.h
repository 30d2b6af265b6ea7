#pragma once
// The tray agent on a machine made by `zentrel-sim init` (xp-admin unless a test says otherwise)
// with the default world, hosted by the simulator daemon in this process on the test's virtual
// clock. The agent reaches the adapter through the device sockets, as the program does, so
// unplugging removes the device as the OS would.
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Daemon.h"
#include "MachineInit.h"
#include "adapter/CardSearch.h"
#include "app/ActionQueue.h"
#include "app/HideDlg.h"
#include "app/OsFacts.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/system/Machine.h"
#include "platform/toolkit/TrayIcon.h"
#include "platform/toolkit/testing/ToolkitTest.h"
#include "res/BuiltinResources.h"
#include "res/Resource.h"
#include "security/AegisSession.h"
#include "ui/LinkStatusPage.h"
#include "ui/QuPropSheet.h"

namespace zentrel::test {

inline constexpr const char* kAdapterKey =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0007";
inline constexpr const char* kAdapter = "qb50-0";

// The default world with signals that do not jitter, so the icon thresholds can be met exactly.
inline nlohmann::json TestWorld() {
    std::ifstream in(ZENTREL_SIM_WORLDS "/default.json");
    auto world = nlohmann::json::parse(in);
    for (auto& b : world["bss"]) b["jitter"] = 0;
    return world;
}

class AgentTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        std::string error;
        ASSERT_TRUE(res::installBuiltinResources(&error)) << error;
        // What an earlier agent of this process left behind.
        G_strAdapterKey.clear();
        G_strAdapterGuid.clear();
        G_szDevicePath[0] = '\0';
        AdapterFamily = -1;
        G_enumConfigTool = 0;
        G_bRadioOn = 1;
        G_bWepError = 0;
        G_bWpaCapable = 0;
    }
    void TearDown() override {
        daemon_.reset();
        ToolkitTest::TearDown();
    }

    // Makes the machine; `settings` go into the adapter key before the agent starts.
    void MakeMachine(const std::string& templateName = "xp-admin", nlohmann::json world = TestWorld()) {
        std::ofstream(machine() / "world.src.json") << world.dump();
        sim::InitOptions o;
        o.machineDir = machine() / "m";
        o.templateName = templateName;
        o.world = (machine() / "world.src.json").string();
        std::string error;
        ASSERT_EQ(sim::initMachine(o, error), sim::InitResult::kOk) << error;
        sys::setMachineDir(o.machineDir);
        daemon_ = std::make_unique<sim::Daemon>(o.machineDir, clock_);
        ASSERT_EQ(daemon_->start(error), sim::Daemon::Start::kOk) << error;
    }
    void SetAdapterValue(const std::string& name, const std::string& text, const std::string& sub = {}) {
        reg::Key k;
        ASSERT_EQ(
            reg::createKey(reg::hklm(), sub.empty() ? kAdapterKey : std::string(kAdapterKey) + "\\" + sub,
                           reg::kAllAccess, k),
            reg::kSuccess);
        ASSERT_EQ(reg::writeText(k, name, text), reg::kSuccess);
    }
    std::string AdapterValue(const std::string& name, const std::string& sub = {}) {
        reg::Key k;
        std::string text = "<missing>";
        if (reg::openKey(reg::hklm(), sub.empty() ? kAdapterKey : std::string(kAdapterKey) + "\\" + sub,
                         reg::kRead, k) == reg::kSuccess)
            reg::readText(k, name, text);
        return text;
    }
    nlohmann::json Ctl(const nlohmann::json& request) {
        auto a = daemon_->handle(request);
        EXPECT_TRUE(a.value("ok", false)) << a.dump();
        return a;
    }

    // Runs the agent's modal loop; `body` drives it and the agent ends with Exit afterwards
    // (unless the body ended it).
    void RunAgent(const std::function<void(CHideDlg&)>& body, BOOL bShowConfig = FALSE) {
        CHideDlg agent;
        agent.m_bShowConfigOnStart = bShowConfig;
        host_.onNextModal([&](CWnd& w) {
            auto& a = dynamic_cast<CHideDlg&>(w);
            body(a);
            if (a.IsModalRunning()) a.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TRAY_EXIT, 0), 0);
        });
        agent.DoModal();
    }
    // Monitor ticks of 2 s each.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            clock_.advance(2000);
            ui::testing::processEvents();
        }
    }
    const ui::TrayIcon* Tray() const { return ui::trayIcons().empty() ? nullptr : &ui::trayIcons()[0]; }
    std::string Tip() const { return Tray() ? Tray()->tip : "<no icon>"; }
    int Icon() const { return Tray() ? Tray()->iconResource : 0; }

    // The driver log's lines (after everything so far is written).
    std::vector<std::string> DriverLog() {
        daemon_->flushLog();
        std::ifstream in(sys::machineDir() / "log" / "driver.log");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // How many sets of an OID (written with its set bit) the log holds from line `from` on.
    int SetsOf(std::uint32_t oidWithSetBit, std::size_t from = 0) {
        char key[24];
        std::snprintf(key, sizeof key, " S 0x%08X ", oidWithSetBit);
        const auto lines = DriverLog();
        int n = 0;
        for (std::size_t i = from; i < lines.size(); ++i) n += lines[i].find(key) != std::string::npos;
        return n;
    }

    std::unique_ptr<sim::Daemon> daemon_;
};

}  // namespace zentrel::test
