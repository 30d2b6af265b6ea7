// Preparing the adapter key's settings for the driver: one record per call, every value in its
// payload form, the adapter-level block, the ad hoc rates, 802.1X values and the keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakeEndpoint.h"
#include "TestMachine.h"
#include "adapter/CardSearch.h"
#include "adapter/OidCatalog.h"
#include "adapter/OidRequest.h"
#include "app/OsFacts.h"
#include "platform/crypto/Crypto.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/system/Trace.h"
#include "security/AegisSession.h"
#include "settings/ProfileSetting.h"
#include "settings/RegCodes.h"

namespace {

namespace reg = zentrel::reg;
using Bytes = std::vector<std::uint8_t>;
using zentrel::test::FakeEndpoint;

// SetUp puts this text both in G_szDevicePath and in the ScopedEndpoint, so that requests to the
// device path reach the fake. The two uses have to stay identical.
constexpr char kGuid[] = "{6A0B1C2D-0001-4E5F-8A9B-0C1D2E3F4A5B}";
constexpr char kAdapterKey[] =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";

// Lets a unique_ptr release a record through FreeProfileSetting, since the record holds pointers
// to separately allocated key blocks that a plain delete would not release.
struct RecordDeleter {
    void operator()(ProfileSetting* p) const { FreeProfileSetting(p); }
};
using Record = std::unique_ptr<ProfileSetting, RecordDeleter>;

// Records handed over by SetOidFromReg through G_pfnQueueProfile. The receiver owns them, so each
// pointer here must either move into a Record or be freed by TearDown.
std::vector<ProfileSetting*> g_queued;
void Capture(ProfileSetting* p) {
    g_queued.push_back(p);
}

// Builds the fixed eight-byte rate array, with zeros after the given values. The values are in
// units of 500 kbit/s, so 108 stands for 54 Mbit/s and 11 for 5.5. At most eight values fit, as
// the index is not checked.
Bytes Rates(std::initializer_list<int> v) {
    Bytes b(8, 0);
    int i = 0;
    for (int r : v) b[i++] = static_cast<std::uint8_t>(r);
    return b;
}
Bytes DesiredRates(const ProfileSetting& r) {
    return Bytes(r.DesiredRates, r.DesiredRates + 8);
}
// A null pointer gives an empty vector whatever the size says, so a missing key block shows up as
// a failed comparison and not as a crash.
Bytes Block(const std::uint8_t* p, std::uint32_t n) {
    return p ? Bytes(p, p + n) : Bytes{};
}
// A packed record's field by value: a reference to it would be misaligned.
template <typename T>
T Get(T value) {
    return value;
}

// Fixture that plays the whole path: a test writes values under the adapter key, Apply runs
// SetOidFromReg once, and the record it queues is examined along with the requests the fake
// endpoint received. Much of the input is global state, such as the OS version, NDIS version and
// wireless mode, so SetUp assigns known values before each test.
class StoredSettings : public zentrel::test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::snprintf(G_szDevicePath, sizeof G_szDevicePath, "\\\\.\\%s", kGuid);
        G_enumOsVersion = OS_WINXP;
        // The test keeps its own reference to the fake while the ScopedEndpoint makes it reachable
        // under the GUID, so answers and failures can still be set after it has been plugged in.
        fake_ = std::make_shared<FakeEndpoint>();
        plug_ = std::make_unique<zentrel::test::ScopedEndpoint>(kGuid, fake_);
        G_strAdapterKey = kAdapterKey;
        ASSERT_EQ(reg::createKey(reg::hklm(), kAdapterKey, reg::kAllAccess, key_), reg::kSuccess);
        G_bSupportABand = 0;
        // The high byte is the major and the low byte the minor version, so this is NDIS 5.1.
        // InfrastructureProfileValues lowers it to 5.0 to see a flag withheld.
        G_usNdisVersion = 0x0501;
        G_bWpaCapable = 0;
        G_enumWirelessMode = 0;
        G_bProfileApplied = 0;
        G_SavedAdvancedConfig = AdvancedConfig{};
        std::memset(G_AdhocBssid, 0, sizeof G_AdhocBssid);
        g_queued.clear();
        // Set last, once the queue is empty and the globals are in place, so that only records
        // from the running test can arrive.
        G_pfnQueueProfile = Capture;
    }
    // Undoes SetUp before the base class takes the test machine down. Records that no Record took
    // over are freed here, the hook is cleared so that later code cannot call into this test, and
    // the key handle and endpoint are released while the machine still exists.
    void TearDown() override {
        for (ProfileSetting* p : g_queued) FreeProfileSetting(p);
        g_queued.clear();
        G_pfnQueueProfile = nullptr;
        zentrel::trace::setEnabled(false);
        EmptyOidRequestQueue();
        key_.close();
        plug_.reset();
        G_szDevicePath[0] = 0;
        G_strAdapterKey.clear();
        G_enumOsVersion = OS_UNKNOWN;
        G_bWpaCapable = 0;
        MachineTest::TearDown();
    }

    // Settings are stored as text, numbers included, hence the overload that goes through
    // std::to_string. A failing ASSERT inside a helper leaves only the helper, so the test itself
    // carries on after reporting it.
    void Set(const char* name, const std::string& text) {
        ASSERT_EQ(reg::writeText(key_, name, text), reg::kSuccess);
    }
    void Set(const char* name, int n) { Set(name, std::to_string(n)); }
    void SetDword(const char* name, std::uint32_t v) {
        ASSERT_EQ(reg::setValue(key_, name, reg::kDword, &v, sizeof v), reg::kSuccess);
    }
    void Infrastructure() { Set("NetworkType", 1); }

    // One call of SetOidFromReg; the record it queued.
    Record Apply(BOOL bSetAdvance) {
        g_queued.clear();
        ProfilePage::SetOidFromReg(bSetAdvance);
        EXPECT_EQ(g_queued.size(), 1u);
        if (g_queued.size() != 1) return Record{};
        Record r(g_queued.front());
        g_queued.clear();
        return r;
    }
    // Gives an empty string when no trace file exists, so a search for a text that must be absent
    // also passes when nothing was written. Tests that rely on absence should show by another
    // check that tracing works.
    std::string TraceText() const {
        std::ifstream in(machine() / "log" / "trace.log", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::shared_ptr<FakeEndpoint> fake_;
    std::unique_ptr<zentrel::test::ScopedEndpoint> plug_;
    reg::Key key_;
};

// ---- The record and the hand-over --------------------------------------------------------------

TEST_F(StoredSettings, AnEmptyAdapterKeyGivesTheApplyDefaults) {
    Record r = Apply(FALSE);
    ASSERT_TRUE(r);
    EXPECT_EQ(G_bProfileApplied, 1);
    EXPECT_EQ(Get(r->bUseBssid), 0u);
    EXPECT_EQ(Get(r->Ssid.SsidLength), 0u);
    EXPECT_EQ(Get(r->NetworkType), 0u);             // the apply default is ad hoc ...
    EXPECT_EQ(fake_->count(OID_802_11_BSSID), 0u);  // ... but only a stored 0 asks for the BSSID
    EXPECT_EQ(Get(r->PreambleType), 0u);
    EXPECT_EQ(Get(r->RtsThreshold), 2347u);
    EXPECT_EQ(Get(r->FragThreshold), 0u);
    EXPECT_EQ(Get(r->AuthMode), 0u);
    EXPECT_EQ(Get(r->EncryptionStatus), 0u);
    for (const ProfileWepKey& k : r->WepKey) EXPECT_EQ(Get(k.pWepKey), nullptr);
    EXPECT_EQ(Get(r->pWpaNoneKey), nullptr);
    EXPECT_EQ(Get(r->Ccx2Control), 0u);
    EXPECT_EQ(Get(r->AdhocChannelFreq), 0u);
    EXPECT_EQ(Get(r->PowerSaveMode), 0u);
    EXPECT_EQ(Get(r->bDisassociate), 1u);
    EXPECT_EQ(Get(r->bSetAdvance), 0u);
    EXPECT_EQ(Get(r->bAdhocRates), 1u);  // network type 0 without bSetAdvance
}

TEST_F(StoredSettings, NoAdapterKeyQueuesNothing) {
    G_strAdapterKey = "System\\CurrentControlSet\\Control\\Class\\{none}\\0009";
    // A key that cannot be opened ends the call before anything is queued or asked of the driver,
    // even with bSetAdvance set.
    ProfilePage::SetOidFromReg(TRUE);
    EXPECT_TRUE(g_queued.empty());
    EXPECT_TRUE(fake_->requests().empty());

    // Without an adapter the path is empty: the hive's root must not be read as the adapter key.
    ASSERT_EQ(reg::writeText(reg::hklm(), "SSID", "RootNet"), reg::kSuccess);
    G_strAdapterKey.clear();
    ProfilePage::SetOidFromReg(FALSE);
    EXPECT_TRUE(g_queued.empty());
}

TEST_F(StoredSettings, WithoutAReceiverTheRecordIsFreed) {
    Set("AuthenType", 1);
    Set("WEPKey1", "0102030405");
    G_pfnQueueProfile = nullptr;
    ProfilePage::SetOidFromReg(FALSE);  // the sanitizer build catches a leak or a double free
    EXPECT_TRUE(g_queued.empty());
}

TEST_F(StoredSettings, InfrastructureProfileValues) {
    // The stored number is often not the payload number: preamble 1 becomes 2, the unknown
    // authentication code 9 becomes 0, and a fragmentation threshold of 300 is dropped because
    // "UseFrag" is 0. The RTS threshold of 5000 goes through uncut, although it is above the
    // default of 2347.
    Infrastructure();
    Set("SSID", "HomeNet");
    Set("PreambleType", 1);
    Set("UseRts", 1);
    Set("RtsThresh", 5000);
    Set("UseFrag", 0);
    Set("FragThresh", 300);
    Set("AuthenType", 9);
    Set("Encryption", "  1x");  // lenient: blanks, digits, stop at the first other character
    Set("TXPower", 3);
    Set("ACPowerCam", 1);
    Set("Channel", 6);
    SetDword("CCX2Control", 0x00FF0025);
    Record r = Apply(FALSE);
    ASSERT_TRUE(r);
    EXPECT_EQ(Get(r->Ssid.SsidLength), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->Ssid.Ssid), 7), "HomeNet");
    // The byte after the seven of the name must be zero, so nothing is left over in the fixed SSID
    // field behind its stated length.
    EXPECT_EQ(r->Ssid.Ssid[7], 0);
    EXPECT_EQ(Get(r->NetworkType), 1u);
    EXPECT_EQ(Get(r->PreambleType), 2u);
    EXPECT_EQ(Get(r->RtsThreshold), 5000u);
    EXPECT_EQ(Get(r->FragThreshold), 0u);
    EXPECT_EQ(Get(r->AuthMode), 0u);
    EXPECT_EQ(Get(r->EncryptionStatus), 1u);
    EXPECT_EQ(Get(r->TxPower), 3u);
    EXPECT_EQ(Get(r->AcPowerCam), 1u);
    EXPECT_EQ(Get(r->AdhocChannelFreq), 0u);  // no ad hoc channel in infrastructure mode
    EXPECT_EQ(Get(r->Ccx2Control), 0x00FF0025u);
    EXPECT_EQ(Get(r->bAdhocRates), 0u);
    EXPECT_EQ(Bytes(r->DesiredRates, r->DesiredRates + 8), Bytes(8, 0));
    EXPECT_TRUE(fake_->requests().empty());  // no query for an infrastructure profile without bSetAdvance

    G_usNdisVersion = 0x0500;  // NDIS 5.0 drivers do not get the stay-awake flag
    r = Apply(FALSE);
    EXPECT_EQ(Get(r->AcPowerCam), 0u);
}

