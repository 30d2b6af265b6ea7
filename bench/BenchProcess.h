#pragma once
// Starts one of our programs for a whole-process benchmark: on `machine`, offscreen, its output
// thrown away (standard output kept when `quiet` is false).
#include <fcntl.h>
#include <spawn.h>

#include <filesystem>
#include <string>
#include <string_view>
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

}  // namespace zentrel::bench
