// Stories of the real daemon: `zentrel-sim init` and `serve`, driven with `zentrel-oid` and
// `zentrel-sim ctl` as an engineer would. This is the one place where real time passes: the
// daemon runs on the real clock, so the tests wait for it by polling with a deadline.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ServedStoryFixture.h"

namespace {

using namespace zentrel::e2e;
using SteadyClock = std::chrono::steady_clock;

// Runs whole sessions against a live daemon: a story initialises a machine, starts serving, then
// sends requests through short-lived command-line processes and judges their exit codes and
// output. State carries over between these processes only through the daemon and the machine
// directory. Effects that lag behind a request are polled for, and each story ends by stopping the
// daemon and checking what it leaves on disk.
class Story : public ServedStoryFixture {
protected:
    Story() : ServedStoryFixture("") {}

    Result oid(const std::vector<std::string>& args) { return run(ZENTREL_OID_BIN, args); }
};

// Reads the first four bytes of raw hex output as a little-endian number by reversing the byte
// pairs: "02000000" becomes "00000002", so 2. Output that is too short counts as 0, which lets a
// polling loop treat it as an empty list.
std::uint32_t leWord(const std::string& hex) {
    if (hex.size() < 8) return 0;
    return static_cast<std::uint32_t>(
        std::stoul(hex.substr(6, 2) + hex.substr(4, 2) + hex.substr(2, 2) + hex.substr(0, 2), nullptr, 16));
}

TEST_F(Story, AnEngineerScansAndJoinsAnOpenNetworkOfTheDefaultWorld) {
    ASSERT_EQ(sim({"init"}).exit, 0);
    // A second init must refuse to overwrite the machine and point to the option that would.
    Result again = sim({"init"});
    EXPECT_EQ(again.exit, 1);
    EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;

    startServing();
    const fs::path socket = machine_ / "run" / "dev" / "{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}";
    EXPECT_TRUE(fs::exists(socket));
    Result second = sim({"serve"});
    EXPECT_EQ(second.exit, 1);
    EXPECT_NE(second.err.find("already serves"), std::string::npos) << second.err;

    ASSERT_EQ(oid({"set", "OID_802_11_BSSID_LIST_SCAN"}).exit, 0);
    // The scan takes about 1.5 s of real time; the list fills when it ends.
    Result list;
    // Success alone isn't enough, since a query may succeed with a count of 0 before the scan has
    // ended.
    ASSERT_TRUE(waitFor([&] {
        list = oid({"--raw", "query", "OID_802_11_BSSID_LIST"});
        return list.exit == 0 && leWord(list.out) > 0;
    })) << list.out
        << list.err;
    Result view = oid({"query", "OID_802_11_BSSID_LIST"});
    EXPECT_NE(view.out.find("\"Zentrel-Open\""), std::string::npos) << view.out;
    EXPECT_NE(view.out.find("DS parameter set"), std::string::npos) << view.out;

    ASSERT_EQ(oid({"set", "OID_802_11_SSID", ssidPayload("Zentrel-Open")}).exit, 0);
    // The set request returns before the join is complete. A zero word means connected here, and
    // the compared text includes the newline that ends the output.
    ASSERT_TRUE(waitFor([&] {
        Result m = oid({"--raw", "query", "OID_GEN_MEDIA_CONNECT_STATUS"});
        return m.exit == 0 && m.out == "00000000\n";
    }));
    // The stronger of the two Zentrel-Open access points.
    EXPECT_EQ(oid({"--raw", "query", "OID_802_11_BSSID"}).out, "025a00000101\n");
    // The SSID reads back in the 36-byte layout it was set with, a length word and 32 padded
    // bytes.
    EXPECT_EQ(oid({"--raw", "query", "OID_802_11_SSID"}).out, ssidPayload("Zentrel-Open") + "\n");
    auto status = nlohmann::json::parse(sim({"ctl", "status"}).out);
    EXPECT_EQ(status["adapters"][0]["association"]["ssid"], "Zentrel-Open");

    // The driver log follows within moments; every request above is in it.
    std::string log;
    // This query came after both set requests, so once its line is present theirs can be checked
    // without waiting. Set lines carry the OID with 0x00800000 added, and the number after it is
    // the payload length, 0 for the scan.
    EXPECT_TRUE(waitFor([&] {
        log = slurp(machine_ / "log" / "driver.log");
        return log.find(" Q 0x0D010102 36 ok") != std::string::npos;
    })) << log;
    EXPECT_NE(log.find(" S 0x0D81011A 0 ok"), std::string::npos) << log;
    EXPECT_NE(log.find(" S 0x0D810102 36 ok"), std::string::npos) << log;

    ASSERT_EQ(::kill(serve_, SIGTERM), 0);
    // Reaping here resets serve_ to -1, so TearDown has nothing left to kill.
    EXPECT_EQ(exitOf(serve_), 0);
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_FALSE(fs::exists(machine_ / "run" / "sim.sock"));
    EXPECT_EQ(sim({"ctl", "status"}).exit, 3);
}

TEST_F(Story, AnUnpluggedAdapterVanishesUntilItIsPluggedBackIn) {
    ASSERT_EQ(sim({"init", "--template", "two-adapters"}).exit, 0);
    startServing();
    EXPECT_EQ(oid({"--device", "{9C0A7E51-2B3D-4C6E-9F81-A2B3C4D5E6F1}", "--raw", "query",
                   "OID_802_3_CURRENT_ADDRESS"})
                  .out,
              "005a17100033\n");

    ASSERT_EQ(sim({"ctl", "unplug", "qb50-0"}).exit, 0);
    // An absent device gives the same exit code, 3, as a daemon that isn't running.
    EXPECT_EQ(
        oid({"--device", "{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}", "query", "OID_802_3_CURRENT_ADDRESS"})
            .exit,
        3);
    Result refused = sim({"ctl", "unplug", "qb50-0"});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_FALSE(refused.err.empty());
    auto status = nlohmann::json::parse(sim({"ctl", "status"}).out);
    // Only qb50-0 may be reported absent; it stays listed while unplugged.
    for (const auto& a : status["adapters"]) EXPECT_EQ(a["present"], a["name"] != "qb50-0") << a.dump();

    ASSERT_EQ(sim({"ctl", "plug", "qb50-0"}).exit, 0);
    EXPECT_EQ(oid({"--device", "{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}", "--raw", "query",
                   "OID_802_3_CURRENT_ADDRESS"})
                  .out,
              "005a1750000a\n");

    ASSERT_EQ(sim({"ctl", "stop"}).exit, 0);
    // The stop command can return before the daemon has exited, so the directory is inspected only
    // after the process is gone.
    EXPECT_EQ(exitOf(serve_), 0);
    EXPECT_TRUE(fs::is_empty(machine_ / "run" / "dev"));
}

}  // namespace
