// The site survey page against a scripted driver and the agent's real action queue: the list
// from the agent's buffer, the marked row, the status line, the steering tick counts, the
// buttons by rights, Zero Configuration and the supplicant, and Connect with the record it
// queues (open, ad hoc and hidden networks).
#include <QAbstractItemView>
#include <QTest>
#include <map>

#include "PagesFixture.h"
#include "SurveyEntries.h"
#include "app/ActionQueue.h"
#include "app/HideDlg.h"
#include "platform/registry/RegRules.h"
#include "platform/toolkit/Controls.h"
#include "security/AegisSession.h"
#include "settings/ProfileSetting.h"
#include "settings/ProfileSheet.h"
#include "ui/SiteSurvPage.h"

namespace zentrel::test {
namespace {

// Steps the site survey page through time by hand and checks what it lists, when it scans and what
// it asks the driver to join. A page tick may request a scan, which sets G_bScanIssued; the
// agent's ActionExec then finishes it, and a later tick copies the agent's buffer into the list.
// The connection state comes partly from driver answers and partly from the current SSID and BSSID
// globals, so the fixture changes them together. CONNECT leaves its record in G_pLastProfile, and
// the driver's request log shows the sets that follow.
constexpr std::uint32_t kSet = FakeEndpoint::kSetBit;

// The last byte tells one network from another; the others keep the EntryFields defaults. The
// default frequency, in kHz, is channel 6.
EntryFields Net(const std::string& ssid, std::uint8_t last, std::uint32_t frequency = 2437000) {
    EntryFields s;
    s.ssid = ssid;
    s.bssid[5] = last;
    s.frequency = frequency;
    return s;
}

// The list built in SetUp fixes the row numbers used in the tests: 0 Alpha, 1 Beta, 2 the hidden
// network, 3 the ad hoc Cell, 4 Secure. A new entry placed before the end would shift them.
class SiteSurvTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        G_pBssidListBuf = new std::uint8_t[kBssidListBufferSize]();
        G_pHideDlg = &agent_;
        G_bScanIssued = 0;
        G_byRescanTicks = 0;
        G_bWpaCapable = 0;
        G_bAdministrator = 1;
        G_CurrentSsid = {};
        std::memset(G_CurrentBssid, 0, 6);
        // Several tests read a null pointer here as "nothing was queued", so a record from an
        // earlier test has to go before the next one starts.
        FreeProfileSetting(G_pLastProfile);
        G_pLastProfile = nullptr;
        EntryFields hidden = Net("", 3, 2457000);
        EntryFields adhoc = Net("Cell", 4, 2462000);
        // Makes the row show as Ad hoc, and makes CONNECT join by SSID instead of BSSID.
        adhoc.infrastructure = 0;
        EntryFields wpa = Net("Secure", 5);
        wpa.privacy = 1;
        // CCMP for both ciphers with a pre-shared key, which the list shows as AES and WPA2-PSK.
        wpa.elements = RsnElement(kCcmp, {kCcmp}, {kAkmPsk});
        SetList(List({Entry(Net("Alpha", 1, 2412000)), Entry(Net("Beta", 2, 2437000)), Entry(hidden), Entry(adhoc),
                      Entry(wpa)}));
        Disconnected();
        driver_->setAnswer(QU_OID_802_11_QUERY_PHY_MODE, Word(0));
    }
    void TearDown() override {
        // Dropped before the agent pointer and the list buffer, both of which the survey page
        // works with.
        sheet_.reset();
        EmptyActionQueue();
        G_pHideDlg = nullptr;
        delete[] G_pBssidListBuf;
        G_pBssidListBuf = nullptr;
        G_bScanIssued = 0;
        G_bWpaCapable = 0;
        PagesTest::TearDown();
    }
    // Puts the same list in the agent's buffer and in the driver's answer, so a scan finished
    // later does not bring the old one back. The buffer is zeroed first, so nothing of a longer
    // list remains behind a shorter one. The list must fit in kBssidListBufferSize.
    void SetList(const Bytes& list) {
        std::memset(G_pBssidListBuf, 0, kBssidListBufferSize);
        std::memcpy(G_pBssidListBuf, list.data(), list.size());
        driver_->setAnswer(OID_802_11_BSSID_LIST, list);
    }
    void Associate(const std::string& ssid, std::uint8_t last, std::uint32_t frequency) {
        driver_->setAnswer(OID_GEN_MEDIA_CONNECT_STATUS, Word(NdisMediaStateConnected));
        NDIS_802_11_CONFIGURATION c{};
        c.Length = sizeof c;
        c.DSConfig = frequency;
        driver_->setAnswerRecord(OID_802_11_CONFIGURATION, c);
        G_CurrentSsid = {};
        G_CurrentSsid.SsidLength = static_cast<std::uint32_t>(ssid.size());
        std::memcpy(G_CurrentSsid.Ssid, ssid.data(), ssid.size());
        // The fixed first five bytes match those of the listed networks, so passing a row's last
        // byte associates with that row, and an unused one such as 0x77 with none.
        const std::uint8_t b[6] = {0x02, 0x5A, 0x00, 0x00, 0x01, last};
        std::memcpy(G_CurrentBssid, b, 6);
    }
    // Clears the BSSID but leaves G_CurrentSsid as it was.
    void Disconnected() {
        driver_->setAnswer(OID_GEN_MEDIA_CONNECT_STATUS, Word(NdisMediaStateDisconnected));
        std::memset(G_CurrentBssid, 0, 6);
    }
    CSiteSurvPage& Page() {
        // No page has to be activated: the survey page is the one in front when the sheet opens.
        if (!sheet_) OpenSheet();
        return sheet_->m_SiteSurvPage;
    }
    // The agent's timer 2: the scan's results are read and the queue goes on.
    void FinishScan() {
        // Does nothing when no scan is pending, so it can follow every tick.
        if (G_bScanIssued) agent_.ActionExec();
    }
    // One page tick, with any scan it asked for finished at once.
    void PageTick() {
        Tick();
        FinishScan();
    }
    // The first disconnected tick scans; the next one lists the result and frees the buttons.
    void Settle() {
        PageTick();
        PageTick();
    }
    // Counts from the start of the test or the last cleared log, so a test interested in one tick
    // compares the counts before and after it.
    std::size_t Sets(std::uint32_t oid) const { return driver_->count(oid | kSet); }
    // The second argument is the new state and the third the mask of bits it may change; here both
    // cover selection and focus.
    void Select(int row) { Page().m_ctlList.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); }
    BOOL Enabled(int id) { return Page().GetDlgItem(id)->IsWindowEnabled(); }
    void Click(int id) { static_cast<CButton*>(Page().GetDlgItem(id))->Click(); }

    CHideDlg agent_;
};

