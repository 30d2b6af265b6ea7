/*
 * Turns a BssSpec into beacon bytes and into the NDIS_WLAN_BSSID_EX entry of a scan list.
 * buildInformationElements is the one source of the elements: buildBssidEntry places its result
 * behind the header and fixed fields, and securityElement searches a fresh copy of it, so both
 * agree byte for byte. patchBssidEntry works on a finished entry and has to run after
 * buildBssidEntry. No state is kept between calls.
 */
#include "sim/core/InfoElements.h"

#include <algorithm>
#include <cstring>

#include "adapter/OidCatalog.h"
#include "sim/core/Channels.h"

namespace zentrel::sim {
namespace {

constexpr std::uint8_t kIeSsid = 0, kIeRates = 1, kIeDs = 3, kIeIbss = 6, kIeErp = 42, kIeRsn = 48,
                       kIeExtRates = 50, kIeVendor = 221;
constexpr std::uint8_t kWpaOui[3] = {0x00, 0x50, 0xF2};
constexpr std::uint8_t kRsnOui[3] = {0x00, 0x0F, 0xAC};
// Key management selectors of both elements: 1 802.1X, 2 pre-shared key; WPA-None uses 0.
constexpr std::uint8_t kAkmNone = 0, kAkm8021X = 1, kAkmPsk = 2;

// The length goes out as one byte, so a body must not exceed 255 bytes; a longer one would break
// the walk in securityElement.
void element(std::vector<std::uint8_t>& out, std::uint8_t id, const std::vector<std::uint8_t>& body) {
    out.push_back(id);
    out.push_back(static_cast<std::uint8_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

void le16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}

void suite(std::vector<std::uint8_t>& v, const std::uint8_t oui[3], std::uint8_t type) {
    v.insert(v.end(), oui, oui + 3);
    v.push_back(type);
}

std::uint8_t akmOf(const Security& s) {
    if (s.kind == SecurityKind::kWpaNone) return kAkmNone;
    return s.eap() ? kAkm8021X : kAkmPsk;
}

// Version, group suite, pairwise suites, key management suites: the common body of both.
std::vector<std::uint8_t> securityBody(const std::uint8_t oui[3], const Security& s,
                                       const std::vector<Cipher>& pairwise) {
    // With one pairwise cipher this is 2+4+2+4+2+4 = 18 bytes. The suite counts are 16 bits, low
    // byte first, and there is always exactly one key management suite.
    std::vector<std::uint8_t> v;
    le16(v, 1);
    suite(v, oui, static_cast<std::uint8_t>(s.group));
    le16(v, static_cast<std::uint16_t>(pairwise.size()));
    for (Cipher c : pairwise) suite(v, oui, static_cast<std::uint8_t>(c));
    le16(v, 1);
    suite(v, oui, akmOf(s));
    return v;
}

bool hasOfdm(const std::vector<std::uint8_t>& rates) {
    return std::any_of(rates.begin(), rates.end(), [](std::uint8_t r) {
        // Rates are in units of 500 kb/s, with the top bit marking a basic rate. 0x82 masks to 2,
        // which is 1 Mb/s and not OFDM; 0x0C is 12, which is 6 Mb/s and counts as OFDM.
        const std::uint8_t u = r & 0x7F;
        return u != 2 && u != 4 && u != 11 && u != 22;
    });
}

bool hasCck(const std::vector<std::uint8_t>& rates) {
    return std::any_of(rates.begin(), rates.end(), [](std::uint8_t r) {
        const std::uint8_t u = r & 0x7F;
        return u == 2 || u == 4 || u == 11 || u == 22;
    });
}

// What the beacon carries as its name.
std::string beaconSsid(const BssSpec& bss) {
    if (!bss.hidden) return bss.ssid;
    // With hiddenZeros the length of the name still shows: a five-byte SSID becomes five zero
    // bytes. Otherwise the SSID element is present but empty.
    return bss.hiddenZeros ? std::string(bss.ssid.size(), '\0') : std::string();
}

}  // namespace

std::uint32_t networkTypeInUse(const BssSpec& bss) {
    if (is5GHz(bss.channel)) return Ndis802_11OFDM5;
    return hasOfdm(bss.rates) ? Ndis802_11OFDM24 : Ndis802_11DS;
}

std::vector<std::uint8_t> buildInformationElements(const BssSpec& bss) {
    std::vector<std::uint8_t> out;
    out.reserve(128);
    const std::string ssid = beaconSsid(bss);
    element(out, kIeSsid, std::vector<std::uint8_t>(ssid.begin(), ssid.end()));
    // The supported rates element holds at most eight rates. With twelve rates, eight go here and
    // four into the extended rates element further down.
    const std::size_t first = std::min<std::size_t>(8, bss.rates.size());
    element(out, kIeRates, std::vector<std::uint8_t>(bss.rates.begin(), bss.rates.begin() + first));
    element(out, kIeDs, {static_cast<std::uint8_t>(bss.channel > 255 ? 0 : bss.channel)});
    if (bss.adhoc) element(out, kIeIbss, {0, 0});
    const bool twoFour = !is5GHz(bss.channel);
    if (twoFour && hasOfdm(bss.rates)) element(out, kIeErp, {0x00});
    if (bss.security.hasRsnElement()) {
        auto body = securityBody(kRsnOui, bss.security, bss.security.rsnPairwise);
        le16(body, 0);  // RSN capabilities
        element(out, kIeRsn, body);
    }
    if (bss.rates.size() > first)
        element(out, kIeExtRates, std::vector<std::uint8_t>(bss.rates.begin() + first, bss.rates.end()));
    if (bss.security.hasWpaElement()) {
        // The vendor element needs the OUI and type 1 ahead of the common body, since its id is
        // shared by other vendor data; securityElement tests these same four bytes.
        std::vector<std::uint8_t> body(kWpaOui, kWpaOui + 3);
        body.push_back(0x01);
        auto rest = securityBody(kWpaOui, bss.security, bss.security.wpaPairwise);
        body.insert(body.end(), rest.begin(), rest.end());
        element(out, kIeVendor, body);
    }
    return out;
}

std::vector<std::uint8_t> securityElement(const BssSpec& bss, bool rsn) {
    const std::vector<std::uint8_t> ies = buildInformationElements(bss);
    // The first test keeps the length byte inside the buffer and the second the whole body, in
    // that order because the second reads that length.
    for (std::size_t pos = 0; pos + 2 <= ies.size() && pos + 2 + ies[pos + 1] <= ies.size();
         pos += 2 + ies[pos + 1]) {
        const std::uint8_t* e = ies.data() + pos;
        const bool match = rsn ? e[0] == kIeRsn
                               : e[0] == kIeVendor && e[1] >= 4 && std::equal(kWpaOui, kWpaOui + 3, e + 2) &&
                                     e[5] == 0x01;
        if (match) return {e, e + 2 + e[1]};
    }
    return {};
}

std::vector<std::uint8_t> buildBssidEntry(const BssSpec& bss) {
    const std::vector<std::uint8_t> ies = buildInformationElements(bss);
    const std::uint32_t ieLength = kBssidExFixedIes + static_cast<std::uint32_t>(ies.size());
    // Rounds up to a multiple of 4: 205 becomes 208. Length includes this padding, while IELength
    // counts just the fixed fields and the elements.
    const std::uint32_t length = (kBssidExIesOffset + ieLength + 3) & ~3u;
    std::vector<std::uint8_t> e(length, 0);

    NDIS_WLAN_BSSID_EX head{};
    head.Length = length;
    std::memcpy(head.MacAddress, bss.bssid.data(), 6);
    const std::string ssid = beaconSsid(bss);
    head.Ssid.SsidLength = static_cast<std::uint32_t>(ssid.size());
    std::memcpy(head.Ssid.Ssid, ssid.data(), ssid.size());
    head.Privacy = bss.privacy ? 1 : 0;
    head.NetworkTypeInUse = networkTypeInUse(bss);
    head.Configuration.Length = sizeof(NDIS_802_11_CONFIGURATION);
    head.Configuration.BeaconPeriod = static_cast<std::uint32_t>(bss.beaconInterval);
    head.Configuration.DSConfig = channelFrequency(bss.channel);
    head.InfrastructureMode = bss.adhoc ? Ndis802_11IBSS : Ndis802_11Infrastructure;
    // The header has room for 16 rates; further ones appear in the elements alone.
    std::copy_n(bss.rates.begin(), std::min<std::size_t>(16, bss.rates.size()), head.SupportedRates);
    head.IELength = ieLength;
    std::memcpy(e.data(), &head, sizeof head);

    // Fixed fields: timestamp (patched per scan), beacon interval, capability.
    std::uint8_t* fixed = e.data() + kBssidExIesOffset;
    fixed[8] = static_cast<std::uint8_t>(bss.beaconInterval);
    fixed[9] = static_cast<std::uint8_t>(bss.beaconInterval >> 8);
    // An infrastructure BSS with privacy, CCK and OFDM rates on 2.4 GHz gives 0x0001 + 0x0010 +
    // 0x0020 + 0x0400 = 0x0431, stored as 31 04.
    std::uint16_t cap = bss.adhoc ? 0x0002 : 0x0001;
    if (bss.privacy) cap |= 0x0010;
    if (hasCck(bss.rates)) cap |= 0x0020;                           // short preamble
    if (!is5GHz(bss.channel) && hasOfdm(bss.rates)) cap |= 0x0400;  // short slot time
    fixed[10] = static_cast<std::uint8_t>(cap);
    fixed[11] = static_cast<std::uint8_t>(cap >> 8);
    std::memcpy(fixed + kBssidExFixedIes, ies.data(), ies.size());
    return e;
}

// Copies bytes instead of casting, so the entry needs no particular alignment. The timestamp fills
// the first 8 fixed bytes, just before the beacon interval.
void patchBssidEntry(std::uint8_t* entry, std::int32_t rssi, std::uint64_t timestampUs) {
    std::memcpy(entry + offsetof(NDIS_WLAN_BSSID_EX, Rssi), &rssi, 4);
    std::memcpy(entry + kBssidExIesOffset, &timestampUs, 8);
}

}  // namespace zentrel::sim
