// The zentrel-reg binary end to end, on throw-away machine directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestMachine.h"

namespace zentrel::test {
namespace {

namespace fs = std::filesystem;

// Result of one run; -1 stands for a tool that was ended by a signal instead of exiting.
struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Binary mode keeps the bytes as they are; a missing file gives an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the file's whole content. Binary mode matters because the tests write CR, NUL and
// UTF-16 bytes that must arrive unchanged. The stream closes on return, so the tool started next
// sees all of it.
void writeFile(const fs::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << s;
}

// What `zentrel-sim init` leaves that the tool looks for: the directory and its machine.json.
void makeMachine(const fs::path& dir) {
    // Does nothing when the directory is already there, so this also serves an existing TempDir or
    // a fresh mount point.
    fs::create_directories(dir);
    writeFile(dir / "machine.json", "{}\n");
}

// How the tool is started besides its arguments.
struct RunAs {
    uid_t uid = 0;                // 0: as this process; else that user (when this process is root)
    std::size_t diskBytes = 0;    // 0: as it is; else the machine directory is a file system of
                                  // this size of its own, with an empty machine.json (a full disk)
    std::string stdinFile;        // standard input from this file; else none
};

class ZentrelRegTool : public ::testing::Test {
protected:
    // Tests start from a machine with no registry.db; the hive appears with the first command that
    // makes one.
    void SetUp() override { makeMachine(machine_.path()); }

    // Runs the tool on `machine` with the given arguments; output goes through files so that
    // nothing can block.
    ToolRun run(const fs::path& machine, std::vector<std::string> args, RunAs as = {}) {
        // Kept outside the machine directory, so that a full or read-only machine cannot spoil the
        // capture. Both files are overwritten by the next run.
        fs::path outFile = scratch_.path() / "out", errFile = scratch_.path() / "err";
        pid_t pid = ::fork();
        if (pid == 0) {
            // Opened before the mount and the change of user below: the descriptors stay usable
            // whatever rights the child has afterwards.
            int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            ::dup2(o, 1);
            ::dup2(e, 2);
            if (!as.stdinFile.empty()) ::dup2(::open(as.stdinFile.c_str(), O_RDONLY), 0);
            // The child gets a mount namespace of its own, and making the whole tree private keeps
            // the new mount from spreading back to the system. The small file system goes away
            // with the child, so the test process does not see what the tool wrote there.
            if (as.diskBytes) {
                const std::string size = "size=" + std::to_string(as.diskBytes);
                if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount("tmpfs", machine.c_str(), "tmpfs", 0, size.c_str()) != 0)
                    _exit(125);  // no mount namespace here
                // The new file system hides the directory below it, including the machine.json
                // that SetUp wrote.
                makeMachine(machine);
            }
            // The group has to change first, because after setuid the process no longer has the
            // right to change it. Exit code 126 tells this failure from the tool's own codes.
            if (as.uid && (::setgid(as.uid) != 0 || ::setuid(as.uid) != 0)) _exit(126);
            // The one variable the tool gets; the rest of the test's environment stays out.
            std::string env = "ZENTREL_MACHINE=" + machine.string();
            std::vector<char*> argv{const_cast<char*>(ZENTREL_REG_EXE)};
            for (auto& a : args) argv.push_back(a.data());
            // execve finds the end of the list by this null pointer.
            argv.push_back(nullptr);
            char* envp[] = {env.data(), nullptr};
            ::execve(ZENTREL_REG_EXE, argv.data(), envp);
            // execve returns only on failure, and _exit then skips the test process's copied exit
            // handlers.
            _exit(127);
        }
        ToolRun r;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // WEXITSTATUS has a meaning only for a normal exit, so a signal is reported as -1.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readFile(outFile);
        r.err = readFile(errFile);
        return r;
    }
    // For the usual case: the fixture's own machine, the same user and no special input.
    ToolRun run(std::vector<std::string> args) { return run(machine_.path(), std::move(args)); }

