// The daemon hosting a machine: device and control sockets, devices.json and ipinfo.json kept in
// step, the driver log, Zero Configuration steering, and serving on through hostile clients.
// The simulator runs on the test's virtual clock; the sockets are real.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "CtlChannel.h"
#include "CtlCommand.h"
#include "Daemon.h"
#include "MachineInit.h"
#include "OtherUser.h"
#include "TestMachine.h"
#include "adapter/OidCatalog.h"
#include "platform/device/Device.h"
#include "platform/device/DeviceFrame.h"
#include "platform/devices/DeviceSet.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/services/ServiceManager.h"
#include "platform/system/IpAdapters.h"
#include "platform/system/Machine.h"

namespace zentrel::sim {
namespace {

namespace fs = std::filesystem;

// Drives a Daemon from the outside, through its real sockets, while the simulated radio runs on
// the test's clock. The fixture makes a machine from the world below and starts a daemon in this
// process. request() then speaks to the adapter's device socket and ctl() to the control socket,
// and the tests compare the answers with the files, registry and service state in the machine
// directory. Platform calls read whichever machine sys::setMachineDir named last, so it is set
// before they are used. Nothing on air completes until clock_ is advanced.
constexpr const char* kGuid = "{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}";  // xp-admin's adapter
// The adapter's driver key. Tests store SSID and region values here for the driver to pick up.
constexpr const char* kAdapterKey =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0007";

// Tests depend on these values: the MAC's last byte 0A, the two BSS entries, the addresses handed
// out by Zentrel-Open, and Cafe being bss[1].
constexpr const char* kWorld = R"({
  "seed": 3,
  "adapters": [
    {"name": "qb50-0", "family": 4, "hardwareId": "PCI\\VEN_5A17&DEV_0500&SUBSYS_00015A17&REV_01",
     "mac": "00:0C:5A:17:50:0A"}
  ],
  "bss": [
    {"bssid": "02:00:00:00:00:01", "ssid": "Zentrel-Open", "channel": 6, "rssi": -50, "jitter": 0,
     "ip": {"address": "192.168.7.20", "mask": "255.255.255.0", "gateway": "192.168.7.1"}, "apIp": "192.168.7.1"},
    {"bssid": "02:00:00:00:00:02", "ssid": "Cafe", "channel": 11, "rssi": -70}
  ]
})";

// A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Connects without the client library, so that tests can send broken frames or nothing. The caller
// owns the descriptor and must close it; -1 means no connection.
int rawConnect(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr starts zeroed and one byte is left out of the copy, so the path stays terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class DaemonTest : public test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The stream closes at the end of the statement, which puts the whole text on disk before
        // initMachine opens it.
        std::ofstream(machine() / "world.src.json") << kWorld;
        InitOptions o;
        o.machineDir = dir();
        o.world = (machine() / "world.src.json").string();
        std::string error;
        ASSERT_EQ(initMachine(o, error), InitResult::kOk) << error;
        daemon_ = std::make_unique<Daemon>(dir(), clock_);
        ASSERT_EQ(daemon_->start(error), Daemon::Start::kOk) << error;
    }
    void TearDown() override {
        // Ends the daemon while its directory and clock are still there.
        daemon_.reset();
        MachineTest::TearDown();
    }
    fs::path dir() const { return machine() / "m"; }
    // An adapter's socket is named after its GUID, so its existence shows whether the adapter is
    // being served.
    fs::path deviceSocket() const { return dir() / "run" / "dev" / kGuid; }

    // One request the way the utility's OID layer makes it: open, control call, close.
    bool request(std::uint32_t oid, std::vector<std::uint8_t>& payload, dev::Error* errorOut = nullptr) {
        dev::Device d;
        dev::Error error = dev::kOk;
        bool ok = dev::Device::open(std::string("\\\\.\\") + kGuid, dev::kAccessNone, dev::kShareRead,
                                    dev::kOpenExisting, d, error);
        std::uint32_t returned = 0;
        if (ok) {
            // The OID goes out least significant byte first: 0x01010102 becomes 02 01 01 01, the
            // same four bytes the raw frames below carry.
            const std::uint8_t in[4] = {std::uint8_t(oid), std::uint8_t(oid >> 8), std::uint8_t(oid >> 16),
                                        std::uint8_t(oid >> 24)};
            ok = d.ioControl(dev::kIoctlNdisQueryGlobalStats, in, 4, payload.data(),
                             static_cast<std::uint32_t>(payload.size()), &returned, error);
        }
        // Holds kOk after a success, otherwise the error of the step that failed, open or control
        // call.
        if (errorOut) *errorOut = error;
        return ok;
    }
    // Serves as the sign of life in many tests. The buffer starts as zeros, so a call that reports
    // success without writing the address still gives false.
    bool queryMac(dev::Error* error = nullptr) {
        std::vector<std::uint8_t> mac(6);
        return request(OID_802_3_CURRENT_ADDRESS, mac, error) && mac[5] == 0x0A;
    }

    // The words must form a valid command: a test that wants a refusal expects it from the daemon,
    // not from the parser. The answer carries "result" on success and "error" on refusal.
    CtlResult ctl(const std::vector<std::string>& words, nlohmann::json* answer = nullptr) {
        std::string error;
        auto req = parseCtlCommand(words, error);
        EXPECT_TRUE(req) << error;
        nlohmann::json a;
        CtlResult r = ctlCall(dir() / "run" / "sim.sock", *req, a);
        if (answer) *answer = a;
        return r;
    }
    nlohmann::json status() {
        nlohmann::json a;
        EXPECT_EQ(ctl({"status"}, &a), CtlResult::kOk);
        return a["result"];
    }
    // Looks through the platform's device list, as a program on the machine would. A device that
    // is missing from the list and one that is listed as not present both give false.
    bool devicePresent() {
        std::vector<devs::DeviceEntry> list;
        sys::setMachineDir(dir());
        devs::listDevices(list);
        return list.size() == 1 && list[0].present;
    }

    std::unique_ptr<Daemon> daemon_;
};

