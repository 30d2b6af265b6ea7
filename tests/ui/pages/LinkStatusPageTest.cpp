// The link status page: its three states, the texts of every field, throughput across a
// counter wrap, the smoothing of quality and signal, the rows of one or two receive paths.
#include "PagesFixture.h"
#include "platform/toolkit/Controls.h"
#include "res/Resource.h"

namespace zentrel::test {
namespace {

// Feeds the link status page with driver answers, lets time pass with Tick() and compares its
// texts, bars and control positions. Connect() sets up a complete working link, and the tests then
// change single answers or make single queries fail. Opening or activating the page takes the byte
// counter baselines and finds the number of receive paths, while the fields are filled at the
// ticks, so the order of answers, activation and ticks decides what a test measures. Smoothed
// values carry over from tick to tick, which makes later expectations depend on earlier readings.
constexpr std::uint8_t kBssid[6] = {0x02, 0x5A, 0x00, 0x00, 0x01, 0x01};

class LinkStatusTest : public PagesTest {
protected:
    // A connected link on channel 6 at full power, first path only.
    void Connect(const std::string& ssid = "Zentrel-Open") {
        driver_->setAnswer(OID_GEN_MEDIA_CONNECT_STATUS, Word(NdisMediaStateConnected));
        driver_->setAnswer(OID_802_11_BSSID, std::vector<std::uint8_t>(kBssid, kBssid + 6));
        NDIS_802_11_SSID s{};
        // The name must fit the Ssid field, since its full length is copied into it.
        s.SsidLength = static_cast<std::uint32_t>(ssid.size());
        std::memcpy(s.Ssid, ssid.data(), ssid.size());
        driver_->setAnswerRecord(OID_802_11_SSID, s);
        SetFrequency(2437000);
        // This value is displayed as 100%, whereas the number 50 in a later test is displayed as
        // 50%.
        driver_->setAnswer(QU_OID_802_11_QUERY_TX_POWER_LEVEL, Word(0xFFFFFFFF));
        driver_->setAnswer(QU_OID_802_11_QUERY_AP_IP_ADDRESS, {192, 168, 10, 2});
        // The receive rate arrives as a code, and 11 is displayed as 54.0. The transmit rate in
        // the link record uses another scale, where 108 gives the same text.
        driver_->setAnswer(QU_OID_802_11_QUERY_LAST_RX_RATE, Word(11));
        SetLink(50, 0, 0);
        // The signal is a negative number of dBm, sent as its unsigned 32-bit pattern.
        driver_->setAnswer(OID_802_11_RSSI, Word(static_cast<std::uint32_t>(-60)));
        driver_->setAnswer(QU_OID_802_11_QUERY_NOISE_LEVEL, Word(60));
        driver_->setAnswer(QU_OID_802_11_QUERY_EXTRA_INFO, Word(0));
    }
    void SetFrequency(std::uint32_t khz) {
        NDIS_802_11_CONFIGURATION c{};
        c.Length = sizeof c;
        c.DSConfig = khz;
        driver_->setAnswerRecord(OID_802_11_CONFIGURATION, c);
    }
    void SetLink(std::uint32_t quality, std::uint32_t txBytes, std::uint32_t rxBytes,
                 std::uint32_t txRate = 108) {
        // The record's order differs from the parameters': the transmit rate comes first, though
        // it is the last argument here. It counts half units, so the default of 108 reads 54.0.
        QuLinkStatus l{txRate, quality, txBytes, rxBytes};
        driver_->setAnswerRecord(QU_OID_802_11_QUERY_LINK_STATUS, l);
    }
    void Disconnect() {
        // Changes the media state and clears the BSSID together; LinkDownStates clears the BSSID
        // alone to show that this is enough.
        driver_->setAnswer(OID_GEN_MEDIA_CONNECT_STATUS, Word(NdisMediaStateDisconnected));
        driver_->setAnswer(OID_802_11_BSSID, std::vector<std::uint8_t>(6, 0));
    }
    void SetRadioStatus(std::uint32_t on) {
        AdvancedConfig a{};
        a.RadioStatus = on;
        driver_->setAnswerRecord(QU_OID_802_11_QUERY_ADVANCED_CONFIG, a);
    }
    // Switches to the page just once, when the window is opened. Later calls check that it is
    // still the active page instead of activating it, so reading a text can never take a new
    // baseline unnoticed.
    CLinkStatusPage& Page() {
        if (!sheet_) {
            OpenSheet();
            sheet_->SetActivePage(&sheet_->m_LinkStatusPage);  // the window opens on Site Survey
        }
        EXPECT_EQ(sheet_->GetActivePage(), &sheet_->m_LinkStatusPage);
        return sheet_->m_LinkStatusPage;
    }
    std::string Text(int id) { return Page().GetDlgItemText(id); }
    int Bar(int id) { return static_cast<CProgressCtrl*>(Page().GetDlgItem(id))->GetPos(); }
    CRect Rect(int id) {
        CRect page, r;
        Page().GetWindowRect(&page);
        Page().GetDlgItem(id)->GetWindowRect(&r);
        // Makes the rectangle relative to the page's corner, so that positions do not depend on
        // where the window stands on the screen.
        r.OffsetRect(-page.left, -page.top);
        return r;
    }
};

TEST_F(LinkStatusTest, ConnectedLinkFillsEveryField) {
    Connect();
    Page();
    EXPECT_EQ(Text(IDC_LINK_STATUS), "");  // nothing before the first tick
    Tick();
    EXPECT_EQ(Text(IDC_LINK_STATUS), "Zentrel-Open <--> 02-5A-00-00-01-01 [192.168.10.2]");
    EXPECT_EQ(Text(IDC_LINK_EXTRA_INFO), "Link is Up [TxPower:100%]");
    EXPECT_EQ(Text(IDC_LINK_CHANNEL), "6 <--> 2437000 KHz");
    EXPECT_EQ(Text(IDC_LINK_TX_RATE), "54.0");
    EXPECT_EQ(Text(IDC_LINK_RX_RATE), "54.0");
    EXPECT_EQ(Text(IDC_LINK_QUALITY_WORD), "Normal");
    // The first reading is shown unsmoothed, since there is no earlier value to average with:
    // quality 50 maps to 70%, and -60 dBm below maps to 76%.
    EXPECT_EQ(Text(IDC_LINK_QUALITY_TEXT), "70%");
    EXPECT_EQ(Bar(IDC_LINK_QUALITY_BAR), 70);
    EXPECT_EQ(Text(IDC_LINK_SIGNAL_WORD), "Good");
    EXPECT_EQ(Text(IDC_LINK_SIGNAL_TEXT), "76%");
    EXPECT_EQ(Bar(IDC_LINK_SIGNAL_BAR), 76);
    EXPECT_EQ(Text(IDC_LINK_NOISE_WORD), "Normal");  // raw 60: -83 dBm, 56 %
    EXPECT_EQ(Text(IDC_LINK_NOISE_TEXT), "56%");
    EXPECT_EQ(Bar(IDC_LINK_NOISE_BAR), 56);
    // The labels come from the string table.
    EXPECT_EQ(Text(IDC_LINK_SIGNAL2_LABEL), "Signal Strength2 :");
    EXPECT_EQ(Text(IDC_LINK_DBM), "dBm");
    EXPECT_FALSE(Page().GetDlgItem(IDC_LINK_RECONNECT)->IsWindowVisible());
}

TEST_F(LinkStatusTest, StatusWithoutAccessPointAddressAndOddSsids) {
    // The percent sign and the control character must reach the field unchanged, so the name may
    // not be treated as a format string.
    Connect("50%_off\x01");
    driver_->failNext(QU_OID_802_11_QUERY_AP_IP_ADDRESS, 1);
    Page();
    Tick();
    EXPECT_EQ(Text(IDC_LINK_STATUS), "50%_off\x01 <--> 02-5A-00-00-01-01");
    // An all-zero address is no address; an SSID ends at its first zero byte.
    driver_->setAnswer(QU_OID_802_11_QUERY_AP_IP_ADDRESS, {0, 0, 0, 0});
    NDIS_802_11_SSID s{};
    s.SsidLength = 200;  // more than the field holds
    // The length is given explicitly because the text contains a zero byte, where a string copy
    // would stop after "AB".
    std::memcpy(s.Ssid, "AB\0CD", 5);
    driver_->setAnswerRecord(OID_802_11_SSID, s);
    Tick();
    EXPECT_EQ(Text(IDC_LINK_STATUS), "AB <--> 02-5A-00-00-01-01");
}

TEST_F(LinkStatusTest, ChannelTexts) {
    // The last row expects the text of the row before it, so the order of the table matters. In
    // the 5 GHz rows the number is (kHz - 5000000) / 5000: 5040000 gives 8, shown with a J that
    // sets it apart from a 2.4 GHz channel 8.
    struct Case {
        std::uint32_t khz;
        const char* text;
    } cases[] = {
        {2484000, "14 <--> 2484000 KHz"},
        {5040000, "J8 <--> 5040000 KHz"},
        {5060000, "J12 <--> 5060000 KHz"},
        {5080000, "J16 <--> 5080000 KHz"},
        {5180000, "36 <--> 5180000 KHz"},
        {2440000, "36 <--> 5180000 KHz"},  // not in the table: the previous text stays
    };
    Connect();
    Page();
    for (const Case& c : cases) {
        SetFrequency(c.khz);
        Tick();
        EXPECT_EQ(Text(IDC_LINK_CHANNEL), c.text) << c.khz;
    }
}

TEST_F(LinkStatusTest, ThroughputAcrossA32BitWrapAndAfterReactivation) {
    Connect();
    SetLink(50, 0xFFFFFF00u, 0xFFFFFFF0u);
    Page();  // baselines read on activation
    // Both counters pass 2^32: from 0xFFFFFF00 to 0x100 is 512 bytes, and from 0xFFFFFFF0 to 0x1F4
    // is 16 + 500 = 516. Over the 2 s tick that is 512 * 8 / 2000 = 2.048 and 2.064 kbit/s, shown
    // as 2.0 and 2.1.
    SetLink(50, 0x00000100u, 0x000001F4u);
    Tick();
    EXPECT_EQ(Text(IDC_LINK_TX_THROUGHPUT), "2.0");  // 512 bytes moved
    EXPECT_EQ(Text(IDC_LINK_RX_THROUGHPUT), "2.1");  // 516 bytes
    // Hidden for a minute: no queries; shown again, the first figure covers the 2 s after that.
    sheet_->SetActivePage(&sheet_->m_StatisticPage);
    driver_->clearRequests();
    SetLink(50, 60000000, 90000000);
    Tick(30);
    EXPECT_EQ(driver_->count(QU_OID_802_11_QUERY_LINK_STATUS), 0u);
    // Activation must come before the next SetLink, because it takes 60000000 and 90000000 as the
    // new baselines. The following tick then sees 25000 bytes, and 25000 * 8 / 2000 = 100.0.
    sheet_->SetActivePage(&sheet_->m_LinkStatusPage);
    SetLink(50, 60000000 + 25000, 90000000 + 50000);
    Tick();
    EXPECT_EQ(Text(IDC_LINK_TX_THROUGHPUT), "100.0");
    EXPECT_EQ(Text(IDC_LINK_RX_THROUGHPUT), "200.0");
}

TEST_F(LinkStatusTest, QualityAndSignalAreSmoothedTheSecondPathAndDbmTextAreNot) {
    Connect();
    // Answered before the page opens, because the second receive path is looked for on activation.
    driver_->setAnswer(QU_OID_802_11_QUERY_RSSI_2, Word(static_cast<std::uint32_t>(-80)));
    Page();
    Tick();
    EXPECT_EQ(Text(IDC_LINK_QUALITY_TEXT), "70%");
    EXPECT_EQ(Text(IDC_LINK_SIGNAL_TEXT), "76%");
    // Quality 75 maps to 100%, and the display averages it with the remembered 70.
    SetLink(75, 0, 0);
    driver_->setAnswer(OID_802_11_RSSI, Word(static_cast<std::uint32_t>(-70)));
    driver_->setAnswer(QU_OID_802_11_QUERY_RSSI_2, Word(static_cast<std::uint32_t>(-60)));
    Tick();
    EXPECT_EQ(Text(IDC_LINK_QUALITY_TEXT), "85%");  // (70 + 100 + 1) / 2
    EXPECT_EQ(Bar(IDC_LINK_QUALITY_BAR), 85);
    EXPECT_EQ(Text(IDC_LINK_QUALITY_WORD), "Good");
    EXPECT_EQ(Text(IDC_LINK_SIGNAL_TEXT), "63%");  // (76 + 50 + 1) / 2
    EXPECT_EQ(Text(IDC_LINK_SIGNAL_WORD), "Normal");
    // Jumps straight to the value for -60 dBm; averaging with the reading for -80 dBm would have
    // left it lower.
    EXPECT_EQ(Text(IDC_LINK_SIGNAL2_TEXT), "76%");  // not smoothed
    EXPECT_EQ(Bar(IDC_LINK_SIGNAL2_BAR), 76);
    // dBm display from the next tick: the driver's values, the bars still in percent.
    static_cast<CButton*>(Page().GetDlgItem(IDC_LINK_DBM))->SetCheck(BST_CHECKED);
    Tick();
    // The dBm text is the raw reading, while the bar goes on with the smoothed percentage.
    EXPECT_EQ(Text(IDC_LINK_SIGNAL_TEXT), "-70 dBm");
    EXPECT_EQ(Bar(IDC_LINK_SIGNAL_BAR), 57);  // (63 + 50 + 1) / 2
    EXPECT_EQ(Text(IDC_LINK_SIGNAL2_TEXT), "-60 dBm");
    EXPECT_EQ(Text(IDC_LINK_NOISE_TEXT), "-83 dBm");
    // The averaging continues from the previous tick: (85 + 100 + 1) / 2 = 93.
    EXPECT_EQ(Text(IDC_LINK_QUALITY_TEXT), "93%");  // quality has no dBm form
}

TEST_F(LinkStatusTest, WepErrorAndPowerSuffixes) {
    Connect();
    // Small numbers select a word instead of a percentage: 6 reads "Lowest", while 50 further down
    // reads "50%".
    driver_->setAnswer(QU_OID_802_11_QUERY_TX_POWER_LEVEL, Word(6));
    G_bWepError = 1;
    Page();
    Tick();
    EXPECT_EQ(Text(IDC_LINK_EXTRA_INFO), "Link is Up -- WEP Error [TxPower:Lowest]");
    driver_->setAnswer(QU_OID_802_11_QUERY_EXTRA_INFO, Word(11));  // unknown code
    G_bWepError = 0;
    driver_->setAnswer(QU_OID_802_11_QUERY_TX_POWER_LEVEL, Word(50));
    Tick();
    // An unknown code gives no link text, and the power suffix keeps its leading space.
    EXPECT_EQ(Text(IDC_LINK_EXTRA_INFO), " [TxPower:50%]");
}

TEST_F(LinkStatusTest, LinkDownStates) {
    // The radio can be off in two places, the program's own flag and the driver's status, and
    // either one alone gives "RF OFF". A driver status that cannot be read is not taken as off.
    struct Case {
        const char* name;
        int radioOn;
        int radioStatus;  // -1: the query fails
        bool zeroBssidOnly;
        const char* status;
    } cases[] = {
        {"disconnected", 1, 1, false, "Disconnected"},
        {"radio switched off in the driver", 1, 0, false, "RF OFF"},
        {"radio switched off by the user", 0, 1, false, "RF OFF"},
        {"radio state unreadable", 1, -1, false, "Disconnected"},
        {"connected to an all-zero BSSID", 1, 1, true, "Disconnected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts every case from a working link in a new window, so nothing carries over from the
        // page of the case before.
        Connect();
        sheet_.reset();
        Page();
        Tick();
        // Proves that the fields were filled, so that the empty texts checked below show that they
        // were cleared.
        ASSERT_EQ(Text(IDC_LINK_TX_RATE), "54.0");
        // This case leaves the media state connected and clears just the BSSID, which the page
        // must still treat as no link.
        if (c.zeroBssidOnly)
            driver_->setAnswer(OID_802_11_BSSID, std::vector<std::uint8_t>(6, 0));
        else
            Disconnect();
        // Code 1 is the text "Link is Down"; Connect() had set 0, "Link is Up".
        driver_->setAnswer(QU_OID_802_11_QUERY_EXTRA_INFO, Word(1));
        G_bRadioOn = c.radioOn;
        if (c.radioStatus < 0)
            driver_->failNext(QU_OID_802_11_QUERY_ADVANCED_CONFIG, 1);
        else
            SetRadioStatus(static_cast<std::uint32_t>(c.radioStatus));
        Tick();
        EXPECT_EQ(Text(IDC_LINK_STATUS), c.status);
        EXPECT_EQ(Text(IDC_LINK_EXTRA_INFO), "Link is Down");
        for (int id : {IDC_LINK_CHANNEL, IDC_LINK_TX_RATE, IDC_LINK_RX_RATE, IDC_LINK_TX_THROUGHPUT,
                       IDC_LINK_QUALITY_WORD, IDC_LINK_QUALITY_TEXT, IDC_LINK_SIGNAL_WORD,
                       IDC_LINK_SIGNAL_TEXT, IDC_LINK_NOISE_WORD, IDC_LINK_NOISE_TEXT})
            EXPECT_EQ(Text(id), "") << id;
        for (int id : {IDC_LINK_QUALITY_BAR, IDC_LINK_SIGNAL_BAR, IDC_LINK_SIGNAL2_BAR, IDC_LINK_NOISE_BAR})
            EXPECT_EQ(Bar(id), 0) << id;
        // The flag is global, so it is switched back on before the next case connects.
        G_bRadioOn = 1;
    }
}

TEST_F(LinkStatusTest, AdapterUnpluggedShowsNotReady) {
    Connect();
    Page();
    Tick();
    // From here on the driver's queries fail, which the page must tell apart from an ordinary
    // disconnected link. The texts and bars filled by the first tick have to be cleared.
    endpoint_->unplug();
    Tick();
    EXPECT_EQ(Text(IDC_LINK_STATUS), "NIC or driver not ready");
    EXPECT_EQ(Text(IDC_LINK_EXTRA_INFO), "");  // its own query failed
    for (int id : {IDC_LINK_CHANNEL, IDC_LINK_TX_RATE, IDC_LINK_RX_THROUGHPUT, IDC_LINK_QUALITY_TEXT,
                   IDC_LINK_SIGNAL_WORD, IDC_LINK_NOISE_TEXT})
        EXPECT_EQ(Text(id), "") << id;
    EXPECT_EQ(Bar(IDC_LINK_SIGNAL_BAR), 0);
    EXPECT_EQ(Bar(IDC_LINK_NOISE_BAR), 0);
}

TEST_F(LinkStatusTest, UnreadableRecordsShowNothingRatherThanMadeUpFigures) {
    Connect();
    // Set before the page opens, so that activation takes 1000000 as the baseline for both
    // counters.
    SetLink(50, 1000000, 1000000);
    Page();
    Tick();
    // The link record fails for one tick: no rates, no throughput, no quality; the next good
    // read only takes a new baseline instead of subtracting from an old one.
    driver_->failNext(QU_OID_802_11_QUERY_LINK_STATUS, 1);
    driver_->failNext(QU_OID_802_11_QUERY_NOISE_LEVEL, 1);
    driver_->failNext(OID_802_11_RSSI, 1);
    driver_->failNext(QU_OID_802_11_QUERY_LAST_RX_RATE, 1);
    Tick();
    for (int id : {IDC_LINK_TX_RATE, IDC_LINK_TX_THROUGHPUT, IDC_LINK_RX_THROUGHPUT, IDC_LINK_QUALITY_TEXT,
                   IDC_LINK_SIGNAL_TEXT, IDC_LINK_NOISE_WORD, IDC_LINK_NOISE_TEXT})
        EXPECT_EQ(Text(id), "") << id;
    // Unlike the other fields, a failed receive rate query shows the lowest rate and not an empty
    // text.
    EXPECT_EQ(Text(IDC_LINK_RX_RATE), "1.0");
    // The sent counter is now below the old baseline. Subtracting would wrap to 4294467296 bytes,
    // so the tick must take a new baseline and show no throughput.
    SetLink(50, 500000, 2000000);
    Tick();
    EXPECT_EQ(Text(IDC_LINK_TX_THROUGHPUT), "");
    EXPECT_EQ(Text(IDC_LINK_QUALITY_TEXT), "70%");  // (70 + 70 + 1) / 2: the memory survived
    EXPECT_EQ(Text(IDC_LINK_SIGNAL_TEXT), "76%");
    // Measured from the baseline of the tick before: 2500 * 8 / 2000 = 10.0 and 5000 * 8 / 2000 =
    // 20.0.
    SetLink(50, 500000 + 2500, 2000000 + 5000);
    Tick();
    EXPECT_EQ(Text(IDC_LINK_TX_THROUGHPUT), "10.0");
    EXPECT_EQ(Text(IDC_LINK_RX_THROUGHPUT), "20.0");
}

TEST_F(LinkStatusTest, RowsFollowTheNumberOfReceivePaths) {
    Connect();
    Page();
    // The first signal row stays in place in both layouts, so its rectangles serve as the
    // reference for the rows under it.
    const CRect label = Rect(IDC_LINK_SIGNAL_LABEL), bar = Rect(IDC_LINK_SIGNAL_BAR),
                word = Rect(IDC_LINK_SIGNAL_WORD);
    auto below = [](CRect r, int dy) {
        r.OffsetRect(0, dy);
        return r;
    };
    // One path: the second row is hidden and noise takes its place.
    EXPECT_FALSE(Page().GetDlgItem(IDC_LINK_SIGNAL2_BAR)->IsWindowVisible());
    EXPECT_FALSE(Page().GetDlgItem(IDC_LINK_SIGNAL2_LABEL)->IsWindowVisible());
    EXPECT_EQ(Rect(IDC_LINK_NOISE_LABEL), below(label, 40));
    // Rows are 40 units apart, but bars and words of the lower rows sit 5 units further down than
    // their labels, hence 45 here and 85 for a third row.
    EXPECT_EQ(Rect(IDC_LINK_NOISE_BAR), below(bar, 45));
    EXPECT_EQ(Rect(IDC_LINK_NOISE_WORD), below(word, 45));
    // Two paths, found at the next activation.
    driver_->setAnswer(QU_OID_802_11_QUERY_RSSI_2, Word(static_cast<std::uint32_t>(-58)));
    // Leaving the page and coming back makes it look for the second path again; a tick alone is
    // not relied on.
    sheet_->SetActivePage(&sheet_->m_AboutPage);
    sheet_->SetActivePage(&sheet_->m_LinkStatusPage);
    EXPECT_TRUE(Page().GetDlgItem(IDC_LINK_SIGNAL2_BAR)->IsWindowVisible());
    EXPECT_EQ(Rect(IDC_LINK_SIGNAL2_LABEL), below(label, 40));
    EXPECT_EQ(Rect(IDC_LINK_SIGNAL2_BAR), below(bar, 45));
    EXPECT_EQ(Rect(IDC_LINK_SIGNAL2_TEXT), below(Rect(IDC_LINK_SIGNAL_TEXT), 45));
    EXPECT_EQ(Rect(IDC_LINK_NOISE_LABEL), below(label, 80));
    EXPECT_EQ(Rect(IDC_LINK_NOISE_BAR), below(bar, 85));
    // Everything stays inside the page.
    CRect page;
    Page().GetClientRect(&page);
    // Checked with two paths, where the noise row is at its lowest and comes closest to the dBm
    // box.
    EXPECT_LE(Rect(IDC_LINK_NOISE_BAR).bottom, Rect(IDC_LINK_DBM).top);
    EXPECT_LE(Rect(IDC_LINK_DBM).bottom, page.bottom);
}

}  // namespace
}  // namespace zentrel::test
