/*
 * Polls the driver on a timer while the page is active and shows the state of the wireless link.
 * OnSetActive takes the byte-counter baselines, lays out the rows and starts the timer;
 * OnKillActive stops it. Each tick reads the check box, refreshes noise and extra information, and
 * then takes one of three branches: not ready, link down or link up. The branches fill string
 * members, which reach the screen together in the closing UpdateData(FALSE), while the bars are
 * set directly. Smoothing memory and byte baselines carry over from tick to tick.
 */
#include "ui/LinkStatusPage.h"

#include <cstdio>
#include <cstring>

#include "adapter/Conversions.h"
#include "adapter/OidCatalog.h"
#include "adapter/OidRequest.h"
#include "platform/toolkit/DataExchange.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"

// Zero makes ShowLinkDown report the radio as off without asking the driver.
int G_bRadioOn = 1;
// Nonzero adds the WEP error suffix to the extra information while the link is up.
int G_bWepError = 0;

namespace {

constexpr int kLabelShift = 40, kRowShift = 45;  // pixels below the signal row, per row

template <typename... Args>
std::string Format(const char* format, Args... args) {
    // Longer results are cut to 159 characters. The longest status line fits: 32 for the SSID, 6
    // for the arrow, 17 for the BSSID and 18 for the bracketed IP address make 73.
    char buf[160];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// A control's rectangle in the page's coordinates.
CRect PageRect(const CWnd& page, int nID) {
    // GetWindowRect gives screen coordinates, so the page's own corner is subtracted to get a
    // position that MoveWindow can use on a child of the page.
    CRect pageRect, rect;
    page.GetWindowRect(&pageRect);
    if (CWnd* p = page.GetDlgItem(nID)) p->GetWindowRect(&rect);
    rect.OffsetRect(-pageRect.left, -pageRect.top);
    return rect;
}

// The rectangle is passed by value, so the shift leaves the caller's copy unchanged for the next
// row.
void PlaceBelow(CWnd& page, int nID, CRect rect, int dy) {
    CWnd* p = page.GetDlgItem(nID);
    if (!p) return;
    rect.OffsetRect(0, dy);
    p->MoveWindow(rect);
    p->ShowWindow(SW_SHOW);
}

void Hide(CWnd& page, int nID) {
    if (CWnd* p = page.GetDlgItem(nID)) p->ShowWindow(SW_HIDE);
}

bool AllZero(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i]) return false;
    }
    return true;
}

}  // namespace

CLinkStatusPage::CLinkStatusPage() : CPropertyPage(IDD_LINK_STATUS_PAGE, IDS_TAB_LINK_STATUS) {}

CLinkStatusPage::~CLinkStatusPage() = default;

void CLinkStatusPage::DoDataExchange(CDataExchange* pDX) {
    CPropertyPage::DoDataExchange(pDX);
    // The bars are bound as control objects and change as soon as SetPos is called. The texts
    // below are copied values and change on screen only with UpdateData(FALSE).
    DDX_Control(pDX, IDC_LINK_QUALITY_BAR, m_ctlQualityBar);
    DDX_Control(pDX, IDC_LINK_SIGNAL_BAR, m_ctlSignalBar);
    DDX_Control(pDX, IDC_LINK_SIGNAL2_BAR, m_ctlSignal2Bar);
    DDX_Control(pDX, IDC_LINK_NOISE_BAR, m_ctlNoiseBar);
    DDX_Text(pDX, IDC_LINK_STATUS, m_strStatus);
    DDX_Text(pDX, IDC_LINK_EXTRA_INFO, m_strExtraInfo);
    DDX_Text(pDX, IDC_LINK_CHANNEL, m_strChannel);
    DDX_Text(pDX, IDC_LINK_TX_RATE, m_strTxRate);
    DDX_Text(pDX, IDC_LINK_RX_RATE, m_strRxRate);
    DDX_Text(pDX, IDC_LINK_TX_THROUGHPUT, m_strTxThroughput);
    DDX_Text(pDX, IDC_LINK_RX_THROUGHPUT, m_strRxThroughput);
    DDX_Text(pDX, IDC_LINK_QUALITY_WORD, m_strQualityWord);
    DDX_Text(pDX, IDC_LINK_QUALITY_TEXT, m_strQualityText);
    DDX_Text(pDX, IDC_LINK_SIGNAL_WORD, m_strSignalWord);
    DDX_Text(pDX, IDC_LINK_SIGNAL_TEXT, m_strSignalText);
    DDX_Text(pDX, IDC_LINK_SIGNAL2_WORD, m_strSignal2Word);
    DDX_Text(pDX, IDC_LINK_SIGNAL2_TEXT, m_strSignal2Text);
    DDX_Text(pDX, IDC_LINK_NOISE_WORD, m_strNoiseWord);
    DDX_Text(pDX, IDC_LINK_NOISE_TEXT, m_strNoiseText);
    DDX_Check(pDX, IDC_LINK_DBM, m_bDbmFormat);
}