TEST_F(StoredSettings, PowerSavingModes) {
    Infrastructure();
    // Stored 1 and 2 share the payload value 2, so the stored choice cannot be recovered from the
    // record. All other numbers tried, negative ones included, mean no power saving.
    const struct {
        const char* stored;
        std::uint32_t expected;
    } cases[] = {{"0", 0}, {"1", 2}, {"2", 2}, {"3", 0}, {"5", 0}, {"-1", 0}};
    for (const auto& c : cases) {
        Set("PSMode", c.stored);
        Record r = Apply(FALSE);
        EXPECT_EQ(Get(r->PowerSaveMode), c.expected) << c.stored;
    }
}

TEST_F(StoredSettings, TextsOf127BytesAreReadWholeAndOf128AreMissing) {
    Infrastructure();
    Set("Use8021X", 1);
    G_bWpaCapable = 1;
    Set("SSID", std::string(127, 's'));  // readable, cut to the driver's 32 bytes
    Set("ID", std::string(127, 'i'));
    // One byte over the limit makes the value count as missing. It is not shortened to 127, so the
    // server name comes out empty and not as a slightly wrong name.
    Set("ServerName", std::string(128, 'n'));
    Record r = Apply(FALSE);
    EXPECT_EQ(Get(r->Ssid.SsidLength), 32u);
    EXPECT_EQ(std::string(r->ID), std::string(127, 'i'));
    EXPECT_EQ(std::string(r->ServerName), "");

    // Two limits apply in turn: a 127-byte SSID can be read and is then cut to 32, while a
    // 128-byte one is never read and leaves length 0 instead of 32.
    Set("SSID", std::string(128, 's'));
    r = Apply(FALSE);
    EXPECT_EQ(Get(r->Ssid.SsidLength), 0u);
}

