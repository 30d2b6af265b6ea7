// The survey's rows: the cells of each entry and the security read from its WPA and RSN
// elements, including elements that announce more than they hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "SurveyEntries.h"
#include "platform/clock/Clock.h"
#include "platform/device/Device.h"
#include "res/Resource.h"
#include "sim/core/Simulator.h"
#include "ui/SurveyRows.h"

namespace zentrel::test {
namespace {

// Passed to the row builder as its text source, so cells hold these fixed words whatever the
// resources say. An id that no test expects becomes "?" and fails the comparison.
std::string Text(unsigned id) {
    switch (id) {
        case IDS_ENCRYPT_WEP: return "WEP";
        case IDS_ENCRYPT_NONE: return "None";
        case IDS_UNKNOWN: return "Unknown";
        case IDS_NETWORK_ADHOC: return "Ad hoc";
        case IDS_NETWORK_INFRASTRUCTURE: return "Infrastructure";
        case IDS_AUTO: return "Auto";
        default: return "?";
    }
}

std::vector<SurveyRow> Rows(const Bytes& list) {
    std::vector<SurveyRow> rows;
    BuildSurveyRows(list.data(), list.size(), rows, Text);
    return rows;
}

struct SecurityCase {
    const char* name;
    EntryFields entry;
    const char* cipher;
    const char* auth;
    int kind;
};

// The privacy default of 1 matters for the expected values: when no WPA or RSN element is read, an
// entry with privacy shows WEP and Unknown, so that pair in a case means that nothing was decoded.
EntryFields With(Bytes elements, std::uint32_t privacy = 1, std::uint32_t infrastructure = 1) {
    EntryFields s;
    s.elements = std::move(elements);
    s.privacy = privacy;
    s.infrastructure = infrastructure;
    return s;
}

TEST(SurveyRows, SecurityOfTheElements) {
    const Bytes ssidIe = Element(0, {'N', 'e', 't'});
    const Bytes rates = Element(1, {0x82, 0x84, 0x8B, 0x96});
    // A vendor body of 18 bytes under a foreign OUI. Compare the 6 byte vendor element below,
    // which is stepped over instead of ending the walk.
    const Bytes broadcomVendor = Element(221, Cat({Suite(0x00, 0x10, 0x18, 2), Bytes(14, 0)}));
    // The cipher cell gathers what the group and pairwise suites name, the authentication cell
    // what the key management suites name, over both elements. In the case with a foreign pairwise
    // suite, TKIP comes from the group and the loop stops at the first of two suites, so the CCMP
    // behind it is not counted; key management is still found after both and gives WPA2-PSK. With
    // a pairwise count of 0xFFFF the group cipher stays and the rest of that element is dropped,
    // while the WPA element behind it still gives WPA-PSK.
    SecurityCase cases[] = {
        {"no elements, privacy", With({}, 1), "WEP", "Unknown", 0},
        {"no elements, open", With(Cat({ssidIe, rates}), 0), "None", "Unknown", 0},
        {"WPA only", With(Cat({ssidIe, WpaElement(kTkip, {kTkip}, {kAkmPsk})})), "TKIP", "WPA-PSK", 2},
        {"RSN only", With(Cat({ssidIe, RsnElement(kCcmp, {kCcmp}, {kAkmPsk})})), "AES", "WPA2-PSK", 5},
        {"both, pre-shared keys",
         With(Cat({ssidIe, RsnElement(kTkip, {kCcmp}, {kAkmPsk}), WpaElement(kTkip, {kTkip}, {kAkmPsk})})),
         "TKIP;AES", "WPA-PSK;WPA2-PSK", 5},
        {"WPA 802.1X", With(Cat({ssidIe, WpaElement(kTkip, {kTkip}, {kAkm8021x})})), "TKIP", "WPA", 1},
        {"RSN 802.1X", With(Cat({ssidIe, RsnElement(kCcmp, {kCcmp}, {kAkm8021x})})), "AES", "WPA2", 4},
        {"both 802.1X",
         With(Cat({ssidIe, RsnElement(kCcmp, {kCcmp}, {kAkm8021x}), WpaElement(kTkip, {kTkip}, {kAkm8021x})})),
         "TKIP;AES", "WPA;WPA2", 4},
        {"ad hoc WPA-None", With(Cat({ssidIe, WpaElement(kTkip, {kTkip}, {kAkmNone})}), 1, 0), "TKIP", "WPA-NONE", 3},
        {"ad hoc RSN pre-shared", With(Cat({ssidIe, RsnElement(kCcmp, {kCcmp}, {kAkmPsk})}), 1, 0), "AES",
         "WPA2-NONE", 4},
        {"TKIP group, CCMP and TKIP pairwise", With(Cat({WpaElement(kTkip, {kCcmp, kTkip}, {kAkmPsk})})),
         "TKIP;AES", "WPA-PSK", 2},
        {"WRAP counts as AES", With(Cat({RsnElement(kWrap, {kWrap}, {kAkmPsk})})), "AES", "WPA2-PSK", 5},
        {"WPA type 2 is accepted as WPA", With(Cat({Element(221, Cat({WpaSuite(2), Le16(1), WpaSuite(kCcmp), Le16(1),
                                                                    WpaSuite(kCcmp), Le16(1), WpaSuite(kAkmPsk)}))})),
         "AES", "WPA-PSK", 2},
        {"group suite of any first byte with 00 03", With(Cat({Element(221, Cat({WpaSuite(1), Le16(1),
                                                                               Suite(0x7E, 0x00, 0x03, kTkip), Le16(0),
                                                                               Le16(1), WpaSuite(kAkmPsk)}))})),
         "TKIP", "WPA-PSK", 2},
        {"Cisco key management suite", With(Cat({Element(221, Cat({WpaSuite(1), Le16(1), WpaSuite(kTkip), Le16(1),
                                                                   WpaSuite(kTkip), Le16(1),
                                                                   Suite(0x00, 0x00, 0x42, kAkm8021x)}))})),
         "TKIP", "WPA", 1},
        // An unknown vendor element ends the walk: the RSN element after it is never read.
        {"unknown vendor OUI ends the walk", With(Cat({broadcomVendor, RsnElement(kCcmp, {kCcmp}, {kAkmPsk})})), "WEP",
         "Unknown", 0},
        {"RSN before the unknown vendor element",
         With(Cat({RsnElement(kCcmp, {kCcmp}, {kAkmPsk}), broadcomVendor, WpaElement(kTkip, {kTkip}, {kAkmPsk})})),
         "AES", "WPA2-PSK", 5},
        {"RSN group of another OUI ends the walk",
         With(Cat({Element(48, Cat({Le16(1), WpaSuite(kCcmp), Le16(1), RsnSuite(kCcmp), Le16(1), RsnSuite(kAkmPsk)})),
                   WpaElement(kTkip, {kTkip}, {kAkmPsk})})),
         "WEP", "Unknown", 0},
        {"pairwise suite of another OUI ends only the pairwise loop",
         With(Cat({Element(48, Cat({Le16(1), RsnSuite(kTkip), Le16(2), WpaSuite(kCcmp), RsnSuite(kCcmp), Le16(1),
                                    RsnSuite(kAkmPsk)}))})),
         "TKIP", "WPA2-PSK", 5},
        {"key management of another OUI sets nothing",
         With(Cat({Element(48, Cat({Le16(1), RsnSuite(kCcmp), Le16(1), RsnSuite(kCcmp), Le16(1), WpaSuite(kAkmPsk)}))})),
         "AES", "Unknown", 0},
        {"short vendor element is skipped", With(Cat({Element(221, {0x00, 0x50, 0xF2, 0x01, 0x01, 0x00}),
                                                      RsnElement(kCcmp, {kCcmp}, {kAkmPsk})})),
         "AES", "WPA2-PSK", 5},
        {"zero-length element ends the walk",
         With(Cat({ssidIe, Element(7, {}), RsnElement(kCcmp, {kCcmp}, {kAkmPsk})})), "WEP", "Unknown", 0},
        // Counts larger than what follows end that element's decoding; the walk goes on.
        {"pairwise count beyond the element",
         With(Cat({Element(48, Cat({Le16(1), RsnSuite(kTkip), Le16(0xFFFF), RsnSuite(kCcmp), Le16(1),
                                    RsnSuite(kAkmPsk)})),
                   WpaElement(kTkip, {kTkip}, {kAkmPsk})})),
         "TKIP", "WPA-PSK", 2},
        {"key management count beyond the element",
         With(Cat({Element(48, Cat({Le16(1), RsnSuite(kCcmp), Le16(1), RsnSuite(kCcmp), Le16(3), RsnSuite(kAkmPsk)}))})),
         "AES", "Unknown", 0},
        {"WPA pairwise count beyond the element",
         With(Cat({Element(221, Cat({WpaSuite(1), Le16(1), WpaSuite(kTkip), Le16(200), WpaSuite(kCcmp), Le16(1),
                                     WpaSuite(kAkmPsk)}))})),
         "TKIP", "Unknown", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = Rows(List({Entry(c.entry)}));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].cells[SURVEY_COL_ENCRYPTION], c.cipher);
        EXPECT_EQ(rows[0].cells[SURVEY_COL_AUTHENTICATION], c.auth);
        EXPECT_EQ(SurveyAuthKind(rows[0].cells[SURVEY_COL_AUTHENTICATION]), c.kind);
    }
}

TEST(SurveyRows, ElementsCutShortByTheIesOrTheEntry) {
    // Offsets in the element explain the cuts below: header at 0, version at 2, group suite at 4,
    // pairwise count at 8, pairwise suite at 10, key management count at 14, its suite at 16,
    // capabilities at 20. Keeping 12 bytes leaves half a pairwise suite, keeping 6 leaves half a
    // group suite.
    const Bytes rsn = RsnElement(kCcmp, {kCcmp}, {kAkmPsk});  // 22 bytes
    struct Case {
        const char* name;
        // Both go straight into EntryFields, so -1 means the true value. In the case with 4000 the
        // entry is 116 + 12 + 12 = 140 bytes long and Entry copies only 12 bytes of the element,
        // so the result matches the case where the IEs end there.
        std::int64_t ieLength, length;
        const char* cipher;
        const char* auth;
    } cases[] = {
        {"whole", -1, -1, "AES", "WPA2-PSK"},
        // The IEs end inside the pairwise suite: the group cipher is all there is.
        {"IEs end in the pairwise suite", 12 + 12, -1, "AES", "Unknown"},
        // The IEs end inside the group suite: nothing of the element is read.
        {"IEs end in the group suite", 12 + 6, -1, "WEP", "Unknown"},
        // IELength claims more than the entry holds: the entry's end bounds the element.
        {"IE length beyond the entry", 4000, 116 + 12 + 12, "AES", "Unknown"},
        {"no IEs beyond the fixed bytes", 12, -1, "WEP", "Unknown"},
        {"IE length below the fixed bytes", 5, -1, "WEP", "Unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EntryFields s = With(rsn);
        s.ieLength = c.ieLength;
        s.length = c.length;
        const auto rows = Rows(List({Entry(s)}));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].cells[SURVEY_COL_ENCRYPTION], c.cipher);
        EXPECT_EQ(rows[0].cells[SURVEY_COL_AUTHENTICATION], c.auth);
    }
    // An oversized element at the end: its length byte says 200, the IEs hold 22.
    Bytes oversized = rsn;
    // Only the length byte is wrong and all 22 bytes are present, so the reader is expected to cut
    // the element to the end of the IEs and decode it, not to skip it.
    oversized[1] = 200;
    const auto rows = Rows(List({Entry(With(oversized))}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cells[SURVEY_COL_ENCRYPTION], "AES");
    EXPECT_EQ(rows[0].cells[SURVEY_COL_AUTHENTICATION], "WPA2-PSK");
}

TEST(SurveyRows, CellsOfAnEntry) {
    EntryFields s;
    s.ssid = std::string("A\x01Z", 3);
    s.bssid[5] = 0xAB;
    s.rssi = -65;
    s.frequency = 5040000;  // J8
    const auto rows = Rows(List({Entry(s)}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cells[SURVEY_COL_SSID], std::string("A\x01Z", 3));
    EXPECT_EQ(rows[0].cells[SURVEY_COL_BSSID], "02-5A-00-00-01-AB");
    EXPECT_EQ(rows[0].cells[SURVEY_COL_SIGNAL], "63%");
    EXPECT_EQ(rows[0].cells[SURVEY_COL_CHANNEL], "J8");
    EXPECT_EQ(rows[0].cells[SURVEY_COL_NETWORK_TYPE], "Infrastructure");

    // 2484000 is channel 14, which lies 12 MHz above channel 13 and so off the 5 MHz spacing of
    // the lower channels. A frequency between channels and an unknown network type such as 7 give
    // empty cells.
    struct Case {
        std::uint32_t frequency, infrastructure;
        const char *channel, *type;
    } cases[] = {{2484000, 0, "14", "Ad hoc"}, {2437500, 2, "", "Auto"}, {2412000, 7, "1", ""}};
    for (const auto& c : cases) {
        EntryFields e;
        e.frequency = c.frequency;
        e.infrastructure = c.infrastructure;
        const auto r = Rows(List({Entry(e)}));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].cells[SURVEY_COL_CHANNEL], c.channel);
        EXPECT_EQ(r[0].cells[SURVEY_COL_NETWORK_TYPE], c.type);
    }
    // 32 bytes of SSID without a terminator; a length above 32 is cut to the field.
    EntryFields full;
    full.ssid = std::string(32, 'x');
    Bytes e = Entry(full);
    EXPECT_EQ(Rows(List({e}))[0].cells[SURVEY_COL_SSID], std::string(32, 'x'));
    const std::uint32_t lie = 200;
    // Byte 12 is the SSID length: it follows the 4 byte entry length, the 6 byte address and 2
    // reserved bytes.
    std::memcpy(e.data() + 12, &lie, 4);
    EXPECT_EQ(Rows(List({e}))[0].cells[SURVEY_COL_SSID], std::string(32, 'x'));
}

