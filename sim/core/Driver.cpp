// The driver model of one adapter: the request handler for every OID of the catalogue, and the
// station's side of the air: scans, association, keys, the port and the link events.
#include <algorithm>
#include <cstring>

#include "adapter/OidCatalog.h"
#include "aegis/AegisChannel.h"
#include "platform/crypto/Crypto.h"
#include "sim/core/Channels.h"
#include "sim/core/Engine.h"
#include "sim/core/InfoElements.h"
#include "sim/core/RequestLog.h"

namespace zentrel::sim {
namespace {

using clock::Millis;

// Link event codes of QU_OID_802_11_QUERY_EXTRA_INFO.
constexpr int kLinkUp = 0, kLinkDown = 1, kHardwareRadioOff = 2, kSoftwareRadioOff = 3, kOpenAuthFail = 4,
              kSharedAuthFail = 5, kAssociationFailed = 6, kEapSucceeded = 10;

constexpr int kScanSensitivity = -95;  // dBm heard in a scan
constexpr int kJoinSensitivity = -93;  // dBm needed to join
constexpr int kKeepSensitivity = -95;  // dBm below which the link is lost
constexpr Millis kScan24 = 1500, kScan5 = 3000;
// Authentication and association: four frames and their acknowledgements, repeated more often
// the weaker the signal.
constexpr Millis kJoinFrames = 30, kJoinRetryPerDb = 12;
// From this signal up a join takes just kJoinFrames; startJoin adds kJoinRetryPerDb for each dB
// below it.
constexpr int kJoinClearSignal = -70;
// Units of 500 kb/s, as in 802.11 rate elements: 0x02 is 1 Mb/s and 0x6C (108) is 54 Mb/s.
constexpr std::uint8_t kAllRates[] = {0x02, 0x04, 0x0B, 0x16, 0x0C, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6C};

// Bit 7 of a rate byte marks a basic rate and is masked off, so 0x82 and 0x02 both count as 1
// Mb/s. The four CCK values are 1, 2, 5.5 and 11 Mb/s; other values are treated as OFDM.
bool isCck(std::uint8_t rate) {
    const std::uint8_t u = rate & 0x7F;
    return u == 2 || u == 4 || u == 11 || u == 22;
}

// The weakest signal at which a rate still works (dBm), for rate selection.
int rateSensitivity(std::uint8_t units) {
    // Expects the rate with bit 7 already cleared: 0x8B passed raw would be 139 and land in the
    // default, not in the case for 11. The default also serves 1 Mb/s.
    switch (units) {
        case 108:
            return -68;
        case 96:
            return -70;
        case 72:
            return -73;
        case 48:
            return -77;
        case 36:
            return -80;
        case 24:
            return -82;
        case 18:
            return -84;
        case 12:
            return -86;
        case 22:
            return -85;
        case 11:
            return -87;
        case 4:
            return -90;
        default:
            return -94;
    }
}

// The contents are wiped before the clear, since clear by itself just sets the size to zero and
// leaves the old key bytes in the buffer.
void wipe(std::vector<std::uint8_t>& v) {
    crypto::wipe(v);
    v.clear();
}

// The kinds whose keys come from a handshake after association. WPA-None is left out: it has no
// handshake, and its key is a group key set beforehand.
bool wpaInfrastructure(SecurityKind k) {
    return k == SecurityKind::kWpaPsk || k == SecurityKind::kWpa2Psk || k == SecurityKind::kWpaMixedPsk ||
           k == SecurityKind::kWpaEap || k == SecurityKind::kWpa2Eap || k == SecurityKind::kWpaMixedEap;
}

std::vector<std::uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

}  // namespace

std::string securityName(SecurityKind k) {
    switch (k) {
        case SecurityKind::kOpen:
            return "open";
        case SecurityKind::kWep:
            return "wep";
        case SecurityKind::kWpaPsk:
            return "wpa-psk";
        case SecurityKind::kWpa2Psk:
            return "wpa2-psk";
        case SecurityKind::kWpaMixedPsk:
            return "wpa-mixed-psk";
        case SecurityKind::kWpaNone:
            return "wpa-none";
        case SecurityKind::kWpaEap:
            return "wpa-eap";
        case SecurityKind::kWpa2Eap:
            return "wpa2-eap";
        case SecurityKind::kWpaMixedEap:
            return "wpa-mixed-eap";
        case SecurityKind::kLeap:
            return "leap";
    }
    return "?";
}

// An SSID is raw bytes in no declared encoding. Text with the structure of UTF-8 passes unchanged;
// otherwise each byte is taken as Latin-1 and encoded, so that 0xE9 becomes 0xC3 0xA9. The result
// suits display but cannot be turned back into the SSID; hexText gives the exact bytes.
std::string displayText(const std::string& raw) {
    auto validUtf8 = [&] {
        for (std::size_t i = 0; i < raw.size();) {
            const unsigned char c = raw[i];
            // The number of continuation bytes the lead byte announces: 0xE2 shifted right by 4 is
            // 14, so two follow. The value 4 marks a byte that cannot start a character. A
            // sequence cut off by the end of the text fails the check below.
            const std::size_t n = c < 0x80         ? 0
                                  : (c >> 5) == 6  ? 1
                                  : (c >> 4) == 14 ? 2
                                  : (c >> 3) == 30 ? 3
                                                   : 4;
            if (n == 4 || i + n >= raw.size()) return false;
            for (std::size_t k = 1; k <= n; ++k)
                if ((static_cast<unsigned char>(raw[i + k]) >> 6) != 2) return false;
            i += n + 1;
        }
        return true;
    };
    if (validUtf8()) return raw;
    std::string out;
    for (unsigned char c : raw) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string hexText(const std::string& raw) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

bool StationKeys::anyWpa() const {
    return !pairwise.empty() || std::any_of(group.begin(), group.end(), [](auto& k) { return !k.empty(); });
}

void StationKeys::clearWep() {
    for (auto& k : wep) wipe(k);
    wepTx = 0;
}

// The accepted flags describe the keys being wiped and must go with them: updatePort reads the
// flags to decide whether frames decrypt, and a stale one would vouch for a key the access point
// has not judged.
void StationKeys::clearAll() {
    clearWep();
    wipe(pairwise);
    for (auto& k : group) wipe(k);
    pairwiseAccepted = false;
    groupAccepted = {};
    groupRsc = {};
}

AdapterDriver::AdapterDriver(Engine& engine, int index, const AdapterSpec& def)
    : engine_(engine), index_(index), def_(def), present_(def.present) {
    // Needs present_ set already, because reset starts the first scan just for an adapter that is
    // present.
    reset(engine.now());
}

std::string AdapterDriver::deviceName() const {
    if (!def_.deviceName.empty()) return def_.deviceName;
    return def_.netCfgInstanceId.empty() ? familyDeviceName(def_.family) : def_.netCfgInstanceId;
}

// Puts the adapter back into the state its specification describes, as if it had just come up. The
// association is discarded directly, not through drop, so no address change is reported from here;
// setPresent has already dropped it when the adapter left.
void AdapterDriver::reset(Millis now) {
    radio_ = def_.radioOn;
    opMode_ = 0;
    phyMode_ = def_.phyMode;
    region_ = def_.countryRegion;
    infraMode_ = Ndis802_11Infrastructure;
    authMode_ = Ndis802_11AuthModeOpen;
    encryption_ = Ndis802_11WEPDisabled;
    preamble_ = QU_PREAMBLE_AUTO;
    powerMode_ = acCam_ = ccx_ = 0;
    bbpTuning_ = 1;
    txPower_ = -1;
    rtsThreshold_ = 2347;
    fragThreshold_ = 2346;
    desiredRates_ = {0x6C, 0x60, 0x48, 0x30, 0x16, 0x0B, 0x04, 0x02};
    supportedRates_.assign(std::begin(kAllRates), std::end(kAllRates));
    advanced_ = {0, 0, 0, 1, 0, 0, def_.advancedReserved[0], def_.advancedReserved[1]};
    r17_ = {0x20, 0x38, 0x02, 0x40};
    rf_ = {};
    macRegs_.clear();
    bbpRegs_.clear();
    macRegs_[0x0000] = 0x25730000u | static_cast<std::uint32_t>(def_.family);  // chip version
    bbpRegs_[0] = 0x12;                                                         // BBP version
    wipe(leap_);
    // Kept as a frequency, not a channel number; startCell and setApSsid convert it back with
    // channelOfFrequency.
    adhocFrequency_ = channelFrequency(def_.adhocChannel);
    beaconPeriod_ = 100;
    atimWindow_ = 0;
    keys_.clearAll();
    pmkids_.clear();
    apSsid_.clear();
    scanDue_.reset();
    scanList_.clear();
    scanItems_ = 0;
    assoc_.reset();
    joining_.reset();
    eapolToStation_.clear();
    beacon_.reset();
    // The hardware switch outranks the software one: with both off, the event is
    // kHardwareRadioOff. A radio that is on starts as kLinkDown.
    lastEvent_ = def_.hardwareRadioOff ? kHardwareRadioOff : radio_ ? kLinkDown : kSoftwareRadioOff;
    traffic_.reset(def_.traffic, now);
    // Must follow the assignments of region_ and phyMode_, from which the channel table is
    // computed.
    refreshChannels();
    // A driver scans once as it comes up, so that the first list is not empty.
    if (present_ && stationService()) startScan(now);
}

// Removal goes through drop so that the loss of the address is reported. Return goes through
// reset, so keys, settings and scan results from before the removal do not survive. Setting the
// present state again does nothing.
void AdapterDriver::setPresent(bool on, Millis now, Deferred& d) {
    if (on == present_) return;
    if (!on) {
        drop(kLinkDown, now, d);
        beacon_.reset();
        present_ = false;
        return;
    }
    present_ = true;
    reset(now);
}

void AdapterDriver::loadParameters(const DriverParameters& p) {
    // A band whose region the EEPROM fixes keeps it; the others start in the stored region.
    std::uint32_t word = region_;
    // Bits 7 and 15 of the specification's region word lock the 2.4 GHz and the 5 GHz half. With
    // 0x8001, a stored 2.4 GHz code of 5 gives 0x8005, while a stored 5 GHz code is ignored
    // because bit 15 is set.
    if (p.regionBg && !(def_.countryRegion & 0x80)) word = (word & ~0x7Fu) | (*p.regionBg & 0x7F);
    if (p.regionA && !(def_.countryRegion & 0x8000)) word = (word & ~0x7F00u) | ((*p.regionA & 0x7F) << 8);
    region_ = word;
    refreshChannels();
}

void AdapterDriver::refreshChannels() {
    // Indexed by channel number; 217 entries make room for 216, the highest number
    // channelFrequency knows. Call this again after a change of region or PHY mode, as hears and
    // revalidate trust the table.
    allowed_.assign(217, false);
    for (int c : allowedChannels(def_.family, region_, phyMode_, def_.supports5GHz))
        if (c >= 0 && c < 217) allowed_[c] = true;
}

// ---- the air ----------------------------------------------------------------------------------

int AdapterDriver::signalAt(const AirBss& b, Millis t, int path) const {
    // A BSS sent by another simulated adapter has a fixed signal. For the others, path 1 adds the
    // adapter's offset for its second receiver, and the jitter depends on the BSSID, adapter, path
    // and time.
    if (b.owner >= 0) return b.def.rssi;
    const int offset = path == 1 ? def_.secondRxOffset : 0;
    return b.def.rssi + offset + engine_.jitter(b.def.bssid, index_, path, t, b.def.jitter);
}

// Whether this adapter can receive the BSS at all: the channel must be allowed, and a b-only or
// g-only radio needs at least one rate of its own modulation. The adapter's own beacon is
// excluded.
bool AdapterDriver::hears(const AirBss& b, Millis t, bool forJoin) const {
    if (!stationService() || b.owner == index_) return false;
    const int ch = b.def.channel;
    if (ch < 0 || ch >= static_cast<int>(allowed_.size()) || !allowed_[ch]) return false;
    const bool cck = std::any_of(b.def.rates.begin(), b.def.rates.end(), isCck);
    const bool ofdm =
        std::any_of(b.def.rates.begin(), b.def.rates.end(), [](std::uint8_t r) { return !isCck(r); });
    if (phyMode_ == PHY_11B && !cck) return false;
    if (phyMode_ == PHY_11G && !ofdm) return false;
    // A join is judged by the specified signal and a scan by the jittered one, so a weak BSS may
    // come and go between scans while its join outcome stays the same.
    return forJoin ? b.def.rssi >= kJoinSensitivity : signalAt(b, t, 0) >= kScanSensitivity;
}

// Null without an association, and also when the BSS has left the air while the association still
// stands, so callers must check even if assoc_ is set. The pointer is borrowed from the engine or
// from beacon_; look it up again after either may have changed.
const AirBss* AdapterDriver::currentBss() const {
    if (!assoc_) return nullptr;
    if (assoc_->ownCell) return beacon_ ? &*beacon_ : nullptr;
    const AirBss* found = nullptr;
    engine_.forEachAir(index_, [&](const AirBss& b) {
        if (!found && b.def.bssid == assoc_->bssid) found = &b;
    });
    return found;
}

int AdapterDriver::currentSignal(Millis t, int path) const {
    const AirBss* b = currentBss();
    if (!b || assoc_->ownCell) return -50;
    return signalAt(*b, t, path);
}

void AdapterDriver::startScan(Millis now) {
    if (scanDue_) return;  // one scan at a time; a second request joins the running one
    const bool fiveGHz = def_.supports5GHz && (phyMode_ == PHY_11A || phyMode_ == PHY_11ABG_MIXED);
    scanDue_ = now + (fiveGHz ? kScan5 : kScan24);
}

// Works with the time the scan was due, not the time of the call, so a late poll gives the list a
// punctual one would have given.
void AdapterDriver::completeScan(Millis at) {
    std::vector<const AirBss*> heard;
    engine_.forEachAir(index_, [&](const AirBss& b) {
        // The BSS in use is listed even when its jittered signal falls below the scan threshold,
        // so that the station does not see its own network vanish.
        const bool current = assoc_ && !assoc_->ownCell && b.def.bssid == assoc_->bssid;
        if (current || hears(b, at, false)) heard.push_back(&b);
    });
    // Channels are visited in order; within a channel the stronger answers first.
    std::stable_sort(heard.begin(), heard.end(), [&](const AirBss* a, const AirBss* b) {
        // The order uses the specified signal, which keeps it steady from scan to scan; the value
        // written into the list below is the jittered one.
        if (a->def.channel != b->def.channel) return a->def.channel < b->def.channel;
        return a->def.rssi > b->def.rssi;
    });
    scanList_.clear();
    std::size_t total = 0;
    for (const AirBss* b : heard) total += b->entry.size();
    scanList_.reserve(total);
    for (const AirBss* b : heard) {
        const std::size_t off = scanList_.size();
        scanList_.insert(scanList_.end(), b->entry.begin(), b->entry.end());
        // The timestamp in microseconds, shifted by the last BSSID byte so that access points do
        // not share one clock: at 2000 ms, a last byte of 0x10 gives 2000000 + 65536. It is
        // patched into the copy in scanList_; the BSS's stored entry stays untouched.
        const std::uint64_t tsf = static_cast<std::uint64_t>(at) * 1000u + (b->def.bssid[5] << 12);
        patchBssidEntry(scanList_.data() + off, signalAt(*b, at, 0), tsf);
    }
    scanItems_ = static_cast<std::uint32_t>(heard.size());
    scanDue_.reset();
}

// Runs whatever fell due since the last call. The join comes before the authenticator check, so an
// association made here has its first deadline checked in the same call. Scan and join receive
// their own due times, while expire gets the current time.
void AdapterDriver::advance(Millis now, Deferred& d) {
    if (!present_) return;
    if (scanDue_ && now >= *scanDue_) completeScan(*scanDue_);
    if (joining_ && now >= joining_->due) completeJoin(joining_->due, d);
    if (assoc_ && assoc_->authenticator) {
        const auto due = assoc_->authenticator->deadline();
        if (due && now >= *due) {
            if (const int event = assoc_->authenticator->expire(now))
                drop(static_cast<std::uint32_t>(event), now, d);
            else
                updatePort(now, d);  // the server's answer may have ended 802.1X: nothing else follows under WEP
        }
    }
}

// ---- association ------------------------------------------------------------------------------

int AdapterDriver::compatibility(const AirBss& b) const {
    // Judges the station's current settings against the BSS. Zero means they fit; otherwise the
    // result is the link event to report, so callers store it in lastEvent_. Joins are checked
    // with it, and revalidate applies it again to a standing association.
    const Security& s = b.def.security;
    if (b.def.adhoc != (infraMode_ == Ndis802_11IBSS)) return kAssociationFailed;
    switch (s.kind) {
        case SecurityKind::kOpen:
            if (authMode_ == Ndis802_11AuthModeShared) return kSharedAuthFail;
            // Relies on the NDIS order of the authentication modes: open, shared and auto-switch
            // come first, so a greater value is a WPA mode.
            if (authMode_ > Ndis802_11AuthModeAutoSwitch || encryption_ != Ndis802_11WEPDisabled)
                return kAssociationFailed;
            return 0;
        case SecurityKind::kWep: {
            if (authMode_ > Ndis802_11AuthModeAutoSwitch || encryption_ != Ndis802_11WEPEnabled)
                return kAssociationFailed;
            if (b.def.adhoc) return 0;
            // Shared key: the access point's challenge comes back encrypted with our transmit key.
            const auto& tx = keys_.wep[keys_.wepTx];
            // The access point's key in the slot of our transmit key must equal ours; an empty
            // slot fails. With transmit key 1, the same bytes in slot 0 do not help.
            const bool sharedWorks = !tx.empty() && tx == bytesOf(s.wepKeys[keys_.wepTx]);
            const bool openOffered = s.wepAuth != WepAuth::kShared,
                       sharedOffered = s.wepAuth != WepAuth::kOpen;
            // Open authentication succeeds even with a wrong key: the station associates, and
            // updatePort then reports kWepFails. Shared authentication needs the matching key.
            // Auto-switch passes if either way works, so against a shared-only access point it
            // depends on the key.
            switch (authMode_) {
                case Ndis802_11AuthModeOpen:
                    return openOffered ? 0 : kOpenAuthFail;
                case Ndis802_11AuthModeShared:
                    return sharedOffered && sharedWorks ? 0 : kSharedAuthFail;
                default:
                    return openOffered || sharedWorks ? 0 : kSharedAuthFail;
            }
        }
        case SecurityKind::kWpaNone: {
            if (authMode_ != Ndis802_11AuthModeWPANone) return kAssociationFailed;
            // WPA-None has one key for both directions and thus no pairwise list: the station's
            // cipher is compared with the group cipher.
            const Cipher want = encryption_ == Ndis802_11Encryption2Enabled   ? Cipher::kTkip
                                : encryption_ == Ndis802_11Encryption3Enabled ? Cipher::kCcmp
                                                                              : Cipher::kNone;
            return want == s.group ? 0 : kAssociationFailed;
        }
        case SecurityKind::kLeap: {
            if (authMode_ != Ndis802_11AuthModeOpen && authMode_ != Ndis802_11AuthModeAutoSwitch)
                return kAssociationFailed;
            const std::uint32_t cipher = s.leapTkip ? Ndis802_11Encryption2Enabled : Ndis802_11WEPEnabled;
            if (encryption_ != cipher) return kAssociationFailed;
            // The access point takes only network-EAP; the driver runs LEAP with the user's account.
            if (leap_.size() < sizeof(LeapAuthInfo)) return kOpenAuthFail;
            // Copied out because a byte vector promises no alignment for the struct; the size
            // check above ensures there are enough bytes to fill it.
            LeapAuthInfo info;
            std::memcpy(&info, leap_.data(), sizeof info);
            if (!info.bEnableLeap) return kOpenAuthFail;
            const std::string name(reinterpret_cast<const char*>(info.UserName), info.UserNameLength);
            const std::string password(reinterpret_cast<const char*>(info.Password), info.PasswordLength);
            crypto::wipe(std::span(reinterpret_cast<std::uint8_t*>(&info), sizeof info));
            for (const User& u : s.users)
                if (u.name == name &&
                    crypto::equalConstTime(
                        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(u.password.data()),
                                         u.password.size()),
                        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(password.data()),
                                         password.size())))
                    return 0;
            return kOpenAuthFail;
        }
        default: {
            const bool psk = s.preShared();
            // Stays null when the authentication mode asks for something the BSS does not offer. A
            // mixed network has both lists, and the mode picks one: WPA-PSK looks at the WPA
            // element's ciphers, WPA2-PSK at the RSN element's.
            const std::vector<Cipher>* pairwise = nullptr;
            switch (authMode_) {
                case Ndis802_11AuthModeWPAPSK:
                    pairwise = psk && s.hasWpaElement() ? &s.wpaPairwise : nullptr;
                    break;
                case Ndis802_11AuthModeWPA2PSK:
                    pairwise = psk && s.hasRsnElement() ? &s.rsnPairwise : nullptr;
                    break;
                case Ndis802_11AuthModeWPA:
                    pairwise = s.eap() && s.hasWpaElement() ? &s.wpaPairwise : nullptr;
                    break;
                case Ndis802_11AuthModeWPA2:
                    pairwise = s.eap() && s.hasRsnElement() ? &s.rsnPairwise : nullptr;
                    break;
                default:
                    break;
            }
            if (!pairwise) return kAssociationFailed;
            const Cipher want = encryption_ == Ndis802_11Encryption2Enabled   ? Cipher::kTkip
                                : encryption_ == Ndis802_11Encryption3Enabled ? Cipher::kCcmp
                                                                              : Cipher::kNone;
            // The chosen cipher must be in that list: WPA2-PSK with TKIP fails on a BSS whose RSN
            // element offers just CCMP, even if its WPA element offers TKIP.
            return std::find(pairwise->begin(), pairwise->end(), want) != pairwise->end()
                       ? 0
                       : kAssociationFailed;
        }
    }
}

