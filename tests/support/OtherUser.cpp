/*
 * Reads file modes without following links and runs a function in a forked child that has given up
 * root.
 */
#include "OtherUser.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zentrel::test {

int modeOf(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

std::optional<int> runAsOtherUser(const std::function<int()>& body) {
    if (::geteuid() != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        constexpr uid_t kNobody = 65534;
        // Groups and gid must go first, because after setuid the process lacks the right to change
        // them. Exit code 99 reports a failed switch, 98 a child that did not exit normally.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

}  // namespace zentrel::test
