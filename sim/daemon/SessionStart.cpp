/*
 * Starts the simulator as a detached background process and tells whether it is up. Readiness is
 * judged by a status call on the control socket, not by the process existing: startServing makes
 * that call before forking and again while it polls. On the service side, notifyServiceReady
 * reports readiness to whatever set NOTIFY_SOCKET.
 */
#include "SessionStart.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "CtlChannel.h"
#include "platform/system/PrivateFiles.h"

namespace zentrel::sim {

namespace fs = std::filesystem;

bool machineExists(const fs::path& dir) {
    // With an error code given, a failed lookup counts as no machine instead of throwing.
    std::error_code ec;
    return fs::exists(dir / "machine.json", ec);
}

bool simulatorAnswers(const fs::path& dir) {
    nlohmann::json answer;
    return ctlCall(dir / "run" / "sim.sock", nlohmann::json{{"cmd", "status"}}, answer) == CtlResult::kOk;
}

void notifyServiceReady() {
    const char* where = std::getenv("NOTIFY_SOCKET");
    if (!where || !*where) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::size_t n = std::strlen(where);
    // A path that would fill sun_path completely is dropped too, which leaves room for the ending
    // zero byte.
    if (n >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, where, n);
    // A leading '@' names a socket in the abstract namespace.
    if (addr.sun_path[0] == '@') addr.sun_path[0] = '\0';
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    static constexpr char kReady[] = "READY=1";
    ::sendto(fd, kReady, sizeof kReady - 1, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n));
    ::close(fd);
}

StartResult startServing(const fs::path& program, const fs::path& dir, std::chrono::milliseconds wait,
                         std::string& error) {
    if (simulatorAnswers(dir)) return StartResult::kAlreadyServing;
    const fs::path log = dir / "log" / "serve.log";
    std::string why;
    if (!sys::createPrivateDirectories(log.parent_path(), &why)) {
        error = why;
        return StartResult::kFailed;
    }
    // Opened before the fork so that a failure can still reach the caller through error.
    const int out = sys::openPrivateFile(log, O_WRONLY | O_APPEND);
    if (out < 0) {
        error = "cannot write " + log.string() + ": " + std::strerror(errno);
        return StartResult::kFailed;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        error = std::string("cannot start the simulator: ") + std::strerror(errno);
        ::close(out);
        return StartResult::kFailed;
    }
    if (child == 0) {
        // The simulator outlives the login script that started it: a session of its own and
        // no terminal; once this process has returned it is nobody's child.
        ::setsid();
        // The descriptor closes on exec, while the copies made by dup2 stay open as the
        // simulator's standard streams.
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl(program.c_str(), "zentrel-sim", "serve", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (simulatorAnswers(dir)) return StartResult::kStarted;
        int status = 0;
        // WNOHANG returns 0 while the child runs, so polling goes on. A failed exec also ends up
        // here, through exit code 127.
        if (::waitpid(child, &status, WNOHANG) == child) {
            // Another start may have won the race for the machine.
            if (simulatorAnswers(dir)) return StartResult::kAlreadyServing;
            error = "the simulator ended at once; see " + log.string();
            return StartResult::kFailed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The child is not killed on a timeout, so it may still come up and a later call then finds it
    // serving. The time is cut to whole seconds: 2500 ms reads as 2 s.
    error = "the simulator did not answer within " + std::to_string(wait.count() / 1000) + " s; see " + log.string();
    return StartResult::kFailed;
}

}  // namespace zentrel::sim
