// zentrel-sim init: every template makes a machine the stand-ins read as intended; nothing is
// overwritten without --force; a wrong world or template changes nothing and says where.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>

#include "InstanceLock.h"
#include "OtherUser.h"
#include "MachineInit.h"
#include "MachineTemplate.h"
#include "SimData.h"
#include "TestMachine.h"
#include "platform/certstore/CertStore.h"
#include "platform/devices/DeviceSet.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/services/ServiceManager.h"
#include "platform/system/Files.h"
#include "platform/system/Machine.h"
#include "platform/system/MachineInfo.h"
#include "platform/system/OsVersion.h"
#include "sim/core/Simulator.h"

namespace zentrel::sim {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInstallerKey = "SOFTWARE\\QUORIN\\WLAN\\InstallShield";
// The trailing backslash lets an adapter's NetCfgInstanceId be appended directly to name its
// interface key below HKLM.
constexpr const char* kInterfaces = "SOFTWARE\\Microsoft\\WZCSVC\\Parameters\\Interfaces\\";

// Creates the missing parent directories first, because an ofstream does not. The temporary stream
// closes at the end of its statement, so the text is on file when the function returns. A failed
// open is not reported here and only shows in a later check.
void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A missing file reads as an empty string, so a comparison with expected text fails rather than
// throws.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class InitTest : public test::MachineTest {
protected:
    fs::path target() const { return machine() / "m"; }

    // Clears error_ first, so the message a test inspects belongs to this call and not to an
    // earlier one.
    InitResult init(const std::string& tmpl, const std::string& world = "", bool force = false) {
        InitOptions o;
        o.machineDir = target();
        o.templateName = tmpl;
        o.world = world;
        o.force = force;
        error_.clear();
        return initMachine(o, error_);
    }
    // Reads the made machine through the stand-ins, as the utility would.
    void useTarget() { sys::setMachineDir(target()); }
    // A fresh machine from the template, read through the stand-ins.
    void makeFrom(const std::string& tmpl) {
        sys::setMachineDir(machine());
        fs::remove_all(target());
        // A fatal assertion leaves only this helper, not the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with a half-made
        // machine.
        ASSERT_EQ(init(tmpl), InitResult::kOk) << error_;
        useTarget();
    }

    // Looks only at the direct children of the fixture directory whose names start with a dot.
    // Tests expect none after a successful init and after a refused one, and dot files inside the
    // machine itself do not count.
    std::vector<fs::path> strays() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(machine()))
            if (e.path().filename().string().front() == '.') out.push_back(e.path());
        return out;
    }

    std::string error_;
};

// A failed read marks the test as failed but returns an empty string and goes on. Two missing
// values would compare equal, yet the test still fails because of the check in here.
std::string text(const reg::Key& key, const char* name) {
    std::string v;
    EXPECT_TRUE(reg::readText(key, name, v)) << key.path() << " " << name;
    return v;
}

// What one template must produce. The tests derive more from platformId than the number itself: a
// machine with 2 (the NT line) must have a NetCfgInstanceId per adapter and the TCP/IP parameters
// key, and one with 1 (Windows 98) must have neither.
struct TemplateCase {
    const char* name;
    std::uint32_t platformId;
    bool wow64;
    bool admin;
    std::size_t adapters;
    const char* classKey;
    bool zeroConfig;         // WZCSVC and the interface key
    const char* driverFile;  // below the system directory, empty: none
};