TEST(SurveyRows, EntriesOfEveryLengthAndAListThatLies) {
    EntryFields a, b;
    a.ssid = "First";
    b.ssid = "Second";
    b.elements = RsnElement(kCcmp, {kCcmp}, {kAkmPsk});
    const Bytes list = List({Entry(a), Entry(b)});
    auto rows = Rows(list);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].cells[SURVEY_COL_SSID], "Second");
    // The offset counts from the start of the buffer, so the 4 count bytes are included. The first
    // entry has no elements and is 128 bytes long, which puts the second at 132.
    EXPECT_EQ(rows[1].ulOffset, 4 + Entry(a).size());
    // A count above what is there gives the entries that are; an entry reaching beyond the
    // buffer ends the list.
    EXPECT_EQ(Rows(List({Entry(a), Entry(b)}, 40)).size(), 2u);
    // The second entry is 152 bytes long and only 142 remain, so it must not become a row,
    // although the count still says 2.
    Bytes cut(list.begin(), list.end() - 10);
    EXPECT_EQ(Rows(cut).size(), 1u);
    // Rows are reused across rebuilds: fewer entries leave no stale rows behind.
    BuildSurveyRows(list.data(), list.size(), rows, Text);
    const Bytes one = List({Entry(b)});
    BuildSurveyRows(one.data(), one.size(), rows, Text);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cells[SURVEY_COL_SSID], "Second");
    EXPECT_TRUE(Rows({}).empty());
}

