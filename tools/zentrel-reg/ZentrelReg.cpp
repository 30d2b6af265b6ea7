// zentrel-reg: the registry tool. Imports and exports .reg text and reads, writes and deletes
// single values of the hive of the machine directory named by ZENTREL_MACHINE.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/RegFile.h"
#include "platform/registry/Registry.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/ToolCli.h"

namespace {

using namespace zentrel;

// Runs one registry subcommand per call. run() parses the command line and packs the positional
// arguments into a vector for the matching cmd function, which checks them before it calls
// openRoot(), so a malformed command ends before the hive is touched. The cmd functions then open
// or create a key below the root, do the work and return the process's exit status. Results go to
// stdout, the messages printed here go to stderr, and a status from the registry layer becomes an
// exit status in failure().
constexpr int kExitOk = 0;
constexpr int kExitMissing = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 3;

constexpr const char* kTool = "zentrel-reg";

constexpr const char* kDescription =
    "The registry tool: works on the registry hive (registry.db) of the machine directory named by\n"
    "ZENTREL_MACHINE (default: ${XDG_STATE_HOME:-$HOME/.local/state}/zentrel/machine), which\n"
    "`zentrel-sim init` makes.";

// The data formats and exit statuses promised here are carried out by cmdSet, cmdGet, failure()
// and openRoot(), so a change to one side needs the same change in the other.
constexpr const char* kFooter = R"(
KEY is a path below HKEY_LOCAL_MACHINE, with or without the "HKEY_LOCAL_MACHINE\" or "HKLM\"
prefix, e.g. 'HKLM\System\CurrentControlSet'. Names compare without regard to case.
NAME "" is the default (unnamed) value.

TYPE and DATA of set:
  REG_SZ        DATA is the text; stored as its bytes without a terminating NUL
  REG_DWORD     DATA is a number: decimal 0..4294967295, or hexadecimal with 0x (0x2a)
  REG_BINARY    DATA is hexadecimal bytes, two digits each, optionally separated by spaces,
                commas or colons: 0102ff, 01,02,ff, "01 02 ff"; nothing for no bytes
  REG_MULTI_SZ  each DATA argument is one string; stored NUL-separated with a final extra NUL
A DATA of - alone reads the data from standard input (each line one string of a REG_MULTI_SZ),
so that a secret (a pass-phrase, a key) never goes on a command line other users can read.

What get prints (one line each):
  REG_SZ, REG_EXPAND_SZ   the text up to its first NUL
  REG_DWORD               the number in decimal
  REG_MULTI_SZ            each string on a line of its own (an empty string as an empty line)
  REG_BINARY, any other   the data as lower-case hexadecimal, two digits per byte, no separators
                          (use export for the exact type and bytes)

import reads .reg text in UTF-8 (with or without a byte order mark) or, as the registry editor
writes it, in UTF-16LE with a byte order mark.

Exit status: 0 done; 1 key or value not found, or no machine directory; 2 usage error,
unreadable or malformed .reg file (reported as FILE:LINE: what is wrong); 3 any other failure
(damaged hive or machine.json, I/O, access denied, disk full).)";

int usage(const std::string& what) {
    return sys::toolUsageError(kTool, what);
}

// Only kNotFound becomes exit status 1; other statuses become 3. A caller for which "not found"
// would mislead has to replace the status first, as cmdSet does.
int failure(reg::Status st, const std::string& what) {
    std::fprintf(stderr, "zentrel-reg: %s: %s\n", what.c_str(), reg::statusText(st));
    return st == reg::kNotFound ? kExitMissing : kExitFailure;
}

// Takes a path already stripped of its root name. An empty path gives the root name alone, without
// a trailing backslash.
std::string keyName(const std::string& path) {
    return std::string(reg::kRootName) + (path.empty() ? "" : "\\") + path;
}

