// The profile editor: adding and editing through the list page, each check of ValidateAndSave
// with its message and page, the network-type adjustments and the stored forms.
#include "ProfilesFixture.h"
#include "settings/ProfileSetting.h"

namespace zentrel::test {
namespace {

using V = std::vector<std::string>;

// Numbers start again above the highest one in use, not at the first gap. PROF1 is free here, yet
// the proposal is PROF11, one above the 10 in PROF10x, so the trailing x does not keep that name
// from being counted.
TEST_F(ProfilesTest, AddingStoresAProfileUnderTheProposedNameWithItsSecretProtected) {
    MakeMachine();
    StoreProfile("Prof3", OpenProfile("x"));
    StoreProfile("PROF10x", OpenProfile("y"));
    RunAgent([&](CHideDlg& agent) {
        CProfilePage& page = OpenProfilePage(agent);
        // The callback has to be registered before the click, because the click runs the modal
        // editor and returns only once it has closed. OnNextEditor presses OK after the callback
        // unless its second argument is false.
        OnNextEditor([&](CProfileSheet& sheet) {
            EXPECT_EQ(sheet.GetWindowText(), "Add Profile");
            EXPECT_EQ(sheet.GetActivePage(), &sheet.m_SysConfigPage);
            CSysConfigPage& c = sheet.m_SysConfigPage;
            EXPECT_EQ(c.GetDlgItemText(IDC_SYSCFG_NAME), "PROF11");
            EXPECT_EQ(c.GetDlgItemText(IDC_SYSCFG_NETWORK_TYPE), "Infrastructure");
            SetText(c, IDC_SYSCFG_SSID, "Zentrel-WPA2");
            // The security page's choice (its page joins the editor with the security work).
            sheet.m_AuthSecuPage.m_nAuthMode = 7;
            // This is a row of the cipher list, not the stored code. With WPA2-PSK, row 1 is AES
            // and is stored as Encryption 6, while the authentication mode 7 is stored unchanged.
            sheet.m_AuthSecuPage.m_nEncryptIndex = 1;
            sheet.m_AuthSecuPage.m_strWpaPsk = "zentrel-wpa2-psk";
        });
        Click(page, IDC_PROFILE_ADD);
        EXPECT_TRUE(BoxTexts().empty()) << testing::PrintToString(BoxTexts());
        ASSERT_EQ(page.m_ProfileList.GetItemCount(), 3);
        EXPECT_EQ(Row(page, 2), (V{"PROF11", "Zentrel-WPA2", "Auto", "WPA2-PSK ", "AES", "Infrastructure"}));
        // The new row becomes the selected one, so a following Edit or Activate acts on the
        // profile just added.
        EXPECT_EQ(Selected(page), 2);
        EXPECT_EQ(ProfileValue("PROF11", "AuthenType"), "7");
        EXPECT_EQ(ProfileValue("PROF11", "Encryption"), "6");
        EXPECT_EQ(ProfileValue("PROF11", "PreambleType"), "2");
        EXPECT_EQ(ProfileValue("PROF11", "FragThresh"), "0");
        EXPECT_EQ(ProfileValue("PROF11", "RtsThresh"), "2347");
        EXPECT_EQ(ProfileValue("PROF11", "Channel"), "1");  // infrastructure: the list's first
        // ProfileValue gives the key in readable form even though the registry holds it as binary.
        // The type check on the next line is therefore what shows that the key is not stored as a
        // plain string the way the SSID is.
        EXPECT_EQ(ProfileValue("PROF11", "WPAPSK"), "zentrel-wpa2-psk");
        EXPECT_EQ(ProfileValueType("PROF11", "WPAPSK"), reg::kBinary);
        EXPECT_EQ(ProfileValueType("PROF11", "SSID"), reg::kSz);
        // Adding does not activate.
        EXPECT_EQ(AdapterValue("CurProfile"), "<missing>");
        // The global pointer must be cleared once the editor has returned, since the sheet it
        // pointed to no longer exists.
        EXPECT_EQ(G_pProfileSheet, nullptr);
    });
}

TEST_F(ProfilesTest, AUserAddsAWpa2PskProfileThroughBothPagesAndActivatesIt) {
    MakeMachine();
    RunAgent([&](CHideDlg& agent) {
        // The editor fills its SSID list from the last scan, so the agent needs these ticks before
        // the editor opens. Without a scan result the lookup of Zentrel-WPA2 below would fail.
        Ticks(2);
        CProfilePage& page = OpenProfilePage(agent);
        OnNextEditor([&](CProfileSheet& sheet) {
            CSysConfigPage& c = sheet.m_SysConfigPage;
            auto* ssid = dynamic_cast<CComboBox*>(c.GetDlgItem(IDC_SYSCFG_SSID));
            ASSERT_NE(ssid->FindStringExact(-1, "Zentrel-WPA2"), CB_ERR);  // from the last scan
            ssid->SetCurSel(ssid->FindStringExact(-1, "Zentrel-WPA2"));
            // A property page gets its window and controls when it is first activated, so this
            // must come before the GetDlgItem calls on the security page. Tests that only set the
            // page's member variables can do without it.
            ASSERT_TRUE(sheet.SetActivePage(&sheet.m_AuthSecuPage));
            CAuthSecuPage& a = sheet.m_AuthSecuPage;
            auto* auth = dynamic_cast<CComboBox*>(a.GetDlgItem(IDC_AUTH_TYPE));
            // Guards the hard-coded row used next. List rows and stored modes differ: row 6 here
            // ends up as AuthenType 7.
            ASSERT_EQ(auth->GetLBText(6), "WPA2-PSK");
            Choose(a, IDC_AUTH_TYPE, 6);
            Choose(a, IDC_AUTH_ENCRYPTION, 1);  // AES
            SetText(a, IDC_AUTH_WPA_PSK, "zentrel-wpa2-psk");
        });
        Click(page, IDC_PROFILE_ADD);
        EXPECT_TRUE(BoxTexts().empty()) << testing::PrintToString(BoxTexts());
        ASSERT_EQ(Names(page), (V{"PROF1"}));
        EXPECT_EQ(Row(page, 0), (V{"PROF1", "Zentrel-WPA2", "Auto", "WPA2-PSK ", "AES", "Infrastructure"}));
        EXPECT_EQ(ProfileValue("PROF1", "AuthenType"), "7");
        EXPECT_EQ(ProfileValue("PROF1", "Encryption"), "6");
        EXPECT_EQ(ProfileValueType("PROF1", "WPAPSK"), reg::kBinary);
        Select(page, 0);
        Click(page, IDC_PROFILE_ACTIVATE);
        // Activation only starts the connection; the tooltip and the row's image follow as the
        // agent's timer runs.
        Ticks(4);
        EXPECT_EQ(Tip(), "Zentrel Wireless Adapter\nStatus : Good (Zentrel-WPA2)");
        EXPECT_EQ(page.m_ProfileList.GetItemImage(0), 0);
        // The pass-phrase must not appear in readable form in what the driver logs, so each line
        // written so far is searched for it.
        for (const auto& line : DriverLog()) EXPECT_EQ(line.find("zentrel-wpa2-psk"), std::string::npos) << line;

        // A wrong key typed into the active profile drops the link when OK applies it.
        OnNextEditor([&](CProfileSheet& sheet) {
            ASSERT_TRUE(sheet.SetActivePage(&sheet.m_AuthSecuPage));
            // Only the key changes and the name stays, so OK saves over the same profile without
            // asking. As that profile is active, the new key also goes to the driver.
            SetText(sheet.m_AuthSecuPage, IDC_AUTH_WPA_PSK, "not-the-right-key");
        });
        Select(page, 0);
        Click(page, IDC_PROFILE_EDIT);
        EXPECT_TRUE(BoxTexts().empty()) << testing::PrintToString(BoxTexts());
        Ticks(6);
        EXPECT_EQ(Tip(), "Zentrel Wireless Adapter\nDisconnected");
        // Image 0 marked the active profile while it was connected; image 1 marks it after the
        // link is lost.
        EXPECT_EQ(page.m_ProfileList.GetItemImage(0), 1);
    });
}

// Runs a table of bad inputs through the Add editor. Each case must show exactly one message,
// bring the page with the faulty field to the front, leave the editor running and store nothing.
// HOME exists beforehand so that a duplicate name can be provoked and the stored list has a known
// content.
TEST_F(ProfilesTest, EachCheckShowsItsMessageAndKeepsTheEditorOpen) {
    MakeMachine();
    StoreProfile("HOME", Wpa2Profile());
    RunAgent([&](CHideDlg& agent) {
        CProfilePage& page = OpenProfilePage(agent);
        struct Case {
            const char* what;
            // Applied to the open editor just before OK is pressed, so a case changes only what it
            // needs to fail and leaves the other fields at their initial values.
            std::function<void(CProfileSheet&)> edit;
            const char* message;
            UINT type;
            bool bSecurityPage = false;  // the page shown afterwards; else the configuration page
        } cases[] = {
            {"blanks only", [](CProfileSheet& s) { SetText(s.m_SysConfigPage, IDC_SYSCFG_NAME, "   "); },
             "Please enter profile name", MB_OK | MB_ICONSTOP},
            {"a backslash", [](CProfileSheet& s) { SetText(s.m_SysConfigPage, IDC_SYSCFG_NAME, "A\\B"); },
             "A profile name cannot contain a backslash (\\).", MB_OK | MB_ICONSTOP},
            {"ad hoc without SSID", [](CProfileSheet& s) { Choose(s.m_SysConfigPage, IDC_SYSCFG_NETWORK_TYPE, 0); },
             "Please enter SSID", MB_OK | MB_ICONSTOP},
            {"the name in another case", [](CProfileSheet& s) { SetText(s.m_SysConfigPage, IDC_SYSCFG_NAME, "home"); },
             "Duplicate profile name", MB_OK | MB_ICONSTOP},
            {"a short pass-phrase",
             [](CProfileSheet& s) {
                 s.m_AuthSecuPage.m_nAuthMode = 4;
                 // Five characters, below the minimum of 8. This case uses mode 4 and the next one
                 // mode 7, so both pre-shared key modes are covered.
                 s.m_AuthSecuPage.m_strWpaPsk = "short";
             },
             "Invalid WPA Pre-Shared key. WPA-PSK used field should use 8-63 ASCII characters or 64 Hex characters.",
             MB_OK, true},
            {"a 64-digit key with a g",
             [](CProfileSheet& s) {
                 s.m_AuthSecuPage.m_nAuthMode = 7;
                 // At 64 characters the key must be all hex digits, because a pass-phrase ends at
                 // 63. The single g at the end makes it neither form.
                 s.m_AuthSecuPage.m_strWpaPsk = std::string(63, 'a') + "g";
             },
             "Invalid WPA Pre-Shared key. WPA-PSK used field should use 8-63 ASCII characters or 64 Hex characters.",
             MB_OK, true},
            {"a shared key of 9 digits",
             [](CProfileSheet& s) {
                 s.m_AuthSecuPage.m_nAuthMode = 1;
                 // Nine digits is one short of the 10 that the smaller WEP key needs. Slot 0 is
                 // checked because it is the default key when none is chosen.
                 s.m_AuthSecuPage.m_strHexKey[0] = "012345678";
             },
             "WEP key requires 10 or 26 Hex characters.", MB_OK, true},
            {"an ASCII key of 6 characters",
             [](CProfileSheet& s) {
                 s.m_AuthSecuPage.m_nAuthMode = 0;
                 s.m_AuthSecuPage.m_nEncryptIndex = 1;
                 // Format 1 means the slot is read from the ASCII field, not the hex field, which
                 // is why the message speaks of 5 or 13 characters.
                 s.m_AuthSecuPage.m_nKeyFormat[0] = 1;
                 s.m_AuthSecuPage.m_strAsciiKey[0] = "abcdef";
             },
             "WEP key requires 5 or 13 characters.(Note: 1 character is 2 hex)", MB_OK, true},
            {"LEAP without a user",
             [](CProfileSheet& s) {
                 s.m_AuthSecuPage.m_bLeap = 1;
                 s.m_AuthSecuPage.m_nAuthIndex = 2;
                 // Blanks count as no user name. The password is filled in, so the missing user
                 // alone causes the message.
                 s.m_AuthSecuPage.m_strLeapUser = "  ";
                 s.m_AuthSecuPage.m_strLeapPassword = "pw";
             },
             "ID and Password required for LEAP!", MB_OK | MB_ICONSTOP},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            host_.boxes.clear();
            // Starts false and is set inside the callback, so the check after the click also fails
            // if the editor never opened.
            bool bStayedOpen = false;
            // OnNextEditor would press OK by itself and expect the editor to close. Here the
            // callback presses OK, looks at the result and then leaves the editor on its own.
            host_.onNextModal([&](CWnd& w) {
                auto& sheet = dynamic_cast<CProfileSheet&>(w);
                // An empty SSID is reported only in the ad hoc case. The infrastructure cases run
                // with it empty too and must still show their own message.
                SetText(sheet.m_SysConfigPage, IDC_SYSCFG_SSID, "");
                c.edit(sheet);
                sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                // The editor opens on the configuration page, so finding the security page active
                // means that the failed check switched to it.
                CPropertyPage* pExpected = c.bSecurityPage ? static_cast<CPropertyPage*>(&sheet.m_AuthSecuPage)
                                                           : &sheet.m_SysConfigPage;
                bStayedOpen = sheet.IsModalRunning() && sheet.GetActivePage() == pExpected;
                // Cancel ends the modal loop. Without it the editor would stay open after the
                // failed check and the click that opened it would not return.
                sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            });
            Click(page, IDC_PROFILE_ADD);
            EXPECT_TRUE(bStayedOpen);
            // Exactly one box: validation stops at the first failed check and does not go on to
            // report others.
            ASSERT_EQ(host_.boxes.size(), 1u);
            EXPECT_EQ(host_.boxes[0].request.text, c.message);
            EXPECT_EQ(host_.boxes[0].request.type, c.type);
            EXPECT_EQ(ProfileNames(), (V{"HOME"}));
        }
        // An empty non-default key passes; the default one must be there.
        host_.boxes.clear();
        OnNextEditor([&](CProfileSheet& sheet) {
            sheet.m_AuthSecuPage.m_nAuthMode = 1;
            // The default key is counted from 0 on the page but from 1 in the registry, so index 1
            // selects the second slot and is stored as WEPKeyUse 2. The first slot stays empty on
            // purpose of the rule tested here.
            sheet.m_AuthSecuPage.m_nDefaultKey = 1;
            sheet.m_AuthSecuPage.m_strHexKey[1] = "0123456789";
        });
        Click(page, IDC_PROFILE_ADD);
        EXPECT_TRUE(host_.boxes.empty()) << testing::PrintToString(BoxTexts());
        EXPECT_EQ(ProfileValue("PROF1", "WEPKeyUse"), "2");
        EXPECT_EQ(ProfileValue("PROF1", "Encryption"), "1");  // Shared with "None" as its cipher row
    });
}

TEST_F(ProfilesTest, NetworkTypeAdjustsTheStoredModesAndLeapStoresTkipOnlyWithCcx) {
    MakeMachine();
    RunAgent([&](CHideDlg& agent) {
        CProfilePage& page = OpenProfilePage(agent);
        // Adds one profile and returns its name from column 0 of the last row. This relies on new
        // profiles being appended, which is also why the fixed row numbers used below match the
        // order of the calls.
        auto add = [&](std::function<void(CProfileSheet&)> edit) {
            OnNextEditor(edit);
            Click(page, IDC_PROFILE_ADD);
            EXPECT_TRUE(host_.boxes.empty()) << testing::PrintToString(BoxTexts());
            return page.m_ProfileList.GetItemText(page.m_ProfileList.GetItemCount() - 1, 0);
        };
        // Ad hoc WPA-PSK is WPA-None.
        std::string name = add([](CProfileSheet& s) {
            // Row 0 of the network type list is ad hoc and is stored as NetworkType 0. The mode 4
            // set below is then saved as 5; in the next profile, left as infrastructure, 5 is
            // saved as 4.
            Choose(s.m_SysConfigPage, IDC_SYSCFG_NETWORK_TYPE, 0);
            SetText(s.m_SysConfigPage, IDC_SYSCFG_SSID, "Zentrel-WPA-None");
            s.m_AuthSecuPage.m_nAuthMode = 4;
            s.m_AuthSecuPage.m_strWpaPsk = "zentrel-adhoc-key";
        });
        EXPECT_EQ(ProfileValue(name, "AuthenType"), "5");
        EXPECT_EQ(ProfileValue(name, "Encryption"), "4");
        EXPECT_EQ(ProfileValue(name, "NetworkType"), "0");
        EXPECT_EQ(ProfileValue(name, "Channel"), "1");
        EXPECT_EQ(Row(page, 0)[3], "WPA-NONE ");
        // Infrastructure WPA-None is WPA-PSK.
        name = add([](CProfileSheet& s) {
            s.m_AuthSecuPage.m_nAuthMode = 5;
            s.m_AuthSecuPage.m_strWpaPsk = "zentrel-wpa-psk";
        });
        EXPECT_EQ(ProfileValue(name, "AuthenType"), "4");
        // LEAP with TKIP chosen but CCX 2.0 off: WEP; 802.1X never with LEAP.
        auto leap = [](CProfileSheet& s) {
            s.m_AuthSecuPage.m_bLeap = 1;
            s.m_AuthSecuPage.m_nAuthIndex = 2;
            s.m_AuthSecuPage.m_nLeapCipher = 1;
            s.m_AuthSecuPage.m_strLeapUser = "bob";
            s.m_AuthSecuPage.m_strLeapPassword = "bob-leap";
        };
        name = add(leap);
        // Encryption 0 is WEP, although the TKIP row was chosen. After CCX2Control is set to 1,
        // the same input is stored as 4, which is TKIP.
        EXPECT_EQ(ProfileValue(name, "Encryption"), "0");
        EXPECT_EQ(ProfileValue(name, "Use8021X"), "0");
        EXPECT_EQ(ProfileValue(name, "LeapEnabled"), "1");
        EXPECT_EQ(Row(page, 2)[3], "LEAP ");
        EXPECT_EQ(Row(page, 2)[4], "WEP");
        reg::Key k;
        ASSERT_EQ(reg::openKey(reg::hklm(), kAdapterKey, reg::kAllAccess, k), reg::kSuccess);
        const std::uint32_t ccx = 1;
        // Written while the agent and its page are running. The next add has to see it, so the
        // setting must be read again after this point and not be kept from start-up.
        ASSERT_EQ(reg::setValue(k, "CCX2Control", reg::kDword, &ccx, 4), reg::kSuccess);
        name = add(leap);
        EXPECT_EQ(ProfileValue(name, "Encryption"), "4");
        EXPECT_EQ(ProfileValueType(name, "LeapPassword"), reg::kBinary);
    });
}

// The stored profile holds values that the editor must convert or hold within range: thresholds
// beyond both ends, an ASCII WEP key kept as hex digits and a preamble that infrastructure does
// not keep. Confirming writes the adjusted values back, so even an edit without changes can alter
// the registry.
TEST_F(ProfilesTest, EditingReadsTheStoredFormsAndRenamingKeepsTheOldProfile) {
    MakeMachine();
    StoreProfile("HOME", {{"SSID", "Zentrel-WEP"}, {"NetworkType", "1"}, {"AuthenType", "0"}, {"Encryption", "0"},
                          {"PSMode", "2"}, {"PreambleType", "1"}, {"UseRts", "1"}, {"RtsThresh", "5000"},
                          {"UseFrag", "1"}, {"FragThresh", "100"}, {"WEPKeyUse", "1"}, {"WEPKey1Type", "1"},
                          {"WEPKey1", "5a656e7472"}});
    RunAgent([&](CHideDlg& agent) {
        CProfilePage& page = OpenProfilePage(agent);
        Select(page, 0);
        Click(page, IDC_PROFILE_ACTIVATE);
        Ticks(3);
        // Opening and confirming unchanged: no question, same key, applied again as it is active.
        const std::size_t from = DriverLog().size();
        OnNextEditor([&](CProfileSheet& sheet) {
            EXPECT_EQ(sheet.GetWindowText(), "Edit Profile");
            CSysConfigPage& c = sheet.m_SysConfigPage;
            // The stored PSMode 2 corresponds to index 1 on the page, so the two numbers must not
            // be compared directly.
            EXPECT_EQ(c.m_nPowerSaveMode, 1);
            EXPECT_EQ(c.m_nRtsThreshold, 2347);  // 5000 held at the slider's end
            // The stored 100 is raised to the slider's lower end, just as 5000 is lowered to its
            // upper end above.
            EXPECT_EQ(c.m_nFragThreshold, 256);
            // The key is stored as hex digits, and WEPKey1Type 1 makes the editor turn them back
            // into text: 5a 65 6e 74 72 becomes Zentr. Saving must give the same ten digits again.
            EXPECT_EQ(sheet.m_AuthSecuPage.m_strAsciiKey[0], "Zentr");
            EXPECT_EQ(sheet.m_AuthSecuPage.m_nEncryptIndex, 1);
            // When editing, a name that differs only in case is still the profile's own name. It
            // is neither a duplicate, as it would be when adding, nor a new name that brings up
            // the question, and the stored spelling stays HOME.
            SetText(c, IDC_SYSCFG_NAME, "home");  // the case alone
        });
        Select(page, 0);
        Click(page, IDC_PROFILE_EDIT);
        EXPECT_TRUE(host_.boxes.empty()) << testing::PrintToString(BoxTexts());
        EXPECT_EQ(ProfileNames(), (V{"HOME"}));
        EXPECT_EQ(ProfileValue("HOME", "WEPKey1"), "5a656e7472");
        // The limited value replaces the stored 5000 even though the threshold was not touched.
        EXPECT_EQ(ProfileValue("HOME", "RtsThresh"), "2347");
        EXPECT_EQ(ProfileValue("HOME", "PreambleType"), "2");  // infrastructure: "Auto"
        EXPECT_EQ(Names(page), (V{"HOME"}));
        // Counts only what was logged after the position taken before the edit, so the SSID set
        // during the first activation cannot satisfy this check.
        EXPECT_GT(SetsOf(0x00800000 | OID_802_11_SSID, from), 0);

        // Another name asks; Cancel goes back to the configuration page, OK stores a second profile.
        OnNextEditor([&](CProfileSheet& sheet) {
            SetText(sheet.m_SysConfigPage, IDC_SYSCFG_NAME, "WORK");
            // Answers are queued ahead of the box that uses them. The first OK, pressed here,
            // meets Cancel and leaves the editor running; the second answer waits for the OK that
            // OnNextEditor presses after the callback, so the question appears twice.
            host_.answerNextBox(IDCANCEL);
            sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            EXPECT_TRUE(sheet.IsModalRunning());
            host_.answerNextBox(IDOK);
        });
        Select(page, 0);
        Click(page, IDC_PROFILE_EDIT);
        EXPECT_EQ(BoxTexts(), (V{"Create another profile?", "Create another profile?"}));
        EXPECT_EQ(host_.boxes[0].request.type, static_cast<UINT>(MB_OKCANCEL));
        // Saving under a new name makes a copy. HOME stays as it was, and WORK also receives the
        // settings not touched in the editor, such as the WEP key.
        EXPECT_EQ(ProfileNames(), (V{"HOME", "WORK"}));
        EXPECT_EQ(Names(page), (V{"HOME", "WORK"}));
        EXPECT_EQ(ProfileValue("WORK", "WEPKey1"), "5a656e7472");
        EXPECT_EQ(AdapterValue("CurProfile"), "HOME");  // the copy is not the active one

        // Cancel stores nothing.
        OnNextEditor([&](CProfileSheet& sheet) { SetText(sheet.m_SysConfigPage, IDC_SYSCFG_SSID, "Other"); }, false);
        Select(page, 1);
        Click(page, IDC_PROFILE_EDIT);
        EXPECT_EQ(ProfileValue("WORK", "SSID"), "Zentrel-WEP");
    });
}

TEST_F(ProfilesTest, AnEditorOpenWhenTheAgentExitsEndsAsCancelledAndNothingIsStored) {
    MakeMachine();
    RunAgent([&](CHideDlg& agent) {
        CProfilePage& page = OpenProfilePage(agent);
        // Plain onNextModal is used because the callback must leave the editor unanswered; the
        // exit request alone has to end it.
        host_.onNextModal([&](CWnd& w) {
            auto& sheet = dynamic_cast<CProfileSheet&>(w);
            SetText(sheet.m_SysConfigPage, IDC_SYSCFG_SSID, "Zentrel-Open");
            // Sent from inside the editor's own modal loop, with the page's Add handler still
            // waiting further up the call stack. Destroying the windows at once would pull them
            // away from under that handler.
            agent.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TRAY_EXIT, 0), 0);
        });
        Click(page, IDC_PROFILE_ADD);
        // The editor has returned, unanswered; Exit goes on from the event loop, and the page
        // is gone after that.
        EXPECT_EQ(G_pProfileSheet, nullptr);
        // Moving the clock lets the event loop run, and only then does the postponed Exit take
        // place and remove the configuration window.
        clock_.advance(10);
        EXPECT_EQ(G_bProfileSheetAborted, 1);
        EXPECT_EQ(G_pProfileSheet, nullptr);
        EXPECT_EQ(agent.m_pPropSheet, nullptr);
    });
    // The SSID typed before the exit must not lead to a stored profile: an aborted editor counts
    // as cancelled.
    EXPECT_TRUE(ProfileNames().empty());
}

