// The connection journal as the agent writes it from its own ticks and queue: what happened to
// the link, why it was lost, and never a secret.
#include <cstring>

#include "AgentFixture.h"
#include "adapter/OidRequest.h"
#include "app/Journal.h"
#include "platform/clock/Clock.h"
#include "platform/system/EventJournal.h"
#include "settings/ProfileSetting.h"

namespace zentrel::test {
namespace {

class JournalTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        JournalReset();
        MakeMachine();
    }
    // The events since the last call, as "event" or "event:detail" words.
    std::vector<std::string> NewEvents(const char* detail = nullptr) {
        const auto all = sys::readJournal(sys::machineDir() / "log" / "events.jsonl");
        std::vector<std::string> out;
        for (std::size_t i = seen_; i < all.size(); ++i) {
            std::string word = all[i]["event"].get<std::string>();
            for (const char* field : {"reason", "status", "to", "security"})
                if (all[i].contains(field)) word += ":" + all[i][field].get<std::string>();
            out.push_back(word);
        }
        seen_ = all.size();
        return out;
    }
    std::string JournalText() {
        std::ifstream in(sys::machineDir() / "log" / "events.jsonl");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::size_t seen_ = 0;
};

bool Has(const std::vector<std::string>& events, const std::string& word) {
    return std::find(events.begin(), events.end(), word) != events.end();
}

TEST_F(JournalTest, TheLinkItsLossesAndTheirReasonsAreWrittenOncePerChange) {
    SetAdapterValue("SSID", "Zentrel-Open");
    RunAgent([&](CHideDlg& agent) {
        Ticks(3);
        auto e = NewEvents();
        EXPECT_TRUE(Has(e, "adapter-arrived"));
        EXPECT_TRUE(Has(e, "applied:open"));
        EXPECT_EQ(std::count(e.begin(), e.end(), "associated"), 1);
        Ticks(3);
        EXPECT_TRUE(NewEvents().empty());  // nothing changed, nothing written

        // The utility leaving the link itself for new settings is not the access point going.
        NDIS_802_11_SSID other{};
        other.SsidLength = 11;
        std::memcpy(other.Ssid, "Zentrel-WEP", 11);
        agent.QueueAction(ACTION_SSID, &other);
        agent.ActionExec();
        Ticks(1);
        e = NewEvents();
        EXPECT_TRUE(Has(e, "join"));
        EXPECT_TRUE(Has(e, "link-lost:settings-applied"));
        agent.QueueAction(ACTION_SSID, &G_pLastProfile->Ssid);
        agent.ActionExec();
        Ticks(2);
        NewEvents();
        Ctl({{"cmd", "bss.remove"}, {"bssid", "02:5A:00:00:01:02"}});

        Ctl({{"cmd", "bss.remove"}, {"bssid", "02:5A:00:00:01:01"}});
        Ticks(2);
        EXPECT_TRUE(Has(NewEvents(), "link-lost:access-point-gone"));

        Ctl({{"cmd", "unplug"}, {"adapter", kAdapter}});
        Ticks(2);
        e = NewEvents();
        EXPECT_TRUE(Has(e, "adapter-removed"));
        Ctl({{"cmd", "plug"}, {"adapter", kAdapter}});
        Ticks(2);
        EXPECT_TRUE(Has(NewEvents(), "adapter-arrived"));
    });
}

TEST_F(JournalTest, AWeakLinkLostIsTheSignalAndAWrongWepKeyIsSaidWithoutTheKey) {
    SetAdapterValue("SSID", "Zentrel-WEP");
    SetAdapterValue("AuthenType", "0");
    SetAdapterValue("Encryption", "0");
    SetAdapterValue("WEPKeyUse", "1");
    SetAdapterValue("WEPKey1", "0123456780");
    RunAgent([&](CHideDlg&) {
        Ticks(8);
        auto e = NewEvents();
        EXPECT_TRUE(Has(e, "applied:WEP"));
        EXPECT_TRUE(Has(e, "wep-key-error"));
        Ctl({{"cmd", "bss.set"},
             {"bssid", "02:5A:00:00:02:01"},
             {"set", nlohmann::json::array({nlohmann::json::array({"rssi", "-93"})})}});
        Ticks(1);
        Ctl({{"cmd", "bss.remove"}, {"bssid", "02:5A:00:00:02:01"}});
        Ticks(2);
        EXPECT_TRUE(Has(NewEvents(), "link-lost:signal-gone"));
    });
    EXPECT_EQ(JournalText().find("0123456780"), std::string::npos);
}

TEST_F(JournalTest, AWpaPassPhraseNeverReachesTheJournal) {
    SetAdapterValue("SSID", "Zentrel-WPA2");
    SetAdapterValue("AuthenType", "7");
    SetAdapterValue("Encryption", "6");
    SetAdapterValue("WPAPSK", "a-secret-pass-phrase");
    RunAgent([&](CHideDlg&) { Ticks(3); });
    EXPECT_TRUE(Has(NewEvents(), "applied:WPA2-PSK"));
    EXPECT_EQ(JournalText().find("a-secret-pass-phrase"), std::string::npos);
}

// The SSID sits packed at an odd place in the tick view and the profile, and its stated length
// may exceed what it holds: only its 32 bytes are read (the sanitizer build checks the access).
TEST_F(JournalTest, AnSsidIsReadFromItsPackedPlaceAndNeverPastItsThirtyTwoBytes) {
    JournalTickView v;
    v.bDevice = v.bAssociated = true;
    v.Ssid.SsidLength = 200;
    std::memset(v.Ssid.Ssid, 'x', sizeof v.Ssid.Ssid);
    v.Bssid[5] = 1;
    v.nSignalPercent = 80;
    JournalTick(v);
    ProfileSetting p{};
    p.Ssid.SsidLength = 4;
    std::memcpy(p.Ssid.Ssid, "Cafe", 4);
    JournalProfileApplied(p);
    const auto all = sys::readJournal(sys::machineDir() / "log" / "events.jsonl");
    std::vector<std::string> ssids;
    for (const auto& e : all)
        if (e.contains("ssid")) ssids.push_back(e["ssid"].get<std::string>());
    EXPECT_EQ(ssids, (std::vector<std::string>{std::string(32, 'x'), "Cafe"}));
}

// An association seen before any scan was read (after a re-plug, or under Zero Configuration)
// still names its channel: the driver's.
TEST_F(JournalTest, AnAssociationNamesTheChannelTheDriverReportsWithoutAScan) {
    JournalTickView v;
    v.bDevice = v.bAssociated = true;
    v.Ssid.SsidLength = 12;
    std::memcpy(v.Ssid.Ssid, "Zentrel-Open", 12);
    v.Bssid[0] = 0x02;
    v.Bssid[5] = 1;
    v.nSignalPercent = 90;
    v.nChannel = 11;
    JournalTick(v);
    const auto all = sys::readJournal(sys::machineDir() / "log" / "events.jsonl");
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back()["event"], "associated");
    EXPECT_EQ(all.back().value("channel", 0), 11);
}

