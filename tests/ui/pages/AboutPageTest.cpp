// The about page: versions and dates of the utility and the driver file by OS class, EEPROM and
// firmware versions, the addresses of the adapter, the legal notice and the web address.
#include <chrono>
#include <filesystem>

#include "PagesFixture.h"
#include "platform/system/Files.h"
#include "platform/system/IpAdapters.h"
#include "platform/system/Launcher.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/OsVersion.h"
#include "platform/toolkit/Controls.h"
#include "res/Resource.h"

namespace zentrel::test {
namespace {

// Opens the about page against a simulated driver, prepared version files and a written adapter
// list, and compares the texts and visibility of its controls. The page gathers most of its data
// when it opens, so a test first puts files, driver answers and global variables in place and then
// calls Page(), directly or through Text() or Visible(). Resetting sheet_ makes the next call open
// a new window, which is how the table tests go from case to case. The address below serves as the
// driver's answer and as the address of the matching adapter entries.
constexpr std::uint8_t kMac[6] = {0x00, 0x5A, 0x17, 0x50, 0x00, 0x0A};

// Builds a record whose file and product versions are equal. Without a legal text the
// LegalCopyright entry is absent altogether, not present and empty.
sys::VersionRecord Version(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d,
                           const std::string& legal = {}) {
    sys::VersionRecord r;
    r.fileVersion = {a, b, c, d};
    r.productVersion = r.fileVersion;
    if (!legal.empty()) r.strings["LegalCopyright"] = legal;
    return r;
}

// A file with a version record, last changed at noon on 28 June 2005 (the same date in every
// time zone within eleven hours of UTC).
void WriteVersioned(const std::string& path, const sys::VersionRecord& record) {
    ASSERT_TRUE(sys::writeVersionedFile(path, "MZ", record)) << path;
    using namespace std::chrono;
    const sys_seconds noon = sys_days{year{2005} / June / 28} + hours{12};
    // hostPath maps the program's path to one std::filesystem can use, and the time has to be
    // converted because file times run on their own clock.
    std::filesystem::last_write_time(*sys::hostPath(path), file_clock::from_sys(noon));
}

class AboutTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        driver_->setAnswer(OID_802_3_CURRENT_ADDRESS, std::vector<std::uint8_t>(kMac, kMac + 6));
        // The two versions are read in opposite byte order: 03 02 is shown as "3.2" here, while
        // the firmware's 04 01 is shown as "1.4".
        driver_->setAnswer(QU_OID_802_11_QUERY_EEPROM_VERSION, {0x03, 0x02, 0x00, 0x00});
        driver_->setAnswer(QU_OID_802_11_QUERY_FIRMWARE_VERSION, {0x04, 0x01, 0x00, 0x00});
        sys::setLauncher(&launcher_);
    }
    void TearDown() override {
        // The launcher is a member of the test object, so the global pointer to it must be cleared
        // before that object goes away.
        sys::setLauncher(nullptr);
        PagesTest::TearDown();
    }
    // Opens the window if there is none and brings the about page to the front. Text() and
    // Visible() go through here, so reading a control while another tab is shown activates this
    // page and thereby refreshes it.
    CAboutPage& Page() {
        if (!sheet_) OpenSheet();
        sheet_->SetActivePage(&sheet_->m_AboutPage);
        return sheet_->m_AboutPage;
    }
    std::string Text(int id) { return Page().GetDlgItemText(id); }
    bool Visible(int id) { return Page().GetDlgItem(id)->IsWindowVisible(); }
    static sys::IpAdapterInfo Adapter(const std::string& ip, const std::string& mask, const std::string& gw) {
        sys::IpAdapterInfo a;
        a.name = "{X}";
        a.address.assign(kMac, kMac + 6);
        // An empty address adds no entry, and its mask is then ignored. Three empty strings thus
        // give an adapter that is listed by its hardware address alone.
        if (!ip.empty()) a.ipAddresses.push_back({ip, mask});
        if (!gw.empty()) a.gateways.push_back(gw);
        return a;
    }
    sys::TestLauncher launcher_;
};

