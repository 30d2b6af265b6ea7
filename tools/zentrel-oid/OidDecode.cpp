/*
 * Turns raw OID payloads into readable text and converts bytes to and from hexadecimal.
 * decodePayload picks a layout by OID, copies the payload into the matching record with take, and
 * formats the fields through the small helpers of the anonymous namespace. A scan list goes to
 * bssidList instead, which walks the entries and hands each information element to element, and
 * from there to rates, quoted or securitySuites. The functions keep no state between calls.
 * Payload bytes are untrusted in length, so a size check or a clamp has to come before a field is
 * read.
 */
#include "OidDecode.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "adapter/BssidList.h"
#include "adapter/Conversions.h"
#include "adapter/OidCatalog.h"

namespace zentrel::oidtool {
namespace {

// snprintf cuts the result at 255 characters, so text of variable length, such as a quoted SSID,
// is joined with + outside this call. The arguments travel as C varargs: a std::string has to be
// passed as c_str(), and each conversion must match the type of its argument.
std::string fmt(const char* f, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, args...);
    return buf;
}

// Reads six bytes without a length, so the caller must have checked that they are there.
std::string mac(const std::uint8_t* m) {
    return fmt("%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Printable bytes as they are, others as \xNN.
std::string quoted(const std::uint8_t* p, std::size_t n) {
    std::string s = "\"";
    for (std::size_t i = 0; i < n; ++i) {
        // The quote and the backslash are escaped too, so the closing quote and the \x sequences
        // stay unambiguous. The bytes 41 22 0A come out as "A\x22\x0a".
        if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\')
            s.push_back(static_cast<char>(p[i]));
        else
            s += fmt("\\x%02x", p[i]);
    }
    return s + "\"";
}

// Each byte holds a rate in units of 0.5 Mbit/s in its low seven bits, and bit 7 marks a basic
// rate. The bytes 82 0B 00 give "1* 5.5 Mbit/s (* basic)": 0x82 is 2 halves with the mark, 0x0B is
// 11 halves, and the zero is skipped.
std::string rates(const std::uint8_t* p, std::size_t n) {
    std::string s;
    bool basic = false;
    for (std::size_t i = 0; i < n; ++i) {
        // Zero bytes are the unused tail of a fixed-size rate array. If they are all there is, or
        // n is 0, the result is "none".
        if (!p[i]) continue;
        const unsigned r = p[i] & 0x7F;
        if (!s.empty()) s += ' ';
        s += r % 2 ? fmt("%u.5", r / 2) : fmt("%u", r / 2);
        if (p[i] & 0x80) {
            s += '*';
            basic = true;
        }
    }
    return s.empty() ? "none" : s + (basic ? " Mbit/s (* basic)" : " Mbit/s");
}

// The claimed length is printed as it came, but at most 32 bytes are quoted, because Ssid is a
// fixed array and a larger claim would read past it. A claim of 40 shows 32 bytes, then "(40
// bytes) [length above 32]".
std::string ssid(const NDIS_802_11_SSID& s) {
    const std::uint32_t n = s.SsidLength <= 32 ? s.SsidLength : 32;
    std::string out = quoted(s.Ssid, n) + fmt(" (%u bytes)", s.SsidLength);
    if (s.SsidLength > 32) out += " [length above 32]";
    return out;
}

// The frequency is printed in both cases, so a value that maps to no channel can still be read.
// The temporary string behind c_str() lives until the whole expression ends, which is long enough
// for fmt to copy it.
std::string channelOf(std::uint32_t kHz) {
    const int ch = ChannelFromFrequency(kHz);
    return ch == NO_CHANNEL ? fmt("%u kHz (no channel)", kHz)
                            : fmt("%u kHz, channel %s", kHz, ChannelDisplayName(ch).c_str());
}

// The value is the index into names, so the order of the strings is the meaning of the numbers: 4
// is "WPA-PSK". The bound in the return must equal the number of strings, here and in the three
// lookups that follow; values from there up give "unknown".
const char* authName(std::uint32_t v) {
    static const char* const names[] = {"open",     "shared key", "automatic switch", "WPA", "WPA-PSK",
                                        "WPA-None", "WPA2",       "WPA2-PSK"};
    return v < 8 ? names[v] : "unknown";
}
const char* encryptionName(std::uint32_t v) {
    static const char* const names[] = {"WEP enabled",   "disabled",      "WEP key absent",
                                        "not supported", "TKIP enabled",  "TKIP key absent",
                                        "AES enabled",   "AES key absent"};
    return v < 8 ? names[v] : "unknown";
}
const char* phyName(std::uint32_t v) {
    static const char* const names[] = {"802.11 B/G mixed", "802.11B only", "802.11A only",
                                        "802.11 A/B/G mixed", "802.11G only"};
    return v < 5 ? names[v] : "unknown";
}
const char* netTypeName(std::uint32_t v) {
    static const char* const names[] = {"FH", "DS", "OFDM 5 GHz", "OFDM 2.4 GHz"};
    return v < 4 ? names[v] : "unknown";
}
// Takes the last byte of a four-byte suite selector. The numbers have a gap at 3, hence a switch
// rather than a table.
const char* cipherName(std::uint8_t v) {
    switch (v) {
        case 0:
            return "group";
        case 1:
            return "WEP-40";
        case 2:
            return "TKIP";
        case 4:
            return "CCMP";
        case 5:
            return "WEP-104";
        default:
            return "unknown";
    }
}
// Like cipherName, this takes the last byte of a selector, but from the AKM list, where the same
// numbers mean other things: 2 is PSK here and TKIP there.
const char* akmName(std::uint8_t v) {
    return v == 1 ? "802.1X" : v == 2 ? "PSK" : v == 0 ? "none" : "unknown";
}

// The body of a WPA (after the OUI and type) or RSN element: version, group, pairwise, AKM.
std::string securitySuites(const std::uint8_t* p, std::size_t n) {
    // off never passes n, because each advance follows a check against n - off. The unsigned
    // subtraction therefore cannot wrap around.
    std::size_t off = 0;
    // Reads a little-endian 16-bit value and steps over it. With fewer than two bytes left it
    // returns false and changes neither v nor off.
    auto u16 = [&](std::uint16_t& v) {
        if (n - off < 2) return false;
        v = static_cast<std::uint16_t>(p[off] | p[off + 1] << 8);
        off += 2;
        return true;
    };
    std::uint16_t version = 0, count = 0;
    if (!u16(version)) return "truncated";
    std::string s = fmt("version %u", version);
    // A suite selector takes four bytes, three of OUI and one of type. An element that stops after
    // the version is reported with the version alone.
    if (n - off < 4) return s;
    // Only the type byte is looked at, so the name is given whatever OUI stands before it.
    s += std::string(", group ") + cipherName(p[off + 3]);
    off += 4;
    // Both lists have the same form, a 16-bit count and then that many selectors. After version 1
    // and a group of 00 0F AC 04, the bytes 01 00 00 0F AC 04 01 00 00 0F AC 02 add ", pairwise
    // CCMP, AKM PSK". Whatever follows the AKM list is not shown.
    for (const char* what : {"pairwise", "AKM"}) {
        // The element may end before either list; what was decoded up to here is then the answer.
        if (!u16(count)) return s;
        // Counts are checked by division, so a huge one cannot overflow the bound.
        if (count > (n - off) / 4) return s + fmt(", %s count %u exceeds the element", what, count);
        s += std::string(", ") + what;
        for (unsigned i = 0; i < count; ++i, off += 4)
            s += std::string(" ") + (what[0] == 'p' ? cipherName(p[off + 3]) : akmName(p[off + 3]));
    }
    return s;
}

// An element's length is whatever the sender put there, so each case that indexes d tests Length
// first, and the helpers get the length along with the pointer.
std::string element(const InfoElement& e) {
    const std::uint8_t* d = e.pData;
    switch (e.Id) {
        case 0:
            return "SSID " + quoted(d, e.Length);
        case 1:
            return "supported rates " + rates(d, e.Length);
        case 3:
            return e.Length >= 1 ? fmt("DS parameter set: channel %u", d[0]) : "DS parameter set (empty)";
        case 6:
            return "IBSS parameter set";
        case 42:
            return "ERP information";
        case 48:
            return "RSN " + securitySuites(d, e.Length);
        case 50:
            return "extended rates " + rates(d, e.Length);
        case 221:
            // A vendor element is WPA only when its OUI is 00-50-F2 and its type byte is 1. The
            // suites start after these four bytes; unlike them, an RSN body starts directly with
            // the version.
            if (e.Length >= 4 && d[0] == 0x00 && d[1] == 0x50 && d[2] == 0xF2 && d[3] == 1)
                return "WPA " + securitySuites(d + 4, e.Length - 4u);
            return e.Length >= 3 ? fmt("vendor %02X-%02X-%02X", d[0], d[1], d[2]) : "vendor (short)";
        default:
            return fmt("element %u", e.Id);
    }
}

// The walker decides how far the buffer can be read, and this function formats what it yields.
// Text for entries already walked is kept when the walk stops early, and the last line then tells
// how far it got.
std::string bssidList(std::span<const std::uint8_t> p) {
    CBssidListWalker walker(p.data(), p.size());
    std::string out = fmt("NumberOfItems: %u\n", walker.NumberOfItems());
    BssidEntry entry;
    for (unsigned i = 0; walker.Next(entry); ++i) {
        const NDIS_WLAN_BSSID_EX& f = entry.Fixed;
        // mac goes through fmt because its length is fixed, while ssid is appended outside: 32
        // escaped bytes alone take 130 characters with their quotes.
        out += fmt("[%u] %s ", i, mac(f.MacAddress).c_str()) + ssid(f.Ssid) + "\n";
        out += fmt("    Length %u, Privacy %u, Rssi %d dBm, NetworkTypeInUse %u (%s), %s\n", f.Length,
                   f.Privacy, f.Rssi, f.NetworkTypeInUse, netTypeName(f.NetworkTypeInUse),
                   f.InfrastructureMode == Ndis802_11Infrastructure ? "infrastructure" : "ad hoc");
        out += fmt("    BeaconPeriod %u, ", f.Configuration.BeaconPeriod) +
               channelOf(f.Configuration.DSConfig) + "\n";
        out += "    SupportedRates " + rates(f.SupportedRates, sizeof f.SupportedRates) + "\n";
        // Without an element pointer there is nothing to iterate, so the entry ends with its fixed
        // fields. The continue still advances both the walker and the index i.
        if (!entry.pIes) {
            out += fmt("    IELength %u reaches beyond the entry\n", f.IELength);
            continue;
        }
        // The fixed part in front of the elements holds the beacon interval at bytes 8 and 9 and
        // the capability at bytes 10 and 11, both little-endian. A shorter IELength means these
        // bytes may not be there.
        if (f.IELength >= kBssidExFixedIes) {
            const std::uint16_t beacon = static_cast<std::uint16_t>(entry.pIes[8] | entry.pIes[9] << 8);
            const std::uint16_t cap = static_cast<std::uint16_t>(entry.pIes[10] | entry.pIes[11] << 8);
            out += fmt("    IEs %u bytes: beacon interval %u, capability 0x%04X\n", f.IELength, beacon, cap);
        }
        CIeIterator it(entry);
        InfoElement e;
        while (it.Next(e)) out += "      " + element(e) + "\n";
        // Next returns false both at a proper end and at a cut element, so Failed has to be asked
        // after the loop to tell them apart.
        if (it.Failed()) out += "      (the elements end in a partial one)\n";
    }
    if (!walker.Complete())
        out += fmt("(walk ended after %u of %u entries)\n", walker.Walked(), walker.NumberOfItems());
    return out;
}

// Copies the front of the payload into a record. memcpy is used because the payload need not be
// aligned for T, and T must be trivially copyable for it. A longer payload is accepted and its
// rest ignored; a shorter one returns false and leaves out unchanged.
template <class T>
bool take(std::span<const std::uint8_t> p, T& out) {
    if (p.size() < sizeof(T)) return false;
    std::memcpy(&out, p.data(), sizeof(T));
    return true;
}

}  // namespace

std::string toHex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

// The last line holds only the bytes that remain, and no bytes give an empty string. The second
// line of a dump starts with "0010".
std::string hexDump(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::size_t off = 0; off < bytes.size(); off += 16) {
        out += fmt("%04zx ", off);
        for (std::size_t i = off; i < off + 16 && i < bytes.size(); ++i) out += fmt(" %02x", bytes[i]);
        out += '\n';
    }
    return out;
}

// out receives raw bytes, not text. On false it may already hold the bytes decoded before the bad
// character, so callers should use it only on true. Empty input is true with an empty out.
bool parseHex(std::string_view text, std::string& out) {
    out.clear();
    // Holds the high digit while its partner is awaited, and -1 between bytes.
    int hi = -1;
    for (char c : text) {
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0) {
            // Separators count only between whole bytes: "0a:1b" gives two bytes, while "0 a"
            // fails because a high digit is pending.
            if (hi < 0 && (c == ' ' || c == ':' || c == '-')) continue;
            return false;
        }
        if (hi < 0) {
            hi = d;
        } else {
            out.push_back(static_cast<char>(hi * 16 + d));
            hi = -1;
        }
    }
    // A digit left over here means an odd count.
    return hi < 0;
}

