// The statistics page: the ten counters as the driver reports them, signed 64-bit formatting,
// the reset, and polling only while the tab is visible.
#include "PagesFixture.h"
#include "platform/toolkit/Controls.h"
#include "res/Resource.h"

namespace zentrel::test {
namespace {

class StatisticTest : public PagesTest {
protected:
    void SetStats(std::uint64_t tx, std::uint64_t retry, std::uint64_t failed, std::uint64_t rtsOk,
                  std::uint64_t rtsFail, std::uint64_t fcs, std::uint64_t dup) {
        NDIS_802_11_STATISTICS s{};
        s.Length = sizeof s;
        s.TransmittedFragmentCount = tx;
        s.RetryCount = retry;
        s.FailedCount = failed;
        s.RTSSuccessCount = rtsOk;
        s.RTSFailureCount = rtsFail;
        s.FCSErrorCount = fcs;
        s.FrameDuplicateCount = dup;
        s.ReceivedFragmentCount = 999;  // not shown
        driver_->setAnswerRecord(OID_802_11_STATISTICS, s);
    }
    CStatisticPage& Page() {
        if (!sheet_) OpenSheet();
        sheet_->SetActivePage(&sheet_->m_StatisticPage);
        return sheet_->m_StatisticPage;
    }
    // The ten values in the page's row order.
    std::vector<std::string> Values() {
        std::vector<std::string> out;
        for (int id : {IDC_STAT_TX_SUCCESS, IDC_STAT_TX_NO_RETRY, IDC_STAT_TX_AFTER_RETRY,
                       IDC_STAT_TX_FAIL_ACK, IDC_STAT_RTS_SUCCESS, IDC_STAT_RTS_FAIL, IDC_STAT_RX_SUCCESS,
                       IDC_STAT_RX_CRC_ERROR, IDC_STAT_RX_DROPPED, IDC_STAT_RX_DUPLICATE})
            out.push_back(sheet_->m_StatisticPage.GetDlgItemText(id));
        return out;
    }
    using V = std::vector<std::string>;
};

TEST_F(StatisticTest, CountersAsTheDriverReportsThem) {
    SetStats(5000000000ull, 7, 3, 11, 2, 13, 17);
    driver_->setAnswer(OID_GEN_RCV_OK, Word(0xFFFFFFFFu));
    driver_->setAnswer(OID_GEN_RCV_NO_BUFFER, Word(5));
    Page();
    EXPECT_EQ(Values(), V(10, ""));  // nothing until the first refresh
    // Labels, group boxes and button from the string table, blanks kept.
    EXPECT_EQ(Page().GetDlgItemText(IDC_STAT_LABEL_TX_NO_RETRY),
              "Frames Transmitted Successfully  Without Retry");
    EXPECT_EQ(Page().GetDlgItemText(IDC_STAT_LABEL_RX_SUCCESS), "Frames Received Successfully ");
    EXPECT_EQ(Page().GetDlgItemText(IDC_STAT_TX_GROUP), "Transmit Statistics");
    EXPECT_EQ(Page().GetDlgItemText(IDC_STAT_RESET), "Reset Counter");
    Tick();
    EXPECT_EQ(Values(), (V{"5000000000", "4999999993", "7", "3", "11", "2", "4294967295", "13", "5", "17"}));
    // More retries than fragments: a negative figure; counters past 2^63 read as negative too.
    SetStats(5, 9, 0, 0, 0, 0xFFFFFFFFFFFFFFFFull, 0);
    Tick();
    EXPECT_EQ(Values()[1], "-4");
    EXPECT_EQ(Values()[7], "-1");
}

TEST_F(StatisticTest, FailedQueriesShowZeros) {
    Page();
    Tick();
    EXPECT_EQ(Values(), V(10, "0"));
}

TEST_F(StatisticTest, ResetShowsZerosAtOnceThenWhatTheDriverReports) {
    SetStats(100, 10, 1, 2, 3, 4, 5);
    driver_->setAnswer(OID_GEN_RCV_OK, Word(50));
    Page();
    Tick();
    ASSERT_EQ(Values()[0], "100");
    static_cast<CButton*>(Page().GetDlgItem(IDC_STAT_RESET))->Click();
    EXPECT_EQ(Values(), V(10, "0"));
    const auto sets = driver_->requests();
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back().oid, QU_OID_802_11_RESET_COUNTERS);
    EXPECT_TRUE(sets.back().out.empty());  // no payload
    // A driver that rejects the reset keeps its counters: they are back at the next tick.
    driver_->failNext(QU_OID_802_11_RESET_COUNTERS, 1);
    static_cast<CButton*>(Page().GetDlgItem(IDC_STAT_RESET))->Click();
    EXPECT_EQ(Values(), V(10, "0"));
    Tick();
    EXPECT_EQ(Values()[0], "100");
    EXPECT_EQ(driver_->count(QU_OID_802_11_RESET_COUNTERS), 3u);  // two clicks, one retry
}

TEST_F(StatisticTest, PollsOnlyWhileVisible) {
    SetStats(1, 0, 0, 0, 0, 0, 0);
    Page();
    sheet_->SetActivePage(&sheet_->m_AboutPage);
    driver_->clearRequests();
    Tick(5);
    EXPECT_EQ(driver_->count(OID_802_11_STATISTICS), 0u);
    Page();
    clock_.advance(1999);
    EXPECT_EQ(driver_->count(OID_802_11_STATISTICS), 0u);  // the first refresh comes 2 s later
    clock_.advance(1);
    EXPECT_EQ(driver_->count(OID_802_11_STATISTICS), 1u);
}

}  // namespace
}  // namespace zentrel::test
