// The advanced page against a scripted driver: the lists by band and mode, the CCX rules and
// word, APPLY's registry values and driver sets in their order, the TCP tuning, the radio button.
#include "PagesFixture.h"
#include "app/ActionQueue.h"
#include "app/HideDlg.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/toolkit/Controls.h"
#include "settings/ProfileSetting.h"
#include "settings/RegCodes.h"
#include "ui/AdvancePage.h"

namespace zentrel::test {
namespace {

// Opens the advanced page on top of a scripted driver endpoint and registry keys, works its
// controls as a user would, and compares three results: what the controls show, what lands in the
// registry, and which set requests the driver recorded. The page is built by the first helper call
// that needs it and loads its values at that moment, so registry values, driver answers and
// globals have to be in place before that call. A test that wants other inputs drops the sheet,
// changes them and lets the next helper call build a new page. Records the page queues go through
// a callback to an agent owned by the fixture.
constexpr const char* kKey =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";
constexpr const char* kTcpip = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
constexpr std::uint32_t kSet = FakeEndpoint::kSetBit;

// What the running agent does with a prepared record.
void QueueOnAgent(ProfileSetting* p) {
    // The executor runs on the spot when QueueAction returns nonzero, so the driver sets that
    // follow from a click can already be recorded when the click returns.
    if (G_pHideDlg->QueueAction(ACTION_PROFILE, p)) G_pHideDlg->ActionExec();
}
using Bytes = std::vector<std::uint8_t>;

// The helpers below reach the page through Page(), so whichever is called first opens the sheet.
// Nothing is opened in SetUp, which leaves each test free to prepare its inputs first.
class AdvanceTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        G_strAdapterKey = kKey;
        reg::Key k;
        // Both keys have to exist from the start: Store and StoreWord open a key and do not create
        // one.
        ASSERT_EQ(reg::createKey(reg::hklm(), kKey, reg::kAllAccess, k), reg::kSuccess);
        ASSERT_EQ(reg::createKey(reg::hklm(), kTcpip, reg::kAllAccess, k), reg::kSuccess);
        G_bSupportABand = 0;
        G_bBgRegionFromDriver = 0;
        G_bARegionFromDriver = 0;
        G_ulCountryRegion = 0;
        G_bAdministrator = 1;
        G_pHideDlg = &agent_;
        // Routes the records the page prepares to agent_, by way of G_pHideDlg set just above.
        G_pfnQueueProfile = QueueOnAgent;
        // The empty parentheses zero the buffer, so it starts without leftover heap bytes that
        // could pass for network entries.
        G_pBssidListBuf = new std::uint8_t[kBssidListBufferSize]();
        driver_->setAnswer(QU_OID_802_11_QUERY_PHY_MODE, Word(0));
        AdvancedConfig a{};
        a.RadioStatus = 1;
        // A marker in a word the page does not own. The APPLY test expects it back, which shows
        // that the page edits the driver's record rather than sending a fresh one.
        a.Reserved[0] = 0x55;
        driver_->setAnswerRecord(QU_OID_802_11_QUERY_ADVANCED_CONFIG, a);
    }
    void TearDown() override {
        // The sheet goes first, while the agent pointer, the callback and the buffer that its
        // pages may use are still set. The queue is emptied next, before the agent pointer is
        // cleared.
        sheet_.reset();
        EmptyActionQueue();
        G_pHideDlg = nullptr;
        G_pfnQueueProfile = nullptr;
        FreeProfileSetting(G_pLastProfile);
        // Cleared after the free so that the next test does not see a stale record; the radio test
        // takes a non-null pointer as proof that one was queued.
        G_pLastProfile = nullptr;
        delete[] G_pBssidListBuf;
        G_pBssidListBuf = nullptr;
        G_bScanIssued = 0;
        G_strAdapterKey.clear();
        G_bSupportABand = 0;
        PagesTest::TearDown();
    }
    void Store(const std::string& name, const std::string& text) {
        reg::Key k;
        // A failed ASSERT leaves this helper and not the calling test, which then goes on without
        // the value.
        ASSERT_EQ(reg::openKey(reg::hklm(), kKey, reg::kAllAccess, k), reg::kSuccess);
        ASSERT_EQ(reg::writeText(k, name, text), reg::kSuccess);
    }
    void StoreWord(const char* key, const std::string& name, std::uint32_t v) {
        reg::Key k;
        ASSERT_EQ(reg::openKey(reg::hklm(), key, reg::kAllAccess, k), reg::kSuccess);
        ASSERT_EQ(reg::setValue(k, name, reg::kDword, &v, 4), reg::kSuccess);
    }
    std::string Stored(const std::string& name, const char* key = kKey) {
        reg::Key k;
        // Stays in place if the key does not open or the value is absent, so a missing value can
        // be told from an empty one.
        std::string text = "<missing>";
        if (reg::openKey(reg::hklm(), key, reg::kRead, k) == reg::kSuccess) reg::readText(k, name, text);
        return text;
    }
    std::uint32_t StoredWord(const std::string& name, const char* key = kKey) {
        reg::Key k;
        // The odd start value survives a failed read, so a missing value cannot be mistaken for 0
        // or another small number. The size of 4 tells the query how much room v has.
        std::uint32_t v = 0xDEADBEEF, size = 4, type = 0;
        if (reg::openKey(reg::hklm(), key, reg::kRead, k) == reg::kSuccess)
            reg::queryValue(k, name, &type, &v, &size);
        return v;
    }
    // Builds the sheet when there is none and brings the advanced page to the front. A reference
    // taken from here must not be used after sheet_.reset(), because the next call returns a page
    // of a new sheet.
    CAdvancePage& Page() {
        if (!sheet_) {
            OpenSheet();
            sheet_->SetActivePage(&sheet_->m_AdvancePage);
        }
        return sheet_->m_AdvancePage;
    }
    CComboBox& Combo(int id) { return *static_cast<CComboBox*>(Page().GetDlgItem(id)); }
    std::vector<std::string> Rows(int id) {
        std::vector<std::string> out;
        for (int i = 0; i < Combo(id).GetCount(); ++i) out.push_back(Combo(id).GetLBText(i));
        return out;
    }
    void Choose(int id, int row) {
        Combo(id).SetCurSel(row);
        // SetCurSel moves the row without telling the page, so the notification is sent by hand.
        // Tests that call SetCurSel directly change a row without running the page's handler.
        Page().SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), 0);
    }
    void Click(int id) { static_cast<CButton*>(Page().GetDlgItem(id))->Click(); }
    BOOL Checked(int id) { return Page().IsDlgButtonChecked(id) == BST_CHECKED; }
    BOOL Enabled(int id) { return Page().GetDlgItem(id)->IsWindowEnabled(); }
    // The sets the driver received, in order, from index `from` on.
    std::vector<std::uint32_t> SetOids(std::size_t from = 0) {
        std::vector<std::uint32_t> out;
        const auto r = driver_->requests();
        for (std::size_t i = from; i < r.size(); ++i)
            if (r[i].oid & kSet) out.push_back(r[i].oid);
        return out;
    }

    // Owns the action queue the tests run on. It is a member, so it is still there when TearDown
    // drops the sheet.
    CHideDlg agent_;
    using V = std::vector<std::string>;
};

