#pragma once
// CLinkStatusPage: the "Link Status" tab. While it is the visible tab it reads the link from
// the driver every 2 seconds: the access point, the last link event, channel, rates,
// throughput, and link quality, signal and noise as bars with a word and a number.
#include <cstdint>
#include <string>

#include "platform/toolkit/Controls.h"
#include "platform/toolkit/PropertySheet.h"

// Owned by the tray agent: 1 while the radio is on (initially 1); 1 while the monitor loop
// sees a wrong WEP key on the current association.
extern int G_bRadioOn;
extern int G_bWepError;

class CLinkStatusPage : public CPropertyPage {
public:
    CLinkStatusPage();
    ~CLinkStatusPage() override;

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;

    static constexpr UINT_PTR kTimerId = 1;
    static constexpr UINT kTimerPeriod = 2000;
    // Byte counters are read every 2 s: bytes / 250 is kbit/s.
    static constexpr double kBytesToKbps = 250.0;

    int m_bDbmFormat = 0;
    unsigned m_nLastQuality = 0;  // percent shown at the previous tick; 0: none yet
    unsigned m_nLastSignal = 0;
    std::uint32_t m_ulLastTxBytes = 0;
    std::uint32_t m_ulLastRxBytes = 0;
    // The baselines above were read from the driver (a failed read leaves nothing to subtract).
    int m_bByteBaseline = 0;
    UINT_PTR m_nTimerId = 0;
    std::uint8_t m_bRssi2Supported = 0;

    std::string m_strStatus;
    std::string m_strExtraInfo;
    std::string m_strChannel;
    std::string m_strTxRate, m_strRxRate;
    std::string m_strTxThroughput, m_strRxThroughput;
    std::string m_strQualityWord, m_strQualityText;
    std::string m_strSignalWord, m_strSignalText;
    std::string m_strSignal2Word, m_strSignal2Text;
    std::string m_strNoiseWord, m_strNoiseText;
    CProgressCtrl m_ctlQualityBar, m_ctlSignalBar, m_ctlSignal2Bar, m_ctlNoiseBar;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR nIDEvent) override;

private:
    void LayOutLevelRows();
    void ShowNoise();
    void ShowExtraInfo();
    void ShowNotReady();
    void ShowLinkDown();
    void ShowLinkUp();
    void ShowByteCounters(std::uint32_t ulTxBytes, std::uint32_t ulRxBytes);
    void ClearLinkFields();
};
