/*
 * Checks the tables of supported cards and the search that matches present devices against them.
 * The helper plug() builds a device, its registry key and its driver endpoint on a test machine;
 * search() then runs SearchCard, which publishes the adapter it settles on through globals for
 * family, bus, device path, GUID and registry key. A card counts when its first hardware ID is in
 * a table and its driver answers; when several do, a chooser may decide. Because the results are
 * globals, the tests preset them to tell a fresh write from a leftover.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <set>

#include "FakeEndpoint.h"
#include "TestMachine.h"
#include "adapter/CardSearch.h"
#include "app/OsFacts.h"
#include "platform/devices/DeviceSet.h"
#include "platform/registry/RegRules.h"
#include "platform/system/Machine.h"
#include "platform/system/MachineInfo.h"

namespace {

namespace devs = zentrel::devs;
namespace reg = zentrel::reg;
using zentrel::test::FakeEndpoint;
using zentrel::test::ScopedEndpoint;

// The Windows setup class of network adapters. A device's driver value is this GUID, a backslash
// and an instance such as 0001, and the same text names its subkey under the Class key.
constexpr const char* kNetClass = "{4d36e972-e325-11ce-bfc1-08002be10318}";
constexpr const char* kGuidA = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kGuidB = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

TEST(CardTablesTest, FormCountAndFamilyMapping) {
    ASSERT_EQ(G_nPciCardTableCount, 4);
    ASSERT_EQ(G_nUsbCardTableCount, 29);
    // The 21 characters are a bus name and backslash (0 to 3), a prefix (4 to 7), four hex digits
    // (8 to 11), a second prefix (12 to 16) and four more digits (17 to 20). Digits must be upper
    // case.
    auto wellFormed = [](const char* id, const char* bus, const char* first, const char* second) {
        const std::string s(id);
        // The length is tested first, so the comparisons and the indexes up to 20 stay inside the
        // string.
        if (s.size() != 21 || s.compare(0, 4, std::string(bus) + "\\") != 0 || s.compare(4, 4, first) != 0 ||
            s.compare(12, 5, second) != 0)
            return false;
        for (int i : {8, 9, 10, 11, 17, 18, 19, 20})
            if (!std::isxdigit(static_cast<unsigned char>(s[i])) ||
                std::islower(static_cast<unsigned char>(s[i])))
                return false;
        return true;
    };
    for (int i = 0; i < G_nPciCardTableCount; ++i) {
        SCOPED_TRACE(G_PciCardTable[i].szHardwareId);
        EXPECT_TRUE(wellFormed(G_PciCardTable[i].szHardwareId, "PCI", "VEN_", "&DEV_"));
        // The family depends on the row position here, so a row inserted in the middle of either
        // table shifts these limits. In the USB table rows 0 to 21 are family 1 and rows 22 to 28
        // are family 5.
        EXPECT_EQ(G_PciCardTable[i].nFamily, i == 0 ? 0 : 4);
    }
    std::set<std::string> distinct;
    for (int i = 0; i < G_nUsbCardTableCount; ++i) {
        SCOPED_TRACE(G_UsbCardTable[i].szHardwareId);
        EXPECT_TRUE(wellFormed(G_UsbCardTable[i].szHardwareId, "USB", "VID_", "&PID_"));
        EXPECT_EQ(G_UsbCardTable[i].nFamily, i <= 21 ? 1 : 5);
        distinct.insert(G_UsbCardTable[i].szHardwareId);
    }
    EXPECT_STREQ(G_UsbCardTable[13].szHardwareId, G_UsbCardTable[21].szHardwareId);
    EXPECT_EQ(distinct.size(), 28u) << "only rows 13 and 21 repeat";
    for (int i = 0; i < G_nPciCardTableCount; ++i) distinct.insert(G_PciCardTable[i].szHardwareId);
    // 28 distinct USB IDs plus 4 PCI ones: the PCI rows do not repeat either.
    EXPECT_EQ(distinct.size(), 32u);
}

TEST(CardTablesTest, FamilyTable) {
    // The row index is the family number stored in the card tables: family 4, for instance, leads
    // to QB50, the device name opened on Windows 9x.
    const char* expected[6][4] = {
        {"QB100", "qb1009x.sys", "qb100.sys", "qb100.sys"},
        {"QB1U9", "qb1u9.sys", "qb100usb.sys", "qb100usb.sys"},
        {"QB300", "qb3009x.sys", "qb300.sys", "qb300.sys"},
        {"QB3U9", "qb3u9.sys", "qb300usb.sys", "qb300usb.sys"},
        {"QB50", "qb509x.sys", "qb50.sys", "qb50.sys"},
        {"QB70", "qb70u9.sys", "qb70.sys", "qb70.sys"},
    };
    ASSERT_EQ(G_nAdapterFamilyTableCount, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(G_AdapterFamilyTable[i].szDeviceName, expected[i][0]);
        EXPECT_STREQ(G_AdapterFamilyTable[i].szDriver9x, expected[i][1]);
        EXPECT_STREQ(G_AdapterFamilyTable[i].szDriver2000, expected[i][2]);
        EXPECT_STREQ(G_AdapterFamilyTable[i].szDriverXp, expected[i][3]);
    }
}

// Stands in for the selection dialog: it answers with a preset choice and notes the state of the
// search at the moment it is called.
class RecordingChooser : public ICardChooser {
public:
    // Keeps a pointer to the fixture's flag, not its value, so that ChooseCard reads what the
    // search has set by then.
    explicit RecordingChooser(int* dialogFlag) : dialogFlag_(dialogFlag) {}
    std::uint32_t ChooseCard(const devs::DevInfoSet& set,
                             const std::vector<std::uint32_t>& candidates) override {
        ++calls;
        seen = candidates;
        dialogRunningDuringCall = *dialogFlag_;
        setValid = set.isValid();
        // A pick of -1 gives candidates[0] and -2 gives candidates[1]. A pick such as 7 goes back
        // unchanged, which lets a test return a number that was never offered.
        return pick < 0 ? candidates.at(static_cast<std::size_t>(-pick - 1))
                        : static_cast<std::uint32_t>(pick);
    }
    int pick = -1;  // negative: candidates[-pick - 1]; else returned as is
    int calls = 0;
    std::vector<std::uint32_t> seen;
    // Starts at -1, which is neither flag value, so a chooser that was not called cannot be
    // mistaken for one that saw the flag at 0.
    int dialogRunningDuringCall = -1;
    bool setValid = false;

private:
    int* dialogFlag_;
};

class CardSearchTest : public zentrel::test::MachineTest {
protected:
    // The search writes process-wide globals, so the results of an earlier test must go. A family
    // of -1 means that none has been found.
    void SetUp() override {
        MachineTest::SetUp();
        AdapterFamily = -1;
        G_bUsbDevice = 0;
        std::memset(G_szDevicePath, 0, sizeof G_szDevicePath);
        G_strAdapterGuid.clear();
        G_strAdapterKey.clear();
        G_enumOsVersion = OS_WINXP;
    }

    // The tests fill this by position, with the three flags last in the order loaded, present,
    // writeKey. Reordering the fields would silently change what the cases mean.
    struct Card {
        std::string instanceId;
        std::string hardwareId;
        std::string instance;  // driver key instance "0001"
        std::string guid;      // NetCfgInstanceId; empty: none written
        bool loaded = true;    // the driver serves the device path
        bool present = true;
        bool writeKey = true;
    };

    // The device, its driver key (NT layout) and, when loaded, its driver.
    void plug(const Card& c) {
        devs::DeviceEntry d;
        d.instanceId = c.instanceId;
        d.present = c.present;
        // The second ID is a generic one that is in neither card table; the card's own ID must
        // stay first to be recognised.
        d.hardwareIds = {c.hardwareId, "PCI\\CC_028000"};
        d.friendlyName = "Card " + c.instanceId;
        d.driver = std::string(kNetClass) + "\\" + c.instance;
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(devs::addDevice(d), devs::kOk);
        if (c.writeKey) {
            reg::Key key;
            ASSERT_EQ(reg::createKey(reg::hklm(), "System\\CurrentControlSet\\Control\\Class\\" + *d.driver,
                                     reg::kAllAccess, key),
                      reg::kSuccess);
            if (!c.guid.empty()) {
                ASSERT_EQ(reg::writeText(key, "NetCfgInstanceId", c.guid), reg::kSuccess);
            }
        }
        // The endpoint is registered under the GUID because the NT device path is built from it;
        // without a GUID there is no name to serve.
        if (c.loaded && !c.guid.empty()) endpoint(c.guid);
    }
    void endpoint(const std::string& name) {
        endpoints_.push_back(std::make_unique<ScopedEndpoint>(name, std::make_shared<FakeEndpoint>()));
    }
    int search(ICardChooser* chooser = nullptr) {
        // The search reports through the two fixture flags, which is why the tests can read them
        // afterwards. A null chooser is allowed.
        CardSearchContext ctx{cardChanged_, dialogRunning_, chooser};
        return SearchCard(ctx);
    }
    std::string classKey(const char* instance) {
        return std::string("System\\CurrentControlSet\\Control\\Class\\") + kNetClass + "\\" + instance;
    }

    int cardChanged_ = 0;
    int dialogRunning_ = 0;
    // Clearing this list takes the drivers away while the devices and their registry keys stay.
    std::vector<std::unique_ptr<ScopedEndpoint>> endpoints_;
};

TEST_F(CardSearchTest, OneAdapterSetsEveryGlobal) {
    plug({"PCI\\1", "PCI\\VEN_5A17&DEV_0501", "0001", kGuidA});
    RecordingChooser chooser(&dialogRunning_);
    ASSERT_EQ(search(&chooser), 1);
    // A single usable adapter is taken without asking.
    EXPECT_EQ(chooser.calls, 0);
    EXPECT_EQ(AdapterFamily, 4);
    EXPECT_EQ(G_bUsbDevice, 0);
    EXPECT_STREQ(G_szDevicePath, (std::string("\\\\.\\") + kGuidA).c_str());
    EXPECT_EQ(G_strAdapterGuid, kGuidA);
    EXPECT_EQ(G_strAdapterKey, classKey("0001"));
    EXPECT_EQ(cardChanged_, 0);
    EXPECT_EQ(IsSelDeviceExist(), 1);
}

TEST_F(CardSearchTest, TwoAdaptersAskTheChooserAndTakeItsChoice) {
    plug({"PCI\\1", "PCI\\VEN_5A17&DEV_0100", "0001", kGuidA});
    plug({"USB\\2", "USB\\VID_5A17&PID_7003", "0002", kGuidB});
    RecordingChooser chooser(&dialogRunning_);
    // The second candidate, so that taking the first by default would not pass.
    chooser.pick = -2;
    ASSERT_EQ(search(&chooser), 1);
    EXPECT_EQ(chooser.calls, 1);
    EXPECT_EQ(chooser.seen, (std::vector<std::uint32_t>{0, 1}));
    // The flag is raised just for the duration of the choice: 1 inside the call, 0 once the search
    // is over.
    EXPECT_EQ(chooser.dialogRunningDuringCall, 1);
    EXPECT_TRUE(chooser.setValid);
    EXPECT_EQ(dialogRunning_, 0);
    EXPECT_STREQ(G_szDevicePath, (std::string("\\\\.\\") + kGuidB).c_str());
    EXPECT_EQ(G_strAdapterGuid, kGuidB);
    EXPECT_EQ(G_bUsbDevice, 1);
    EXPECT_EQ(AdapterFamily, 5);
    EXPECT_EQ(G_strAdapterKey, classKey("0002"));
}

TEST_F(CardSearchTest, ChoiceOutsideTheCandidatesAndNoChooserTakeTheFirst) {
    plug({"PCI\\1", "PCI\\VEN_5A17&DEV_0100", "0001", kGuidA});
    plug({"USB\\2", "USB\\VID_5A17&PID_7003", "0002", kGuidB});
    RecordingChooser chooser(&dialogRunning_);
    // 7 is not among the offered 0 and 1, so the answer is ignored and the first candidate wins.
    chooser.pick = 7;
    ASSERT_EQ(search(&chooser), 1);
    EXPECT_EQ(G_strAdapterGuid, kGuidA);
    EXPECT_EQ(AdapterFamily, 0);
    // Emptied so that the GUID found below must come from the second search.
    G_strAdapterGuid.clear();
    ASSERT_EQ(search(nullptr), 1);
    EXPECT_EQ(G_strAdapterGuid, kGuidA);
    EXPECT_EQ(dialogRunning_, 0);
}

TEST_F(CardSearchTest, AdapterWhoseDriverDoesNotAnswerIsNotOffered) {
    plug({"PCI\\1", "PCI\\VEN_5A17&DEV_0100", "0001", kGuidA, /*loaded=*/false});
    plug({"USB\\2", "USB\\VID_5A17&PID_1105", "0002", kGuidB});
    RecordingChooser chooser(&dialogRunning_);
    // Both cards are in the tables, but the first has no endpoint. With one adapter left there is
    // nothing to choose.
    ASSERT_EQ(search(&chooser), 1);
    EXPECT_EQ(chooser.calls, 0);
    EXPECT_EQ(G_strAdapterGuid, kGuidB);
    EXPECT_EQ(AdapterFamily, 1);
}