TEST_F(AdvanceTest, ModeAndRateRowsByBandAndMode) {
    // The 802.11b rates come first and the OFDM rates after them, so row numbers do not follow
    // speed: row 4 is 11 Mbps and row 5 is 6 Mbps.
    const V bg13 = {"Auto",   "1 Mbps",  "2 Mbps",  "5.5 Mbps", "11 Mbps", "6 Mbps", "9 Mbps",
                    "12 Mbps", "18 Mbps", "24 Mbps", "36 Mbps",  "48 Mbps", "54 Mbps"};
    EXPECT_EQ(Rows(IDC_ADV_WIRELESS_MODE), (V{"802.11 B/G mix", "802.11 B only"}));
    EXPECT_EQ(Rows(IDC_ADV_TX_RATE), bg13);
    EXPECT_EQ(Rows(IDC_ADV_BG_PROTECTION), (V{"Auto", "On", "Off"}));
    EXPECT_TRUE(host_.boxes.empty());  // the initial fill says nothing
    EXPECT_EQ(Page().GetDlgItemText(IDC_ADV_RADIO), "Turn off RF ");

    // B only: five rates, protection off and at Auto; the message every time.
    Combo(IDC_ADV_BG_PROTECTION).SetCurSel(1);
    // Row 7 is 12 Mbps in the long list. B only leaves rows 0 to 4, so the selection has no
    // counterpart and has to fall back.
    Combo(IDC_ADV_TX_RATE).SetCurSel(7);
    Choose(IDC_ADV_WIRELESS_MODE, 1);
    EXPECT_EQ(Rows(IDC_ADV_TX_RATE), (V{"Auto", "1 Mbps", "2 Mbps", "5.5 Mbps", "11 Mbps"}));
    EXPECT_EQ(Combo(IDC_ADV_TX_RATE).GetCurSel(), 0);  // row 7 becomes Auto
    EXPECT_FALSE(Enabled(IDC_ADV_BG_PROTECTION));
    EXPECT_EQ(Combo(IDC_ADV_BG_PROTECTION).GetCurSel(), 0);
    Choose(IDC_ADV_WIRELESS_MODE, 0);
    EXPECT_TRUE(Enabled(IDC_ADV_BG_PROTECTION));
    // Two copies, one for each Choose above: going back to the mixed mode gives the message as
    // well. The direct SetCurSel calls add none.
    EXPECT_EQ(host_.boxTexts(), (V(2, "Automatically set channel according to wireless mode.")));

    // The 5 GHz band adds A and A/B/G; A only offers the OFDM rates.
    sheet_.reset();
    // Set while no sheet exists, because the mode list is filled when the page is built.
    G_bSupportABand = 1;
    EXPECT_EQ(Rows(IDC_ADV_WIRELESS_MODE),
              (V{"802.11 B/G mix", "802.11 B only", "802.11 A only", "802.11 A/B/G mix"}));
    Choose(IDC_ADV_WIRELESS_MODE, 2);
    EXPECT_EQ(Rows(IDC_ADV_TX_RATE), (V{"Auto", "6 Mbps", "9 Mbps", "12 Mbps", "18 Mbps", "24 Mbps", "36 Mbps",
                                        "48 Mbps", "54 Mbps"}));
    // The ad hoc list follows the wireless mode too: one row under A only, all four under A/B/G.
    EXPECT_EQ(Rows(IDC_ADV_ADHOC_MODE), (V{"802.11 A only"}));
    Choose(IDC_ADV_WIRELESS_MODE, 3);
    EXPECT_EQ(Rows(IDC_ADV_TX_RATE), bg13);
    EXPECT_EQ(Rows(IDC_ADV_ADHOC_MODE), (V{"802.11 B only", "802.11 B/G mix", "802.11 A only", "802.11 A/B/G mix"}));
    // Hidden region and ad hoc lists.
    for (int id : {IDC_ADV_REGION_BG, IDC_ADV_REGION_A, IDC_ADV_ADHOC_MODE, IDC_ADV_QOS})
        EXPECT_FALSE(Page().GetDlgItem(id)->IsWindowVisible()) << id;
    EXPECT_EQ(Combo(IDC_ADV_REGION_A).GetCount(), 8);  // entry 8 removed
}

