/*
 * Writes diagnostic lines to the machine directory's log after masking registered secrets. trace()
 * checks the switch, masks and appends; tracef() formats and hands over to it, and mask() gives
 * the masked text alone. The secret names, the switch and the told-once flag share one State
 * behind one mutex, which callers of the functions ending in Locked must hold. A name has to be
 * registered before a text that mentions it is traced, since masking knows only the names present
 * at that moment.
 */
#include "platform/system/Trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/system/AtomicFile.h"
#include "platform/system/Machine.h"
#include "platform/system/PrivateFiles.h"

namespace zentrel::trace {
namespace {

struct State {
    std::mutex mutex;
    std::vector<std::string> secrets;  // lower case
    int enabled = -1;                  // -1: ask the environment
    bool toldCannotWrite = false;      // a trace.log that cannot grow is told once
};

State& state() {
    static State s;
    return s;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool wordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Positions where `name` (lower case) stands as a whole word in `lowered`.
std::vector<std::size_t> wordHits(const std::string& lowered, const std::string& name) {
    std::vector<std::size_t> hits;
    if (name.empty()) return hits;
    // Steps on by one character, so a failed match does not hide a later one. For "key", the text
    // "wepkey key" gives only 7: at 3 the character before is a word character.
    for (std::size_t pos = lowered.find(name); pos != std::string::npos; pos = lowered.find(name, pos + 1)) {
        const bool before = pos == 0 || !wordChar(lowered[pos - 1]);
        const std::size_t end = pos + name.size();
        const bool after = end == lowered.size() || !wordChar(lowered[end]);
        if (before && after) hits.push_back(pos);
    }
    return hits;
}

bool isSecretName(std::string_view part, const std::vector<std::string>& secrets) {
    std::string l;
    for (char c : part) l += lower(c);
    for (const auto& s : secrets)
        if (s == l) return true;
    return false;
}

// Works in two passes: first the value after name=, then the quoted parts that are left. A text
// naming no registered secret comes back unchanged, quoted parts included.
std::string maskLocked(std::string_view text, const std::vector<std::string>& secrets) {
    std::string lowered;
    for (char c : text) lowered += lower(c);
    bool named = false;
    for (const auto& s : secrets) named = named || !wordHits(lowered, s).empty();
    if (!named) return std::string(text);

    // name=value first, on the original text.
    std::string out(text);
    for (const auto& s : secrets) {
        // Lowered anew for each name, because earlier replacements shift the offsets. Lowering is
        // byte for byte, so a position in low is the same position in out.
        std::string low;
        for (char c : out) low += lower(c);
        auto hits = wordHits(low, s);
        // Right to left, so a replacement does not move a hit still to be handled: "key=abc
        // key=de" becomes "key=abc key=***", then "key=*** key=***".
        for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
            std::size_t p = *it + s.size();
            while (p < out.size() && out[p] == ' ') ++p;
            if (p >= out.size() || out[p] != '=') continue;
            ++p;
            while (p < out.size() && out[p] == ' ') ++p;
            std::size_t end = p;
            if (end < out.size() && (out[end] == '\'' || out[end] == '"')) {
                const char q = out[end];
                std::size_t close = out.find(q, end + 1);
                end = close == std::string::npos ? out.size() : close + 1;
            } else {
                while (end < out.size() && out[end] != ' ' && out[end] != '\t' && out[end] != ',' &&
                       out[end] != ';' && out[end] != '\n' && out[end] != '\r')
                    ++end;
            }
            out.replace(p, end - p, "***");
        }
    }
    // Then every quoted part except the bare secret name itself. An unclosed quote masks the rest.
    std::string result;
    for (std::size_t i = 0; i < out.size();) {
        const char c = out[i];
        if (c != '\'' && c != '"') {
            result += c;
            ++i;
            continue;
        }
        std::size_t close = out.find(c, i + 1);
        std::string_view inner = close == std::string::npos
                                     ? std::string_view(out).substr(i + 1)
                                     : std::string_view(out).substr(i + 1, close - i - 1);
        result += c;
        // With key1 registered, "'Key1' holds 'abc'" keeps its first quoted part and becomes
        // "'Key1' holds '***'".
        if (inner == "***" || isSecretName(inner, secrets)) {
            result += inner;
        } else {
            result += "***";
        }
        if (close == std::string::npos) {
            // The final newline was swallowed with the unclosed part and is put back.
            if (!out.empty() && out.back() == '\n') result += '\n';
            break;
        }
        result += c;
        i = close + 1;
    }
    return result;
}

bool enabledLocked(State& s) {
    // The environment is read at most once, at the first question, and only the exact value 1
    // turns tracing on. A value given by setEnabled() wins over it.
    if (s.enabled < 0) {
        const char* e = std::getenv("ZENTREL_TRACE");
        s.enabled = (e && std::string_view(e) == "1") ? 1 : 0;
    }
    return s.enabled == 1;
}

}  // namespace

void addSecretName(std::string_view name) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::string l;
    for (char c : name) l += lower(c);
    for (const auto& existing : s.secrets)
        if (existing == l) return;
    if (!l.empty()) s.secrets.push_back(std::move(l));
}

std::string mask(std::string_view text) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return maskLocked(text, s.secrets);
}

bool enabled() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return enabledLocked(s);
}

void setEnabled(bool on) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.enabled = on ? 1 : 0;
}

}  // namespace zentrel::trace

namespace zentrel::sys {

// The lock is held through the write, so lines from threads of this process do not mix. It is not
// recursive: nothing called from here may trace.
void trace(std::string_view text) {
    auto& s = trace::state();
    std::lock_guard lock(s.mutex);
    if (!trace::enabledLocked(s)) return;
    std::string line = trace::maskLocked(text, s.secrets);
    if (line.empty() || line.back() != '\n') line += '\n';
    const auto dir = machineDir() / "log";
    sys::createPrivateDirectories(dir);
    const auto file = dir / "trace.log";
    const int fd = sys::openPrivateFile(file, O_WRONLY | O_APPEND);
    const bool ok = fd >= 0 && sys::writeAll(fd, line);
    // Kept before close(), which may change errno.
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (!ok && !s.toldCannotWrite) {
        s.toldCannotWrite = true;
        std::fprintf(stderr, "trace: cannot write %s: %s (told once; the lines it cannot take are lost)\n",
                     file.c_str(), std::strerror(err));
    }
}

void tracef(const char* format, ...) {
    // enabled() takes and releases the lock itself, before trace() takes it again.
    if (!trace::enabled()) return;
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return;
    // n excludes the terminator, so 1023 characters fit here and 1024 go to the larger string
    // below.
    if (static_cast<std::size_t>(n) < sizeof buf) {
        trace(std::string_view(buf, static_cast<std::size_t>(n)));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    // The first vsnprintf used up the argument list, so it is started again.
    va_start(ap, format);
    std::vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    big.resize(static_cast<std::size_t>(n));
    trace(big);
}

}  // namespace zentrel::sys
