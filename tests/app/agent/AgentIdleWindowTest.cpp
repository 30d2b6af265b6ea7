// The configuration window left open on Site Survey with the link up: the page refreshes every
// 2 s and the monitor ticks, and while nothing they show changes no widget is painted again.
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <map>

#include "AgentFixture.h"

namespace zentrel::test {
namespace {

// Counts the paint events of every widget of the application, by class name.
class PaintCounter : public QObject {
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) ++painted[watched->metaObject()->className()];
        return false;
    }
    int total() const {
        int n = 0;
        for (const auto& [name, count] : painted) n += count;
        return n;
    }
    std::string names() const {
        std::string out;
        for (const auto& [name, count] : painted) out += name + " x" + std::to_string(count) + " ";
        return out;
    }
    std::map<std::string, int> painted;
};

class IdleWindowTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        MakeMachine();
        SetAdapterValue("SSID", "Zentrel-Open");
    }
};

TEST_F(IdleWindowTest, ARefreshThatChangesNothingPaintsNothingAndAChangeIsPainted) {
    RunAgent([&](CHideDlg& agent) {
        Ticks(3);
        ASSERT_EQ(Icon(), IDI_TRAY_GOOD);
        agent.LaunchConfig();
        ASSERT_TRUE(agent.IsConfigWindowOpen());
        CSiteSurvPage& survey = agent.m_pPropSheet->m_SiteSurvPage;
        ASSERT_EQ(agent.m_pPropSheet->GetActivePage(), &survey);
        // The first ticks list the scan and mark the access point.
        Ticks(4);
        ASSERT_GT(survey.m_ctlList.GetItemCount(), 0);
        ASSERT_EQ(survey.m_strStatus, "Connected <--> Zentrel-Open");

        PaintCounter idle;
        Ticks(10);
        EXPECT_EQ(idle.total(), 0) << idle.names();

        // The link goes: the status line says so, and that is painted.
        PaintCounter change;
        Ctl({{"cmd", "bss.remove"}, {"bssid", "02:5A:00:00:01:01"}});
        Ticks(2);
        EXPECT_EQ(survey.m_strStatus, "Disconnected");
        EXPECT_GT(change.total(), 0);
    }, FALSE);
}

}  // namespace
}  // namespace zentrel::test
