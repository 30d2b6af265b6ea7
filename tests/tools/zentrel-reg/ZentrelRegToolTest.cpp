// The zentrel-reg binary end to end, on throw-away machine directories.
#include <fcntl.h>
#include <gtest/gtest.h>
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

struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << s;
}

class ZentrelRegTool : public ::testing::Test {
protected:
    // Runs the tool on `machine` with the given arguments; output goes through files so that
    // nothing can block.
    ToolRun run(const fs::path& machine, std::vector<std::string> args) {
        fs::path outFile = scratch_.path() / "out", errFile = scratch_.path() / "err";
        pid_t pid = ::fork();
        if (pid == 0) {
            int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, 1);
            ::dup2(e, 2);
            std::string env = "ZENTREL_MACHINE=" + machine.string();
            std::vector<char*> argv{const_cast<char*>(ZENTREL_REG_EXE)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            char* envp[] = {env.data(), nullptr};
            ::execve(ZENTREL_REG_EXE, argv.data(), envp);
            _exit(127);
        }
        ToolRun r;
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readFile(outFile);
        r.err = readFile(errFile);
        return r;
    }
    ToolRun run(std::vector<std::string> args) { return run(machine_.path(), std::move(args)); }

    TempDir machine_;
    TempDir scratch_;
};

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
        ToolRun g = run({"get", "software\\ZENTREL", "value"});
        EXPECT_EQ(g.code, 0) << g.err;
        EXPECT_EQ(g.out, c.printed) << c.set[0];
    }
    // The text is stored without a terminator, as the system writes its values.
    ASSERT_EQ(run({"set", "HKEY_LOCAL_MACHINE\\Software\\Zentrel", "SSID", "REG_SZ", "home"}).code, 0);
    ToolRun e = run({"export", "Software\\Zentrel"});
    ASSERT_EQ(e.code, 0) << e.err;
    EXPECT_NE(e.out.find("\n\"SSID\"=\"home\"\n"), std::string::npos) << e.out;
    EXPECT_NE(e.out.find("\n\"Value\"=hex(7):6f,6e,65,00,74,77,6f,20,77,6f,72,64,73,00,00\n"),
              std::string::npos);
}

TEST_F(ZentrelRegTool, ImportExportRoundTripAcrossMachines) {
    fs::path file = scratch_.path() / "in.reg";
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

    TempDir second;
    writeFile(scratch_.path() / "exported.reg", e.out);
    ASSERT_EQ(run(second.path(), {"import", (scratch_.path() / "exported.reg").string()}).code, 0);
    ToolRun again = run(second.path(), {"export"});
    EXPECT_EQ(again.out, e.out);

    ToolRun one =
        run({"export", "HKLM\\system\\currentcontrolset\\control\\class\\{4D36E972}\\0001\\profile"});
    ASSERT_EQ(one.code, 0) << one.err;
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

TEST_F(ZentrelRegTool, DeleteAndExitCodes) {
    ASSERT_EQ(run({"set", "A\\B", "v", "REG_DWORD", "1"}).code, 0);
    ASSERT_EQ(run({"set", "A\\B", "w", "REG_DWORD", "2"}).code, 0);
    EXPECT_EQ(run({"delete", "HKLM\\A\\B", "V"}).code, 0);
    EXPECT_EQ(run({"get", "A\\B", "v"}).code, 1);
    EXPECT_EQ(run({"get", "A\\B", "w"}).code, 0);
    EXPECT_EQ(run({"delete", "A\\B", "v"}).code, 1);
    EXPECT_EQ(run({"delete", "a"}).code, 0);
    EXPECT_EQ(run({"get", "A\\B", "w"}).code, 1);
    EXPECT_EQ(run({"delete", "A"}).code, 1);
    EXPECT_EQ(run({"export", "A"}).code, 1);

    struct Usage {
        std::vector<std::string> args;
        const char* says;
    } usages[] = {
        {{}, "no command"},
        {{"frobnicate"}, "unknown command"},
        {{"get", "A"}, "get needs KEY and NAME"},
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
    writeFile(hive, std::string(8192, 'x'));
    for (std::vector<std::string> args :
         {std::vector<std::string>{"export"}, {"set", "A", "v", "REG_SZ", "1"}, {"get", "A", "v"}}) {
        ToolRun r = run(args);
        EXPECT_EQ(r.code, 3) << args[0];
        EXPECT_NE(r.err.find(hive.string() + ": not a registry hive"), std::string::npos) << r.err;
    }
    EXPECT_EQ(readFile(hive), std::string(8192, 'x'));
}

}  // namespace
}  // namespace zentrel::test