TEST_F(StoredSettings, DuplicateCopiesEveryKeyBlock) {
    Set("AuthenType", 1);
    Set("WEPKey1", "0102030405");
    Set("WEPKey3", "000102030405060708090a0b0c");
    Record r = Apply(FALSE);
    // Both records are owned by a deleter, so a block shared between them would be released twice.
    // The checks therefore want different addresses with equal bytes, and a null pointer where the
    // source had none.
    Record copy(DuplicateProfileSetting(r.get()));
    for (int i : {0, 2}) {
        ASSERT_NE(Get(copy->WepKey[i].pWepKey), nullptr);
        EXPECT_NE(Get(copy->WepKey[i].pWepKey), Get(r->WepKey[i].pWepKey));
        EXPECT_EQ(Block(Get(copy->WepKey[i].pWepKey), Get(copy->WepKey[i].WepKeySize)),
                  Block(Get(r->WepKey[i].pWepKey), Get(r->WepKey[i].WepKeySize)));
    }
    EXPECT_EQ(Get(copy->WepKey[1].pWepKey), nullptr);
    EXPECT_EQ(std::memcmp(&copy->LeapAuthInfo, &r->LeapAuthInfo, sizeof r->LeapAuthInfo), 0);
}

// ---- Block A: adapter-level settings -----------------------------------------------------------

TEST_F(StoredSettings, WirelessModeAndTransmitRate) {
    Infrastructure();
    // The table distinguishes rate codes that are dropped silently from those reported as errors.
    // The record looks the same in both cases, so only the trace can show the difference.
    zentrel::trace::setEnabled(true);
    // A rate code picks one rate from the mode's list, and the result is stored in 500 kbit/s
    // units: code 9 in mode 0 is 24 Mbit/s, hence 48. Code 0 or an unusable code means automatic,
    // which fills in all eight rates, or four in mode 1. Modes 0 and 4 report an unusable code
    // while modes 1 and 2 do not. Mode 7 keeps its number but gets the rates of mode 0, and is
    // reported.
    const struct {
        int bSupportABand;
        const char* mode;  // null: missing
        const char* rate;  // null: missing
        int expectedMode;
        Bytes expected;
        const char* trace;  // expected in the trace, or null for neither error
    } cases[] = {
        {0, "3", nullptr, 0, Rates({108, 96, 72, 48, 22, 11, 4, 2}), nullptr},  // no 5 GHz: mode 0
        {0, "2", "1", 0, Rates({2}), nullptr},
        {1, "3", "12", 3, Rates({108}), nullptr},
        {0, "1", nullptr, 1, Rates({22, 11, 4, 2}), nullptr},
        {0, "1", "5", 1, Rates({22, 11, 4, 2}), nullptr},   // code above 4 in 802.11b: automatic
        {0, "1", "13", 1, Rates({22, 11, 4, 2}), nullptr},  // cut to 0 before the range check
        {0, "1", "4", 1, Rates({22}), nullptr},
        {0, "0", "9", 0, Rates({48}), nullptr},  // 24 Mbit/s
        {0, "0", "5", 0, Rates({12}), nullptr},
        {0, "0", "13", 0, Rates({108, 96, 72, 48, 22, 11, 4, 2}), "Rates ERROR"},
        {0, "0", "-1", 0, Rates({108, 96, 72, 48, 22, 11, 4, 2}), "Rates ERROR"},
        {1, "2", nullptr, 2, Rates({108, 96, 72, 48, 36, 24, 18, 12}), nullptr},
        {1, "2", "9", 2, Rates({108, 96, 72, 48, 36, 24, 18, 12}), nullptr},  // cut silently
        {1, "2", "1", 2, Rates({12}), nullptr},
        {0, "4", "9", 4, Rates({108, 96, 72, 48, 36, 24, 18, 12}), "Rates ERROR"},
        {0, "4", "8", 4, Rates({108}), nullptr},
        {0, "7", nullptr, 7, Rates({108, 96, 72, 48, 22, 11, 4, 2}), "PhyMode ERROR"},
        {0, "7", "2", 7, Rates({4}), "PhyMode ERROR"},
        {0, nullptr, "3", 0, Rates({11}), nullptr},  // a missing mode is 0, whatever came before
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("mode ") + (c.mode ? c.mode : "-") + " rate " + (c.rate ? c.rate : "-"));
        // Each case needs a fresh log, or an error text from an earlier row would satisfy or spoil
        // the check for this one.
        std::filesystem::remove(machine() / "log" / "trace.log");
        // Both values are removed first, so that a null in the table really means a missing value
        // and not the one stored by the previous row.
        reg::deleteValue(key_, "WirelessMode");
        reg::deleteValue(key_, "TransRate");
        if (c.mode) Set("WirelessMode", c.mode);
        if (c.rate) Set("TransRate", c.rate);
        G_bSupportABand = c.bSupportABand;
        // A value that a missing "WirelessMode" must not produce. If SetOidFromReg left the global
        // untouched, the last row would see 3 instead of 0.
        G_enumWirelessMode = 3;
        Record r = Apply(TRUE);
        EXPECT_EQ(Get(r->bSetAdvance), 1u);
        EXPECT_EQ(G_enumWirelessMode, c.expectedMode);
        EXPECT_EQ(DesiredRates(*r), c.expected);
        EXPECT_EQ(r->RateSets.SupportedRatesLength, 0);  // the executor builds them from the mode
        const std::string trace = TraceText();
        if (c.trace) {
            EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
        } else {
            EXPECT_EQ(trace.find("Rates ERROR"), std::string::npos);
            EXPECT_EQ(trace.find("PhyMode ERROR"), std::string::npos);
        }
    }
}