TEST_F(SiteSurvTest, TheListShowsTheAgentsBufferAndMarksTheAssociatedRow) {
    Associate("Beta", 2, 2437000);
    CSiteSurvPage& page = Page();
    Tick();
    ASSERT_EQ(page.m_ctlList.GetItemCount(), 5);
    EXPECT_EQ(page.m_ctlList.GetColumnCount(), 7);
    EXPECT_EQ(page.m_ctlList.GetColumnHeading(5), "Authentication");
    EXPECT_EQ(page.m_ctlList.GetItemText(0, 0), "Alpha");
    EXPECT_EQ(page.m_ctlList.GetItemText(4, 4), "AES");
    EXPECT_EQ(page.m_ctlList.GetItemText(4, 5), "WPA2-PSK");
    EXPECT_EQ(page.m_ctlList.GetItemText(3, 6), "Ad hoc");
    // Image 0 is the mark of the associated row and -1 means no image. Beta is row 1.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(page.m_ctlList.GetItemImage(i), i == 1 ? 0 : -1) << i;
    EXPECT_EQ(page.GetDlgItemText(IDC_SURVEY_STATUS), "Connected <--> Beta");
    EXPECT_EQ(page.m_bRefreshList, 0);
    // Column widths: a tenth of the list's width times the column's factor.
    CRect r;
    page.m_ctlList.GetWindowRect(&r);
    // The division is on integers and comes before the factor, so a list 619 pixels wide gives 61
    // * 2.3 = 140.3 and a column of 140, where 61.9 would give 142. The expectation has to repeat
    // that order.
    EXPECT_EQ(page.m_ctlList.GetColumnWidth(0), static_cast<int>(r.Width() / 10 * 2.3));

    G_bWepError = 1;
    Tick();
    EXPECT_EQ(page.GetDlgItemText(IDC_SURVEY_STATUS), "Connected <--> Beta -- WEP Error");
    G_bWepError = 0;
    // Gone: no row keeps its mark.
    Disconnected();
    Tick();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(page.m_ctlList.GetItemImage(i), -1);
    EXPECT_EQ(page.GetDlgItemText(IDC_SURVEY_STATUS), "Disconnected");
    G_bRadioOn = 0;
    // The driver still reports no connection, so RF OFF takes the place of Disconnected.
    Tick();
    EXPECT_EQ(page.GetDlgItemText(IDC_SURVEY_STATUS), "RF OFF");
}

