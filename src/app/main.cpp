// zentrel-wcu. Its command line is the system's own: the arguments after the program name,
// joined by single blanks, are the command line InitInstance sees ("-S" starts in the tray).
// The machine it runs on is named by ZENTREL_MACHINE, never by an option.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/AgentControl.h"
#include "app/App.h"
#include "platform/registry/Registry.h"
#include "platform/system/Machine.h"
#include "platform/toolkit/Host.h"
#include "res/BuiltinResources.h"

namespace {

// Without a display a message box is written to standard error. While the control socket
// listens, zentrel-cli can answer it (ui answer), so it is shown as always; before (a second
// instance) nobody could, and it is answered with its safe button (OK, else Cancel or No).
// Everything else is the window system's.
class CHeadlessHost : public zentrel::ui::Host {
public:
    explicit CHeadlessHost(zentrel::ui::Host& windows) : m_windows(windows) {}
    int messageBox(const zentrel::ui::MessageBoxRequest& r) override {
        std::fprintf(stderr, "%s: %s\n", r.caption.c_str(), r.text.c_str());
        if (CAgentControl::IsListening()) return m_windows.messageBox(r);
        switch (r.type & MB_TYPEMASK) {
            case MB_OKCANCEL:
                return IDCANCEL;
            case MB_YESNO:
                return IDNO;
            case MB_YESNOCANCEL:
                return IDCANCEL;
            default:
                return IDOK;
        }
    }
    void beep(UINT type) override { m_windows.beep(type); }
    void runModal(CWnd& window, zentrel::ui::ModalState& state) override {
        m_windows.runModal(window, state);
    }
    UINT trackPopupMenu(const CMenu& menu, UINT flags, CPoint pt, CWnd* owner) override {
        return m_windows.trackPopupMenu(menu, flags, pt, owner);
    }
    void trayChanged(DWORD op, const zentrel::ui::TrayIcon& icon) override {
        m_windows.trayChanged(op, icon);
    }
    CPoint cursorPos() override { return m_windows.cursorPos(); }

private:
    zentrel::ui::Host& m_windows;
};

// The machine directory exists and its registry opens; otherwise says what to run.
bool MachineIsUsable() {
    const std::filesystem::path& dir = zentrel::sys::machineDir();
    std::error_code ec;
    const char* why = nullptr;
    if (!std::filesystem::exists(dir, ec))
        why = "does not exist";
    else if (!std::filesystem::is_directory(dir, ec))
        why = "is not a directory";
    else if (!std::filesystem::exists(dir / "machine.json", ec) ||
             !std::filesystem::exists(dir / "world.json", ec))
        why = "is not a machine directory (no machine.json or world.json)";
    if (why) {
        std::fprintf(stderr, "zentrel-wcu: the machine directory %s %s.\n", dir.c_str(), why);
    } else if (!zentrel::reg::machineHive()) {
        std::fprintf(stderr, "zentrel-wcu: the registry of the machine directory %s does not open: %s\n",
                     dir.c_str(), zentrel::reg::lastHiveError().c_str());
    } else {
        return true;
    }
    std::fprintf(
        stderr,
        "zentrel-wcu: make one with `zentrel-sim init` (or `zentrel-sim init --force` to replace a broken "
        "one), or start everything with scripts/run; ZENTREL_MACHINE names the directory.\n");
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (!MachineIsUsable()) return 1;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    static CHeadlessHost headless(zentrel::ui::host());
    if (platform && std::strcmp(platform, "offscreen") == 0) zentrel::ui::setHost(&headless);
    std::string error;
    if (!zentrel::res::installBuiltinResources(&error)) {
        std::fprintf(stderr, "zentrel-wcu: the built-in resources do not read: %s\n", error.c_str());
        return 1;
    }
    return AfxWinMain(theApp, argc, argv);
}
