/*
 * Fills the adapter information tab with file versions, driver answers and the current IP
 * settings. Opening the dialog gathers the values that are read once, among them the hardware
 * address, and ends with one exchange that copies the members to the controls. That hardware
 * address is the key by which the refresh finds the adapter in the system's list, so it has to be
 * known before the first refresh. While the tab is active a timer repeats the refresh and the
 * exchange; leaving the tab stops it.
 */
#include "ui/AboutPage.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "adapter/CardSearch.h"
#include "adapter/OidCatalog.h"
#include "adapter/OidRequest.h"
#include "app/OsFacts.h"
#include "platform/system/Files.h"
#include "platform/system/IpAdapters.h"
#include "platform/system/Launcher.h"
#include "platform/system/MachineInfo.h"
#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"

namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
    // snprintf cuts the result at 127 characters plus the terminator, so a longer legal notice is
    // shortened instead of overrunning the buffer. The arguments go through C varargs: pass
    // c_str(), not a std::string.
    char buf[128];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// Ten characters such as 03-09-2005 and the terminator fit the 16 bytes. The zeroed buffer gives
// an empty string when localtime cannot convert the time.
std::string FileDate(std::time_t modified) {
    char buf[16] = {};
    if (const std::tm* tm = std::localtime(&modified)) std::strftime(buf, sizeof buf, "%m-%d-%Y", tm);
    return buf;
}

// Version and date of a file; without a version record both stay empty.
void ReadFileVersion(const std::string& path, std::string& version, std::string& date,
                     std::string* pLegalCopyright) {
    const auto record = zentrel::sys::getFileVersionInfo(path);
    if (!record) return;
    // Each word packs two numbers, high half first: 0x00010002 and 0x00030004 give 1.2.3.4.
    const std::uint32_t ms = record->fileVersionMS(), ls = record->fileVersionLS();
    version = Format("%d.%d.%d.%d\n", static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
                     static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF));
    if (pLegalCopyright) {
        if (auto legal =
                zentrel::sys::queryVersionString(*record, "\\StringFileInfo\\040904b0\\LegalCopyright"))
            *pLegalCopyright = Format("%s", legal->c_str());
    }
    // The date is the file's modification time and does not come from the version record.
    if (const auto status = zentrel::sys::fileStatus(path)) date = FileDate(status->modified);
}

void ShowItem(CWnd& page, int nID, BOOL bShow) {
    if (CWnd* p = page.GetDlgItem(nID)) p->ShowWindow(bShow ? SW_SHOW : SW_HIDE);
}

}  // namespace

CAboutPage::CAboutPage() : CPropertyPage(IDD_ABOUT_PAGE, IDS_TAB_ABOUT) {}

CAboutPage::~CAboutPage() = default;

void CAboutPage::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_ABOUT_UTILITY_VERSION, m_strUtilityVersion);
    DDX_Text(pDX, IDC_ABOUT_UTILITY_DATE, m_strUtilityDate);
    DDX_Text(pDX, IDC_ABOUT_DRIVER_VERSION, m_strDriverVersion);
    DDX_Text(pDX, IDC_ABOUT_DRIVER_DATE, m_strDriverDate);
    DDX_Text(pDX, IDC_ABOUT_EEPROM_VERSION, m_strEepromVersion);
    DDX_Text(pDX, IDC_ABOUT_FIRMWARE_VERSION, m_strFirmwareVersion);
    DDX_Text(pDX, IDC_ABOUT_MAC_ADDRESS, m_strMacAddress);
    DDX_Text(pDX, IDC_ABOUT_IP_ADDRESS, m_strIpAddress);
    DDX_Text(pDX, IDC_ABOUT_SUB_MASK, m_strSubMask);
    DDX_Text(pDX, IDC_ABOUT_GATEWAY, m_strGateway);
    DDX_Text(pDX, IDC_ABOUT_LEGAL, m_strLegalCopyright);
    DDX_Text(pDX, IDC_ABOUT_WEB_ADDRESS, m_strWebAddress);
}

