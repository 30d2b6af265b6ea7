// Who configures the adapter: the Zero Configuration state, the two hand-over commands with the
// user's rights and the service's states, the first-run choices, the access-point defaults and
// the hand-over to the soft access point through the launcher.
#include <gmock/gmock.h>

#include "../actions/AgentFixture.h"
#include "app/ConfigTool.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/services/ServiceManager.h"
#include "platform/system/Launcher.h"
#include "platform/system/MachineInfo.h"
#include "settings/RegSchema.h"
#include "ui/QuPropSheet.h"

namespace zentrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Relative to HKEY_LOCAL_MACHINE. SetUp creates the key and puts the same path in G_strAdapterKey,
// so what the tests read through adapter_ is the key the tested code works on.
constexpr char kAdapterKey[] = "System\\CurrentControlSet\\Control\\Class\\{4D36E972}\\0007";
// Shared by G_strAdapterGuid and by the helpers that build the interface path; if the two
// differed, the tests would set up one interface and the program would look at another.
constexpr char kGuid[] = "{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}";

int g_nQueued = 0;
// Stands in for the program's queue hook: counts the request without applying it. The receiver of
// the setting has to free it, so this must do so even though it looks at nothing in it.
void CountQueued(ProfileSetting* p) {
    ++g_nQueued;
    FreeProfileSetting(p);
}

class ConfigToolTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        SetAdministrator(true);
        G_strAdapterKey = kAdapterKey;
        G_strAdapterGuid = kGuid;
        // -1 is none of the states 0, 1 and 2 that GetConfigToolState is checked for here, so a
        // command that did nothing can be told from one that stored its result.
        G_enumConfigTool = -1;
        g_nQueued = 0;
        G_pfnQueueProfile = CountQueued;
        ASSERT_EQ(reg::createKey(reg::hklm(), kAdapterKey, reg::kAllAccess, adapter_), reg::kSuccess);
        sys::setLauncher(&launcher_);
        // Last on purpose: whatever starts here finds the globals, the adapter key and the test
        // launcher already in place.
        Start();
    }
    // Takes back the global pointers before the fixture goes away. The launcher is a member of
    // this object, so leaving it installed would give the next test a dangling pointer.
    void TearDown() override {
        sys::setLauncher(nullptr);
        G_pfnQueueProfile = nullptr;
        G_strAdapterKey.clear();
        G_strAdapterGuid.clear();
        adapter_.close();
        AgentTest::TearDown();
    }
    // Keeps the two sources of the user's rights in step: the group list in the machine record and
    // the flag the program has already worked out from it. Changing only one would leave a user
    // who is an administrator in one place and not in the other.
    void SetAdministrator(bool admin) {
        sys::MachineInfo info;
        if (admin) info.user.groups.push_back({std::string(sys::kAdministratorsSid), 16});
        ASSERT_TRUE(sys::writeMachineInfo(info));
        G_bAdministrator = admin;
    }
    // Also used to put the service into another state in the middle of a test: registering the
    // same name again is how a running service becomes a stopped or disabled one.
    void Service(std::uint32_t state, std::uint32_t startType = svc::kAutoStart) {
        ASSERT_EQ(svc::registerService(
                      {kZeroConfigService, "Wireless Zero Configuration", state, startType, false}),
                  svc::kSuccess);
    }
    // Needs an earlier Service() call, since the entry is dereferenced directly. It returns a
    // copy, so call it again after a command to see the new state.
    static svc::ServiceEntry ServiceNow() { return *svc::findService(kZeroConfigService); }
    // The interface key with "ControlFlags" (no value when flags is negative).
    void InterfaceKey(long long flags) {
        reg::Key key;
        ASSERT_EQ(
            reg::createKey(reg::hklm(), std::string(REGSTR_KEY_WZC_INTERFACES) + kGuid, reg::kAllAccess, key),
            reg::kSuccess);
        // The parameter is wider than the 32-bit value so that a negative marker cannot collide
        // with real flags. The key itself has been created by now, which gives the case of a key
        // without the value.
        if (flags >= 0) {
            const auto v = static_cast<std::uint32_t>(flags);
            ASSERT_EQ(reg::setValue(key, REGSTR_WZC_CONTROL_FLAGS, reg::kDword, &v, 4), reg::kSuccess);
        }
    }
    // Empty when the key or the value is missing or the value is not a DWORD, so a comparison with
    // a number fails in those cases and does not pass on a default of 0.
    static std::optional<std::uint32_t> ControlFlags() {
        reg::Key key;
        if (reg::openKey(reg::hklm(), std::string(REGSTR_KEY_WZC_INTERFACES) + kGuid, reg::kRead, key))
            return {};
        std::uint32_t v = 0, type = 0, size = 4;
        if (reg::queryValue(key, REGSTR_WZC_CONTROL_FLAGS, &type, &v, &size) || type != reg::kDword)
            return {};
        return v;
    }
    void InstallerChoice(const char* name, std::uint32_t value) {
        reg::Key key;
        ASSERT_EQ(reg::createKey(reg::hklm(), REGSTR_KEY_INSTALLSHIELD, reg::kAllAccess, key), reg::kSuccess);
        ASSERT_EQ(reg::setValue(key, name, reg::kDword, &value, 4), reg::kSuccess);
    }
    // Reads from the adapter key, or from a subkey of it when one is named. The two bracketed
    // markers keep a missing key, a missing value and a value holding empty text apart, which the
    // access-point tests depend on.
    std::string Text(const char* name, const char* subkey = nullptr) {
        reg::Key key;
        if (subkey) {
            if (reg::openKey(adapter_, subkey, reg::kRead, key)) return "<no key>";
        }
        std::string out;
        return reg::readText(subkey ? key : adapter_, name, out) ? out : "<missing>";
    }

    reg::Key adapter_;
    sys::TestLauncher launcher_;
};