TEST_F(SiteSurvTest, AnAccessPointOnAJapaneseChannelIsFoundInTheList) {
    // 5040 MHz is (5040 - 5000) / 5 = channel 8, which the list writes as J8; a plain 8 is also a
    // 2.4 GHz channel.
    SetList(List({Entry(Net("Jay", 9, 5040000))}));
    Associate("Jay", 9, 5040000);
    CSiteSurvPage& page = Page();
    PageTick();
    EXPECT_EQ(page.m_ctlList.GetItemText(0, 3), "J8");
    EXPECT_EQ(page.m_ctlList.GetItemImage(0), 0);
    EXPECT_EQ(page.m_bRefreshList, 0);  // no endless rescans on J8, J12, J16
}

TEST_F(SiteSurvTest, AssociatedWithAnAccessPointTheListLacksRebuildsEveryTickAndScansEverySixth) {
    // No listed network ends in 0x77, so the page keeps looking for its row.
    Associate("Elsewhere", 0x77, 2437000);
    CSiteSurvPage& page = Page();
    std::vector<int> scanTicks;
    // Thirteen ticks cover two full rounds of six and one tick more, enough to tell a repeating
    // interval from a single scan.
    for (int tick = 1; tick <= 13; ++tick) {
        const std::size_t before = Sets(OID_802_11_BSSID_LIST_SCAN);
        // Each rebuild copies the buffer anew: a row added meanwhile shows on the next tick.
        if (tick == 3) SetList(List({Entry(Net("Alpha", 1)), Entry(Net("Late", 8))}));
        // On tick 3 the new row appears without a scan, because the rebuild reads the buffer
        // SetList has just filled. The replacement lacks the associated network too, so the search
        // goes on.
        PageTick();
        if (tick == 3) {
            EXPECT_EQ(page.m_ctlList.GetItemText(1, 0), "Late");
        }
        if (Sets(OID_802_11_BSSID_LIST_SCAN) > before) scanTicks.push_back(tick);
        EXPECT_EQ(page.m_bRefreshList, 1);
    }
    EXPECT_EQ(scanTicks, (std::vector<int>{6, 12}));
}

