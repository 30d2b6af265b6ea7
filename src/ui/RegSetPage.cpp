/*
 * Moves text between the page's fields and the driver's register and tuning requests. A button
 * click reaches OnCommand, which runs the handler paired with that button. The handler pulls the
 * fields into the members with UpdateData(TRUE), fills a record and hands it to the driver. A
 * query then puts the reply into the members and shows it with UpdateData(FALSE), while a set
 * leaves the fields as they are. The range checks in DoDataExchange are what let the handlers
 * convert and narrow values without testing them again.
 */
#include "ui/RegSetPage.h"

#include <cstdio>

#include "adapter/CardSearch.h"
#include "adapter/OidCatalog.h"
#include "adapter/OidRequest.h"
#include "platform/toolkit/DataExchange.h"
#include "res/Resource.h"

namespace {

constexpr int kSetTries = 3;

// The buffer takes 15 characters and the terminator; the longest text made here is the eight
// digits of "%08X". snprintf cuts a longer result short instead of running over the end.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// The length sent is the size of T, so pass the record itself: a pointer would send only its own
// few bytes.
template <typename T>
void SetRecord(std::uint32_t oid, T& record) {
    std::uint32_t ulBytes = 0;
    OidSetInformation(oid, &record, sizeof record, &ulBytes, kSetTries);
}

}  // namespace

CRegSetPage::CRegSetPage() : CPropertyPage(IDD_REG_SET_PAGE) {}

CRegSetPage::~CRegSetPage() = default;

// Reading stops at the first character that is not a hexadecimal digit, so "12G4" gives 0x12 and
// "0x10" gives 0. Both letter cases are accepted.
std::uint32_t CRegSetPage::HexToU32(const std::string& text) {
    std::uint32_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // Each digit moves the earlier ones up four bits: "2F" goes from 2 to 2 * 16 + 15 = 47. A
        // ninth digit would push the first one out of the top, which the eight-character limits on
        // the fields prevent.
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// Runs in both directions, fields to members and back. Each check stands directly after the
// transfer of its own field, so that a refusal concerns the field just moved.
void CRegSetPage::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_REG_MAC_OFFSET, m_edMacOffset);
    DDX_Control(pDX, IDC_REG_MAC_VALUE, m_edMacValue);
    DDX_Control(pDX, IDC_REG_BBP_VALUE, m_edBbpValue);
    DDX_Control(pDX, IDC_REG_R17_MAX, m_edR17Max);
    DDX_Control(pDX, IDC_REG_RF_R1, m_edRfR1);
    DDX_Control(pDX, IDC_REG_RF_R2, m_edRfR2);
    DDX_Control(pDX, IDC_REG_RF_R3, m_edRfR3);
    DDX_Control(pDX, IDC_REG_RF_R4, m_edRfR4);
    DDX_Text(pDX, IDC_REG_MAC_OFFSET, m_strMacOffset);
    DDV_MaxChars(pDX, m_strMacOffset, 8);
    DDX_Text(pDX, IDC_REG_MAC_VALUE, m_strMacValue);
    DDV_MaxChars(pDX, m_strMacValue, 8);
    DDX_Text(pDX, IDC_REG_BBP_ID, m_nBbpId);
    // This field is decimal, unlike the register texts around it: typing 17 selects register 17,
    // not 0x17.
    DDV_MinMaxInt(pDX, m_nBbpId, 0, 255);
    DDX_Text(pDX, IDC_REG_BBP_VALUE, m_strBbpValue);
    DDV_MaxChars(pDX, m_strBbpValue, 2);
    DDX_Check(pDX, IDC_REG_BBP_TUNING, m_bBbpTuning);
    DDX_Text(pDX, IDC_REG_RF_R1, m_strRfR1);
    DDV_MaxChars(pDX, m_strRfR1, 8);
    DDX_Text(pDX, IDC_REG_RF_R2, m_strRfR2);
    DDV_MaxChars(pDX, m_strRfR2, 8);
    DDX_Text(pDX, IDC_REG_RF_R3, m_strRfR3);
    DDV_MaxChars(pDX, m_strRfR3, 8);
    DDX_Text(pDX, IDC_REG_RF_R4, m_strRfR4);
    DDV_MaxChars(pDX, m_strRfR4, 8);
    DDX_Check(pDX, IDC_REG_RF_TUNING, m_bRfTuning);
    DDX_Text(pDX, IDC_REG_R17_STEP, m_nR17Step);
    DDV_MinMaxInt(pDX, m_nR17Step, 0, 255);
    DDX_Text(pDX, IDC_REG_R17_UPPER, m_nR17Upper);
    // The three decimal R17 fields end up in single bytes in OnR17Set. Without the limit, 300
    // would be sent as 44.
    DDV_MinMaxInt(pDX, m_nR17Upper, 0, 255);
    DDX_Text(pDX, IDC_REG_R17_LOWER, m_nR17Lower);
    DDV_MinMaxInt(pDX, m_nR17Lower, 0, 255);
    DDX_Text(pDX, IDC_REG_R17_MAX, m_strR17Max);
    DDV_MaxChars(pDX, m_strR17Max, 2);
}