// Expected order of the decision: an OS before XP or a service that is not running gives 0,
// whatever the flags. After that a missing interface key or a set 0x8000 bit gives 2, and a key
// with that bit clear or without the value gives 1. For example, 0x8001 gives 2 and 0x0001 gives
// 1.
TEST_F(ConfigToolTest, StateFollowsTheOsTheServiceAndTheInterfaceFlag) {
    struct Case {
        const char* name;
        int os;
        std::optional<std::uint32_t> service;  // state; none: not installed
        long long flags;                       // -2: no interface key, -1: no value
        int expected;
    } cases[] = {
        {"Windows 2000", OS_WIN2000, svc::kRunning, 0x8000, 0},
        {"no service", OS_WINXP, std::nullopt, 0x8000, 0},
        {"service stopped", OS_WINXP, svc::kStopped, 0x8000, 0},
        {"no interface key", OS_WINXP, svc::kRunning, -2, 2},
        {"flag set", OS_LATER_WORKSTATION, svc::kRunning, 0x8001, 2},
        {"flag clear", OS_WINXP, svc::kRunning, 0x0001, 1},
        {"no flags value", OS_WINXP, svc::kRunning, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts without the service and the interface key, otherwise the "no service"
        // and "no interface key" rows would see what an earlier row left. Results are ignored
        // because there may be nothing to delete.
        reg::deleteTree(reg::hklm(), "SOFTWARE\\Microsoft\\WZCSVC");
        reg::deleteKey(reg::hklm(), "SOFTWARE\\Microsoft\\WZCSVC");
        svc::removeService(kZeroConfigService);
        G_enumOsVersion = c.os;
        if (c.service) Service(*c.service);
        // -2 skips the helper altogether, while -1 goes through it and leaves a key with no value.
        if (c.flags > -2) InterfaceKey(c.flags);
        EXPECT_EQ(GetConfigToolState(), c.expected);
    }
    // A standard user reads the same state.
    SetAdministrator(false);
    // Rests on the last row of the table, which leaves XP, a running service and a key without
    // flags, hence 1. A row added after it changes this expectation.
    EXPECT_EQ(GetConfigToolState(), 1);
}

// The bit is added to what is there: 0x0011 with 0x8000 becomes 0x8011, so the other flags must
// survive. The service starts as demand-start here so that the change to automatic can be seen.
TEST_F(ConfigToolTest, UseZeroConfigSetsTheFlagRestartsTheServiceAndMakesItAutomatic) {
    Service(svc::kRunning, svc::kDemandStart);
    InterfaceKey(0x0011);
    agent_->OnUseZeroConfig();
    EXPECT_EQ(ControlFlags(), 0x8011u);
    // Stopped to let go of the interface, then started again (the stand-in settles at once).
    EXPECT_EQ(ServiceNow().state, svc::kRunning);
    EXPECT_EQ(ServiceNow().startType, svc::kAutoStart);
    EXPECT_EQ(G_enumConfigTool, 2);
    EXPECT_EQ(GetConfigToolState(), 2);

    // A stopped service is started, even a disabled one; a set flag is left as it is.
    Service(svc::kStopped, svc::kDisabled);
    agent_->OnUseZeroConfig();
    EXPECT_EQ(ControlFlags(), 0x8011u);
    EXPECT_EQ(ServiceNow().state, svc::kRunning);
}

// A missing value counts as 0, so the result is exactly 0x8000. The state goes from 1, as in the
// "no flags value" row above, to 2.
TEST_F(ConfigToolTest, UseZeroConfigGivesAMissingFlagsValueTheBit) {
    Service(svc::kRunning);
    InterfaceKey(-1);
    agent_->OnUseZeroConfig();
    EXPECT_EQ(ControlFlags(), 0x8000u);
    EXPECT_EQ(GetConfigToolState(), 2);
}

// The 64-bit view is asked for only when both conditions hold. The end of the test drops one at a
// time: XP x64 without WOW64, then WOW64 on plain XP, and both must give 0, that is, no extra
// access flag.
TEST_F(ConfigToolTest, UseZeroConfigReachesThe64BitKeyOnXp64UnderWow64) {
    G_enumOsVersion = OS_WINXP64;
    G_bWow64 = 1;
    EXPECT_EQ(ConfigToolRegistryView(), kKeyWow64_64Key);
    Service(svc::kRunning);
    InterfaceKey(0);
    agent_->OnUseZeroConfig();
    EXPECT_EQ(ControlFlags(), 0x8000u);
    G_bWow64 = 0;
    EXPECT_EQ(ConfigToolRegistryView(), 0u);
    G_enumOsVersion = OS_WINXP;
    G_bWow64 = 1;
    EXPECT_EQ(ConfigToolRegistryView(), 0u);
}

// The reverse hand-over. Demand start matters as much as the stop, because an automatic service
// would be running again after the next boot. The interface flag stays set; the state is still 0,
// as a stopped service outweighs it.
TEST_F(ConfigToolTest, UseThisUtilityStopsTheServiceAndAppliesTheStoredSettings) {
    Service(svc::kRunning, svc::kAutoStart);
    InterfaceKey(0x8000);
    G_enumConfigTool = 2;
    agent_->OnUseThisUtility();
    EXPECT_EQ(ServiceNow().state, svc::kStopped);
    EXPECT_EQ(ServiceNow().startType, svc::kDemandStart);
    EXPECT_EQ(ControlFlags(), 0x8000u);  // not touched
    EXPECT_EQ(G_enumConfigTool, 0);
    // One call of the queue hook shows that the stored settings were handed over for applying
    // exactly once.
    EXPECT_EQ(g_nQueued, 1);
}

TEST_F(ConfigToolTest, TheCommandsNeedAnAdministratorAndNoModalDialog) {
    Service(svc::kRunning, svc::kAutoStart);
    InterfaceKey(0);
    SetAdministrator(false);
    agent_->OnUseZeroConfig();
    agent_->OnUseThisUtility();
    EXPECT_EQ(ControlFlags(), 0u);
    EXPECT_EQ(ServiceNow().state, svc::kRunning);
    EXPECT_EQ(G_enumConfigTool, -1);
    EXPECT_EQ(g_nQueued, 0);

    // The rights are given back first, so in this half only the dialog flag can be what holds the
    // commands back.
    SetAdministrator(true);
    agent_->m_bDialogRunning = TRUE;
    agent_->OnUseZeroConfig();
    agent_->OnUseThisUtility();
    agent_->OnSwitchToApMode();
    EXPECT_EQ(ControlFlags(), 0u);
    EXPECT_EQ(G_enumConfigTool, -1);
    // Only OnSwitchToApMode would start a program, so this is the check that it was refused too.
    EXPECT_TRUE(launcher_.calls.empty());
}

// Choice 0 keeps the service running and is recorded as "0". Both 5 and a missing choice stop the
// service and are recorded as "1", so the marker holds the decision taken and not the raw
// installer value.
TEST_F(ConfigToolTest, FirstRunToolChoiceRunsOnceAndTreatsUnknownChoicesAsThisUtility) {
    struct Case {
        std::optional<std::uint32_t> select;
        const char* marker;
        std::uint32_t serviceAfter;
    } cases[] = {{0, "0", svc::kRunning}, {5, "1", svc::kStopped}, {std::nullopt, "1", svc::kStopped}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        // Without the marker the row counts as a first run. The installer's key has to go as well:
        // a 5 left from the second row gives the same result as no choice, and the third row would
        // pass without testing anything.
        reg::deleteValue(adapter_, REGSTR_RUNONCE_INIT_CONFIG_TOOL);
        reg::deleteTree(reg::hklm(), "SOFTWARE\\QUORIN");
        if (c.select) InstallerChoice(REGSTR_CONFIG_TOOL_SELECT, *c.select);
        Service(svc::kRunning, svc::kAutoStart);
        InterfaceKey(0);
        RunOnceInitConfigTool();
        EXPECT_EQ(Text(REGSTR_RUNONCE_INIT_CONFIG_TOOL), c.marker);
        EXPECT_EQ(ServiceNow().state, c.serviceAfter);

        // Made once: the next start leaves everything alone.
        Service(svc::kStopped, svc::kDisabled);
        // The marker now exists, so even the row with choice 0 must leave the stopped, disabled
        // service as it is.
        RunOnceInitConfigTool();
        EXPECT_EQ(ServiceNow().state, svc::kStopped);
        EXPECT_EQ(ServiceNow().startType, svc::kDisabled);
    }
    // Before XP there is no choice to make.
    reg::deleteValue(adapter_, REGSTR_RUNONCE_INIT_CONFIG_TOOL);
    G_enumOsVersion = OS_WIN2000;
    RunOnceInitConfigTool();
    EXPECT_EQ(Text(REGSTR_RUNONCE_INIT_CONFIG_TOOL), "<missing>");
}

// Only the choice 1 turns the setting on; 7 and a missing choice both end as 0. The one result
// goes to two words of the driver's configuration and to three text values of the adapter key, the
// run-once marker among them.
TEST_F(ConfigToolTest, FirstRunTxBurstChoiceReachesTheDriverAndTheAdapterKeyOnce) {
    struct Case {
        std::optional<std::uint32_t> select;
        std::uint32_t expected;
    } cases[] = {{1, 1}, {7, 0}, {std::nullopt, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        reg::deleteValue(adapter_, REGSTR_RUNONCE_INIT_CONFIG_TX_BURST);
        reg::deleteTree(reg::hklm(), "SOFTWARE\\QUORIN");
        if (c.select) InstallerChoice(REGSTR_CONFIG_TX_BURST_SELECT, *c.select);
        // The configuration is read and written as a whole, so the state before the call is kept
        // to show that the words not concerned came back with their old values.
        AdvancedConfig before{};
        ASSERT_TRUE(
            OidQueryInformation(QU_OID_802_11_QUERY_ADVANCED_CONFIG, &before, sizeof before, nullptr));
        log_.clear();
        RunOnceInitConfigTxBurst();
        AdvancedConfig after{};
        ASSERT_TRUE(OidQueryInformation(QU_OID_802_11_QUERY_ADVANCED_CONFIG, &after, sizeof after, nullptr));
        EXPECT_EQ(after.TxBurst, c.expected);
        EXPECT_EQ(after.AdhocOfdm, c.expected);
        EXPECT_EQ(after.BGProtection, before.BGProtection);  // the other words go back unchanged
        EXPECT_EQ(after.ShortSlotTime, before.ShortSlotTime);
        const std::string text = std::to_string(c.expected);
        EXPECT_EQ(Text(REGSTR_TX_BURST), text);
        EXPECT_EQ(Text(REGSTR_ADHOC_MODE), text);
        EXPECT_EQ(Text(REGSTR_RUNONCE_INIT_CONFIG_TX_BURST), text);

        // Clears what the first run sent, so an empty list afterwards means that the second run
        // set nothing in the driver.
        log_.clear();
        RunOnceInitConfigTxBurst();
        EXPECT_TRUE(Sets().empty());
    }
}

TEST_F(ConfigToolTest, ApDefaultsAreWrittenOnceInTableOrder) {
    WriteApDefaults();
    reg::Key ap;
    ASSERT_EQ(reg::openKey(adapter_, REGSTR_KEY_AP_DEFAULT, reg::kAllAccess, ap), reg::kSuccess);
    std::vector<std::string> names;
    std::string name;
    // Enumerates by position until the first call that fails, so the list shows the order in which
    // the values were created.
    for (std::uint32_t i = 0; reg::enumValue(ap, i, name, nullptr, nullptr, nullptr) == reg::kSuccess; ++i)
        names.push_back(name);
    // The second "TXPower" overwrites the first in its place.
    EXPECT_THAT(
        names,
        ElementsAre("SSID", "WirelessMode", "TXBurst", "TransRate", "TurboRate", "BGProtection", "ShortSlot",
                    "Channel", "PreambleType", "TXPower", "RtsThresh", "FragThresh", "AuthenType",
                    "Encryption", "WPAPSK", "WEPKey1Type", "WEPKey2Type", "WEPKey3Type", "WEPKey4Type",
                    "WEPKeyUse", "WEPKey1", "WEPKey2", "WEPKey3", "WEPKey4", "RekeyInterval", "RekeyMethod",
                    "RadiusIP", "RadiusPort", "RadiusKey", "AccessControlPolicy", "AccessControlList",
                    "WdsEnable", "WdsList", "AutoChannelSelect", "NoForwarding", "HideSSID", "BeaconPeriod"));
    // 38 rows give the 37 names above, because "TXPower" occurs twice. Row 26 is the second one,
    // between "RekeyMethod" and "RadiusIP"; it replaces the data but creates no new entry there.
    ASSERT_EQ(G_nApDefaultCount, 38);
    EXPECT_STREQ(G_ApDefaultTable[26].pszName, "TXPower");
    // The default world's adapter has the MAC address 00:5A:17:50:00:0A.
    EXPECT_EQ(Text("SSID", REGSTR_KEY_AP_DEFAULT), "SoftAP-0A");
    EXPECT_EQ(Text("RtsThresh", REGSTR_KEY_AP_DEFAULT), "2347");
    EXPECT_EQ(Text("BeaconPeriod", REGSTR_KEY_AP_DEFAULT), "100");
    // The first byte starts as 0xEE so that the 0 found later must have been written by the query.
    // An empty multi-string is stored as its single closing zero byte, hence size 1.
    std::uint8_t data[8] = {0xEE};
    std::uint32_t type = 0, size = sizeof data;
    ASSERT_EQ(reg::queryValue(ap, "WdsList", &type, data, &size), reg::kSuccess);
    EXPECT_EQ(type, reg::kMultiSz);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(data[0], 0);
    // The size is both input and output and holds 1 after the last query, so it must be set back
    // to the size of the buffer.
    size = sizeof data;
    ASSERT_EQ(reg::queryValue(ap, "WPAPSK", &type, data, &size), reg::kSuccess);
    EXPECT_EQ(type, reg::kSz);
    EXPECT_EQ(size, 0u);

    // An existing "ApDefault" is left alone.
    ASSERT_EQ(reg::writeText(ap, "SSID", "Mine"), reg::kSuccess);
    // One value changed and one removed: the second call must neither reset the first nor fill in
    // the second. The existence of the key alone decides.
    ASSERT_EQ(reg::deleteValue(ap, "BeaconPeriod"), reg::kSuccess);
    WriteApDefaults();
    EXPECT_EQ(Text("SSID", REGSTR_KEY_AP_DEFAULT), "Mine");
    EXPECT_EQ(Text("BeaconPeriod", REGSTR_KEY_AP_DEFAULT), "<missing>");
}

// With an empty path, a missing check would make these functions work on the root of
// HKEY_LOCAL_MACHINE itself. So the test looks there for a stray subkey and for stray values.
TEST_F(ConfigToolTest, NothingIsWrittenWithoutAnAdapterKey) {
    G_strAdapterKey.clear();
    WriteApDefaults();
    RunOnceInitConfigTxBurst();
    SaveDefaultSettings();
    LoadApDefaultSettings();
    reg::Key key;
    EXPECT_NE(reg::openKey(reg::hklm(), REGSTR_KEY_AP_DEFAULT, reg::kRead, key), reg::kSuccess);
    // Starts at 99 so that the 0 checked below has to come from the query.
    std::uint32_t values = 99;
    ASSERT_EQ(reg::queryInfo(reg::hklm(), nullptr, &values), reg::kSuccess);
    EXPECT_EQ(values, 0u);
}

// Follows the whole switch: stop the service, copy the station's values to the default subkey,
// load the access point's values over them, set the operating mode in registry and driver, start
// the tool and exit. Saving has to come before loading, or "HomeNet" would already be overwritten.
TEST_F(ConfigToolTest, SwitchToApModeSavesTheStationLoadsTheAccessPointAndStartsTheSwapTool) {
    Service(svc::kRunning, svc::kAutoStart);
    ASSERT_EQ(reg::writeText(adapter_, "SSID", "HomeNet"), reg::kSuccess);
    ASSERT_EQ(reg::writeText(adapter_, "WPAPSK", "12345678"), reg::kSuccess);
    reg::Key def;
    ASSERT_EQ(reg::createKey(adapter_, REGSTR_KEY_DEFAULT, reg::kAllAccess, def), reg::kSuccess);
    WriteApDefaults();
    // Drops the driver calls made so far, so the single operating-mode request counted below
    // belongs to the switch.
    log_.clear();

    agent_->OnSwitchToApMode();

    EXPECT_EQ(ServiceNow().state, svc::kStopped);
    EXPECT_EQ(ServiceNow().startType, svc::kDemandStart);
    EXPECT_TRUE(agent_->m_bKeepDefault);
    EXPECT_EQ(Text("SSID", REGSTR_KEY_DEFAULT), "HomeNet");
    EXPECT_EQ(Text("WPAPSK", REGSTR_KEY_DEFAULT), "12345678");
    EXPECT_EQ(Text("SSID"), "SoftAP-0A");
    // The access point's empty key must replace the station's pass-phrase; if empty defaults were
    // skipped, "12345678" would still stand here.
    EXPECT_EQ(Text("WPAPSK"), "");
    EXPECT_EQ(Text(REGSTR_OP_MODE), "1");
    ASSERT_EQ(SetsOf(QU_OID_802_11_SET_OP_MODE).size(), 1u);
    EXPECT_EQ(Word(SetsOf(QU_OID_802_11_SET_OP_MODE)[0].payloadHex), 1u);

    ASSERT_EQ(launcher_.calls.size(), 1u);
    const auto& call = launcher_.calls[0];
    EXPECT_EQ(call.kind, sys::TestLauncher::Call::kProcess);
    EXPECT_EQ(call.application, "QuToggle.exe");
    EXPECT_EQ(call.commandLine, "\"QuToggle.exe\" ON QuStation QuBaseUI \"Quorin Wireless\"");
    // The quotes around the title in the command line keep "Quorin Wireless" one argument; without
    // them the tool would get six instead of five.
    EXPECT_THAT(call.arguments,
                ElementsAre("QuToggle.exe", "ON", "QuStation", "QuBaseUI", "Quorin Wireless"));
    EXPECT_EQ(call.show, sys::kShowMinimized);
    // Exit ran: the agent's loop was told to end.
    EXPECT_EQ(agent_->GetModalResult(), 1);
}

// Here nothing creates the default subkey beforehand, so the save has to create it itself or the
// station's settings would be lost when the access point's are loaded.
TEST_F(ConfigToolTest, SwitchToApModeKeepsTheStationSettingsEvenWithoutADefaultKey) {
    ASSERT_EQ(reg::writeText(adapter_, "SSID", "HomeNet"), reg::kSuccess);
    WriteApDefaults();
    agent_->OnSwitchToApMode();
    EXPECT_EQ(Text("SSID", REGSTR_KEY_DEFAULT), "HomeNet");
    EXPECT_EQ(Text("SSID"), "SoftAP-0A");
    EXPECT_EQ(launcher_.calls.size(), 1u);
}

// Passes the setting on to the agent's own queue and runs it at once, so a test sees the driver
// calls without a message loop. Nothing is executed if queueing fails.
void QueueOnAgent(ProfileSetting* p) {
    if (G_pHideDlg->QueueAction(ACTION_PROFILE, p)) G_pHideDlg->ActionExec();
}

TEST_F(ConfigToolTest, TakingControlBackAppliesTheStoredProfileWithTheAdapterLevelSettings) {
    Service(svc::kRunning, svc::kAutoStart);
    for (auto [name, text] : {std::pair{"SSID", "Zentrel-WPA2"},
                              {"NetworkType", "1"},
                              {"AuthenType", "7"},
                              {"Encryption", "6"},
                              {"WPAPSK", "zentrel-wpa2-psk"},
                              {"WirelessMode", "1"}})
        ASSERT_EQ(reg::writeText(adapter_, name, text), reg::kSuccess);
    // Replaces the counting hook from SetUp and must come before the command, otherwise the
    // profile would be freed without reaching the driver.
    G_pfnQueueProfile = QueueOnAgent;
    agent_->OnUseThisUtility();
    const auto sets = Sets();
    // Fatal on purpose: the next check steps back six entries from the end, which needs at least
    // that many.
    ASSERT_GE(sets.size(), 7u);
    // Only the tail of the sequence is fixed. The SSID comes last because setting it makes the
    // driver associate, so the mode, rates and other settings must be in place by then.
    EXPECT_THAT(std::vector<std::uint32_t>(sets.end() - 6, sets.end()),
                ElementsAre(QU_OID_802_11_SET_PHY_MODE, QU_OID_802_11_SET_ADVANCED_CONFIG,
                            S(OID_802_11_DESIRED_RATES), QU_OID_802_11_SET_SUPPORT_RATES,
                            QU_OID_802_11_SET_CCX_CONTROL, S(OID_802_11_SSID)));
    EXPECT_EQ(Word(SetsOf(QU_OID_802_11_SET_PHY_MODE)[0].payloadHex), 1u);
    EXPECT_EQ(SetsOf(S(OID_802_11_DESIRED_RATES))[0].payloadHex, "160b040200000000");
    EXPECT_EQ(G_bAegisInUse, 1);
    // The action has been taken off the queue, and the applied profile is remembered as the last
    // one.
    EXPECT_TRUE(G_arrAction.empty());
    ASSERT_NE(G_pLastProfile, nullptr);
}

}  // namespace
}  // namespace zentrel::test