TEST_F(StoredSettings, AdvancedConfigIsQueryModify) {
    Infrastructure();
    // The driver's answer is the starting point and stored values are laid over it. Every field
    // gets a recognisable value, the reserved words too, so that a field rebuilt from zero instead
    // of carried over is noticed.
    AdvancedConfig driver{};
    driver.TxBurst = 0;
    driver.TurboRate = 1;
    driver.BGProtection = 2;
    driver.ShortSlotTime = 1;
    driver.AdhocOfdm = 4;
    driver.RadioStatus = 1;
    driver.Reserved[0] = 0x11223344;
    driver.Reserved[1] = 0x55667788;
    fake_->setAnswerRecord(QU_OID_802_11_QUERY_ADVANCED_CONFIG, driver);
    Set("WirelessMode", 0);
    Set("TXBurst", 1);
    Set("BGProtection", 1);
    Set("ShortSlot", 0);
    Record r = Apply(TRUE);
    const AdvancedConfig a = Get(r->AdvancedConfig);
    EXPECT_EQ(a.TxBurst, 1u);
    EXPECT_EQ(a.TurboRate, 1u);  // missing: the driver's value
    EXPECT_EQ(a.BGProtection, 1u);
    EXPECT_EQ(a.ShortSlotTime, 0u);
    EXPECT_EQ(a.AdhocOfdm, 4u);
    EXPECT_EQ(a.RadioStatus, 1u);
    EXPECT_EQ(a.Reserved[0], 0x11223344u);
    EXPECT_EQ(a.Reserved[1], 0x55667788u);
    // The saved copy must match the block in the record byte for byte, including the reserved
    // words that are not compared with it one by one.
    EXPECT_EQ(std::memcmp(&G_SavedAdvancedConfig, &a, sizeof a), 0);

    // B/G protection only in the mixed modes.
    Set("WirelessMode", 1);
    r = Apply(TRUE);
    EXPECT_EQ(Get(r->AdvancedConfig).BGProtection, 0u);
    EXPECT_EQ(G_SavedAdvancedConfig.BGProtection, 0u);

    // A failed query leaves zero apart from the values read; the saved copy follows.
    fake_->failNext(QU_OID_802_11_QUERY_ADVANCED_CONFIG, 1);
    // The adapter has no 5 GHz support in this test, so stored mode 3 acts as mode 0. That is a
    // mixed mode, which is why B/G protection is 1 again below.
    Set("WirelessMode", 3);
    r = Apply(TRUE);
    const AdvancedConfig f = Get(r->AdvancedConfig);
    EXPECT_EQ(f.TxBurst, 1u);
    EXPECT_EQ(f.BGProtection, 1u);
    EXPECT_EQ(f.TurboRate, 0u);
    EXPECT_EQ(f.RadioStatus, 0u);
    EXPECT_EQ(f.Reserved[0], 0u);
    EXPECT_EQ(G_SavedAdvancedConfig.TurboRate, 0u);

    // Without bSetAdvance an infrastructure profile leaves the saved copy alone.
    G_SavedAdvancedConfig.TurboRate = 9;
    r = Apply(FALSE);
    EXPECT_EQ(G_SavedAdvancedConfig.TurboRate, 9u);
}

TEST_F(StoredSettings, CountryRegion) {
    Infrastructure();
    // The 2.4 GHz code goes in the low byte and the 5 GHz code in the high byte: 5 and 3 give
    // 0x0305. With the 5 GHz code missing, the high byte stays 0.
    const struct {
        const char* bg;
        const char* a;
        std::uint32_t expected;
    } cases[] = {
        {"5", "3", 0x0305},
        {"1", nullptr, 0x0001},
        {nullptr, "3", 0},     // the 5 GHz code is ignored without the 2.4 GHz code
        {"300", "1", 0x012C},  // each code stays in its byte
    };
    for (const auto& c : cases) {
        reg::deleteValue(key_, "CountryRegion");
        reg::deleteValue(key_, "CountryRegionABand");
        if (c.bg) Set("CountryRegion", c.bg);
        if (c.a) Set("CountryRegionABand", c.a);
        Record r = Apply(TRUE);
        EXPECT_EQ(Get(r->CountryRegion), c.expected) << (c.bg ? c.bg : "-") << "/" << (c.a ? c.a : "-");
    }
    // Only the adapter-level path carries a region.
    Set("CountryRegion", 5);
    Record r = Apply(FALSE);
    EXPECT_EQ(Get(r->CountryRegion), 0u);
}

// ---- Block B: ad hoc -------------------------------------------------------------------------