void AdapterDriver::associate(const AirBss& b, Millis now, Deferred& d) {
    // Built aside and moved into assoc_ when complete. Compatibility is not checked here: callers
    // must have done it, since a LEAP association is marked as authenticated below without another
    // look at the account.
    Association a;
    a.bssid = b.def.bssid;
    a.ssid = b.def.ssid;
    a.channel = b.def.channel;
    a.adhoc = b.def.adhoc;
    a.peer = b.owner >= 0;
    const SecurityKind kind = b.def.security.kind;
    const bool dot1x = b.def.security.wepDot1x() && !b.def.adhoc;
    if (wpaInfrastructure(kind) || dot1x) {
        // Keys belong to one association: the supplicant installs them after the handshake (the
        // static WEP keys of 802.1X with WEP stay).
        wipe(keys_.pairwise);
        for (auto& k : keys_.group) wipe(k);
        keys_.pairwiseAccepted = false;
        keys_.groupAccepted = {};
        keys_.groupRsc = {};
        eapolToStation_.clear();  // the access point may send its first frame right away
        // Without a factory the authenticator stays null: there is no handshake, and static WEP
        // with 802.1X then opens on its keys alone.
        if (engine_.authenticatorFactory) {
            Engine* engine = &engine_;
            AdapterDriver* self = this;
            const std::string name = def_.name;
            const bool rsn = authMode_ == Ndis802_11AuthModeWPA2 || authMode_ == Ndis802_11AuthModeWPA2PSK;
            const Cipher pairwise = encryption_ == Ndis802_11Encryption2Enabled   ? Cipher::kTkip
                                    : encryption_ == Ndis802_11Encryption3Enabled ? Cipher::kCcmp
                                                                                  : Cipher::kNone;
            // May run while the authenticator is still being made, before assoc_ is set, so it
            // touches just the queue and the engine's list. The frame is copied into the queue
            // first and moved second; the other way round the queue would get an empty frame.
            auto send = [engine, self, name](std::vector<std::uint8_t> frame) {
                self->queueToStation(frame);
                engine->pendingEapol.emplace_back(name, std::move(frame));
            };
            // The context refers to the BSS's specification instead of copying it, so an
            // authenticator that needs parts of it later must keep its own copy.
            AuthenticatorContext ctx{b.def, def_.mac, now, send, rsn, pairwise, securityElement(b.def, rsn),
                                     {}};
            // The RSN element of the association request names the PMKSA the supplicant cached
            // for this access point (WPA's has no room for it).
            if (rsn && b.def.security.eap())
                for (const auto& [bssid, pmkid] : pmkids_)
                    if (bssid == b.def.bssid) ctx.pmkid = pmkid;
            a.authenticator = engine_.authenticatorFactory(ctx);
        }
    }
    // The account was already compared in compatibility, so LEAP counts as finished at once. That
    // opens the port in updatePort without keys in keys_ and makes the event kEapSucceeded instead
    // of kLinkUp.
    a.leapDone = kind == SecurityKind::kLeap;
    assoc_ = std::move(a);
    lastEvent_ = kind == SecurityKind::kLeap ? kEapSucceeded : kLinkUp;
    updatePort(now, d);
}