TEST(SurveyRows, AuthKindAndBssidCells) {
    // The kind comes from the exact text, capitals included, so "wpa-psk" is 0 just like
    // "Unknown". WPA2-NONE shares 4 with WPA2, while WPA-NONE has 3 of its own.
    EXPECT_EQ(SurveyAuthKind("WPA-PSK;WPA2-PSK"), 5);
    EXPECT_EQ(SurveyAuthKind("WPA;WPA2"), 4);
    EXPECT_EQ(SurveyAuthKind("WPA2-NONE"), 4);
    EXPECT_EQ(SurveyAuthKind("WPA-NONE"), 3);
    EXPECT_EQ(SurveyAuthKind("wpa-psk"), 0);
    EXPECT_EQ(SurveyAuthKind("Unknown"), 0);
    std::uint8_t b[6] = {};
    // Reading takes hex digits in either case and writing gives capitals. The text must be exactly
    // six pairs: five pairs, seven pairs or a letter outside hex are refused.
    EXPECT_TRUE(BssidFromCellText("02-5A-00-00-0A-ff", b));
    EXPECT_EQ(BssidCellText(b), "02-5A-00-00-0A-FF");
    EXPECT_FALSE(BssidFromCellText("02-5A-00-00-0A", b));
    EXPECT_FALSE(BssidFromCellText("02-5A-00-00-0A-FF-01", b));
    EXPECT_FALSE(BssidFromCellText("02-5A-00-00-0A-FG", b));
}