// The win98se row differs from the others in several ways at once: its class key is below
// Services, its driver file lies directly in the system directory, and it has no interface key. A
// machine without a driver file needs an empty string here, not a null pointer, because the test
// reads the first character.
const TemplateCase kTemplates[] = {
    {"xp-admin", 2, false, true, 1, "System\\CurrentControlSet\\Control\\Class", true, "drivers\\qb50.sys"},
    {"xp-user", 2, false, false, 1, "System\\CurrentControlSet\\Control\\Class", true, "drivers\\qb50.sys"},
    {"win2000", 2, false, true, 1, "System\\CurrentControlSet\\Control\\Class", false, "drivers\\qb50.sys"},
    {"win98se", 1, false, false, 1, "System\\CurrentControlSet\\Services\\Class", false, "qb509x.sys"},
    {"xp-x64", 2, true, true, 1, "System\\CurrentControlSet\\Control\\Class", true, "drivers\\qb50.sys"},
    {"two-adapters", 2, false, true, 2, "System\\CurrentControlSet\\Control\\Class", true,
     "drivers\\qb100usb.sys"},
    {"dual-band", 2, false, true, 1, "System\\CurrentControlSet\\Control\\Class", true, "drivers\\qb70.sys"},
    {"no-adapter", 2, false, true, 0, "System\\CurrentControlSet\\Control\\Class", true, ""},
};

