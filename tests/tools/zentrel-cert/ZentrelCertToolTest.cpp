// The zentrel-cert binary end to end on a throw-away machine directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestMachine.h"

namespace zentrel::test {
namespace {

namespace fs = std::filesystem;

// SHA-1 thumbprint of the certificate in alice.p12, in the lower-case form without separators that
// the tool prints.
constexpr const char* kAlice = "c5cbffa817d054d43d49246e66ac1cf9b6b7c3ae";
// The same for ca.pem.
constexpr const char* kCa = "7c30bc5bf995b22599c981b67fbfcfabc5ab6fcb";

// What one run left behind. The code stays -1 when the tool did not exit by itself, so a crash
// matches no expected exit code.
struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ZentrelCertTool : public ::testing::Test {
protected:
    // What `zentrel-sim init` leaves that the tool looks for.
    ZentrelCertTool() { std::ofstream(machine_.path() / "machine.json") << "{}\n"; }
    // Runs the tool in a child process with `input` as its standard input, waits for it, and
    // collects exit code and output from files in the scratch directory. Files instead of pipes
    // mean a long output cannot block the child.
    ToolRun run(std::vector<std::string> args, const std::string& input = {}) {
        const fs::path in = scratch_.path() / "in", out = scratch_.path() / "out", err = scratch_.path() / "err";
        // The temporary stream is closed at the end of this statement, so the input is complete on
        // disk before the fork.
        std::ofstream(in, std::ios::binary) << input;
        pid_t pid = ::fork();
        if (pid == 0) {
            // Standard input is a file even when `input` is empty, so a password prompt meets end
            // of file instead of waiting at a terminal.
            int i = ::open(in.c_str(), O_RDONLY);
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(i, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            // The child gets these two variables and nothing else from the test's environment. The
            // C locale keeps the messages the tests compare untranslated.
            std::string env = "ZENTREL_MACHINE=" + machine_.path().string();
            std::string locale = "LC_ALL=C";
            // argv holds bare pointers into `args`, which lives until execve replaces the process.
            std::vector<char*> argv{const_cast<char*>(ZENTREL_CERT_EXE)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            char* envp[] = {env.data(), locale.data(), nullptr};
            ::execve(ZENTREL_CERT_EXE, argv.data(), envp);
            // Reached when execve failed. _exit leaves without running the exit handlers and
            // stream flushes copied from the test process.
            _exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
    }
    static std::string cert(const std::string& name) { return std::string(ZENTREL_TEST_CERTS) + "/" + name; }
    // Lists one store as parsed JSON. Output that is not JSON makes parse throw, which fails the
    // test.
    nlohmann::json list(const std::string& store) {
        auto r = run({"list", store});
        EXPECT_EQ(r.code, 0) << r.err;
        return nlohmann::json::parse(r.out);
    }
    TempDir machine_, scratch_;
};

// Follows certificates through both stores: import with and without --store, the listed fields,
// then deletion by thumbprint.
TEST_F(ZentrelCertTool, ImportsListsAndDeletes) {
    auto r = run({"import", cert("ca.pem"), "--store", "ROOT"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, std::string("imported ") + kCa + " into ROOT\n");
    // No --store here, and the certificate turns up in MY below. The bundle's password goes in on
    // standard input.
    r = run({"import", cert("alice.p12")}, "test\n");
    EXPECT_EQ(r.code, 0) << r.err;
    r = run({"import", cert("nocn.pem"), "--friendly-name", "Lab device"});
    EXPECT_EQ(r.code, 0) << r.err;

    const auto my = list("MY");
    ASSERT_EQ(my.size(), 2u);
    // Alice was imported first but is listed second, so the order is not that of import.
    const auto& alice = my[1];
    EXPECT_EQ(alice["subject"], "alice");
    EXPECT_EQ(alice["issuer"], "Example Corp Root CA");
    EXPECT_EQ(alice["expiry"], "2036-12-15T13:05:49Z");
    EXPECT_EQ(alice["friendlyName"], "Alice (Corp Wi-Fi)");
    EXPECT_EQ(alice["thumbprint"], kAlice);
    EXPECT_EQ(alice["privateKey"], true);
    // A certificate without a common name has a null subject; the name given at import is what
    // identifies it.
    EXPECT_TRUE(my[0]["subject"].is_null());
    EXPECT_EQ(my[0]["friendlyName"], "Lab device");
    // Both stores without a name.
    r = run({"list"});
    ASSERT_EQ(r.code, 0);
    // Without a store name the output is an object keyed by store, not a bare array.
    const auto both = nlohmann::json::parse(r.out);
    EXPECT_EQ(both["MY"].size(), 2u);
    EXPECT_EQ(both["ROOT"].size(), 1u);

    // The same digits as kAlice in upper case with colons, a form that delete has to accept too.
    r = run({"delete", "C5:CB:FF:A8:17:D0:54:D4:3D:49:24:6E:66:AC:1C:F9:B6:B7:C3:AE"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(list("MY").size(), 1u);
    r = run({"delete", kAlice});
    // A well-formed thumbprint that matches nothing exits with 1, while the four digits below are
    // a usage error and exit with 2.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no certificate"), std::string::npos);
    EXPECT_EQ(run({"delete", "c5cb"}).code, 2);
}

TEST_F(ZentrelCertTool, RefusalsExitWithTwoAndLeaveTheStoreAlone) {
    const fs::path pw = scratch_.path() / "pw";
    // Differs from the right password in the case of one letter. The third case also offers the
    // right one on standard input, so its failure shows that the file is the source used.
    std::ofstream(pw) << "Test\n";
    struct Case {
        std::vector<std::string> args;
        std::string input;
        const char* message;
    } cases[] = {
        {{"import", cert("alice.p12")}, "wrong\n", "wrong password"},
        {{"import", cert("alice.p12")}, "", "needs its password"},
        {{"import", cert("alice.p12"), "--password-file", pw.string()}, "test\n", "wrong password"},
        {{"import", cert("certs.tsv")}, "", "not a PEM or DER"},
        {{"import", cert("missing.pem")}, "", "cannot read"},
        {{"import", cert("ca.pem"), "--store", "CA"}, "", "no store"},
        {{"frobnicate"}, "", ""},
    };
    // An empty `message` is found in any text, so the last case checks just the exit code and the
    // untouched store.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        auto r = run(c.args, c.input);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The first case types this line as its password. "wrong password" does not contain it, so
        // a match would mean the tool had echoed the input.
        EXPECT_EQ(r.err.find("wrong\n"), std::string::npos);
        EXPECT_TRUE(list("MY").empty());
    }
    // The right password from a file.
    std::ofstream(pw, std::ios::trunc) << "test\n";
    auto r = run({"import", cert("alice.p12"), "--password-file", pw.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(list("MY").size(), 1u);
    // There is no option that takes a password itself.
    EXPECT_EQ(run({"import", cert("alice.p12"), "--password", "test"}).code, 2);
}

TEST_F(ZentrelCertTool, WithoutAMachineDirectoryItSaysWhatToRunAndMakesNothing) {
    // ZENTREL_MACHINE now names a path that does not exist.
    fs::remove_all(machine_.path());
    for (std::vector<std::string> args : {std::vector<std::string>{"list"},
                                          {"import", cert("ca.pem"), "--store", "ROOT"},
                                          {"delete", kCa, "--store", "ROOT"}}) {
        SCOPED_TRACE(args[0]);
        auto r = run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("zentrel-sim init"), std::string::npos) << r.err;
        // Checked after each command, so a command that creates the directory is caught before the
        // next one runs.
        EXPECT_FALSE(fs::exists(machine_.path()));
    }
    // A directory that is no machine is not made into one either.
    fs::create_directory(machine_.path());
    auto r = run({"import", cert("ca.pem"), "--store", "ROOT"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no machine.json"), std::string::npos) << r.err;
    // The refused import must not leave a certificate folder behind in the bare directory.
    EXPECT_FALSE(fs::exists(machine_.path() / "certs"));
}

TEST_F(ZentrelCertTool, HelpAndVersion) {
    auto r = run({"--version"});
    EXPECT_EQ(r.code, 0);
    // rfind with position 0 tests for a prefix, which leaves the version number after it open.
    EXPECT_EQ(r.out.rfind("zentrel-cert (Zentrel Wireless Client Utility) ", 0), 0u) << r.out;
    r = run({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* word : {"list", "import", "delete", "ZENTREL_MACHINE"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    // Usage errors in the style every tool shares.
    r = run({"frobnicate"});
    EXPECT_EQ(r.code, 2);
    // Compared whole, so both the wording and the hint on the second line are fixed.
    EXPECT_EQ(r.err, "zentrel-cert: unknown command 'frobnicate'\nTry 'zentrel-cert --help'.\n");
    r = run({});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "zentrel-cert: no command given\nTry 'zentrel-cert --help'.\n");
    r = run({"delete"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "zentrel-cert: THUMBPRINT is required\nTry 'zentrel-cert --help'.\n");
}

}  // namespace
}  // namespace zentrel::test