std::string CAboutPage::DriverFilePath(int nOsVersion, int nFamily) {
    // The family indexes the table directly, so a number outside it must leave here, with an empty
    // path.
    if (nFamily < 0 || nFamily >= G_nAdapterFamilyTableCount) return {};
    const AdapterFamilyEntry& family = G_AdapterFamilyTable[nFamily];
    const std::string system = zentrel::sys::systemDirectory();
    // The first test that fits decides. A class that fits none gives an empty path, and
    // OnInitDialog then skips reading the driver file.
    if (nOsVersion >= OS_WINXP) return system + "\\drivers\\" + family.szDriverXp;
    if (nOsVersion == OS_WIN2000) return system + "\\drivers\\" + family.szDriver2000;
    if (nOsVersion >= OS_WIN98) return system + "\\" + family.szDriver9x;  // beside the system files
    return {};
}

BOOL CAboutPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();

    // The utility itself.
    const std::string module = zentrel::sys::moduleFileName();
    ReadFileVersion(module, m_strUtilityVersion, m_strUtilityDate, &m_strLegalCopyright);

    // The driver file; the oldest classes read the program's own file again.
    if (G_enumOsVersion <= OS_WIN95) {
        // The null last argument keeps the legal notice read from the utility.
        ReadFileVersion(module, m_strDriverVersion, m_strDriverDate, nullptr);
    } else if (const std::string driver = DriverFilePath(G_enumOsVersion, AdapterFamily); !driver.empty()) {
        // A 32-bit utility on a 64-bit system finds the driver in the native system directory.
        const BOOL bNative = G_enumOsVersion >= OS_WINXP64 && G_bWow64;
        // Redirection is off for this one read and goes back on at once, so later access to the
        // system directory gets the usual 32-bit view.
        if (bNative) DisableWow64FsRedirection();
        ReadFileVersion(driver, m_strDriverVersion, m_strDriverDate, nullptr);
        if (bNative) EnableWow64FsRedirection();
    }

    // EEPROM version, bytes 0 and 1; a driver that does not answer loses the row.
    std::uint8_t eeprom[4] = {};
    // Two of the four bytes are shown: 1 and 7 give 1.7.
    if (OidQueryInformation(QU_OID_802_11_QUERY_EEPROM_VERSION, eeprom, sizeof eeprom, nullptr)) {
        m_strEepromVersion = Format("%d.%d\n", eeprom[0], eeprom[1]);
    } else {
        ShowItem(*this, IDC_ABOUT_EEPROM_VERSION_LABEL, FALSE);
        ShowItem(*this, IDC_ABOUT_EEPROM_VERSION, FALSE);
    }

    // MAC address.
    std::memset(m_MacAddress, 0, sizeof m_MacAddress);
    // The zeros written just before remain if the driver fills nothing in. RefreshIpInfo matches
    // adapters against these six bytes.
    OidQueryInformation(OID_802_3_CURRENT_ADDRESS, m_MacAddress, sizeof m_MacAddress, nullptr);
    m_strMacAddress = Format("%02X-%02X-%02X-%02X-%02X-%02X", m_MacAddress[0], m_MacAddress[1],
                             m_MacAddress[2], m_MacAddress[3], m_MacAddress[4], m_MacAddress[5]);

    // Labels.
    static constexpr struct {
        int nID;
        UINT nString;
    } kLabels[] = {
        {IDC_ABOUT_UTILITY_VERSION_LABEL, IDS_UTILITY_VERSION}, {IDC_ABOUT_UTILITY_DATE_LABEL, IDS_DATE},
        {IDC_ABOUT_DRIVER_VERSION_LABEL, IDS_DRIVER_VERSION},   {IDC_ABOUT_DRIVER_DATE_LABEL, IDS_DATE},
        {IDC_ABOUT_EEPROM_VERSION_LABEL, IDS_EEPROM_VERSION},   {IDC_ABOUT_IP_ADDRESS_LABEL, IDS_IP_ADDRESS},
        {IDC_ABOUT_MAC_ADDRESS_LABEL, IDS_MAC_ADDRESS},         {IDC_ABOUT_SUB_MASK_LABEL, IDS_SUB_MASK},
        {IDC_ABOUT_GATEWAY_LABEL, IDS_DEFAULT_GATEWAY},
    };
    for (const auto& label : kLabels) SetDlgItemText(label.nID, LoadString(label.nString));

    // Firmware version, bytes 1 and 0, only the two families that have one.
    if (AdapterFamily == 4 || AdapterFamily == 5) {
        std::uint8_t firmware[4] = {};
        if (OidQueryInformation(QU_OID_802_11_QUERY_FIRMWARE_VERSION, firmware, sizeof firmware, nullptr)) {
            SetDlgItemText(IDC_ABOUT_FIRMWARE_VERSION_LABEL, LoadString(IDS_FIRMWARE_VERSION));
            // The order is the reverse of the EEPROM row: bytes 3 and 1 give 1.3.
            m_strFirmwareVersion = Format("%d.%d\n", firmware[1], firmware[0]);
            ShowItem(*this, IDC_ABOUT_FIRMWARE_VERSION_LABEL, TRUE);
            ShowItem(*this, IDC_ABOUT_FIRMWARE_VERSION, TRUE);
        }
    }

    // The vendor web address is a product setting; without one there is nothing to open.
    m_strWebAddress = zentrel::sys::productSetting("webAddress").value_or(std::string());
    ShowItem(*this, IDC_ABOUT_WEB_ADDRESS, !m_strWebAddress.empty());

    // The values above went into members; this copies them to the controls and so has to come
    // after them.
    UpdateData(FALSE);
    return TRUE;
}

