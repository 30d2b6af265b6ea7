#pragma once
// Tests of what another local user may reach: file modes under a given umask, and a child
// process that runs as someone else.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace zentrel::test {

// Sets the process umask for its scope.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t old_;
};

// The permission bits of a file (not following a symbolic link); -1 when it does not exist.
int modeOf(const std::filesystem::path& p);

// Runs `body` in a forked child under the user and group "nobody" and returns its exit code;
// nullopt when this process cannot switch users (it is not root).
std::optional<int> runAsOtherUser(const std::function<int()>& body);

}  // namespace zentrel::test