TEST_F(CardSearchTest, FailedSearchLeavesTheGlobals) {
    // Each case spoils one condition of an otherwise usable card; the last has a vendor number one
    // digit off.
    const struct {
        const char* name;
        Card card;
    } cases[] = {
        {"driver not loaded", {"PCI\\1", "PCI\\VEN_5A17&DEV_0100", "0001", kGuidA, false}},
        {"no NetCfgInstanceId", {"PCI\\1", "PCI\\VEN_5A17&DEV_0100", "0001", "", true}},
        {"no driver key", {"PCI\\1", "PCI\\VEN_5A17&DEV_0100", "0001", kGuidA, true, true, false}},
        {"not present", {"PCI\\1", "PCI\\VEN_5A17&DEV_0100", "0001", kGuidA, true, false}},
        {"not ours", {"PCI\\1", "PCI\\VEN_5A18&DEV_0100", "0001", kGuidA}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine directory per case keeps the device of one case out of the next. It is
        // removed at the end of the iteration, hence the switch back to the fixture's machine
        // after the loop.
        zentrel::test::TempDir dir;
        zentrel::sys::setMachineDir(dir.path());
        // The cases share a GUID, so a driver left from the previous case would answer for this
        // one.
        endpoints_.clear();
        plug(c.card);
        // Recognisable old values: a search that writes some results before it fails would show up
        // in the comparisons below.
        AdapterFamily = 3;
        G_bUsbDevice = 1;
        std::strcpy(G_szDevicePath, "\\\\.\\previous");
        G_strAdapterGuid = "previous";
        G_strAdapterKey = "previous key";
        cardChanged_ = 0;
        EXPECT_EQ(search(), 0);
        EXPECT_EQ(AdapterFamily, 3);
        EXPECT_EQ(G_bUsbDevice, 1);
        EXPECT_STREQ(G_szDevicePath, "\\\\.\\previous");
        EXPECT_EQ(G_strAdapterGuid, "previous");
        EXPECT_EQ(G_strAdapterKey, "previous key");
        EXPECT_EQ(cardChanged_, 0);
    }
    zentrel::sys::setMachineDir(machine());
}

TEST_F(CardSearchTest, OnlyTheFirst21CharactersOfTheFirstIdCount) {
    // The first ID matches on "PCI\VEN_5A17&DEV_0502", exactly 21 characters, and what follows is
    // ignored. The lower-case row shows that case does not matter. "DEV_050" makes 20 characters,
    // one short of a table entry, and finds nothing.
    const struct {
        const char* hardwareId;
        int found;
        int family;
    } cases[] = {
        {"PCI\\VEN_5A17&DEV_0502&SUBSYS_00015A17&REV_01", 1, 4},
        {"pci\\ven_5a17&dev_0100&subsys_1", 1, 0},
        {"USB\\VID_5A17&PID_110D&REV_0001", 1, 1},
        {"USB\\VID_5A19&PID_7201", 1, 5},
        {"PCI\\VEN_5A17&DEV_050", 0, -1},
        {"PCI\\VEN_5A17&DEV_0503", 0, -1},
        {"USB\\VID_5A17&PID_7007", 0, -1},
        {"", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hardwareId);
        zentrel::test::TempDir dir;
        zentrel::sys::setMachineDir(dir.path());
        endpoints_.clear();
        // Reset so that the rows that find nothing can prove the family was left alone.
        AdapterFamily = -1;
        plug({"DEV\\1", c.hardwareId, "0001", kGuidA});
        EXPECT_EQ(search(), c.found);
        EXPECT_EQ(AdapterFamily, c.family);
    }
    zentrel::sys::setMachineDir(machine());

    // A supported ID that is not the first of the list does not count.
    devs::DeviceEntry d;
    d.instanceId = "DEV\\2";
    d.hardwareIds = {"PCI\\VEN_1234&DEV_0001", "PCI\\VEN_5A17&DEV_0100"};
    d.driver = std::string(kNetClass) + "\\0003";
    ASSERT_EQ(devs::addDevice(d), devs::kOk);
    reg::Key key;
    ASSERT_EQ(reg::createKey(reg::hklm(), classKey("0003"), reg::kAllAccess, key), reg::kSuccess);
    ASSERT_EQ(reg::writeText(key, "NetCfgInstanceId", kGuidA), reg::kSuccess);
    // Key, GUID and driver are now in place, so the order of the hardware IDs is the one thing
    // that keeps this device from being found.
    endpoint(kGuidA);
    EXPECT_EQ(search(), 0);
}

TEST_F(CardSearchTest, Windows9xUsesTheFamilyDeviceNameAndTheServicesClassKey) {
    for (int osClass : {OS_WIN98SE, OS_WINME}) {
        SCOPED_TRACE(osClass);
        zentrel::test::TempDir dir;
        zentrel::sys::setMachineDir(dir.path());
        endpoints_.clear();
        G_enumOsVersion = osClass;
        G_strAdapterGuid.clear();
        G_strAdapterKey.clear();
        // No driver key and no NetCfgInstanceId: the 9x path needs neither.
        plug({"PCI\\1", "PCI\\VEN_5A17&DEV_0500", "0000", "", true, true, false});
        // The card is family 4, whose device name is QB50, so the driver must answer under that
        // name instead of a GUID.
        endpoint("QB50");
        ASSERT_EQ(search(), 1);
        EXPECT_STREQ(G_szDevicePath, "\\\\.\\QB50");
        EXPECT_EQ(G_strAdapterGuid, "");
        // The key path is put together from the driver value of the device; the key itself was not
        // created. It lies under Services\Class here, where the NT systems use Control\Class.
        EXPECT_EQ(G_strAdapterKey,
                  std::string("System\\CurrentControlSet\\Services\\Class\\") + kNetClass + "\\0000");
        EXPECT_EQ(AdapterFamily, 4);
    }
    zentrel::sys::setMachineDir(machine());
}

TEST_F(CardSearchTest, ClassesWithoutADevicePathFindNothing) {
    plug({"PCI\\1", "PCI\\VEN_5A17&DEV_0500", "0001", kGuidA});
    // Both the GUID path and the family name can be opened, so a search that finds nothing owes it
    // to the Windows class alone.
    endpoint("QB50");
    for (int osClass : {OS_UNKNOWN, OS_WIN95, OS_WIN98, OS_WINNT4}) {
        G_enumOsVersion = osClass;
        EXPECT_EQ(search(), 0) << osClass;
        EXPECT_EQ(AdapterFamily, -1);
    }
    // The same machine, untouched, is found as soon as the class is one with a GUID path.
    for (int osClass : {OS_WIN2000, OS_WIN2003, OS_WINXP64, OS_LATER_WORKSTATION, OS_LATER_SERVER}) {
        G_enumOsVersion = osClass;
        EXPECT_EQ(search(), 1) << osClass;
    }
}

TEST_F(CardSearchTest, CardChangedOnlyWhenAnotherAdapterIsFound) {
    plug({"PCI\\1", "PCI\\VEN_5A17&DEV_0500", "0001", kGuidA});
    ASSERT_EQ(search(), 1);
    EXPECT_EQ(cardChanged_, 0) << "the first search has no previous key";
    ASSERT_EQ(search(), 1);
    EXPECT_EQ(cardChanged_, 0);

    // The first card leaves, another arrives.
    ASSERT_EQ(devs::setDevicePresent("PCI\\1", false), devs::kOk);
    plug({"USB\\2", "USB\\VID_5A17&PID_1100", "0002", kGuidB});
    ASSERT_EQ(search(), 1);
    // The stored key went from instance 0001 to 0002. A changed key counts as another card when
    // the old one was not empty.
    EXPECT_EQ(cardChanged_, 1);
    EXPECT_EQ(G_strAdapterKey, classKey("0002"));

    // The flag is only ever set here; clearing it is the activation's business.
    ASSERT_EQ(search(), 1);
    EXPECT_EQ(cardChanged_, 1);
}

TEST_F(CardSearchTest, IsSelDeviceExistFollowsTheDriver) {
    EXPECT_EQ(IsSelDeviceExist(), 0) << "an empty path opens nothing";
    plug({"PCI\\1", "PCI\\VEN_5A17&DEV_0500", "0001", kGuidA});
    ASSERT_EQ(search(), 1);
    EXPECT_EQ(IsSelDeviceExist(), 1);
    // No new search runs, so the stored path is still the old one; it simply no longer opens.
    endpoints_.clear();
    EXPECT_EQ(IsSelDeviceExist(), 0);
}

}  // namespace