TEST_F(AboutTest, UtilityAndDriverVersionsDatesAndLegalNotice) {
    // Both files must exist before Page() opens the window, and their different versions show
    // which text came from which file.
    WriteVersioned(sys::moduleFileName(), Version(1, 2, 3, 40, "Copyright (C) 2005 Zentrel"));
    WriteVersioned(sys::systemDirectory() + "\\drivers\\qb50.sys", Version(2, 0, 5, 1));
    Page();
    // The line break is part of the text in the version fields, while the date fields have none.
    EXPECT_EQ(Text(IDC_ABOUT_UTILITY_VERSION), "1.2.3.40\n");
    EXPECT_EQ(Text(IDC_ABOUT_UTILITY_DATE), "06-28-2005");
    EXPECT_EQ(Text(IDC_ABOUT_LEGAL), "Copyright (C) 2005 Zentrel");
    EXPECT_EQ(Text(IDC_ABOUT_DRIVER_VERSION), "2.0.5.1\n");
    EXPECT_EQ(Text(IDC_ABOUT_DRIVER_DATE), "06-28-2005");
    EXPECT_EQ(Text(IDC_ABOUT_MAC_ADDRESS), "00-5A-17-50-00-0A");
    EXPECT_EQ(Text(IDC_ABOUT_UTILITY_VERSION_LABEL), "Utility Version :");
    EXPECT_EQ(Text(IDC_ABOUT_GATEWAY_LABEL), "Default Gateway :");
}

TEST_F(AboutTest, MissingVersionRecordsLeaveTheFieldsEmpty) {
    ASSERT_TRUE(sys::writeVersionedFile(sys::moduleFileName(), "MZ", Version(1, 0, 0, 0)));
    // Removes the version record, which is kept beside the file under the added ".version" ending,
    // and leaves the file itself. The date is expected to be empty too, although the file still
    // has one. This test writes no driver file.
    std::filesystem::remove(*sys::hostPath(sys::moduleFileName() + ".version"));
    Page();
    for (int id : {IDC_ABOUT_UTILITY_VERSION, IDC_ABOUT_UTILITY_DATE, IDC_ABOUT_LEGAL,
                   IDC_ABOUT_DRIVER_VERSION, IDC_ABOUT_DRIVER_DATE})
        EXPECT_EQ(Text(id), "") << id;
}

TEST_F(AboutTest, DriverFileByOsClass) {
    // The build number differs in each row that writes a file, so a driver file left by an earlier
    // row cannot pass for the right one.
    struct Case {
        int os;
        const char* path;  // below the system directory; null: the program's own file
        std::uint16_t build;
        const char* version;
    } cases[] = {
        {OS_LATER_WORKSTATION, "\\drivers\\qb50.sys", 11, "5.1.0.11\n"},
        {OS_WIN2003, "\\drivers\\qb50.sys", 9, "5.1.0.9\n"},
        {OS_WINXP, "\\drivers\\qb50.sys", 8, "5.1.0.8\n"},
        {OS_WIN2000, "\\drivers\\qb50.sys", 7, "5.1.0.7\n"},
        {OS_WINNT4, "\\qb509x.sys", 6, "5.1.0.6\n"},
        {OS_WIN98, "\\qb509x.sys", 3, "5.1.0.3\n"},
        {OS_WIN95, nullptr, 0, "9.9.9.9\n"},
    };
    WriteVersioned(sys::moduleFileName(), Version(9, 9, 9, 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.os);
        if (c.path) WriteVersioned(sys::systemDirectory() + c.path, Version(5, 1, 0, c.build));
        G_enumOsVersion = c.os;
        // Dropping the window makes Text() open a new one, which reads the file and the OS class
        // set just before.
        sheet_.reset();
        EXPECT_EQ(Text(IDC_ABOUT_DRIVER_VERSION), c.version);
    }
    // No adapter family: no driver file to read.
    AdapterFamily = -1;
    G_enumOsVersion = OS_WINXP;
    sheet_.reset();
    // The earlier rows left a valid qb50.sys on disk, so the empty text comes from the family and
    // not from a missing file.
    EXPECT_EQ(Text(IDC_ABOUT_DRIVER_VERSION), "");
}