TEST_F(AdvanceTest, RegionListsByFamily) {
    // The family has to be set before the first Combo call, which builds the page and fills the
    // region lists.
    AdapterFamily = 1;
    EXPECT_EQ(Combo(IDC_ADV_REGION_BG).GetLBText(7), "7: ISRAEL, CH3-9");
    sheet_.reset();
    AdapterFamily = 4;
    // Family 4 has rows 0 to 6, so the row 7 read above for family 1 does not exist here.
    EXPECT_EQ(Combo(IDC_ADV_REGION_BG).GetCount(), 7);
    EXPECT_EQ(Combo(IDC_ADV_REGION_BG).GetLBText(0), "0: CH1-11");
    EXPECT_FALSE(Enabled(IDC_ADV_REGION_GROUP));
    EXPECT_EQ(Page().GetDlgItemText(IDC_ADV_REGION_GROUP), "Country Region Code (set by the adapter)");
}

TEST_F(AdvanceTest, StoredValuesAndTheDriversModeLoad) {
    Store("WirelessMode", "1");
    Store("TransRate", "3");
    Store("TXBurst", "1");
    // The upper half 0x01F4 is 500, the next byte 0x5F is 95 and stands for -95 dBm, and the low
    // byte 0x3F sets six flag bits.
    StoreWord(kKey, "CCX2Control", 0x01F45F3F);  // everything on, -95 dBm (out of range), 500 ms
    EXPECT_EQ(Combo(IDC_ADV_WIRELESS_MODE).GetCurSel(), 0);  // the driver says 0: it wins
    sheet_.reset();
    // The answer is changed between the two sheets; the page built next then agrees with the
    // stored mode 1.
    driver_->setAnswer(QU_OID_802_11_QUERY_PHY_MODE, Word(1));
    CAdvancePage& page = Page();
    EXPECT_EQ(Combo(IDC_ADV_WIRELESS_MODE).GetCurSel(), 1);
    // TransRate holds a row number and not a speed: 3 is 5.5 Mbps in the B only list.
    EXPECT_EQ(Combo(IDC_ADV_TX_RATE).GetCurSel(), 3);
    EXPECT_TRUE(Checked(IDC_ADV_TX_BURST));
    EXPECT_TRUE(Checked(IDC_ADV_CCX2) && Checked(IDC_ADV_CCKM) && Checked(IDC_ADV_RADIO_MEASURE) &&
                Checked(IDC_ADV_NON_SERVING) && Checked(IDC_ADV_FAST_ROAMING));
    EXPECT_EQ(page.m_nFastRoamingDbm, -70);  // -95 is out of range
    EXPECT_EQ(page.GetDlgItemText(IDC_ADV_CCX_LIMIT), "500");
    EXPECT_EQ(G_enumWirelessMode, 1);

    // Mode 4 (G only) has no row without the 5 GHz band: nothing is selected, OFDM rates, and
    // APPLY keeps the mode rather than storing an empty selection.
    sheet_.reset();
    driver_->setAnswer(QU_OID_802_11_QUERY_PHY_MODE, Word(4));
    Page();
    EXPECT_EQ(Combo(IDC_ADV_WIRELESS_MODE).GetCurSel(), CB_ERR);
    // Auto plus the eight OFDM rates from 6 to 54 Mbps.
    EXPECT_EQ(Combo(IDC_ADV_TX_RATE).GetCount(), 9);
    Click(IDC_ADV_APPLY);
    EXPECT_EQ(Stored("WirelessMode"), "4");
    EXPECT_EQ(G_enumWirelessMode, 4);
}