// All templates are built in turn in the same directory. A fatal failure in one ends the whole
// test, so the templates after it are then not checked.
TEST_F(InitTest, EveryTemplateSeedsTheMachineItDescribes) {
    for (const TemplateCase& c : kTemplates) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(makeFrom(c.name));

        const auto info = sys::machineInfo();
        EXPECT_EQ(sys::machineInfoError(), "");
        EXPECT_EQ(info.os.platformId, c.platformId);
        EXPECT_EQ(info.wow64, c.wow64);
        EXPECT_EQ(sys::userIsAdministrator(), c.admin);

        // The world is the one the simulator will serve, with the template's adapters.
        auto world = nlohmann::json::parse(readFile(target() / "world.json"));
        clock::VirtualClock vc;
        std::string why;
        auto sim = Simulator::create(world, vc, why);
        ASSERT_TRUE(sim) << why;
        ASSERT_EQ(sim->adapterNames().size(), c.adapters);

        std::vector<devs::DeviceEntry> devices;
        ASSERT_EQ(devs::listDevices(devices), devs::kOk);
        ASSERT_EQ(devices.size(), c.adapters);
        // Devices, world adapters and simulator names are matched by index, so all three must list
        // the adapters in the same order; two-adapters is the row that would expose a difference.
        // The size checks above must be fatal, as they keep the index in range. For no-adapter the
        // loop body never runs.
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const auto& d = devices[i];
            EXPECT_EQ(d.className, "Net");
            EXPECT_TRUE(d.present);
            // Fatal because front() on an empty list is undefined; the driver check below is fatal
            // for the same reason, since the value is dereferenced to build a registry path.
            ASSERT_FALSE(d.hardwareIds.empty());
            EXPECT_EQ(d.hardwareIds.front(), world["adapters"][i]["hardwareId"].get<std::string>());
            ASSERT_TRUE(d.driver.has_value());
            EXPECT_TRUE(d.friendlyName.has_value());

            reg::Key key;
            ASSERT_EQ(reg::openKey(reg::hklm(), std::string(c.classKey) + "\\" + *d.driver, reg::kRead, key),
                      reg::kSuccess);
            EXPECT_FALSE(text(key, "DriverDesc").empty());
            std::string guid;
            // The result is kept instead of being expected to be true, because a missing value is
            // the right outcome on Windows 98. The device name then falls back to the plain
            // "QB50".
            const bool hasGuid = reg::readText(key, "NetCfgInstanceId", guid);
            EXPECT_EQ(hasGuid, c.platformId == 2);
            // The driver is opened by the name the OS would form from the device.
            EXPECT_EQ(sim->deviceName(sim->adapterNames()[i]), hasGuid ? guid : std::string("QB50"));
            // Opened relative to the adapter's key. The subkey must repeat the adapter's own
            // description and SSID, so a template that changes one copy has to change the other.
            reg::Key def;
            ASSERT_EQ(reg::openKey(key, "Default", reg::kRead, def), reg::kSuccess);
            EXPECT_EQ(text(def, "DriverDesc"), text(key, "DriverDesc"));
            EXPECT_EQ(text(def, "SSID"), text(key, "SSID"));

            reg::Key iface;
            // Without a GUID the && stops before any key is opened, which gives the false that
            // win98se expects. On win2000 the GUID exists but the open itself must fail.
            const bool ifaceKey =
                hasGuid && reg::openKey(reg::hklm(), kInterfaces + guid, reg::kRead, iface) == reg::kSuccess;
            EXPECT_EQ(ifaceKey, c.zeroConfig);
        }

        reg::Key installer;
        ASSERT_EQ(reg::openKey(reg::hklm(), kInstallerKey, reg::kRead, installer), reg::kSuccess);
        // select starts at 7 so that a query that reports success without writing it cannot pass
        // for the expected 1. size goes in as the 4 bytes available.
        std::uint32_t select = 7, type = 0, size = 4;
        EXPECT_EQ(reg::queryValue(installer, "ConfigToolSelect", &type, &select, &size), reg::kSuccess);
        EXPECT_EQ(type, reg::kDword);
        EXPECT_EQ(select, 1u);

        auto wzc = svc::findService("WZCSVC");
        EXPECT_EQ(wzc.has_value(), c.zeroConfig);
        if (wzc) EXPECT_EQ(wzc->state, svc::kRunning);

        // The owner's execute bit matters because other tests start QuToggle.exe through the
        // shell, which would refuse a file without it.
        for (const char* tool : {"QuBaseUI.exe", "QuToggle.exe"}) {
            auto st = fs::status(target() / "program" / tool);
            EXPECT_TRUE(fs::is_regular_file(st)) << tool;
            EXPECT_NE(st.permissions() & fs::perms::owner_exec, fs::perms::none) << tool;
        }
        auto own = sys::getFileVersionInfo(sys::moduleFileName());
        ASSERT_TRUE(own);
        EXPECT_TRUE(sys::queryVersionString(*own, "\\StringFileInfo\\040904b0\\LegalCopyright"));

        if (*c.driverFile) {
            std::string host = c.driverFile;
            std::replace(host.begin(), host.end(), '\\', '/');
            EXPECT_TRUE(fs::exists(target() / "system" / host));
            // A WOW64 program sees the native system directory only with redirection off.
            if (c.wow64) EXPECT_FALSE(sys::getFileVersionInfo(sys::systemDirectory() + "\\" + c.driverFile));
            // Redirection is switched back on before the assertion that follows, so a failed
            // lookup cannot leave it off for whatever runs next.
            if (c.wow64) sys::wow64EnableFsRedirection(false);
            auto rec = sys::getFileVersionInfo(sys::systemDirectory() + "\\" + c.driverFile);
            if (c.wow64) sys::wow64EnableFsRedirection(true);
            ASSERT_TRUE(rec);
            EXPECT_NE(rec->fileVersionMS(), 0u);
        }

        // The CA in ROOT; Alice's bundle imported into MY with its key and friendly name.
        auto roots = certs::enumerate("ROOT");
        // Fatal, because the element is indexed on the next line; the MY store is handled the same
        // way.
        ASSERT_EQ(roots.size(), 1u);
        // A thumbprint is the SHA-1 of the whole certificate, so reissuing the seeded CA, even
        // with the same name and key, changes this literal. The same goes for Alice's certificate
        // below.
        EXPECT_EQ(certs::thumbprintText(roots[0]->sha1Hash), "7c30bc5bf995b22599c981b67fbfcfabc5ab6fcb");
        auto mine = certs::enumerate("MY");
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(certs::thumbprintText(mine[0]->sha1Hash), "c5cbffa817d054d43d49246e66ac1cf9b6b7c3ae");
        EXPECT_TRUE(mine[0]->hasPrivateKey);
        ASSERT_TRUE(mine[0]->friendlyName);
        EXPECT_EQ(certs::wideToAnsi(*mine[0]->friendlyName, 150), "Alice (Corp Wi-Fi)");
        EXPECT_TRUE(fs::is_directory(target() / "run"));
        EXPECT_TRUE(fs::is_directory(target() / "log"));
    }
    sys::setMachineDir(machine());
    EXPECT_TRUE(strays().empty());
}