    TempDir machine_;
    TempDir scratch_;
};

// Writes one value again and again with a different type and reads it back, so each case also
// replaces data of another type or length.
TEST_F(ZentrelRegTool, SetThenGetPrintsEachType) {
    struct Case {
        std::vector<std::string> set;
        std::string printed;
    } cases[] = {
        {{"REG_SZ", "hello world"}, "hello world\n"},
        {{"REG_SZ", ""}, "\n"},
        {{"REG_DWORD", "42"}, "42\n"},
        {{"REG_DWORD", "0xFFFFFFFF"}, "4294967295\n"},
        {{"REG_BINARY", "01,02,ff"}, "0102ff\n"},
        {{"REG_BINARY", "00 A0"}, "00a0\n"},
        {{"REG_BINARY"}, "\n"},
        {{"REG_MULTI_SZ", "one", "two words"}, "one\ntwo words\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"set", "HKLM\\Software\\Zentrel", "Value"};
        args.insert(args.end(), c.set.begin(), c.set.end());
        ToolRun s = run(args);
        ASSERT_EQ(s.code, 0) << s.err;
        // Written with the HKLM prefix and read without it in other letter case: both spellings
        // must reach the same key and value.
        ToolRun g = run({"get", "software\\ZENTREL", "value"});
        EXPECT_EQ(g.code, 0) << g.err;
        EXPECT_EQ(g.out, c.printed) << c.set[0];
    }
    // The text is stored without a terminator, as the system writes its values.
    ASSERT_EQ(run({"set", "HKEY_LOCAL_MACHINE\\Software\\Zentrel", "SSID", "REG_SZ", "home"}).code, 0);
    // "Value" still holds the last case, the two strings.
    ToolRun e = run({"export", "Software\\Zentrel"});
    ASSERT_EQ(e.code, 0) << e.err;
    EXPECT_NE(e.out.find("\n\"SSID\"=\"home\"\n"), std::string::npos) << e.out;
    // One byte per character: "one" is 6f,6e,65 and its 00, then "two words" and its 00, and a
    // last 00 that ends the list.
    EXPECT_NE(e.out.find("\n\"Value\"=hex(7):6f,6e,65,00,74,77,6f,20,77,6f,72,64,73,00,00\n"),
              std::string::npos);
}

TEST_F(ZentrelRegTool, ImportExportRoundTripAcrossMachines) {
    fs::path file = scratch_.path() / "in.reg";
    // "Odd" is text with a NUL inside (61,00,62), which a quoted string cannot carry, so it tests
    // that export falls back to bytes for it. The second section creates Profile and Station
    // merely as parents of HOME.
    writeFile(file,
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4d36e972}\\0001]\r\n"
              "\"NetCfgInstanceId\"=\"{1234}\"\r\n"
              "\"CCX2Control\"=dword:00000003\r\n"
              "\"Bin\"=hex:00,ff\r\n"
              "\"Odd\"=hex(1):61,00,62\r\n"
              "@=\"dflt\"\r\n"
              "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4d36e972}"
              "\\0001\\Profile\\Station\\HOME]\r\n"
              "\"SSID\"=\"home\"\r\n");
    ToolRun i = run({"import", file.string()});
    ASSERT_EQ(i.code, 0) << i.err;
    ToolRun e = run({"export"});
    ASSERT_EQ(e.code, 0) << e.err;

    // A second, empty machine shows that the exported text alone is enough to rebuild the
    // registry.
    TempDir second;
    makeMachine(second.path());
    writeFile(scratch_.path() / "exported.reg", e.out);
    ASSERT_EQ(run(second.path(), {"import", (scratch_.path() / "exported.reg").string()}).code, 0);
    ToolRun again = run(second.path(), {"export"});
    // Byte for byte the same, which also requires a stable order of keys and values.
    EXPECT_EQ(again.out, e.out);

    // Asked for in lower case; the output must show the names as they were first written.
    ToolRun one =
        run({"export", "HKLM\\system\\currentcontrolset\\control\\class\\{4D36E972}\\0001\\profile"});
    ASSERT_EQ(one.code, 0) << one.err;
    // Profile and Station hold no values but still get their own section, and the sibling values
    // of 0001 stay out.
    EXPECT_EQ(one.out,
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4d36e972}\\0001\\Profile]\n\n"
              "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4d36e972}"
              "\\0001\\Profile\\Station]\n\n"
              "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4d36e972}"
              "\\0001\\Profile\\Station\\HOME]\n"
              "\"SSID\"=\"home\"\n\n");
    ToolRun g = run({"get", "System\\CurrentControlSet\\Control\\Class\\{4d36e972}\\0001", "Odd"});
    EXPECT_EQ(g.out, "a\n");  // text up to the first NUL
}

