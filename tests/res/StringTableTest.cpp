// The built-in string table against the texts the program has always shown, copied by hand
// from the product's own documentation and not from zentrel.rc: a typo in the script fails here.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/toolkit/ResourceTemplates.h"
#include "res/BuiltinResources.h"
#include "res/Resource.h"

namespace {

// Both tables are built from this pair, so one loop form checks either of them. The text is a
// pointer to a literal that lives as long as the program, so nothing is copied or freed.
struct Entry {
    // A number must not stand in both tables, or twice in one, with different texts: the resource
    // map holds one text per number, so one of the two rows would fail. Gaps such as 8 between 7
    // and 9 are normal.
    int id;
    // The expected text up to its terminating null. Number 179 is a single blank and 28 has two
    // blanks before "Without", so a loader that trimmed or joined blanks would fail on them.
    const char* text;
};

// Under the numbers the program uses. Odd spellings, trailing and double blanks are intended.
const Entry kGiven[] = {
    {1, "Driver Version :"},
    {2, "Date :"},
    {3, "MAC Address :"},
    {4, "Utility Version :"},
    {5, "Extra Info :"},
    {6, "Link Quality :"},
    {7, "Rx (Kbps)"},
    {9, "Throughput :"},
    {10, "Tx (Kbps)"},
    {11, "Link Speed :"},
    {12, "Status :"},
    {13, "Rescan"},
    {14, "Connect"},
    {15, "Add to Profile"},
    {16, "SSID"},
    {17, "BSSID"},
    {18, "Signal"},
    {19, "Channel"},
    {20, "Encryption"},
    {21, "Authentication"},
    {22, "Network Type"},
    {26, "Transmit Statistics"},
    {27, "Frames Transmitted Successfully "},
    {28, "Frames Transmitted Successfully  Without Retry"},
    {29, "Frames Transmitted Successfully After Retry(s)"},
    {30, "Frames Fail To Receive ACK After All Retries"},
    {31, "RTS Frames Successfully Receive CTS"},
    {32, "RTS Frames Fail To Receive CTS"},
    {33, "Receive Statistics"},
    {34, "Frames Received Successfully "},
    {35, "Frames Received With CRC Error"},
    {36, "Frames Dropped Due To Out-of-Resource"},
    {37, "Duplicate Frames Received"},
    {38, "Reset Counter"},
    {39, "Profile Name"},
    {40, "SSID"},
    {41, "Channel"},
    {42, "Authentication"},
    {43, "Encryption"},
    {44, "Network Type"},
    {46, "Add"},
    {47, "Delete"},
    {48, "Edit"},
    {49, "Activate"},
    {50, "Good"},
    {51, "Normal"},
    {52, "Weak"},
    {53, "Rescanning"},
    {55, "Signal Strength :"},
    {56, "IP Address :"},
    {57, "Sub Mask :"},
    {58, "Default Gateway :"},
    {59, "Tx (Mbps)"},
    {60, "Rx (Mbps)"},
    {61, "Channel :"},
    {102, "Zentrel Wireless Client Utility"},
    {103, "Profile List"},
    {104, "Disconnected"},
    {105, "RF OFF"},
    {106, "Connecting"},
    {107, "Unknown"},
    {109, "No selected item"},
    {111, "Turn on RF"},
    {112, "Turn off RF "},
    {113, "TKIP"},
    {114, "AES"},
    {116, "WPA"},
    {117, "WPA-PSK"},
    {118, "WPA-NONE"},
    {119, "Connected"},
    {120, "Ad hoc"},
    {121, "Infrastructure"},
    {122, "Auto"},
    {123, "None"},
    {124, "WEP"},
    {131, "Please enter SSID"},
    {132, "OK"},
    {133, "Cancel"},
    {138, "Authentication Type :"},
    {139, "Encryption :"},
    {140, "WPA Preshared Key :"},
    {141, "Wep Key"},
    {142, "Key#1"},
    {143, "Key#2"},
    {144, "Key#3"},
    {145, "Key#4"},
    {146, "Open"},
    {147, "Shared"},
    {148, "Hex"},
    {149, "ASCII"},
    {155, "CAM (Constantly Awake Mode)"},
    {156, "PSM (Power Saving Mode)"},
    {157, "PSM"},
    {159, "CAM only in AC power"},
    {161, "Preamble"},
    {162, "Network Type"},
    {163, "TX Power"},
    {164, "RTS Threshold"},
    {165, "Fragment Threshold"},
    {166, "Auto"},
    {171, "Long Preamble"},
    {173, "dBm"},
    {176, "NIC or driver not ready"},
    {177, "The profile to delete is currently in use."},
    {179, " "},
    {180, "Profile"},
    {181, "Link Status"},
    {182, "Site Survey"},
    {183, "Statistics"},
    {184, "About"},
    {185, "Add Profile"},
    {186, "Configuration"},
    {187, "Authentication and Security"},
    {188, "Advanced"},
    {189, "PROF"},
    {190, "Please enter profile name"},
    {191, "Please enter SSID"},
    {192, "Create another profile?"},
    {193, "Duplicate profile name"},
    {197, "WEP key requires 5 or 13 characters.(Note: 1 character is 2 hex)"},
    {199, "Zentrel Wireless Adapter\nStatus : Good (%s)"},
    {200, "Zentrel Wireless Adapter\nDisconnected"},
    {201, "Zentrel Wireless Adapter\nstatus : Normal (%s)"},
    {202, "Zentrel Wireless Adapter\nNot exist"},
    {203, "Zentrel Wireless Adapter\nStatus : Weak (%s)"},
    {204, "Lowest"},
    {205, "B/G Protection"},
    {206, "Tx Rate"},
    {208, "802.11 B only"},
    {209, "802.11 B/G mix"},
    {210, "Tx BURST"},
    {212, "Apply"},
    {213, "On"},
    {214, "Off"},
    {215, "1 Mbps"},
    {216, "2 Mbps"},
    {217, "5.5 Mbps"},
    {218, "11 Mbps"},
    {219, "6 Mbps"},
    {220, "9 Mbps"},
    {221, "12 Mbps"},
    {222, "18 Mbps"},
    {223, "24 Mbps"},
    {224, "36 Mbps"},
    {225, "48 Mbps"},
    {226, "54 Mbps"},
    {227, "802.11 A only"},
    {228, "802.11 A/B/G mix"},
    {231, "EEPROM Version :"},
    {232, "Zentrel Wireless Client Utility is already running"},
    {236,
     "Invalid WPA Pre-Shared key. WPA-PSK used field should use 8-63 ASCII characters or 64 Hex characters."},
    {237, "Automatically set channel according to wireless mode."},
    {249, "Ad hoc wireless mode"},
    {250, "Wireless mode"},
    {251, "Noise Level :"},
    {252, "Identity"},
    {253, "Password"},
    {255, "Issued To"},
    {256, "Issued By"},
    {257, "Expired On"},
    {258, "Friendly Name"},
    {259, "More.."},
    {260, "Tunneled Authentication"},
    {262, "Use certificate chain"},
    {264, "Certificate issuer :"},
    {265, "&Allow intermidiate certificates"},
    {266, "Server name :"},
    {267, "Server name must match exactly"},
    {268, "Domain name must end in specified name"},
    {270, "Use 802.1x"},
    {271, "Disable 802.1x"},
    {272, "802.1x Setting"},
    {273, "Authentication Type"},
    {274, "Use Client certificate"},
    {275, "Identity"},
    {276, "Password"},
    {277, "Protocol"},
    {278, "CA Server"},
    {279, "Certification"},
    {280, "Certificate Selection"},
    {281, "Identity required in authentication setting!"},
    {282, "Tunneled identity and password required for TTLS or PEAP authentication!"},
    {283, "Tunneled identity required for PEAP authentication!"},
    {284, "Password required for MD5 authentication!"},
    {285, "Please select a client certificate to use!"},
    {286, "Server Identity required for TLS/TTLS/PEAP server verification!"},
    {287, "Invalid domain name"},
    {289, "802.1x Setting"},
    {290, "Strong"},
    {291, "Normal"},
    {292, "Low"},
    {293, "100 %"},
    {294, "75 %"},
    {295, "50 %"},
    {296, "25 %"},
    {297, "Link is Up"},
    {298, "Link is Down"},
    {299, "Hardware radio off"},
    {300, "Software radio off"},
    {301, "Open authentication fail"},
    {302, "Shared authentication fail"},
    {303, "Association failed"},
    {304, "Deauthencation because MIC failure"},
    {305, "Deauthencation on 4-way handshake timeout"},
    {306, "Deauthencation on group key handshake timeout"},
    {307, "EAP succeed"},
    {308, "LEAP"},
    {309, "ID and Password required for LEAP!"},
    {310, "- Use 802.1X"},
    {311, "WEP Error"},
    {313, "Zentrel Wireless Adapter\nStatus : WEP Error"},
    {314, "Edit Profile"},
    {316, "CCX 2.0"},
    {317, "LEAP turn on CCKM"},
    {318, "Enable Radio Measurements"},
    {319, "Non-Serving Channel Measurements"},
    {320, "WEP key requires 10 or 26 Hex characters."},
    {322, "Enable QOS"},
    {323, "10 %"},
    {325, "WPA2"},
    {326, "WPA2-PSK"},
    {327, "Signal Strength2 :"},
    {1239, "11 B/G"},
    {1240, "11 A"},
    {1241, "Select Your Country Region Code"},
    {1242, "Fast Roaming at"},
    {1243, "Limit"},
    {1244, "milliseconds(0-2000)"},
    {1245, "TxPower"},
    {1246, "Session Resumption"},
    {1250, "Show Passward"},
    {1251, "Firmware Version :"},
};

// Texts the program shows that had no number of their own; the numbers are ours.
const Entry kOwn[] = {
    {2000, "Must input Identity"},
    {2001, "Must input Password"},
    {2002, "RegOpenKeyEx '%s' failed\n"},
    {2003, "8021X - Server Identity has Invalid domain name!"},
    {2004, "WPA-None"},
    {2005, "Must select a Certificate!"},
    {2006, "- Any Trusted CA -"},
    {2010, "PEAP"},
    {2011, "TLS/Smart Card"},
    {2012, "TTLS"},
    {2013, "Md5-Challenge"},
    {2020, "EAP-MSCHAP v2"},
    {2021, "EAP-TLS/Smart Card"},
    {2022, "Generic Token Card"},
    {2023, "CHAP"},
    {2024, "MS-CHAP"},
    {2025, "MS-CHAP-V2"},
    {2026, "PAP"},
    {2027, "EAP-MD5"},
    {2030, "Disabled"},
    {2031, "Reauthenticate"},
    {2032, "Roaming"},
    {2033, "SameSsid"},
    {2034, "Always"},
    {2035, "Password Mode"},
    {2036, "Soft Token"},
    {2037, "Static Password"},
    {2040, "0: FCC, CH1-11"},
    {2041, "1: IC (Canada), CH1-11"},
    {2042, "2: ETSI, CH1-13"},
    {2043, "3: SPAIN, CH10-11"},
    {2044, "4: FRANCE, CH10-13"},
    {2045, "5: MKK, CH14"},
    {2046, "6: MKK1(TELEC), CH1-14"},
    {2047, "7: ISRAEL, CH3-9"},
    {2050, "0: CH1-11"},
    {2051, "1: CH1-13"},
    {2052, "2: CH10-11"},
    {2053, "3: CH10-13"},
    {2054, "4: CH14"},
    {2055, "5: CH1-14"},
    {2056, "6: CH3-9"},
    {2060, "0: CH 36,40,44,48,52,56,60,64,149,153,157,161,165"},
};

// Numbers whose texts we wrote ourselves: they must exist, their wording is free.
const int kOursToWrite[] = {324, 1248, 2061, 2062, 2063, 2064, 2065, 2066, 2067, 2068, 2090};

// Holds no state of its own. The tests read one table that is filled once for the suite and they
// do not change it, so they can run in any order or alone.
class StringTableTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, when no fixture object exists yet, and
    // therefore has to be static.
    static void SetUpTestSuite() {
        // Receives the reason of a failed installation. It is streamed in the failure branch,
        // after the call has returned, so the message shows what the call wrote.
        std::string error;
        // The ASSERT form returns from the function it stands in, which works here because that
        // function returns void.
        ASSERT_TRUE(zentrel::res::installBuiltinResources(&error)) << error;
    }
    // Has to hand out a reference. The tests compare an iterator from one call with end() from
    // another, which is valid because both calls reach the same map; a copy for each call would
    // make those comparisons undefined.
    const std::map<int, std::string>& strings() const { return zentrel::ui::resources().strings; }
};

