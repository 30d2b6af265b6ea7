#pragma once
// The site survey's rows, built from an OID_802_11_BSSID_LIST result: the seven cells of each
// network and the security read from its WPA and RSN elements. The list is the driver's data,
// so nothing is read that the list, the entry, its IEs and the element do not all hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/BssidList.h"

enum SurveyColumn : int {
    SURVEY_COL_SSID = 0,
    SURVEY_COL_BSSID,
    SURVEY_COL_SIGNAL,
    SURVEY_COL_CHANNEL,
    SURVEY_COL_ENCRYPTION,
    SURVEY_COL_AUTHENTICATION,
    SURVEY_COL_NETWORK_TYPE,
    SURVEY_COLUMN_COUNT
};

// What the security elements of one entry announce.
struct SurveySecurity {
    bool bWpa = false, bWpaPsk = false, bWpaNone = false;
    bool bWpa2 = false, bWpa2Psk = false, bWpa2None = false;
    bool bTkip = false, bWrap = false, bCcmp = false;
};

// Walks the entry's information elements (after the 12 fixed bytes): element 221 with the WPA
// OUI and element 48 (RSN). An element of unexpected content ends the walk; an element that
// announces more suites than it holds ends only its own decoding.
SurveySecurity DecodeSurveySecurity(const BssidEntry& entry);
// "WPA;WPA-PSK;WPA-NONE;WPA2;WPA2-PSK;WPA2-NONE" for the flags set, without the last ';';
// empty when none is set.
std::string SurveyAuthText(const SurveySecurity& security);
// "TKIP", "AES" or "TKIP;AES"; empty when no cipher is set.
std::string SurveyCipherText(const SurveySecurity& security);

// The kind of an authentication cell: 5 WPA2-PSK, 4 WPA2, 2 WPA-PSK, 3 WPA-NONE, 1 WPA, 0 none
// (searched in that order, case-sensitively).
int SurveyAuthKind(std::string_view authCell);

// "%02X-%02X-%02X-%02X-%02X-%02X".
std::string BssidCellText(const std::uint8_t bssid[6]);
// The cell back to its 6 bytes: the "-" removed, 12 hexadecimal digits; FALSE otherwise.
bool BssidFromCellText(std::string_view cell, std::uint8_t bssid[6]);

struct SurveyRow {
    std::string cells[SURVEY_COLUMN_COUNT];
    std::uint32_t ulOffset = 0;  // of the entry in the list
    NDIS_WLAN_BSSID_EX head{};   // the entry's fixed part
};

// The string-table texts the rows use ("WEP", "None", "Unknown", the network types).
using SurveyTextFn = std::string (*)(unsigned nID);

// One row per entry the list holds, in entry order. `rows` is reused (its strings keep their
// storage), so a rebuild every two seconds allocates little.
void BuildSurveyRows(const std::uint8_t* pList, std::size_t nSize, std::vector<SurveyRow>& rows,
                     SurveyTextFn text);
// The rows' texts taken from the string table.
std::string SurveyStringTableText(unsigned nID);
