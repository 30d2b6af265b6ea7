// zentrel-reg: the registry tool. Imports and exports .reg text and reads, writes and deletes
// single values of the hive of the machine directory named by ZENTREL_MACHINE.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/RegFile.h"
#include "platform/registry/Registry.h"

namespace {

using namespace zentrel;

constexpr int kExitOk = 0;
constexpr int kExitMissing = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 3;

constexpr const char* kHelp = R"(usage: zentrel-reg COMMAND ...

Works on the registry hive (registry.db) of the machine directory named by ZENTREL_MACHINE
(default: ${XDG_STATE_HOME:-$HOME/.local/state}/zentrel/machine).

  import FILE.reg            apply a .reg file: all of it or, on any error, nothing
  export [KEY]               write the whole hive, or KEY with everything below it, as .reg text
                             to standard output
  get KEY NAME               print one value (see below)
  set KEY NAME TYPE DATA...  write one value; KEY is created when missing
  delete KEY [NAME]          delete the value NAME, or without NAME the key with everything below it

KEY is a path below HKEY_LOCAL_MACHINE, with or without the "HKEY_LOCAL_MACHINE\" or "HKLM\"
prefix, e.g. 'HKLM\System\CurrentControlSet'. Names compare without regard to case.
NAME "" is the default (unnamed) value.

TYPE and DATA of set:
  REG_SZ        DATA is the text; stored as its bytes without a terminating NUL
  REG_DWORD     DATA is a number: decimal 0..4294967295, or hexadecimal with 0x (0x2a)
  REG_BINARY    DATA is hexadecimal bytes, two digits each, optionally separated by spaces,
                commas or colons: 0102ff, 01,02,ff, "01 02 ff"; nothing for no bytes
  REG_MULTI_SZ  each DATA argument is one string; stored NUL-separated with a final extra NUL

What get prints (one line each):
  REG_SZ, REG_EXPAND_SZ   the text up to its first NUL
  REG_DWORD               the number in decimal
  REG_MULTI_SZ            each string on a line of its own
  REG_BINARY, any other   the data as lower-case hexadecimal, two digits per byte, no separators
                          (use export for the exact type and bytes)

Exit status: 0 done; 1 key or value not found; 2 usage error, unreadable or malformed .reg file
(reported as FILE:LINE: what is wrong); 3 any other failure (damaged hive, I/O, access denied).
)";

int usage(const std::string& what) {
    std::fprintf(stderr, "zentrel-reg: %s\nTry 'zentrel-reg --help'.\n", what.c_str());
    return kExitUsage;
}

int failure(reg::Status st, const std::string& what) {
    std::fprintf(stderr, "zentrel-reg: %s: %s\n", what.c_str(), reg::statusText(st));
    return st == reg::kNotFound ? kExitMissing : kExitFailure;
}

std::string keyName(const std::string& path) {
    return std::string(reg::kRootName) + (path.empty() ? "" : "\\") + path;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseDword(std::string_view s, std::uint32_t& out) {
    if (s.empty()) return false;
    unsigned base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    std::uint64_t v = 0;
    for (char c : s) {
        int d = hexValue(c);
        if (d < 0 || static_cast<unsigned>(d) >= base) return false;
        v = v * base + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFu) return false;
    }
    out = static_cast<std::uint32_t>(v);
    return true;
}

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
    return high < 0;
}

std::string hexText(std::string_view data) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (unsigned char b : data) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

void writeOut(std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
}

int openRoot(const reg::Key*& root) {
    root = &reg::hklm();
    if (!root->isOpen()) {
        std::fprintf(stderr, "zentrel-reg: %s\n", reg::lastHiveError().c_str());
        return kExitFailure;
    }
    return kExitOk;
}

