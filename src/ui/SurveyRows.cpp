/*
 * Turns a driver's BSSID list into display rows and reads each network's security from its
 * information elements. BuildSurveyRows walks the list; for each entry DecodeSurveySecurity steps
 * through the elements and the two element decoders set flags in one SurveySecurity, which the
 * text functions turn into cells. Flags only accumulate, so what was read before a malformed
 * element still shows. SurveyAuthKind and BssidFromCellText go the other way, from a cell's text
 * back to a value, and so depend on the exact spelling the builders produce.
 */
#include "ui/SurveyRows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "adapter/Conversions.h"
#include "res/Resource.h"

namespace {

constexpr std::uint8_t kIeRsn = 48, kIeVendor = 221;
constexpr std::uint8_t kWpaOui[3] = {0x00, 0x50, 0xF2};
constexpr std::uint8_t kRsnOui[3] = {0x00, 0x0F, 0xAC};
constexpr std::uint8_t kCiscoOui[3] = {0x00, 0x00, 0x42};
// Entries this short carry no elements; a list of the host's layout never has one, as the
// walker refuses entries without the whole fixed part.
constexpr std::uint32_t kMinEntryWithIes = 104;

// The element's data as far as the element, the IEs and the entry all hold it.
struct Bytes {
    const std::uint8_t* p;
    std::size_t n;
    // Testing `offset` first keeps `n - offset` from wrapping below zero. Le16 and Oui check
    // nothing themselves, so a caller must have passed Has for the bytes it reads.
    bool Has(std::size_t offset, std::size_t count) const { return offset <= n && count <= n - offset; }
    std::uint16_t Le16(std::size_t offset) const {
        return static_cast<std::uint16_t>(p[offset] | (p[offset + 1] << 8));
    }
    bool Oui(std::size_t offset, const std::uint8_t oui[3]) const { return std::memcmp(p + offset, oui, 3) == 0; }
};

// Called for the group suite and for each accepted pairwise suite, so a group of type 2 with a
// pairwise of type 4 sets two flags and the cell reads "TKIP;AES". Other types leave the flags
// alone.
void SetCipher(SurveySecurity& s, std::uint8_t type) {
    if (type == 2) s.bTkip = true;
    if (type == 3) s.bWrap = true;
    if (type == 4) s.bCcmp = true;
}

// A WPA suite: the WPA OUI, or any first byte followed by 00 03.
bool WpaSuiteAccepted(const Bytes& d, std::size_t offset) {
    return d.Oui(offset, kWpaOui) || (d.p[offset + 1] == 0x00 && d.p[offset + 2] == 0x03);
}

// kGoOn moves on to the next element, also after one that was cut short; kEnd stops the whole
// walk, and later elements are not read.
enum class Walk { kGoOn, kEnd };

// Key management, count and suites from `offset`: only the first suite counts.
void DecodeKeyManagement(const Bytes& d, std::size_t offset, bool bRsn, bool bInfrastructure,
                         SurveySecurity& s) {
    if (!d.Has(offset, 2)) return;
    const std::size_t count = d.Le16(offset);
    offset += 2;
    if (count == 0 || !d.Has(offset, 4 * count)) return;  // more suites announced than held
    const std::uint8_t type = d.p[offset + 3];
    if (bRsn) {
        if (!d.Oui(offset, kRsnOui)) return;
        if (type == 1) s.bWpa2 = true;
        // The same suite type means a pre-shared key in infrastructure mode and the "None" variant
        // in ad hoc mode, so the network mode picks the flag.
        if (type == 0 || type == 2) (bInfrastructure ? s.bWpa2Psk : s.bWpa2None) = true;
    } else {
        if (!d.Oui(offset, kWpaOui) && !d.Oui(offset, kCiscoOui)) return;
        if (type == 1) s.bWpa = true;
        if (type == 0 || type == 2) (bInfrastructure ? s.bWpaPsk : s.bWpaNone) = true;
    }
}

// Element 221: OUI and type 00-50-F2-01 or -02, version, group suite, pairwise suites, key
// management.
Walk DecodeWpaElement(const Bytes& d, bool bInfrastructure, SurveySecurity& s) {
    // Offsets in the data: OUI and type 0 to 3, version 4 to 5 (not checked), group suite 6 to 9,
    // pairwise count 10 to 11, pairwise suites from 12.
    if (!d.Has(0, 4)) return Walk::kGoOn;
    if (!d.Oui(0, kWpaOui) || (d.p[3] != 0x01 && d.p[3] != 0x02)) return Walk::kEnd;
    if (!d.Has(6, 4)) return Walk::kGoOn;
    if (!WpaSuiteAccepted(d, 6)) return Walk::kEnd;
    SetCipher(s, d.p[9]);
    if (!d.Has(10, 2)) return Walk::kGoOn;
    const std::size_t pairwise = d.Le16(10);
    if (!d.Has(12, 4 * pairwise)) return Walk::kGoOn;  // more suites announced than held
    for (std::size_t i = 0; i < pairwise; ++i) {
        const std::size_t at = 12 + 4 * i;
        if (!WpaSuiteAccepted(d, at)) break;
        SetCipher(s, d.p[at + 3]);
    }
    // The start follows from the announced count, not from where the loop stopped: with one
    // pairwise suite it is 12 + 4 = 16, even if that suite was not accepted.
    DecodeKeyManagement(d, 12 + 4 * pairwise, false, bInfrastructure, s);
    return Walk::kGoOn;
}

// Element 48: version, group suite, pairwise suites, key management, all with the RSN OUI.
Walk DecodeRsnElement(const Bytes& d, bool bInfrastructure, SurveySecurity& s) {
    // There is no OUI and type in front as in element 221, so everything sits four bytes earlier:
    // group suite at 2, pairwise count at 6, suites from 8.
    if (!d.Has(2, 4)) return Walk::kGoOn;
    if (!d.Oui(2, kRsnOui)) return Walk::kEnd;
    SetCipher(s, d.p[5]);
    if (!d.Has(6, 2)) return Walk::kGoOn;
    const std::size_t pairwise = d.Le16(6);
    if (!d.Has(8, 4 * pairwise)) return Walk::kGoOn;
    for (std::size_t i = 0; i < pairwise; ++i) {
        const std::size_t at = 8 + 4 * i;
        if (!d.Oui(at, kRsnOui)) break;
        SetCipher(s, d.p[at + 3]);
    }
    DecodeKeyManagement(d, 8 + 4 * pairwise, true, bInfrastructure, s);
    return Walk::kGoOn;
}

}  // namespace