// The simulator's own scan of the default world, read as the agent reads it.
TEST(SurveyRows, TheDefaultWorldAsTheSimulatorScansIt) {
    clock::VirtualClock clock;
    // The virtual clock is made current before the simulator is created, and simulated time moves
    // through advance, so the test does not really wait for a scan.
    clock::setCurrent(&clock);
    std::ifstream in(ZENTREL_SIM_WORLDS "/default.json");
    std::string error;
    auto sim = sim::Simulator::create(nlohmann::json::parse(in), clock, error);
    ASSERT_TRUE(sim) << error;
    auto endpoint = sim->endpoint("qb50-0");
    // endpoint is captured by reference, so giving it another adapter in the loop below redirects
    // later calls. The input is just the 4 byte OID, and the whole output buffer comes back, with
    // whatever follows the list in it.
    auto call = [&](std::uint32_t oid, Bytes out) {
        Bytes in(4);
        std::memcpy(in.data(), &oid, 4);
        std::uint32_t returned = 0;
        dev::Error e = dev::kOk;
        endpoint->ioControl(dev::kIoctlNdisQueryGlobalStats, in, out, returned, e);
        return out;
    };
    // The order matters: the scan is started, the clock moves on, and only then is the list read,
    // so that it holds what the scan found.
    call(OID_802_11_BSSID_LIST_SCAN | 0x00800000, {});
    clock.advance(3000);
    const Bytes list = call(OID_802_11_BSSID_LIST, Bytes(kBssidListBufferSize));
    const auto rows = Rows(list);
    // ZENTREL_SURVEY_CORPUS=DIR keeps the scans (up to their last entry) as seeds of the fuzzer.
    if (const char* dir = std::getenv("ZENTREL_SURVEY_CORPUS")) {
        for (const char* adapter : {"qb50-0", "qb70-0"}) {
            endpoint = sim->endpoint(adapter);
            call(OID_802_11_BSSID_LIST_SCAN | 0x00800000, {});
            clock.advance(5000);
            const Bytes scan = call(OID_802_11_BSSID_LIST, Bytes(kBssidListBufferSize));
            std::vector<SurveyRow> r;
            BuildSurveyRows(scan.data(), scan.size(), r, Text);
            // The last row's offset plus its length is where the list ends, so the unused rest of
            // the buffer stays out of the seed. Without rows only the 4 byte count is written.
            const std::size_t used = r.empty() ? 4 : r.back().ulOffset + r.back().head.Length;
            std::ofstream(std::string(dir) + "/scan-" + adapter, std::ios::binary)
                .write(reinterpret_cast<const char*>(scan.data()), static_cast<std::streamsize>(used));
        }
    }
    // The current clock points at the local VirtualClock, which dies with this function, so it is
    // taken back once the last scan is done.
    clock::setCurrent(nullptr);
    std::map<std::string, std::pair<std::string, std::string>> seen;
    // Keyed by SSID, so when several entries share a name the last one wins. A network that was
    // not found later reads as a pair of empty strings and fails its comparison.
    for (const auto& r : rows) seen[r.cells[SURVEY_COL_SSID]] = {r.cells[SURVEY_COL_ENCRYPTION], r.cells[SURVEY_COL_AUTHENTICATION]};
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(seen["Zentrel-Open"], (P{"None", "Unknown"}));
    EXPECT_EQ(seen["Zentrel-WEP"], (P{"WEP", "Unknown"}));
    EXPECT_EQ(seen["Zentrel-WPA"], (P{"TKIP", "WPA-PSK"}));
    EXPECT_EQ(seen["Zentrel-WPA2"], (P{"AES", "WPA2-PSK"}));
    EXPECT_EQ(seen["Zentrel-Mixed"], (P{"TKIP;AES", "WPA-PSK;WPA2-PSK"}));
    EXPECT_EQ(seen["Zentrel-Corp-WPA"].second, "WPA;WPA2");
    EXPECT_EQ(seen["Zentrel-WPA-None"].second, "WPA-NONE");
    // count is used here because seen[""] would itself insert the entry it asks for.
    EXPECT_TRUE(seen.count(""));  // the hidden network
    EXPECT_FALSE(seen.count("Zentrel-5G"));  // a 2.4 GHz adapter
}

}  // namespace
}  // namespace zentrel::test