TEST_F(AdvanceTest, CcxBoxesFollowEachOther) {
    CAdvancePage& page = Page();
    for (int id : {IDC_ADV_CCKM, IDC_ADV_RADIO_MEASURE, IDC_ADV_NON_SERVING, IDC_ADV_CCX_LIMIT, IDC_ADV_FAST_ROAMING_DBM})
        EXPECT_FALSE(Enabled(id)) << id;
    Click(IDC_ADV_CCX2);
    EXPECT_TRUE(Checked(IDC_ADV_CCKM) && Checked(IDC_ADV_RADIO_MEASURE) && Checked(IDC_ADV_NON_SERVING));
    // CCX2 switches QoS on as well, although the QoS control itself is hidden.
    EXPECT_EQ(page.m_bQos, 1);
    EXPECT_TRUE(Enabled(IDC_ADV_CCX_LIMIT));
    // Any value other than 250 would do; it makes the reset after the next click visible.
    page.SetDlgItemText(IDC_ADV_CCX_LIMIT, "900");
    Click(IDC_ADV_RADIO_MEASURE);  // cleared: non-serving goes, the limit returns to 250
    EXPECT_FALSE(Checked(IDC_ADV_NON_SERVING));
    EXPECT_FALSE(Enabled(IDC_ADV_NON_SERVING));
    EXPECT_EQ(page.GetDlgItemText(IDC_ADV_CCX_LIMIT), "250");
    Click(IDC_ADV_CCX2);
    EXPECT_FALSE(Checked(IDC_ADV_CCKM));
    EXPECT_FALSE(Enabled(IDC_ADV_CCKM));
    // CCX2 is off at this point, so fast roaming is shown not to depend on it. Its own box governs
    // the dBm field, and clearing the box puts -70 back.
    Click(IDC_ADV_FAST_ROAMING);
    EXPECT_TRUE(Enabled(IDC_ADV_FAST_ROAMING_DBM));
    page.SetDlgItemText(IDC_ADV_FAST_ROAMING_DBM, "-80");
    Click(IDC_ADV_FAST_ROAMING);
    EXPECT_EQ(page.GetDlgItemText(IDC_ADV_FAST_ROAMING_DBM), "-70");
}

