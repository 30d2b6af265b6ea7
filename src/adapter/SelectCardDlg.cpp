/*
 * Lets the user pick one network card from a list of device indexes. ChooseCard() hands the set
 * and the candidates to the dialog before DoModal(), since OnInitDialog() fills the combo box from
 * them. Entries are added in candidate order, so a list position doubles as an index into
 * m_Candidates; this needs a combo box that doesn't sort. A selection change refreshes the detail
 * fields, and OnOK() turns the position back into a device index.
 */
#include "adapter/SelectCardDlg.h"

#include <cstring>

#include "platform/devices/DeviceSet.h"
#include "platform/toolkit/Controls.h"
#include "res/Resource.h"

namespace devs = zentrel::devs;

namespace {
constexpr std::uint32_t kPropertyBuffer = 256;
}

CSelectCardDlg::CSelectCardDlg(CWnd* pParent) : CDialog(IDD_SELECT_CARD, pParent) {}

void CSelectCardDlg::SetDeviceInfo(const devs::DevInfoSet* pDevInfo,
                                   const std::vector<std::uint32_t>& candidates) {
    m_pDevInfo = pDevInfo;
    m_Candidates = candidates;
    // Preset so that a close without OK still gives a result. An empty list gives 0, which is also
    // a possible device index.
    m_dwSelectedIndex = candidates.empty() ? 0 : candidates.front();
}

std::string CSelectCardDlg::ReadProperty(std::uint32_t dwDevIndex, std::uint32_t dwProperty) const {
    if (!m_pDevInfo) return {};
    devs::DevInfoData devData;
    if (devs::enumDeviceInfo(*m_pDevInfo, dwDevIndex, devData) != devs::kOk) return {};
    char szBuf[kPropertyBuffer] = {};
    // One byte stays for the terminator, so a full buffer still ends.
    if (devs::getDeviceRegistryProperty(*m_pDevInfo, devData, dwProperty, nullptr, szBuf, sizeof szBuf - 1,
                                        nullptr) != devs::kOk)
        return {};
    // The text ends at the first NUL. A hardware ID property is a list of strings, so only its
    // first entry is kept.
    return std::string(szBuf, strnlen(szBuf, sizeof szBuf));
}

std::string CSelectCardDlg::FriendlyName(std::uint32_t dwDevIndex) const {
    std::string name = ReadProperty(dwDevIndex, devs::kFriendlyName);
    return name.empty() ? ReadProperty(dwDevIndex, devs::kDeviceDesc) : name;
}

// Takes a position in m_Candidates, not a device index: with candidates {3, 7}, position 1 shows
// device 7.
void CSelectCardDlg::ShowCandidate(std::size_t nCandidate) {
    if (nCandidate >= m_Candidates.size()) return;
    const std::uint32_t dwDevIndex = m_Candidates[nCandidate];
    m_strDescription = ReadProperty(dwDevIndex, devs::kDeviceDesc);
    m_strHardwareId = ReadProperty(dwDevIndex, devs::kHardwareId);
    m_strLocation = ReadProperty(dwDevIndex, devs::kLocationInformation);
    m_strManufacturer = ReadProperty(dwDevIndex, devs::kMfg);
    SetDlgItemText(IDC_SELCARD_DESCRIPTION, m_strDescription);
    SetDlgItemText(IDC_SELCARD_HARDWARE_ID, m_strHardwareId);
    SetDlgItemText(IDC_SELCARD_LOCATION, m_strLocation);
    SetDlgItemText(IDC_SELCARD_MANUFACTURER, m_strManufacturer);
}

BOOL CSelectCardDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    auto* pList = static_cast<CComboBox*>(GetDlgItem(IDC_SELCARD_FRIENDLY_NAME));
    if (!pList || m_Candidates.empty()) return TRUE;
    for (std::uint32_t dwDevIndex : m_Candidates) pList->AddString(FriendlyName(dwDevIndex));
    pList->SetCurSel(0);
    // Called directly because SetCurSel() sends no CBN_SELCHANGE.
    ShowCandidate(0);
    return TRUE;
}

BOOL CSelectCardDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_SELCARD_FRIENDLY_NAME && HIWORD(wParam) == CBN_SELCHANGE) {
        auto* pList = static_cast<CComboBox*>(GetDlgItem(IDC_SELCARD_FRIENDLY_NAME));
        const int nSel = pList ? pList->GetCurSel() : CB_ERR;
        // CB_ERR is negative and has to be ruled out before the cast to an unsigned type.
        if (nSel != CB_ERR) ShowCandidate(static_cast<std::size_t>(nSel));
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CSelectCardDlg::OnOK() {
    auto* pList = static_cast<CComboBox*>(GetDlgItem(IDC_SELCARD_FRIENDLY_NAME));
    const int nSel = pList ? pList->GetCurSel() : CB_ERR;
    if (nSel != CB_ERR && static_cast<std::size_t>(nSel) < m_Candidates.size())
        m_dwSelectedIndex = m_Candidates[static_cast<std::size_t>(nSel)];
    EndDialog(IDOK);
}

std::uint32_t CSelectCardChooser::ChooseCard(const devs::DevInfoSet& devInfo,
                                             const std::vector<std::uint32_t>& candidates) {
    CSelectCardDlg dlg(m_pParent);
    dlg.SetDeviceInfo(&devInfo, candidates);
    dlg.DoModal();
    return dlg.GetSelectedIndex();
}