BOOL CRegSetPage::OnInitDialog() {
    // Comes first because the base class runs the exchange that attaches the edit members to their
    // controls; the filters below need them attached.
    CPropertyPage::OnInitDialog();
    for (CFilterEdit* edit : {&m_edMacOffset, &m_edMacValue, &m_edBbpValue, &m_edR17Max, &m_edRfR1, &m_edRfR2,
                              &m_edRfR3, &m_edRfR4})
        edit->SetCharClass(FILTER_HEX);
    // The RF synthesiser registers are written only on USB adapters.
    if (!G_bUsbDevice) {
        // Labels, note and group box are listed with the edits so that the whole block is greyed.
        // Disabling the set button also keeps a click from reaching OnRfSet.
        for (int nID : {IDC_REG_RF_GROUP, IDC_REG_RF_R1_LABEL, IDC_REG_RF_R2_LABEL, IDC_REG_RF_R3_LABEL,
                        IDC_REG_RF_R4_LABEL, IDC_REG_RF_NOTE, IDC_REG_RF_R1, IDC_REG_RF_R2, IDC_REG_RF_R3,
                        IDC_REG_RF_R4, IDC_REG_RF_TUNING, IDC_REG_RF_SET}) {
            if (CWnd* p = GetDlgItem(nID)) p->EnableWindow(FALSE);
        }
    }
    return TRUE;
}

