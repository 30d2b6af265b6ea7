#pragma once
// What the end-to-end stories share: a scratch directory with a machine directory in it, and
// the real programs started on that machine. Real time passes here (the programs run on the
// real clock), so stories wait for them by polling with a deadline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace zentrel::e2e {

namespace fs = std::filesystem;

struct Result {
    int exit = -1;
    std::string out, err;
};

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls `done` every 20 ms until it holds or the deadline passes.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class StoryFixture : public ::testing::Test {
protected:
    // `tag` names the scratch directory; `machineName` the machine directory inside it.
    explicit StoryFixture(std::string tag, std::string machineName = "machine")
        : tag_(std::move(tag)), machineName_(std::move(machineName)) {}

    void SetUp() override {
        std::random_device rd;
        base_ = fs::temp_directory_path() / ("zentrel-e2e-" + tag_ + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(base_);
        machine_ = base_ / machineName_;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }

    // This process's environment with the machine directory set, plus `overrides` ("NAME=value").
    std::vector<std::string> environment() const {
        std::vector<std::string> env;
        auto overridden = [&](std::string_view v) {
            if (v.rfind("ZENTREL_MACHINE=", 0) == 0) return true;
            for (const auto& o : overrides_)
                if (v.rfind(o.substr(0, o.find('=') + 1), 0) == 0) return true;
            return false;
        };
        for (char** e = environ; *e; ++e)
            if (!overridden(*e)) env.emplace_back(*e);
        env.push_back("ZENTREL_MACHINE=" + machine_.string());
        env.insert(env.end(), overrides_.begin(), overrides_.end());
        return env;
    }

    // The child reads `inFd` when it is given, else nothing.
    pid_t spawn(const std::string& bin, const std::vector<std::string>& args, int outFd, int errFd, int inFd = -1) {
        std::vector<std::string> argvS{bin};
        argvS.insert(argvS.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argvS) argv.push_back(a.data());
        argv.push_back(nullptr);
        auto envS = environment();
        std::vector<char*> envp;
        for (auto& e : envS) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (inFd >= 0)
            posix_spawn_file_actions_adddup2(&fa, inFd, 0);
        else
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
        if (errFd >= 0) posix_spawn_file_actions_adddup2(&fa, errFd, 2);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), envp.data()), 0) << bin;
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }
    // Starts a program in the background with both outputs in `log`.
    pid_t spawnLogged(const std::string& bin, const std::vector<std::string>& args, const fs::path& log) {
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_t pid = spawn(bin, args, fd, fd);
        ::close(fd);
        return pid;
    }

    // Runs a command to its end; its output goes through files, so nothing can fill a pipe.
    Result run(const std::string& bin, const std::vector<std::string>& args, int inFd = -1) {
        const fs::path out = base_ / "out.txt", err = base_ / "err.txt";
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_t pid = spawn(bin, args, o, e, inFd);
        ::close(o);
        ::close(e);
        Result r;
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit = WEXITSTATUS(status);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }
    // The same with `input` on its standard input, from a private file as a pipe would give it.
    Result run(const std::string& bin, const std::vector<std::string>& args, const std::string& input) {
        const fs::path in = base_ / "input.txt";
        int fd = ::open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(fd);
        fd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
        Result r = run(bin, args, fd);
        ::close(fd);
        fs::remove(in);
        return r;
    }

    fs::path base_, machine_;
    std::vector<std::string> overrides_;

private:
    std::string tag_, machineName_;
};

}  // namespace zentrel::e2e
