#pragma once
// CSysConfigPage: the "Configuration" tab of the profile editor. It edits a profile's name and
// SSID (offering the SSIDs of the last scan), power saving, network type, preamble, the RTS and
// fragmentation thresholds, and for ad hoc networks the channel (from the country region) and
// the ad hoc wireless mode. It touches neither the registry nor the driver: the editor loads and
// stores its members.
#include <string>

#include "platform/toolkit/Controls.h"
#include "platform/toolkit/PropertySheet.h"
#include "ui/BuddySlider.h"
#include "ui/FilterEdit.h"

class CSysConfigPage : public CPropertyPage {
public:
    CSysConfigPage();
    ~CSysConfigPage() override;

    BOOL OnInitDialog() override;
    BOOL OnApply() override;

    void OnSelchangeNetworkType();
    void OnSelchangeAdhocMode();
    void OnUseRts();
    void OnUseFrag();
    void FillSsidList();
    void FillChannelList();
    // Called by the editor before it stores the profile: m_strChannel from the channel list (its
    // first row for infrastructure).
    void UpdateChannelText();

    // The ad hoc wireless mode list shows what each entry says: rows "802.11 B only", "802.11
    // B/G mix", "802.11 A only", "802.11 A/B/G mix" stand for the "AdhocOfdm" codes 0, 1, 3, 4.
    // Code 2 (2.4 GHz with OFDM rates only) has no row and is kept as it is.
    static int AdhocModeRow(int nCode);
    static int AdhocModeCode(int nRow);

    int m_nPowerSaveMode = 0;  // 0 CAM, 1 power saving
    int m_nPreamble = 0;       // row: 0 "Auto", 1 "Long Preamble"
    int m_nNetworkType = 1;    // row: 0 ad hoc, 1 infrastructure
    int m_nRtsThreshold = 2347;
    int m_nFragThreshold = 2346;
    int m_bAcPowerCam = 0;
    int m_bUseFrag = 0;
    int m_bUseRts = 0;
    int m_nTxPower = 0;
    std::string m_strProfileName;
    std::string m_strSsid;
    int m_nAdhocMode = -1;  // the "AdhocOfdm" code
    std::string m_strChannel = "-1";

    // The label texts.
    std::string m_strNameLabel, m_strSsidLabel, m_strNetworkTypeLabel, m_strPreambleLabel, m_strTxPowerLabel,
        m_strChannelLabel, m_strAdhocModeLabel;

    CComboBox m_cbSsid, m_cbChannel, m_cbAdhocMode;
    CFilterEdit m_editRts, m_editFrag;
    CBuddySlider m_sliderRts, m_sliderFrag;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void Show(int nID, BOOL bShow);
    void Enable(int nID, BOOL bEnable);
    void SetSecurityNetworkType(int nNetworkType);
};