TEST_F(DaemonTest, ServesEachPresentAdapterOncePerMachineAndRemovesItsSocketsOnStop) {
    EXPECT_TRUE(fs::exists(deviceSocket()));
    EXPECT_TRUE(fs::exists(dir() / "run" / "sim.sock"));
    EXPECT_TRUE(queryMac());

    // A second daemon on the same directory has to notice the first and leave its sockets alone.
    Daemon second(dir(), clock_);
    std::string error;
    EXPECT_EQ(second.start(error), Daemon::Start::kAlreadyServing);
    EXPECT_NE(error.find("already serves"), std::string::npos) << error;
    EXPECT_TRUE(queryMac()) << "the refused second instance must not disturb the first";

    daemon_->stop();
    EXPECT_FALSE(fs::exists(deviceSocket()));
    EXPECT_FALSE(fs::exists(dir() / "run" / "sim.sock"));
    dev::Error e = dev::kOk;
    EXPECT_FALSE(queryMac(&e));
    nlohmann::json a;
    // kNoDaemon is distinct from kRefused: nobody answered, as opposed to a daemon that said no.
    EXPECT_EQ(ctl({"status"}, &a), CtlResult::kNoDaemon);
}

TEST_F(DaemonTest, ControlCommandsChangeTheMachineOrSayWhyNot) {
    auto st = status();
    ASSERT_EQ(st["adapters"].size(), 1u);
    EXPECT_EQ(st["adapters"][0]["name"], "qb50-0");
    EXPECT_EQ(st["adapters"][0]["mac"], "00-0C-5A-17-50-0A");
    EXPECT_EQ(st["bss"].size(), 2u);

    // Unplug: the device leaves enumeration and its socket goes; plug brings both back.
    EXPECT_EQ(ctl({"unplug", "qb50-0"}), CtlResult::kOk);
    EXPECT_FALSE(fs::exists(deviceSocket()));
    EXPECT_FALSE(devicePresent());
    EXPECT_FALSE(queryMac());
    nlohmann::json a;
    // Repeating the command is an error and not a silent success, so a script learns that the
    // adapter was already out.
    EXPECT_EQ(ctl({"unplug", "qb50-0"}, &a), CtlResult::kRefused);
    EXPECT_NE(a["error"].get<std::string>().find("not plugged in"), std::string::npos);
    EXPECT_EQ(ctl({"plug", "qb50-0"}), CtlResult::kOk);
    EXPECT_TRUE(devicePresent());
    EXPECT_TRUE(queryMac());
    EXPECT_EQ(ctl({"plug", "qb99-0"}, &a), CtlResult::kRefused);
    EXPECT_NE(a["error"].get<std::string>().find("qb99-0"), std::string::npos);

    // Faults: the next request of the OID fails, the one after succeeds; not ready fails all.
    EXPECT_EQ(ctl({"fail", "0x01010102", "1"}), CtlResult::kOk);
    EXPECT_FALSE(queryMac());
    EXPECT_TRUE(queryMac());
    EXPECT_EQ(ctl({"notready", "on"}), CtlResult::kOk);
    EXPECT_FALSE(queryMac());
    EXPECT_EQ(ctl({"notready", "off"}), CtlResult::kOk);
    EXPECT_TRUE(queryMac());

    // The radio world.
    EXPECT_EQ(ctl({"bss", "add", R"({"bssid": "02:00:00:00:00:03", "ssid": "Lab", "channel": 1})"}),
              CtlResult::kOk);
    EXPECT_EQ(ctl({"bss", "set", "02:00:00:00:00:03", "rssi=-80"}), CtlResult::kOk);
    // The refused change leaves the BSS in place, which the count of 3 below confirms: two from
    // the world plus Lab.
    EXPECT_EQ(ctl({"bss", "set", "02:00:00:00:00:03", "channel=99"}, &a), CtlResult::kRefused);
    EXPECT_FALSE(a.value("error", std::string()).empty());
    EXPECT_EQ(status()["bss"].size(), 3u);
    EXPECT_EQ(ctl({"bss", "remove", "02:00:00:00:00:03"}), CtlResult::kOk);
    EXPECT_EQ(ctl({"bss", "remove", "02:00:00:00:00:03"}), CtlResult::kRefused);
    EXPECT_EQ(ctl({"bss", "add", R"({"ssid": "no bssid"})"}), CtlResult::kRefused);

    // The service manager's state, as the utility reads it.
    EXPECT_EQ(ctl({"service", "WZCSVC", "stop"}), CtlResult::kOk);
    // findService reads the service state of the machine named here, so this shows that the
    // command reached the machine's stored state and not just the daemon's memory.
    sys::setMachineDir(dir());
    EXPECT_EQ(svc::findService("WZCSVC")->state, svc::kStopped);
    EXPECT_EQ(ctl({"service", "WZCSVC", "start"}), CtlResult::kOk);
    EXPECT_EQ(svc::findService("WZCSVC")->state, svc::kRunning);
    EXPECT_EQ(ctl({"service", "Spooler", "start"}, &a), CtlResult::kRefused);
    EXPECT_NE(a["error"].get<std::string>().find("Spooler"), std::string::npos);

    EXPECT_EQ(ctl({"stop"}), CtlResult::kOk);
    // The command only records the wish to stop. The daemon object lives on until TearDown
    // destroys it.
    EXPECT_TRUE(daemon_->stopRequested());
}