SurveySecurity DecodeSurveySecurity(const BssidEntry& entry) {
    SurveySecurity s;
    const NDIS_WLAN_BSSID_EX& head = entry.Fixed;
    // The last test keeps the subtraction below from wrapping. An IELength of no more than the
    // fixed bytes means there are no elements, and the result has no flag set.
    if (!entry.pEntry || head.Length <= kMinEntryWithIes || head.IELength <= kBssidExFixedIes ||
        head.Length < kBssidExIesOffset)
        return s;
    // The IEs as far as both their own length and the entry's hold them.
    const std::size_t nIes = std::min<std::size_t>(head.IELength, head.Length - kBssidExIesOffset);
    const std::uint8_t* ies = entry.pEntry + kBssidExIesOffset;
    const bool bInfrastructure = head.InfrastructureMode != 0;
    std::size_t offset = kBssidExFixedIes;
    // An element is looked at only if its id, its length and two more bytes lie inside the IEs.
    while (offset + 3 < nIes) {
        const std::uint8_t id = ies[offset];
        const std::uint8_t length = ies[offset + 1];
        // The view is clipped to the bytes left, while the tests below use the declared length. A
        // last element declaring 20 bytes with 10 left is still decoded, and the Has checks stop
        // it at 10.
        const Bytes data{ies + offset + 2, std::min<std::size_t>(length, nIes - offset - 2)};
        Walk walk = Walk::kGoOn;
        // 16 is the size with exactly one pairwise suite: 4 + 2 + 4 + 2 + 4. For element 48 the
        // same sum without the OUI and type is 12.
        if (id == kIeVendor && length >= 16)
            walk = DecodeWpaElement(data, bInfrastructure, s);
        else if (id == kIeRsn && length >= 12)
            walk = DecodeRsnElement(data, bInfrastructure, s);
        if (walk == Walk::kEnd) break;
        offset += 2 + static_cast<std::size_t>(length);
        // An element of length 0 after the first also ends the walk.
        if (offset + 3 >= nIes || ies[offset + 1] == 0) break;
    }
    return s;
}

std::string SurveyAuthText(const SurveySecurity& s) {
    std::string text;
    const std::pair<bool, const char*> parts[] = {{s.bWpa, "WPA;"},     {s.bWpaPsk, "WPA-PSK;"},
                                                  {s.bWpaNone, "WPA-NONE;"}, {s.bWpa2, "WPA2;"},
                                                  {s.bWpa2Psk, "WPA2-PSK;"}, {s.bWpa2None, "WPA2-NONE;"}};
    for (const auto& [bSet, pszText] : parts)
        if (bSet) text += pszText;
    // Each part brings its own ';', so only the last one has to go.
    if (!text.empty()) text.pop_back();
    return text;
}

