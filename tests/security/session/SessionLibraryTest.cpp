// The session layer against the real supplicant library: the library finds the machine's
// adapters through the device list and their drivers, and the session keeps the one whose MAC
// address our driver reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeEndpoint.h"
#include "TestMachine.h"
#include "adapter/CardSearch.h"
#include "adapter/OidCatalog.h"
#include "aegis/AegisE2.h"
#include "app/OsFacts.h"
#include "platform/devices/DeviceSet.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "security/AegisSession.h"

namespace {

namespace reg = zentrel::reg;
namespace devs = zentrel::devs;
using zentrel::test::FakeEndpoint;

constexpr char kNetClass[] = "{4d36e972-e325-11ce-bfc1-08002be10318}";

struct Card {
    std::string guid;
    std::vector<std::uint8_t> mac;
};

class SessionLibrary : public zentrel::test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        G_enumOsVersion = OS_WINXP;
    }
    void TearDown() override {
        ReleaseAegisAdapter();
        ReleaseAegis();
        G_bAegisInUse = 0;
        plugs_.clear();
        G_szDevicePath[0] = 0;
        G_enumOsVersion = OS_UNKNOWN;
        MachineTest::TearDown();
    }
    // A present network device with its driver key and a driver that reports its MAC.
    void Plug(const Card& c, int instance) {
        char sz[8];
        std::snprintf(sz, sizeof sz, "%04d", instance);
        devs::DeviceEntry d;
        d.instanceId = "PCI\\VEN_5A17&DEV_0100\\" + std::to_string(instance);
        d.hardwareIds = {"PCI\\VEN_5A17&DEV_0100&SUBSYS_00015A17&REV_01"};
        d.driver = std::string(kNetClass) + "\\" + sz;
        ASSERT_EQ(devs::addDevice(d), devs::kOk);
        reg::Key key;
        ASSERT_EQ(reg::createKey(reg::hklm(), "System\\CurrentControlSet\\Control\\Class\\" + *d.driver,
                                 reg::kAllAccess, key),
                  reg::kSuccess);
        ASSERT_EQ(reg::writeText(key, "NetCfgInstanceId", c.guid), reg::kSuccess);
        auto fake = std::make_shared<FakeEndpoint>();
        fake->setAnswer(OID_802_3_CURRENT_ADDRESS, c.mac);
        fakes_.push_back(fake);
        plugs_.push_back(std::make_unique<zentrel::test::ScopedEndpoint>(c.guid, fake));
    }
    void Use(const Card& c) {
        std::snprintf(G_szDevicePath, sizeof G_szDevicePath, "\\\\.\\%s", c.guid.c_str());
    }
    std::string SelectedName() {
        char name[260] = {};
        AC_HANDLE st = AcAdapterGetNameA(G_hAegisAdapter, name, sizeof name);
        const int n = AcStatusNumber(st);
        AcContextRelease(st);
        return n == AcStatusSuccess ? name : "";
    }

    const Card a_{"{00000000-0000-0000-0000-00000000000A}", {0x00, 0x0C, 0x43, 0x00, 0x00, 0x0A}};
    const Card b_{"{00000000-0000-0000-0000-00000000000B}", {0x00, 0x0C, 0x43, 0x00, 0x00, 0x0B}};
    std::vector<std::shared_ptr<FakeEndpoint>> fakes_;
    std::vector<std::unique_ptr<zentrel::test::ScopedEndpoint>> plugs_;
};

TEST_F(SessionLibrary, TwoAdaptersTheOneWithOurMacIsSelected) {
    Plug(a_, 1);
    Plug(b_, 2);
    for (const Card* c : {&b_, &a_}) {
        Use(*c);
        ASSERT_TRUE(OpenAegis());
        UpdateAegisCapability();
        EXPECT_EQ(G_bWpaCapable, 1);
        EXPECT_EQ(G_nAegisLevel, 6);
        EXPECT_EQ(SelectedName(), std::string("\\\\.\\") + c->guid);
        ReleaseAegisAdapter();
        ReleaseAegis();
    }
}

TEST_F(SessionLibrary, NoAdapterWithOurMac) {
    Plug(a_, 1);
    Card ours{"{00000000-0000-0000-0000-00000000000C}", {0x00, 0x0C, 0x43, 0x00, 0x00, 0x0C}};
    auto fake = std::make_shared<FakeEndpoint>();  // our driver, not in the library's list
    fake->setAnswer(OID_802_3_CURRENT_ADDRESS, ours.mac);
    zentrel::test::ScopedEndpoint plug(ours.guid, fake);
    Use(ours);
    ASSERT_TRUE(OpenAegis());
    UpdateAegisCapability();
    EXPECT_EQ(G_bWpaCapable, 0);
    EXPECT_EQ(G_nAegisLevel, 0);
    EXPECT_EQ(G_hAegisAdapter, nullptr);
    EXPECT_EQ(AcContextType(G_hAegis), AcContextTypeGlobal);  // reopened by the second try
}

TEST_F(SessionLibrary, ZeroConfigurationAndBackFindsTheAdapterAgain) {
    Plug(a_, 1);
    Use(a_);
    ASSERT_TRUE(OpenAegis());
    UpdateAegisCapability();
    ASSERT_EQ(G_bWpaCapable, 1);
    ReleaseAegisAdapter();  // switched to Zero Configuration
    EXPECT_EQ(G_bWpaCapable, 0);
    EXPECT_TRUE(OpenAegis());  // back: the global context is still the open one
    UpdateAegisCapability();   // a later monitor tick
    EXPECT_EQ(G_bWpaCapable, 1);
    EXPECT_EQ(SelectedName(), std::string("\\\\.\\") + a_.guid);
}

TEST_F(SessionLibrary, StartHandsTheTimingValuesAndShutdownReleasesEverything) {
    Plug(a_, 1);
    Use(a_);
    ASSERT_TRUE(OpenAegis());
    UpdateAegisCapability();
    ASSERT_EQ(G_bWpaCapable, 1);
    StopAegisAuthentication();
    StartAegisAuthentication();
    AcAdapterStatistics stats{};
    AC_HANDLE st = AcAdapterGetStatistics(G_hAegisAdapter, &stats);
    EXPECT_EQ(AcStatusNumber(st), AcStatusSuccess);
    AcContextRelease(st);
    EXPECT_EQ(stats.HeldPeriod, 5u);
    EXPECT_EQ(stats.AuthPeriod, 10u);
    EXPECT_EQ(stats.StartPeriod, 5u);
    EXPECT_EQ(stats.MaxStart, 7u);
    StopAegisAuthentication();

    // Shutdown: the adapter, then the global context; a new global context opens afterwards,
    // which the library refuses while another one is open.
    ReleaseAegisAdapter();
    ReleaseAegis();
    EXPECT_EQ(G_hAegis, nullptr);
    EXPECT_TRUE(OpenAegis());
}

}  // namespace
