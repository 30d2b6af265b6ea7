// zentrel-sim: the simulated hardware and OS environment of one machine directory.
//   zentrel-sim init [--template NAME] [--world NAME|FILE] [--force | --if-missing]
//   zentrel-sim serve
//   zentrel-sim start
//   zentrel-sim ctl CMD ...
//   zentrel-sim templates
//   zentrel-sim worlds
// Exit codes: 0 done; 1 refused (a machine exists, another simulator serves, ctl refused) or no
// machine directory (serve, ctl);
// 2 usage or data errors (a bad template or world file); 3 ctl without a running simulator.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "CtlChannel.h"
#include "CtlCommand.h"
#include "Daemon.h"
#include "MachineInit.h"
#include "MachineTemplate.h"
#include "SessionStart.h"
#include "SimData.h"
#include "platform/system/InstalledFiles.h"
#include "platform/clock/Clock.h"
#include "platform/system/Machine.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/ToolCli.h"

namespace {

using namespace zentrel;

constexpr const char* kTool = "zentrel-sim";

constexpr const char* kDescription =
    "The simulated hardware and OS environment of one machine directory, named by ZENTREL_MACHINE\n"
    "(default: ${XDG_STATE_HOME:-$HOME/.local/state}/zentrel/machine).";

constexpr const char* kFooter = R"(
Exit status: 0 done; 1 refused (a machine exists, another simulator serves, ctl refused) or
no machine directory (serve, ctl); 2 usage or data errors (a bad template or world file); 3 ctl without a running simulator.)";

int usage(const std::string& why) {
    return sys::toolUsageError(kTool, why);
}

int runInit(sim::InitOptions o, bool ifMissing) {
    o.machineDir = sys::defaultMachineDir();
    if (ifMissing && sim::machineExists(o.machineDir)) return 0;
    std::string error;
    const auto result = sim::initMachine(o, error);
    if (result != sim::InitResult::kOk) {
        std::cerr << "zentrel-sim init: " << error << "\n";
        return result == sim::InitResult::kRefused ? 1 : 2;
    }
    std::cout << "zentrel-sim: machine " << o.machineDir.string() << " made from template "
              << (o.templateName.empty() ? sim::kDefaultTemplate : o.templateName) << "\n";
    return 0;
}

int runServe() {
    // A damaged machine.json is named, never served with the defaults in its place; a machine
    // that is not there is said to be missing, and nothing is made in its place.
    if (const sys::MachineDirCheck machine = sys::checkMachineDir(); !machine.usable) {
        std::cerr << "zentrel-sim serve: " << machine.problem << "\nzentrel-sim serve: " << machine.advice << "\n";
        return machine.damaged ? 2 : 1;
    }
    // SIGINT and SIGTERM are taken by one thread; every other thread has them blocked.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);

    clock::RealClock realClock;
    const auto dir = sys::defaultMachineDir();
    sim::Daemon daemon(dir, realClock);
    std::string error;
    const auto started = daemon.start(error);
    if (!daemon.warning().empty()) std::cerr << "zentrel-sim serve: " << daemon.warning() << "\n";
    switch (started) {
        case sim::Daemon::Start::kOk:
            break;
        case sim::Daemon::Start::kAlreadyServing:
            std::cerr << "zentrel-sim serve: " << error << "\n";
            return 1;
        case sim::Daemon::Start::kWorldError:
        case sim::Daemon::Start::kError:
            std::cerr << "zentrel-sim serve: " << error << "\n";
            return 2;
    }
    for (const auto& note : daemon.notes()) std::cerr << "zentrel-sim serve: " << note << "\n";
    std::thread([&daemon, set] {
        int sig = 0;
        sigwait(&set, &sig);
        daemon.requestStop();
    }).detach();
    std::cout << "zentrel-sim: serving " << dir.string() << "\n" << std::flush;
    sim::notifyServiceReady();
    daemon.run();
    return 0;
}