std::string SurveyCipherText(const SurveySecurity& s) {
    std::string text;
    if (s.bTkip) text += "TKIP;";
    // Both flags share the one text, so a network announcing the two shows "AES" once.
    if (s.bWrap || s.bCcmp) text += "AES;";
    if (!text.empty()) text.pop_back();
    return text;
}

int SurveyAuthKind(std::string_view cell) {
    // The order matters because the shorter names are contained in the longer ones: "WPA" would
    // match each of these cells. For a cell with several names the earliest test wins, so
    // "WPA-PSK;WPA2" gives 4.
    if (cell.find("WPA2-PSK") != std::string_view::npos) return 5;
    if (cell.find("WPA2") != std::string_view::npos) return 4;
    if (cell.find("WPA-PSK") != std::string_view::npos) return 2;
    if (cell.find("WPA-NONE") != std::string_view::npos) return 3;
    if (cell.find("WPA") != std::string_view::npos) return 1;
    return 0;
}

std::string BssidCellText(const std::uint8_t b[6]) {
    // Twelve digits, five dashes and the terminating zero make 18.
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    return buf;
}

bool BssidFromCellText(std::string_view cell, std::uint8_t bssid[6]) {
    // Collected in a local array, so `bssid` stays untouched when the text is refused.
    std::uint8_t out[6];
    int nDigits = 0;
    for (char c : cell) {
        if (c == '-') continue;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            return false;
        // A thirteenth digit would write past `out`.
        if (nDigits >= 12) return false;
        // Even digits set the high half and clear the low one, odd digits fill it in: 'A' then '5'
        // gives A0, then A5.
        if (nDigits % 2 == 0)
            out[nDigits / 2] = static_cast<std::uint8_t>(v << 4);
        else
            out[nDigits / 2] |= static_cast<std::uint8_t>(v);
        ++nDigits;
    }
    if (nDigits != 12) return false;
    std::memcpy(bssid, out, 6);
    return true;
}

void BuildSurveyRows(const std::uint8_t* pList, std::size_t nSize, std::vector<SurveyRow>& rows,
                     SurveyTextFn text) {
    std::size_t nRows = 0;
    CBssidListWalker walker(pList, nSize);
    BssidEntry entry;
    // Texts that every row may take, looked up once.
    const std::string strWep = text(IDS_ENCRYPT_WEP), strNone = text(IDS_ENCRYPT_NONE),
                      strUnknown = text(IDS_UNKNOWN);
    // Indexed by InfrastructureMode: 0 ad hoc, 1 infrastructure, 2 auto.
    const std::string strTypes[] = {text(IDS_NETWORK_ADHOC), text(IDS_NETWORK_INFRASTRUCTURE), text(IDS_AUTO)};
    while (walker.Next(entry)) {
        if (rows.size() <= nRows) rows.emplace_back();
        SurveyRow& row = rows[nRows++];
        const NDIS_WLAN_BSSID_EX& head = entry.Fixed;
        row.head = head;
        row.ulOffset = entry.Offset;
        // The driver's length is capped at the size of the SSID array, so the copy below cannot
        // read beyond it.
        const std::uint32_t nSsid = std::min<std::uint32_t>(+head.Ssid.SsidLength, NDIS_802_11_LENGTH_SSID);
        row.cells[SURVEY_COL_SSID].assign(reinterpret_cast<const char*>(head.Ssid.Ssid), nSsid);
        row.cells[SURVEY_COL_BSSID] = BssidCellText(head.MacAddress);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d%%", DbmToPercent(head.Rssi));
        row.cells[SURVEY_COL_SIGNAL] = buf;
        const int nChannel = ChannelFromFrequency(head.Configuration.DSConfig);
        if (nChannel == NO_CHANNEL)
            row.cells[SURVEY_COL_CHANNEL].clear();
        else
            row.cells[SURVEY_COL_CHANNEL] = ChannelDisplayName(nChannel).c_str();
        const SurveySecurity security = DecodeSurveySecurity(entry);
        std::string cipher = SurveyCipherText(security), auth = SurveyAuthText(security);
        // Without a cipher from the elements the privacy flag decides: set gives the WEP text,
        // clear gives the text for none.
        row.cells[SURVEY_COL_ENCRYPTION] = !cipher.empty() ? std::move(cipher) : head.Privacy ? strWep : strNone;
        row.cells[SURVEY_COL_AUTHENTICATION] = !auth.empty() ? std::move(auth) : strUnknown;
        row.cells[SURVEY_COL_NETWORK_TYPE] = head.InfrastructureMode < 3 ? strTypes[head.InfrastructureMode] : std::string();
    }
    // Removes rows left over from a longer earlier list.
    rows.resize(nRows);
}