// Refreshes at once because the timer's first tick comes five seconds later, and the address
// fields would not be current until then.
BOOL CAboutPage::OnSetActive() {
    RefreshIpInfo();
    UpdateData(FALSE);
    SetTimer(kTimerId, kTimerPeriod);
    return CPropertyPage::OnSetActive();
}

// Stopping the timer here keeps a tab that is not active from polling the adapter list.
BOOL CAboutPage::OnKillActive() {
    KillTimer(kTimerId);
    return CPropertyPage::OnKillActive();
}

void CAboutPage::OnTimer(UINT_PTR nIDEvent) {
    RefreshIpInfo();
    UpdateData(FALSE);
    CPropertyPage::OnTimer(nIDEvent);
}

BOOL CAboutPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_ABOUT_WEB_ADDRESS && HIWORD(wParam) == BN_CLICKED) {
        OnWebAddress();
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

// The fields are blanked first, so a failed query or an adapter that is no longer listed shows
// empty values instead of the last known ones.
void CAboutPage::RefreshIpInfo() {
    m_strIpAddress.clear();
    m_strSubMask.clear();
    m_strGateway.clear();
    // The last adapter listed with our hardware address wins.
    std::vector<zentrel::sys::IpAdapterInfo> adapters;
    if (zentrel::sys::getAdaptersInfo(adapters) != zentrel::sys::kOk) return;
    for (const auto& adapter : adapters) {
        // The length is tested before the bytes, so memcmp does not read past a shorter hardware
        // address.
        if (adapter.address.size() != sizeof m_MacAddress ||
            std::memcmp(adapter.address.data(), m_MacAddress, sizeof m_MacAddress) != 0)
            continue;
        // Cleared again for each match: if the first has an address and a gateway and the second
        // has neither, all three fields end up empty rather than mixing two adapters.
        m_strIpAddress.clear();
        m_strSubMask.clear();
        m_strGateway.clear();
        if (!adapter.ipAddresses.empty()) {
            m_strIpAddress = adapter.ipAddresses.front().address;
            m_strSubMask = adapter.ipAddresses.front().mask;
        }
        if (!adapter.gateways.empty()) m_strGateway = adapter.gateways.front();
    }
}

void CAboutPage::OnWebAddress() {
    if (m_strWebAddress.empty()) return;
    zentrel::sys::launcher().openWebAddress(m_strWebAddress, zentrel::sys::kShowNormal);
}