TEST_F(StoredSettings, AdhocRatesByAdhocWord) {
    Set("NetworkType", 0);
    AdvancedConfig driver{};
    // The driver's own ad hoc word is 2, and the row without a stored "AdhocOfdm" must fall back
    // to it. TxBurst is set so that the last check in the loop can see the driver's other fields
    // survive.
    driver.AdhocOfdm = 2;
    driver.TxBurst = 1;
    fake_->setAnswerRecord(QU_OID_802_11_QUERY_ADVANCED_CONFIG, driver);
    // In 802.11 rate bytes the top bit marks a basic rate and the rest counts 500 kbit/s steps:
    // 0x82 is basic 1 Mbit/s, 0x8C is basic 6, and 0x6C is 54 without the mark. The b/g case has
    // twelve rates, so eight go in the supported list and the other four in the extended list.
    const Bytes bSupported = {0x82, 0x84, 0x8B, 0x96};
    const Bytes bgSupported = {0x82, 0x84, 0x8B, 0x96, 0x12, 0x24, 0x48, 0x6C};
    const Bytes bgExtended = {0x8C, 0x98, 0xB0, 0x60};
    const Bytes ofdmSupported = {0x8C, 0x12, 0x98, 0x24, 0xB0, 0x48, 0x60, 0x6C};
    const struct {
        const char* stored;  // null: the driver's word (2)
        Bytes desired, supported, extended;
    } cases[] = {
        {"0", Rates({22, 11, 4, 2}), bSupported, {}},
        {"1", Rates({108, 96, 72, 48, 22, 11, 4, 2}), bgSupported, bgExtended},
        {"4", Rates({108, 96, 72, 48, 22, 11, 4, 2}), bgSupported, bgExtended},
        {"2", Rates({108, 96, 72, 48, 36, 24, 18, 12}), ofdmSupported, {}},
        {"3", Rates({108, 96, 72, 48, 36, 24, 18, 12}), ofdmSupported, {}},
        {nullptr, Rates({108, 96, 72, 48, 36, 24, 18, 12}), ofdmSupported, {}},
        {"9", Rates({108, 96, 72, 48, 22, 11, 4, 2}), bgSupported, bgExtended},  // unknown: b/g
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "driver");
        reg::deleteValue(key_, "AdhocOfdm");
        if (c.stored) Set("AdhocOfdm", c.stored);
        Record r = Apply(FALSE);
        EXPECT_EQ(Get(r->bAdhocRates), 1u);
        EXPECT_EQ(Get(r->bSetAdvance), 0u);
        EXPECT_EQ(DesiredRates(*r), c.desired);
        const SupportRates s = Get(r->RateSets);
        EXPECT_EQ(Bytes(s.SupportedRates, s.SupportedRates + s.SupportedRatesLength), c.supported);
        EXPECT_EQ(Bytes(s.ExtendedRates, s.ExtendedRates + s.ExtendedRatesLength), c.extended);
        // The unused tail of the supported rates must be zero. For "0" only four entries are used,
        // so the eight bytes behind them are compared with zeros.
        EXPECT_EQ(Bytes(s.SupportedRates + s.SupportedRatesLength, s.SupportedRates + 12),
                  Bytes(12 - s.SupportedRatesLength, 0));
        EXPECT_EQ(Get(r->AdvancedConfig).TxBurst, 1u);  // the rest is the driver's
    }
    // With bSetAdvance the adapter-level block replaces the ad hoc rates.
    Record r = Apply(TRUE);
    EXPECT_EQ(Get(r->bAdhocRates), 0u);
    EXPECT_EQ(Get(r->RateSets).SupportedRatesLength, 0);
}

TEST_F(StoredSettings, AdhocChannelBssidAndNoPowerSaving) {
    Set("NetworkType", 0);
    // Both power values are stored on purpose although this is an ad hoc profile. The loop expects
    // them to come out as 0, because they are ignored for this network type.
    Set("PSMode", 1);
    Set("ACPowerCam", 1);
    const Bytes bssid = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    fake_->setAnswer(OID_802_11_BSSID, bssid);
    // Frequencies are in kHz. Channel 6 is 2407 + 5 x 6 = 2437 MHz, while 208 counts from 4000:
    // 4000 + 5 x 208 = 5040 MHz. A number that is no known channel, or a text without digits,
    // gives 0.
    const struct {
        const char* channel;
        std::uint32_t freq;
    } cases[] = {{"208", 5040000}, {"15", 0}, {"6", 2437000}, {"abc", 0}};
    for (const auto& c : cases) {
        Set("Channel", c.channel);
        Record r = Apply(FALSE);
        EXPECT_EQ(Get(r->AdhocChannelFreq), c.freq) << c.channel;
        EXPECT_EQ(Get(r->PowerSaveMode), 0u);
        EXPECT_EQ(Get(r->AcPowerCam), 0u);
    }
    EXPECT_EQ(Bytes(G_AdhocBssid, G_AdhocBssid + 6), bssid);

    // A failed query leaves the BSSID as it was.
    fake_->failNext(OID_802_11_BSSID, 1);
    Set("Channel", 1);
    Record r = Apply(FALSE);
    EXPECT_EQ(Bytes(G_AdhocBssid, G_AdhocBssid + 6), bssid);
}

// ---- LEAP and 802.1X ---------------------------------------------------------------------------

TEST_F(StoredSettings, LeapEncryptionFollowsCcx) {
    Infrastructure();
    Set("LeapEnabled", 1);
    Set("LeapUserName", "alice");
    Set("LeapPassword", "wonderland");
    // The rows fit a two-bit reading of "CCX2Control". With bit 0 set, encryption 4 is kept, while
    // the other encryption codes in the table give 0; bit 1 alone decides the cCKM byte. So 4 with
    // "1" gives 4 and no cCKM, and 4 with "2" gives 0 with cCKM. A missing value behaves like 0.
    const struct {
        int encryption;
        const char* ccx;  // null: missing
        std::uint32_t expected;
        std::uint8_t cckm;
    } cases[] = {
        {4, "1", 4, 0}, {4, nullptr, 0, 0}, {4, "2", 0, 1}, {6, "1", 0, 0}, {1, "3", 0, 1}, {0, "3", 0, 1},
    };
    for (const auto& c : cases) {
        reg::deleteValue(key_, "CCX2Control");
        if (c.ccx) SetDword("CCX2Control", static_cast<std::uint32_t>(std::stoul(c.ccx)));
        Set("Encryption", c.encryption);
        Record r = Apply(FALSE);
        EXPECT_EQ(Get(r->EncryptionStatus), c.expected) << c.encryption << " ccx " << (c.ccx ? c.ccx : "-");
        EXPECT_EQ(r->LeapAuthInfo.bEnableLeap, 1);
        EXPECT_EQ(r->LeapAuthInfo.bCckm, c.cckm);
    }
    // The name and password still lie in the key from the top of the test. Their lengths are
    // checked separately because the record passes them as counted bytes, not as terminated
    // strings.
    Record r = Apply(FALSE);
    EXPECT_EQ(Get(r->LeapAuthInfo.UserNameLength), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->LeapAuthInfo.UserName), 5), "alice");
    EXPECT_EQ(Get(r->LeapAuthInfo.PasswordLength), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->LeapAuthInfo.Password), 10), "wonderland");
}