TEST_F(DaemonTest, EveryRequestIsOneLineOfTheDriverLog) {
    // 36 bytes hold a 4-byte length and 32 bytes of SSID, which the log prints as the 72 hex
    // digits matched below.
    std::vector<std::uint8_t> ssid(36);
    ASSERT_TRUE(request(OID_802_11_SSID, ssid));
    std::vector<std::uint8_t> none;
    ASSERT_TRUE(request(OID_802_11_BSSID_LIST_SCAN | QU_OID_SET_BIT, none));
    // 0x0D010206 is OID_802_11_RSSI, so the query below fails and its log line must say so. The
    // control command itself adds no line, hence three lines in total.
    ctl({"fail", "0x0D010206", "1"});
    std::vector<std::uint8_t> rssi(4);
    EXPECT_FALSE(request(OID_802_11_RSSI, rssi));
    // The log is read from disk, so pending lines have to be written out first.
    daemon_->flushLog();

    std::istringstream log(readFile(dir() / "log" / "driver.log"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(log, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 3u);
    // Braces are repeat counts in a regular expression, so the GUID's own are escaped: $& stands
    // for the brace found, and a backslash goes before it.
    const std::string dev = std::regex_replace(kGuid, std::regex(R"([{}])"), R"(\$&)");
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex("1 [0-9]+ " + dev + " Q 0x0D010102 36 ok [0-9a-f]{72}")))
        << lines[0];
    // 0x0D81011A is the scan OID 0x0D01011A with the set bit 0x00800000 added. With no payload the
    // length is 0 and a dash stands in for the data.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("2 [0-9]+ " + dev + " S 0x0D81011A 0 ok -")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("3 [0-9]+ " + dev + " Q 0x0D010206 4 fail .*")))
        << lines[2];
}