TEST_F(SiteSurvTest, SteeringAfterABssidJoinTicksFromMinusThree) {
    Associate("Beta", 2, 2437000);
    CSiteSurvPage& page = Page();
    PageTick();
    // The same flags CONNECT leaves after choosing an access point: join by BSSID on, join by SSID
    // off.
    page.m_bJoinBssid = 1;
    page.m_bJoinSsid = 0;
    const std::uint8_t target[6] = {0x02, 0x5A, 0x00, 0x00, 0x01, 0x02};
    std::memcpy(page.m_TargetBssid, target, 6);
    PageTick();  // associated with the target: nothing to do
    // While associated the counter is held at its start value, so each loss of the connection gets
    // the same lead time before steering begins.
    EXPECT_EQ(page.m_nDisconnectTicks, CSiteSurvPage::kAssociatedTicks);
    EXPECT_EQ(Sets(OID_802_11_BSSID), 0u);

    Disconnected();
    std::map<int, std::pair<std::size_t, std::size_t>> events;  // tick count -> scans, BSSID sets
    // From -3, 64 ticks work through the counts up to 60, just enough to include the last expected
    // scan.
    for (int i = 0; i < 64; ++i) {
        // Read before the tick, so an event is filed under the count that tick worked with and not
        // the one it leaves behind.
        const int ticks = page.m_nDisconnectTicks;
        const std::size_t scans = Sets(OID_802_11_BSSID_LIST_SCAN), joins = Sets(OID_802_11_BSSID);
        PageTick();
        const std::pair<std::size_t, std::size_t> d{Sets(OID_802_11_BSSID_LIST_SCAN) - scans,
                                                    Sets(OID_802_11_BSSID) - joins};
        // Quiet ticks are not recorded, so the comparison below also fails if a scan or join
        // happens at any other count.
        if (d.first || d.second) events[ticks] = d;
        if (ticks == 5) {
            EXPECT_EQ(driver_->lastSet(OID_802_11_BSSID), Bytes(target, target + 6));
            // The BSSID gets one attempt. After it the page switches to joining by SSID, so
            // another access point of the same network will do.
            EXPECT_EQ(page.m_bJoinBssid, 0);
            EXPECT_EQ(page.m_bJoinSsid, 1);
        }
    }
    using E = std::map<int, std::pair<std::size_t, std::size_t>>;
    // Each pair is scans, then BSSID sets: scans at 0, 30 and 60, and the single join at 5.
    EXPECT_EQ(events, (E{{0, {1, 0}}, {5, {0, 1}}, {30, {1, 0}}, {60, {1, 0}}}));

    // Associated again, but with another network: steered back by SSID.
    page.m_TargetSsid = {};
    // The steering above was set up with a BSSID alone, so the SSID to return to has to be filled
    // in here.
    page.m_TargetSsid.SsidLength = 4;
    std::memcpy(page.m_TargetSsid.Ssid, "Beta", 4);
    Associate("Alpha", 1, 2412000);
    PageTick();
    const Bytes ssid = driver_->lastSet(OID_802_11_SSID);
    ASSERT_EQ(ssid.size(), sizeof(NDIS_802_11_SSID));
    // NDIS_802_11_SSID begins with a four-byte length, so the name starts at offset 4.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ssid.data()) + 4, 4), "Beta");
    // Zero Configuration ends all steering.
    G_enumConfigTool = CONFIG_TOOL_ZERO_CONFIG;
    PageTick();
    EXPECT_EQ(page.m_bJoinSsid, 0);
}

TEST_F(SiteSurvTest, RescanShowsRescanningUntilTheResultIsRead) {
    CSiteSurvPage& page = Page();
    // Lets the first scan finish, so the page has its five rows and RESCAN can be clicked.
    Settle();
    SetList(List({Entry(Net("Fresh", 6))}));
    driver_->setAnswer(OID_802_11_BSSID_LIST, List({Entry(Net("Fresh", 6))}));
    Click(IDC_SURVEY_RESCAN);
    EXPECT_EQ(page.GetDlgItemText(IDC_SURVEY_STATUS), "Rescanning");
    EXPECT_FALSE(Enabled(IDC_SURVEY_RESCAN));
    EXPECT_FALSE(Enabled(IDC_SURVEY_CONNECT));
    EXPECT_TRUE(G_bScanIssued);
    Tick(2);  // the scan is pending: the page waits
    EXPECT_EQ(page.GetDlgItemText(IDC_SURVEY_STATUS), "Rescanning");
    // The buffer already holds the single new network, but the page keeps showing the old rows
    // while the scan is pending.
    EXPECT_EQ(page.m_ctlList.GetItemCount(), 5);
    // Reading the result clears the way; the tick after it rebuilds the list and gives the buttons
    // back.
    FinishScan();
    Tick();
    EXPECT_EQ(page.m_ctlList.GetItemCount(), 1);
    EXPECT_EQ(page.m_ctlList.GetItemText(0, 0), "Fresh");
    EXPECT_TRUE(Enabled(IDC_SURVEY_RESCAN));
}