// What a template stores for an adapter fits it: the wireless mode of its PHY mode (so the
// start-up does not switch an a/b/g adapter to b/g, or ask a b-only one for OFDM) and the
// region codes the utility keeps; and an NT machine has the TCP/IP parameters key that the
// Advanced page tunes.
TEST_F(InitTest, EveryTemplatesStoredSettingsFitItsAdapters) {
    for (const TemplateCase& c : kTemplates) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(makeFrom(c.name));
        const auto world = nlohmann::json::parse(readFile(target() / "world.json"));
        std::vector<devs::DeviceEntry> devices;
        ASSERT_EQ(devs::listDevices(devices), devs::kOk);
        // Adapters and devices are paired by position below, so a different count has to stop the
        // test here.
        ASSERT_EQ(devices.size(), world["adapters"].size());
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const auto& w = world["adapters"][i];
            SCOPED_TRACE(w["name"].get<std::string>());
            reg::Key key;
            ASSERT_EQ(reg::openKey(reg::hklm(), std::string(c.classKey) + "\\" + *devices[i].driver, reg::kRead, key),
                      reg::kSuccess);
            // The registry holds the mode as decimal text. An adapter without a phyMode in the
            // world counts as 0, so its stored text must be "0".
            EXPECT_EQ(text(key, "WirelessMode"), std::to_string(w.value("phyMode", 0)));
            const auto& r = w["countryRegion"];
            // A world may give the region as a number or as text. Base 0 lets the prefix decide
            // how text is read: "0x0501" is hexadecimal, while a bare leading zero would make it
            // octal.
            const auto region = static_cast<std::uint32_t>(
                r.is_string() ? std::stoul(r.get<std::string>(), nullptr, 0) : r.get<std::uint32_t>());
            // The utility stores 2.4 GHz region 1 at every start; the machine has it from the first.
            EXPECT_EQ(text(key, "CountryRegion"), "1");
            std::string aBand;
            // The A-band value is optional, and only a stored one is compared. The expected number
            // is bits 8 to 14 of the region: 0x0501 gives 5, and 0x8501 gives 5 as well because
            // the mask drops the top bit.
            if (reg::readText(key, "CountryRegionABand", aBand)) EXPECT_EQ(aBand, std::to_string((region >> 8) & 0x7F));
        }
        reg::Key tcpip;
        // Asks for full access, not just reading, and this must succeed on xp-user too, whose user
        // is no administrator.
        const bool hasTcpip = reg::openKey(reg::hklm(), "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters",
                                           reg::kAllAccess, tcpip) == reg::kSuccess;
        EXPECT_EQ(hasTcpip, c.platformId == 2);
        if (hasTcpip) {
            std::string v;
            EXPECT_FALSE(reg::readText(tcpip, "TCPWindowSize", v));  // not tuned yet
            EXPECT_TRUE(reg::readText(tcpip, "Hostname", v));
        }
    }
    sys::setMachineDir(machine());
}

TEST_F(InitTest, TheDriverFileCarriesItsDateAndTheSoftApToolRecordsItsCommandLine) {
    ASSERT_EQ(init("xp-admin"), InitResult::kOk) << error_;
    useTarget();
    auto st = sys::fileStatus(sys::systemDirectory() + "\\drivers\\qb50.sys");
    ASSERT_TRUE(st);
    char date[16];
    std::tm tm{};
    // Converted as UTC so that the expected day does not depend on the time zone of the machine
    // running the tests.
    gmtime_r(&st->modified, &tm);
    std::strftime(date, sizeof date, "%m-%d-%Y", &tm);
    EXPECT_STREQ(date, "06-21-2005");

    // The hand-over's command line, run the way the launcher runs it (no shell in between).
    const std::string tool = (target() / "program" / "QuToggle.exe").string();
    // The single quotes keep a path with spaces in one piece and make 'Quorin Wireless' a single
    // argument, which the log must show as one quoted item. std::system waits for the tool, so the
    // log is complete when it is read.
    ASSERT_EQ(std::system(("'" + tool + "' ON QuStation QuBaseUI 'Quorin Wireless'").c_str()), 0);
    EXPECT_EQ(readFile(target() / "log" / "QuToggle.exe.log"),
              "QuToggle.exe \"ON\" \"QuStation\" \"QuBaseUI\" \"Quorin Wireless\"\n");
}

