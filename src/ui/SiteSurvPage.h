#pragma once
// CSiteSurvPage: the "Site Survey" tab. Lists the networks of the last scan (the agent's BSSID
// list buffer, never scanned by the page itself) with their security, marks the access point
// the adapter is associated with, and joins a chosen network through the agent's action queue:
// asking for a hidden SSID and for the security settings, or turning it into a profile. After a
// join it watches the association every 2 s and steers the adapter back when it drifts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adapter/OidCatalog.h"
#include "platform/toolkit/PropertySheet.h"
#include "ui/SurveyListCtrl.h"
#include "ui/SurveyRows.h"

class CAuthSecuDlg;
struct SurveySecurityAnswer;

// Ticks the page has waited, while associated with an access point its list lacks, before it
// asks for a new scan (owned by this page).
extern std::uint8_t G_byRescanTicks;

class CSiteSurvPage : public CPropertyPage {
public:
    CSiteSurvPage();
    ~CSiteSurvPage() override;

    BOOL OnInitDialog() override;

    static constexpr UINT_PTR kTimerId = 1;
    static constexpr UINT kTimerPeriod = 2000;
    static constexpr int kAssociatedTicks = -3;

    // One tick: rebuild the list when due, read the association, steer, show the status.
    void ProbeConnectStatus();
    // Rebuilds the list from a fresh private copy of the agent's buffer.
    void FillSurveyList();
    void UpdateSurveyButtons();
    // Kind of the selected row's authentication (SurveyAuthKind); 0 without a selection.
    int SelectedAuthKind() const;

    void OnRescan();
    void OnConnect();
    void OnAddProfile();

    // The rows as last built (the list shows the same, in the same order).
    const std::vector<SurveyRow>& Rows() const { return m_rows; }
    // The connected row marked by the last tick; -1 none.
    int ConnectedRow() const { return m_nConnectedRow; }

    CSurveyListCtrl m_ctlList;
    std::unique_ptr<std::uint8_t[]> m_pBssidList;  // private 64 KiB copy of the agent's list
    NDIS_802_11_SSID m_TargetSsid{};
    std::uint8_t m_TargetBssid[6] = {};
    int m_bJoinSsid = 0;
    int m_bJoinBssid = 0;
    int m_bRefreshList = 0;
    int m_nDisconnectTicks = 0;
    CAuthSecuDlg* m_pAuthDlg = nullptr;
    std::string m_strStatus;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void OnTimer(UINT_PTR nIDEvent) override;
    void OnDestroy() override;

private:
    void SetColumns();
    void MarkConnectedRow(bool bConnected);
    void ShowStatus(const std::string& text);
    // Queues an action and runs the executor when it is the only one.
    static void Queue(UINT kind, void* data);
    int SelectedRow() const;

    std::vector<SurveyRow> m_rows;
    int m_nConnectedRow = -1;
};

// ---- What the page asks of the pages and dialogs that live elsewhere (SiteSurvLinks.cpp) ----
// The profile page as the survey sees it: whether its window exists, its current profile's name
// and the SSID cell its last activation made active.
struct SurveyProfileView {
    bool bWindow = false;
    std::string strCurProfile;
    std::string strCurSsid;
};
SurveyProfileView SurveyProfilePage(const CSiteSurvPage& page);
// The profile page's AddProfile; 1 when it added the profile (the profile tab is then shown).
int SurveyAddProfile(CSiteSurvPage& page, const std::string& ssid, int nEncryption, int nAuth, int nNetworkType,
                     int nChannel);
// Runs the security dialog for the network with the preselection in `answer`; TRUE on OK with
// the dialog's result in `answer`.
BOOL RunSurveySecurityDialog(CSiteSurvPage& page, SurveySecurityAnswer& answer);
