#pragma once
// The tray agent on the default machine, with helpers for stored profiles, the profile page of
// its configuration window and the profile editor.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AgentFixture.h"
#include "app/AgentControl.h"
#include "platform/toolkit/Controls.h"
#include "settings/ProfilePage.h"
#include "settings/ProfileSecrets.h"
#include "settings/ProfileSheet.h"
#include "settings/ProfileStore.h"

namespace zentrel::test {

using Values = std::map<std::string, std::string>;

class ProfilesTest : public AgentTest {
protected:
    static std::string StationKey() { return std::string(kAdapterKey) + "\\Profile\\Station"; }

    // A profile key as a writer other than the editor leaves it: text values, secrets protected.
    void StoreProfile(const std::string& name, const Values& values) {
        reg::Key k;
        ASSERT_EQ(reg::createKey(reg::hklm(), StationKey() + "\\" + name, reg::kAllAccess, k), reg::kSuccess);
        for (const auto& [n, v] : values) ASSERT_EQ(WriteProfileText(k, n, v), reg::kSuccess) << n;
    }
    // A value of a profile as the editor reads it (a secret unprotected); "<missing>" when none.
    std::string ProfileValue(const std::string& profile, const std::string& name) {
        reg::Key k;
        std::string text = "<missing>";
        if (reg::openKey(reg::hklm(), StationKey() + "\\" + profile, reg::kRead, k) == reg::kSuccess)
            ReadProfileText(k, name, text);
        return text;
    }
    std::uint32_t ProfileValueType(const std::string& profile, const std::string& name) {
        reg::Key k;
        std::uint32_t type = 0, size = 0;
        if (reg::openKey(reg::hklm(), StationKey() + "\\" + profile, reg::kRead, k) == reg::kSuccess)
            reg::queryValue(k, name, &type, nullptr, &size);
        return type;
    }
    bool ProfileExists(const std::string& profile) {
        reg::Key k;
        return reg::openKey(reg::hklm(), StationKey() + "\\" + profile, reg::kRead, k) == reg::kSuccess;
    }
    std::vector<std::string> ProfileNames() {
        std::vector<std::string> names;
        reg::Key k;
        if (reg::openKey(reg::hklm(), StationKey(), reg::kRead, k) != reg::kSuccess) return names;
        std::string n;
        for (std::uint32_t i = 0; reg::enumKey(k, i, n) == reg::kSuccess; ++i) names.push_back(n);
        return names;
    }

    // The default world's WPA2 network as the editor stores it.
    static Values Wpa2Profile() {
        return {{"SSID", "Zentrel-WPA2"}, {"NetworkType", "1"}, {"AuthenType", "7"},
                {"Encryption", "6"},      {"WPAPSK", "zentrel-wpa2-psk"}};
    }
    static Values OpenProfile(const std::string& ssid) {
        return {{"SSID", ssid}, {"NetworkType", "1"}, {"AuthenType", "0"}, {"Encryption", "1"}};
    }

    // Opens the configuration window on the profile page.
    CProfilePage& OpenProfilePage(CHideDlg& agent) {
        agent.LaunchConfig();
        CProfilePage& page = agent.m_pPropSheet->m_ProfilePage;
        agent.m_pPropSheet->SetActivePage(&page);
        return page;
    }
    static std::vector<std::string> Row(const CProfilePage& page, int nRow) {
        std::vector<std::string> cells;
        for (int c = 0; c < 6; ++c) cells.push_back(page.m_ProfileList.GetItemText(nRow, c));
        return cells;
    }
    static std::vector<std::string> Names(const CProfilePage& page) {
        std::vector<std::string> names;
        for (int i = 0; i < page.m_ProfileList.GetItemCount(); ++i) names.push_back(page.m_ProfileList.GetItemText(i, 0));
        return names;
    }
    static void Select(CProfilePage& page, int nRow) {
        page.m_ProfileList.SetItemState(nRow, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    static int Selected(const CProfilePage& page) { return page.m_ProfileList.GetNextItem(-1, LVNI_SELECTED); }
    static void Click(CWnd& dialog, int nID) {
        auto* button = dynamic_cast<CButton*>(dialog.GetDlgItem(nID));
        ASSERT_NE(button, nullptr) << nID;
        button->Click();
    }
    static bool Enabled(CWnd& dialog, int nID) { return dialog.GetDlgItem(nID)->IsWindowEnabled(); }

    // Drives the next profile editor: `edit` sets it up, then OK is pressed (or Cancel when
    // `bOk` is false); a sheet that stays open after OK is cancelled and reported.
    void OnNextEditor(std::function<void(CProfileSheet&)> edit, bool bOk = true) {
        host_.onNextModal([edit, bOk](CWnd& w) {
            auto& sheet = dynamic_cast<CProfileSheet&>(w);
            edit(sheet);
            if (!sheet.IsModalRunning()) return;
            sheet.SendMessage(WM_COMMAND, MAKEWPARAM(bOk ? IDOK : IDCANCEL, BN_CLICKED), 0);
            if (sheet.IsModalRunning()) sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
    }
    static void SetText(CWnd& page, int nID, const std::string& text) { page.GetDlgItem(nID)->SetWindowText(text); }
    static void Choose(CWnd& page, int nID, int nRow) {
        auto* combo = dynamic_cast<CComboBox*>(page.GetDlgItem(nID));
        ASSERT_NE(combo, nullptr);
        combo->SetCurSel(nRow);
        page.SendMessage(WM_COMMAND, MAKEWPARAM(nID, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo->GetSafeHwnd()));
    }

    std::vector<std::string> BoxTexts() const { return host_.boxTexts(); }

    // A request and its answer; one answered from the event loop (an activation) is waited for.
    nlohmann::json Ask(CAgentControl& control, const nlohmann::json& request) {
        auto answer = std::make_shared<std::string>();
        control.Handle(request.dump(), [answer](const std::string& a) { *answer = a; });
        for (int i = 0; i < 10 && answer->empty(); ++i) ui::testing::processEvents();
        return nlohmann::json::parse(*answer, nullptr, false);
    }
};

}  // namespace zentrel::test