TEST_F(InitTest, TheNewMachineIsTheOwnersAloneWhateverTheUmask) {
    // Under this mask a file created with 0666 would end up 0644 and a directory 0755, so the
    // private modes checked below cannot come from the umask. The old mask returns when the test
    // ends, also after a failed assertion.
    test::UmaskScope scope(0022);
    ASSERT_EQ(init("xp-admin"), InitResult::kOk) << error_;
    useTarget();
    {
        reg::Key k;  // with the hive open its -wal and -shm files exist
        // k has to stay open through the mode checks. The inner block closes it before the test
        // ends.
        ASSERT_EQ(reg::createKey(reg::hklm(), "SOFTWARE\\Zentrel", reg::kAllAccess, k), reg::kSuccess);
        const std::string tool = (target() / "program" / "QuToggle.exe").string();
        ASSERT_EQ(std::system(("'" + tool + "' ON").c_str()), 0);  // its log, under this umask
        EXPECT_EQ(test::modeOf(target()), 0700);
        EXPECT_EQ(test::modeOf(target() / "run"), 0700);
        for (const char* f : {"registry.db", "registry.db-wal", "registry.db-shm", "machine.json", "world.json",
                              "devices.json", "log/QuToggle.exe.log"})
            EXPECT_EQ(test::modeOf(target() / f), 0600) << f;
        EXPECT_EQ(test::modeOf(target() / "program" / "QuToggle.exe"), 0700);
        int seen = 0;
        for (const auto& e : fs::recursive_directory_iterator(target())) {
            // A symbolic link is skipped because modeOf does not follow it, and on Linux a link's
            // own mode is 0777 whatever it points to.
            if (e.is_symlink()) continue;
            EXPECT_EQ(test::modeOf(e.path()) & 077, 0) << e.path();
            ++seen;
        }
        // Guards against an empty walk: with few or no entries visited, the loop above would pass
        // without proving anything.
        EXPECT_GT(seen, 15);
    }
}

TEST_F(InitTest, AnExistingMachineIsReplacedOnlyWithForceAndNeverWhileServed) {
    ASSERT_EQ(init("xp-admin"), InitResult::kOk) << error_;
    // The marker belongs to no template, so its survival shows that a refused init left the
    // directory alone, and its absence later shows that a forced one replaced the whole directory
    // instead of writing over single files.
    writeFile(target() / "marker", "mine");

    EXPECT_EQ(init("xp-user"), InitResult::kRefused);
    EXPECT_NE(error_.find("--force"), std::string::npos) << error_;
    EXPECT_EQ(readFile(target() / "marker"), "mine");

    {
        // Stands in for a running simulator. Force does not override the lock. The forced init
        // after this block expects success, so it depends on the lock being released when `served`
        // goes out of scope.
        InstanceLock served;
        std::string holder;
        ASSERT_EQ(served.acquire(target() / "run" / "sim.lock", holder), InstanceLock::Result::kAcquired);
        EXPECT_EQ(init("xp-user", "", true), InitResult::kRefused);
        EXPECT_NE(error_.find("serves"), std::string::npos) << error_;
        EXPECT_TRUE(fs::exists(target() / "marker"));
    }

    ASSERT_EQ(init("xp-user", "", true), InitResult::kOk) << error_;
    EXPECT_FALSE(fs::exists(target() / "marker"));
    useTarget();
    // The first machine was made from xp-admin, so a user without administrator rights proves that
    // the new template's contents are in place.
    EXPECT_FALSE(sys::userIsAdministrator());

    // A directory that is no machine is not wiped, even with --force.
    sys::setMachineDir(machine());
    fs::remove_all(target());
    writeFile(target() / "thesis.tex", "years of work");
    EXPECT_EQ(init("xp-admin", "", true), InitResult::kRefused);
    EXPECT_EQ(readFile(target() / "thesis.tex"), "years of work");
    EXPECT_TRUE(strays().empty());
}

