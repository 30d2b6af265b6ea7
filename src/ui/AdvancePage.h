#pragma once
// CAdvancePage: the "Advanced" tab. Adapter-wide radio settings that are not part of a profile:
// wireless mode, transmit rate, B/G protection, TX burst, the CCX 2.0 options, fast roaming and
// the machine's TCP window tuning. APPLY stores them in the adapter key and sends them to the
// driver; the radio button switches the radio at once. The country-region lists, the ad hoc
// mode list and the QOS box are hidden; their values pass through load and apply unchanged.
#include <cstdint>

#include "platform/toolkit/PropertySheet.h"
#include "ui/AutoWidthCombo.h"

class CSiteSurvPage;

// The "CCX2Control" word the page stores: bits 0-5 the options, 8-15 the fast roaming threshold
// in dB below 0 dBm, 16-31 the measurement limit in milliseconds.
inline constexpr std::uint32_t CCX_CONTROL_BASE = 0x00FA4600;  // limit 250, threshold 70, all off
inline constexpr std::uint32_t CCX_CONTROL_CCX2 = 0x01, CCX_CONTROL_CCKM = 0x02, CCX_CONTROL_RADIO_MEASURE = 0x04,
                               CCX_CONTROL_NON_SERVING = 0x08, CCX_CONTROL_QOS = 0x10,
                               CCX_CONTROL_FAST_ROAMING = 0x20;

class CAdvancePage : public CPropertyPage {
public:
    CAdvancePage();
    ~CAdvancePage() override;

    BOOL OnInitDialog() override;

    // Reads the stored settings and the driver's PHY mode into the members.
    void LoadAdvancedSettings();
    // Stores and sends the members (APPLY after its checks).
    void ApplyAdvancedSettings();
    // The CCX control word of the members.
    std::uint32_t CcxControlWord();

    // Members: list rows, check boxes and the two numbers.
    int m_nWirelessMode = 0;  // row; without 5 GHz, row 2 stands for code 4 (G only), which has no row
    int m_nBgProtection = 0;
    int m_nTxRate = 0;  // row
    int m_bTxBurst = 0;
    int m_bFastRoaming = 0;
    int m_nFastRoamingDbm = -70;
    int m_bCcx2 = 0;
    int m_bCckm = 0;
    int m_bRadioMeasure = 0;
    int m_bNonServing = 0;
    int m_nCcxLimit = 250;
    int m_bQos = 0;
    int m_nRegionBG = 0;
    int m_nRegionA = 0;
    int m_nAdhocMode = 0;  // row
    int m_bInitializing = 1;

    CAutoWidthCombo m_ctlRegionBG, m_ctlRegionA;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;

private:
    // Data exchange in the given direction; after a load the CCX and fast roaming controls are
    // enabled by the boxes they depend on. FALSE when a check of a save failed.
    BOOL SyncCcxControls(BOOL bSave);
    void OnWirelessModeChange();
    void OnApplyButton();
    void OnRadioStatus();
    void OnCheckBox(int nID);
    void ShowRadioState();
    // The wireless mode code of the selected row.
    int ModeOfRow(int nRow) const;
    CSiteSurvPage* SurveyPage() const;
};
