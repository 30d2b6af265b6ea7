// The link history as the agent writes it: what the monitor and the open pages read anyway, on
// each tick while associated, and every scan's access points; nothing asked of the driver for it.
#include <cstdlib>
#include <fstream>

#include "AgentFixture.h"
#include "app/LinkHistory.h"
#include "platform/system/LinkHistoryFiles.h"
#include "ui/QuPropSheet.h"

namespace zentrel::test {
namespace {

class HistoryTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        MakeMachine();
        SetAdapterValue("SSID", "Zentrel-Open");
    }
    void TearDown() override {
        ::unsetenv("ZENTREL_HISTORY");
        AgentTest::TearDown();
    }
    static std::vector<nlohmann::json> Records(const std::string& kind) {
        std::vector<nlohmann::json> out;
        for (auto& r : sys::readLinkHistory(0))
            if (r.value("kind", "") == kind) out.push_back(r);
        return out;
    }
    // The driver's queries so far.
    std::size_t QueryCount() {
        std::size_t n = 0;
        for (const auto& line : DriverLog()) n += line.find(" Q 0x") != std::string::npos;
        return n;
    }
};

TEST_F(HistoryTest, EachTickWhileAssociatedAndEachScanIsKept) {
    RunAgent([&](CHideDlg&) {
        Ticks(4);
        const auto links = Records("link");
        ASSERT_GE(links.size(), 2u);
        const auto& last = links.back();
        EXPECT_EQ(last["ssid"], "Zentrel-Open");
        EXPECT_EQ(last["bssid"], "02-5A-00-00-01-01");
        EXPECT_TRUE(last["rssi"].is_number());
        EXPECT_TRUE(last["signal"].is_number());
        EXPECT_EQ(last["channel"], 1);  // from the last scan: no query of its own
        // With the window closed nobody read the noise or the rates.
        EXPECT_FALSE(last.contains("noise"));
        EXPECT_FALSE(last.contains("txRate"));

        const auto scans = Records("scan");
        ASSERT_FALSE(scans.empty());
        bool bOpenHeard = false;
        for (const auto& ap : scans.back()["aps"])
            bOpenHeard |= ap["ssid"] == "Zentrel-Open" && ap["channel"] == 1;
        EXPECT_TRUE(bOpenHeard) << scans.back().dump();

        // The access point gone: no link, no record.
        Ctl({{"cmd", "bss.remove"}, {"bssid", "02:5A:00:00:01:01"}});
        Ctl({{"cmd", "bss.remove"}, {"bssid", "02:5A:00:00:01:02"}});
        Ticks(2);
        const std::size_t before = Records("link").size();
        Ticks(3);
        EXPECT_EQ(Records("link").size(), before);
    });
}

TEST_F(HistoryTest, WhatTheOpenLinkStatusPageReadsIsKeptWithoutAskingAgain) {
    RunAgent([&](CHideDlg& agent) {
        Ticks(3);
        agent.LaunchConfig();
        ASSERT_TRUE(agent.IsConfigWindowOpen());
        agent.m_pPropSheet->SetActivePage(&agent.m_pPropSheet->m_LinkStatusPage);
        Ticks(3);
        const auto last = Records("link").back();
        EXPECT_TRUE(last.contains("noise")) << last.dump();
        EXPECT_TRUE(last.contains("txRate")) << last.dump();
        EXPECT_TRUE(last.contains("rxBytes")) << last.dump();
    });
}

TEST_F(HistoryTest, WhatTheOpenStatisticsPageReadsIsKeptWithItsCounters) {
    // The counters come from a packed record held unaligned; under UBSan a reference bound to one
    // ends the agent here.
    RunAgent([&](CHideDlg& agent) {
        Ticks(3);
        agent.LaunchConfig();
        ASSERT_TRUE(agent.IsConfigWindowOpen());
        agent.m_pPropSheet->SetActivePage(&agent.m_pPropSheet->m_StatisticPage);
        Ticks(3);
        const auto last = Records("link").back();
        for (const char* key : {"txFragments", "txFailed", "retries", "fcsErrors", "rxFrames"})
            EXPECT_TRUE(last.contains(key) && last[key].is_number_unsigned()) << key << ": " << last.dump();
    });
}

TEST_F(HistoryTest, TheHistoryAddsNoDriverRequest) {
    // Steady ticks ask the driver as often with the history kept as without it.
    RunAgent([&](CHideDlg&) {
        Ticks(4);
        std::size_t start = QueryCount();
        Ticks(5);
        const std::size_t with = QueryCount() - start;
        const std::size_t records = Records("link").size();
        HistoryStop();
        start = QueryCount();
        Ticks(5);
        EXPECT_EQ(QueryCount() - start, with);
        EXPECT_EQ(Records("link").size(), records);
    });
}

TEST_F(HistoryTest, ZentrelHistoryZeroKeepsNone) {
    ::setenv("ZENTREL_HISTORY", "0", 1);
    RunAgent([&](CHideDlg&) { Ticks(4); });
    EXPECT_FALSE(std::filesystem::exists(sys::linkHistoryFile()));
}

TEST_F(HistoryTest, ALineCutShortByACrashIsSkippedAndTheFileIsPrivate) {
    RunAgent([&](CHideDlg&) { Ticks(3); });
    const std::size_t n = Records("link").size();
    ASSERT_GT(n, 0u);
    std::ofstream(sys::linkHistoryFile(), std::ios::app) << R"({"kind":"link","time":"2026-)";
    EXPECT_EQ(Records("link").size(), n);
    EXPECT_EQ(std::filesystem::status(sys::linkHistoryFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(HistoryTest, RotatedFilesOlderThanAWeekGo) {
    const auto live = sys::linkHistoryFile();
    std::filesystem::create_directories(live.parent_path());
    for (const char* suffix : {".1", ".2"}) std::ofstream(live.string() + suffix) << "{}\n";
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 8);
    std::filesystem::last_write_time(live.string() + ".2", old);
    sys::pruneLinkHistory();
    EXPECT_TRUE(std::filesystem::exists(live.string() + ".1"));
    EXPECT_FALSE(std::filesystem::exists(live.string() + ".2"));
}

}  // namespace
}  // namespace zentrel::test