TEST_F(InitTest, AWrongWorldOrTemplateNamesFilePlaceAndProblemAndChangesNothing) {
    // The faulty inputs lie beside the target, not in it, because every case expects the target
    // not to exist. The name has no leading dot, so strays() ignores it.
    const fs::path data = machine() / "data";
    // The doubled comma is on the third line of the text, which is why the case below expects
    // "syntax.json:3:".
    writeFile(data / "syntax.json", "{\n  \"adapters\": [\n    {\"name\": \"x\",, }\n  ]\n}\n");
    // The address has five octets where a MAC address has six.
    writeFile(data / "badmac.json",
              R"({"adapters": [{"name": "qb50-0", "family": 4, "mac": "00:11:22:33:44"}], "bss": []})");
    writeFile(data / "templates" / "lost.json",
              R"({"base": "xp-admin", "adapters": [{"world": "nowhere-0", "instance": "0001"}]})");
    // The template names itself as its base, so following bases without noticing the repeat would
    // never end.
    writeFile(data / "templates" / "loop.json", R"({"base": "loop"})");
    writeFile(data / "templates" / "badmachine.json", R"({"base": "xp-admin", "machine": {"wow64": "yes"}})");
    // lost and badmachine build on xp-admin, so the private template directory needs its own copy;
    // without it they would fail over the missing base and not over the fault they are meant to
    // show.
    for (const char* t : {"xp-admin.json"}) fs::copy_file(templatesDir() / t, data / "templates" / t);

    struct Case {
        const char* tmpl;
        std::string world;
        std::vector<std::string> mentions;
    };
    // Every string in `mentions` must occur in the one error message. The world is given either as
    // a path or as a name, and text that is neither is reported as a bad name, not as an
    // unreadable file. A template name with a path in it is likewise rejected as a name, not
    // looked up.
    const Case cases[] = {
        {"xp-admin", (data / "syntax.json").string(), {"syntax.json:3:", "syntax error"}},
        {"xp-admin", (data / "badmac.json").string(), {"badmac.json", "adapters[0].mac"}},
        {"xp-admin", (data / "missing.json").string(), {"missing.json", "cannot read"}},
        {"xp-admin", "no such world!", {"not a world name"}},
        {"no-such-template", "", {"no template 'no-such-template'"}},
        {"../xp-admin", "", {"not a template name"}},
        {"lost", "", {"lost.json", "adapters[0].world", "nowhere-0"}},
        {"loop", "", {"loop"}},
        {"badmachine", "", {"badmachine.json", "machine", "wow64"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tmpl) + " " + c.world);
        InitOptions o;
        o.machineDir = target();
        o.templateName = c.tmpl;
        o.world = c.world;
        // Only lost, loop and badmachine use the private directory; the other cases keep the
        // default one. The options are filled in by hand because init() has no way to set the
        // template directory.
        if (std::string(c.tmpl) != "xp-admin" && std::string(c.tmpl).find('/') == std::string::npos &&
            std::string(c.tmpl) != "no-such-template")
            o.templatesDir = data / "templates";
        std::string error;
        EXPECT_EQ(initMachine(o, error), InitResult::kBadData);
        for (const auto& m : c.mentions) EXPECT_NE(error.find(m), std::string::npos) << error;
        // No case may create the target, so each one starts from the same state and their order
        // does not matter.
        EXPECT_FALSE(fs::exists(target()));
        EXPECT_TRUE(strays().empty());
    }
}

}  // namespace
}  // namespace zentrel::sim