void AdapterDriver::startCell(const std::string& ssid, Millis now, Deferred& d) {
    // The stored frequency may belong to no channel, or to one the region forbids. Then no cell
    // starts and the failure is the last event.
    const int channel = channelOfFrequency(adhocFrequency_);
    if (channel < 0 || !allowed_[channel]) {
        lastEvent_ = kAssociationFailed;
        return;
    }
    // A locally administered BSSID that stays the same for this adapter and name.
    std::uint64_t h = engine_.world.seed ^ 0x9E3779B97F4A7C15ull;
    // Seed, MAC and name are mixed in byte by byte, so the same three inputs give the same BSSID
    // in a later run, while another adapter or name gives a different hash.
    for (std::uint8_t c : def_.mac) h = (h ^ c) * 0x100000001B3ull;
    for (unsigned char c : ssid) h = (h ^ c) * 0x100000001B3ull;
    AirBss cell;
    cell.owner = index_;
    BssSpec& s = cell.def;
    for (int i = 0; i < 6; ++i) s.bssid[i] = static_cast<std::uint8_t>(h >> (8 * i));
    // Clears the two low bits and sets bit 1, which marks an individual, locally administered
    // address: 0x47 becomes 0x46.
    s.bssid[0] = static_cast<std::uint8_t>((s.bssid[0] & 0xFC) | 0x02);
    s.ssid = ssid;
    s.channel = channel;
    s.adhoc = true;
    s.rssi = -45;
    s.noise = engine_.world.ambientNoise;
    s.jitter = 0;
    s.beaconInterval = static_cast<int>(beaconPeriod_ ? beaconPeriod_ : 100);
    // Rates with bit 7 set are the basic ones: 0x8C is 6 Mb/s, basic. At 5 GHz there are just OFDM
    // rates. At 2.4 GHz an 11b radio, or one with advanced_[4] at zero, offers the four CCK rates,
    // and otherwise both sets are offered.
    if (is5GHz(channel))
        s.rates = {0x8C, 0x12, 0x98, 0x24, 0xB0, 0x48, 0x60, 0x6C};
    else if (phyMode_ == PHY_11B || !advanced_[4])
        s.rates = {0x82, 0x84, 0x8B, 0x96};
    else
        s.rates = {0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6C};
    s.privacy = encryption_ != Ndis802_11WEPDisabled;
    // The cell's specification takes over this adapter's keys as they are now. Others that join
    // are measured against this copy: updatePort compares their group key 0 with psk, or their WEP
    // keys with wepKeys.
    if (authMode_ == Ndis802_11AuthModeWPANone) {
        s.security.kind = SecurityKind::kWpaNone;
        s.security.group = encryption_ == Ndis802_11Encryption3Enabled ? Cipher::kCcmp : Cipher::kTkip;
        s.security.wpaPairwise = {s.security.group};
        s.security.psk.assign(keys_.group[0].begin(), keys_.group[0].end());
    } else if (s.privacy) {
        s.security.kind = SecurityKind::kWep;
        for (int i = 0; i < 4; ++i) s.security.wepKeys[i].assign(keys_.wep[i].begin(), keys_.wep[i].end());
        s.security.wepTxKey = keys_.wepTx;
    }
    // Built last, from the finished specification, as scans hand out this entry and not the
    // fields.
    cell.entry = buildBssidEntry(s);
    beacon_ = std::move(cell);

    Association a;
    // Read from beacon_ because the cell was moved there. The beacon has to exist before
    // updatePort, which finds an own cell through it.
    a.bssid = beacon_->def.bssid;
    a.ssid = ssid;
    a.channel = channel;
    a.adhoc = true;
    a.ownCell = true;
    assoc_ = std::move(a);
    lastEvent_ = kLinkUp;
    updatePort(now, d);
}