BOOL CLinkStatusPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    static constexpr struct {
        int nID;
        UINT nString;
    } kLabels[] = {
        {IDC_LINK_STATUS_LABEL, IDS_STATUS},
        {IDC_LINK_EXTRA_INFO_LABEL, IDS_EXTRA_INFO},
        {IDC_LINK_QUALITY_LABEL, IDS_LINK_QUALITY},
        {IDC_LINK_SIGNAL_LABEL, IDS_SIGNAL_STRENGTH},
        {IDC_LINK_SIGNAL2_LABEL, IDS_SIGNAL_STRENGTH2},
        {IDC_LINK_NOISE_LABEL, IDS_NOISE_LEVEL},
        {IDC_LINK_CHANNEL_LABEL, IDS_CHANNEL_LABEL},
        {IDC_LINK_SPEED_LABEL, IDS_LINK_SPEED},
        {IDC_LINK_THROUGHPUT_LABEL, IDS_THROUGHPUT},
        {IDC_LINK_TX_MBPS_LABEL, IDS_TX_MBPS},
        {IDC_LINK_RX_MBPS_LABEL, IDS_RX_MBPS},
        {IDC_LINK_TX_KBPS_LABEL, IDS_TX_KBPS},
        {IDC_LINK_RX_KBPS_LABEL, IDS_RX_KBPS},
    };
    for (const auto& label : kLabels) SetDlgItemText(label.nID, LoadString(label.nString));
    SetDlgItemText(IDC_LINK_DBM, LoadString(IDS_DBM));
    UpdateData(FALSE);
    return TRUE;
}

BOOL CLinkStatusPage::OnSetActive() {
    // Fresh byte-counter baselines: the first throughput covers only the time from now.
    QuLinkStatus link{};
    m_bByteBaseline =
        OidQueryInformation(QU_OID_802_11_QUERY_LINK_STATUS, &link, sizeof link, nullptr) ? 1 : 0;
    if (m_bByteBaseline) {
        m_ulLastTxBytes = link.TxByteCount;
        m_ulLastRxBytes = link.RxByteCount;
    }
    // A driver with one receive path does not answer the second path's level.
    std::int32_t lRssi2 = 0;
    m_bRssi2Supported =
        OidQueryInformation(QU_OID_802_11_QUERY_RSSI_2, &lRssi2, sizeof lRssi2, nullptr) ? 1 : 0;
    LayOutLevelRows();
    // The timer runs only between activation and OnKillActive, so the driver is not polled by this
    // page while another tab is in front. Baselines and layout are ready before the first tick.
    m_nTimerId = SetTimer(kTimerId, kTimerPeriod);
    return CPropertyPage::OnSetActive();
}

BOOL CLinkStatusPage::OnKillActive() {
    KillTimer(m_nTimerId);
    return CPropertyPage::OnKillActive();
}

