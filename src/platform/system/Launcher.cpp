/*
 * Starts programs and opens web addresses through a replaceable Launcher. Callers get the current
 * one from launcher(): the RealLauncher, or whatever setLauncher installed. RealLauncher splits
 * the command line, maps the program with hostPath and hands both to spawn, which returns once the
 * child is started. TestLauncher only records the request and returns its preset result.
 */
#include "platform/system/Launcher.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/system/Files.h"

extern char** environ;

namespace zentrel::sys {
namespace {

// Not owned: an installed launcher must stay alive until it is replaced or reset with nullptr.
std::atomic<Launcher*> g_launcher{nullptr};

Error spawn(const std::string& path, bool searchPath, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // argv borrows the buffers of `args`, which outlive the spawn call. The const_cast is there
    // because posix_spawn takes char* const[].
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = searchPath ? ::posix_spawnp(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ)
                        : ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) return rc == ENOENT ? kFileNotFound : rc == EACCES ? kAccessDenied : kGenFailure;
    // The program runs on its own; reap it when it ends so that it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        // A signal can interrupt waitpid before the child has ended; only then is the wait
        // repeated.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return kOk;
}

// Only `s` is folded to lower case, so `prefix` must already be lower case.
bool lowerPrefix(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view cl) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (true) {
        while (i < cl.size() && (cl[i] == ' ' || cl[i] == '\t')) ++i;
        if (i >= cl.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < cl.size()) {
            char c = cl[i];
            if (c == '\\') {
                std::size_t n = 0;
                while (i < cl.size() && cl[i] == '\\') ++n, ++i;
                // Backslashes are special only before a quote. Three and a quote give one
                // backslash and a literal quote; with two, one backslash is added and the quote is
                // left for the next pass, where it opens or closes a group.
                if (i < cl.size() && cl[i] == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(n, '\\');
                }
                continue;
            }
            if (c == '"') {
                // Inside quotes a doubled quote stands for one literal quote and the group stays
                // open.
                if (quoted && i + 1 < cl.size() && cl[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && (c == ' ' || c == '\t')) break;
            arg += c;
            ++i;
        }
        // Stored even when empty, so "" on the command line yields an empty argument.
        args.push_back(std::move(arg));
    }
    return args;
}

bool isWebAddress(std::string_view url) {
    std::size_t rest;
    if (lowerPrefix(url, "https://")) {
        rest = 8;
    } else if (lowerPrefix(url, "http://")) {
        rest = 7;
    } else {
        return false;
    }
    // The scheme alone, with nothing after it, is no address.
    if (url.size() == rest) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

Error RealLauncher::startProcess(std::string_view application, std::string_view commandLine, int show) {
    auto args = splitCommandLine(commandLine);
    std::string program(application);
    if (program.empty()) {
        if (args.empty()) return kInvalidParameter;
        program = args[0];
    }
    // With no command line the program name, still as the caller gave it, serves as argv[0].
    if (args.empty()) args.push_back(program);
    // A bare name is the product's own program beside the utility, as the host looks there first.
    if (program.find('\\') == std::string::npos && program.find('/') == std::string::npos)
        program = programDirectory() + "\\" + program;
    auto path = hostPath(program);
    if (!path) return kFileNotFound;
    // Checked before spawning so that a missing file and one that may not be executed give
    // different errors.
    if (::access(path->c_str(), X_OK) != 0) return errno == ENOENT ? kFileNotFound : kAccessDenied;
    return spawn(path->string(), false, args);
}

Error RealLauncher::openWebAddress(std::string_view url, int show) {
    // The check also ensures that the argument starts with the scheme, so xdg-open cannot take it
    // for an option.
    if (!isWebAddress(url)) return kInvalidParameter;
    return spawn("xdg-open", true, {"xdg-open", std::string(url)});
}

Error TestLauncher::startProcess(std::string_view application, std::string_view commandLine, int show) {
    // The command line is split by the same function RealLauncher uses, so tests can check the
    // arguments a program would receive. The program is not looked up.
    calls.push_back({Call::kProcess, std::string(application), std::string(commandLine),
                     splitCommandLine(commandLine), show});
    return result;
}

Error TestLauncher::openWebAddress(std::string_view url, int show) {
    calls.push_back({Call::kWebAddress, {}, std::string(url), {}, show});
    return result;
}

Launcher& launcher() {
    static RealLauncher real;
    Launcher* l = g_launcher.load();
    return l ? *l : real;
}

void setLauncher(Launcher* l) {
    g_launcher.store(l);
}

}  // namespace zentrel::sys