TEST_F(AboutTest, A32BitUtilityOn64BitWindowsReadsTheNativeDriver) {
    sys::MachineInfo info;
    info.wow64 = true;
    ASSERT_TRUE(sys::writeMachineInfo(info));
    G_bWow64 = 1;
    G_enumOsVersion = OS_WINXP64;
    const std::string driver = sys::systemDirectory() + "\\drivers\\qb50.sys";
    WriteVersioned(driver, Version(3, 3, 3, 3));  // what a redirected process sees
    // With redirection off, the same path leads to the native directory, so the next write creates
    // a second file instead of replacing the first.
    ASSERT_TRUE(sys::wow64EnableFsRedirection(false));
    WriteVersioned(driver, Version(6, 4, 0, 1));
    ASSERT_TRUE(sys::wow64EnableFsRedirection(true));
    Page();
    EXPECT_EQ(Text(IDC_ABOUT_DRIVER_VERSION), "6.4.0.1\n");
    EXPECT_TRUE(sys::fsRedirectionActive());  // switched on again afterwards
}

TEST_F(AboutTest, EepromAndFirmwareRows) {
    // The EEPROM row depends on its query alone, whatever the family. The firmware row needs
    // family 4 or 5 and an answer: family 4 with a failed firmware query hides it, and so does
    // family 2 with a good answer.
    struct Case {
        int family;
        bool eepromAnswers, firmwareAnswers;
        const char* eeprom;
        bool firmwareShown;
    } cases[] = {
        {4, true, true, "3.2\n", true},  {5, true, true, "3.2\n", true},  {4, true, false, "3.2\n", false},
        {4, false, true, "", true},      {0, true, true, "3.2\n", false}, {1, true, true, "3.2\n", false},
        {2, true, true, "3.2\n", false}, {3, false, true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " eeprom " << c.eepromAnswers
                                        << " firmware " << c.firmwareAnswers);
        AdapterFamily = c.family;
        // The failure is queued before the window is reopened, so that it meets the query made
        // while the page opens.
        if (!c.eepromAnswers) driver_->failNext(QU_OID_802_11_QUERY_EEPROM_VERSION, 1);
        if (!c.firmwareAnswers) driver_->failNext(QU_OID_802_11_QUERY_FIRMWARE_VERSION, 1);
        sheet_.reset();
        Page();
        EXPECT_EQ(Visible(IDC_ABOUT_EEPROM_VERSION), c.eepromAnswers);
        EXPECT_EQ(Visible(IDC_ABOUT_EEPROM_VERSION_LABEL), c.eepromAnswers);
        EXPECT_EQ(Text(IDC_ABOUT_EEPROM_VERSION), c.eeprom);
        EXPECT_EQ(Visible(IDC_ABOUT_FIRMWARE_VERSION), c.firmwareShown);
        EXPECT_EQ(Visible(IDC_ABOUT_FIRMWARE_VERSION_LABEL), c.firmwareShown);
        if (c.firmwareShown) {
            EXPECT_EQ(Text(IDC_ABOUT_FIRMWARE_VERSION), "1.4\n");  // byte 1, then byte 0
            EXPECT_EQ(Text(IDC_ABOUT_FIRMWARE_VERSION_LABEL), "Firmware Version :");
        }
        driver_->clearRequests();
        if (c.family < 4) EXPECT_EQ(driver_->count(QU_OID_802_11_QUERY_FIRMWARE_VERSION), 0u);
    }
}