TEST_F(StoredSettings, LeapTurnsOff8021xAndWepKeys) {
    Infrastructure();
    G_bWpaCapable = 1;
    Set("LeapEnabled", 1);
    Set("Use8021X", 1);
    Set("ID", "someone");
    Set("Encryption", 0);
    // Open with encryption 0 would normally load this key, so the null pointer below can only be
    // due to LEAP.
    Set("WEPKey1", "0102030405");
    Record r = Apply(FALSE);
    EXPECT_EQ(Get(r->Use8021X), 0u);
    EXPECT_EQ(std::string(r->ID), "");  // no 802.1X values for Open with LEAP
    EXPECT_EQ(Get(r->WepKey[0].pWepKey), nullptr);

    // Without LEAP the cCKM byte stays 0 whatever CCX2Control says.
    Set("LeapEnabled", 0);
    SetDword("CCX2Control", 3);
    r = Apply(FALSE);
    EXPECT_EQ(r->LeapAuthInfo.bCckm, 0);
    EXPECT_EQ(Get(r->Use8021X), 1u);
    EXPECT_EQ(std::string(r->ID), "someone");
}

// Adds a full set of 802.1X values to the base fixture. G_bWpaCapable stays 0 as the base SetUp
// left it, so a test that expects the values in its record has to set it to 1 first.
class Dot1x : public StoredSettings {
protected:
    void SetUp() override {
        // The base must run first, since it opens key_ and every Set below writes through it.
        StoredSettings::SetUp();
        Infrastructure();
        Set("AuthenType", 6);
        Set("Encryption", 6);
        Set("AuthenProtocol", 2);
        Set("TunnelProtocol", 4);
        Set("ID", "anonymous");
        Set("Password", "outer-secret");
        Set("TunnelID", "bob");
        Set("TunnelPassword", "inner-secret");
        Set("SessionResumption", 3);
        Set("PasswordMode", 1);
        Set("ServerName", "radius.example.net");
        Set("NameRule", 1);
        Set("IntermediateCert", 1);
        Set("UseClientCert", 1);
        Set("ClientCertLen", 20);
        Set("ClientCertData", kHash);
        Set("UseServerCert", 1);
        Set("ServerCertLen", 20);
        Set("ServerCertData", kHash2);
    }
    // Turns two digits at a time into one byte, stopping at the terminator, so 40 digits give 20
    // bytes. It decodes independently of CertHashFromText, so an error there cannot hide in the
    // expected value too.
    static Bytes Hash(const char* hex) {
        Bytes b;
        for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2)
            b.push_back(std::stoi(std::string(hex + i, 2), nullptr, 16));
        return b;
    }
    static constexpr char kHash[] = "00112233445566778899aabbccddeeff01234567";
    static constexpr char kHash2[] = "ffeeddccbbaa99887766554433221100fedcba98";
};

TEST_F(Dot1x, Wpa2ProfileOnACapableAdapterLoadsEveryValue) {
    G_bWpaCapable = 1;
    Record r = Apply(FALSE);
    EXPECT_EQ(Get(r->AuthenProtocol), 2u);
    EXPECT_EQ(Get(r->TunnelProtocol), 4u);
    EXPECT_EQ(std::string(r->ID), "anonymous");
    EXPECT_EQ(std::string(r->Password), "outer-secret");
    EXPECT_EQ(std::string(r->TunnelID), "bob");
    EXPECT_EQ(std::string(r->TunnelPassword), "inner-secret");
    EXPECT_EQ(Get(r->SessionResumption), 3u);
    EXPECT_EQ(Get(r->PasswordMode), 1u);
    EXPECT_EQ(std::string(r->ServerName), "radius.example.net");
    EXPECT_EQ(Get(r->NameRule), 1u);
    EXPECT_EQ(Get(r->IntermediateCert), 1u);
    EXPECT_EQ(Get(r->ClientCertLen), 20u);
    EXPECT_EQ(Bytes(r->ClientCertData, r->ClientCertData + 20), Hash(kHash));
    EXPECT_EQ(Get(r->ServerCertLen), 20u);
    EXPECT_EQ(Bytes(r->ServerCertData, r->ServerCertData + 20), Hash(kHash2));
    // The hash field is larger than 20 bytes, and the part behind the hash must be zero, not
    // leftover memory.
    EXPECT_EQ(Bytes(r->ServerCertData + 20, r->ServerCertData + kCertHashSize), Bytes(kCertHashSize - 20, 0));
    // The WEP blocks stay null because authentication 6 does not use them.
    for (const ProfileWepKey& k : r->WepKey) EXPECT_EQ(Get(k.pWepKey), nullptr);
}

TEST_F(Dot1x, NotLoadedWithoutTheSupplicantOrForOtherModes) {
    Record r = Apply(FALSE);  // G_bWpaCapable 0
    EXPECT_EQ(std::string(r->ID), "");
    EXPECT_EQ(Get(r->ClientCertLen), 0u);

    G_bWpaCapable = 1;
    // The same stored identity is left out or loaded depending on "Use8021X" alone, whereas the
    // WPA2 profile of the previous test loads it without that value being stored.
    Set("AuthenType", 1);  // Shared without Use8021X
    Set("Use8021X", 0);
    r = Apply(FALSE);
    EXPECT_EQ(std::string(r->ID), "");
    Set("Use8021X", 1);
    r = Apply(FALSE);
    EXPECT_EQ(std::string(r->ID), "anonymous");
}

