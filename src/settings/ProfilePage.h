#pragma once
// CProfilePage: the "Profile" tab of the configuration window. It lists the stored station
// profiles, marks the active one green while the adapter is associated with its network and red
// otherwise, and adds, deletes, edits and activates profiles. The site survey page adds profiles
// through AddProfile.
#include <string>

#include "platform/toolkit/ImageList.h"
#include "platform/toolkit/ListCtrl.h"
#include "platform/toolkit/PropertySheet.h"

class CProfileSheet;

// The profile editor currently or last opened by the page, or null; the tray agent ends a
// running one when it shuts down and then sets G_bProfileSheetAborted.
extern CPropertySheet* G_pProfileSheet;
extern int G_bProfileSheetAborted;
// Set by the site survey page when it creates its window: clears its pending joins, so that an
// activated profile is not steered away from.
extern void (*G_pfnClearSurveyJoin)();

class CProfilePage : public CPropertyPage {
public:
    CProfilePage();
    ~CProfilePage() override;

    BOOL OnInitDialog() override;

    // Opens the editor for a new profile with these values; 1 when it was saved.
    int AddProfile(const std::string& strSsid, int nEncryption, int nAuthMode, int nNetworkType, int nChannel);
    void FillProfileList();
    void InsertProfileRow(const std::string& strName, const std::string& strSsid, const std::string& strChannel,
                          const std::string& strAuth, const std::string& strEncryption,
                          const std::string& strNetworkType);
    void SetProfileRow(int nRow, const std::string& strSsid, const std::string& strChannel,
                       const std::string& strAuth, const std::string& strEncryption,
                       const std::string& strNetworkType);
    // State 0 green, 1 red; any other state clears every mark.
    void SetActiveMark(int nRow, int nState);
    int FindCurrentProfile() const;
    BOOL IsCurrentProfile(int nRow) const;
    std::string NewProfileName() const;
    int ActivateProfile(int nRow);
    int DeleteProfileKey(const std::string& strName);
    int ResetAdapterSettings();

    void OnAdd();
    void OnDelete();
    void OnEdit();
    void OnActivate();
    // The same commands for a named profile (the command line); no question is asked. FALSE when
    // no row has that name.
    BOOL ActivateByName(const std::string& strName);
    BOOL DeleteByName(const std::string& strName);

    static constexpr UINT_PTR kTimerId = 2;
    static constexpr UINT kTimerPeriod = 2000;

    std::string m_strCurProfile;
    std::string m_strCurSsid;
    CListCtrl m_ProfileList;
    CImageList m_ImageList;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void OnTimer(UINT_PTR nIDEvent) override;

private:
    int SelectedRow() const;
    void SelectRow(int nRow);
    void EnableCommands(BOOL bEnable);
    void DeleteRow(int nRow);
    // Row texts of what the editor saved.
    void RowTextsFromSheet(const CProfileSheet& sheet, std::string texts[5]) const;
    // Destroys a leftover editor.
    static void ReleaseEditor();
};