// Positions are worked out from the first signal row, which never moves, so running this at each
// activation does not push the rows further down.
void CLinkStatusPage::LayOutLevelRows() {
    const CRect label = PageRect(*this, IDC_LINK_SIGNAL_LABEL), bar = PageRect(*this, IDC_LINK_SIGNAL_BAR),
                word = PageRect(*this, IDC_LINK_SIGNAL_WORD), text = PageRect(*this, IDC_LINK_SIGNAL_TEXT);
    // The noise row takes the place directly below the first signal row unless the second receive
    // path needs it.
    int nNoiseRow = 1;
    if (m_bRssi2Supported) {
        PlaceBelow(*this, IDC_LINK_SIGNAL2_LABEL, label, kLabelShift);
        PlaceBelow(*this, IDC_LINK_SIGNAL2_BAR, bar, kRowShift);
        PlaceBelow(*this, IDC_LINK_SIGNAL2_WORD, word, kRowShift);
        PlaceBelow(*this, IDC_LINK_SIGNAL2_TEXT, text, kRowShift);
        nNoiseRow = 2;
    } else {
        for (int nID :
             {IDC_LINK_SIGNAL2_LABEL, IDC_LINK_SIGNAL2_BAR, IDC_LINK_SIGNAL2_WORD, IDC_LINK_SIGNAL2_TEXT})
            Hide(*this, nID);
    }
    PlaceBelow(*this, IDC_LINK_NOISE_LABEL, label, nNoiseRow * kLabelShift);
    // The extra 5 pixels keep bar, word and text at the same offset from their label in each row.
    // As row 1 they move down 40 + 5 = 45 pixels, as row 2 they move 80 + 5 = 85.
    PlaceBelow(*this, IDC_LINK_NOISE_BAR, bar, nNoiseRow * kLabelShift + (kRowShift - kLabelShift));
    PlaceBelow(*this, IDC_LINK_NOISE_WORD, word, nNoiseRow * kLabelShift + (kRowShift - kLabelShift));
    PlaceBelow(*this, IDC_LINK_NOISE_TEXT, text, nNoiseRow * kLabelShift + (kRowShift - kLabelShift));
}

BOOL CLinkStatusPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    // RECONNECT and REAUTHENTICATE stay hidden and do nothing.
    const int nID = LOWORD(wParam);
    if (nID == IDC_LINK_RECONNECT || nID == IDC_LINK_REAUTHENTICATE) return TRUE;
    return CPropertyPage::OnCommand(wParam, lParam);
}

// The order matters. Noise and extra information are read before the branches because ShowLinkDown
// clears the noise again and ShowLinkUp appends to the extra information. UpdateData(TRUE) also
// reloads the strings from the screen, so it has to come before new values are put into them.
void CLinkStatusPage::OnTimer(UINT_PTR nIDEvent) {
    // Picks up the dBm check box.
    UpdateData(TRUE);
    ShowNoise();
    ShowExtraInfo();
    // A failed query reads as disconnected; the not-ready branch below takes it first.
    std::uint32_t ulMediaState;
    // Filling each byte with 0x01 gives 0x01010101, which is not a connected state. Zero would not
    // do as a start value, since NdisMediaStateConnected is 0.
    std::memset(&ulMediaState, 0x01, sizeof ulMediaState);
    if (!OidQueryInformation(OID_GEN_MEDIA_CONNECT_STATUS, &ulMediaState, sizeof ulMediaState, nullptr)) {
        ShowNotReady();
    } else {
        std::uint8_t bssid[6] = {};
        // A connected media state alone is not enough: with an all-zero BSSID there is no access
        // point to show, and the link counts as down.
        OidQueryInformation(OID_802_11_BSSID, bssid, sizeof bssid, nullptr);
        if (ulMediaState == NdisMediaStateConnected && !AllZero(bssid, sizeof bssid))
            ShowLinkUp();
        else
            ShowLinkDown();
    }
    UpdateData(FALSE);
    CPropertyPage::OnTimer(nIDEvent);
}