TEST_F(DaemonTest, ZeroConfigurationSteersOnlyWhileTheServiceRunsAndTheInterfaceFlagIsSet) {
    sys::setMachineDir(dir());
    reg::Key iface;
    ASSERT_EQ(reg::openKey(reg::hklm(),
                           std::string("SOFTWARE\\Microsoft\\WZCSVC\\Parameters\\Interfaces\\") + kGuid,
                           reg::kAllAccess, iface),
              reg::kSuccess);
    // Rewrites the whole ControlFlags value, so bits not passed in are cleared.
    auto setFlags = [&](std::uint32_t flags) {
        ASSERT_EQ(reg::setValue(iface, "ControlFlags", reg::kDword, &flags, 4), reg::kSuccess);
    };
    // Asks the daemon afresh on each call; null means not associated.
    auto associated = [&] { return status()["adapters"][0]["association"]; };

    daemon_->tick();
    EXPECT_TRUE(associated().is_null()) << "bit 15 clear: this utility is in control";

    // 0x8000 is bit 15. It is set while the service is stopped, so that only the service can be
    // what holds steering back.
    setFlags(0x8000 | 0x3);
    ctl({"service", "WZCSVC", "stop"});
    daemon_->tick();
    EXPECT_TRUE(associated().is_null()) << "the service is stopped";

    ctl({"service", "WZCSVC", "start"});
    // This tick starts the join, but the clock has not moved, so the association is still null.
    daemon_->tick();
    EXPECT_TRUE(associated().is_null()) << "authentication and association take time on air";
    // Moves simulated time past authentication and association. No further tick is needed for the
    // result to show.
    clock_.advance(500);
    ASSERT_FALSE(associated().is_null());
    EXPECT_EQ(associated()["ssid"], "Zentrel-Open");

    // The address the network hands out reaches the system's adapter information.
    std::vector<sys::IpAdapterInfo> ip;
    // Reads the machine's adapter information as a program on it would. It must match the "ip"
    // block of Zentrel-Open in kWorld.
    ASSERT_EQ(sys::getAdaptersInfo(ip), sys::kOk);
    ASSERT_EQ(ip.size(), 1u);
    EXPECT_EQ(ip[0].name, kGuid);
    ASSERT_EQ(ip[0].ipAddresses.size(), 1u);
    EXPECT_EQ(ip[0].ipAddresses[0].address, "192.168.7.20");
    ASSERT_EQ(ip[0].gateways.size(), 1u);
    EXPECT_EQ(ip[0].gateways[0], "192.168.7.1");

    // Unplugged, the adapter leaves the list.
    ctl({"unplug", "qb50-0"});
    // The call still succeeds with no adapter left; it returns an empty list, not an error.
    ASSERT_EQ(sys::getAdaptersInfo(ip), sys::kOk);
    EXPECT_TRUE(ip.empty());
}

TEST_F(DaemonTest, AnAccessPointBeaconsUnderTheAdapterKeysSsid) {
    sys::setMachineDir(dir());
    reg::Key key;
    ASSERT_EQ(reg::openKey(reg::hklm(), kAdapterKey, reg::kAllAccess, key), reg::kSuccess);
    // Stored before the mode changes, since the access point takes its SSID from the key when it
    // comes up.
    ASSERT_EQ(reg::writeText(key, "SSID", "SoftAP-0A"), reg::kSuccess);
    // The mode is a 32-bit word, least significant byte first, so these bytes are the value 1.
    std::vector<std::uint8_t> one = {1, 0, 0, 0};
    ASSERT_TRUE(request(QU_OID_802_11_SET_OP_MODE, one));
    auto ap = status()["adapters"][0]["ap"];
    ASSERT_TRUE(ap.is_object()) << status().dump();
    EXPECT_EQ(ap["ssid"], "SoftAP-0A");
}

