// zentrel-cert: the current user's certificate stores MY and ROOT of the machine directory
// named by ZENTREL_MACHINE: list, import, delete.
//
// A bundle's password is read from a file (--password-file) or from standard input (without
// echo on a terminal), never from the command line, so that it shows in no process list.
//
// Exit status: 0 done; 1 no such certificate, or no machine directory; 2 usage error, or a file
// that cannot be imported (malformed, expired, wrong password); 3 any other failure.
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/certstore/CertStore.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/ToolCli.h"

namespace {

namespace certs = zentrel::certs;
using json = nlohmann::ordered_json;

constexpr int kExitOk = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitFailure = 3;

// Hands back the code it was given, so that a failing path can report and return in one statement.
// Writing to stderr keeps stdout for results such as the JSON list.
int complain(const std::string& what, int code) {
    std::fprintf(stderr, "zentrel-cert: %s\n", what.c_str());
    return code;
}

// Values that a certificate lacks become null instead of being left out, so readers find the same
// keys in each entry. The exception is privateKey, which is written only for MY. The ordered JSON
// type keeps the keys in the order they are set here.
json describe(const certs::CertContext& c) {
    json j = json::object();
    // Null covers two cases: the certificate yields no name, or the name has no common name in it.
    auto cn = [](const std::optional<certs::Bytes>& name) -> json {
        if (!name) return nullptr;
        auto t = certs::nameCommonName(*name);
        return t ? json(*t) : json(nullptr);
    };
    j["subject"] = cn(certs::subjectName(c));
    j["issuer"] = cn(certs::issuerName(c));
    const auto expiry = certs::notAfter(c);
    j["expiry"] = expiry ? json(certs::formatIsoDate(*expiry)) : json(nullptr);
    j["friendlyName"] =
        c.friendlyName ? json(certs::wideToAnsi(*c.friendlyName, c.friendlyName->size() * 2)) : json(nullptr);
    j["thumbprint"] = certs::thumbprintText(c.sha1Hash);
    if (c.store == certs::kStoreMy) j["privateKey"] = c.hasPrivateKey;
    j["file"] = c.file;
    return j;
}

json listStore(const std::string& store) {
    json out = json::array();
    for (const auto& c : certs::enumerate(store)) out.push_back(describe(*c));
    return out;
}

// Keeps the first line only and then drops one carriage return: "abc\r\nnote" gives "abc". Spaces
// and other characters stay, since they may belong to the password.
std::string stripLineEnd(std::string s) {
    if (auto nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
    if (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
}

// One line of standard input; on a terminal asked for on stderr, without echo.
std::optional<std::string> readPasswordFromStdin(const std::string& file) {
    // The prompt and the echo handling apply to a terminal only. With a pipe or a redirected file
    // the line is simply read.
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fprintf(stderr, "Password for %s: ", file.c_str());
        std::fflush(stderr);
        if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            // Only the echo is turned off. The terminal keeps its line editing, so the user can
            // still correct a typing mistake before pressing Enter.
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    std::string line;
    // An empty line counts as an answer and gives an empty password. Only end of input before any
    // character gives nullopt, which the caller treats as no password at all.
    const bool got = static_cast<bool>(std::getline(std::cin, line)) || !line.empty();
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's own Enter was not echoed, so the cursor is moved to a new line here.
        std::fputc('\n', stderr);
    }
    if (!got) return std::nullopt;
    return stripLineEnd(line);
}

// Only an I/O error counts as a failure of the tool. Each other status apart from success falls to
// the default and is blamed on the input, including a password that is still needed.
int exitFor(certs::ImportStatus st) {
    switch (st) {
    case certs::ImportStatus::kOk:
        return kExitOk;
    case certs::ImportStatus::kIoError:
        return kExitFailure;
    default:
        return kExitBadInput;
    }
}

}  // namespace

// Parses the command line, checks the machine directory, and then runs the one subcommand given.
// Each branch returns its own exit status, and no store is touched before both checks have passed.
int main(int argc, char** argv) {
    CLI::App app{"The current user's certificate stores MY and ROOT of the machine directory named by\n"
                 "ZENTREL_MACHINE (default: ${XDG_STATE_HOME:-$HOME/.local/state}/zentrel/machine).\n"
                 "Exit status: 0 done, 1 no such certificate or no machine directory, 2 usage error or a\n"
                 "file that cannot be imported, 3 any other failure.",
                 "zentrel-cert"};
    zentrel::sys::setupToolCli(app);
    app.require_subcommand(1);

    // CLI11 takes an empty string as approval and any other text as the error to show. Since
    // unknown stores are turned away here, the later code can dereference canonicalStoreName
    // without testing it; the defaults need no check, being valid names.
    auto storeCheck = [](const std::string& s) {
        return certs::canonicalStoreName(s) ? std::string() : "no store '" + s + "' (MY or ROOT)";
    };

    std::string listName;
    auto* list = app.add_subcommand("list", "print the certificates as JSON: subject, issuer, expiry, "
                                            "friendly name, thumbprint");
    list->add_option("STORE", listName, "MY or ROOT; both when left out")->check(storeCheck);

    std::string importFile, importStore = "MY", friendlyName, passwordFile;
    auto* import = app.add_subcommand(
        "import", "import a PEM, DER or PKCS#12 file; a bundle's password comes from --password-file or "
                  "standard input");
    import->add_option("FILE", importFile, "the file to import")->required();
    import->add_option("--store", importStore, "MY (default) or ROOT")->check(storeCheck);
    // The option is kept so that import can tell a friendly name that was given, even an empty
    // one, from one that was left out.
    auto* fnOpt = import->add_option("--friendly-name", friendlyName, "the friendly name to store");
    import->add_option("--password-file", passwordFile, "a file whose first line is the bundle's password");

    std::string thumbprint, deleteStore = "MY";
    auto* del = app.add_subcommand("delete", "delete a certificate by its SHA-1 thumbprint");
    del->add_option("THUMBPRINT", thumbprint, "40 hexadecimal digits, ':' or ' ' between bytes allowed")
        ->required();
    del->add_option("--store", deleteStore, "MY (default) or ROOT")->check(storeCheck);

    // A value means the run ends here with that exit status. Without one, the variables bound
    // above are filled in and the work goes on.
    if (auto code = zentrel::sys::parseToolCli(app, argc, argv)) return *code;

    // A mistyped ZENTREL_MACHINE must neither list empty stores nor make a directory.
    const zentrel::sys::MachineDirCheck machine = zentrel::sys::checkMachineDir();
    // A damaged directory is reported as a failure (3), any other unusable one as not found (1).
    if (!machine.usable) {
        std::fprintf(stderr, "zentrel-cert: %s\nzentrel-cert: %s\n", machine.problem.c_str(), machine.advice.c_str());
        return machine.damaged ? kExitFailure : kExitNotFound;
    }

    if (*list) {
        json out;
        // The shape of the output depends on the argument: without a store name it is an object
        // with the keys MY and ROOT, with one it is that store's bare array. An empty store gives
        // an empty array.
        if (listName.empty()) {
            out = json::object();
            out["MY"] = listStore("MY");
            out["ROOT"] = listStore("ROOT");
        } else {
            out = listStore(*certs::canonicalStoreName(listName));
        }
        // Names come from certificates and need not be valid UTF-8. With the replace handler, bad
        // bytes turn into the replacement character; by default dump would throw and the whole
        // list would be lost.
        std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
        return kExitOk;
    }

    if (*import) {
        bool missing = false;
        auto data = zentrel::sys::readWholeFile(importFile, &missing);
        if (!data) return complain("cannot read " + importFile, kExitBadInput);
        // Only a view into data, so data has to stay alive and unchanged through both import
        // attempts below.
        const certs::ByteView bytes(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
        certs::ImportOptions options;
        if (*fnOpt) options.friendlyName = friendlyName;
        if (!passwordFile.empty()) {
            auto pw = zentrel::sys::readWholeFile(passwordFile);
            if (!pw) return complain("cannot read the password file " + passwordFile, kExitBadInput);
            options.password = stripLineEnd(*pw);
        }
        auto result = certs::importCertificates(importStore, bytes, options);
        // The first attempt shows whether the file needs a password at all, so nobody is asked for
        // one over a plain certificate. A password from the file is never followed by a prompt,
        // and a typed one gets a single try.
        if (result.status == certs::ImportStatus::kNeedsPassword && !options.password) {
            options.password = readPasswordFromStdin(importFile);
            if (!options.password) return complain(importFile + ": " + result.message, kExitBadInput);
            result = certs::importCertificates(importStore, bytes, options);
        }
        if (options.password) std::fill(options.password->begin(), options.password->end(), '\0');
        if (result.status != certs::ImportStatus::kOk)
            return complain(importFile + ": " + result.message + "; the store is unchanged", exitFor(result.status));
        // The store may have been typed in another accepted spelling, so the messages use its
        // canonical name.
        const std::string store = *certs::canonicalStoreName(importStore);
        // One import can add several certificates, and each gets its own line with the thumbprint
        // that delete accepts.
        for (const auto& t : result.thumbprints) std::printf("imported %s into %s\n", t.c_str(), store.c_str());
        return kExitOk;
    }

    if (*del) {
        auto hash = certs::parseThumbprint(thumbprint);
        if (!hash) return complain("'" + thumbprint + "' is not a SHA-1 thumbprint (40 hexadecimal digits)",
                                   kExitBadInput);
        const std::string store = *certs::canonicalStoreName(deleteStore);
        // The count has three meanings: negative for a failure, zero when nothing matched, and
        // positive when something was deleted.
        const int n = certs::deleteCertificate(store, *hash);
        if (n < 0) return complain("cannot delete from " + store, kExitFailure);
        if (n == 0) return complain("no certificate " + certs::thumbprintText(*hash) + " in " + store, kExitNotFound);
        std::printf("deleted %s from %s\n", certs::thumbprintText(*hash).c_str(), store.c_str());
        return kExitOk;
    }
    // The parser already insists on one subcommand, so this return only gives the function a
    // result on its last path.
    return kExitBadInput;
}
