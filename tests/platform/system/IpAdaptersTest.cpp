/*
 * Checks the adapter list that is kept in run/ipinfo.json under the test machine's directory.
 * Lists are written through writeAdaptersInfo or as raw text, then read back with getAdaptersInfo
 * or searched by hardware address with adapterByMac. A missing file counts as an empty list, while
 * a malformed one is an error.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TestMachine.h"
#include "platform/system/IpAdapters.h"

namespace zentrel::sys {
namespace {

using IpAdaptersTest = test::MachineTest;

TEST_F(IpAdaptersTest, MissingFileIsAnEmptyList) {
    // The list starts with one entry to show that the call clears old contents, even when there is
    // no file to read.
    std::vector<IpAdapterInfo> list{IpAdapterInfo{}};
    EXPECT_EQ(getAdaptersInfo(list), kOk);
    EXPECT_TRUE(list.empty());
    const std::uint8_t mac[6] = {0, 1, 2, 3, 4, 5};
    EXPECT_FALSE(adapterByMac(mac));
}

TEST_F(IpAdaptersTest, LastAdapterWithTheAddressWins) {
    IpAdapterInfo a{
        "{A}", "first", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x0A}, {{"10.0.0.2", "255.0.0.0"}}, {"10.0.0.1"}};
    IpAdapterInfo b{"{B}",
                    "second",
                    {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x0A},
                    {{"192.168.1.20", "255.255.255.0"}, {"192.168.1.21", "255.255.255.0"}},
                    {"192.168.1.1"}};
    // Its first six bytes equal the address searched for and it comes last, but it is eight bytes
    // long. A comparison of the first six bytes alone would return {C} instead of {B}.
    IpAdapterInfo longer{
        "{C}", "eight bytes", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x0A, 0, 0}, {{"1.1.1.1", "255.0.0.0"}}, {}};
    ASSERT_TRUE(writeAdaptersInfo({a, b, longer}));

    std::vector<IpAdapterInfo> list;
    ASSERT_EQ(getAdaptersInfo(list), kOk);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].ipAddresses[1].address, "192.168.1.21");

    const std::uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x0A};
    auto found = adapterByMac(mac);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "{B}");
    EXPECT_EQ(found->ipAddresses[0].mask, "255.255.255.0");
    EXPECT_EQ(found->gateways[0], "192.168.1.1");
}

TEST_F(IpAdaptersTest, MalformedFileIsRefusedNotHalfRead) {
    // An ofstream doesn't create missing directories, so without this the bad texts would never
    // reach the disk.
    std::filesystem::create_directories(machine() / "run");
    // In the last text the first adapter is valid and only the second has a bad gateway; the list
    // must still come back empty, not with one entry.
    for (const char* bad : {"{", R"({"adapters": 3})", R"({"adapters": [{"mac": "00-1A-2"}]})",
                            R"({"adapters": [{"mac": "00-1A-"}]})", R"({"adapters": [{"mac": "zz-00"}]})",
                            R"({"adapters": [{"mac": "00-01", "ip": [1]}]})",
                            R"({"adapters": [{"mac": "00-01"}, {"mac": "00-01", "gateways": [7]}]})"}) {
        SCOPED_TRACE(bad);
        std::ofstream(machine() / "run" / "ipinfo.json") << bad;
        std::vector<IpAdapterInfo> list;
        EXPECT_EQ(getAdaptersInfo(list), kInvalidData);
        EXPECT_TRUE(list.empty());
    }
}

}  // namespace
}  // namespace zentrel::sys