TEST_F(Dot1x, CertificateCountsTheDigitsDoNotCoverGiveNoHash) {
    G_bWpaCapable = 1;
    // The count and the digits have to agree before a hash is accepted. A count of 10 reads the
    // first 20 digits and gives bytes 0x00 to 0x99, while 21 would need 42 digits where only 40
    // are stored. A rejected hash leaves length 0 and an all-zero field, never a partial hash.
    const struct {
        const char* count;
        const char* data;
        std::uint32_t expected;
    } cases[] = {
        {"20", kHash, 20}, {"10", kHash, 10},  // the first 2 x count digits
        {"21", kHash, 0},                      // more than the digits cover
        {"200", kHash, 0},                     // more than the field holds
        {"-1", kHash, 0},  {"20", "zz112233445566778899aabbccddeeff01234567", 0},  // not hexadecimal
        {"0", "", 0},
    };
    for (const auto& c : cases) {
        Set("ClientCertLen", c.count);
        Set("ClientCertData", c.data);
        Record r = Apply(FALSE);
        EXPECT_EQ(Get(r->ClientCertLen), c.expected) << c.count << " " << c.data;
        const Bytes full = Hash(kHash);
        const Bytes want(full.begin(), full.begin() + c.expected);
        EXPECT_EQ(Bytes(r->ClientCertData, r->ClientCertData + c.expected), want);
        EXPECT_EQ(Bytes(r->ClientCertData + c.expected, r->ClientCertData + kCertHashSize),
                  Bytes(kCertHashSize - c.expected, 0));
    }
    // Without "UseClientCert" the hash is not read at all.
    Set("ClientCertLen", 20);
    Set("ClientCertData", kHash);
    Set("UseClientCert", 0);
    Record r = Apply(FALSE);
    EXPECT_EQ(Get(r->ClientCertLen), 0u);
}

// ---- Block D: pre-shared keys ------------------------------------------------------------------

TEST_F(StoredSettings, PreSharedKeyTextForWpaPskAndWpa2Psk) {
    Infrastructure();
    // For the two PSK modes, 64 hexadecimal digits stay text in the record and are not turned into
    // 32 bytes. That happens only for WPA-None, as the next test shows.
    const std::string hex64(64, 'a');
    const struct {
        int mode;
        std::string stored;
        bool present;
        std::uint32_t expectedLen;
    } cases[] = {
        {4, "correct horse", true, 13},
        {7, hex64, true, 64},
        {7, std::string(63, 'p'), true, 63},
        {4, std::string(65, 'p'), true, 0},  // longer than the field: no key, nothing cut
        {4, "", false, 0},
    };
    for (const auto& c : cases) {
        Set("AuthenType", c.mode);
        reg::deleteValue(key_, "WPAPSK");
        if (c.present) Set("WPAPSK", c.stored);
        Record r = Apply(FALSE);
        EXPECT_EQ(Get(r->WpaPassphraseLen), c.expectedLen) << c.stored;
        EXPECT_EQ(std::string(r->WpaPassphrase, c.expectedLen), c.stored.substr(0, c.expectedLen));
        // Everything behind the passphrase must be zero up to the end of the field. With length 0
        // this covers the whole field, so no start of the refused 65-character text may remain.
        EXPECT_EQ(std::string(r->WpaPassphrase + c.expectedLen, kWpaPassphraseSize - c.expectedLen),
                  std::string(kWpaPassphraseSize - c.expectedLen, '\0'));
        EXPECT_EQ(Get(r->pWpaNoneKey), nullptr);
    }
}

