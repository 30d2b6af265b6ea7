// The adapter chooser with two adapters: what it lists and shows, what it returns, and the
// adapter search that runs it.
#include <QTest>
#include <cstdlib>
#include <cstring>

#include "FakeEndpoint.h"
#include "adapter/CardSearch.h"
#include "adapter/SelectCardDlg.h"
#include "app/OsFacts.h"
#include "platform/devices/DeviceSet.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/Screenshot.h"
#include "platform/toolkit/testing/ToolkitTest.h"
#include "res/BuiltinResources.h"
#include "res/Resource.h"

namespace zentrel::test {
namespace {

namespace devs = zentrel::devs;
namespace reg = zentrel::reg;

// The Windows setup class of network adapters. Joined with a four-digit instance it forms a driver
// key such as {4d36e972-...}\0001.
constexpr const char* kNetClass = "{4d36e972-e325-11ce-bfc1-08002be10318}";
constexpr const char* kGuidA = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kGuidB = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

// Provides a machine with two adapters and a device list taken from it. In set_ the PCI adapter is
// device 0 and the USB adapter device 1, and the tests pass and expect these indexes.
class SelectCardDlgTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        std::string error;
        ASSERT_TRUE(res::installBuiltinResources(&error)) << error;
        plug("PCI\\VEN_5A17&DEV_0100\\4&1A2B3C4D&0&00E0", "PCI\\VEN_5A17&DEV_0100&SUBSYS_00015A17",
             "Zentrel QB100 Wireless PCI Adapter", "Zentrel 802.11g PCI Adapter",
             "PCI bus 2, device 3, function 0", "0001", kGuidA);
        plug("USB\\VID_5A17&PID_7003\\5&2B3C&0&2", "USB\\VID_5A17&PID_7003&REV_0001",
             "Zentrel QB70 Wireless USB Adapter #2", "Zentrel 802.11g USB Adapter", "Port_#0002.Hub_#0004",
             "0002", kGuidB);
        // The list is taken once both devices are plugged in. A test that plugs in another one
        // takes a new list.
        ASSERT_EQ(devs::getClassDevs(devs::kNetClassGuid, devs::kDigcfPresent, set_, devs::KeyLayout::kNt),
                  devs::kOk);
    }
    // Builds the whole chain from a device to its driver: the device entry names its driver key,
    // the key under Control\Class holds the adapter GUID, and a fake endpoint is registered under
    // that GUID. If any link differed, the adapter could be listed but not opened by its GUID.
    // Passing no friendly name leaves that property absent. The asserts leave only this function,
    // not its caller.
    void plug(const std::string& instance, const std::string& hardwareId, std::optional<std::string> friendly,
              const std::string& desc, const std::string& location, const std::string& driverInstance,
              const std::string& guid) {
        devs::DeviceEntry d;
        d.instanceId = instance;
        d.hardwareIds = {hardwareId};
        d.friendlyName = std::move(friendly);
        d.deviceDesc = desc;
        d.location = location;
        d.manufacturer = "Zentrel";
        d.driver = std::string(kNetClass) + "\\" + driverInstance;
        ASSERT_EQ(devs::addDevice(d), devs::kOk);
        reg::Key key;
        ASSERT_EQ(reg::createKey(reg::hklm(), "System\\CurrentControlSet\\Control\\Class\\" + *d.driver,
                                 reg::kAllAccess, key),
                  reg::kSuccess);
        ASSERT_EQ(reg::writeText(key, "NetCfgInstanceId", guid), reg::kSuccess);
        // Held until the fixture is destroyed, so the adapters stay reachable for the whole test.
        endpoints_.push_back(std::make_unique<ScopedEndpoint>(guid, std::make_shared<FakeEndpoint>()));
    }
    static CComboBox* list(CWnd& w) {
        return static_cast<CComboBox*>(w.GetDlgItem(IDC_SELCARD_FRIENDLY_NAME));
    }
    // The order is description, hardware id, location, manufacturer; tests pick single entries by
    // position, so shown(w)[2] is the location.
    static std::vector<std::string> shown(CWnd& w) {
        return {w.GetDlgItemText(IDC_SELCARD_DESCRIPTION), w.GetDlgItemText(IDC_SELCARD_HARDWARE_ID),
                w.GetDlgItemText(IDC_SELCARD_LOCATION), w.GetDlgItemText(IDC_SELCARD_MANUFACTURER)};
    }
    devs::DevInfoSet set_;
    std::vector<std::unique_ptr<ScopedEndpoint>> endpoints_;
};