TEST_F(AboutTest, AddressesOfTheAdapterRefreshedEveryFiveSeconds) {
    sys::IpAdapterInfo other = Adapter("10.0.0.5", "255.0.0.0", "10.0.0.1");
    // Replaces the address that Adapter() filled in, so this entry does not match the one the
    // driver reports.
    other.address = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_TRUE(sys::writeAdaptersInfo({other}));
    Page();
    EXPECT_EQ(Text(IDC_ABOUT_IP_ADDRESS), "");  // not ours
    // Two interfaces with our address: the last one listed wins.
    ASSERT_TRUE(sys::writeAdaptersInfo({Adapter("192.168.10.100", "255.255.255.0", "192.168.10.1"), other,
                                        Adapter("192.168.20.7", "255.255.0.0", "192.168.20.1")}));
    // Stops one millisecond short of the five-second period, so that the next step shows the exact
    // moment of the refresh.
    clock_.advance(4999);
    // Text() activates a page that is already active, and that must not count as a refresh.
    EXPECT_EQ(Text(IDC_ABOUT_IP_ADDRESS), "");
    clock_.advance(1);
    EXPECT_EQ(Text(IDC_ABOUT_IP_ADDRESS), "192.168.20.7");
    EXPECT_EQ(Text(IDC_ABOUT_SUB_MASK), "255.255.0.0");
    EXPECT_EQ(Text(IDC_ABOUT_GATEWAY), "192.168.20.1");
    // Media disconnected: the adapter is listed without addresses.
    ASSERT_TRUE(sys::writeAdaptersInfo({Adapter("", "", "")}));
    // One step of 5000 ms, a single refresh period.
    Tick(1, 5000);
    for (int id : {IDC_ABOUT_IP_ADDRESS, IDC_ABOUT_SUB_MASK, IDC_ABOUT_GATEWAY})
        EXPECT_EQ(Text(id), "") << id;
    // While another tab is visible nothing is refreshed; activation refreshes at once.
    sheet_->SetActivePage(&sheet_->m_StatisticPage);
    ASSERT_TRUE(sys::writeAdaptersInfo({Adapter("192.168.30.9", "255.255.255.0", "192.168.30.1")}));
    Tick(3, 5000);
    // Reads the member directly, because Text() would activate the page and so cause the very
    // refresh that must not have happened yet.
    EXPECT_EQ(sheet_->m_AboutPage.m_strIpAddress, "");
    EXPECT_EQ(Text(IDC_ABOUT_IP_ADDRESS), "192.168.30.9");
}

TEST_F(AboutTest, WebAddressButtonOpensTheProductAddress) {
    sys::MachineInfo info;
    info.product["webAddress"] = "http://www.zentrel.example/support";
    // The product data has to be written before the page opens, since the button takes its text
    // and visibility from it.
    ASSERT_TRUE(sys::writeMachineInfo(info));
    Page();
    CWnd* button = Page().GetDlgItem(IDC_ABOUT_WEB_ADDRESS);
    EXPECT_TRUE(button->IsWindowVisible());
    EXPECT_EQ(button->GetWindowText(), "http://www.zentrel.example/support");
    static_cast<CButton*>(button)->Click();
    // The count is asserted first because the following lines index the first call.
    ASSERT_EQ(launcher_.calls.size(), 1u);
    EXPECT_EQ(launcher_.calls[0].kind, sys::TestLauncher::Call::kWebAddress);
    EXPECT_EQ(launcher_.calls[0].commandLine, "http://www.zentrel.example/support");
    EXPECT_EQ(launcher_.calls[0].show, sys::kShowNormal);
}

TEST_F(AboutTest, NoWebAddressNoButton) {
    Page();
    EXPECT_FALSE(Visible(IDC_ABOUT_WEB_ADDRESS));
}

}  // namespace
}  // namespace zentrel::test
