/*
 * Pins down the table of registry values and the functions that turn stored codes into texts,
 * percentages and rates. The RegSchema tests walk G_RegValueTable and look rows up through
 * FindRegValue, checking row order, macro names, which values are secret and the defaults each
 * reader uses. The RegCodes tests feed valid and out-of-range codes to the conversion functions,
 * because the fallback for an unknown code differs from one function to the next. The tests share
 * no state of their own and can run in any sequence.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "res/Resource.h"
#include "settings/RegCodes.h"
#include "settings/RegSchema.h"

namespace {

TEST(RegSchema, ProfileValuesComeFirstInWriteOrder) {
    const char* const order[] = {"SSID",
                                 "Channel",
                                 "NetworkType",
                                 "PreambleType",
                                 "ACPowerCam",
                                 "PSMode",
                                 "TXPower",
                                 "UseRts",
                                 "RtsThresh",
                                 "UseFrag",
                                 "FragThresh",
                                 "AdhocOfdm",
                                 "AuthenType",
                                 "Encryption",
                                 "LeapEnabled",
                                 "LeapUserName",
                                 "LeapPassword",
                                 "WPAPSK",
                                 "WEPKeyUse",
                                 "WEPKey1Type",
                                 "WEPKey2Type",
                                 "WEPKey3Type",
                                 "WEPKey4Type",
                                 "WEPKey1",
                                 "WEPKey2",
                                 "WEPKey3",
                                 "WEPKey4",
                                 "Use8021X",
                                 "AuthenProtocol",
                                 "TunnelProtocol",
                                 "ID",
                                 "Password",
                                 "TunnelID",
                                 "TunnelPassword",
                                 "SessionResumption",
                                 "PasswordMode",
                                 "UseClientCert",
                                 "UseServerCert",
                                 "ClientCertLen",
                                 "ClientCertData",
                                 "ServerCertLen",
                                 "ServerCertData",
                                 "ServerName",
                                 "NameRule",
                                 "IntermediateCert"};
    // This has to be an ASSERT: `order` holds 45 names, and a larger count would make the loop
    // below read past its end.
    ASSERT_EQ(G_nProfileValueCount, 45);
    for (int i = 0; i < G_nProfileValueCount; ++i) {
        EXPECT_STREQ(G_RegValueTable[i].pszName, order[i]) << "row " << i;
        EXPECT_EQ(G_RegValueTable[i].scope, REGSCOPE_PROFILE) << order[i];
    }
    // Profile rows form one unbroken block at the start of the table, so a loop up to
    // G_nProfileValueCount meets all of them and nothing else. A profile row added further down
    // would be missed by such a loop and fails here.
    for (int i = G_nProfileValueCount; i < G_nRegValueCount; ++i) {
        EXPECT_NE(G_RegValueTable[i].scope, REGSCOPE_PROFILE) << G_RegValueTable[i].pszName;
    }
    // Names are unique without regard to case, and each row finds itself.
    std::set<std::string> seen;
    for (int i = 0; i < G_nRegValueCount; ++i) {
        std::string folded = G_RegValueTable[i].pszName;
        // std::tolower is undefined for negative values other than EOF, and plain char may be
        // signed, hence the cast to unsigned char first.
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(seen.insert(folded).second) << folded;
        // The lookup uses the lower-case name and compares addresses, so it proves both that case
        // is ignored and that the very row comes back, not a copy or an earlier row.
        EXPECT_EQ(FindRegValue(folded), &G_RegValueTable[i]);
    }
}

TEST(RegSchema, MacroNamesAndKeys) {
    // The diagnostic texts name values by these macro names, misspelling included.
    EXPECT_STREQ(FindRegValue(REGSTR_PROFILE_INTERMIDIATE_CERT)->pszMacro,
                 "REGSTR_PROFILE_INTERMIDIATE_CERT");
    EXPECT_STREQ(FindRegValue(REGSTR_PROFILE_SSID)->pszMacro, "REGSTR_PROFILE_SSID");
    // The macro name need not resemble the value name: "AdhocOfdm" belongs to REGSTR_ADHOC_MODE,
    // so one cannot be worked out from the other.
    EXPECT_STREQ(FindRegValue("AdhocOfdm")->pszMacro, "REGSTR_ADHOC_MODE");
    EXPECT_STREQ(FindRegValue("CurProfile")->pszMacro, "REGSTR_KEY_CURPROFILE");
    EXPECT_STREQ(REGSTR_KEY_PROFILE_STATION, "Profile\\Station");
    EXPECT_STREQ(REGSTR_KEY_INSTALLSHIELD, "SOFTWARE\\QUORIN\\WLAN\\InstallShield");
    EXPECT_STREQ(REGSTR_KEY_WZC_INTERFACES, "SOFTWARE\\Microsoft\\WZCSVC\\Parameters\\Interfaces\\");
    EXPECT_STREQ(REGSTR_KEY_TCPIP_PARAMETERS, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters");
    EXPECT_EQ(FindRegValue("NoSuchValue"), nullptr);
    EXPECT_EQ(FindRegValue(REGSTR_CCX2_CONTROL)->uType, 4u);
}

TEST(RegSchema, ExactlySevenSecrets) {
    const std::set<std::string> secrets = {"WPAPSK",  "WEPKey1",      "WEPKey2",  "WEPKey3",
                                           "WEPKey4", "LeapPassword", "Password", "TunnelPassword"};
    // "WEPKey1" to "WEPKey4" count as one kind: seven kinds, eight names.
    int found = 0;
    for (int i = 0; i < G_nRegValueCount; ++i) {
        const bool expected = secrets.count(G_RegValueTable[i].pszName) != 0;
        EXPECT_EQ(IsSecretValueName(G_RegValueTable[i].pszName), expected ? 1 : 0)
            << G_RegValueTable[i].pszName;
        found += expected;
    }
    // The loop visits table rows only, so a name in `secrets` that has no row would go unnoticed
    // there. The total catches it, since it would stay below 8.
    EXPECT_EQ(found, 8);
    EXPECT_TRUE(IsSecretValueName("wpapsk"));
    // The match is on the whole name: "WEPKey1Type" begins with the secret name "WEPKey1" but
    // holds no key, so a prefix test would be wrong.
    EXPECT_FALSE(IsSecretValueName("WEPKey1Type"));
    EXPECT_FALSE(IsSecretValueName("LeapUserName"));
    EXPECT_FALSE(IsSecretValueName("TunnelID"));
}

TEST(RegSchema, ReaderDefaults) {
    // One row carries separate defaults for separate readers, and they may disagree when a value
    // is missing: for "FragThresh" the editor column has 2346 while the apply column has 0.
    // Changing one column must not be taken as changing the other.
    const struct {
        const char* name;
        RegDefault editor, apply;
    } cases[] = {
        {"NetworkType", {REGDEF_NUMBER, 1}, {REGDEF_NUMBER, 0}},
        {"RtsThresh", {REGDEF_NUMBER, 2347}, {REGDEF_NUMBER, 2347}},
        {"FragThresh", {REGDEF_NUMBER, 2346}, {REGDEF_NUMBER, 0}},
        {"PreambleType", {REGDEF_NUMBER, 2}, {REGDEF_NUMBER, 0}},
        {"Channel", {REGDEF_READER, 0}, {REGDEF_UNSET, 0}},
        {"AdhocOfdm", {REGDEF_UNSET, 0}, {REGDEF_DRIVER, 0}},
        {"WEPKey3", {REGDEF_EMPTY, 0}, {REGDEF_UNSET, 0}},
        {"TXBurst", {REGDEF_NOT_READ, 0}, {REGDEF_DRIVER, 0}},
        {"CCX2Control", {REGDEF_NUMBER, 0}, {REGDEF_NUMBER, 0}},
    };
    for (const auto& c : cases) {
        const RegValueInfo* info = FindRegValue(c.name);
        // Stops the test on an unknown name, because the lines below dereference the pointer.
        ASSERT_NE(info, nullptr) << c.name;
        EXPECT_EQ(info->editor.kind, c.editor.kind) << c.name;
        EXPECT_EQ(info->editor.nValue, c.editor.nValue) << c.name;
        EXPECT_EQ(info->apply.kind, c.apply.kind) << c.name;
        EXPECT_EQ(info->apply.nValue, c.apply.nValue) << c.name;
    }
    EXPECT_EQ(FindRegValue(REGSTR_CONFIG_TOOL_SELECT)->other.nValue, 1);
}

TEST(RegCodes, ListTexts) {
    const struct {
        int auth, leap;
        unsigned id;
    } auths[] = {{0, 0, IDS_AUTH_OPEN},     {0, 1, IDS_AUTH_LEAP}, {1, 0, IDS_AUTH_SHARED},
                 {2, 0, IDS_AUTH_AUTO},     {3, 0, IDS_AUTH_WPA},  {4, 0, IDS_AUTH_WPA_PSK},
                 {5, 0, IDS_AUTH_WPA_NONE}, {6, 0, IDS_AUTH_WPA2}, {7, 0, IDS_AUTH_WPA2_PSK},
                 {8, 0, IDS_AUTH_OPEN},     {9, 0, IDS_AUTH_OPEN}, {-1, 0, IDS_AUTH_OPEN},
                 {9, 1, IDS_AUTH_LEAP}};
    // Unknown authentication codes fall back to Open before LEAP is considered, which is why 9
    // with LEAP gives the LEAP text. EncryptionTextId has no such fallback and answers 0 for a
    // code it does not know.
    for (const auto& c : auths) EXPECT_EQ(AuthTypeTextId(c.auth, c.leap), c.id) << c.auth << "/" << c.leap;
    EXPECT_EQ(NormalizeAuthType(9), AUTH_OPEN);
    EXPECT_EQ(NormalizeAuthType(7), AUTH_WPA2_PSK);
    EXPECT_EQ(IDS_AUTH_LEAP, 308);
    EXPECT_EQ(IDS_AUTH_WPA2_PSK, 326);

    const struct {
        int code;
        unsigned id;
    } encs[] = {{0, IDS_ENCRYPT_WEP},
                {1, IDS_ENCRYPT_NONE},
                {4, IDS_ENCRYPT_TKIP},
                {6, IDS_ENCRYPT_AES},
                {2, 0},
                {3, 0},
                {5, 0},
                {7, 0},
                {-1, 0}};
    for (const auto& c : encs) EXPECT_EQ(EncryptionTextId(c.code), c.id) << c.code;

    EXPECT_EQ(NetworkTypeTextId(0), 120u);
    EXPECT_EQ(NetworkTypeTextId(1), 121u);
    EXPECT_EQ(NetworkTypeTextId(2), 122u);
    EXPECT_EQ(NetworkTypeTextId(3), 0u);
}

TEST(RegCodes, TxPowerRows) {
    // A percentage of -1 is ambiguous: row 0 gives it, and so do the rows outside the table, 7 and
    // -1. Only the text id tells them apart, being 122 for row 0 and 0 for the others.
    const struct {
        int row, percent;
        unsigned id;
    } cases[] = {{0, -1, 122}, {1, 100, 293}, {2, 75, 294}, {3, 50, 295}, {4, 25, 296},
                 {5, 10, 323}, {6, 6, 204},   {7, -1, 0},   {-1, -1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(TxPowerRowToPercent(c.row), c.percent) << c.row;
        EXPECT_EQ(TxPowerRowTextId(c.row), c.id) << c.row;
    }
}

TEST(RegCodes, WirelessAndAdhocModes) {
    const struct {
        int mode, with24, with5;
    } bands[] = {{0, 1, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {4, 1, 0}};
    for (const auto& c : bands) {
        EXPECT_EQ(WirelessModeUses24(c.mode), c.with24) << c.mode;
        EXPECT_EQ(WirelessModeUses5(c.mode), c.with5) << c.mode;
    }
    // Without 5 GHz support, modes 2 and 3 both become 0, even though mode 2 has no 2.4 GHz part
    // of its own. Mode 4 does not use 5 GHz and passes through unchanged.
    EXPECT_EQ(EffectiveWirelessMode(3, 0), 0);
    EXPECT_EQ(EffectiveWirelessMode(2, 0), 0);
    EXPECT_EQ(EffectiveWirelessMode(4, 0), 4);
    EXPECT_EQ(EffectiveWirelessMode(3, 1), 3);

    EXPECT_EQ(G_AdhocModeTable[0].rates, ADHOC_RATES_B);
    EXPECT_EQ(G_AdhocModeTable[3].bWith24, 0);
    EXPECT_EQ(G_AdhocModeTable[3].bWith5, 1);
    EXPECT_EQ(G_AdhocModeTable[4].bWith24 + G_AdhocModeTable[4].bWith5, 2);
    EXPECT_EQ(DefaultAdhocMode(1), 4);
    EXPECT_EQ(DefaultAdhocMode(0), 1);
}

TEST(RegCodes, TransRateCodes) {
    // A rate code is a position in its mode's own list, so the same rate has different codes: 6
    // Mbit/s is code 5 in mode 3 but code 1 in modes 2 and 4. Code 0, a code past the end of the
    // list and an unknown mode all give 0.
    const struct {
        int mode;
        unsigned code;
        double mbps;
    } cases[] = {
        {0, 0, 0}, {0, 1, 1}, {0, 3, 5.5}, {0, 9, 24}, {0, 12, 54}, {0, 13, 0}, {3, 5, 6}, {1, 4, 11},
        {1, 5, 0}, {2, 1, 6}, {2, 8, 54},  {2, 9, 0},  {4, 1, 6},   {4, 9, 0},  {5, 1, 0}, {-1, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(TransRateToMbps(c.mode, c.code), c.mbps) << c.mode << "/" << c.code;
    }
    // Rate units are steps of 500 kbit/s, twice the Mbit/s figure: code 9 in mode 0 is 24 Mbit/s
    // and gives 48, and code 8 in mode 2 is 54 Mbit/s and gives 108.
    EXPECT_EQ(TransRateToRateUnits(0, 9), 48);
    EXPECT_EQ(TransRateToRateUnits(2, 8), 108);
    EXPECT_EQ(TransRateCodeCount(1), 4);
    EXPECT_EQ(TransRateCodeCount(4), 8);
    EXPECT_EQ(TransRateCodeCount(3), 12);
}

}  // namespace
