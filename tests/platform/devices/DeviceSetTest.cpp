/*
 * Stores device entries for a test machine and reads them back the way a caller would:
 * getClassDevs fills a set, enumDeviceInfo turns an index into a DevInfoData, and that pair is
 * then used to fetch properties or open the driver key. Order matters, because a set keeps the
 * list as it was when it was taken, so each test stores its entries before asking for one. The
 * registry tests also create keys below the class key and check which layout a lookup lands in.
 * Failure cases pin down the exact status codes, since these tell a missing property from a bad
 * index or an invalid set.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "TestMachine.h"
#include "platform/devices/DeviceSet.h"
#include "platform/registry/RegRules.h"
#include "platform/system/MachineInfo.h"

namespace zentrel::devs {
namespace {

// Doubles as the stored driver value and as the tail of a registry path: appended to classKeyPath
// with a backslash, it names the driver key itself.
const char* kDriver1 = "{4d36e972-e325-11ce-bfc1-08002be10318}\\0001";

// Fills in each property the tests read, so a test only resets or overrides what it is about.
// className is not set here, yet the cards are expected in network sets, so the tests depend on
// the default class being the network one.
DeviceEntry card(const char* id, bool present = true) {
    DeviceEntry d;
    d.instanceId = id;
    d.present = present;
    d.hardwareIds = {"PCI\\VEN_5A17&DEV_0500&SUBSYS_00015A17", "PCI\\VEN_5A17&DEV_0500"};
    d.friendlyName = std::string("Zentrel card ") + id;
    d.deviceDesc = "Zentrel 802.11a/b/g PCI adapter";
    d.location = "PCI bus 2, device 3, function 0";
    d.manufacturer = "Zentrel";
    d.driver = kDriver1;
    return d;
}

class DeviceSetTest : public test::MachineTest {
protected:
    // Uses EXPECT because ASSERT returns without a value and cannot be used in a function that
    // returns one. If the call fails, the failure is recorded and the set is still handed back.
    DevInfoSet netSet(KeyLayout layout = KeyLayout::kFromMachine) {
        DevInfoSet set;
        EXPECT_EQ(getClassDevs(kNetClassGuid, kDigcfPresent, set, layout), kOk);
        return set;
    }
};

TEST(GuidTest, TextFormsAndTheNetClass) {
    // Upper case, lower case and a missing pair of braces are all accepted on input, while
    // guidToString gives lower case with braces.
    auto g = parseGuid("{4D36E972-E325-11CE-BFC1-08002BE10318}");
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, kNetClassGuid);
    EXPECT_EQ(guidToString(*g), "{4d36e972-e325-11ce-bfc1-08002be10318}");
    EXPECT_EQ(parseGuid("4d36e972-e325-11ce-bfc1-08002be10318"), kNetClassGuid);
    // Each text breaks one rule: empty, one digit short in the last group, no closing brace, an x
    // where a hyphen belongs, and a g among the hex digits.
    for (const char* bad :
         {"", "{4d36e972-e325-11ce-bfc1-08002be1031}", "{4d36e972-e325-11ce-bfc1-08002be10318",
          "{4d36e972xe325-11ce-bfc1-08002be10318}", "{4d36e97g-e325-11ce-bfc1-08002be10318}"})
        EXPECT_FALSE(parseGuid(bad)) << bad;

    Guid guids[3];
    // Starts at a value no call should give, so the 1 expected below must have been written by the
    // call.
    std::uint32_t n = 9;
    EXPECT_EQ(classGuidsFromName("net", guids, 3, &n), kOk);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(guids[0], kNetClassGuid);
    // Room for zero GUIDs is too little for the one match. An unknown class name, by contrast, is
    // not an error: it succeeds with a count of 0.
    EXPECT_EQ(classGuidsFromName("Net", guids, 0, &n), kInsufficientBuffer);
    EXPECT_EQ(classGuidsFromName("Printer", guids, 3, &n), kOk);
    EXPECT_EQ(n, 0u);
}

TEST_F(DeviceSetTest, SetHoldsPresentNetworkDevicesInListOrder) {
    DeviceEntry absent = card("B", false);
    DeviceEntry mouse = card("M");
    mouse.className = "Mouse";
    // Of the four entries only A and C are both present and of the network class, so they take
    // indexes 0 and 1 and index 2 is past the end.
    ASSERT_EQ(writeDevices({card("A"), absent, mouse, card("C")}), kOk);

    DevInfoSet set = netSet();
    DevInfoData data;
    char name[64];
    std::vector<std::string> names;
    for (std::uint32_t i = 0; enumDeviceInfo(set, i, data) == kOk; ++i) {
        EXPECT_EQ(data.classGuid, kNetClassGuid);
        ASSERT_EQ(getDeviceRegistryProperty(set, data, kFriendlyName, nullptr, name, sizeof name, nullptr),
                  kOk);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Zentrel card A", "Zentrel card C"}));
    EXPECT_EQ(enumDeviceInfo(set, 2, data), kNoMoreItems);

    // The set is a snapshot: an unplugged device stays listed until the next set.
    ASSERT_EQ(setDevicePresent("a", false), kOk);
    // The lower-case "a" above matched instance "A". The old set still holds A and C, so index 1
    // is valid; a fresh set holds only C at index 0, so index 1 is already past its end.
    EXPECT_EQ(enumDeviceInfo(set, 1, data), kOk);
    EXPECT_EQ(enumDeviceInfo(netSet(), 1, data), kNoMoreItems);

    // Without kDigcfPresent the absent card B is listed too, but the class filter still drops the
    // mouse: A, B and C fill indexes 0 to 2.
    DevInfoSet all;
    ASSERT_EQ(getClassDevs(kNetClassGuid, 0, all), kOk);
    EXPECT_EQ(enumDeviceInfo(all, 2, data), kOk);
    EXPECT_EQ(enumDeviceInfo(all, 3, data), kNoMoreItems);
}

TEST_F(DeviceSetTest, PropertiesFollowTheBufferRules) {
    DeviceEntry d = card("A");
    d.location.reset();
    ASSERT_EQ(addDevice(d), kOk);
    DevInfoSet set = netSet();
    DevInfoData data;
    ASSERT_EQ(enumDeviceInfo(set, 0, data), kOk);

    std::uint8_t buf[256];
    std::uint32_t type = 0, required = 0;
    // The explicit length is needed because the text contains NULs, at which a plain conversion
    // would stop. It is 37 + 1 for the first id, 21 + 1 for the second and 1 for the closing NUL,
    // 61 in all.
    const std::string multi =
        std::string("PCI\\VEN_5A17&DEV_0500&SUBSYS_00015A17\0PCI\\VEN_5A17&DEV_0500\0\0", 61);
    std::memset(buf, 0x55, sizeof buf);
    // Ten bytes cannot hold the 61 needed. The call must still report the full size, because the
    // next call passes exactly that size and has to succeed with no spare byte.
    EXPECT_EQ(getDeviceRegistryProperty(set, data, kHardwareId, &type, buf, 10, &required),
              kInsufficientBuffer);
    EXPECT_EQ(required, multi.size());
    EXPECT_EQ(buf[0], 0x55) << "nothing is copied into a short buffer";
    ASSERT_EQ(getDeviceRegistryProperty(set, data, kHardwareId, &type, buf, required, &required), kOk);
    EXPECT_EQ(type, reg::kMultiSz);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), required), multi);

    ASSERT_EQ(getDeviceRegistryProperty(set, data, kDriver, &type, buf, sizeof buf, &required), kOk);
    EXPECT_EQ(type, reg::kSz);
    // The size of a text property counts its terminating NUL, hence the + 1.
    EXPECT_EQ(required, std::strlen(kDriver1) + 1);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), kDriver1);
    EXPECT_EQ(getDeviceRegistryProperty(set, data, kMfg, nullptr, buf, sizeof buf, nullptr), kOk);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "Zentrel");

    // A property the device lacks and a property code that is not known give the same status, so a
    // caller cannot tell them apart by it.
    EXPECT_EQ(getDeviceRegistryProperty(set, data, kLocationInformation, nullptr, buf, sizeof buf, nullptr),
              kInvalidData);
    EXPECT_EQ(getDeviceRegistryProperty(set, data, 0x77, nullptr, buf, sizeof buf, nullptr), kInvalidData);
    // The class GUID is right and only the index is wrong: the set holds one device, so 5 is out
    // of range.
    DevInfoData beyond{kNetClassGuid, 5};
    EXPECT_EQ(getDeviceRegistryProperty(set, beyond, kMfg, nullptr, buf, sizeof buf, nullptr),
              kInvalidParameter);
    EXPECT_EQ(getDeviceRegistryProperty(DevInfoSet{}, data, kMfg, nullptr, buf, sizeof buf, nullptr),
              kInvalidHandle);
}

TEST_F(DeviceSetTest, DriverKeyLiesBelowTheClassKeyOfTheLayout) {
    // Both layouts get a driver key at the same relative path but with a different text, so the
    // value read back shows which branch was opened.
    for (KeyLayout layout : {KeyLayout::kNt, KeyLayout::kWin9x}) {
        const std::string path = classKeyPath(layout) + "\\" + kDriver1;
        reg::Key k;
        ASSERT_EQ(reg::createKey(reg::hklm(), path, reg::kAllAccess, k), reg::kSuccess);
        ASSERT_EQ(reg::writeText(k, "Layout", layout == KeyLayout::kNt ? "nt" : "9x"), reg::kSuccess);
    }
    EXPECT_EQ(classKeyPath(KeyLayout::kNt), "System\\CurrentControlSet\\Control\\Class");
    EXPECT_EQ(classKeyPath(KeyLayout::kWin9x), "System\\CurrentControlSet\\Services\\Class");
    ASSERT_EQ(addDevice(card("A")), kOk);

    const struct {
        KeyLayout layout;
        // The last case expects "nt" because no machine info has been written by this test yet;
        // kFromMachine then resolves to the NT layout.
        const char* expected;
    } cases[] = {{KeyLayout::kNt, "nt"}, {KeyLayout::kWin9x, "9x"}, {KeyLayout::kFromMachine, "nt"}};
    for (const auto& c : cases) {
        DevInfoSet set = netSet(c.layout);
        DevInfoData data;
        ASSERT_EQ(enumDeviceInfo(set, 0, data), kOk);
        reg::Key key;
        ASSERT_EQ(openDevRegKey(set, data, kDicsFlagGlobal, 0, kDiregDrv, reg::kRead, key), kOk);
        std::string text;
        ASSERT_TRUE(reg::readText(key, "Layout", text));
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(openDevRegKey(set, data, kDicsFlagGlobal, 0, 1, reg::kRead, key), kInvalidParameter);
    }

    sys::MachineInfo me;
    // Platform id 1 turns kFromMachine to the Win9x path. This has to come after the loop, whose
    // last case relies on the earlier answer.
    me.os.platformId = 1;
    sys::writeMachineInfo(me);
    EXPECT_EQ(classKeyPath(KeyLayout::kFromMachine), "System\\CurrentControlSet\\Services\\Class");
}

TEST_F(DeviceSetTest, DeviceWithoutDriverKeyIsReportedAndNothingIsCreated) {
    DeviceEntry noDriver = card("A");
    // Two ways to have no driver key: A has no driver value at all, while B names a subkey that
    // was never created. Both must give kKeyDoesNotExist.
    noDriver.driver.reset();
    DeviceEntry unknownKey = card("B");
    unknownKey.driver = "{4d36e972-e325-11ce-bfc1-08002be10318}\\0009";
    ASSERT_EQ(writeDevices({noDriver, unknownKey}), kOk);
    DevInfoSet set = netSet(KeyLayout::kNt);
    DevInfoData data;
    reg::Key key;
    for (std::uint32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(enumDeviceInfo(set, i, data), kOk);
        EXPECT_EQ(openDevRegKey(set, data, kDicsFlagGlobal, 0, kDiregDrv, reg::kRead, key), kKeyDoesNotExist);
        EXPECT_FALSE(key.isOpen());
    }
    // Opens rather than creates, so a not-found answer proves that the failed lookup did not leave
    // the key behind.
    EXPECT_EQ(reg::openKey(reg::hklm(), std::string(classKeyPath(KeyLayout::kNt)) + "\\" + *unknownKey.driver,
                           reg::kRead, key),
              reg::kNotFound);
}

TEST_F(DeviceSetTest, ListFileRoundTripsAndACorruptOneFailsCleanly) {
    ASSERT_EQ(addDevice(card("A")), kOk);
    ASSERT_EQ(addDevice(card("B")), kOk);
    // The id differs from "A" only in case, so this replaces that entry in place: the list stays
    // at two and the renamed card keeps index 0.
    DeviceEntry replaced = card("a");
    replaced.friendlyName = "renamed";
    ASSERT_EQ(addDevice(replaced), kOk);
    std::vector<DeviceEntry> list;
    ASSERT_EQ(listDevices(list), kOk);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].friendlyName, "renamed");
    EXPECT_EQ(list[1].hardwareIds, card("B").hardwareIds);
    ASSERT_EQ(removeDevice("B"), kOk);
    EXPECT_EQ(removeDevice("B"), kInvalidParameter);

    // Well-formed JSON with the wrong shape: hardwareIds is a string where a list is expected. The
    // stream is a temporary, so it is flushed and closed at the end of the statement, before the
    // file is read.
    std::ofstream(machine() / "devices.json")
        << R"({"devices": [{"instanceId": "X", "hardwareIds": "PCI"}]})";
    DevInfoSet set;
    EXPECT_EQ(getClassDevs(kNetClassGuid, kDigcfPresent, set), kReadFault);
    EXPECT_FALSE(set.isValid());
    // Adding to an unreadable list fails with the same status as reading it.
    EXPECT_EQ(addDevice(card("C")), kReadFault);
}

}  // namespace
}  // namespace zentrel::devs