TEST_F(StoredSettings, WpaNoneGroupKeyBlock) {
    Set("NetworkType", 0);
    Set("AuthenType", 5);
    Set("SSID", "IEEE");
    Set("WPAPSK", "password");
    Record r = Apply(FALSE);
    ASSERT_NE(Get(r->pWpaNoneKey), nullptr);
    // The key material starts at byte 32 of the block, and the total is 39 plus the key length: 39
    // + 32 = 71. The last 7 bytes carry nothing and must be zero.
    ASSERT_EQ(Get(r->WpaNoneKeySize), 71u);
    const Bytes block = Block(Get(r->pWpaNoneKey), 71);
    // The header is copied out with memcpy because the byte vector gives no guarantee that it is
    // aligned for the structure.
    NDIS_802_11_KEY head;
    std::memcpy(&head, block.data(), sizeof head);
    EXPECT_EQ(head.Length, 71u);
    // Bit 31 marks the key used for sending, and the low bits hold the index, here 0. The address
    // of all 0xFF bytes below makes it a group key, not one for a single station.
    EXPECT_EQ(head.KeyIndex, 0x80000000u);
    EXPECT_EQ(head.KeyLength, 32u);
    EXPECT_EQ(Bytes(head.BSSID, head.BSSID + 6), Bytes(6, 0xFF));
    EXPECT_EQ(head.KeyRSC, 0u);
    // IEEE 802.11i, annex H.4: "password" with the SSID "IEEE".
    const Bytes expected = {0xf4, 0x2c, 0x6f, 0xc5, 0x2d, 0xf0, 0xeb, 0xef, 0x9e, 0xbb, 0x4b,
                            0x90, 0xb3, 0x8a, 0x5f, 0x90, 0x2e, 0x83, 0xfe, 0x1b, 0x13, 0x5a,
                            0x70, 0xe2, 0x3a, 0xed, 0x76, 0x2e, 0x97, 0x10, 0xa1, 0x2e};
    EXPECT_EQ(Bytes(block.begin() + 32, block.begin() + 64), expected);
    EXPECT_EQ(Bytes(block.begin() + 64, block.end()), Bytes(7, 0));
    EXPECT_EQ(Get(r->WpaPassphraseLen), 0u);

    // 64 hexadecimal digits are the key itself.
    Set("WPAPSK", "000102030405060708090A0B0C0D0E0F101112131415161718191a1b1c1d1e1f");
    r = Apply(FALSE);
    ASSERT_EQ(Get(r->WpaNoneKeySize), 71u);
    Bytes seq(32);
    for (int i = 0; i < 32; ++i) seq[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(Block(Get(r->pWpaNoneKey) + 32, 32), seq);
}

TEST_F(StoredSettings, WpaNoneWithoutAUsableKeyGetsNoGroupKey) {
    Set("NetworkType", 0);
    Set("AuthenType", 5);
    Set("SSID", "AdhocNet");
    // Two ways to be unusable: 70 characters are too many for any form, and 64 characters count as
    // a raw key, which the "g" at the end spoils. The second is not treated as a passphrase
    // instead.
    for (const std::string& psk : {std::string(70, 'p'), std::string(63, 'z') + "g"}) {
        Set("WPAPSK", psk);
        Record r = Apply(FALSE);
        EXPECT_EQ(Get(r->pWpaNoneKey), nullptr) << psk.size();
        EXPECT_EQ(Get(r->WpaNoneKeySize), 0u);
    }
    // An SSID over 32 bytes is cut; the key is derived from the name actually joined.
    const std::string longSsid = std::string(32, 'n') + "tail";
    Set("SSID", longSsid);
    Set("WPAPSK", "password");
    Record r = Apply(FALSE);
    ASSERT_NE(Get(r->pWpaNoneKey), nullptr);
    const std::string joined(32, 'n');
    // The SSID is the salt, with 4096 rounds and 32 bytes of output. Salting with the full 36
    // bytes would give another key than a station that knows the network by its 32-byte name.
    const zentrel::crypto::Bytes want = zentrel::crypto::pbkdf2Sha1(
        "password", {reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size()}, 4096, 32);
    EXPECT_EQ(Block(Get(r->pWpaNoneKey) + 32, 32), Bytes(want.begin(), want.end()));
}

// ---- Block E: WEP keys -------------------------------------------------------------------------

TEST_F(StoredSettings, WepKeyBlocks) {
    Infrastructure();
    Set("AuthenType", 0);
    Set("Encryption", 0);
    // "WEPKeyUse" counts from 1 but the key index from 0, so 2 marks the second key: its index is
    // 1 with bit 31 set, 0x80000001. The other keys are loaded without that bit.
    Set("WEPKeyUse", 2);
    Set("WEPKey1", "0a1B2c3D4e");
    Set("WEPKey2", "000102030405060708090A0B0C");
    Set("WEPKey3", "1112131415x");  // 11 characters: the first 10 digits
    Set("WEPKey4", "1");
    Record r = Apply(FALSE);
    // Sizes follow the same rule as the group key, 39 plus the key length: 5 bytes give 44 and 13
    // bytes give 52.
    const struct {
        std::uint32_t size, index;
        Bytes material;
    } expected[] = {
        {44, 0x00000000, {0x0a, 0x1b, 0x2c, 0x3d, 0x4e}},
        {52, 0x80000001, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {44, 0x00000002, {0x11, 0x12, 0x13, 0x14, 0x15}},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        // These two are ASSERTs because the code after them reads that many bytes from the block.
        // With EXPECT, a missing or shorter block would lead to an invalid read.
        ASSERT_NE(Get(r->WepKey[i].pWepKey), nullptr);
        ASSERT_EQ(Get(r->WepKey[i].WepKeySize), expected[i].size);
        const Bytes block = Block(Get(r->WepKey[i].pWepKey), expected[i].size);
        NDIS_802_11_KEY head;
        std::memcpy(&head, block.data(), sizeof head);
        EXPECT_EQ(head.Length, expected[i].size);
        EXPECT_EQ(head.KeyIndex, expected[i].index);
        EXPECT_EQ(head.KeyLength, expected[i].material.size());
        EXPECT_EQ(Bytes(head.BSSID, head.BSSID + 6), Bytes(6, 0xFF));
        EXPECT_EQ(head.KeyRSC, 0u);
        EXPECT_EQ(Bytes(block.begin() + 32, block.begin() + 32 + expected[i].material.size()),
                  expected[i].material);
    }
    // A text too short to be a key leaves its slot empty without affecting the three other keys.
    EXPECT_EQ(Get(r->WepKey[3].pWepKey), nullptr);
    EXPECT_EQ(Get(r->WepKey[3].WepKeySize), 0u);
}

TEST_F(StoredSettings, WepKeyTextsThatAreNoKeysGiveNoBlock) {
    Infrastructure();
    Set("AuthenType", 1);
    Set("Encryption", 1);  // Shared loads the keys whatever the encryption
    zentrel::trace::setEnabled(true);
    // The first four have a wrong length, the last two a right one, 10 and 26, but a character
    // that is not a digit. One bad character is enough to drop the key, and no block is built from
    // the digits before it.
    const char* const bad[] = {"010203040",                     // 9 digits
                               "0102030405060",                 // 13
                               "0102030405060708090a0b0c0",     // 25
                               "000102030405060708090a0b0c0d",  // 28
                               "0102g30405",                    // not hexadecimal
                               "000102030405060708090a0b0Z"};
    for (const char* text : bad) {
        Set("WEPKey1", text);
        Record r = Apply(FALSE);
        EXPECT_EQ(Get(r->WepKey[0].pWepKey), nullptr) << text;
        EXPECT_EQ(Get(r->WepKey[0].WepKeySize), 0u);
        // The log is not cleared between rows, so each search also covers what earlier calls
        // wrote.
        EXPECT_EQ(TraceText().find(text), std::string::npos);  // no key text in the trace
    }
    // Without "WEPKeyUse" no key sends; Open without WEP loads no keys.
    Set("WEPKey1", "0102030405");
    // "WEPKeyUse" has not been stored in this test, so bit 31 must stay clear in the key index.
    Record r = Apply(FALSE);
    NDIS_802_11_KEY head;
    std::memcpy(&head, Get(r->WepKey[0].pWepKey), sizeof head);
    EXPECT_EQ(head.KeyIndex, 0u);
    Set("AuthenType", 0);
    r = Apply(FALSE);
    EXPECT_EQ(Get(r->WepKey[0].pWepKey), nullptr);
}

TEST_F(StoredSettings, NoSecretReachesTheTrace) {
    zentrel::trace::setEnabled(true);
    Infrastructure();
    Set("AuthenType", 4);
    Set("WPAPSK", std::string(70, 'S'));  // refused: traced by name only
    // Needed so that the 802.1X values are read at all. Otherwise the password could not reach the
    // trace and its absence would prove nothing.
    G_bWpaCapable = 1;
    Set("Use8021X", 1);
    Set("Password", "hunter2hunter2");
    Set("UseClientCert", 1);
    Set("ClientCertLen", 99);
    // Called with bSetAdvance so that the adapter-level settings are read with tracing on as well.
    Record r = Apply(TRUE);
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("RegQueryValueEx"), std::string::npos);  // the trace is on
    // Eight characters out of the 70 are enough to find the key even if it was traced only in
    // part.
    EXPECT_EQ(trace.find("SSSSSSSS"), std::string::npos);
    EXPECT_EQ(trace.find("hunter2"), std::string::npos);
}

}  // namespace