BOOL CRegSetPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The high word carries the notification code and the low word the control. BN_CLICKED is 0,
    // which menu commands carry as well, so the identifier must match a row of the table too;
    // everything else goes to the base class.
    if (HIWORD(wParam) == BN_CLICKED) {
        static constexpr struct {
            int nID;
            void (CRegSetPage::*handler)();
        } kButtons[] = {
            {IDC_REG_MAC_QUERY, &CRegSetPage::OnMacQuery},
            {IDC_REG_MAC_SET, &CRegSetPage::OnMacSet},
            {IDC_REG_BBP_QUERY, &CRegSetPage::OnBbpQuery},
            {IDC_REG_BBP_SET, &CRegSetPage::OnBbpSet},
            {IDC_REG_RF_SET, &CRegSetPage::OnRfSet},
            {IDC_REG_R17_QUERY, &CRegSetPage::OnR17Query},
            {IDC_REG_R17_SET, &CRegSetPage::OnR17Set},
            {IDC_REG_BBP_TUNING_SET, &CRegSetPage::OnBbpTuningSet},
        };
        for (const auto& button : kButtons) {
            if (LOWORD(wParam) == button.nID) {
                (this->*button.handler)();
                return TRUE;
            }
        }
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

// Every button first takes the fields. When a check refuses one (after its message), the button
// stops: the refused value would otherwise already sit in its member and reach the hardware.

void CRegSetPage::OnMacQuery() {
    if (!UpdateData(TRUE)) return;
    QuHwRegister reg{};
    reg.Kind = QU_HW_REGISTER_MAC;
    reg.Address = HexToU32(m_strMacOffset);
    // A failed read shows as 00000000, just like a register that really holds zero.
    if (!OidQueryInformation(QU_OID_802_11_QUERY_HW_REGISTER, &reg, sizeof reg, nullptr)) reg.Value = 0;
    m_strMacValue = Format("%08X", reg.Value);
    UpdateData(FALSE);
}

void CRegSetPage::OnMacSet() {
    if (!UpdateData(TRUE)) return;
    QuHwRegister reg{};
    reg.Kind = QU_HW_REGISTER_MAC;
    reg.Address = HexToU32(m_strMacOffset);
    reg.Value = HexToU32(m_strMacValue);
    SetRecord(QU_OID_802_11_SET_HW_REGISTER, reg);
}

void CRegSetPage::OnBbpQuery() {
    if (!UpdateData(TRUE)) return;
    QuHwRegister reg{};
    reg.Kind = QU_HW_REGISTER_BBP;
    reg.Address = static_cast<std::uint32_t>(m_nBbpId);
    if (!OidQueryInformation(QU_OID_802_11_QUERY_HW_REGISTER, &reg, sizeof reg, nullptr)) reg.Value = 0;
    // "%02X" sets a minimum width, not a maximum. The mask keeps the text at two digits, 0x1A3
    // becoming "A3", because the two-character check would refuse a longer one at the next button
    // press.
    m_strBbpValue = Format("%02X", reg.Value & 0xFF);
    UpdateData(FALSE);
}

void CRegSetPage::OnBbpSet() {
    if (!UpdateData(TRUE)) return;
    QuHwRegister reg{};
    reg.Kind = QU_HW_REGISTER_BBP;
    reg.Address = static_cast<std::uint32_t>(m_nBbpId);
    reg.Value = HexToU32(m_strBbpValue);
    SetRecord(QU_OID_802_11_SET_HW_REGISTER, reg);
}

// All four registers and the tuning flag travel in one record, so pressing the button writes every
// one of them, including fields the user did not touch.
void CRegSetPage::OnRfSet() {
    if (!UpdateData(TRUE)) return;
    QuRfRegisters rf{};
    rf.R1 = HexToU32(m_strRfR1);
    rf.R2 = HexToU32(m_strRfR2);
    rf.R3 = HexToU32(m_strRfR3);
    rf.R4 = HexToU32(m_strRfR4);
    rf.EnableRfTuning = m_bRfTuning ? 1 : 0;
    SetRecord(QU_OID_802_11_SET_RF_REGISTERS, rf);
}

void CRegSetPage::OnR17Query() {
    if (!UpdateData(TRUE)) return;
    QuR17Tuning r17{};
    // The whole record is reset on failure, so that no partly filled reply reaches the four
    // fields.
    if (!OidQueryInformation(QU_OID_802_11_QUERY_R17_TUNING, &r17, sizeof r17, nullptr)) r17 = QuR17Tuning{};
    m_nR17Lower = r17.LowerFalseCca;
    m_nR17Upper = r17.UpperFalseCca;
    m_nR17Step = r17.R17Step;
    // Shown in hexadecimal while the other three values are decimal; OnR17Set reads it back with
    // HexToU32, which takes lower case too.
    m_strR17Max = Format("%02x", r17.R17Max);
    UpdateData(FALSE);
}

void CRegSetPage::OnR17Set() {
    if (!UpdateData(TRUE)) return;
    QuR17Tuning r17{};
    r17.LowerFalseCca = static_cast<std::uint8_t>(m_nR17Lower);
    r17.UpperFalseCca = static_cast<std::uint8_t>(m_nR17Upper);
    r17.R17Step = static_cast<std::uint8_t>(m_nR17Step);
    r17.R17Max = static_cast<std::uint8_t>(HexToU32(m_strR17Max));
    SetRecord(QU_OID_802_11_SET_R17_TUNING, r17);
}

void CRegSetPage::OnBbpTuningSet() {
    if (!UpdateData(TRUE)) return;
    // The type fixes the request at four bytes, since SetRecord sends the size of its argument; a
    // bool would change the length.
    std::uint32_t ulEnable = m_bBbpTuning ? 1 : 0;
    SetRecord(QU_OID_802_11_SET_BBP_TUNING, ulEnable);
}
