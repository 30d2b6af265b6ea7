// zentrel-sim: the simulated hardware and OS environment of one machine directory.
//   zentrel-sim init [--template NAME] [--world NAME|FILE] [--force]
//   zentrel-sim serve
//   zentrel-sim ctl CMD ...
//   zentrel-sim templates
// Exit codes: 0 done; 1 refused (a machine exists, another simulator serves, ctl refused);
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
#include "SimData.h"
#include "platform/clock/Clock.h"
#include "platform/system/Machine.h"

namespace {

using namespace zentrel;

constexpr const char* kUsage =
    "usage: zentrel-sim init [--template NAME] [--world NAME|FILE] [--force]\n"
    "       zentrel-sim serve\n"
    "       zentrel-sim ctl CMD ...   (zentrel-sim ctl --help lists them)\n"
    "       zentrel-sim templates\n"
    "The machine directory is $ZENTREL_MACHINE.\n";

int usage(const std::string& why) {
    if (!why.empty()) std::cerr << "zentrel-sim: " << why << "\n";
    std::cerr << kUsage;
    return 2;
}

int runInit(const std::vector<std::string>& args) {
    sim::InitOptions o;
    o.machineDir = sys::defaultMachineDir();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--template" || a == "--world") && i + 1 < args.size()) {
            (a == "--template" ? o.templateName : o.world) = args[++i];
        } else if (a.starts_with("--template=")) {
            o.templateName = a.substr(11);
        } else if (a.starts_with("--world=")) {
            o.world = a.substr(8);
        } else if (a == "--force") {
            o.force = true;
        } else {
            return usage("init: unexpected '" + a + "'");
        }
    }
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

int runServe(const std::vector<std::string>& args) {
    if (!args.empty()) return usage("serve takes no arguments");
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
    switch (daemon.start(error)) {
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
    daemon.run();
    return 0;
}

int runCtl(const std::vector<std::string>& args) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cerr << sim::kCtlUsage;
        return args.empty() ? 2 : 0;
    }
    std::string error;
    auto request = sim::parseCtlCommand(args, error);
    if (!request) {
        std::cerr << "zentrel-sim ctl: " << error << "\n" << sim::kCtlUsage;
        return 2;
    }
    const auto dir = sys::defaultMachineDir();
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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage("");
    const std::string cmd = args[0];
    args.erase(args.begin());
    if (cmd == "init") return runInit(args);
    if (cmd == "serve") return runServe(args);
    if (cmd == "ctl") return runCtl(args);
    if (cmd == "templates") return runTemplates();
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::cout << kUsage;
        return 0;
    }
    return usage("unknown command '" + cmd + "'");
}