void CLinkStatusPage::ShowNoise() {
    std::int32_t lRaw = 0;
    if (!OidQueryInformation(QU_OID_802_11_QUERY_NOISE_LEVEL, &lRaw, sizeof lRaw, nullptr)) {
        // No reading: show none rather than the -143 dBm a zero would mean.
        m_strNoiseWord.clear();
        m_strNoiseText.clear();
        m_ctlNoiseBar.SetPos(0);
        return;
    }
    // The raw reading becomes dBm first and the percentage is derived from that. Word and bar
    // follow the percentage; the text follows the dBm check box.
    const int nDbm = NoiseRawToDbm(lRaw);
    const int nPercent = NoiseDbmToPercent(nDbm);
    m_strNoiseWord = LoadString(NoiseWordId(nPercent));
    m_ctlNoiseBar.SetPos(nPercent);
    m_strNoiseText = LevelText(m_bDbmFormat, nDbm, nPercent).c_str();
}

void CLinkStatusPage::ShowExtraInfo() {
    // Codes 0 to 10 are offsets from IDS_EXTRA_LINK_UP, so code 3 loads the string with that
    // number plus 3. The eleven string numbers must stay consecutive and in code order. A higher
    // code or a failed query clears the text.
    std::uint32_t ulCode = 0;
    if (OidQueryInformation(QU_OID_802_11_QUERY_EXTRA_INFO, &ulCode, sizeof ulCode, nullptr) && ulCode <= 10)
        m_strExtraInfo = LoadString(IDS_EXTRA_LINK_UP + ulCode);
    else
        m_strExtraInfo.clear();
}

// Empties what both branches without a link have in common. The status line, extra information,
// quality word and noise display are left to the caller, because the two branches treat them
// differently.
void CLinkStatusPage::ClearLinkFields() {
    for (std::string* s :
         {&m_strChannel, &m_strTxRate, &m_strRxRate, &m_strTxThroughput, &m_strRxThroughput,
          &m_strQualityText, &m_strSignalWord, &m_strSignalText, &m_strSignal2Word, &m_strSignal2Text})
        s->clear();
    m_ctlQualityBar.SetPos(0);
    m_ctlSignalBar.SetPos(0);
    m_ctlSignal2Bar.SetPos(0);
}

void CLinkStatusPage::ShowNotReady() {
    // The noise display, the link-quality word and the extra information stay as read above.
    m_strStatus = LoadString(IDS_NIC_NOT_READY);
    ClearLinkFields();
}

void CLinkStatusPage::ShowLinkDown() {
    // "RF off" remains in two cases: the agent's flag is zero, or the driver's configuration was
    // read and its RadioStatus is 0. Otherwise the status is "disconnected".
    UINT nStatus = IDS_RF_OFF;
    if (G_bRadioOn) {
        // The radio state word tells a disconnected radio from one switched off; when it cannot
        // be read, the agent's radio flag is the better guess.
        AdvancedConfig config{};
        if (!OidQueryInformation(QU_OID_802_11_QUERY_ADVANCED_CONFIG, &config, sizeof config, nullptr) ||
            config.RadioStatus != 0)
            nStatus = IDS_DISCONNECTED;
    }
    m_strStatus = LoadString(nStatus);
    ClearLinkFields();
    // ShowNoise has filled the noise fields earlier in the same tick, so they are cleared here as
    // well, together with the quality word.
    m_strQualityWord.clear();
    m_strNoiseWord.clear();
    m_strNoiseText.clear();
    m_ctlNoiseBar.SetPos(0);
}

