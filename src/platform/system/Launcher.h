#pragma once
// Starting programs and opening web addresses. Arguments never pass through a shell.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/SysError.h"

namespace zentrel::sys {

// Window show states as the host numbers them.
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;

class Launcher {
public:
    virtual ~Launcher() = default;
    // CreateProcess: `application` may be empty, then the command line's first argument names
    // the program. A bare file name is looked up in the program directory; a path must lie in
    // the machine's system or program directory. Does not wait for the program.
    virtual Error startProcess(std::string_view application, std::string_view commandLine, int show) = 0;
    // ShellExecute "open" of a web address in the default browser. Only http:// and https://
    // addresses are opened (kInvalidParameter otherwise).
    virtual Error openWebAddress(std::string_view url, int show) = 0;
};

// posix_spawn of the mapped program; xdg-open for web addresses.
class RealLauncher : public Launcher {
public:
    Error startProcess(std::string_view application, std::string_view commandLine, int show) override;
    Error openWebAddress(std::string_view url, int show) override;
};

// Records every request and starts nothing.
class TestLauncher : public Launcher {
public:
    struct Call {
        enum Kind { kProcess, kWebAddress } kind;
        std::string application;
        std::string commandLine;  // or the web address
        std::vector<std::string> arguments;
        int show;
    };
    Error startProcess(std::string_view application, std::string_view commandLine, int show) override;
    Error openWebAddress(std::string_view url, int show) override;

    std::vector<Call> calls;
    Error result = kOk;  // what every request answers
};

// The process-wide launcher (a RealLauncher until set); nullptr restores it.
Launcher& launcher();
void setLauncher(Launcher* l);

// The host's command-line splitting: white space separates arguments, double quotes group,
// 2n backslashes before a quote give n and a delimiter, 2n+1 give n and a literal quote.
std::vector<std::string> splitCommandLine(std::string_view commandLine);
// True for an http:// or https:// address without control characters or spaces.
bool isWebAddress(std::string_view url);

}  // namespace zentrel::sys