void AdapterDriver::joinSsid(const std::string& ssid, Millis now, Deferred& d) {
    // A new request ends the present association and cancels a pending join, even if no network
    // with the name is found afterwards. For ad hoc, an empty name does nothing beyond that.
    drop(kLinkDown, now, d);
    const bool adhoc = infraMode_ == Ndis802_11IBSS;
    if (adhoc && ssid.empty()) return;
    const AirBss* best = nullptr;
    const AirBss* strongestMatch = nullptr;
    engine_.forEachAir(index_, [&](const AirBss& b) {
        if (b.def.adhoc != adhoc || !hears(b, now, true)) return;
        // An empty name accepts a network that shows its name; a hidden one is found just by
        // asking for it.
        const bool match = ssid.empty() ? !b.def.hidden : b.def.ssid == ssid;
        if (!match) return;
        if (!strongestMatch || b.def.rssi > strongestMatch->def.rssi) strongestMatch = &b;
        // Two candidates are kept: the strongest that fits our settings and the strongest of that
        // name. A fitting BSS at -80 dBm is preferred to an unsuitable one at -50.
        if (compatibility(b) == 0 && (!best || b.def.rssi > best->def.rssi)) best = &b;
    });
    // Ad hoc is settled within this call. An infrastructure join is merely scheduled here, and
    // advance completes it when its time has come.
    if (adhoc) {
        if (best)
            associate(*best, now, d);
        else
            startCell(ssid, now, d);  // nobody with that name that we could join: start the cell
    } else if (best || strongestMatch) {
        // The one we cannot use is tried all the same: the access point's answer tells why.
        startJoin(best ? *best : *strongestMatch, now);
    }
}