TEST_F(AdvanceTest, TheCcxWord) {
    CAdvancePage& page = Page();
    Click(IDC_ADV_APPLY);
    // The defaults packed: 250 is 0x00FA in the upper half, 70 is 0x46 in the second byte, and no
    // flag bit is set.
    EXPECT_EQ(StoredWord("CCX2Control"), 0x00FA4600u);
    EXPECT_EQ(driver_->lastSet(QU_OID_802_11_SET_CCX_CONTROL), Word(0x00FA4600));

    Click(IDC_ADV_CCX2);
    Click(IDC_ADV_FAST_ROAMING);
    page.SetDlgItemText(IDC_ADV_CCX_LIMIT, "500");
    page.SetDlgItemText(IDC_ADV_FAST_ROAMING_DBM, "-75");
    Click(IDC_ADV_APPLY);
    // The threshold is stored as a magnitude, so -75 becomes 75 (0x4B). CCX2 ticks its three
    // dependent boxes, which with fast roaming gives 0x3F; the whole word is 0x01F44B3F.
    EXPECT_EQ(StoredWord("CCX2Control"), (500u << 16) | (75u << 8) | 0x3Fu);

    // Out of range: the toolkit's message, nothing written.
    page.SetDlgItemText(IDC_ADV_CCX_LIMIT, "2001");
    // Forgets the sets of the two successful APPLYs. The list then has to stay empty through both
    // refused ones, 2001 and the text that is no number.
    driver_->clearRequests();
    Click(IDC_ADV_APPLY);
    EXPECT_FALSE(host_.boxes.empty());
    EXPECT_TRUE(SetOids().empty());
    EXPECT_EQ(StoredWord("CCX2Control"), (500u << 16) | (75u << 8) | 0x3Fu);
    page.SetDlgItemText(IDC_ADV_CCX_LIMIT, "abc");
    Click(IDC_ADV_APPLY);
    EXPECT_TRUE(SetOids().empty());
}

