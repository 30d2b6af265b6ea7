// Pictures of every page of the default machine: the default world's family-4 adapter joined
// to "Zentrel-Open". Set ZENTREL_SCREENSHOT_DIR to keep them (pages-<tab>.png).
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "PagesFixture.h"
#include "WindowPicture.h"
#include "adapter/OidRequest.h"
#include "platform/system/Files.h"
#include "platform/system/IpAdapters.h"
#include "platform/system/MachineInfo.h"
#include "platform/toolkit/Screenshot.h"
#include "sim/core/Simulator.h"

namespace zentrel::test {
namespace {

// Makes a tab caption fit for a file name by keeping letters and digits in lower case: "Link
// Status" becomes "linkstatus". The cast matters because isalnum is undefined for negative char
// values.
std::string Slug(std::string caption) {
    std::string out;
    for (char c : caption)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(c));
    return out;
}

TEST_F(PagesTest, ScreenshotsOfEveryPageOfTheDefaultMachine) {
    std::ifstream in(ZENTREL_SIM_WORLDS "/default.json");
    ASSERT_TRUE(in);
    const auto world = nlohmann::json::parse(in);
    std::string error;
    // The simulator runs on the same virtual clock as the toolkit, so each advance below moves the
    // simulated radio and the page timers together.
    auto sim = sim::Simulator::create(world, clock_, error);
    ASSERT_TRUE(sim) << error;
    const std::string device = sim->deviceName("qb50-0");
    dev::registerEndpoint(device, sim->endpoint("qb50-0"));
    // Replaces the path from SetUp, so the pages talk to the simulated adapter instead of driver_.
    std::snprintf(G_szDevicePath, sizeof G_szDevicePath, "\\\\.\\%s", device.c_str());

    // What zentrel-sim init would have put on the machine.
    sys::MachineInfo info;
    info.product["webAddress"] = "http://www.zentrel.example/";
    ASSERT_TRUE(sys::writeMachineInfo(info));
    sys::VersionRecord utility;
    utility.fileVersion = {1, 0, 0, 7};
    utility.strings["LegalCopyright"] = "Copyright (C) 2005 Zentrel Corporation. All rights reserved.";
    ASSERT_TRUE(sys::writeVersionedFile(sys::moduleFileName(), "MZ", utility));
    sys::VersionRecord driver;
    driver.fileVersion = {2, 1, 4, 0};
    ASSERT_TRUE(sys::writeVersionedFile(sys::systemDirectory() + "\\drivers\\qb50.sys", "MZ", driver));

    // Join the open network and let the address arrive.
    NDIS_802_11_SSID ssid{};
    // The length is the 12 characters of "Zentrel-Open"; the name is copied without a terminating
    // null.
    ssid.SsidLength = 12;
    std::memcpy(ssid.Ssid, "Zentrel-Open", 12);
    clock_.advance(3000);
    ASSERT_TRUE(OidSetInformation(OID_802_11_SSID, &ssid, sizeof ssid, nullptr, 1));
    // The address is read right after this, so the join needs its time first.
    clock_.advance(3000);
    const sim::IpConfig ip = sim->ipConfig("qb50-0");
    sys::IpAdapterInfo adapter;
    adapter.name = "{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}";
    adapter.address = {0x00, 0x5A, 0x17, 0x50, 0x00, 0x0A};
    // An address or gateway that has not arrived is left out rather than listed as a blank entry.
    if (!ip.ip.empty()) adapter.ipAddresses.push_back({ip.ip, ip.mask});
    if (!ip.gateway.empty()) adapter.gateways.push_back(ip.gateway);
    ASSERT_TRUE(sys::writeAdaptersInfo({adapter}));

    // Needed only while the sheet is constructed; it brings the register page into the loop below.
    setenv(kRegisterPageEnvironment, "1", 1);
    CQuPropSheet& sheet = OpenSheet();
    unsetenv(kRegisterPageEnvironment);
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
        ASSERT_TRUE(sheet.SetActivePage(i));
        clock_.advance(4000);  // two refreshes: throughput needs a baseline
        ui::testing::processEvents();
        ExpectPicture(sheet, "pages-" + Slug(sheet.GetPage(i)->GetCaption()) + ".png");
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // text after the address is free to vary.
    EXPECT_EQ(sheet.m_LinkStatusPage.m_strStatus.rfind("Zentrel-Open <--> 02-5A-00-00-01-01", 0), 0u)
        << sheet.m_LinkStatusPage.m_strStatus;
    // Closes the window before its endpoint is removed; the reference sheet is dead from here on.
    sheet_.reset();
    dev::unregisterEndpoint(device);

    // The a/b/g USB adapter has a second receive path: its row sits between signal and noise.
    const std::string usb = sim->deviceName("qb70-0");
    dev::registerEndpoint(usb, sim->endpoint("qb70-0"));
    // Path, family and USB flag all change before the second window is built, so its pages start
    // with the new adapter.
    std::snprintf(G_szDevicePath, sizeof G_szDevicePath, "\\\\.\\%s", usb.c_str());
    AdapterFamily = 5;
    G_bUsbDevice = 1;
    clock_.advance(5000);
    ASSERT_TRUE(OidSetInformation(OID_802_11_SSID, &ssid, sizeof ssid, nullptr, 1));
    clock_.advance(5000);
    CQuPropSheet& second = OpenSheet();
    // The sheet starts on Site Survey, so the link page has to be selected before its refreshes
    // can count.
    second.SetActivePage(&second.m_LinkStatusPage);
    clock_.advance(4000);
    ui::testing::processEvents();
    EXPECT_TRUE(second.m_LinkStatusPage.GetDlgItem(IDC_LINK_SIGNAL2_BAR)->IsWindowVisible());
    EXPECT_FALSE(second.m_LinkStatusPage.m_strSignal2Text.empty());
    ExpectPicture(second, "pages-linkstatus-2paths.png");
    sheet_.reset();
    dev::unregisterEndpoint(usb);
}

}  // namespace
}  // namespace zentrel::test
