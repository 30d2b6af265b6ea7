// Every modal loop (a dialog, a property sheet, a message box, a popup menu) runs with the real
// clock's timers alive, even when it was opened from a timer's own callback. The windows are
// real Qt windows offscreen; a Qt timer ends a loop that the clock could not, so a fault fails
// the test instead of hanging it.
#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "TestResources.h"
#include "platform/clock/Clock.h"
#include "platform/toolkit/Dialog.h"
#include "platform/toolkit/Menu.h"
#include "platform/toolkit/MessageBox.h"
#include "platform/toolkit/PropertySheet.h"
#include "platform/toolkit/testing/ToolkitTest.h"

namespace zentrel::test {
namespace {

// Closes whatever modal window or popup is in front, as the user's Escape would.
void closeFront() {
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        if (!box->buttons().isEmpty()) box->buttons().front()->click();
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
}

class ModalTimersTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        installTestResources();
        clock::setCurrent(nullptr);  // the real clock and the Qt host: what the program runs on
        ui::setHost(nullptr);
    }
    void TearDown() override {
        ui::setHost(&host_);
        clock::setCurrent(&clock_);
        ToolkitTest::TearDown();
    }

    struct Outcome {
        int ticksWhileOpen = 0;
        bool openerReturned = false;
        bool rescued = false;  // the Qt timer had to end the loop
    };

    // A thread timer opens the modal run from its callback; another thread timer ticks meanwhile
    // and closes the window after five ticks. Thread timers as the program sets them
    // (SetTimer without a window), so the toolkit's pump drives them.
    Outcome openFromTimer(const std::function<void()>& modalRun) {
        Outcome out;
        QEventLoop loop;
        bool open = false;
        s_opener = [&] {
            open = true;
            modalRun();
            open = false;
            out.openerReturned = true;
            loop.quit();
        };
        s_tick = [&] {
            if (open && ++out.ticksWhileOpen == 5) closeFront();
        };
        const UINT_PTR opener = SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            s_opener();
        });
        const UINT_PTR ticker = SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR, DWORD) { s_tick(); });
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [&] {
            out.rescued = true;
            closeFront();
            QTimer::singleShot(100, &loop, [&] { loop.quit(); });
        });
        rescue.start(5000);
        loop.exec();
        KillTimer(nullptr, opener);
        KillTimer(nullptr, ticker);
        ui::testing::processEvents();
        s_opener = s_tick = nullptr;
        return out;
    }
    static inline std::function<void()> s_opener, s_tick;
};

TEST_F(ModalTimersTest, EveryModalLoopOpenedFromATimerKeepsTheOtherTimersTicking) {
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    int result = 0;
    CPropertyPage pageA(IDD_PAGE_A), pageC(IDD_PAGE_C);
    const Case cases[] = {
        {"dialog", [&] { result = CDialog(IDD_TEST).DoModal(); }},
        {"message box", [&] { result = AfxMessageBox("Timers go on", MB_OK); }},
        {"property sheet",
         [&] {
             CPropertySheet sheet("Sheet");
             sheet.AddPage(&pageA);
             sheet.AddPage(&pageC);
             result = sheet.DoModal();
         }},
        {"popup menu",
         [&] {
             CMenu menu;
             menu.LoadMenu(IDM_TEST);
             result = static_cast<int>(menu.GetSubMenu(0)->TrackPopupMenu(TPM_RETURNCMD, 10, 10, nullptr));
         }},
    };
    for (const Case& c : cases) {
        result = -100;
        const Outcome out = openFromTimer(c.run);
        EXPECT_FALSE(out.rescued) << c.what;
        EXPECT_TRUE(out.openerReturned) << c.what;
        EXPECT_GE(out.ticksWhileOpen, 5) << c.what;
        EXPECT_NE(result, -100) << c.what;
    }
}

}  // namespace
}  // namespace zentrel::test
