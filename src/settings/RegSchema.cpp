/*
 * Holds one static table that ties registry value names to scope, stored type, secrecy and the
 * defaults assumed for a missing value, and answers lookups by name. A row carries three defaults
 * because its readers may assume different things: a missing FragThresh is 2346 in the editor but
 * 0 when the profile is applied. FindRegValue scans the rows without regard to case, and
 * IsSecretValueName builds on it. The table is constant, so the lookups need no set-up and can be
 * called in any order.
 */
#include "settings/RegSchema.h"

#include <cctype>

namespace {

constexpr std::uint32_t kText = 1;
constexpr std::uint32_t kWord = 4;

// Only REGDEF_NUMBER gives nValue a meaning. The constants below fill it with 0, so a reader must
// test the kind before it uses the number.
constexpr RegDefault N(int n) {
    return {REGDEF_NUMBER, n};
}
// EMPTY is a text of length zero, UNSET is no setting at all. WEPKey1 shows the difference: when
// it is missing, the editor shows an empty text, but applying the profile finds no key.
constexpr RegDefault EMPTY{REGDEF_EMPTY, 0};
constexpr RegDefault UNSET{REGDEF_UNSET, 0};
// Used only in the apply column, for example for TXBurst, where a missing value leaves the
// adapter's setting as it is.
constexpr RegDefault DRIVER{REGDEF_DRIVER, 0};
constexpr RegDefault READER{REGDEF_READER, 0};
// A row can have this in all three columns, as Radio, OpMode and SackOpts do. FindRegValue still
// finds such a row and gives its scope and type.
constexpr RegDefault NOT_READ{REGDEF_NOT_READ, 0};

// Uses the constant twice: its text becomes pszName and its identifier, quoted by #macro, becomes
// pszMacro, so the two cannot drift apart. REGSTR_PROFILE_SSID gives "SSID" and
// "REGSTR_PROFILE_SSID". The braces fill RegValueInfo by position; editor, apply and other share
// one type, so swapping them would still compile.
#define ROW(macro, scope, type, secret, editor, apply, other) \
    { macro, #macro, scope, type, secret, editor, apply, other }

}  // namespace

// clang-format off
const RegValueInfo G_RegValueTable[] = {
    // Profile values, in WriteProfile's order. Columns: editor, apply, other.
    ROW(REGSTR_PROFILE_SSID,               REGSCOPE_PROFILE, kText, 0, EMPTY,   EMPTY,  NOT_READ),
    ROW(REGSTR_PROFILE_CHANNEL,            REGSCOPE_PROFILE, kText, 0, READER,  UNSET,  NOT_READ),  // first channel of the list / no channel
    ROW(REGSTR_NETWORK_TYPE,               REGSCOPE_PROFILE, kText, 0, N(1),    N(0),   NOT_READ),
    ROW(REGSTR_PROFILE_PREAMBLE_TYPE,      REGSCOPE_PROFILE, kText, 0, N(2),    N(0),   NOT_READ),  // automatic / long
    ROW(REGSTR_PROFILE_ACPOWERCAM,         REGSCOPE_PROFILE, kText, 0, N(0),    N(0),   NOT_READ),
    ROW(REGSTR_PROFILE_PS_MODE,            REGSCOPE_PROFILE, kText, 0, N(0),    N(0),   NOT_READ),  // CAM
    ROW(REGSTR_PROFILE_TX_POWER,           REGSCOPE_PROFILE, kText, 0, N(0),    N(0),   NOT_READ),
    ROW(REGSTR_PROFILE_USE_RTS,            REGSCOPE_PROFILE, kText, 0, N(0),    N(0),   NOT_READ),
    ROW(REGSTR_PROFILE_RTS_THRESH,         REGSCOPE_PROFILE, kText, 0, N(2347), N(2347), NOT_READ),
    ROW(REGSTR_PROFILE_USE_FRAG,           REGSCOPE_PROFILE, kText, 0, N(0),    N(0),   NOT_READ),
    ROW(REGSTR_PROFILE_FRAG_THRESH,        REGSCOPE_PROFILE, kText, 0, N(2346), N(0),   NOT_READ),
    ROW(REGSTR_ADHOC_MODE,                 REGSCOPE_PROFILE, kText, 0, UNSET,   DRIVER, READER),    // none selected / driver's value
    ROW(REGSTR_PROFILE_AUTHEN_TYPE,        REGSCOPE_PROFILE, kText, 0, N(0),    N(0),   NOT_READ),
    ROW(REGSTR_PROFILE_ENCRYPTION,         REGSCOPE_PROFILE, kText, 0, READER,  N(0),   NOT_READ),  // the security page's default
    ROW(REGSTR_LEAP_ENABLED,               REGSCOPE_PROFILE, kText, 0, N(0),    N(0),   NOT_READ),
    ROW(REGSTR_LEAP_USER_NAME,             REGSCOPE_PROFILE, kText, 0, EMPTY,   EMPTY,  NOT_READ),
    ROW(REGSTR_LEAP_PASSWORD,              REGSCOPE_PROFILE, kText, 1, EMPTY,   EMPTY,  NOT_READ),
    ROW(REGSTR_PROFILE_WPAPSK,             REGSCOPE_PROFILE, kText, 1, EMPTY,   EMPTY,  NOT_READ),
    ROW(REGSTR_PROFILE_WEPKEY_USE,         REGSCOPE_PROFILE, kText, 0, READER,  UNSET,  NOT_READ),  // page default / no sending key
    ROW(REGSTR_PROFILE_WEPKEY1_TYPE,       REGSCOPE_PROFILE, kText, 0, READER,  NOT_READ, NOT_READ),
    ROW(REGSTR_PROFILE_WEPKEY2_TYPE,       REGSCOPE_PROFILE, kText, 0, READER,  NOT_READ, NOT_READ),
    ROW(REGSTR_PROFILE_WEPKEY3_TYPE,       REGSCOPE_PROFILE, kText, 0, READER,  NOT_READ, NOT_READ),
    ROW(REGSTR_PROFILE_WEPKEY4_TYPE,       REGSCOPE_PROFILE, kText, 0, READER,  NOT_READ, NOT_READ),
    ROW(REGSTR_PROFILE_WEPKEY1,            REGSCOPE_PROFILE, kText, 1, EMPTY,   UNSET,  NOT_READ),
    ROW(REGSTR_PROFILE_WEPKEY2,            REGSCOPE_PROFILE, kText, 1, EMPTY,   UNSET,  NOT_READ),
    ROW(REGSTR_PROFILE_WEPKEY3,            REGSCOPE_PROFILE, kText, 1, EMPTY,   UNSET,  NOT_READ),
    ROW(REGSTR_PROFILE_WEPKEY4,            REGSCOPE_PROFILE, kText, 1, EMPTY,   UNSET,  NOT_READ),
    ROW(REGSTR_PROFILE_USE_8021X,          REGSCOPE_PROFILE, kText, 0, N(0),    N(0),   NOT_READ),
    ROW(REGSTR_PROFILE_AUTHEN_PROTOCOL,    REGSCOPE_PROFILE, kText, 0, READER,  N(0),   NOT_READ),  // Dot1xSettings default
    ROW(REGSTR_PROFILE_TUNNEL_PROTOCOL,    REGSCOPE_PROFILE, kText, 0, READER,  N(0),   NOT_READ),
    ROW(REGSTR_PROFILE_ID,                 REGSCOPE_PROFILE, kText, 0, EMPTY,   EMPTY,  NOT_READ),
    ROW(REGSTR_PROFILE_PASSWORD,           REGSCOPE_PROFILE, kText, 1, EMPTY,   EMPTY,  NOT_READ),
    ROW(REGSTR_PROFILE_TUNNEL_ID,          REGSCOPE_PROFILE, kText, 0, EMPTY,   EMPTY,  NOT_READ),
    ROW(REGSTR_PROFILE_TUNNEL_PASSWORD,    REGSCOPE_PROFILE, kText, 1, EMPTY,   EMPTY,  NOT_READ),
    ROW(REGSTR_PROFILE_SESSION_RESUMPTION, REGSCOPE_PROFILE, kText, 0, READER,  N(0),   NOT_READ),
    ROW(REGSTR_PROFILE_PASSWORD_MODE,      REGSCOPE_PROFILE, kText, 0, READER,  N(0),   NOT_READ),
    ROW(REGSTR_PROFILE_USE_CLIENT_CERT,    REGSCOPE_PROFILE, kText, 0, N(0),    N(0),   NOT_READ),
    ROW(REGSTR_PROFILE_USE_SERVER_CERT,    REGSCOPE_PROFILE, kText, 0, N(0),    N(0),   NOT_READ),
    ROW(REGSTR_PROFILE_CLIENT_CERT_LEN,    REGSCOPE_PROFILE, kText, 0, N(0),    N(0),   NOT_READ),
    ROW(REGSTR_PROFILE_CLIENT_CERT_DATA,   REGSCOPE_PROFILE, kText, 0, EMPTY,   EMPTY,  NOT_READ),
    ROW(REGSTR_PROFILE_SERVER_CERT_LEN,    REGSCOPE_PROFILE, kText, 0, N(0),    N(0),   NOT_READ),
    ROW(REGSTR_PROFILE_SERVER_CERT_DATA,   REGSCOPE_PROFILE, kText, 0, EMPTY,   EMPTY,  NOT_READ),
    ROW(REGSTR_PROFILE_SERVER_NAME,        REGSCOPE_PROFILE, kText, 0, EMPTY,   EMPTY,  NOT_READ),
    ROW(REGSTR_PROFILE_NAME_RULE,          REGSCOPE_PROFILE, kText, 0, N(0),    N(0),   NOT_READ),
    ROW(REGSTR_PROFILE_INTERMIDIATE_CERT,  REGSCOPE_PROFILE, kText, 0, N(0),    N(0),   NOT_READ),

    // Adapter-level values.
    ROW(REGSTR_KEY_CURPROFILE,             REGSCOPE_ADAPTER, kText, 0, NOT_READ, NOT_READ, EMPTY),   // no active profile
    ROW(REGSTR_WIRELESS_MODE,              REGSCOPE_ADAPTER, kText, 0, NOT_READ, N(0),   READER),    // Advanced page keeps its member
    ROW(REGSTR_COUNTRY_REGION,             REGSCOPE_ADAPTER, kText, 0, NOT_READ, N(0),   READER),
    ROW(REGSTR_COUNTRY_REGION_A_BAND,      REGSCOPE_ADAPTER, kText, 0, NOT_READ, N(0),   READER),    // ignored without CountryRegion
    ROW(REGSTR_TX_BURST,                   REGSCOPE_ADAPTER, kText, 0, NOT_READ, DRIVER, READER),
    ROW(REGSTR_TURBO_RATE,                 REGSCOPE_ADAPTER, kText, 0, NOT_READ, DRIVER, NOT_READ),
    ROW(REGSTR_BG_PROTECTION,              REGSCOPE_ADAPTER, kText, 0, NOT_READ, DRIVER, READER),
    ROW(REGSTR_SHORT_SLOT,                 REGSCOPE_ADAPTER, kText, 0, NOT_READ, DRIVER, NOT_READ),
    ROW(REGSTR_TRANS_RATE,                 REGSCOPE_ADAPTER, kText, 0, NOT_READ, N(0),   READER),    // automatic
    ROW(REGSTR_CCX2_CONTROL,               REGSCOPE_ADAPTER, kWord, 0, N(0),     N(0),   N(0)),
    ROW(REGSTR_RADIO,                      REGSCOPE_ADAPTER, kText, 0, NOT_READ, NOT_READ, NOT_READ),
    ROW(REGSTR_OP_MODE,                    REGSCOPE_ADAPTER, kText, 0, NOT_READ, NOT_READ, NOT_READ),
    ROW(REGSTR_IEEE80211H,                 REGSCOPE_ADAPTER, kText, 0, NOT_READ, NOT_READ, N(0)),
    ROW(REGSTR_RUNONCE_INIT_CONFIG_TOOL,   REGSCOPE_ADAPTER, kText, 0, NOT_READ, NOT_READ, UNSET),   // missing: not chosen yet
    ROW(REGSTR_RUNONCE_INIT_CONFIG_TX_BURST, REGSCOPE_ADAPTER, kText, 0, NOT_READ, NOT_READ, UNSET),

    // Values of other keys.
    ROW(REGSTR_CONFIG_TOOL_SELECT,         REGSCOPE_INSTALLER, kWord, 0, NOT_READ, NOT_READ, N(1)),
    ROW(REGSTR_CONFIG_TX_BURST_SELECT,     REGSCOPE_INSTALLER, kWord, 0, NOT_READ, NOT_READ, N(0)),
    ROW(REGSTR_WZC_CONTROL_FLAGS,          REGSCOPE_WZC,       kWord, 0, NOT_READ, NOT_READ, N(0)),
    ROW(REGSTR_TCP_WINDOW_SIZE,            REGSCOPE_TCPIP,     kWord, 0, NOT_READ, NOT_READ, UNSET),  // missing: tuning off
    ROW(REGSTR_TCP_SACK_OPTS,              REGSCOPE_TCPIP,     kWord, 0, NOT_READ, NOT_READ, NOT_READ),
    ROW(REGSTR_TCP_MAX_DUP_ACKS,           REGSCOPE_TCPIP,     kWord, 0, NOT_READ, NOT_READ, NOT_READ),
    ROW(REGSTR_TCP_1323_OPTS,              REGSCOPE_TCPIP,     kWord, 0, NOT_READ, NOT_READ, NOT_READ),
};
// clang-format on
#undef ROW

// The header declares the table without a size, so sizeof works only here and other files need
// this count: 45 profile, 15 adapter and 7 other rows make 67. The header's extern declarations
// also give these const objects external linkage.
const int G_nRegValueCount = sizeof G_RegValueTable / sizeof G_RegValueTable[0];
// Written by hand, not derived: adding or removing a row in the profile block means changing this
// number too. If it is one too low, a walk over the profile rows misses IntermediateCert; one too
// high, and it runs into CurProfile.
const int G_nProfileValueCount = 45;

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Needed before the loop, which uses one index for both texts. It also keeps a prefix from
    // matching: WEPKey1 has 7 characters, WEPKey1Type has 11.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower accepts only EOF or values that fit an unsigned char; a negative char passed
        // without the cast would be undefined behaviour.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns the first match in table order, so a name should have one row only. The pointer leads
// into the static table; the caller must not free it.
const RegValueInfo* FindRegValue(std::string_view name) {
    for (int i = 0; i < G_nRegValueCount; ++i) {
        if (EqualNoCase(G_RegValueTable[i].pszName, name)) return &G_RegValueTable[i];
    }
    return nullptr;
}

// Gives 0 both for a listed value that is not secret and for a name the table does not list. The
// answer comes from the row's secret column, so a new secret value needs its 1 there.
int IsSecretValueName(std::string_view name) {
    const RegValueInfo* pInfo = FindRegValue(name);
    return pInfo && pInfo->bSecret ? 1 : 0;
}