TEST_F(SelectCardDlgTest, ListsBothAdaptersAndShowsTheSelectedOne) {
    CSelectCardDlg dlg;
    // The numbers are indexes into set_ and their order is the order of the rows.
    dlg.SetDeviceInfo(&set_, {0, 1});
    // Queued before DoModal, which does not return until the dialog is closed; the callback does
    // the user's part meanwhile.
    host_.onNextModal([&](CWnd& w) {
        EXPECT_EQ(w.GetWindowText(), "Select wireless lan card");
        ASSERT_EQ(list(w)->GetCount(), 2);
        EXPECT_EQ(list(w)->GetLBText(0), "Zentrel QB100 Wireless PCI Adapter");
        EXPECT_EQ(list(w)->GetLBText(1), "Zentrel QB70 Wireless USB Adapter #2");
        EXPECT_EQ(list(w)->GetCurSel(), 0);
        EXPECT_EQ(shown(w), (std::vector<std::string>{"Zentrel 802.11g PCI Adapter",
                                                      "PCI\\VEN_5A17&DEV_0100&SUBSYS_00015A17",
                                                      "PCI bus 2, device 3, function 0", "Zentrel"}));
        EXPECT_EQ(w.GetDlgItem(IDCANCEL), nullptr);  // OK only
        // The user picks the second adapter with the keyboard.
        QTest::keyClick(ui::testing::widgetOf(list(w)), Qt::Key_Down);
        EXPECT_EQ(shown(w)[1], "USB\\VID_5A17&PID_7003&REV_0001");
        EXPECT_EQ(shown(w)[2], "Port_#0002.Hub_#0004");
        const char* dir = std::getenv("ZENTREL_SCREENSHOTS");
        // Without the variable the picture goes into the test's own machine directory.
        const std::string path = (dir ? std::string(dir) : machine().string()) + "/select_card.png";
        EXPECT_TRUE(SaveWindowImage(w, path));
        static_cast<CButton*>(w.GetDlgItem(IDOK))->Click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Row 1 is device 1 here, so this alone cannot tell a row from a device index; the next test
    // reverses the order for that.
    EXPECT_EQ(dlg.GetSelectedIndex(), 1u);
    EXPECT_EQ(dlg.m_strDescription, "Zentrel 802.11g USB Adapter");
}

TEST_F(SelectCardDlgTest, WithoutAChangeOrWithoutOkTheFirstIsTaken) {
    struct Case {
        const char* name;
        std::function<void(CWnd&)> end;
    } cases[] = {
        {"OK", [](CWnd& w) { static_cast<CButton*>(w.GetDlgItem(IDOK))->Click(); }},
        {"close box", [](CWnd& w) { ui::testing::widgetOf(&w)->close(); }},
        {"Escape", [](CWnd& w) { QTest::keyClick(ui::testing::widgetOf(list(w)), Qt::Key_Escape); }},
    };
    for (const auto& c : cases) {
        CSelectCardDlg dlg;
        // Row 0 is device 1, so each ending must give 1. Returning the row number instead would
        // give 0 and fail.
        dlg.SetDeviceInfo(&set_, {1, 0});  // candidate order, not device order
        host_.onNextModal(c.end);
        // The return value is not checked, since the endings close the dialog in different ways;
        // only the chosen adapter has to agree.
        dlg.DoModal();
        EXPECT_EQ(dlg.GetSelectedIndex(), 1u) << c.name;
    }
}

TEST_F(SelectCardDlgTest, AnAdapterWithoutFriendlyNameIsListedByItsDescription) {
    plug("PCI\\VEN_5A17&DEV_0501\\9", "PCI\\VEN_5A17&DEV_0501", std::nullopt, "Zentrel QB50 Adapter",
         "PCI bus 4", "0003", "{33333333-2222-3333-4444-555555555555}");
    // The fixture's set_ was taken before the third adapter was plugged in, so index 2 exists only
    // in this new list.
    devs::DevInfoSet set;
    ASSERT_EQ(devs::getClassDevs(devs::kNetClassGuid, devs::kDigcfPresent, set, devs::KeyLayout::kNt),
              devs::kOk);
    CSelectCardDlg dlg;
    // Skips device 1, so row 1 stands for device 2; the final check sees whether the row is mapped
    // back.
    dlg.SetDeviceInfo(&set, {0, 2});
    host_.onNextModal([&](CWnd& w) {
        EXPECT_EQ(list(w)->GetLBText(1), "Zentrel QB50 Adapter");
        list(w)->SetCurSel(1);
        static_cast<CButton*>(w.GetDlgItem(IDOK))->Click();
    });
    dlg.DoModal();
    EXPECT_EQ(dlg.GetSelectedIndex(), 2u);
}

TEST_F(SelectCardDlgTest, TheSearchRunsTheChooserAndTakesTheSecondAdapter) {
    G_enumOsVersion = OS_WINXP;
    // Starting at -1 tells a chooser that never ran apart from one that ran with the flag at 0 or
    // 1.
    int cardChanged = 0, dialogRunning = 0, runningDuringDialog = -1;
    CSelectCardChooser chooser;
    // The search changes the caller's own variables through the context; that is how the callback
    // sees dialogRunning at 1 while the dialog is up and the test sees it back at 0 afterwards.
    CardSearchContext ctx{cardChanged, dialogRunning, &chooser};
    host_.onNextModal([&](CWnd& w) {
        runningDuringDialog = dialogRunning;
        list(w)->SetCurSel(1);
        static_cast<CButton*>(w.GetDlgItem(IDOK))->Click();
    });
    ASSERT_EQ(SearchCard(ctx), 1);
    EXPECT_EQ(runningDuringDialog, 1);
    EXPECT_EQ(dialogRunning, 0);
    // GUID, device path and USB flag must all describe the picked adapter; a mix of the two would
    // open one card and treat it as the other.
    EXPECT_EQ(G_strAdapterGuid, kGuidB);
    EXPECT_STREQ(G_szDevicePath, (std::string("\\\\.\\") + kGuidB).c_str());
    EXPECT_EQ(G_bUsbDevice, 1);
}

}  // namespace
}  // namespace zentrel::test