std::string decodePayload(std::uint32_t oid, std::span<const std::uint8_t> p) {
    // For a standard OID the set bit is dropped, so its query and set forms share one case.
    // Private OIDs with the prefix 0x0DF1 stay whole, because their set forms are constants of
    // their own with their own labels below.
    const std::uint32_t base = (oid & 0xFFFF0000u) == 0x0DF10000u ? oid : oid & ~QU_OID_SET_BIT;
    std::uint32_t u = 0;
    // The first four bytes are read up front because many cases are a single 32-bit word. When the
    // payload is shorter u stays 0, which looks like a real value, so each case must test hasU32
    // before it uses u or i.
    const bool hasU32 = take(p, u);
    const std::int32_t i = static_cast<std::int32_t>(u);
    auto shortFor = [&](std::size_t need) {
        return fmt("(%zu bytes, the record needs %zu)\n", p.size(), need);
    };
    switch (base) {
        case OID_GEN_DRIVER_VERSION:
            if (p.size() < 2) return shortFor(2);
            // The major version is in the second byte: the bytes 01 05 print as 5.1.
            return fmt("NDIS version %u.%u\n", p[1], p[0]);
        case OID_GEN_MEDIA_CONNECT_STATUS:
            if (!hasU32) return shortFor(4);
            return fmt("media %s (%u)\n", u == 0 ? "connected" : u == 1 ? "disconnected" : "unknown", u);
        case OID_GEN_RCV_OK:
        case OID_GEN_RCV_NO_BUFFER:
            if (!hasU32) return shortFor(4);
            return fmt("frames: %u\n", u);
        case OID_802_3_CURRENT_ADDRESS:
        case OID_802_11_BSSID:
            if (p.size() < 6) return shortFor(6);
            return "MAC " + mac(p.data()) + "\n";
        case OID_802_11_SSID: {
            NDIS_802_11_SSID s;
            if (!take(p, s)) return shortFor(sizeof s);
            return "SSID " + ssid(s) + "\n";
        }
        case OID_802_11_INFRASTRUCTURE_MODE:
            if (!hasU32) return shortFor(4);
            return fmt("network type %u (%s)\n", u,
                       u == 0   ? "ad hoc"
                       : u == 1 ? "infrastructure"
                                : "unknown");
        case OID_802_11_AUTHENTICATION_MODE:
            if (!hasU32) return shortFor(4);
            return fmt("authentication mode %u (%s)\n", u, authName(u));
        case OID_802_11_ENCRYPTION_STATUS:
            if (!hasU32) return shortFor(4);
            return fmt("encryption status %u (%s)\n", u, encryptionName(u));
        case OID_802_11_NETWORK_TYPES_SUPPORTED: {
            NDIS_802_11_NETWORK_TYPE_LIST l;
            if (!take(p, l)) return shortFor(sizeof l);
            std::string s = fmt("%u network types:", l.NumberOfItems);
            // The record has room for four types, so the loop stops there even if the count
            // printed before it is larger.
            for (std::uint32_t k = 0; k < l.NumberOfItems && k < 4; ++k)
                s += fmt(" %u (%s)", l.NetworkType[k], netTypeName(l.NetworkType[k]));
            return s + "\n";
        }
        case OID_802_11_RSSI:
        case QU_OID_802_11_QUERY_RSSI_2:
            if (!hasU32) return shortFor(4);
            return fmt("signal %d dBm (%d%%)\n", i, DbmToPercent(i));
        case OID_802_11_CONFIGURATION: {
            NDIS_802_11_CONFIGURATION c;
            if (!take(p, c)) return shortFor(sizeof c);
            return fmt("Length %u, BeaconPeriod %u, ATIMWindow %u\nDSConfig ", c.Length, c.BeaconPeriod,
                       c.ATIMWindow) +
                   channelOf(c.DSConfig) + "\n";
        }
        case OID_802_11_BSSID_LIST:
            // There is no size check in this case, since the list has no fixed length; the walker
            // gets the size and reports an incomplete walk itself.
            return bssidList(p);
        case OID_802_11_STATISTICS: {
            NDIS_802_11_STATISTICS s;
            if (!take(p, s)) return shortFor(sizeof s);
            static const char* const names[] = {"TransmittedFragmentCount",
                                                "MulticastTransmittedFrameCount",
                                                "FailedCount",
                                                "RetryCount",
                                                "MultipleRetryCount",
                                                "RTSSuccessCount",
                                                "RTSFailureCount",
                                                "ACKFailureCount",
                                                "FrameDuplicateCount",
                                                "ReceivedFragmentCount",
                                                "MulticastReceivedFrameCount",
                                                "FCSErrorCount",
                                                "TKIPLocalMICFailures",
                                                "TKIPICVErrorCount",
                                                "TKIPCounterMeasuresInvoked",
                                                "TKIPReplays",
                                                "CCMPFormatErrors",
                                                "CCMPReplays",
                                                "CCMPDecryptErrors",
                                                "FourWayHandshakeFailures",
                                                "WEPUndecryptableCount"};
            std::string out = fmt("Length %u\n", s.Length);
            // names follows the order of the counters in the record, so a name's index fixes where
            // its value is read: FailedCount, index 2, is at byte 8 + 16 = 24. The 21 values end
            // at byte 176, and the check by take is the only guard, so the record must not be
            // smaller than that.
            for (std::size_t k = 0; k < std::size(names); ++k) {
                std::uint64_t v = 0;
                std::memcpy(&v, p.data() + 8 + 8 * k, 8);
                out += fmt("%s %llu\n", names[k], static_cast<unsigned long long>(v));
            }
            return out;
        }
        case QU_OID_802_11_QUERY_LINK_STATUS: {
            QuLinkStatus l;
            if (!take(p, l)) return shortFor(sizeof l);
            // TxRate counts units of 0.5 Mbit/s, split here in integers: 11 prints as 5.5 and 108
            // as 54.
            return fmt("TxRate %u (%u%s Mbit/s)\nChannelQuality %u (%d%%)\nTxByteCount %u\nRxByteCount %u\n",
                       l.TxRate, l.TxRate / 2, l.TxRate % 2 ? ".5" : "", l.ChannelQuality,
                       ChannelQualityToPercent(l.ChannelQuality), l.TxByteCount, l.RxByteCount);
        }
        case QU_OID_802_11_QUERY_HW_REGISTER:
        case QU_OID_802_11_SET_HW_REGISTER: {
            QuHwRegister r;
            if (!take(p, r)) return shortFor(sizeof r);
            return fmt("%s register 0x%X = 0x%08X\n",
                       r.Kind == QU_HW_REGISTER_BBP ? "BBP"
                       : r.Kind == 0                ? "MAC"
                                                    : "unknown",
                       r.Address, r.Value);
        }
        case QU_OID_802_11_QUERY_COUNTRY_REGION:
        case QU_OID_802_11_SET_COUNTRY_REGION:
            if (!hasU32) return shortFor(4);
            // Each band has one byte of the word, seven bits of code and a flag on top. 0x00008180
            // shows 2.4 GHz code 0 with bit 7 set and 5 GHz code 1 with bit 15 set.
            return fmt("region word 0x%08X: 2.4 GHz code %u%s, 5 GHz code %u%s\n", u, u & 0x7F,
                       u & 0x80 ? " (bit 7 set)" : "", (u >> 8) & 0x7F, u & 0x8000 ? " (bit 15 set)" : "");
        case QU_OID_802_11_QUERY_RADIO:
        case QU_OID_802_11_SET_RADIO:
            if (!hasU32) return shortFor(4);
            return fmt("radio %s (%u)\n", u ? "on" : "off", u);
        case QU_OID_802_11_QUERY_R17_TUNING:
        case QU_OID_802_11_SET_R17_TUNING:
            if (p.size() < 4) return shortFor(4);
            return fmt("false CCA %u-%u, R17 step %u, R17 max %u\n", p[0], p[1], p[2], p[3]);
        case QU_OID_802_11_QUERY_PHY_MODE:
        case QU_OID_802_11_SET_PHY_MODE:
            if (!hasU32) return shortFor(4);
            return fmt("wireless mode %u (%s)\n", u, phyName(u));
        case QU_OID_802_11_QUERY_ADVANCED_CONFIG:
        case QU_OID_802_11_SET_ADVANCED_CONFIG: {
            AdvancedConfig a;
            if (!take(p, a)) return shortFor(sizeof a);
            return fmt(
                "TxBurst %u\nTurboRate %u\nBGProtection %u (%s)\nShortSlotTime %u\nAdhocOfdm %u\nRadioStatus "
                "%u\n"
                "Reserved 0x%08X 0x%08X\n",
                a.TxBurst, a.TurboRate, a.BGProtection,
                a.BGProtection == 0   ? "automatic"
                : a.BGProtection == 1 ? "on"
                : a.BGProtection == 2 ? "off"
                                      : "?",
                a.ShortSlotTime, a.AdhocOfdm, a.RadioStatus, a.Reserved[0], a.Reserved[1]);
        }
        case QU_OID_802_11_QUERY_TX_POWER_LEVEL:
        case QU_OID_802_11_SET_TX_POWER_LEVEL:
            if (!hasU32) return shortFor(4);
            return fmt("TX power %d (%s)\n", i, TxPowerText(i).c_str());
        case QU_OID_802_11_QUERY_EEPROM_VERSION:
            if (!hasU32) return shortFor(4);
            // The two version words have opposite byte orders: the bytes 01 02 are EEPROM version
            // 1.2 here but firmware version 2.1 in the next case.
            return fmt("EEPROM version %u.%u\n", p[0], p[1]);
        case QU_OID_802_11_QUERY_FIRMWARE_VERSION:
            if (!hasU32) return shortFor(4);
            return fmt("firmware version %u.%u\n", p[1], p[0]);
        case QU_OID_802_11_QUERY_NOISE_LEVEL:
            if (!hasU32) return shortFor(4);
            return fmt("noise raw %d = %d dBm\n", i, NoiseRawToDbm(i));
        case QU_OID_802_11_QUERY_LAST_RX_RATE:
            if (!hasU32) return shortFor(4);
            return fmt("last RX rate index %u (%g Mbit/s)\n", u, RateIndexToMbps(u));
        case QU_OID_802_11_QUERY_EXTRA_INFO:
            if (!hasU32) return shortFor(4);
            return fmt("last link event code %u\n", u);
        case QU_OID_802_11_QUERY_AP_IP_ADDRESS:
            if (p.size() < 4) return shortFor(4);
            return fmt("AP IP address %u.%u.%u.%u\n", p[0], p[1], p[2], p[3]);
        case QU_OID_802_11_QUERY_OP_MODE:
        case QU_OID_802_11_SET_OP_MODE:
            if (!hasU32) return shortFor(4);
            return fmt("operation mode %u (%s)\n", u,
                       u == 0   ? "station"
                       : u == 1 ? "access point"
                                : "unknown");
        case OID_802_11_ADD_KEY:
        case QU_OID_802_11_SET_ADD_KEY: {
            NDIS_802_11_KEY k;
            if (!take(p, k)) return shortFor(sizeof k);
            // The key material itself is not shown.
            return fmt("Length %u, KeyIndex 0x%08X (key %u%s%s), KeyLength %u, BSSID ", k.Length, k.KeyIndex,
                       k.KeyIndex & NDIS_KEY_INDEX_MASK, k.KeyIndex & NDIS_KEY_TRANSMIT ? ", transmit" : "",
                       k.KeyIndex & NDIS_KEY_PAIRWISE ? ", pairwise" : "", k.KeyLength) +
                   mac(k.BSSID) + "\n";
        }
        case OID_802_11_REMOVE_KEY: {
            NDIS_802_11_REMOVE_KEY k;
            if (!take(p, k)) return shortFor(sizeof k);
            return fmt("Length %u, KeyIndex %u, BSSID ", k.Length, k.KeyIndex) + mac(k.BSSID) + "\n";
        }
        case QU_OID_802_11_SET_SUPPORT_RATES: {
            SupportRates r;
            if (!take(p, r)) return shortFor(sizeof r);
            // Both lengths come from the payload, so they are held to 12 before rates reads the
            // arrays.
            return "supported " +
                   rates(r.SupportedRates, r.SupportedRatesLength <= 12 ? r.SupportedRatesLength : 12) +
                   "\nextended " +
                   rates(r.ExtendedRates, r.ExtendedRatesLength <= 12 ? r.ExtendedRatesLength : 12) + "\n";
        }
        case OID_802_11_DESIRED_RATES:
            // Any length will do, up to eight bytes; an empty payload reads "none".
            return "desired rates " + rates(p.data(), p.size() < 8 ? p.size() : 8) + "\n";
        default:
            // An empty string tells the caller that no layout is known, unlike a payload that is
            // too short, which gives a message.
            return "";
    }
}

}  // namespace zentrel::oidtool
