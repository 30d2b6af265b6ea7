// The engineers' tools against a served throw-away machine: what zentrel-oid refuses to send,
// what it shows of a refused request, and the command-line manners every tool shares.
#include <string>
#include <vector>

#include "ServedStoryFixture.h"

namespace {

using namespace zentrel::e2e;

class ToolsStory : public ServedStoryFixture {
protected:
    ToolsStory() : ServedStoryFixture("tools-") {}
    Result oid(const std::vector<std::string>& args) { return run(ZENTREL_OID_BIN, args); }
    // The default machine, served.
    void serveNewMachine() {
        ASSERT_NO_FATAL_FAILURE(init());
        startServing();
    }
    // The driver log once it holds the line of a request made after everything before it.
    std::string driverLogUpToAMarker() {
        EXPECT_EQ(oid({"--raw", "query", "OID_GEN_DRIVER_VERSION"}).exit, 0);
        std::string log;
        EXPECT_TRUE(waitFor([&] {
            log = slurp(machine_ / "log" / "driver.log");
            return log.find(" Q 0x00010110 ") != std::string::npos;
        }));
        return log;
    }
};

TEST_F(ToolsStory, AQueryOfASetOidIsRefusedAndNothingIsSent) {
    serveNewMachine();
    // A query of these would reach the driver as sets of zeros: radio off, region and power reset.
    for (const char* name : {"QU_OID_802_11_SET_RADIO", "QU_OID_802_11_SET_COUNTRY_REGION", "0x0DF10108",
                             "0x0D810102"}) {
        SCOPED_TRACE(name);
        const Result r = oid({"query", name});
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("carries the set bit"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
    }
    const std::string log = driverLogUpToAMarker();
    EXPECT_EQ(log.find(" S "), std::string::npos) << log;
    EXPECT_EQ(oid({"--raw", "query", "QU_OID_802_11_QUERY_RADIO"}).out, "01000000\n");
}

TEST_F(ToolsStory, TooSmallABufferShowsTheSizeTheDriverNeedsAndNoBytes) {
    serveNewMachine();
    const Result r = oid({"query", "OID_802_11_SSID", "8"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out,
              "query OID_802_11_SSID 0x0D010102 on {6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}: refused (error 122): "
              "the driver needs 36 bytes, the buffer has 8\n");
    const Result raw = oid({"--raw", "query", "OID_802_11_SSID", "8"});
    EXPECT_EQ(raw.exit, 1);
    EXPECT_EQ(raw.out, "");  // no untouched bytes passed off as an answer
    EXPECT_NE(raw.err.find("the driver needs 36 bytes"), std::string::npos) << raw.err;
    // With the size it asked for, the same query goes through.
    EXPECT_EQ(oid({"query", "OID_802_11_SSID", "36"}).exit, 0);
}

TEST_F(ToolsStory, AMachineThatNobodyServesIsSaidAsSuch) {
    ASSERT_EQ(sim({"init"}).exit, 0);
    const Result r = oid({"query", "OID_802_11_BSSID"});
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("is `zentrel-sim serve` running on " + machine_.string() + "?"), std::string::npos)
        << r.err;
}

TEST_F(ToolsStory, WithoutAMachineDirectoryZentrelOidSaysWhatToRun) {
    machine_ = base_ / "typo";
    const Result r = oid({"query", "OID_802_11_BSSID"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("zentrel-sim init"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(machine_));
}

TEST_F(ToolsStory, EveryToolAnswersHelpAndVersionInOneStyle) {
    machine_ = base_ / "nowhere";  // none of these needs a machine
    for (const auto& [bin, name] : {std::pair{ZENTREL_OID_BIN, "zentrel-oid"}, {ZENTREL_SIM_BIN, "zentrel-sim"}}) {
        SCOPED_TRACE(name);
        const Result help = run(bin, {"--help"});
        EXPECT_EQ(help.exit, 0);
        EXPECT_NE(help.out.find(std::string("Usage: ") + name), std::string::npos) << help.out;
        const Result version = run(bin, {"--version"});
        EXPECT_EQ(version.exit, 0);
        EXPECT_EQ(version.out.rfind(std::string(name) + " (Zentrel Wireless Client Utility) ", 0), 0u) << version.out;
        const Result bad = run(bin, {"frobnicate"});
        EXPECT_EQ(bad.exit, 2);
        EXPECT_EQ(bad.err, std::string(name) + ": unknown command 'frobnicate'\nTry '" + name + " --help'.\n");
    }
    for (const char* cmd : {"init", "serve", "ctl", "templates"}) {
        const Result help = sim({cmd, "--help"});
        EXPECT_EQ(help.exit, 0) << cmd;
    }
    EXPECT_NE(sim({"ctl", "--help"}).out.find("zentrel-sim ctl bss add JSON"), std::string::npos);
    EXPECT_FALSE(fs::exists(machine_));
}

}  // namespace