// Returns -1 for a character that is no hexadecimal digit. parseDword uses it for decimal too and
// compares the result with its base.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts digits only: no sign, spaces or separators. out is written only on success. For "0x2a"
// the loop makes 2, then 2 * 16 + 10 = 42.
bool parseDword(std::string_view s, std::uint32_t& out) {
    if (s.empty()) return false;
    unsigned base = 10;
    // A bare "0x" has nothing after the prefix, so it stays in base 10 and is refused at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    std::uint64_t v = 0;
    for (char c : s) {
        int d = hexValue(c);
        if (d < 0 || static_cast<unsigned>(d) >= base) return false;
        v = v * base + static_cast<unsigned>(d);
        // Testing after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit sum cannot wrap however long the input is. 4294967296 is refused at its last
        // digit.
        if (v > 0xFFFFFFFFu) return false;
    }
    out = static_cast<std::uint32_t>(v);
    return true;
}

// Appends the decoded bytes to out without clearing it, and may leave some there when it returns
// false. high holds the first digit of a pair and is -1 between bytes. "01,ff" gives two bytes,
// "1,2" fails at the comma, and an empty string succeeds with no bytes.
bool parseHexBytes(std::string_view s, std::string& out) {
    int high = -1;
    for (char c : s) {
        if (c == ' ' || c == ',' || c == ':' || c == '\t') {
            if (high >= 0) return false;  // half a byte before a separator
            continue;
        }
        int d = hexValue(c);
        if (d < 0) return false;
        if (high < 0) {
            high = d;
        } else {
            out += static_cast<char>(high * 16 + d);
            high = -1;
        }
    }
    // A digit still waiting for its partner means an odd count, as in "010".
    return high < 0;
}

std::string hexText(std::string_view data) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    // The unsigned type matters: with a signed char, bytes from 0x80 up would give negative table
    // indexes.
    for (unsigned char b : data) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Writes by length rather than up to a terminator, so NUL bytes in the text are written too.
void writeOut(std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
}

// Returns 0 on success, so callers can write "if (int rc = openRoot(root)) return rc;". On success
// root points at the object reg::hklm() refers to; the caller does not own it and must not free
// it. A damaged machine directory or a hive that did not open gives status 3, any other unusable
// directory 1.
int openRoot(const reg::Key*& root) {
    // A mistyped ZENTREL_MACHINE must not quietly give an empty hive.
    const sys::MachineDirCheck machine = sys::checkMachineDir();
    if (!machine.usable) {
        std::fprintf(stderr, "zentrel-reg: %s\nzentrel-reg: %s\n", machine.problem.c_str(), machine.advice.c_str());
        return machine.damaged ? kExitFailure : kExitMissing;
    }
    root = &reg::hklm();
    if (!root->isOpen()) {
        std::fprintf(stderr, "zentrel-reg: %s\n", reg::lastHiveError().c_str());
        return kExitFailure;
    }
    return kExitOk;
}

// Reads and parses the whole file before opening the hive, so a malformed file is reported with
// status 2 even when there is no usable machine directory.
int cmdImport(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage("import needs one FILE.reg");
    const std::string& file = args[0];
    std::error_code ec;
    // The error_code overload keeps a missing file from throwing; such a file falls through to
    // fopen, whose errno explains the failure. Directories are caught here because on Linux
    // opening one for reading can succeed and only the read fails.
    const auto kind = std::filesystem::status(file, ec).type();
    if (kind == std::filesystem::file_type::directory) {
        std::fprintf(stderr, "zentrel-reg: %s: is a directory, not a .reg file\n", file.c_str());
        return kExitUsage;
    }
    std::FILE* in = std::fopen(file.c_str(), "rbe");
    if (!in) {
        std::fprintf(stderr, "zentrel-reg: %s: cannot open: %s\n", file.c_str(), std::strerror(errno));
        return kExitUsage;
    }
    std::string text;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, n);
    const bool readFailed = std::ferror(in);
    // Saved before fclose, which may change errno.
    const int readErrno = errno;
    std::fclose(in);
    if (readFailed) {
        std::fprintf(stderr, "zentrel-reg: %s: cannot read: %s\n", file.c_str(), std::strerror(readErrno));
        return kExitUsage;
    }
    reg::RegDocument doc;
    std::string error;
    if (!reg::parseRegText(text, file, doc, error)) {
        // Printed without the tool's prefix, because the message already starts with FILE:LINE.
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitUsage;
    }
    const reg::Key* root;
    if (int rc = openRoot(root)) return rc;
    if (reg::applyRegDocument(*root, doc, file, error) != reg::kSuccess) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

