// Scans: their duration, the channels a region, PHY mode and radio allow, and the entries with
// their information elements.
#include <algorithm>
#include <map>

#include "SimFixture.h"

namespace zentrel::sim::test {
namespace {

using ::testing::ElementsAre;

// Pins both edges of the scan time: at 1499 ms the list is still empty, and one millisecond later
// it is filled.
TEST_F(SimTest, ScanTakesOneAndAHalfSecondsOn24GHz) {
    build({bss("02:00:00:00:00:01", "One", 1)});
    EXPECT_TRUE(listed().empty());  // the scan of driver load is still running
    clock.advance(1499);
    EXPECT_TRUE(listed().empty());
    clock.advance(1);
    EXPECT_THAT(listed(), ElementsAre("One"));

    // A BSS that appears is seen by the next scan only, and only when that scan is done.
    std::string error;
    // "Two" arrives after the first scan has finished. At 1000 ms into the second scan the list
    // still holds the old result, and at 1500 ms it is replaced as a whole.
    ASSERT_TRUE(sim->addBss(bss("02:00:00:00:00:02", "Two", 6), error)) << error;
    set(OID_802_11_BSSID_LIST_SCAN);
    clock.advance(1000);
    EXPECT_THAT(listed(), ElementsAre("One"));
    clock.advance(500);
    EXPECT_THAT(listed(), ElementsAre("One", "Two"));
}

// The 5 GHz scan needs both aBand and a PHY mode that includes the band. The channel 1 cell is
// also held back until the full 3000 ms have passed, so results are not handed out band by band.
TEST_F(SimTest, ScanWithFiveGigahertzTakesThreeSeconds) {
    auto w = baseWorld();
    w["adapters"][0]["aBand"] = true;
    w["adapters"][0]["phyMode"] = 3;
    w["bss"] = {bss("02:00:00:00:00:01", "Low", 1), bss("02:00:00:00:00:02", "High", 36)};
    build(w);
    clock.advance(2999);
    EXPECT_TRUE(listed().empty());
    clock.advance(1);
    EXPECT_THAT(listed(), ElementsAre("Low", "High"));
}

// One radio set-up and the SSIDs it should hear. The order of seen does not matter, as both sides
// are sorted before they are compared.
struct ChannelCase {
    const char* name;
    int family;
    const char* region;
    int phyMode;
    bool aBand;
    std::vector<std::string> seen;
};

TEST_F(SimTest, ScanSeesOnlyTheChannelsRegionAndModeAllow) {
    // The low byte of region is the 2.4 GHz region and the next byte the 5 GHz one: 0x0705 is
    // region 5 below and region 7 above. The same number can mean different channels by family, as
    // region 1 reaches channel 13 on family 4 but stops at 11 on family 0.
    const ChannelCase cases[] = {
        {"family 4 region 0: 1-11", 4, "0x0700", 0, false, {"ch1", "ch11", "b-only"}},
        {"family 4 region 1: 1-13", 4, "0x0701", 0, false, {"ch1", "ch11", "ch13", "b-only"}},
        {"family 0 region 1: 1-11, 802.11b hardware", 0, "0x0701", 1, false, {"ch11", "b-only"}},
        {"family 4 region 4: only 14", 4, "0x0704", 0, false, {"ch14"}},
        {"family 0 region 5: only 14", 0, "0x0705", 1, false, {"ch14"}},
        {"b only: no OFDM-only cell", 4, "0x0700", 1, false, {"ch11", "b-only"}},
        {"g only: no CCK-only cell", 4, "0x0700", 4, false, {"ch1", "ch11"}},
        {"a/b/g, 5 GHz region 7", 5, "0x0700", 3, true, {"ch1", "ch11", "b-only", "ch36", "ch165"}},
        {"a only, 5 GHz region 2 (36-64)", 5, "0x0200", 2, true, {"ch36"}},
        {"a/b/g, 5 GHz region 8: J8", 5, "0x0800", 3, true, {"ch1", "ch11", "b-only", "ch36", "J8"}},
    };
    for (const auto& c : cases) {
        auto w = baseWorld();
        auto& a = w["adapters"][0];
        a["family"] = c.family;
        a["countryRegion"] = c.region;
        a["phyMode"] = c.phyMode;
        a["aBand"] = c.aBand;
        // This cell offers OFDM rates only, so an adapter in PHY mode 1 must not list it even
        // though channel 1 is allowed.
        auto g = bss("02:00:00:00:00:01", "ch1", 1);
        g["rates"] = {6, 12, 24, 54};
        w["bss"] = {g,
                    bss("02:00:00:00:00:02", "ch11", 11),
                    bss("02:00:00:00:00:03", "ch13", 13),
                    bss("02:00:00:00:00:04", "ch14", 14),
                    bss("02:00:00:00:00:05", "ch36", 36),
                    bss("02:00:00:00:00:06", "ch165", 165),
                    bss("02:00:00:00:00:07", "J8", 208),
                    bss("02:00:00:00:00:08", "b-only", 6)};
        // Index 7 is the "b-only" cell, the last in the list above; keep the two in step when
        // cells are added. Its four CCK rates make it invisible in PHY mode 4.
        w["bss"][7]["rates"] = {1, 2, 5.5, 11};
        build(w);
        // 3000 ms covers the longest case, a scan of both bands; a 2.4 GHz scan is over after half
        // of that.
        clock.advance(3000);
        auto seen = listed();
        std::sort(seen.begin(), seen.end());
        auto want = c.seen;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(seen, want) << c.name;
    }
}

TEST_F(SimTest, CountryRegionSetChangesTheScannedChannels) {
    build({bss("02:00:00:00:00:01", "ch1", 1), bss("02:00:00:00:00:02", "ch13", 13)});
    clock.advance(1500);
    EXPECT_THAT(listed(), ElementsAre("ch1"));
    ASSERT_TRUE(setWord(QU_OID_802_11_SET_COUNTRY_REGION, 0x0701));
    EXPECT_EQ(query(QU_OID_802_11_QUERY_COUNTRY_REGION).u32(), 0x0701u);
    // A new scan is needed because listed() shows the last finished one, which was made while
    // channel 13 was outside the region.
    scanAndWait();
    EXPECT_THAT(listed(), ElementsAre("ch1", "ch13"));
}

TEST_F(SimTest, CountryRegionFixedByEepromKeepsItsBand) {
    auto w = baseWorld();
    // Bit 0x80 in a region byte marks that band as fixed. Here the low byte is 0x80, region 0 and
    // fixed, and the high byte 0x07 is free.
    w["adapters"][0]["countryRegion"] = "0x0780";  // 2.4 GHz part fixed
    build(w);
    // Only the free byte takes the new value: 0x0205 over 0x0780 gives 0x02 above and leaves 0x80
    // below, hence 0x0280.
    ASSERT_TRUE(setWord(QU_OID_802_11_SET_COUNTRY_REGION, 0x0205));
    EXPECT_EQ(query(QU_OID_802_11_QUERY_COUNTRY_REGION).u32(), 0x0280u);
    // The world is only a description, so the changed region has no effect until build() makes a
    // new simulator from it.
    w["adapters"][0]["countryRegion"] = "0x8780";  // both fixed: nothing a set could change
    build(w);
    EXPECT_FALSE(setWord(QU_OID_802_11_SET_COUNTRY_REGION, 0x0205));
}

// A driver load (the machine's start, a plug) takes the regions stored in the driver's key;
// what the program set before an unplug does not survive it, and a band the EEPROM fixes
// keeps its own region.
TEST_F(SimTest, ADriverLoadComesUpInTheStoredRegion) {
    // Stored regions replace the EEPROM's byte by byte. With 0x0700, a stored 1 for 2.4 GHz and 2
    // for 5 GHz give 0x0201; with 0x0780 the low byte is fixed, so only the 2 is taken and the
    // result is 0x0280.
    const struct {
        const char* what;
        const char* eeprom;
        std::optional<std::uint32_t> storedBg, storedA;
        std::uint32_t region;
    } cases[] = {
        {"stored 2.4 GHz region", "0x0700", 1, std::nullopt, 0x0701},
        {"both stored", "0x0700", 1, 2, 0x0201},
        {"nothing stored: the EEPROM's", "0x0700", std::nullopt, std::nullopt, 0x0700},
        {"2.4 GHz fixed by the EEPROM", "0x0780", 1, 2, 0x0280},
        {"both fixed", "0x8780", 1, 2, 0x8780},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = baseWorld();
        w["adapters"][0]["countryRegion"] = c.eeprom;
        build(w);
        // The reader below captures these copies by reference, so they must live as long as it may
        // be called within this round.
        std::optional<std::uint32_t> bg = c.storedBg, a = c.storedA;
        sim->setParameterReader([&](const std::string& adapter, const std::string& name) {
            EXPECT_EQ(adapter, "a");
            // An empty optional means that nothing is stored for the name, and the driver then
            // stays with the EEPROM's region for that band.
            return name == "CountryRegion" ? bg : name == "CountryRegionABand" ? a : std::nullopt;
        });
        // build() has already loaded the driver before the reader is installed, yet the stored
        // region must show without a replug.
        EXPECT_EQ(query(QU_OID_802_11_QUERY_COUNTRY_REGION).u32(), c.region);
        // The result is not checked because the row with both bands fixed refuses this set. In the
        // other rows it moves the region away from the expected one, so the query after the replug
        // shows that the stored value came back.
        setWord(QU_OID_802_11_SET_COUNTRY_REGION, 0x0003);
        ASSERT_TRUE(sim->unplug("a"));
        ASSERT_TRUE(sim->plug("a"));
        // The endpoint obtained before the unplug is still used here, so it has to go on working
        // after the adapter returns.
        EXPECT_EQ(query(QU_OID_802_11_QUERY_COUNTRY_REGION).u32(), c.region);
    }
    // The stored region decides what the first scan after the plug hears.
    build({bss("02:00:00:00:00:01", "ch1", 1), bss("02:00:00:00:00:02", "ch13", 13)});
    // Only the 2.4 GHz region is stored, which turns 0x0700 into 0x0701 and brings channel 13 into
    // range.
    sim->setParameterReader([](const std::string&, const std::string& name) {
        return name == "CountryRegion" ? std::optional<std::uint32_t>(1) : std::nullopt;
    });
    ASSERT_TRUE(sim->unplug("a"));
    ASSERT_TRUE(sim->plug("a"));
    // No scan is requested; the plug starts one by itself, just as the first load does.
    clock.advance(1500);
    EXPECT_THAT(listed(), ElementsAre("ch1", "ch13"));
}

TEST_F(SimTest, RadioOffStopsScansAndEmptiesTheList) {
    build({bss("02:00:00:00:00:01", "One", 1)});
    clock.advance(1500);
    ASSERT_EQ(listed().size(), 1u);
    set(OID_802_11_BSSID_LIST_SCAN);
    // A scan is under way when the radio goes off. The 3000 ms that follow are more than it would
    // need, so the empty list shows that it was dropped and that the earlier result is gone too.
    ASSERT_TRUE(setWord(QU_OID_802_11_SET_RADIO, 0));
    EXPECT_EQ(query(QU_OID_802_11_QUERY_RADIO).u32(), 0u);
    EXPECT_EQ(extraInfo(), 3u);  // "Software radio off"
    clock.advance(3000);
    EXPECT_TRUE(listed().empty());
    // With the radio off a scan request is refused outright, not accepted and left without
    // results.
    Answer scan = set(OID_802_11_BSSID_LIST_SCAN);
    EXPECT_FALSE(scan.ok);
    EXPECT_EQ(scan.error, dev::kGenFailure);
    ASSERT_TRUE(setWord(QU_OID_802_11_SET_RADIO, 1));
    clock.advance(1500);  // the radio scans as it comes back
    EXPECT_THAT(listed(), ElementsAre("One"));
}

// NDIS 5.1: the whole list or nothing, with the size it needs.
TEST_F(SimTest, ListIntoATooShortBufferAnswersWithTheSizeNeeded) {
    build({bss("02:00:00:00:00:01", "One", 1), bss("02:00:00:00:00:02", "Two", 2),
           bss("02:00:00:00:00:03", "Three", 3)});
    clock.advance(1500);
    Answer all = query(OID_802_11_BSSID_LIST, kBssidListBufferSize);
    ASSERT_TRUE(all.ok);
    ASSERT_EQ(all.u32(0), 3u);
    // The list is a 32-bit count followed by the entries, each starting with its own length. The
    // second entry therefore begins at 4 + first, and the word there is its length.
    const std::uint32_t first = all.u32(4), second = all.u32(4 + first);

    // The sizes cover a buffer with two whole entries and part of the third, one that is a single
    // byte short, one with room for the count alone, and an empty one.
    for (const std::size_t size : {std::size_t(4) + first + second + 10, std::size_t(all.bytes) - 1,
                                   std::size_t(4), std::size_t(0)}) {
        Answer two = query(OID_802_11_BSSID_LIST, size);
        EXPECT_FALSE(two.ok) << size;
        EXPECT_EQ(two.error, dev::kInsufficientBuffer) << size;
        EXPECT_EQ(two.bytes, all.bytes) << size;
        // query() hands over a zeroed buffer, so finding as many zeros as bytes means that nothing
        // was written, not even the count.
        EXPECT_EQ(std::count(two.data.begin(), two.data.end(), 0), static_cast<long>(size)) << size;
    }
    // The size reported by the failed calls is exactly enough, so a caller can allocate it and ask
    // again.
    EXPECT_TRUE(query(OID_802_11_BSSID_LIST, all.bytes).ok);

    Answer none = query(OID_802_11_BSSID_LIST, 4 + first - 1);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, dev::kInsufficientBuffer);
    EXPECT_EQ(none.bytes, all.bytes);
}

// The information elements of one entry, by element id (vendor elements by their first four bytes).
struct Elements {
    // A copy of the fixed part of the entry; the elements behind it are in byId, without their id
    // and length bytes.
    NDIS_WLAN_BSSID_EX head;
    std::uint16_t capability = 0;
    std::map<int, std::vector<std::uint8_t>> byId;
};

// Takes the entry apart for the tests below. The list must come from a successful query with at
// least one entry, since the copies are made without checking the size of the data.
Elements firstEntry(const Answer& list) {
    Elements e;
    std::memcpy(&e.head, list.data.data() + 4, sizeof e.head);
    const std::uint8_t* ies = list.data.data() + 4 + kBssidExIesOffset;
    // The fixed elements are an 8-byte timestamp, a 2-byte beacon interval and the capability
    // word, which puts the last at offset 10.
    std::memcpy(&e.capability, ies + 10, 2);
    for (std::size_t pos = kBssidExFixedIes; pos + 2 <= e.head.IELength;) {
        const std::uint8_t id = ies[pos], len = ies[pos + 1];
        EXPECT_LE(pos + 2 + len, e.head.IELength);
        // Behind the id and length bytes come the three OUI bytes, so pos + 5 is the vendor type:
        // WPA, type 1, gets the key 0xDD000001. The OUI is not part of the key, so a test that
        // needs it must compare the bytes itself.
        const int key = id == 221 ? 0xDD000000 | ies[pos + 5] : id;
        e.byId[key].assign(ies + pos + 2, ies + pos + 2 + len);
        pos += 2 + len;
    }
    // Entries are padded to a multiple of four, so Length may be larger than the fixed part plus
    // the elements, but not smaller.
    EXPECT_EQ(e.head.Length % 4, 0u);
    EXPECT_GE(e.head.Length, kBssidExIesOffset + e.head.IELength);
    return e;
}

std::vector<std::uint8_t> suiteBytes(std::initializer_list<int> b) {
    return {b.begin(), b.end()};
}

// A network's security setting and what its beacon must show for it. In wpa and rsn an empty
// vector means that the element must be absent, not that it is present and empty.
struct SecurityCase {
    const char* name;
    nlohmann::json security;
    bool adhoc;
    bool privacy;
    std::vector<std::uint8_t> wpa;  // body after the OUI and type, empty: no element
    std::vector<std::uint8_t> rsn;
};

// Numbers in the bodies are little-endian. In the wpa2-psk row 1, 0 is the version, 00 0F AC 4 the
// CCMP group cipher, 1, 0 a count of one pairwise cipher, again CCMP, then 1, 0 and 00 0F AC 2 for
// one key management suite, PSK, and two zero capability bytes. The mixed row differs in its group
// cipher, type 2, TKIP, which WPA stations can also read.
TEST_F(SimTest, InformationElementsFollowTheSecurity) {
    // version 1, group, 1 pairwise, 1 key management [, RSN capabilities]
    const SecurityCase cases[] = {
        {"open", "open", false, false, {}, {}},
        {"wep", {{"kind", "wep"}, {"keys", {"0123456789"}}}, false, true, {}, {}},
        {"wpa-psk",
         {{"kind", "wpa-psk"}, {"passphrase", "12345678"}},
         false,
         true,
         suiteBytes({1, 0, 0, 0x50, 0xF2, 2, 1, 0, 0, 0x50, 0xF2, 2, 1, 0, 0, 0x50, 0xF2, 2}),
         {}},
        {"wpa2-psk",
         {{"kind", "wpa2-psk"}, {"passphrase", "12345678"}},
         false,
         true,
         {},
         suiteBytes({1, 0, 0, 0x0F, 0xAC, 4, 1, 0, 0, 0x0F, 0xAC, 4, 1, 0, 0, 0x0F, 0xAC, 2, 0, 0})},
        {"mixed",
         {{"kind", "wpa-mixed-psk"}, {"passphrase", "12345678"}},
         false,
         true,
         suiteBytes({1, 0, 0, 0x50, 0xF2, 2, 1, 0, 0, 0x50, 0xF2, 2, 1, 0, 0, 0x50, 0xF2, 2}),
         suiteBytes({1, 0, 0, 0x0F, 0xAC, 2, 1, 0, 0, 0x0F, 0xAC, 4, 1, 0, 0, 0x0F, 0xAC, 2, 0, 0})},
        {"wpa-eap",
         {{"kind", "wpa-eap"}},
         false,
         true,
         suiteBytes({1, 0, 0, 0x50, 0xF2, 2, 1, 0, 0, 0x50, 0xF2, 2, 1, 0, 0, 0x50, 0xF2, 1}),
         {}},
        {"wpa2-eap tkip+ccmp",
         {{"kind", "wpa2-eap"}, {"cipher", "tkip+ccmp"}},
         false,
         true,
         {},
         suiteBytes({1, 0,    0,    0x0F, 0xAC, 2, 2, 0,    0,    0x0F, 0xAC, 2,
                     0, 0x0F, 0xAC, 4,    1,    0, 0, 0x0F, 0xAC, 1,    0,    0})},
        {"wpa-none",
         {{"kind", "wpa-none"}, {"passphrase", "12345678"}},
         true,
         true,
         suiteBytes({1, 0, 0, 0x50, 0xF2, 2, 1, 0, 0, 0x50, 0xF2, 2, 1, 0, 0, 0x50, 0xF2, 0}),
         {}},
        {"leap", {{"kind", "leap"}, {"users", nlohmann::json::array()}}, false, true, {}, {}},
    };
    for (const auto& c : cases) {
        auto b = bss("02:00:00:00:00:01", "Net", 6);
        b["security"] = c.security;
        if (c.adhoc) b["network"] = "adhoc";
        build({b});
        clock.advance(1500);
        Answer list = query(OID_802_11_BSSID_LIST, kBssidListBufferSize);
        ASSERT_EQ(list.u32(0), 1u) << c.name;
        const Elements e = firstEntry(list);
        EXPECT_EQ(e.head.Privacy, c.privacy ? 1u : 0u) << c.name;
        // Bit 0x10 of the capability word is the privacy bit and must agree with the Privacy field
        // of the entry.
        EXPECT_EQ((e.capability & 0x10) != 0, c.privacy) << c.name;
        EXPECT_EQ(e.head.InfrastructureMode, c.adhoc ? 0u : 1u) << c.name;
        // The two low bits tell the network type: 1 for an access point, 2 for an ad hoc cell.
        // InfrastructureMode counts differently, with 0 for ad hoc and 1 for infrastructure.
        EXPECT_EQ(e.capability & 3, c.adhoc ? 2 : 1) << c.name;
        const auto wpa = e.byId.find(0xDD000001);
        if (c.wpa.empty()) {
            EXPECT_EQ(wpa, e.byId.end()) << c.name;
        } else {
            ASSERT_NE(wpa, e.byId.end()) << c.name;
            // firstEntry() keys vendor elements by type alone, so the OUI is compared here before
            // the rest of the body.
            EXPECT_EQ(std::vector<std::uint8_t>(wpa->second.begin(), wpa->second.begin() + 4),
                      suiteBytes({0x00, 0x50, 0xF2, 0x01}))
                << c.name;
            EXPECT_EQ(std::vector<std::uint8_t>(wpa->second.begin() + 4, wpa->second.end()), c.wpa) << c.name;
        }
        // 48 is the element id of RSN.
        const auto rsn = e.byId.find(48);
        if (c.rsn.empty())
            EXPECT_EQ(rsn, e.byId.end()) << c.name;
        else if (rsn != e.byId.end())
            EXPECT_EQ(rsn->second, c.rsn) << c.name;
        else
            ADD_FAILURE() << c.name << ": no RSN element";
    }
}

TEST_F(SimTest, EntryCarriesNameRatesChannelAndSignal) {
    auto hidden = bss("02:00:00:00:00:01", "Secret", 6, -70);
    hidden["hidden"] = true;
    // Without jitter the level in the list equals the configured one, which the exact comparison
    // with -70 needs.
    hidden["jitter"] = 0;
    build({hidden});
    clock.advance(1500);
    const Elements e = firstEntry(query(OID_802_11_BSSID_LIST, kBssidListBufferSize));
    EXPECT_EQ(e.head.Ssid.SsidLength, 0u);
    // at() throws when the element is missing, so this also checks that a hidden network still
    // sends an SSID element, only with no content.
    EXPECT_TRUE(e.byId.at(0).empty());
    EXPECT_EQ(e.head.Rssi, -70);
    // DSConfig is the centre frequency in kHz: channel 6 lies at 2407 + 5 * 6 = 2437 MHz.
    EXPECT_EQ(e.head.Configuration.DSConfig, 2437000u);
    EXPECT_EQ(e.head.Configuration.BeaconPeriod, 100u);
    EXPECT_EQ(e.byId.at(3), std::vector<std::uint8_t>{6});
    // Twelve b/g rates: eight in the rates element, four in the extended one; CCK 1 and 2 basic.
    EXPECT_EQ(e.byId.at(1), suiteBytes({0x82, 0x84, 0x0B, 0x16, 0x0C, 0x12, 0x18, 0x24}));
    EXPECT_EQ(e.byId.at(50), suiteBytes({0x30, 0x48, 0x60, 0x6C}));
    EXPECT_EQ(e.head.NetworkTypeInUse, Ndis802_11OFDM24);

    // 32 bytes is the longest SSID. It fills the field with no room for a terminator, so the name
    // must be read by its length.
    const std::string full(32, 'Z');
    build({bss("02:00:00:00:00:01", full, 1)});
    clock.advance(1500);
    EXPECT_THAT(listed(), ElementsAre(full));
}

// Access points hide their name one of two ways: an empty SSID element, or one of zero bytes of
// the name's length. Either way only a join by the exact name finds them.
TEST_F(SimTest, HiddenNameIsEmptyOrZeroFilledAsTheWorldSays) {
    struct Case {
        nlohmann::json hidden;
        std::uint32_t length;
    };
    for (const Case& c : {Case{true, 0}, Case{"empty", 0}, Case{"zeros", 6}}) {
        auto b = bss("02:00:00:00:00:01", "Secret", 6, -60);
        b["hidden"] = c.hidden;
        build({b});
        clock.advance(1500);
        const Elements e = firstEntry(query(OID_802_11_BSSID_LIST, kBssidListBufferSize));
        EXPECT_EQ(e.head.Ssid.SsidLength, c.length) << c.hidden;
        EXPECT_EQ(e.byId.at(0), std::vector<std::uint8_t>(c.length, 0)) << c.hidden;
        // All 32 bytes are checked, not just the first SsidLength, so the real name cannot remain
        // behind a zero length.
        EXPECT_TRUE(std::all_of(e.head.Ssid.Ssid, e.head.Ssid.Ssid + 32, [](auto x) { return x == 0; }));
        // The status reports "empty" as true, since both mean the same; false and "zeros" keep
        // their own form.
        EXPECT_EQ(sim->status()["bss"][0]["hidden"], c.hidden == "empty" ? nlohmann::json(true) : c.hidden);
        configure(1, 0, 1);
        join("");
        EXPECT_FALSE(connected()) << c.hidden;
        // The name as the list shows it, six zero bytes in the "zeros" case, must not open the
        // network either.
        join(std::string(c.length, '\0'));
        EXPECT_FALSE(connected()) << c.hidden;
        join("Secret");
        EXPECT_TRUE(connected()) << c.hidden;
    }
    auto bad = bss("02:00:00:00:00:01", "Secret", 6);
    bad["hidden"] = "blank";
    std::string error;
    // create() is called directly because build() asserts success. A bad world gives no simulator,
    // and the error names the path to the faulty value.
    EXPECT_FALSE(Simulator::create(nlohmann::json{{"bss", {bad}}}, clock, error));
    EXPECT_EQ(error, "world.json: bss[0].hidden: 'blank' is not true, false, \"empty\" or \"zeros\"");
}

TEST_F(SimTest, SignalJittersByAFewDecibelsAndDeterministically) {
    auto b = bss("02:00:00:00:00:01", "J", 1, -60);
    b["jitter"] = 3;
    build({b});
    // A second machine with the same world hears the same levels at the same moments.
    auto w = baseWorld();
    w["bss"].push_back(b);
    std::string error;
    // The twin shares the fixture's clock as well as the seed and the BSS, so one advance() moves
    // both machines to the same moment.
    auto twin = Simulator::create(w, clock, error);
    ASSERT_TRUE(twin) << error;
    auto twinEndpoint = twin->endpoint("a");
    std::vector<int> first, second;
    for (int i = 0; i < 20; ++i) {
        set(OID_802_11_BSSID_LIST_SCAN);
        // The fixture's requests go through the endpoint member, so swapping it sends the next one
        // to the twin. Each swap is undone before the round ends, which keeps first and second
        // apart.
        endpoint.swap(twinEndpoint);
        set(OID_802_11_BSSID_LIST_SCAN);
        endpoint.swap(twinEndpoint);
        // Both scans were started before the clock moves, and 2000 ms is more than the 1500 ms
        // they take.
        clock.advance(2000);
        first.push_back(firstEntry(query(OID_802_11_BSSID_LIST, kBssidListBufferSize)).head.Rssi);
        endpoint.swap(twinEndpoint);
        second.push_back(firstEntry(query(OID_802_11_BSSID_LIST, kBssidListBufferSize)).head.Rssi);
        endpoint.swap(twinEndpoint);
    }
    EXPECT_EQ(first, second);
    // A jitter of 3 around -60 allows -57 down to -63.
    EXPECT_LE(*std::max_element(first.begin(), first.end()), -57);
    EXPECT_GE(*std::min_element(first.begin(), first.end()), -63);
    // Equal extremes would mean that the level never moved in twenty scans, and the checks above
    // would then pass without any jitter.
    EXPECT_NE(*std::max_element(first.begin(), first.end()), *std::min_element(first.begin(), first.end()));
}

}  // namespace
}  // namespace zentrel::sim::test