// The third line of the file is a valid change to an existing value and the fourth is broken. An
// import that applied lines as it read them would leave "new" behind.
TEST_F(ZentrelRegTool, BadImportNamesTheLineExitsTwoAndChangesNothing) {
    ASSERT_EQ(run({"set", "Keep", "v", "REG_SZ", "old"}).code, 0);
    std::string before = run({"export"}).out;
    fs::path file = scratch_.path() / "bad.reg";
    writeFile(file,
              "Windows Registry Editor Version 5.00\n"
              "[HKEY_LOCAL_MACHINE\\Keep]\n"
              "\"v\"=\"new\"\n"
              "\"w\"=dword:xyz\n");
    ToolRun r = run({"import", file.string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, file.string() + ":4: dword: needs 1 to 8 hexadecimal digits, found 'x'\n");
    EXPECT_EQ(run({"export"}).out, before);

    ToolRun missing = run({"import", (scratch_.path() / "nope.reg").string()});
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("nope.reg: cannot open"), std::string::npos) << missing.err;
}

// Keeps two failures apart: exit code 1 for a key or value that is not there, 2 for a command that
// is wrong in itself.
TEST_F(ZentrelRegTool, DeleteAndExitCodes) {
    ASSERT_EQ(run({"set", "A\\B", "v", "REG_DWORD", "1"}).code, 0);
    ASSERT_EQ(run({"set", "A\\B", "w", "REG_DWORD", "2"}).code, 0);
    // "V" removes "v", as names ignore case, and the next two lines check that its neighbour "w"
    // survives.
    EXPECT_EQ(run({"delete", "HKLM\\A\\B", "V"}).code, 0);
    EXPECT_EQ(run({"get", "A\\B", "v"}).code, 1);
    EXPECT_EQ(run({"get", "A\\B", "w"}).code, 0);
    EXPECT_EQ(run({"delete", "A\\B", "v"}).code, 1);
    // Deleting a key takes its subkeys along: A\B and its value "w" are gone afterwards.
    EXPECT_EQ(run({"delete", "a"}).code, 0);
    EXPECT_EQ(run({"get", "A\\B", "w"}).code, 1);
    EXPECT_EQ(run({"delete", "A"}).code, 1);
    EXPECT_EQ(run({"export", "A"}).code, 1);

    // `says` is a part of the message, enough to tell which check refused the command. The number
    // 4294967296 is one more than 32 bits can hold, a lone "0" is half a byte, and "HKLM" without
    // a subkey would mean the whole registry.
    struct Usage {
        std::vector<std::string> args;
        const char* says;
    } usages[] = {
        {{}, "no command"},
        {{"frobnicate"}, "unknown command"},
        {{"get", "A"}, "NAME is required"},
        {{"set", "A", "v", "REG_DWORD", "4294967296"}, "REG_DWORD needs a number"},
        {{"set", "A", "v", "REG_DWORD", "-1"}, "REG_DWORD needs a number"},
        {{"set", "A", "v", "REG_BINARY", "0"}, "REG_BINARY needs"},
        {{"set", "A", "v", "REG_QWORD", "1"}, "unknown TYPE"},
        {{"delete", "HKLM"}, "refusing to delete"},
    };
    for (const auto& u : usages) {
        ToolRun r = run(u.args);
        EXPECT_EQ(r.code, 2) << u.says;
        EXPECT_NE(r.err.find(u.says), std::string::npos) << r.err;
    }
    ToolRun help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("REG_MULTI_SZ"), std::string::npos);
}

TEST_F(ZentrelRegTool, DamagedHiveExitsThreeAndIsLeftAlone) {
    fs::path hive = machine_.path() / "registry.db";
    // Larger than zero and plainly no hive, so the refusal has to come from the content and not
    // from the size.
    writeFile(hive, std::string(8192, 'x'));
    for (std::vector<std::string> args :
         {std::vector<std::string>{"export"}, {"set", "A", "v", "REG_SZ", "1"}, {"get", "A", "v"}}) {
        ToolRun r = run(args);
        EXPECT_EQ(r.code, 3) << args[0];
        EXPECT_NE(r.err.find(hive.string() + ": not a registry hive"), std::string::npos) << r.err;
    }
    // Even the set command must not have repaired or replaced the file.
    EXPECT_EQ(readFile(hive), std::string(8192, 'x'));
}