const AirBss* AdapterDriver::findAir(const Mac& bssid) const {
    const AirBss* found = nullptr;
    engine_.forEachAir(index_, [&](const AirBss& b) {
        if (!found && b.def.bssid == bssid) found = &b;
    });
    return found;
}

void AdapterDriver::startJoin(const AirBss& b, Millis now) {
    // At -80 dBm the signal is 10 dB below the clear level, so the join takes 30 + 10 * 12 = 150
    // ms; at -60 it takes 30.
    const int weak = std::max(0, kJoinClearSignal - b.def.rssi);
    // Keeps copies of the BSSID and name, not a pointer, because the BSS may change or disappear
    // before the join is due.
    joining_ = Joining{b.def.bssid, b.def.ssid, now + kJoinFrames + weak * kJoinRetryPerDb};
}

void AdapterDriver::completeJoin(Millis at, Deferred& d) {
    // Copied first, since the reset destroys the original. Clearing it before the checks means
    // that a failed join is also finished and is not retried on the next poll.
    const Joining j = *joining_;
    joining_.reset();
    const AirBss* b = findAir(j.bssid);
    // Everything is checked afresh, as the air and the settings may have changed while the join
    // was pending. A BSS that was renamed in the meantime counts as no answer.
    if (!b || !hears(*b, at, true) || b->def.ssid != j.ssid) {
        lastEvent_ = kAssociationFailed;  // nobody answered
        return;
    }
    if (const int why = compatibility(*b)) {
        lastEvent_ = static_cast<std::uint32_t>(why);
        return;
    }
    associate(*b, at, d);
}

