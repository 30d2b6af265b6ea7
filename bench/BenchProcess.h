#pragma once
// Starts one of our programs for a whole-process benchmark: on `machine`, offscreen, its output
// thrown away (standard output kept when `quiet` is false).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace zentrel::bench {

inline pid_t spawnOn(const std::filesystem::path& machine, const std::string& bin,
                     const std::vector<std::string>& args, bool quiet = true) {
    std::vector<std::string> argvS{bin};
    argvS.insert(argvS.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvS) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envS;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (v.rfind("ZENTREL_MACHINE=", 0) && v.rfind("QT_QPA_PLATFORM=", 0)) envS.emplace_back(*e);
    }
    envS.push_back("ZENTREL_MACHINE=" + machine.string());
    envS.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& e : envS) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (quiet) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// A throw-away machine made by `zentrel-sim init` in a scratch directory of its own and served by
// `zentrel-sim serve` until the object goes. `prepare` may first put files into the scratch
// directory and returns more arguments for init (a world file it wrote).
class ServedMachine {
public:
    using Prepare = std::function<std::vector<std::string>(const std::filesystem::path& base)>;
    ServedMachine(const std::string& tag, const std::string& simBin, const Prepare& prepare = {}) {
        std::random_device rd;
        base_ =
            std::filesystem::temp_directory_path() / ("zentrel-bench-" + tag + "-" + std::to_string(rd()));
        std::filesystem::create_directories(base_);
        std::vector<std::string> initArgs{"init"};
        if (prepare) {
            const auto more = prepare(base_);
            initArgs.insert(initArgs.end(), more.begin(), more.end());
        }
        wait(spawn(simBin, initArgs));
        serve_ = spawn(simBin, {"serve"});
        while (!std::filesystem::exists(dir() / "run" / "sim.sock"))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~ServedMachine() {
        ::kill(serve_, SIGTERM);
        ::waitpid(serve_, nullptr, 0);
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
    }
    ServedMachine(const ServedMachine&) = delete;
    ServedMachine& operator=(const ServedMachine&) = delete;

    const std::filesystem::path& base() const { return base_; }
    std::filesystem::path dir() const { return base_ / "m"; }
    pid_t spawn(const std::string& bin, const std::vector<std::string>& args) {
        return spawnOn(dir(), bin, args);
    }
    // Waits for the process; its exit code, or -1 when it did not exit normally.
    static int wait(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::filesystem::path base_;
    pid_t serve_ = -1;
};

}  // namespace zentrel::bench