TEST_F(AdvanceTest, ApplyStoresTheValuesAndSetsTheDriverInOrder) {
    // Lets APPLY write and send the B/G country region. The flag for the A band stays 0, which is
    // why CountryRegionABand is expected to be missing below.
    G_bBgRegionFromDriver = 1;
    Store("CountryRegion", "1");
    Page();
    Choose(IDC_ADV_WIRELESS_MODE, 1);  // B only
    // Picked after the mode, because a mode change refills the rate list.
    Combo(IDC_ADV_TX_RATE).SetCurSel(4);  // 11 Mbps
    Click(IDC_ADV_TX_BURST);
    driver_->clearRequests();
    Click(IDC_ADV_APPLY);
    EXPECT_EQ(Stored("WirelessMode"), "1");
    EXPECT_EQ(Stored("TXBurst"), "1");
    EXPECT_EQ(Stored("BGProtection"), "0");
    EXPECT_EQ(Stored("CountryRegion"), "1");
    EXPECT_EQ(Stored("CountryRegionABand"), "<missing>");
    EXPECT_EQ(Stored("AdhocOfdm"), "0");
    EXPECT_EQ(Stored("TransRate"), "4");
    // Comparing whole vectors checks the order and also that no further set slipped in.
    EXPECT_EQ(SetOids(), (std::vector<std::uint32_t>{QU_OID_802_11_SET_PHY_MODE, QU_OID_802_11_SET_ADVANCED_CONFIG,
                                                     QU_OID_802_11_SET_COUNTRY_REGION, OID_802_11_DESIRED_RATES | kSet,
                                                     QU_OID_802_11_SET_SUPPORT_RATES, QU_OID_802_11_SET_CCX_CONTROL}));
    EXPECT_EQ(driver_->lastSet(QU_OID_802_11_SET_PHY_MODE), Word(1));
    // NDIS counts rates in units of 500 kbps, so a fixed 11 Mbps is 22; the unused places of the
    // eight bytes are zero.
    EXPECT_EQ(driver_->lastSet(OID_802_11_DESIRED_RATES | kSet), (Bytes{22, 0, 0, 0, 0, 0, 0, 0}));
    const Bytes support = driver_->lastSet(QU_OID_802_11_SET_SUPPORT_RATES);
    ASSERT_EQ(support.size(), sizeof(SupportRates));
    EXPECT_EQ(support[0], 4);
    EXPECT_EQ(support[13], 0);
    AdvancedConfig sent;
    std::memcpy(&sent, driver_->lastSet(QU_OID_802_11_SET_ADVANCED_CONFIG).data(), sizeof sent);
    EXPECT_EQ(sent.TxBurst, 1u);
    EXPECT_EQ(sent.Reserved[0], 0x55u);  // the driver's own words go back unchanged
    // The page's saved copy equals what was sent. The second APPLY below changes nothing in it and
    // sends no advanced record.
    EXPECT_EQ(std::memcmp(&G_SavedAdvancedConfig, &sent, sizeof sent), 0);
    EXPECT_EQ(driver_->lastSet(QU_OID_802_11_SET_COUNTRY_REGION), Word(1));

    // Nothing changed: the driver's mode and advanced record are left alone; automatic rates.
    Combo(IDC_ADV_TX_RATE).SetCurSel(0);
    driver_->clearRequests();
    // With both flags at 0 the expected sets contain no country region. The CCX word goes out
    // again even though it is the same.
    G_bBgRegionFromDriver = G_bARegionFromDriver = 0;
    Click(IDC_ADV_APPLY);
    EXPECT_EQ(SetOids(), (std::vector<std::uint32_t>{OID_802_11_DESIRED_RATES | kSet, QU_OID_802_11_SET_SUPPORT_RATES,
                                                     QU_OID_802_11_SET_CCX_CONTROL}));
    // Automatic in B only offers all four 802.11b rates, fastest first: 11, 5.5, 2 and 1 Mbps in
    // 500 kbps units.
    EXPECT_EQ(driver_->lastSet(OID_802_11_DESIRED_RATES | kSet), (Bytes{22, 11, 4, 2, 0, 0, 0, 0}));
}

