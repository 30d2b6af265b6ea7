// zentrel-wcu. Its command line is the system's own: the arguments after the program name,
// joined by single blanks, are the command line InitInstance sees ("-S" starts in the tray);
// only a command line that is exactly "--help" or "--version" is answered here instead.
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
#include "platform/system/PrivateFiles.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/ToolVersion.h"
#include "platform/toolkit/Host.h"
#include "platform/toolkit/MessageBox.h"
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
        return SafeMessageBoxAnswer(r.type);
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

constexpr const char* kHelp =
    "Usage: zentrel-wcu [-S]\n"
    "The Zentrel Wireless Client Utility: the tray agent that keeps the connection and shows the link,\n"
    "and its configuration window, on the machine directory named by ZENTREL_MACHINE (default:\n"
    "${XDG_STATE_HOME:-$HOME/.local/state}/zentrel/machine; make it with `zentrel-sim init`).\n"
    "\n"
    "The whole command line is the switch:\n"
    "  -S, -s      start in the tray only\n"
    "  (nothing)   start and open the configuration window\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Environment:\n"
    "  QT_QPA_PLATFORM=offscreen  run without a display; drive the agent with zentrel-cli\n"
    "  ZENTREL_TRACE=1            write the diagnostic trace to log/trace.log\n"
    "  ZENTREL_REGISTER_PAGE=1    add the engineers' \"Setting Register\" page\n"
    "\n"
    "SIGTERM, SIGINT and SIGHUP end it as the tray's Exit does. Exit status: 0 after Exit, 1 when\n"
    "it cannot start (no machine directory, no display, another instance runs).\n";

bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Qt aborts without a window system to connect to; say what to do instead. The platform list
// may name several ("wayland;xcb"); one that needs no display server is always available.
bool DisplayIsAvailable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || !*platform) return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
    std::string list = platform;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        name = name.substr(0, name.find(':'));  // "xcb:option=value"
        if (name == "xcb") {
            if (Set("DISPLAY")) return true;
        } else if (name.rfind("wayland", 0) == 0) {
            if (Set("WAYLAND_DISPLAY")) return true;
        } else if (!name.empty()) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The machine directory is one `zentrel-sim init` made and its registry opens; otherwise says
// what is wrong and what to run about it. Only damage is answered with replacing the machine.
bool MachineIsUsable() {
    const std::filesystem::path& dir = zentrel::sys::machineDir();
    const zentrel::sys::MachineDirCheck machine = zentrel::sys::checkMachineDir();
    std::error_code ec;
    std::string problem, advice;
    std::string privacyNote;
    if (!machine.usable) {
        problem = machine.problem;
        advice = machine.advice;
    } else if (!std::filesystem::exists(dir / "world.json", ec)) {
        problem = "the machine directory " + dir.string() + " has no world.json";
        advice = "replace the machine with `zentrel-sim init --force`";
    } else if (  // The registry holds the adapter keys' secrets: the directory is this user's alone.
        zentrel::sys::secureMachineDir(dir, privacyNote) == zentrel::sys::PrivateDir::kRefused) {
        problem = privacyNote;
        advice = "make the machine directory this user's alone";
        privacyNote.clear();
    } else if (!zentrel::reg::machineHive()) {
        problem = "the registry of the machine directory " + dir.string() +
                  " does not open: " + zentrel::reg::lastHiveError();
        switch (zentrel::reg::lastHiveStatus()) {
            case zentrel::reg::kCorrupt:
                advice = "restore registry.db from a copy, or replace the machine with `zentrel-sim init --force`";
                break;
            case zentrel::reg::kAccessDenied:
                advice = "give this user the right to read and write " + dir.string() + " and its files";
                break;
            case zentrel::reg::kDiskFull:
                advice = "make room on the disk that holds " + dir.string() + ", then start again";
                break;
            default:
                advice = "see the message above, then start again";
                break;
        }
    } else {
        if (!privacyNote.empty()) std::fprintf(stderr, "zentrel-wcu: %s\n", privacyNote.c_str());
        return true;
    }
    std::fprintf(stderr, "zentrel-wcu: %s.\nzentrel-wcu: %s.\n", problem.c_str(), advice.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string commandLine = CommandLineOf(argc, argv);
    if (commandLine == "--help") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (commandLine == "--version") {
        std::printf("%s\n", zentrel::sys::versionLine("zentrel-wcu").c_str());
        return 0;
    }
    if (!MachineIsUsable()) return 1;
    if (!DisplayIsAvailable()) {
        std::fprintf(stderr,
                     "zentrel-wcu: no display was found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "zentrel-wcu: to run without one, set QT_QPA_PLATFORM=offscreen (e.g. "
                     "QT_QPA_PLATFORM=offscreen scripts/run -S) and drive the agent with zentrel-cli.\n");
        return 1;
    }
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