TEST_F(SiteSurvTest, ButtonsByRightsZeroConfigurationAndTheSupplicant) {
    struct Case {
        // The columns are the inputs, with tool 0 for no Zero Configuration and row the selected
        // network; the line below holds the expected state of the three buttons.
        int admin, tool, wpaCapable, radio, row;
        bool rescan, connect, add;
    } cases[] = {
        {1, 0, 0, 1, 0, true, true, true},     // open row, administrator
        {0, 0, 0, 1, 0, true, true, false},    // standard user: no Add to Profile
        {1, CONFIG_TOOL_ZERO_CONFIG, 1, 1, 0, true, false, false},
        {1, 0, 0, 1, 4, true, false, false},   // a WPA2 row without the supplicant
        {1, 0, 1, 1, 4, true, true, true},     // ... and with it
        {1, 0, 1, 0, 0, false, false, false},  // radio off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "admin " << c.admin << " tool " << c.tool << " wpa " << c.wpaCapable
                                        << " radio " << c.radio << " row " << c.row);
        G_bAdministrator = c.admin;
        G_enumConfigTool = c.tool;
        G_bWpaCapable = c.wpaCapable;
        G_bRadioOn = c.radio;
        // The old sheet goes after the globals are set, so each case gets a page built under its
        // own conditions.
        sheet_.reset();
        CSiteSurvPage& page = Page();
        Settle();
        Select(c.row);
        // The row is selected after the ticks, so the buttons are brought up to date for it here.
        page.UpdateSurveyButtons();
        EXPECT_EQ(Enabled(IDC_SURVEY_RESCAN), c.rescan);
        EXPECT_EQ(Enabled(IDC_SURVEY_CONNECT), c.connect);
        EXPECT_EQ(Enabled(IDC_SURVEY_ADD_PROFILE), c.add);
    }
    // An empty list: nothing to join.
    G_bRadioOn = 1;
    G_enumConfigTool = 0;
    SetList(List({}));
    sheet_.reset();
    Page();
    Settle();
    EXPECT_FALSE(Enabled(IDC_SURVEY_CONNECT));
}