// Goes from the expected tables to the loaded one, so it finds missing and altered texts. It can't
// notice a surplus string; HoldsNothingElse looks in the other direction.
TEST_F(StringTableTest, EveryTextIsExact) {
    for (const Entry& e : kGiven) {
        // find() leaves the choice of message to the test. at() would throw on a missing number,
        // and the report would then not say which number it was.
        auto it = strings().find(e.id);
        // Fatal on purpose: the next line dereferences the iterator, and that is undefined for
        // end(). The price is that the first missing number ends the test and later rows are not
        // looked at.
        ASSERT_NE(it, strings().end()) << "string " << e.id << " is missing";
        // Not fatal, so one run lists the wrong texts together. The comparison is by content and
        // exact in case, blanks and line breaks: 199 expects "Status" after the break, while 201
        // expects "status".
        EXPECT_EQ(it->second, e.text) << "string " << e.id;
    }
    // Reached when no number of the first table is missing; wrong wording up there doesn't prevent
    // it.
    for (const Entry& e : kOwn) {
        auto it = strings().find(e.id);
        ASSERT_NE(it, strings().end()) << "string " << e.id << " is missing";
        EXPECT_EQ(it->second, e.text) << "string " << e.id;
    }
}

// Collects the numbers of the three tables first and then walks the loaded strings. The set must
// be complete before that last loop, or valid strings would be reported as unknown.
TEST_F(StringTableTest, HoldsNothingElse) {
    // A set drops duplicates silently, so a number entered in two tables goes unnoticed in this
    // test.
    std::set<int> known;
    for (const Entry& e : kGiven) known.insert(e.id);
    for (const Entry& e : kOwn) known.insert(e.id);
    // These numbers have no expected wording, so this loop is where their presence is checked. A
    // number added to the list without a string in the script fails here.
    for (int id : kOursToWrite) {
        known.insert(id);
        auto it = strings().find(id);
        ASSERT_NE(it, strings().end()) << "string " << id << " is missing";
        // Asks for at least one character. A text of a single blank would pass.
        EXPECT_FALSE(it->second.empty()) << "string " << id;
    }
    // A string added to the script under a new number, say 2070, fails here until that number is
    // entered in one of the three tables.
    for (const auto& [id, text] : strings()) {
        // count() on a set gives 0 or 1, which serves as the condition. The text is quoted in the
        // message so that a blank or empty one can still be seen.
        EXPECT_TRUE(known.count(id)) << "string " << id << " (\"" << text << "\") is not in the tables";
    }
}