// Exit while a modal window of the profile page is open, by each way the agent is asked to end:
// the window goes unanswered, the handler that waited in it returns, and then Exit runs.
TEST_F(ProfilesTest, EveryModalWindowOfTheProfilePageEndsUnansweredWhenTheAgentExits) {
    enum class Ending { kTrayExit, kControlExit, kStopRequest };
    enum class Window { kNoSelectedItem, kEditor, kEditorMessage, kCreateAnother };
    // Four windows times three ways of ending give twelve runs, each with its own agent.
    for (const Window window :
         {Window::kNoSelectedItem, Window::kEditor, Window::kEditorMessage, Window::kCreateAnother})
        for (const Ending ending : {Ending::kTrayExit, Ending::kControlExit, Ending::kStopRequest}) {
            SCOPED_TRACE(testing::Message()
                         << "window " << static_cast<int>(window) << ", ending " << static_cast<int>(ending));
            // A fresh machine for each case.
            daemon_.reset();
            // The daemon is released before its directory is deleted, and MakeMachine then builds
            // a new one. Otherwise profiles and adapter values from one case would carry over to
            // the next.
            std::filesystem::remove_all(machine() / "m");
            MakeMachine();
            // Only the question about another profile needs something to edit. In the other cases
            // the list stays empty, which also ensures that Edit finds no selection.
            if (window == Window::kCreateAnother) StoreProfile("Office", OpenProfile("Zentrel-Open"));
            host_.boxes.clear();
            RunAgent([&](CHideDlg& agent) {
                CAgentControl control(agent);
                // Runs while the window under test is still open. Each of the three requests must
                // return to its caller at once, with the configuration window still there; the
                // control command even reports success before Exit has run.
                const auto exit = [&] {
                    switch (ending) {
                        case Ending::kTrayExit:
                            agent.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TRAY_EXIT, 0), 0);
                            break;
                        case Ending::kControlExit:
                            EXPECT_EQ(control.Handle(R"({"cmd":"exit"})"), "{\"ok\":true}");
                            break;
                        case Ending::kStopRequest:
                            EXPECT_TRUE(agent.OnStopRequest());
                            break;
                    }
                    // Nothing is destroyed under the handler that waits in the window.
                    EXPECT_TRUE(agent.IsConfigWindowOpen());
                };
                CProfilePage& page = OpenProfilePage(agent);
                switch (window) {
                    case Window::kNoSelectedItem:
                        host_.duringNextBox(exit);
                        Click(page, IDC_PROFILE_EDIT);
                        break;
                    case Window::kEditor:
                        host_.onNextModal([&](CWnd&) { exit(); });
                        Click(page, IDC_PROFILE_ADD);
                        break;
                    case Window::kEditorMessage:
                        host_.onNextModal([&](CWnd& w) {
                            auto& sheet = dynamic_cast<CProfileSheet&>(w);
                            SetText(sheet.m_SysConfigPage, IDC_SYSCFG_NAME, " ");
                            // The blank name makes OK show a message on top of the editor, so the
                            // exit request arrives with two modal windows nested. Both must end,
                            // the message first, before the Add handler can return.
                            host_.duringNextBox(exit);
                            sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                        });
                        Click(page, IDC_PROFILE_ADD);
                        break;
                    case Window::kCreateAnother:
                        host_.onNextModal([&](CWnd& w) {
                            auto& sheet = dynamic_cast<CProfileSheet&>(w);
                            // A name other than the stored one passes validation and brings up the
                            // OK/Cancel question, during which the exit request is made.
                            SetText(sheet.m_SysConfigPage, IDC_SYSCFG_NAME, "Office 2");
                            host_.duringNextBox(exit);
                            sheet.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                        });
                        Select(page, 0);
                        Click(page, IDC_PROFILE_EDIT);
                        break;
                }
                EXPECT_EQ(G_pProfileSheet, nullptr);
                // The handler has returned but Exit has not run yet, so the agent's own loop must
                // still be going. The clock step that follows lets it finish.
                EXPECT_TRUE(agent.IsModalRunning());
                clock_.advance(10);
                // Exit has run: the window and the icon are gone, the agent's loop has ended.
                EXPECT_FALSE(agent.IsModalRunning());
                EXPECT_EQ(agent.m_pPropSheet, nullptr);
                EXPECT_TRUE(ui::trayIcons().empty());
            });
            // A box that was open was answered as a closed one is: the safe button.
            if (window != Window::kEditor) {
                ASSERT_FALSE(host_.boxes.empty());
                // The question has a Cancel button, so it closes with IDCANCEL and no copy is
                // made. The other boxes offer only OK and therefore report IDOK.
                EXPECT_EQ(host_.boxes.back().answer, window == Window::kCreateAnother ? IDCANCEL : IDOK);
            }
            // Office is the profile stored at the start of that case; Office 2 must not appear
            // beside it.
            EXPECT_EQ(ProfileNames(), window == Window::kCreateAnother ? V{"Office"} : V{});
            EXPECT_EQ(AdapterValue("SSID", "Default"), AdapterValue("SSID"));
        }
}

}  // namespace
}  // namespace zentrel::test
