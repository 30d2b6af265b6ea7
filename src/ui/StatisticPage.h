#pragma once
// CStatisticPage: the "Statistics" tab. While it is the visible tab it shows ten frame
// counters of the adapter, refreshed every 2 seconds, and clears them in the driver on request.
#include <string>

#include "platform/toolkit/Controls.h"
#include "platform/toolkit/PropertySheet.h"

class CStatisticPage : public CPropertyPage {
public:
    CStatisticPage();
    ~CStatisticPage() override;

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;

    static constexpr UINT_PTR kTimerId = 1;
    static constexpr UINT kTimerPeriod = 2000;

    // The value strings in the order of the page's rows.
    enum Stat {
        STAT_TX_SUCCESS,
        STAT_TX_NO_RETRY,
        STAT_TX_AFTER_RETRY,
        STAT_TX_FAIL_ACK,
        STAT_RTS_SUCCESS,
        STAT_RTS_FAIL,
        STAT_RX_SUCCESS,
        STAT_RX_CRC_ERROR,
        STAT_RX_DROPPED,
        STAT_RX_DUPLICATE,
        STAT_COUNT
    };
    std::string m_strStat[STAT_COUNT];
    UINT_PTR m_nTimerId = 0;
    CButton m_ctlTxGroup, m_ctlRxGroup, m_ctlReset;

    // The reset button's work: zeros at once, then the driver's reset.
    void OnResetCounter();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR nIDEvent) override;
};