void AdapterDriver::joinBssid(const Mac& bssid, Millis now, Deferred& d) {
    drop(kLinkDown, now, d);
    const AirBss* target = nullptr;
    engine_.forEachAir(index_, [&](const AirBss& b) {
        if (!target && b.def.bssid == bssid && hears(b, now, true)) target = &b;
    });
    // A BSS that cannot be heard leaves the station disconnected, without a failure event of its
    // own.
    if (!target) return;
    if (target->def.adhoc) {
        // Naming a BSSID asks for an existing cell, so unlike joinSsid nothing is started when the
        // settings do not fit.
        if (const int why = compatibility(*target)) {
            lastEvent_ = static_cast<std::uint32_t>(why);
            return;
        }
        associate(*target, now, d);
        return;
    }
    startJoin(*target, now);
}

void AdapterDriver::drop(std::uint32_t event, Millis now, Deferred& d) {
    // A pending join is cancelled even without an association; in that case the last event stays
    // as it was.
    joining_.reset();
    if (!assoc_) return;
    const bool own = assoc_->ownCell;
    // Must come before the association is discarded: the address is stored in it, and afterwards
    // setIp would find nothing to compare and report no change.
    setIp(std::nullopt, d);
    assoc_.reset();
    eapolToStation_.clear();
    if (own) beacon_.reset();
    lastEvent_ = event;
    // With the association gone this computes empty conditions, which stops the traffic.
    updatePort(now, d);
}

// Checks whether the association still holds under the present settings and air, drops it if not,
// and otherwise recomputes the port.
void AdapterDriver::revalidate(Millis now, Deferred& d) {
    if (joining_ && !stationService()) joining_.reset();
    if (!present_ || !assoc_) return;
    if (!stationService()) {
        drop(kLinkDown, now, d);
        return;
    }
    // An own cell has no access point to lose, so an allowed channel is enough.
    if (assoc_->ownCell) {
        if (!allowed_[assoc_->channel]) drop(kLinkDown, now, d);
        return;
    }
    const AirBss* b = currentBss();
    // Channel and name must be those we associated with, and the settings must still fit, so
    // changing the authentication mode on a live link ends it. The signal needs -95 dBm to stay
    // but -93 to join: a BSS specified at -94 can be kept, though not joined anew.
    const bool holds = b && b->def.channel == assoc_->channel && b->def.ssid == assoc_->ssid &&
                       allowed_[b->def.channel] && b->def.rssi >= kKeepSensitivity &&
                       hears(*b, now, false) && compatibility(*b) == 0;
    if (!holds)
        drop(kLinkDown, now, d);
    else
        updatePort(now, d);
}

// Derives the port, the decryption result and the address afresh from the association, the keys
// and the BSS, and passes on what changed. Call it after a change to any of these; repeating it
// without a change has no effect. With no association or no BSS the defaults stand and the address
// is removed.
void AdapterDriver::updatePort(Millis now, Deferred& d) {
    TrafficConditions c;
    std::optional<IpConfig> ip;
    const AirBss* b = currentBss();
    if (assoc_ && b) {
        const Security& s = b->def.security;
        // Two separate questions: open says whether the station has installed what it needs,
        // decrypt whether those keys match the access point's. Wrong keys therefore give an open
        // port whose frames fail.
        bool open = false;
        Decrypt decrypt = Decrypt::kOk;
        const Decrypt cipherFails =
            encryption_ == Ndis802_11Encryption3Enabled ? Decrypt::kCcmpFails : Decrypt::kTkipFails;
        switch (s.kind) {
            case SecurityKind::kOpen:
                open = true;
                break;
            case SecurityKind::kWep: {
                // One WEP key in whatever slot opens the port, unless an 802.1X authenticator is
                // present and has not authorized the station yet.
                open = std::any_of(keys_.wep.begin(), keys_.wep.end(), [](auto& k) { return !k.empty(); }) &&
                       (!assoc_->authenticator || assoc_->authenticator->authorized());
                // Both directions must decrypt: ours with our transmit key, theirs with theirs.
                auto same = [&](int i) {
                    return !keys_.wep[i].empty() && keys_.wep[i] == bytesOf(s.wepKeys[i]);
                };
                // If we transmit with key 0 and the access point with key 2, slots 0 and 2 must
                // match; differences in slots 1 and 3 do no harm.
                if (!same(keys_.wepTx) || !same(s.wepTxKey)) decrypt = Decrypt::kWepFails;
                break;
            }
            case SecurityKind::kWpaNone: {
                // A group key in some slot opens the port, but decryption is judged by slot 0,
                // where startCell takes the cell's key from.
                open = !keys_.group[0].empty() || std::any_of(keys_.group.begin(), keys_.group.end(),
                                                              [](auto& k) { return !k.empty(); });
                const auto& k = keys_.group[0];
                if (k != bytesOf(s.psk)) decrypt = cipherFails;
                break;
            }
            case SecurityKind::kLeap:
                open = assoc_->leapDone;
                break;
            default: {
                // The highest filled slot counts as the group key in use: with keys 1 and 2
                // installed, groupAccepted[2] decides. The port needs a pairwise and a group key,
                // and decryption needs both accepted.
                int group = -1;
                for (int i = 0; i < 4; ++i)
                    if (!keys_.group[i].empty()) group = i;
                open = !keys_.pairwise.empty() && group >= 0;
                if (open && !(keys_.pairwiseAccepted && keys_.groupAccepted[group])) decrypt = cipherFails;
            }
        }
        // Simulated traffic runs just with an access point from the world's list, not in an own
        // cell or with another adapter.
        c.flowing = open && !assoc_->ownCell && !assoc_->peer && stationService();
        c.decrypt = decrypt;
        // The specified signal, not the jittered one, which would look like a change of conditions
        // on nearly each call.
        c.signal = b->def.rssi;
        c.noise = b->def.noise;
        if (open && decrypt == Decrypt::kOk && b->def.ip && !assoc_->peer) {
            IpConfig cfg{b->def.ip->address, b->def.ip->mask, b->def.ip->gateway};
            // Each adapter gets its own lease: the plan's first address counted up by adapter.
            const auto dot = cfg.ip.rfind('.');
            // A plan starting at 100 gives the adapter with index 2 the final number 102. The part
            // after the last dot must be a number, as std::stoi throws otherwise.
            const int last = std::stoi(cfg.ip.substr(dot + 1)) + index_;
            cfg.ip = cfg.ip.substr(0, dot + 1) + std::to_string(last % 255);
            ip = cfg;
        }
    }
    c.rtsThreshold = rtsThreshold_;
    c.fragThreshold = fragThreshold_;
    // A reference into traffic_, so the comparison has to come before change. Skipping equal
    // conditions keeps repeated calls from disturbing the running traffic.
    const TrafficConditions& old = traffic_.conditions();
    if (old.flowing != c.flowing || old.decrypt != c.decrypt || old.signal != c.signal ||
        old.noise != c.noise || old.rtsThreshold != c.rtsThreshold || old.fragThreshold != c.fragThreshold)
        traffic_.change(c, now);
    setIp(ip, d);
}

