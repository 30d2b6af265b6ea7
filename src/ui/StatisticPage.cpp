/*
 * Shows the adapter's frame counters as text, polling the driver by timer only while the page is
 * active. Activation starts the timer and deactivation stops it. Each tick queries the driver,
 * formats the values into m_strStat, and UpdateData(FALSE) copies the strings to the fields. Both
 * the tick and the reset button write through m_strStat, so what the fields show is replaced at
 * the next tick.
 */
#include "ui/StatisticPage.h"

#include <cstdint>
#include <cstdio>

#include "adapter/OidCatalog.h"
#include "adapter/OidRequest.h"
#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"

namespace {

// Ties a value field and its label to the string that names it.
struct StatRow {
    int nValueId;
    int nLabelId;
    UINT nLabelString;
};
// In the order of CStatisticPage::Stat.
constexpr StatRow kRows[CStatisticPage::STAT_COUNT] = {
    {IDC_STAT_TX_SUCCESS, IDC_STAT_LABEL_TX_SUCCESS, IDS_TX_SUCCESS},
    {IDC_STAT_TX_NO_RETRY, IDC_STAT_LABEL_TX_NO_RETRY, IDS_TX_SUCCESS_NO_RETRY},
    {IDC_STAT_TX_AFTER_RETRY, IDC_STAT_LABEL_TX_AFTER_RETRY, IDS_TX_SUCCESS_AFTER_RETRY},
    {IDC_STAT_TX_FAIL_ACK, IDC_STAT_LABEL_TX_FAIL_ACK, IDS_TX_FAIL_ACK},
    {IDC_STAT_RTS_SUCCESS, IDC_STAT_LABEL_RTS_SUCCESS, IDS_RTS_SUCCESS},
    {IDC_STAT_RTS_FAIL, IDC_STAT_LABEL_RTS_FAIL, IDS_RTS_FAIL},
    {IDC_STAT_RX_SUCCESS, IDC_STAT_LABEL_RX_SUCCESS, IDS_RX_SUCCESS},
    {IDC_STAT_RX_CRC_ERROR, IDC_STAT_LABEL_RX_CRC_ERROR, IDS_RX_CRC_ERROR},
    {IDC_STAT_RX_DROPPED, IDC_STAT_LABEL_RX_DROPPED, IDS_RX_DROPPED},
    {IDC_STAT_RX_DUPLICATE, IDC_STAT_LABEL_RX_DUPLICATE, IDS_RX_DUPLICATE},
};

// The driver's 64-bit counters as signed decimal.
std::string Signed64(std::uint64_t value) {
    // The longest result has 20 characters, a sign and 19 digits or 20 digits' width, so 24 bytes
    // also hold the terminator. A counter above 9223372036854775807 prints as a negative number.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
    return buf;
}

std::string Unsigned32(std::uint32_t value) {
    // The largest value, 4294967295, has ten digits and fits with its terminator.
    char buf[12];
    std::snprintf(buf, sizeof buf, "%u", value);
    return buf;
}

}  // namespace

CStatisticPage::CStatisticPage() : CPropertyPage(IDD_STATISTIC_PAGE, IDS_TAB_STATISTICS) {}

CStatisticPage::~CStatisticPage() = default;

void CStatisticPage::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_STAT_TX_GROUP, m_ctlTxGroup);
    DDX_Control(pDX, IDC_STAT_RX_GROUP, m_ctlRxGroup);
    DDX_Control(pDX, IDC_STAT_RESET, m_ctlReset);
    // Row i of kRows is paired with m_strStat[i], so a new Stat value needs its row at the same
    // position; a missing one would leave a zero control ID at the end of the table.
    for (int i = 0; i < STAT_COUNT; ++i) DDX_Text(pDX, kRows[i].nValueId, m_strStat[i]);
}

BOOL CStatisticPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_ctlTxGroup.SetWindowText(LoadString(IDS_TRANSMIT_STATISTICS));
    m_ctlRxGroup.SetWindowText(LoadString(IDS_RECEIVE_STATISTICS));
    m_ctlReset.SetWindowText(LoadString(IDS_RESET_COUNTER));
    for (const StatRow& row : kRows) SetDlgItemText(row.nLabelId, LoadString(row.nLabelString));
    // The strings are still empty, so the value fields stay blank until the first tick.
    UpdateData(FALSE);
    return TRUE;
}

BOOL CStatisticPage::OnSetActive() {
    // The first query comes one period after activation; until then the fields keep the strings
    // from the last visit.
    m_nTimerId = SetTimer(kTimerId, kTimerPeriod);
    return CPropertyPage::OnSetActive();
}

BOOL CStatisticPage::OnKillActive() {
    // Uses the ID that SetTimer returned, so it relies on OnSetActive having run before.
    KillTimer(m_nTimerId);
    return CPropertyPage::OnKillActive();
}

BOOL CStatisticPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_STAT_RESET && HIWORD(wParam) == BN_CLICKED) {
        OnResetCounter();
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

void CStatisticPage::OnTimer(UINT_PTR nIDEvent) {
    // A failed query leaves its zeroed buffer: the fields show 0.
    NDIS_802_11_STATISTICS stats{};
    OidQueryInformation(OID_802_11_STATISTICS, &stats, sizeof stats, nullptr);
    m_strStat[STAT_TX_SUCCESS] = Signed64(stats.TransmittedFragmentCount);
    m_strStat[STAT_TX_AFTER_RETRY] = Signed64(stats.RetryCount);
    // The driver count has no field for this, so it is derived: 100 fragments with 8 retried give
    // 92. If the retries were larger, 5 against 7, the signed format would show -2 and not a huge
    // number.
    m_strStat[STAT_TX_NO_RETRY] = Signed64(stats.TransmittedFragmentCount - stats.RetryCount);
    m_strStat[STAT_TX_FAIL_ACK] = Signed64(stats.FailedCount);
    m_strStat[STAT_RTS_SUCCESS] = Signed64(stats.RTSSuccessCount);
    m_strStat[STAT_RTS_FAIL] = Signed64(stats.RTSFailureCount);

    std::uint32_t ulRcvOk = 0;
    // Received and dropped frames have their own 32-bit queries, so they may be a moment newer
    // than the structure read above.
    OidQueryInformation(OID_GEN_RCV_OK, &ulRcvOk, sizeof ulRcvOk, nullptr);
    m_strStat[STAT_RX_SUCCESS] = Unsigned32(ulRcvOk);

    m_strStat[STAT_RX_CRC_ERROR] = Signed64(stats.FCSErrorCount);

    std::uint32_t ulRcvNoBuffer = 0;
    OidQueryInformation(OID_GEN_RCV_NO_BUFFER, &ulRcvNoBuffer, sizeof ulRcvNoBuffer, nullptr);
    m_strStat[STAT_RX_DROPPED] = Unsigned32(ulRcvNoBuffer);

    m_strStat[STAT_RX_DUPLICATE] = Signed64(stats.FrameDuplicateCount);

    UpdateData(FALSE);
    CPropertyPage::OnTimer(nIDEvent);
}

void CStatisticPage::OnResetCounter() {
    // Zeros are shown before the driver is asked, so the button responds at once even though the
    // outcome of the request is not checked.
    for (std::string& s : m_strStat) s = "0";
    UpdateData(FALSE);
    // The next tick shows what the driver reports after the reset.
    std::uint32_t ulBytes = 0;
    OidSetInformation(QU_OID_802_11_RESET_COUNTERS, nullptr, 0, &ulBytes, 3);
}