int cmdExport(const std::vector<std::string>& args) {
    if (args.size() > 1) return usage("export takes at most one KEY");
    const reg::Key* root;
    if (int rc = openRoot(root)) return rc;
    // Without a KEY the path is empty, which selects the root and so the whole hive.
    std::string path = args.empty() ? "" : reg::stripRootName(args[0]);
    reg::Key key;
    reg::Status st = reg::openKey(*root, path, reg::kRead, key);
    if (st != reg::kSuccess) return failure(st, "key '" + keyName(path) + "'");
    std::string out, error;
    // The text is built completely in memory first, so a failed export writes nothing to stdout.
    st = reg::exportRegText(key, out, error);
    if (st != reg::kSuccess) {
        std::fprintf(stderr, "zentrel-reg: %s\n", error.c_str());
        return kExitFailure;
    }
    writeOut(out);
    // stdout is buffered, so an error such as a full disk may show only at the flush; it must not
    // end with status 0.
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

int cmdGet(const std::vector<std::string>& args) {
    if (args.size() != 2) return usage("get needs KEY and NAME");
    const reg::Key* root;
    if (int rc = openRoot(root)) return rc;
    std::string path = reg::stripRootName(args[0]);
    reg::Key key;
    reg::Status st = reg::openKey(*root, path, reg::kRead, key);
    if (st != reg::kSuccess) return failure(st, "key '" + keyName(path) + "'");
    std::uint32_t type = 0, size = 0;
    std::string data;
    // With a null buffer this call asks only for the type and the size.
    st = reg::queryValue(key, args[1], &type, nullptr, &size);
    while (st == reg::kSuccess) {
        data.assign(size, '\0');
        st = reg::queryValue(key, args[1], &type, data.data(), &size);
        if (st == reg::kSuccess) data.resize(size);
        // kMoreData means the value grew between the two calls. The loop relies on size now
        // holding the new length and tries again: a value that went from 4 to 10 bytes is read
        // with a 10-byte buffer the next time round. Any other result ends the loop.
        if (st != reg::kMoreData) break;
        st = reg::kSuccess;
    }
    if (st != reg::kSuccess) return failure(st, "value '" + args[1] + "' of '" + keyName(path) + "'");
    std::string out;
    if (type == reg::kSz || type == reg::kExpandSz) {
        // Without a NUL, find returns npos and substr takes the whole text.
        out = data.substr(0, data.find('\0')) + "\n";
    } else if (type == reg::kDword && data.size() == 4) {
        std::uint32_t v = 0;
        // The number is stored low byte first, so it is rebuilt from the last byte down: 2A 01 00
        // 00 gives 0x12A, printed as 298. A REG_DWORD that is not 4 bytes long does not come here
        // and is printed as hexadecimal.
        for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(data[b]);
        out = std::to_string(v) + "\n";
    } else if (type == reg::kMultiSz) {
        // Every string up to the list's terminator, empty ones too: drop the final NUL of the
        // list and that of its last string, then each NUL ends one string.
        std::string_view list(data);
        if (list.ends_with('\0')) list.remove_suffix(1);
        if (list.ends_with('\0')) list.remove_suffix(1);
        // A list with no strings, stored as a single NUL, is empty by now and must print nothing;
        // the loop would print one blank line for it.
        if (!list.empty() || data.size() > 2) {
            std::size_t start = 0;
            // Each pass prints one string, and the last has no NUL after it. "a", "b" is stored as
            // a NUL b NUL NUL, is trimmed to a NUL b, and prints two lines.
            for (;;) {
                std::size_t end = list.find('\0', start);
                out += std::string(list.substr(start, end == std::string_view::npos ? end : end - start)) + "\n";
                if (end == std::string_view::npos) break;
                start = end + 1;
            }
        }
    } else {
        out = hexText(data) + "\n";
    }
    writeOut(out);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

// Turns DATA into the stored bytes before opening the hive, so a wrong TYPE or DATA leaves no
// newly created key behind.
int cmdSet(const std::vector<std::string>& args) {
    if (args.size() < 3) return usage("set needs KEY, NAME, TYPE and DATA");
    const std::string& typeName = args[2];
    // May be empty, since only KEY, NAME and TYPE are required here. REG_BINARY then stores no
    // bytes and REG_MULTI_SZ an empty list; the other types refuse it.
    std::vector<std::string> data(args.begin() + 3, args.end());
    std::uint32_t type;
    std::string bytes;
    if (typeName == "REG_SZ") {
        if (data.size() != 1) return usage("REG_SZ needs exactly one DATA (quote text with spaces)");
        type = reg::kSz;
        bytes = data[0];
    } else if (typeName == "REG_DWORD") {
        std::uint32_t v;
        if (data.size() != 1 || !parseDword(data[0], v)) {
            return usage("REG_DWORD needs a number 0..4294967295 (decimal, or hexadecimal with 0x)");
        }
        type = reg::kDword;
        // Low byte first, the order cmdGet expects: 258 (0x0102) becomes 02 01 00 00.
        for (int b = 0; b < 4; ++b) bytes += static_cast<char>((v >> (8 * b)) & 0xFF);
    } else if (typeName == "REG_BINARY") {
        if (data.size() > 1 || (data.size() == 1 && !parseHexBytes(data[0], bytes))) {
            return usage("REG_BINARY needs hexadecimal bytes, two digits each (0102ff or 01,02,ff)");
        }
        type = reg::kBinary;
    } else if (typeName == "REG_MULTI_SZ") {
        type = reg::kMultiSz;
        for (const auto& s : data) {
            // An empty string would put two NULs in a row, which marks the end of the list, so
            // readers could lose the strings after it.
            if (s.empty()) return usage("REG_MULTI_SZ strings cannot be empty");
            bytes += s;
            bytes += '\0';
        }
        // The extra NUL ends the list. With no strings it is the only byte stored.
        bytes += '\0';
    } else {
        return usage("unknown TYPE '" + typeName + "' (REG_SZ, REG_DWORD, REG_BINARY or REG_MULTI_SZ)");
    }
    if (args[0].find_first_of("\r\n") != std::string::npos || args[1].find_first_of("\r\n") != std::string::npos)
        return usage("a key or value name cannot hold CR or LF (a .reg file could not hold it)");
    const reg::Key* root;
    if (int rc = openRoot(root)) return rc;
    std::string path = reg::stripRootName(args[0]);
    reg::Key key;
    reg::Status st = reg::createKey(*root, path, reg::kAllAccess, key);
    // The key is meant to be created, so "not found" here is no missing key of the user's.
    // Reporting it as an I/O error gives status 3 and keeps 1 for its documented meaning; the
    // write below does the same.
    if (st != reg::kSuccess)
        return failure(st == reg::kNotFound ? reg::kIoError : st,
                       "cannot create key '" + keyName(path) + "'");
    st = reg::setValue(key, args[1], type, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (st != reg::kSuccess)
        return failure(st == reg::kNotFound ? reg::kIoError : st, "cannot write value '" + args[1] + "'");
    return kExitOk;
}

// The number of arguments chooses the action: KEY alone removes the whole tree, KEY and NAME one
// value. An empty NAME still counts and means the default value.
int cmdDelete(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return usage("delete needs KEY and optionally NAME");
    std::string path = reg::stripRootName(args[0]);
    // True for an empty path and for one made only of backslashes, so both "HKLM" and "HKLM\" are
    // refused.
    if (args.size() == 1 && path.find_first_not_of('\\') == std::string::npos) {
        return usage("refusing to delete " + std::string(reg::kRootName) + " itself");
    }
    const reg::Key* root;
    if (int rc = openRoot(root)) return rc;
    if (args.size() == 1) {
        reg::Status st = reg::deleteTree(*root, path);
        return st == reg::kSuccess ? kExitOk : failure(st, "key '" + keyName(path) + "'");
    }
    reg::Key key;
    reg::Status st = reg::openKey(*root, path, reg::kAllAccess, key);
    if (st != reg::kSuccess) return failure(st, "key '" + keyName(path) + "'");
    st = reg::deleteValue(key, args[1]);
    return st == reg::kSuccess ? kExitOk : failure(st, "value '" + args[1] + "' of '" + keyName(path) + "'");
}

// The subcommands share a0, a1 and a2 as storage, which works because exactly one subcommand is
// required. CLI11 fills these variables by reference during the parse, so they must be declared
// before it and outlive it.
int run(int argc, char** argv) {
    CLI::App app(kDescription, kTool);
    sys::setupToolCli(app, kFooter);
    app.require_subcommand(1);
    std::vector<std::string> args;
    std::string a0, a1, a2;
    std::vector<std::string> rest;
    auto* imp = app.add_subcommand("import", "Apply a .reg file: all of it or, on any error, nothing");
    imp->add_option("FILE", a0, "The .reg file")->required();
    auto* exp = app.add_subcommand("export", "Write the whole hive, or KEY with everything below it, as .reg text");
    exp->add_option("KEY", a0, "The key to export");
    auto* get = app.add_subcommand("get", "Print one value");
    get->add_option("KEY", a0)->required();
    get->add_option("NAME", a1)->required();
    auto* set = app.add_subcommand("set", "Write one value; KEY is created when missing");
    set->add_option("KEY", a0)->required();
    set->add_option("NAME", a1)->required();
    set->add_option("TYPE", a2, "REG_SZ, REG_DWORD, REG_BINARY or REG_MULTI_SZ")->required();
    set->add_option("DATA", rest,
                    "The data (see below); - reads it from standard input, so a secret never goes on a command "
                    "line (each line one string of a REG_MULTI_SZ)");
    auto* del = app.add_subcommand("delete", "Delete the value NAME, or without NAME the key with everything below it");
    del->add_option("KEY", a0)->required();
    del->add_option("NAME", a1);
    for (auto* sub : {imp, exp, get, set, del}) sub->positionals_at_end();  // DATA may start with '-'
    if (auto code = sys::parseToolCli(app, argc, argv)) return *code;

    if (imp->parsed()) return cmdImport({a0});
    if (exp->parsed()) return cmdExport(exp->count("KEY") ? std::vector<std::string>{a0} : std::vector<std::string>{});
    if (get->parsed()) return cmdGet({a0, a1});
    if (set->parsed()) {
        // Only a lone "-" reads standard input; among several DATA arguments it is ordinary text.
        if (rest.size() == 1 && rest[0] == "-") {
            rest.clear();
            std::string text((std::istreambuf_iterator<char>(std::cin)), {});
            // Removes one line ending, LF or CR LF, so that "abc" piped from echo is stored
            // without it. Further blank lines stay and count as strings.
            if (!text.empty() && text.back() == '\n') text.pop_back();
            if (!text.empty() && text.back() == '\r') text.pop_back();
            // Splits at each LF and adds at least one string, so empty input becomes one empty
            // DATA: an empty REG_SZ or REG_BINARY, but an error for the other two types. "a", LF,
            // "b" gives two strings, which REG_MULTI_SZ stores and the other types refuse.
            for (std::size_t at = 0;;) {
                const std::size_t nl = text.find('\n', at);
                rest.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
                if (nl == std::string::npos) break;
                at = nl + 1;
            }
            std::fill(text.begin(), text.end(), '\0');
        }
        // cmdSet reads these by position: KEY, NAME, TYPE, then every DATA.
        args = {a0, a1, a2};
        args.insert(args.end(), rest.begin(), rest.end());
        return cmdSet(args);
    }
    // Asks whether NAME was given, not whether a1 is empty. Testing a1 instead would make a
    // request to delete the default value, whose NAME is "", delete the whole key.
    if (del->parsed()) return cmdDelete(del->count("NAME") ? std::vector<std::string>{a0, a1} : std::vector<std::string>{a0});
    return usage("no command given");
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever goes wrong ends with a message and an exit status, never an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zentrel-reg: unexpected failure: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "zentrel-reg: unexpected failure\n");
    }
    // Reached only after one of the handlers above, since the try block returns.
    return kExitFailure;
}