void AdapterDriver::setIp(std::optional<IpConfig> ip, Deferred& d) {
    // Taken before and after the assignment, so a report is made just when address, mask or
    // gateway really differ. Without an association both are empty and nothing is reported.
    const IpConfig before = ipConfig();
    if (assoc_) assoc_->ip = ip;
    const IpConfig after = ipConfig();
    if (before.ip != after.ip || before.mask != after.mask || before.gateway != after.gateway)
        d.ipChanges.emplace_back(def_.name, after);
}

IpConfig AdapterDriver::ipConfig() const {
    return assoc_ && assoc_->ip ? *assoc_->ip : IpConfig{};
}

std::uint32_t AdapterDriver::encryptionReported() const {
    // LEAP leaves no key in keys_, so a finished LEAP login stands in for one under WEP and TKIP.
    // The CCMP case does not consider it, as compatibility admits LEAP with those two ciphers
    // alone.
    const bool leapKeys = assoc_ && assoc_->leapDone;
    switch (encryption_) {
        case Ndis802_11WEPEnabled: {
            const bool any =
                std::any_of(keys_.wep.begin(), keys_.wep.end(), [](auto& k) { return !k.empty(); });
            return any || leapKeys ? Ndis802_11WEPEnabled : Ndis802_11WEPKeyAbsent;
        }
        case Ndis802_11Encryption2Enabled:
            return keys_.anyWpa() || leapKeys ? Ndis802_11Encryption2Enabled : Ndis802_11Encryption2KeyAbsent;
        case Ndis802_11Encryption3Enabled:
            return keys_.anyWpa() ? Ndis802_11Encryption3Enabled : Ndis802_11Encryption3KeyAbsent;
        default:
            return encryption_;
    }
}

std::uint8_t AdapterDriver::bestRate(int signal, const std::vector<std::uint8_t>& offered,
                                     const std::vector<std::uint8_t>& accepted) const {
    // Picks the highest common rate the signal supports. At -75 dBm, 72 needs -73 and is out,
    // while 48 needs -77 and wins. If the signal is too weak for them all, the lowest common rate
    // is returned, and 0 if no rate is shared.
    std::uint8_t best = 0, lowest = 0;
    for (std::uint8_t r : offered) {
        const std::uint8_t u = r & 0x7F;
        // Compared without bit 7, because one side may mark a rate as basic and the other not:
        // 0x82 matches 0x02.
        if (std::find_if(accepted.begin(), accepted.end(), [&](std::uint8_t a) { return (a & 0x7F) == u; }) ==
            accepted.end())
            continue;
        if (phyMode_ == PHY_11B && !isCck(u)) continue;
        if (phyMode_ == PHY_11G && isCck(u)) continue;
        if (!lowest || u < lowest) lowest = u;
        if (signal >= rateSensitivity(u) && u > best) best = u;
    }
    return best ? best : lowest;
}

std::optional<std::string> AdapterDriver::steer(const std::vector<std::string>& preferred, Millis now,
                                                Deferred& d) {
    // Goes through the names in order of preference and returns the one in use or being joined.
    // Signal strength decides just between access points of the same name, so a weak first choice
    // beats a strong second one.
    if (!present_ || !stationService()) return std::nullopt;
    for (const std::string& ssid : preferred) {
        const AirBss* strongest = nullptr;
        engine_.forEachAir(index_, [&](const AirBss& b) {
            if (!b.def.adhoc && b.def.ssid == ssid && hears(b, now, true) &&
                (!strongest || b.def.rssi > strongest->def.rssi))
                strongest = &b;
        });
        if (!strongest) continue;
        // Already connected or on the way there: returning at once keeps a repeated call from
        // dropping the link through joinSsid.
        if (assoc_ && !assoc_->adhoc && assoc_->ssid == ssid) return ssid;
        if (joining_ && joining_->ssid == ssid) return ssid;
        // An open network needs no secrets, so the settings are switched to fit it. For others the
        // authentication, cipher and keys stay as they are and must already suit; the mode is set
        // to infrastructure first because compatibility compares it.
        if (strongest->def.security.kind == SecurityKind::kOpen) {
            infraMode_ = Ndis802_11Infrastructure;
            authMode_ = Ndis802_11AuthModeOpen;
            encryption_ = Ndis802_11WEPDisabled;
        } else {
            infraMode_ = Ndis802_11Infrastructure;
            if (compatibility(*strongest) != 0) continue;  // the service would need keys we do not have
        }
        joinSsid(ssid, now, d);
        // Confirms that the join really began, since joinSsid makes its own choice; if not, the
        // next name is tried.
        if (joining_ && joining_->ssid == ssid) return ssid;
    }
    return std::nullopt;
}

void AdapterDriver::setApSsid(const std::string& ssid) {
    // Cut to 32 bytes, the longest SSID 802.11 allows. The name is kept even outside access point
    // mode, but a beacon is made just in mode 1.
    apSsid_ = ssid.substr(0, 32);
    if (opMode_ != 1 || !present_) return;
    AirBss ap;
    ap.owner = index_;
    BssSpec& s = ap.def;
    s.bssid = def_.mac;
    s.ssid = apSsid_;
    // Without a name the access point still beacons, marked as hidden.
    s.hidden = apSsid_.empty();
    const int channel = channelOfFrequency(adhocFrequency_);
    // A frequency that belongs to no channel falls back to channel 1.
    s.channel = channel > 0 ? channel : 1;
    s.rssi = -45;
    s.jitter = 0;
    s.noise = engine_.world.ambientNoise;
    s.rates = is5GHz(s.channel) ? std::vector<std::uint8_t>{0x8C, 0x12, 0x98, 0x24, 0xB0, 0x48, 0x60, 0x6C}
                                : std::vector<std::uint8_t>{0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12,
                                                            0x18, 0x24, 0x30, 0x48, 0x60, 0x6C};
    ap.entry = buildBssidEntry(s);
    beacon_ = std::move(ap);
}