// The names the code uses reach the texts they stand for.
TEST_F(StringTableTest, NamesInResourceHeaderMatchTheTable) {
    // A sample of constants, not the whole header. A text that occurs once in the tables ties its
    // constant to one number, whereas "SSID" would fit both 16 and 40. The row with + 7 checks a
    // computed number: "Link is Up" is 297, and 297 + 7 = 304 is the MIC failure text, so the
    // strings in between must keep their places.
    const struct {
        // Filled from the header's constants, so a constant that is renumbered without the script
        // shows up as a wrong or missing text.
        int id;
        const char* text;
    } named[] = {
        {IDS_ALREADY_RUNNING, "Zentrel Wireless Client Utility is already running"},
        {IDS_APP_TITLE, "Zentrel Wireless Client Utility"},
        {IDS_TIP_NORMAL, "Zentrel Wireless Adapter\nstatus : Normal (%s)"},
        {IDS_AUTH_AUTO, " "},
        {IDS_TX_SUCCESS_NO_RETRY, "Frames Transmitted Successfully  Without Retry"},
        {IDS_TURN_OFF_RF, "Turn off RF "},
        {IDS_SHOW_PASSWORD, "Show Passward"},
        {IDS_EXTRA_LINK_UP + 7, "Deauthencation because MIC failure"},
        {IDS_EXTRA_EAP_SUCCEED, "EAP succeed"},
        {IDS_MUST_SELECT_CERT, "Must select a Certificate!"},
    };
    // at() throws std::out_of_range for a number that has no string, which ends the loop, while a
    // wrong text is reported and the loop goes on.
    for (const auto& n : named) EXPECT_EQ(strings().at(n.id), n.text) << n.id;
    // The symbols the script read are the header's.
    EXPECT_EQ(zentrel::ui::resources().symbols.at("IDS_TX_POWER_TAG"), IDS_TX_POWER_TAG);
    // The left side is the value found by name at run time, the right side the one compiled into
    // this test. They differ when the script was read with another definition of the symbol.
    EXPECT_EQ(zentrel::ui::resources().symbols.at("IDD_SELECT_CARD"), IDD_SELECT_CARD);
}

}  // namespace
