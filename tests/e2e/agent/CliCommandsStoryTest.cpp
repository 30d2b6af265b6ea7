// zentrel-cli builds only the command group its command line names: every command the help
// lists still answers its own --help and its usage errors, and a status with the agent away
// says so, whichever group is built.
#include <sstream>

#include "../AgentStoryFixture.h"

namespace zentrel::e2e {
namespace {

class CliCommands : public AgentStoryFixture {
protected:
    CliCommands() : AgentStoryFixture("cli-commands") {}
};

TEST_F(CliCommands, EveryListedCommandAnswersItsHelpAndItsUsageErrors) {
    const Result help = cli({"--help"});
    ASSERT_EQ(help.exit, 0);
    std::istringstream lines(help.out.substr(help.out.find("Subcommands:")));
    std::vector<std::string> commands;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        if (line.rfind("  ", 0) == 0 && words >> first) commands.push_back(first);
    }
    EXPECT_GE(commands.size(), 11u) << help.out;
    for (const std::string& cmd : commands) {
        const Result one = cli({cmd, "--help"});
        EXPECT_EQ(one.exit, 0) << cmd << ": " << one.err;
        EXPECT_NE(one.out.find("Usage: zentrel-cli " + cmd), std::string::npos) << one.out;
    }
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"profile", "activate"}, "zentrel-cli: NAME is required\nTry 'zentrel-cli --help'.\n"},
        {{"status", "extra"}, "zentrel-cli: The following argument was not expected: extra\nTry 'zentrel-cli --help'.\n"},
        {{"stauts"}, "zentrel-cli: unknown command 'stauts'\nTry 'zentrel-cli --help'.\n"},
    };
    for (const Case& c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.exit, 2) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    ASSERT_NO_FATAL_FAILURE(init());
    const Result away = cli({"status"});  // no agent runs on this machine
    EXPECT_EQ(away.exit, 1);
    EXPECT_NE(away.err.find("the agent is not running"), std::string::npos) << away.err;
}

}  // namespace
}  // namespace zentrel::e2e