// The association and the statuses are written when they happen, not at the monitor's next
// tick: the link watch reads them between ticks while new settings take effect.
TEST_F(JournalTest, TheAssociationIsWrittenWithinAWatchPeriodOfTheDriverReportingIt) {
    SetAdapterValue("SSID", "Zentrel-Open");
    RunAgent([&](CHideDlg&) {
        // Step through the start, watching the driver and the journal side by side.
        zentrel::clock::Millis driverAt = -1, journalAt = -1;
        for (int step = 0; step < 1000 && journalAt < 0; ++step) {
            clock_.advance(10);
            ui::testing::processEvents();
            std::uint32_t ulMedia = 1;
            std::uint8_t bssid[6] = {};
            OidQueryInformation(OID_GEN_MEDIA_CONNECT_STATUS, &ulMedia, sizeof ulMedia, nullptr);
            OidQueryInformation(OID_802_11_BSSID, bssid, sizeof bssid, nullptr);
            if (driverAt < 0 && ulMedia == NdisMediaStateConnected && bssid[0] != 0) driverAt = clock_.now();
            if (Has(NewEvents(), "associated")) journalAt = clock_.now();
        }
        ASSERT_GE(driverAt, 0) << "the driver never associated";
        ASSERT_GE(journalAt, 0) << "the journal never told the association";
        EXPECT_LE(journalAt - driverAt, static_cast<zentrel::clock::Millis>(kLinkWatchPeriodMs));
    });
}

// A network that stays away is re-applied every 10 s; once a watch has run out without a link,
// those re-applications are left to the monitor's ticks and the driver is not read 20 times a
// second for ever.
TEST_F(JournalTest, ANetworkThatStaysAwayIsWatchedOnceNotAtEveryReapplication) {
    SetAdapterValue("SSID", "Zentrel-Nowhere");
    RunAgent([&](CHideDlg&) {
        Ticks(30);
        const std::size_t from = DriverLog().size();
        Ticks(10);
        const auto lines = DriverLog();
        int nMediaQueries = 0;
        for (std::size_t i = from; i < lines.size(); ++i)
            nMediaQueries += lines[i].find(" Q 0x00010114 ") != std::string::npos;
        EXPECT_LE(nMediaQueries, 12);                   // the monitor's ten ticks
        EXPECT_TRUE(Has(NewEvents(), "applied:open"));  // and the settings were applied again meanwhile
    });
}

TEST(EventJournalTest, RotatesAtItsSizeKeepsThreeFilesPrivateAndReadsThemOldestFirst) {
    const auto dir = std::filesystem::temp_directory_path() / ("zentrel-journal-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    sys::EventJournal j(dir / "events.jsonl");
    const std::string filler(1000, 'x');
    const int n = 4 * static_cast<int>(sys::kJournalRotateBytes / 1050);
    for (int i = 0; i < n; ++i) ASSERT_TRUE(j.append({{"event", "scan"}, {"i", i}, {"pad", filler}}));
    EXPECT_TRUE(std::filesystem::exists(dir / "events.jsonl.2"));
    EXPECT_FALSE(std::filesystem::exists(dir / "events.jsonl.3"));
    for (const char* f : {"events.jsonl", "events.jsonl.1", "events.jsonl.2"}) {
        EXPECT_LE(std::filesystem::file_size(dir / f), sys::kJournalRotateBytes) << f;
        EXPECT_EQ(std::filesystem::status(dir / f).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << f;
    }
    const auto events = sys::readJournal(dir / "events.jsonl");
    ASSERT_GT(events.size(), 2u);
    for (std::size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i]["i"], events[i - 1]["i"].get<int>() + 1);
    EXPECT_EQ(events.back()["i"], n - 1);
    EXPECT_TRUE(events.back().contains("time"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zentrel::test
