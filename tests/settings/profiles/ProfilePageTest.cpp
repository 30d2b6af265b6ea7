// The profile list page: its rows from the registry (the channel write-back, the authentication
// texts), the active mark, Delete, Activate and the commands without a selection.
#include "ProfilesFixture.h"
#include "settings/ProfileSetting.h"

namespace zentrel::test {
namespace {

using V = std::vector<std::string>;

TEST_F(ProfilesTest, TheListShowsEveryProfileAsStoredAndMendsAChannelTheRegionForbids) {
    MakeMachine();
    StoreProfile("HOME", Wpa2Profile());
    StoreProfile("Cafe", {{"SSID", "Zentrel-AdHoc"}, {"NetworkType", "0"}, {"Channel", "14"}, {"AuthenType", "0"},
                          {"Encryption", "0"}});
    StoreProfile("Office", {{"SSID", "Corp"}, {"NetworkType", "1"}, {"Channel", "99"}, {"AuthenType", "1"},
                            {"Encryption", "0"}, {"Use8021X", "1"}});
    StoreProfile("Leap", {{"SSID", "Zentrel-LEAP"}, {"NetworkType", "1"}, {"AuthenType", "0"}, {"LeapEnabled", "1"},
                          {"Encryption", "4"}});
    StoreProfile("Odd", {{"AuthenType", "9"}, {"Encryption", "3"}, {"NetworkType", "7"}});
    SetAdapterValue("CurProfile", "gone");
    RunAgent([&](CHideDlg& agent) {
        CProfilePage& page = OpenProfilePage(agent);
        ASSERT_EQ(page.m_ProfileList.GetItemCount(), 5);
        // Registry order: names without letter case.
        EXPECT_EQ(Names(page), (V{"Cafe", "HOME", "Leap", "Odd", "Office"}));
        EXPECT_EQ(Row(page, 0), (V{"Cafe", "Zentrel-AdHoc", "1", "Open ", "WEP", "Ad hoc"}));
        EXPECT_EQ(Row(page, 1), (V{"HOME", "Zentrel-WPA2", "Auto", "WPA2-PSK ", "AES", "Infrastructure"}));
        EXPECT_EQ(Row(page, 2), (V{"Leap", "Zentrel-LEAP", "Auto", "LEAP ", "TKIP", "Infrastructure"}));
        // Values that are not there give empty cells; unknown codes empty texts.
        EXPECT_EQ(Row(page, 3), (V{"Odd", "", "", "Open ", "", ""}));
        // The supplicant found the adapter: 802.1X over Shared is shown.
        EXPECT_EQ(Row(page, 4), (V{"Office", "Corp", "Auto", "Shared - Use 802.1X", "WEP", "Infrastructure"}));
        // Channels the region does not permit became its first one, infrastructure or not.
        EXPECT_EQ(ProfileValue("Cafe", "Channel"), "1");
        EXPECT_EQ(ProfileValue("Office", "Channel"), "1");
        EXPECT_EQ(ProfileValue("HOME", "Channel"), "<missing>");
        // "CurProfile" names no profile: nothing is active, the value stays.
        EXPECT_EQ(page.m_strCurProfile, "");
        EXPECT_EQ(AdapterValue("CurProfile"), "gone");
        // Columns: a tenth of the list's width times the factor.
        CRect rect;
        page.m_ProfileList.GetWindowRect(&rect);
        EXPECT_EQ(page.m_ProfileList.GetColumnWidth(1), static_cast<int>(rect.Width() / 10 * 2.1));
        EXPECT_EQ(page.m_ProfileList.GetColumnHeading(3), "Authentication");
    });
}

TEST_F(ProfilesTest, ButtonsFollowWhetherAnyProfileIsStoredAndNoSelectionIsSaid) {
    MakeMachine();
    RunAgent([&](CHideDlg& agent) {
        // No "Profile\Station" at all: the buttons stay, and say there is nothing selected.
        CProfilePage& page = OpenProfilePage(agent);
        EXPECT_TRUE(Enabled(page, IDC_PROFILE_DELETE));
        for (int id : {IDC_PROFILE_DELETE, IDC_PROFILE_EDIT, IDC_PROFILE_ACTIVATE}) Click(page, id);
        EXPECT_EQ(BoxTexts(), (V{"No selected item", "No selected item", "No selected item"}));
    });
    reg::Key k;
    ASSERT_EQ(reg::createKey(reg::hklm(), StationKey(), reg::kAllAccess, k), reg::kSuccess);
    RunAgent([&](CHideDlg& agent) {
        // An empty "Profile\Station": nothing to delete, edit or activate.
        CProfilePage& page = OpenProfilePage(agent);
        for (int id : {IDC_PROFILE_DELETE, IDC_PROFILE_EDIT, IDC_PROFILE_ACTIVATE}) EXPECT_FALSE(Enabled(page, id));
        EXPECT_TRUE(Enabled(page, IDC_PROFILE_ADD));
    });
}

TEST_F(ProfilesTest, NewNamesCountOnFromTheLargestNumberAfterProf) {
    const struct {
        V names;
        const char* next;
    } cases[] = {
        {{}, "PROF1"},
        {{"Prof3", "PROF10x"}, "PROF11"},
        {{"PROFILE", "home"}, "PROF1"},
        {{"PROF2", " PROF7"}, "PROF3"},  // a leading blank is not "PROF"
        {{"prof0009"}, "PROF10"},
    };
    std::string error;
    ASSERT_TRUE(res::installBuiltinResources(&error));
    for (const auto& c : cases) EXPECT_EQ(NewProfileName(c.names), c.next) << testing::PrintToString(c.names);
}

TEST_F(ProfilesTest, ActivatingCopiesTheProfileWithPlainSecretsAndTheMarkFollowsTheLink) {
    MakeMachine();
    StoreProfile("HOME", Wpa2Profile());
    StoreProfile("Away", OpenProfile("Nowhere-In-Range"));
    StoreProfile("Any", OpenProfile(""));
    RunAgent([&](CHideDlg& agent) {
        CProfilePage& page = OpenProfilePage(agent);
        ASSERT_EQ(Names(page), (V{"Any", "Away", "HOME"}));
        Select(page, 2);
        Click(page, IDC_PROFILE_ACTIVATE);
        EXPECT_EQ(page.m_strCurProfile, "HOME");
        EXPECT_EQ(page.m_strCurSsid, "Zentrel-WPA2");
        EXPECT_EQ(AdapterValue("CurProfile"), "HOME");
        EXPECT_EQ(AdapterValue("SSID"), "Zentrel-WPA2");
        EXPECT_EQ(AdapterValue("WPAPSK"), "zentrel-wpa2-psk");  // the driver's key holds plain text
        EXPECT_EQ(ProfileValueType("HOME", "WPAPSK"), reg::kBinary);
        EXPECT_EQ(G_bProfileConnect, 1);
        EXPECT_EQ(G_bProfileApplied, 1);
        Ticks(4);
        EXPECT_EQ(Tip(), "Zentrel Wireless Adapter\nStatus : Good (Zentrel-WPA2)");
        EXPECT_EQ(page.m_ProfileList.GetItemImage(2), 0);  // green
        EXPECT_EQ(page.m_ProfileList.GetItemImage(0), -1);

        // A network out of reach: the active row is red, the others unmarked.
        Select(page, 1);
        Click(page, IDC_PROFILE_ACTIVATE);
        Ticks(4);
        EXPECT_EQ(page.m_ProfileList.GetItemImage(1), 1);
        EXPECT_EQ(page.m_ProfileList.GetItemImage(2), -1);

        // An empty SSID takes any open network: green once associated.
        Select(page, 0);
        Click(page, IDC_PROFILE_ACTIVATE);
        Ticks(6);
        EXPECT_EQ(page.m_ProfileList.GetItemImage(0), 0) << Tip();
    });
}

TEST_F(ProfilesTest, DeletingSelectsTheNextRowAndTheActiveProfileAsksAndResetsTheAdapter) {
    MakeMachine();
    for (const char* name : {"A", "B", "C"}) StoreProfile(name, OpenProfile(std::string("Net-") + name));
    StoreProfile("HOME", Wpa2Profile());
    RunAgent([&](CHideDlg& agent) {
        CProfilePage& page = OpenProfilePage(agent);
        // A middle row: the next one moves up and is selected; no question.
        Select(page, 1);
        Click(page, IDC_PROFILE_DELETE);
        EXPECT_TRUE(host_.boxes.empty());
        EXPECT_EQ(Names(page), (V{"A", "C", "HOME"}));
        EXPECT_EQ(Selected(page), 1);
        EXPECT_FALSE(ProfileExists("B"));

        // The active profile: Cancel keeps it.
        Select(page, 2);
        Click(page, IDC_PROFILE_ACTIVATE);
        Ticks(3);
        host_.answerNextBox(IDCANCEL);
        Click(page, IDC_PROFILE_DELETE);
        ASSERT_EQ(host_.boxes.size(), 1u);
        EXPECT_EQ(host_.boxes[0].request.text, "The profile to delete is currently in use.");
        EXPECT_EQ(host_.boxes[0].request.type, static_cast<UINT>(MB_OKCANCEL | MB_ICONQUESTION));
        EXPECT_TRUE(ProfileExists("HOME"));
        // OK: the adapter goes back to any open network; the last row's place is the new last.
        host_.answerNextBox(IDOK);
        Click(page, IDC_PROFILE_DELETE);
        EXPECT_FALSE(ProfileExists("HOME"));
        EXPECT_EQ(Names(page), (V{"A", "C"}));
        EXPECT_EQ(Selected(page), 1);
        EXPECT_EQ(AdapterValue("SSID"), "");
        EXPECT_EQ(AdapterValue("AuthenType"), "0");
        EXPECT_EQ(AdapterValue("Encryption"), "1");
        EXPECT_EQ(AdapterValue("CurProfile"), "");
        EXPECT_EQ(page.m_strCurProfile, "");
        EXPECT_EQ(G_bProfileConnect, 0);
        Ticks(6);
        EXPECT_NE(Tip().find("Zentrel-Open"), std::string::npos) << Tip();

        // The last rows: the buttons go grey.
        Select(page, 0);
        Click(page, IDC_PROFILE_DELETE);
        Click(page, IDC_PROFILE_DELETE);
        EXPECT_EQ(page.m_ProfileList.GetItemCount(), 0);
        for (int id : {IDC_PROFILE_DELETE, IDC_PROFILE_EDIT, IDC_PROFILE_ACTIVATE}) EXPECT_FALSE(Enabled(page, id));
    });
}

}  // namespace
}  // namespace zentrel::test