int cmdImport(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage("import needs one FILE.reg");
    const std::string& file = args[0];
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zentrel-reg: %s: cannot open: %s\n", file.c_str(), std::strerror(errno));
        return kExitUsage;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "zentrel-reg: %s: cannot read\n", file.c_str());
        return kExitUsage;
    }
    reg::RegDocument doc;
    std::string error;
    if (!reg::parseRegText(text, file, doc, error)) {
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
    std::string path = args.empty() ? "" : reg::stripRootName(args[0]);
    reg::Key key;
    reg::Status st = reg::openKey(*root, path, reg::kRead, key);
    if (st != reg::kSuccess) return failure(st, "key '" + keyName(path) + "'");
    std::string out, error;
    st = reg::exportRegText(key, out, error);
    if (st != reg::kSuccess) {
        std::fprintf(stderr, "zentrel-reg: %s\n", error.c_str());
        return kExitFailure;
    }
    writeOut(out);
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
    st = reg::queryValue(key, args[1], &type, nullptr, &size);
    while (st == reg::kSuccess) {
        data.assign(size, '\0');
        st = reg::queryValue(key, args[1], &type, data.data(), &size);
        if (st == reg::kSuccess) data.resize(size);
        if (st != reg::kMoreData) break;
        st = reg::kSuccess;
    }
    if (st != reg::kSuccess) return failure(st, "value '" + args[1] + "' of '" + keyName(path) + "'");
    std::string out;
    if (type == reg::kSz || type == reg::kExpandSz) {
        out = data.substr(0, data.find('\0')) + "\n";
    } else if (type == reg::kDword && data.size() == 4) {
        std::uint32_t v = 0;
        for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(data[b]);
        out = std::to_string(v) + "\n";
    } else if (type == reg::kMultiSz) {
        std::size_t start = 0;
        while (start < data.size()) {
            std::size_t end = data.find('\0', start);
            if (end == std::string::npos) end = data.size();
            if (end == start) break;  // the empty string that ends the list
            out += data.substr(start, end - start) + "\n";
            start = end + 1;
        }
    } else {
        out = hexText(data) + "\n";
    }
    writeOut(out);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

int cmdSet(const std::vector<std::string>& args) {
    if (args.size() < 3) return usage("set needs KEY, NAME, TYPE and DATA");
    const std::string& typeName = args[2];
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
        for (int b = 0; b < 4; ++b) bytes += static_cast<char>((v >> (8 * b)) & 0xFF);
    } else if (typeName == "REG_BINARY") {
        if (data.size() > 1 || (data.size() == 1 && !parseHexBytes(data[0], bytes))) {
            return usage("REG_BINARY needs hexadecimal bytes, two digits each (0102ff or 01,02,ff)");
        }
        type = reg::kBinary;
    } else if (typeName == "REG_MULTI_SZ") {
        type = reg::kMultiSz;
        for (const auto& s : data) {
            if (s.empty()) return usage("REG_MULTI_SZ strings cannot be empty");
            bytes += s;
            bytes += '\0';
        }
        bytes += '\0';
    } else {
        return usage("unknown TYPE '" + typeName + "' (REG_SZ, REG_DWORD, REG_BINARY or REG_MULTI_SZ)");
    }
    const reg::Key* root;
    if (int rc = openRoot(root)) return rc;
    std::string path = reg::stripRootName(args[0]);
    reg::Key key;
    reg::Status st = reg::createKey(*root, path, reg::kAllAccess, key);
    if (st != reg::kSuccess)
        return failure(st == reg::kNotFound ? reg::kIoError : st,
                       "cannot create key '" + keyName(path) + "'");
    st = reg::setValue(key, args[1], type, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (st != reg::kSuccess)
        return failure(st == reg::kNotFound ? reg::kIoError : st, "cannot write value '" + args[1] + "'");
    return kExitOk;
}

int cmdDelete(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return usage("delete needs KEY and optionally NAME");
    std::string path = reg::stripRootName(args[0]);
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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage("no command given");
    std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (command == "import") return cmdImport(args);
    if (command == "export") return cmdExport(args);
    if (command == "get") return cmdGet(args);
    if (command == "set") return cmdSet(args);
    if (command == "delete") return cmdDelete(args);
    return usage("unknown command '" + command + "'");
}
