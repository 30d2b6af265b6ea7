// Building windows from templates offscreen: a dialog of 50 controls, a sheet of six pages.
#include <benchmark/benchmark.h>

#include "platform/toolkit/Dialog.h"
#include "platform/toolkit/PropertySheet.h"
#include "platform/toolkit/ResourceTemplates.h"
#include "platform/toolkit/testing/ToolkitTesting.h"

namespace {

namespace s = zentrel::ui::style;
using zentrel::ui::ControlTemplate;
using zentrel::ui::DialogTemplate;

// Times how long windows take to come up from templates built in memory. install makes one popup
// dialog and six child pages from the same repeating mix of controls and hands them to the
// toolkit, after which CDialog and CPropertyPage are given just a template number. The timed part
// covers construction and creation, while destroying the window and draining its events run with
// the clock paused.
constexpr int kDialog = 500, kFirstPage = 600;

ControlTemplate control(const char* cls, std::uint32_t style, int id, int x, int y, int cx, int cy,
                        const char* text) {
    ControlTemplate c;
    c.className = cls;
    c.style = s::WS_CHILD | s::WS_VISIBLE | style;
    c.id = id;
    c.x = x, c.y = y, c.cx = cx, c.cy = cy;
    c.text = text;
    return c;
}

// A page-like mix: labels, edits, buttons, check boxes, radio buttons, combo boxes, sliders,
// a list view and a progress bar.
std::vector<ControlTemplate> controls(int count) {
    std::vector<ControlTemplate> out;
    // Each pass adds exactly one control, so i equals the size of out and the result holds count
    // controls.
    for (int i = 0; static_cast<int>(out.size()) < count; ++i) {
        // Lays the controls out in four columns, 80 apart, with rows 14 apart: i = 5 gives x = 87,
        // y = 21 and id 1005.
        const int x = 7 + (i % 4) * 80, y = 7 + (i / 4) * 14, id = 1000 + i;
        switch (i % 10) {
            case 0:
            case 1:
                out.push_back(control("Static", s::SS_LEFT, -1, x, y, 70, 8, "Label text :"));
                break;
            case 2:
            case 3:
                out.push_back(
                    control("Edit", s::ES_AUTOHSCROLL | s::WS_BORDER | s::WS_TABSTOP, id, x, y, 70, 12, ""));
                break;
            case 4:
                out.push_back(
                    control("Button", s::BS_PUSHBUTTON | s::WS_TABSTOP, id, x, y, 50, 14, "Button"));
                break;
            case 5:
                out.push_back(
                    control("Button", s::BS_AUTOCHECKBOX | s::WS_TABSTOP, id, x, y, 70, 10, "Check"));
                break;
            case 6:
                out.push_back(control("Button", s::BS_AUTORADIOBUTTON, id, x, y, 70, 10, "Radio"));
                break;
            case 7:
                out.push_back(control("ComboBox", s::CBS_DROPDOWNLIST | s::WS_VSCROLL, id, x, y, 70, 60, ""));
                break;
            case 8:
                out.push_back(control("msctls_trackbar32", s::TBS_AUTOTICKS, id, x, y, 70, 15, ""));
                break;
            // Reached when i ends in 9, alternating the two kinds: 9, 29 and 49 become list views,
            // 19 and 39 progress bars.
            default:
                out.push_back(
                    i % 20 == 9 ? control("SysListView32", s::LVS_REPORT | s::WS_BORDER, id, x, y, 70, 30, "")
                                : control("msctls_progress32", s::WS_BORDER, id, x, y, 70, 8, ""));
        }
    }
    return out;
}

DialogTemplate dialog(int id, bool page, int count) {
    DialogTemplate d;
    d.id = id;
    d.cx = 331, d.cy = 200;
    d.style =
        page ? s::DS_CONTROL | s::WS_CHILD : s::DS_MODALFRAME | s::WS_POPUP | s::WS_CAPTION | s::WS_SYSMENU;
    // Page numbers count from one: id 600 is captioned "Page 1" and id 605 "Page 6".
    d.caption = page ? "Page " + std::to_string(id - kFirstPage + 1) : "Fifty controls";
    d.controls = controls(count);
    return d;
}

// Must run before a window is created by number, since it supplies templates 500 and 600 to 605.
void install() {
    zentrel::ui::testing::ensureApplication();
    zentrel::ui::ResourceSet set;
    set.dialogs[kDialog] = dialog(kDialog, false, 50);
    for (int p = 0; p < 6; ++p) set.dialogs[kFirstPage + p] = dialog(kFirstPage + p, true, 25);
    zentrel::ui::installResources(std::move(set), {});
}

void BM_DialogOfFiftyControls(benchmark::State& state) {
    install();
    zentrel::ui::testing::HostScope host;
    for (auto _ : state) {
        CDialog dlg(kDialog);
        if (!dlg.Create()) state.SkipWithError("no dialog");
        benchmark::DoNotOptimize(dlg.GetSafeHwnd());
        // Teardown is kept out of the figure, and its events are drained here so that they do not
        // land in the next iteration's time.
        state.PauseTiming();
        dlg.DestroyWindow();
        zentrel::ui::testing::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DialogOfFiftyControls)->Unit(benchmark::kMillisecond);

// Opening: the sheet window and its first page, shown; `all` also visits every page once.
void BM_SheetOfSixPages(benchmark::State& state) {
    install();
    zentrel::ui::testing::HostScope host;
    const bool all = state.range(0) != 0;
    for (auto _ : state) {
        // The vector owns the pages and the sheet gets raw pointers. Declared before the sheet, it
        // outlives it, so those pointers stay valid until the sheet is gone.
        std::vector<std::unique_ptr<CPropertyPage>> pages;
        CPropertySheet sheet("Six pages");
        for (int p = 0; p < 6; ++p) {
            pages.push_back(std::make_unique<CPropertyPage>(kFirstPage + p));
            sheet.AddPage(pages.back().get());
        }
        if (!sheet.Create()) state.SkipWithError("no sheet");
        // Starts at 1 because the first page is already shown when the sheet opens.
        if (all)
            for (int p = 1; p < 6; ++p) sheet.SetActivePage(p);
        zentrel::ui::testing::processEvents();  // shown and painted offscreen
        state.PauseTiming();
        sheet.DestroyWindow();
        zentrel::ui::testing::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SheetOfSixPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