TEST_F(AdvanceTest, TcpWindowTuning) {
    Page();
    Click(IDC_ADV_TCP_WINDOW);
    Click(IDC_ADV_APPLY);
    // 65536 is one more than the 16-bit window field of a TCP header can carry, so it needs the
    // window scaling that Tcp1323Opts switches on.
    EXPECT_EQ(StoredWord("TCPWindowSize", kTcpip), 65536u);
    EXPECT_EQ(StoredWord("SackOpts", kTcpip), 1u);
    EXPECT_EQ(StoredWord("TcpMaxDupAcks", kTcpip), 2u);
    EXPECT_EQ(StoredWord("Tcp1323Opts", kTcpip), 1u);
    sheet_.reset();
    EXPECT_TRUE(Checked(IDC_ADV_TCP_WINDOW));  // read back from the value
    Click(IDC_ADV_TCP_WINDOW);
    Click(IDC_ADV_APPLY);
    // Clearing the box removes the four values instead of writing zeros, which leaves the system
    // to its own defaults.
    for (const char* name : {"TCPWindowSize", "SackOpts", "TcpMaxDupAcks", "Tcp1323Opts"})
        EXPECT_EQ(Stored(name, kTcpip), "<missing>") << name;
    sheet_.reset();
    // Set between two sheets, so the page built by the next call sees the older system and
    // disables the box.
    G_enumOsVersion = OS_WIN98SE;
    EXPECT_FALSE(Enabled(IDC_ADV_TCP_WINDOW));
}

TEST_F(AdvanceTest, TheRadioButton) {
    CAdvancePage& page = Page();
    // Taken after Page() has opened the sheet. Both pages belong to it, and the radio button also
    // acts on the survey page.
    CSiteSurvPage& survey = sheet_->m_SiteSurvPage;
    Click(IDC_ADV_RADIO);
    EXPECT_EQ(G_bRadioOn, 0);
    EXPECT_EQ(driver_->lastSet(QU_OID_802_11_SET_RADIO), Word(0));
    EXPECT_EQ(page.GetDlgItemText(IDC_ADV_RADIO), "Turn on RF");
    // The stored value is inverted: 1 means the radio is off, and 0 further down means it is on.
    EXPECT_EQ(Stored("Radio"), "1");
    EXPECT_EQ(driver_->count(OID_802_11_BSSID_LIST_SCAN | kSet), 1u);
    EXPECT_EQ(survey.m_bRefreshList, 1);

    survey.m_bJoinBssid = 1;
    // The first click left a scan pending. Clearing the flag, the queue and the recorded requests
    // lets the second click start from an idle state.
    G_bScanIssued = 0;
    EmptyActionQueue();
    driver_->clearRequests();
    Click(IDC_ADV_RADIO);
    EXPECT_EQ(G_bRadioOn, 1);
    EXPECT_EQ(driver_->lastSet(QU_OID_802_11_SET_RADIO), Word(1));
    EXPECT_EQ(page.GetDlgItemText(IDC_ADV_RADIO), "Turn off RF ");
    EXPECT_EQ(Stored("Radio"), "0");
    EXPECT_EQ(survey.m_bJoinBssid, 0);
    // The stored settings went to the driver again, with the adapter-level values.
    ASSERT_NE(G_pLastProfile, nullptr);
    // The unary plus makes a plain value of the field, because EXPECT_EQ takes references and
    // those do not bind to a bit-field or packed member.
    EXPECT_EQ(+G_pLastProfile->bSetAdvance, 1u);

    // A standard user's choice is not remembered.
    G_bAdministrator = 0;
    // This click turns the radio off again, which an administrator would have had stored as 1; the
    // value staying 0 shows that nothing was written.
    Click(IDC_ADV_RADIO);
    EXPECT_EQ(Stored("Radio"), "0");
}

}  // namespace
}  // namespace zentrel::test