// The driver comes up in the regions of its key, at the daemon's start and after every plug:
// the region the utility set before an unplug is gone, the stored one is back.
TEST_F(DaemonTest, TheDriverComesUpInTheRegionsOfItsKey) {
    // Joins the two low bytes of the answer: the low one is CountryRegion, the high one
    // CountryRegionABand. Bytes 01 07 give 0x0701.
    auto region = [this] {
        std::vector<std::uint8_t> word(4);
        EXPECT_TRUE(request(QU_OID_802_11_QUERY_COUNTRY_REGION, word));
        return std::uint32_t(word[0]) | std::uint32_t(word[1]) << 8;
    };
    EXPECT_EQ(region(), 0x0701u);  // the template's "CountryRegion" 1, "CountryRegionABand" 7
    sys::setMachineDir(dir());
    reg::Key key;
    ASSERT_EQ(reg::openKey(reg::hklm(), kAdapterKey, reg::kAllAccess, key), reg::kSuccess);
    // Writing the key does not touch the running driver. The new values count from the next plug.
    ASSERT_EQ(reg::writeText(key, "CountryRegion", "2"), reg::kSuccess);
    ASSERT_EQ(reg::writeText(key, "CountryRegionABand", "1"), reg::kSuccess);
    std::vector<std::uint8_t> set = {5, 0, 0, 0};
    ASSERT_TRUE(request(QU_OID_802_11_SET_COUNTRY_REGION, set));
    // The set replaces both halves at once: 5 in the low byte and 0 in the high one, with no trace
    // of the 2 and 1 just stored.
    EXPECT_EQ(region(), 0x0005u);
    ASSERT_EQ(ctl({"unplug", "qb50-0"}), CtlResult::kOk);
    ASSERT_EQ(ctl({"plug", "qb50-0"}), CtlResult::kOk);
    // Plugging in read the key again: CountryRegion 2 in the low byte, CountryRegionABand 1 in the
    // high one.
    EXPECT_EQ(region(), 0x0102u);
}