TEST_F(SiteSurvTest, ConnectToAnOpenAccessPointQueuesAJoinByBssid) {
    CSiteSurvPage& page = Page();
    Settle();
    // Settle leaves no row selected, so the click gives the message and queues no record.
    Click(IDC_SURVEY_CONNECT);  // nothing selected
    EXPECT_EQ(host_.boxTexts(), (std::vector<std::string>{"No selected item"}));
    EXPECT_EQ(G_pLastProfile, nullptr);

    // A double click on the row joins it, as CONNECT does.
    Select(1);
    auto* table = qobject_cast<QAbstractItemView*>(ui::testing::widgetOf(&page.m_ctlList));
    ASSERT_NE(table, nullptr);
    const QRect row1 = table->visualRect(table->model()->index(1, 1));
    // Qt item views take mouse events on their viewport, and visualRect gives coordinates relative
    // to it, so the click has to go there and not to the table.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row1.center());
    ASSERT_NE(G_pLastProfile, nullptr);
    const ProfileSetting& p = *G_pLastProfile;
    EXPECT_EQ(+p.bUseBssid, 1u);
    EXPECT_EQ(+p.Bssid[5], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.Ssid.Ssid), p.Ssid.SsidLength), "Beta");
    // 1 is infrastructure; the ad hoc test expects 0.
    EXPECT_EQ(+p.NetworkType, 1u);
    EXPECT_EQ(+p.AuthMode, 0u);
    // In NDIS numbering encryption status 1 means disabled, and authentication mode 0 above means
    // open.
    EXPECT_EQ(+p.EncryptionStatus, 1u);
    // 2347 is the 802.11 default, at which no frame is long enough to call for RTS.
    EXPECT_EQ(+p.RtsThreshold, 2347u);
    EXPECT_EQ(+p.FragThreshold, 0u);
    EXPECT_EQ(+p.PreambleType, 2u);
    // Taken from the chosen row, Beta on channel 6, even though this join is not ad hoc.
    EXPECT_EQ(+p.AdhocChannelFreq, 2437000u);
    EXPECT_EQ(+p.bDisassociate, 1u);
    // The record leaves the adapter-level values alone, unlike the one queued when the radio is
    // switched on.
    EXPECT_EQ(+p.bSetAdvance, 0u);
    EXPECT_EQ(page.m_bJoinBssid, 1);
    EXPECT_EQ(page.m_bJoinSsid, 0);
    EXPECT_EQ(page.GetDlgItemText(IDC_SURVEY_STATUS), "Connecting");
    EXPECT_EQ(G_bProfileApplied, 0);
    // The executor ran: the join went to the driver by BSSID.
    EXPECT_EQ(driver_->lastSet(OID_802_11_BSSID), (Bytes{0x02, 0x5A, 0x00, 0x00, 0x01, 0x02}));
}

TEST_F(SiteSurvTest, ConnectToAnAdHocCellJoinsBySsid) {
    CSiteSurvPage& page = Page();
    Settle();
    Select(3);
    Click(IDC_SURVEY_CONNECT);
    ASSERT_NE(G_pLastProfile, nullptr);
    // An ad hoc cell takes its BSSID from the station that started it, so the name is what
    // identifies it. The page's steering flags below match the record.
    EXPECT_EQ(+G_pLastProfile->bUseBssid, 0u);
    EXPECT_EQ(+G_pLastProfile->NetworkType, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(G_pLastProfile->Ssid.Ssid), G_pLastProfile->Ssid.SsidLength),
              "Cell");
    EXPECT_EQ(page.m_bJoinSsid, 1);
    EXPECT_EQ(page.m_bJoinBssid, 0);
}

TEST_F(SiteSurvTest, AHiddenNetworkAsksForItsSsidAndKeepsAskingWhileEmpty) {
    CSiteSurvPage& page = Page();
    Settle();
    Select(2);
    std::string title, prompt;
    // Registered before the click, because the click does not return until the dialog has ended.
    host_.onNextModal([&](CWnd& dlg) {
        title = dlg.GetWindowText();
        prompt = dlg.GetDlgItemText(IDC_HIDDEN_SSID_PROMPT);
        // 32 bytes is the longest SSID 802.11 allows.
        EXPECT_EQ(static_cast<CEdit*>(dlg.GetDlgItem(IDC_HIDDEN_SSID))->GetLimitText(), 32u);
        EXPECT_EQ(dlg.GetDlgItemText(IDOK), "OK");
        EXPECT_EQ(dlg.GetDlgItemText(IDCANCEL), "Cancel");
        static_cast<CButton*>(dlg.GetDlgItem(IDOK))->Click();  // empty
        // OK on an empty field shows the message and leaves the dialog open, so the same handler
        // can go on to type a name.
        EXPECT_TRUE(static_cast<CDialog&>(dlg).IsModalRunning());
        ui::testing::typeText(dlg.GetDlgItem(IDC_HIDDEN_SSID), "Zentrel-Hidden");
        static_cast<CButton*>(dlg.GetDlgItem(IDOK))->Click();
    });
    Click(IDC_SURVEY_CONNECT);
    EXPECT_EQ(title, " ");
    EXPECT_EQ(prompt, "Please enter SSID");
    EXPECT_EQ(host_.boxTexts(), (std::vector<std::string>{"Please enter SSID"}));
    ASSERT_NE(G_pLastProfile, nullptr);
    // The record goes by SSID although the row is infrastructure: the list has no name for it and
    // the user typed one.
    EXPECT_EQ(+G_pLastProfile->bUseBssid, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(G_pLastProfile->Ssid.Ssid), G_pLastProfile->Ssid.SsidLength),
              "Zentrel-Hidden");
    // Steering uses the typed name as well, not the empty one from the list.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.m_TargetSsid.Ssid), page.m_TargetSsid.SsidLength),
              "Zentrel-Hidden");
    EXPECT_EQ(page.m_bJoinSsid, 1);

    // Cancel joins nothing.
    FreeProfileSetting(G_pLastProfile);
    G_pLastProfile = nullptr;
    host_.onNextModal([](CWnd& dlg) { static_cast<CButton*>(dlg.GetDlgItem(IDCANCEL))->Click(); });
    Click(IDC_SURVEY_CONNECT);
    EXPECT_EQ(G_pLastProfile, nullptr);
}