TEST_F(ZentrelRegTool, WithoutAMachineDirectoryEveryCommandSaysWhatToRunAndMakesNothing) {
    // Never created, so it stands for a mistyped ZENTREL_MACHINE.
    const fs::path nowhere = scratch_.path() / "typo";
    const fs::path bare = scratch_.path() / "bare";  // a directory, but not one init made
    fs::create_directories(bare);
    for (const fs::path& dir : {nowhere, bare}) {
        for (std::vector<std::string> args : {std::vector<std::string>{"export"},
                                              {"get", "A", "v"},
                                              {"set", "A", "v", "REG_SZ", "1"},
                                              {"delete", "A"}}) {
            // All four commands are tried, reading and writing ones alike, since opening a hive
            // for reading could create it too.
            ToolRun r = run(dir, args);
            EXPECT_EQ(r.code, 1) << dir << " " << args[0];
            EXPECT_EQ(r.out, "") << args[0];
            // Naming the directory lets the user see which path was looked at.
            EXPECT_NE(r.err.find(dir.string()), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("zentrel-sim init"), std::string::npos) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_FALSE(fs::exists(bare / "registry.db"));
}

TEST_F(ZentrelRegTool, ADamagedMachineJsonIsNamedWithItsProblem) {
    // Valid JSON of the wrong shape: "groups" is a string where a list is needed. The message must
    // therefore name the field, not report a syntax error.
    writeFile(machine_.path() / "machine.json", "{\"user\": {\"groups\": \"S-1-5-32-544\"}}");
    ToolRun r = run({"export"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find((machine_.path() / "machine.json").string() + ": \"groups\" must be a list"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
}

TEST_F(ZentrelRegTool, ImportOfADirectoryIsRefusedWithoutAnAbort) {
    ToolRun r = run({"import", scratch_.path().string()});
    // An abort would end the tool by a signal, which run() reports as -1 and not as 2.
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "zentrel-reg: " + scratch_.path().string() + ": is a directory, not a .reg file\n");
}

TEST_F(ZentrelRegTool, ImportRefusesNamesThatExportCouldNotWrite) {
    ASSERT_EQ(run({"set", "Keep", "v", "REG_SZ", "old"}).code, 0);
    const std::string before = run({"export"}).out;
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    // The NUL is added through std::string(1, '\0') because a string made from a plain literal
    // would stop at it.
    struct Case {
        std::string body;
        int line;
        const char* says;
    } cases[] = {
        {"[HKEY_LOCAL_MACHINE\\Keep]\n\"a" + std::string(1, '\0') + "b\"=\"x\"\n", 4, "a value name holds NUL"},
        {"[HKEY_LOCAL_MACHINE\\Keep]\n\"a\rb\"=\"x\"\n", 4, "a value name holds NUL or CR"},
        {"[HKEY_LOCAL_MACHINE\\Keep\\a" + std::string(1, '\0') + "b]\n", 3, "a key name holds NUL"},
    };
    const fs::path file = scratch_.path() / "names.reg";
    for (const auto& c : cases) {
        writeFile(file, header + c.body);
        ToolRun r = run({"import", file.string()});
        EXPECT_EQ(r.code, 2) << c.says;
        // Both messages begin with "a value name" or "a key name", so cutting at ": a " leaves
        // just the file and line to compare.
        EXPECT_EQ(r.err.substr(0, r.err.find(": a ")), file.string() + ":" + std::to_string(c.line)) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Export must still succeed and give the same text, which shows that no part of the
        // refused file was stored.
        ToolRun e = run({"export"});
        EXPECT_EQ(e.code, 0) << e.err;
        EXPECT_EQ(e.out, before);
    }
    // Neither can set make such a name.
    EXPECT_EQ(run({"set", "Keep", "a\rb", "REG_SZ", "x"}).code, 2);
    EXPECT_EQ(run({"export"}).out, before);
}

// The registry editor's own files: UTF-16LE with a byte order mark, CR LF, and the text of its
// hex(2) and hex(7) values in UTF-16LE as well.
std::string utf16le(const std::string& ascii) {
    std::string out;
    // Puts a zero byte after each character, so "A" becomes 41 00. This holds for ASCII input
    // alone; the tests add other characters as ready-made bytes.
    for (unsigned char c : ascii) {
        out += static_cast<char>(c);
        out += '\0';
    }
    return out;
}

TEST_F(ZentrelRegTool, ImportReadsTheRegistryEditorsUtf16Files) {
    // FF FE is the byte order mark, left outside utf16le because it is no ASCII text. The literal
    // breaks off after "caf" so that the accented letter can follow as raw bytes.
    std::string text = "\xFF\xFE" + utf16le("Windows Registry Editor Version 5.00\r\n\r\n"
                                            "[HKEY_LOCAL_MACHINE\\Software\\Zentrel]\r\n"
                                            "\"Name\"=\"caf");
    // The length is given because the second byte is NUL and would otherwise end the string.
    text += std::string("\xE9\x00", 2);  // U+00E9 as UTF-16LE
    text += utf16le("\"\r\n\"Count\"=dword:0000002a\r\n"
                    // "ab", "", "c" as the editor writes a REG_MULTI_SZ: UTF-16LE, double-NUL end
                    "\"List\"=hex(7):61,00,62,00,00,00,00,00,63,00,00,00,00,00\r\n");
    const fs::path file = scratch_.path() / "editor.reg";
    writeFile(file, text);
    ToolRun r = run({"import", file.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // The letter went in as the UTF-16 unit E9 00 and comes out in UTF-8 as C3 A9.
    EXPECT_EQ(run({"get", "Software\\Zentrel", "Name"}).out, "caf\xC3\xA9\n");
    EXPECT_EQ(run({"get", "Software\\Zentrel", "Count"}).out, "42\n");
    // The empty string in the middle prints as an empty line; the final pair of zero bytes ends
    // the list and prints nothing.
    EXPECT_EQ(run({"get", "Software\\Zentrel", "List"}).out, "ab\n\nc\n");

    // Half a character, or a lone surrogate, is named with its line.
    writeFile(file, "\xFF\xFE" + utf16le("Windows Registry Editor Version 5.00\r\n") + std::string("\x00\xD8", 2));
    r = run({"import", file.string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, file.string() + ":2: not valid UTF-16LE text\n");
}

TEST_F(ZentrelRegTool, SetTakesItsDataFromStandardInputSoNoSecretIsAnArgument) {
    const fs::path input = scratch_.path() / "in";
    struct Case {
        const char* type;
        const char* in;
        const char* printed;
    } cases[] = {
        {"REG_SZ", "a secret pass-phrase\n", "a secret pass-phrase\n"},
        {"REG_SZ", "no newline", "no newline\n"},
        {"REG_MULTI_SZ", "a\nb c\n", "a\nb c\n"},
        {"REG_DWORD", "0x10\n", "16\n"},
    };
    for (const auto& c : cases) {
        writeFile(input, c.in);
        RunAs as;
        as.stdinFile = input.string();
        // "-" in the place of the data makes set read it from standard input.
        ToolRun r = run(machine_.path(), {"set", "S", "v", c.type, "-"}, as);
        ASSERT_EQ(r.code, 0) << c.type << r.err;
        EXPECT_EQ(run({"get", "S", "v"}).out, c.printed) << c.type;
    }
}

// An empty string inside a list looks like the list's end, so printing must go by the length of
// the data and not stop at the first double NUL.
TEST_F(ZentrelRegTool, GetOfAMultiStringPrintsEveryStringEmptyOnesToo) {
    const fs::path file = scratch_.path() / "multi.reg";
    struct Case {
        const char* hex;
        const char* printed;
    } cases[] = {
        {"61,00,00,62,00,00", "a\n\nb\n"},  // an empty string before the last
        {"61,00,62,00,00", "a\nb\n"},
        {"61,00", "a\n"},  // without the list's own terminator
        {"00,00", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // No byte order mark here, so the hex bytes count as one byte per character, unlike in the
        // registry editor's files. 61,00,00,62,00,00 is then "a", an empty string, "b" and the end
        // of the list.
        writeFile(file, std::string("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\M]\n\"v\"=hex(7):") +
                            c.hex + "\n");
        ASSERT_EQ(run({"import", file.string()}).code, 0) << c.hex;
        ToolRun g = run({"get", "M", "v"});
        // A list without strings still exists: get prints nothing but succeeds.
        EXPECT_EQ(g.code, 0);
        EXPECT_EQ(g.out, c.printed) << c.hex;
    }
}

TEST_F(ZentrelRegTool, HelpAndVersionOfEveryCommand) {
    ToolRun v = run({"--version"});
    EXPECT_EQ(v.code, 0);
    // Checks the prefix and leaves the version number open.
    EXPECT_EQ(v.out.rfind("zentrel-reg (Zentrel Wireless Client Utility) ", 0), 0u) << v.out;
    for (const char* cmd : {"import", "export", "get", "set", "delete"}) {
        ToolRun h = run({cmd, "--help"});
        EXPECT_EQ(h.code, 0) << cmd;
        // The command's own help must name the command, which the general help text for the whole
        // tool might not do in this form.
        EXPECT_NE(h.out.find(std::string("zentrel-reg ") + cmd), std::string::npos) << h.out;
    }
    ToolRun bad = run({"export", "--frob"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("Try 'zentrel-reg --help'."), std::string::npos) << bad.err;
}

// Why a hive does not open, told apart: empty, no right, full disk; only damage is answered
// with the advice to replace the machine.
TEST_F(ZentrelRegTool, AnEmptyHiveIsRefusedNotTakenForANewOne) {
    // A file of zero bytes, unlike a missing one, must not be filled with a new registry.
    writeFile(machine_.path() / "registry.db", "");
    for (std::vector<std::string> args : {std::vector<std::string>{"export"}, {"set", "A", "v", "REG_SZ", "1"}}) {
        ToolRun r = run(args);
        EXPECT_EQ(r.code, 3) << args[0];
        EXPECT_NE(r.err.find("registry.db: the registry hive is empty (0 bytes)"), std::string::npos) << r.err;
    }
    // Checked after both commands, so neither export nor set has written to it.
    EXPECT_EQ(fs::file_size(machine_.path() / "registry.db"), 0u);
}

TEST_F(ZentrelRegTool, AReadOnlyMachineDirectoryIsAMissingRightNotDamage) {
    // Makes a sound hive first, so that the failure below can come only from the missing right.
    ASSERT_EQ(run({"set", "A", "v", "REG_SZ", "1"}).code, 0);
    // Closed cleanly: only registry.db is left, and the hive needs its side files made again.
    ASSERT_FALSE(fs::exists(machine_.path() / "registry.db-wal"));
    RunAs as;
    // Permission bits do not hold root back, so the two cases need different ways to take the
    // right away.
    if (::geteuid() == 0) {
        // root may write anywhere: be another user, who may read but not write the directory
        as.uid = 65534;
        fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::others_exec);
        fs::permissions(machine_.path().parent_path(), fs::perms::owner_all | fs::perms::others_exec);
        // Others may enter and list the directory but not make files in it.
        fs::permissions(machine_.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        // The hive file itself stays writable, which leaves the directory as the one thing that
        // lacks a right.
        fs::permissions(machine_.path() / "registry.db", fs::perms::all);
        fs::permissions(machine_.path() / "machine.json", fs::perms::all);
    } else {
        // For an ordinary user it is enough to drop the owner's own right to write.
        fs::permissions(machine_.path(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    ToolRun r = run(machine_.path(), {"get", "A", "v"}, as);
    // Given back before the checks, because TempDir cannot delete the files in a directory it may
    // not write to.
    fs::permissions(machine_.path(), fs::perms::owner_all);
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("no right to make files in " + machine_.path().string()), std::string::npos) << r.err;
    // Advice to replace the machine would cost the user a registry that is intact.
    EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("--force"), std::string::npos) << r.err;
}

TEST_F(ZentrelRegTool, AFullDiskIsSaidAsSuch) {
    RunAs as;
    // 65536 bytes in all, so the 120000 characters of the value cannot fit whatever else is
    // stored.
    as.diskBytes = 64 * 1024;  // room for a new hive, not for the value below
    ToolRun r = run(machine_.path(), {"set", "A", "big", "REG_SZ", std::string(120000, 'a')}, as);
    // 125 is the code run() uses when the namespace or the mount was refused, as for a user
    // without the right to it. The test is then skipped, since the tool was not started at all.
    if (r.code == 125) GTEST_SKIP() << "no mount namespace for a small file system";
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("': disk full\n"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zentrel::test