void CLinkStatusPage::ShowLinkUp() {
    // The access point.
    NDIS_802_11_SSID ssid{};
    std::uint8_t bssid[6] = {};
    OidQueryInformation(OID_802_11_SSID, &ssid, sizeof ssid, nullptr);
    OidQueryInformation(OID_802_11_BSSID, bssid, sizeof bssid, nullptr);
    // The length comes from the driver and is held to the size of the array, so that memchr and
    // the string constructor stay inside it.
    const std::uint32_t ulSsidLength =
        ssid.SsidLength < NDIS_802_11_LENGTH_SSID ? ssid.SsidLength : NDIS_802_11_LENGTH_SSID;
    // The name ends at the first zero byte, if there is one: a reported length of 32 with "home"
    // followed by zeros gives 4 characters.
    const auto* pEnd = static_cast<const std::uint8_t*>(std::memchr(ssid.Ssid, 0, ulSsidLength));
    const std::string strSsid(reinterpret_cast<const char*>(ssid.Ssid),
                              pEnd ? static_cast<std::size_t>(pEnd - ssid.Ssid) : ulSsidLength);

    // Channel; a frequency missing from the table keeps the previous text.
    NDIS_802_11_CONFIGURATION config{};
    OidQueryInformation(OID_802_11_CONFIGURATION, &config, sizeof config, nullptr);
    if (const int nChannel = ChannelFromFrequency(config.DSConfig); nChannel != NO_CHANNEL)
        m_strChannel = ChannelDisplayName(nChannel, config.DSConfig).c_str();

    // Transmit power, shown at the end. Unread, it is the driver's default: full power.
    std::int32_t lTxPower = -1;
    OidQueryInformation(QU_OID_802_11_QUERY_TX_POWER_LEVEL, &lTxPower, sizeof lTxPower, nullptr);
    const ConvText txPower = TxPowerText(lTxPower);

    // Status line, with the access point's address when it has one.
    std::uint8_t apIp[4] = {};
    // The pointer stays valid because strSsid is not changed again in this method.
    const char* pszSsid = strSsid.c_str();
    // An address of four zeros is treated like a failed query, and the status line then ends after
    // the BSSID.
    if (OidQueryInformation(QU_OID_802_11_QUERY_AP_IP_ADDRESS, apIp, sizeof apIp, nullptr) &&
        !AllZero(apIp, sizeof apIp)) {
        m_strStatus =
            Format("%s <--> %02X-%02X-%02X-%02X-%02X-%02X [%d.%d.%d.%d]", pszSsid, bssid[0], bssid[1],
                   bssid[2], bssid[3], bssid[4], bssid[5], apIp[0], apIp[1], apIp[2], apIp[3]);
    } else {
        m_strStatus = Format("%s <--> %02X-%02X-%02X-%02X-%02X-%02X", pszSsid, bssid[0], bssid[1], bssid[2],
                             bssid[3], bssid[4], bssid[5]);
    }

    // Receive rate.
    std::uint32_t ulRateIndex = 0;
    // This is the rate shown when the query fails.
    double dRxMbps = 1.0;
    if (OidQueryInformation(QU_OID_802_11_QUERY_LAST_RX_RATE, &ulRateIndex, sizeof ulRateIndex, nullptr))
        dRxMbps = RateIndexToMbps(ulRateIndex);
    m_strRxRate = Format("%.1f", dRxMbps);

    // Transmit rate, throughput and link quality come in one record.
    QuLinkStatus link{};
    if (OidQueryInformation(QU_OID_802_11_QUERY_LINK_STATUS, &link, sizeof link, nullptr)) {
        // The record counts in units of 0.5 Mbps: 108 is shown as 54.0. Dividing by 2.0 rather
        // than 2 keeps the half, so 11 is shown as 5.5.
        m_strTxRate = Format("%.1f", link.TxRate / 2.0);
        ShowByteCounters(link.TxByteCount, link.RxByteCount);

        unsigned q = static_cast<unsigned>(ChannelQualityToPercent(link.ChannelQuality));
        // Averages the new reading with the last shown one, rounding up: 50 followed by 75 gives
        // (50 + 75 + 1) / 2 = 63. A memory of 0 means no earlier value, so the first reading is
        // shown as it is instead of climbing from zero.
        if (m_nLastQuality != 0) q = (m_nLastQuality + q + 1) / 2;
        m_nLastQuality = q;
        m_strQualityWord = LoadString(SignalWordId(static_cast<int>(q)));
        m_strQualityText = Format("%d%%", static_cast<int>(q));
        m_ctlQualityBar.SetPos(static_cast<int>(q));
    } else {
        // Nothing to show rather than zeros; the smoothing memory and the baselines wait for
        // the next good read.
        m_strTxRate.clear();
        m_strTxThroughput.clear();
        m_strRxThroughput.clear();
        // Without this, the next good read would count the bytes of several periods as one. It now
        // only sets new baselines, and figures return with the read after it.
        m_bByteBaseline = 0;
        m_strQualityWord.clear();
        m_strQualityText.clear();
        m_ctlQualityBar.SetPos(0);
    }

    // Signal of both receive paths; only the first is smoothed, and a dBm text shows the
    // driver's own value.
    std::int32_t lRssi1 = 0, lRssi2 = 0;
    if (OidQueryInformation(OID_802_11_RSSI, &lRssi1, sizeof lRssi1, nullptr)) {
        unsigned p1 = static_cast<unsigned>(DbmToPercent(lRssi1));
        // Same smoothing as for the quality, with a memory of its own that also survives a failed
        // read.
        if (m_nLastSignal != 0) p1 = (m_nLastSignal + p1 + 1) / 2;
        m_nLastSignal = p1;
        m_strSignalWord = LoadString(SignalWordId(static_cast<int>(p1)));
        m_strSignalText = LevelText(m_bDbmFormat, lRssi1, static_cast<int>(p1)).c_str();
        m_ctlSignalBar.SetPos(static_cast<int>(p1));
    } else {
        m_strSignalWord.clear();
        m_strSignalText.clear();
        m_ctlSignalBar.SetPos(0);
    }
    // This is asked at each tick, whatever OnSetActive found. That earlier answer decides only
    // whether the row is visible.
    if (OidQueryInformation(QU_OID_802_11_QUERY_RSSI_2, &lRssi2, sizeof lRssi2, nullptr)) {
        const int p2 = DbmToPercent(lRssi2);
        m_strSignal2Word = LoadString(SignalWordId(p2));
        m_strSignal2Text = LevelText(m_bDbmFormat, lRssi2, p2).c_str();
        m_ctlSignal2Bar.SetPos(p2);
    } else {
        m_strSignal2Word.clear();
        m_strSignal2Text.clear();
        m_ctlSignal2Bar.SetPos(0);
    }

    // Suffixes of the extra information.
    if (G_bWepError) m_strExtraInfo += " -- " + LoadString(IDS_WEP_ERROR);
    // Appending is correct only because ShowExtraInfo has set or cleared the string in this tick;
    // otherwise the suffixes would pile up.
    m_strExtraInfo += " [" + LoadString(IDS_TX_POWER_TAG) + ":" + txPower.c_str() + "]";
}

// Turns running totals into throughput by comparing them with the previous call. Without a
// baseline the texts stay empty, since there is nothing to compare with. Across a wrap, 4294967000
// followed by 200 gives 496 bytes.
void CLinkStatusPage::ShowByteCounters(std::uint32_t ulTxBytes, std::uint32_t ulRxBytes) {
    if (m_bByteBaseline) {
        // Unsigned 32-bit differences: a counter that wrapped still gives the bytes moved.
        const std::uint32_t ulTx = ulTxBytes - m_ulLastTxBytes, ulRx = ulRxBytes - m_ulLastRxBytes;
        // The divisor is a constant and no time is measured, so the figure relies on calls coming
        // at the timer's regular interval.
        m_strTxThroughput = Format("%.1f", ulTx / kBytesToKbps);
        m_strRxThroughput = Format("%.1f", ulRx / kBytesToKbps);
    } else {
        m_strTxThroughput.clear();
        m_strRxThroughput.clear();
    }
    // The totals are kept even when nothing could be shown, which gives the next call its
    // baseline.
    m_ulLastTxBytes = ulTxBytes;
    m_ulLastRxBytes = ulRxBytes;
    m_bByteBaseline = 1;
}