void AdapterDriver::queueToStation(const std::vector<std::uint8_t>& frame) {
    // Longer than the channel carries: the supplicant could never read it past the queue's head.
    if (frame.size() > kAegisMaxEapol) return;
    // A supplicant that stops reading loses the oldest frames, as a full receive ring would.
    if (eapolToStation_.size() >= kAegisQueueDepth) eapolToStation_.pop_front();
    eapolToStation_.push_back(frame);
}

bool AdapterDriver::sendEapol(std::span<const std::uint8_t> frame, Millis now, Deferred& d) {
    // False tells the caller there is nobody to take the frame: no association, or one without an
    // authenticator, as on an open network.
    if (!present_ || !assoc_ || !assoc_->authenticator) return false;
    assoc_->authenticator->receive(frame, now);
    updatePort(now, d);  // 802.1X may have opened the port
    return true;
}

// ---- requests ---------------------------------------------------------------------------------

bool AdapterDriver::request(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                            std::uint32_t& bytesReturned, dev::Error& error, Deferred& d) {
    // Handles one request: decode the OID, test the reasons for refusal in order, dispatch to set
    // or query, then log. Refused requests are logged too.
    bytesReturned = 0;
    const Millis now = engine_.now();
    RequestLogEntry log{};
    log.seq = ++engine_.seq;
    log.ms = now - engine_.start;
    log.device = deviceName();
    log.length = static_cast<std::uint32_t>(out.size());

    Result r{false, dev::kNotSupported, 0};
    std::uint32_t oid = 0;
    // The first four input bytes are the OID, copied because the buffer may be unaligned. A
    // shorter input leaves it at 0 and is refused below.
    if (in.size() >= 4) std::memcpy(&oid, in.data(), 4);
    const bool isSet = (oid & QU_OID_SET_BIT) != 0;
    log.oid = oid;
    log.set = isSet;
    // The data of a set arrives in the output buffer. It is recorded before the request is
    // handled, whereas a query's data is recorded afterwards, once it exists.
    if (isSet) log.payloadHex = maskedPayloadHex(oid, true, out);

    if (code != dev::kIoctlNdisQueryGlobalStats) {
        r = {false, dev::kNotSupported, 0};
    } else if (in.size() < 4) {
        r = {false, dev::kInvalidParameter, 0};
    } else if (!present_) {
        r = {false, dev::kDevNotExist, 0};
    } else if (engine_.notReady) {
        r = {false, dev::kNotReady, 0};
    } else if (auto it = engine_.failNext.find(oid & ~QU_OID_SET_BIT); it != engine_.failNext.end()) {
        // Counts down the failures ordered for this OID: a count of 2 fails two requests and then
        // the entry goes. The key has no set bit, so queries and sets draw on the same count.
        // Requests refused earlier in the chain do not use it up.
        if (--it->second <= 0) engine_.failNext.erase(it);
        r = {false, dev::kGenFailure, 0};
    } else {
        r = isSet ? set(oid, out, now, d) : query(oid, out, now, d);
    }

    bytesReturned = r.bytes;
    error = r.ok ? dev::kOk : r.error;
    // The supplicant polls for frames every few milliseconds: only polls that carry one are logged.
    if (oid == QU_OID_AEGIS_EAPOL_RECV && r.ok && r.bytes == 0) {
        // Gives the sequence number back, so that unlogged empty polls leave no gaps in the log's
        // numbering.
        --engine_.seq;
        return true;
    }
    log.ok = r.ok;
    if (!isSet && r.ok)
        log.payloadHex = maskedPayloadHex(oid, false, out.first(std::min<std::size_t>(r.bytes, out.size())));
    d.requests.push_back(std::move(log));
    return r.ok;
}

nlohmann::json AdapterDriver::status(Millis now) const {
    nlohmann::json j{{"name", def_.name},
                     {"present", present_},
                     {"mac", macText(def_.mac, '-')},
                     {"device", deviceName()},
                     {"family", def_.family},
                     {"bus", def_.usb ? "usb" : "pci"},
                     {"hardwareId", def_.hardwareId},
                     {"netCfgInstanceId", def_.netCfgInstanceId},
                     {"radio", radioOn()},
                     {"opMode", opMode_},
                     {"phyMode", phyMode_},
                     {"countryRegion", region_},
                     {"scanning", scanDue_.has_value()},
                     {"lastEvent", lastEvent_}};
    // Extra fields from the specification replace those above of the same name; association,
    // joining, ip and ap are written later and win over them.
    for (auto it = def_.extra.begin(); it != def_.extra.end(); ++it) j[it.key()] = it.value();
    j["association"] = nullptr;
    j["joining"] = nullptr;
    // The remaining time is held at 0 when the join is due but advance has not run yet.
    if (joining_ && present_)
        j["joining"] = {{"bssid", macText(joining_->bssid)},
                        {"ssid", displayText(joining_->ssid)},
                        {"inMs", std::max<Millis>(0, joining_->due - now)}};
    if (assoc_ && present_) {
        const AirBss* b = currentBss();
        const TrafficConditions& c = traffic_.conditions();
        // The name appears twice because the display text may be a conversion, while the hex gives
        // the exact bytes. An own cell counts as open although no traffic flows there, and a BSS
        // gone from the air shows as "open" security.
        j["association"] = {{"ssid", displayText(assoc_->ssid)},
                            {"ssidHex", hexText(assoc_->ssid)},
                            {"bssid", macText(assoc_->bssid)},
                            {"channel", assoc_->channel},
                            {"network", assoc_->adhoc ? "adhoc" : "infrastructure"},
                            {"ownCell", assoc_->ownCell},
                            {"security", b ? securityName(b->def.security.kind) : "open"},
                            {"portOpen", c.flowing || (assoc_->ownCell && b)},
                            {"decrypts", c.decrypt == Decrypt::kOk},
                            {"pmksaCached", assoc_->authenticator && assoc_->authenticator->cachedPmksa()},
                            {"rssi", currentSignal(now, 0)}};
    }
    const IpConfig ip = ipConfig();
    j["ip"] = ip.ip.empty() ? nlohmann::json(nullptr)
                            : nlohmann::json{{"address", ip.ip}, {"mask", ip.mask}, {"gateway", ip.gateway}};
    j["ap"] = nullptr;
    // Access point mode can be on before a name is set; beaconing is then false and the channel
    // comes from the configured frequency.
    if (opMode_ == 1 && present_)
        j["ap"] = {{"ssid", displayText(apSsid_)},
                   {"bssid", macText(def_.mac)},
                   {"beaconing", beacon_.has_value()},
                   {"channel", beacon_ ? beacon_->def.channel : channelOfFrequency(adhocFrequency_)}};
    return j;
}

}  // namespace zentrel::sim