// The hardware at login where no service manager starts it: the machine made on the first
// login, then served in the background unless it is served already.
int runStart() {
    const auto dir = sys::defaultMachineDir();
    if (!sim::machineExists(dir)) {
        sim::InitOptions o;
        if (const int code = runInit(o, true)) return code;
    }
    std::string error;
    switch (sim::startServing(sys::ownExecutable(), dir, std::chrono::seconds(20), error)) {
        case sim::StartResult::kStarted:
            std::cout << "zentrel-sim: serving " << dir.string() << " in the background\n";
            return 0;
        case sim::StartResult::kAlreadyServing:
            std::cout << "zentrel-sim: " << dir.string() << " is served already\n";
            return 0;
        case sim::StartResult::kFailed:
            break;
    }
    std::cerr << "zentrel-sim start: " << error << "\n";
    return 1;
}

int runCtl(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::cerr << sim::kCtlUsage;
        return 2;
    }
    std::string error;
    auto request = sim::parseCtlCommand(args, error);
    if (!request) {
        std::cerr << "zentrel-sim ctl: " << error << "\n" << sim::kCtlUsage;
        return 2;
    }
    const auto dir = sys::defaultMachineDir();
    // No simulator can serve a machine that is not there: say what is missing instead.
    if (const sys::MachineDirCheck machine = sys::checkMachineDir(); !machine.usable) {
        std::cerr << "zentrel-sim ctl: " << machine.problem << "\nzentrel-sim ctl: " << machine.advice
                  << "\n";
        return 1;
    }
    nlohmann::json answer;
    switch (sim::ctlCall(dir / "run" / "sim.sock", *request, answer)) {
        case sim::CtlResult::kNoDaemon:
            std::cerr << "zentrel-sim ctl: no simulator serves " << dir.string()
                      << " (start zentrel-sim serve)\n";
            return 3;
        case sim::CtlResult::kRefused:
            std::cerr << "zentrel-sim ctl: " << answer.value("error", std::string("refused")) << "\n";
            return 1;
        case sim::CtlResult::kOk:
            break;
    }
    if (auto r = answer.find("result"); r != answer.end())
        std::cout << r->dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return 0;
}

int runTemplates() {
    for (const auto& name : sim::templateNames(sim::templatesDir())) {
        std::string error;
        auto t = sim::loadTemplate(name, error, sim::templatesDir());
        std::cout << name << (name == sim::kDefaultTemplate ? " (default)" : "") << "\t"
                  << (t ? t->value("description", std::string()) : error) << "\n";
    }
    return 0;
}

int runWorlds() {
    // Worlds follow the templates' naming rule.
    for (const auto& name : sim::templateNames(sim::worldsDir()))
        std::cout << name << (name == sim::kDefaultWorld ? " (default)" : "") << "\n";
    return 0;
}

int run(int argc, char** argv) {
    CLI::App app(kDescription, kTool);
    sys::setupToolCli(app, kFooter);
    app.require_subcommand(1);
    sim::InitOptions init;
    auto* initCmd = app.add_subcommand("init", "Make the machine directory");
    initCmd->add_option("--template", init.templateName, "The machine template (see templates)");
    initCmd->add_option("--world", init.world, "The radio world: a name (see worlds) or a file");
    auto* force = initCmd->add_flag("--force", init.force, "Replace a machine directory that exists");
    bool ifMissing = false;
    initCmd->add_flag("--if-missing", ifMissing, "Do nothing when the machine directory exists")->excludes(force);
    app.add_subcommand("templates", "List the machine templates");
    app.add_subcommand("worlds", "List the radio worlds");
    app.add_subcommand("serve", "Host the machine (one simulator per machine directory)");
    app.add_subcommand("start", "Make the machine if there is none and serve it in the background, unless it is served");
    auto* ctl = app.add_subcommand("ctl", "Control the serving simulator");
    ctl->footer(std::string("\n") + sim::kCtlUsage);
    ctl->prefix_command();  // the words after ctl are its own command line
    if (auto code = sys::parseToolCli(app, argc, argv)) return *code;
    if (initCmd->parsed()) return runInit(init, ifMissing);
    if (app.got_subcommand("serve")) return runServe();
    if (app.got_subcommand("start")) return runStart();
    if (ctl->parsed()) return runCtl(ctl->remaining());
    if (app.got_subcommand("templates")) return runTemplates();
    if (app.got_subcommand("worlds")) return runWorlds();
    return usage("no command given");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "zentrel-sim: unexpected failure: " << e.what() << "\n";
    }
    return 2;
}