TEST_F(DaemonTest, KeepsServingThroughGarbageVanishingClientsAndThousandsOfConnections) {
    // Room for many open connections (each costs this process two descriptors).
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    // A process may raise its soft limit up to the hard one without privileges, so the goal is the
    // smaller of the hard limit and 4096.
    const rlim_t wanted = std::min<rlim_t>(lim.rlim_max, 4096);
    if (lim.rlim_cur < wanted) {
        lim.rlim_cur = wanted;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    getrlimit(RLIMIT_NOFILE, &lim);
    // Both ends of a connection live in this process, hence the division by two, and 64
    // descriptors are kept for everything else. A limit of 1024 gives 480 connections; 4096 would
    // give 2016 and is capped at 1000.
    const int held = static_cast<int>(std::min<rlim_t>(1000, (lim.rlim_cur - 64) / 2));

    std::vector<int> idle;
    for (int i = 0; i < held; ++i) {
        int fd = rawConnect(deviceSocket());
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
    }
    EXPECT_TRUE(queryMac()) << "with " << held << " idle connections open";

    // Garbage, a header that claims more than the limit, and clients that leave mid-frame.
    const auto good = dev::frame::encodeRequest(dev::kIoctlNdisQueryGlobalStats,
                                                std::vector<std::uint8_t>{0x02, 0x01, 0x01, 0x01},
                                                std::vector<std::uint8_t>(6));
    auto huge = good;
    // Puts 0x7FFFFFFF, least significant byte first, into bytes 16 to 19.
    huge[16] = 0xFF, huge[17] = 0xFF, huge[18] = 0xFF, huge[19] = 0x7F;
    // In order: text that is no frame, the oversized claim, a cut after 7 bytes, and a frame
    // lacking its last 3 bytes.
    const std::vector<std::vector<std::uint8_t>> bad = {
        {'G', 'E', 'T', ' ', '/', '\r', '\n', '\r', '\n'},
        huge,
        std::vector<std::uint8_t>(good.begin(), good.begin() + 7),
        std::vector<std::uint8_t>(good.begin(), good.end() - 3),
    };
    // 3000 rounds over four bodies send each one 750 times. Were a descriptor left open per round,
    // the limit would soon be reached and rawConnect would fail.
    for (int round = 0; round < 3000; ++round) {
        int fd = rawConnect(deviceSocket());
        ASSERT_GE(fd, 0) << round;
        // The result of the send is ignored and MSG_NOSIGNAL set because the daemon may already
        // have closed its end, which would otherwise raise SIGPIPE here.
        const auto& b = bad[round % bad.size()];
        (void)!::send(fd, b.data(), b.size(), MSG_NOSIGNAL);
        ::close(fd);
    }
    for (int fd : idle) ::close(fd);
    EXPECT_TRUE(queryMac());

    // The control socket shrugs off the same.
    for (const std::string junk :
         {std::string("hello\n"), std::string("{\"cmd\": 5}\n"), std::string("{\"x\"")}) {
        int fd = rawConnect(dir() / "run" / "sim.sock");
        ASSERT_GE(fd, 0);
        (void)!::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
        // A newline ends a request, so only the first two texts get an answer. The third stays
        // incomplete, and waiting for a reply to it would block.
        if (junk.back() == '\n') {
            char buf[256] = {};
            // One byte fewer than the zeroed buffer holds, so the text stays terminated for parse.
            ssize_t n = ::recv(fd, buf, sizeof buf - 1, 0);
            ASSERT_GT(n, 0);
            EXPECT_EQ(nlohmann::json::parse(buf)["ok"], false) << junk;
        }
        ::close(fd);
    }
    EXPECT_EQ(status()["adapters"].size(), 1u);
}

TEST_F(DaemonTest, ClientsThatSendNothingOrStopMidRequestDelayNoAnswer) {
    std::vector<int> idle;
    // Leaves 50 silent clients on each socket, 100 connections in all.
    for (int i = 0; i < 50; ++i) {
        idle.push_back(rawConnect(dir() / "run" / "sim.sock"));
        idle.push_back(rawConnect(deviceSocket()));
        ASSERT_GE(idle.back(), 0);
    }
    // The 12 bytes sent below stop inside a string and have no newline, so the daemon cannot yet
    // treat them as a request.
    int partial = rawConnect(dir() / "run" / "sim.sock");
    (void)!::send(partial, "{\"cmd\": \"sta", 12, MSG_NOSIGNAL);
    // With one connection served at a time, these waited two seconds per idle client.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(status()["adapters"].size(), 1u);
        EXPECT_TRUE(queryMac());
    }
    // A request that never completes is refused once it is overdue, and the connection closed.
    timeval tv{10, 0};
    ::setsockopt(partial, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    char buf[256];
    // Collects bytes until the daemon closes the connection or the 10-second receive timeout
    // passes.
    for (ssize_t n; (n = ::recv(partial, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    auto answer = nlohmann::json::parse(got, nullptr, false);
    // The default is true, so an answer without "ok" fails the check instead of passing as a
    // refusal.
    EXPECT_EQ(answer.value("ok", true), false) << got;
    EXPECT_EQ(answer.value("error", ""), "incomplete or oversized request") << got;
    ::close(partial);
    for (int fd : idle) ::close(fd);
    EXPECT_EQ(status()["adapters"].size(), 1u);
}

TEST_F(DaemonTest, ItsSocketsAreTheOwnersAloneAndRefuseAnotherUsersPeers) {
    daemon_.reset();
    // Under umask 0022 new files would usually be readable by others, so the private modes checked
    // below must come from the daemon. It is restarted here to create its sockets under that
    // umask.
    test::UmaskScope scope(0022);
    daemon_ = std::make_unique<Daemon>(dir(), clock_);
    std::string error;
    ASSERT_EQ(daemon_->start(error), Daemon::Start::kOk) << error;
    const fs::path ctlSocket = dir() / "run" / "sim.sock";
    EXPECT_EQ(test::modeOf(ctlSocket), 0600);
    EXPECT_EQ(test::modeOf(deviceSocket()), 0600);
    EXPECT_EQ(test::modeOf(dir() / "run"), 0700);
    EXPECT_EQ(test::modeOf(dir() / "run" / "dev"), 0700);
    EXPECT_TRUE(queryMac());
    daemon_->flushLog();
    EXPECT_EQ(test::modeOf(dir() / "log" / "driver.log"), 0600);

    // Opened wide by hand, so that the peer check is what stands in the way.
    for (const fs::path& p : {machine(), dir(), dir() / "run", dir() / "run" / "dev"})
        fs::permissions(p, fs::perms(0755));
    // Now file modes no longer stop anyone, and a client of another user can connect.
    for (const fs::path& p : {ctlSocket, deviceSocket()}) fs::permissions(p, fs::perms(0666));
    const auto frame = dev::frame::encodeRequest(dev::kIoctlNdisQueryGlobalStats,
                                                 std::vector<std::uint8_t>{0x02, 0x01, 0x01, 0x01},
                                                 std::vector<std::uint8_t>(6));
    const std::string stop = "{\"cmd\": \"stop\"}\n";
    // The result tells what went wrong: 10 or 11 for a failed connect, 20 or 21 for anything but a
    // closed connection, with the last digit 0 for the control socket and 1 for the device socket.
    // Both sockets get a well-formed request, so a refusal cannot be blamed on its contents.
    auto code = test::runAsOtherUser([&] {
        int result = 0;
        for (int which = 0; which < 2; ++which) {
            int fd = rawConnect(which ? deviceSocket() : ctlSocket);
            if (fd < 0) return 10 + which;
            timeval tv{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            if (which)
                (void)!::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
            else
                (void)!::send(fd, stop.data(), stop.size(), MSG_NOSIGNAL);
            char b[64];
            const ssize_t n = ::recv(fd, b, sizeof b, 0);
            // A refused peer sees end of file, or a reset if the daemon closed with unread data. A
            // receive timeout counts as a failure too.
            if (!(n == 0 || (n < 0 && errno == ECONNRESET))) result = 20 + which;  // it got an answer
            ::close(fd);
        }
        return result;
    });
    // There is no result when the test could not switch users, and the checks need one.
    if (!code) GTEST_SKIP() << "needs root to act as another user";
    EXPECT_EQ(*code, 0);
    // The stop command from the other user must have had no effect.
    EXPECT_FALSE(daemon_->stopRequested());
    EXPECT_EQ(status()["adapters"].size(), 1u);
}

TEST_F(DaemonTest, AMachineDirectoryOpenToOthersIsMadePrivateAtStartOrRefused) {
    daemon_.reset();
    // Opens the directory and a file in it while no daemon runs, so the next start finds them that
    // way.
    fs::permissions(dir(), fs::perms(0755));
    fs::permissions(dir() / "registry.db", fs::perms(0644));
    daemon_ = std::make_unique<Daemon>(dir(), clock_);
    std::string error;
    ASSERT_EQ(daemon_->start(error), Daemon::Start::kOk) << error;
    // The start succeeds but leaves a warning that begins with the directory concerned.
    EXPECT_EQ(daemon_->warning().rfind("warning: " + dir().string(), 0), 0u) << daemon_->warning();
    EXPECT_EQ(test::modeOf(dir()), 0700);
    EXPECT_EQ(test::modeOf(dir() / "registry.db"), 0600);
    daemon_.reset();

    // Another user's open machine cannot be made private by this one: serve refuses it.
    fs::permissions(machine(), fs::perms(0755));
    // Opened along with its parent, so that the other user can reach the directory and fails only
    // on changing its mode.
    fs::permissions(dir(), fs::perms(0755));
    // Returns 1 if the start did not report an error, 2 if the error is a different one, and 0 for
    // the expected refusal.
    auto code = test::runAsOtherUser([&] {
        Daemon other(dir(), clock_);
        std::string why;
        if (other.start(why) != Daemon::Start::kError) return 1;
        return why.find("cannot be made private") != std::string::npos ? 0 : 2;
    });
    if (!code) GTEST_SKIP() << "needs root to act as another user";
    EXPECT_EQ(*code, 0);
    // The refused start left the mode as it was.
    EXPECT_EQ(test::modeOf(dir()), 0755);
}

TEST_F(DaemonTest, AWrongWorldStopsServeWithFilePlaceAndProblemAndChangesNothing) {
    daemon_->stop();
    daemon_.reset();
    auto world = nlohmann::json::parse(readFile(dir() / "world.json"));
    // bss[1] is Cafe, and 15 is not a channel. The index has to show up in the error.
    world["bss"][1]["channel"] = 15;
    std::ofstream(dir() / "world.json") << world.dump(2);
    // Taken before the failing start, to show afterwards that the world is checked before
    // devices.json is touched.
    const std::string devicesBefore = readFile(dir() / "devices.json");

    Daemon d(dir(), clock_);
    std::string error;
    EXPECT_EQ(d.start(error), Daemon::Start::kWorldError);
    EXPECT_NE(error.find("world.json"), std::string::npos) << error;
    EXPECT_NE(error.find("bss[1].channel"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(deviceSocket()));
    EXPECT_FALSE(fs::exists(dir() / "run" / "sim.sock"));
    EXPECT_EQ(readFile(dir() / "devices.json"), devicesBefore);

    std::ofstream(dir() / "world.json") << "{\"adapters\": [\n";
    // The same object is started again: after a failed start a Daemon can retry, and it reads
    // world.json afresh.
    EXPECT_EQ(d.start(error), Daemon::Start::kWorldError);
    EXPECT_NE(error.find("world.json:2:"), std::string::npos) << error;
}

}  // namespace
}  // namespace zentrel::sim