TEST_F(SiteSurvTest, StoredSsidIsSteeredToWithoutACurrentProfile) {
    G_strAdapterKey = "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";
    {
        reg::Key k;
        ASSERT_EQ(reg::createKey(reg::hklm(), G_strAdapterKey, reg::kAllAccess, k), reg::kSuccess);
        // Written before Page() opens the sheet; the target is already set when the page comes up,
        // without a tick.
        ASSERT_EQ(reg::writeText(k, "SSID", "Beta"), reg::kSuccess);
    }
    CSiteSurvPage& page = Page();
    EXPECT_EQ(page.m_bJoinSsid, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.m_TargetSsid.Ssid), page.m_TargetSsid.SsidLength),
              "Beta");
    // The fixture's SetUp and TearDown do not touch the adapter key, so the test clears it for
    // those that follow.
    G_strAdapterKey.clear();
}

}  // namespace
}  // namespace zentrel::test

namespace zentrel::test {
namespace {

TEST_F(SiteSurvTest, AddToProfileOpensTheProfileEditorWithTheNetworksValues) {
    // Without the supplicant the button stays disabled for a WPA2 row, even for an administrator.
    G_bWpaCapable = 1;
    G_strAdapterKey = "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";
    {
        reg::Key k;
        ASSERT_EQ(reg::createKey(reg::hklm(), G_strAdapterKey, reg::kAllAccess, k), reg::kSuccess);
    }
    CSiteSurvPage& page = Page();
    Settle();
    Select(4);  // "Secure": WPA2-PSK with AES, infrastructure
    // Filled inside the handler, because the editor is gone by the time the click returns.
    std::string ssid;
    int nType = -1;
    bool bEditor = false;
    host_.onNextModal([&](CWnd& w) {
        auto* editor = dynamic_cast<CProfileSheet*>(&w);
        bEditor = editor != nullptr;
        if (editor) {
            ssid = editor->m_SysConfigPage.m_strSsid;
            nType = editor->m_SysConfigPage.m_nNetworkType;
            // 7 is WPA2-PSK in the NDIS list of authentication modes.
            EXPECT_EQ(editor->m_AuthSecuPage.m_nAuthMode, 7);
            // Ends the modal loop; until then the click on Add to Profile cannot return.
            editor->EndDialog(IDCANCEL);
        }
    });
    Click(IDC_SURVEY_ADD_PROFILE);
    EXPECT_TRUE(bEditor);  // the profile tab was never shown: its page is made for the editor
    EXPECT_EQ(ssid, "Secure");
    EXPECT_EQ(nType, 1);
    EXPECT_EQ(sheet_->GetActivePage(), &page);  // cancelled: the survey stays in front
    G_strAdapterKey.clear();
}

}  // namespace
}  // namespace zentrel::test
