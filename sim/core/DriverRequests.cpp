// The request handler of the driver model: one case per OID of the catalogue.
//
// Answers, as a miniport would give them:
// - an OID the driver does not know, or the wrong direction of a known one: kNotSupported;
// - a buffer too short for the record: kInsufficientBuffer with the needed size in
//   bytesReturned (sets and queries alike);
// - a value the driver refuses (out of range, a request that the state forbids, such as a scan
//   with the radio off): kGenFailure;
// - the device unplugged: kDevNotExist; the driver not ready: kNotReady (both directions).
// OID_802_11_BSSID_LIST returns the whole list or, into a buffer too short for it, fails with
// kInsufficientBuffer and the size of the whole list, as NDIS 5.1 miniports do.
#include <algorithm>
#include <cstring>

#include "adapter/OidCatalog.h"
#include "aegis/AegisChannel.h"
#include "aegis/Eapol.h"
#include "platform/crypto/Crypto.h"
#include "sim/core/Channels.h"
#include "sim/core/Engine.h"
#include "sim/core/InfoElements.h"

namespace zentrel::sim {
namespace {

using clock::Millis;

// Marks an OID as its set direction. It is constexpr because the results stand as case labels in
// set(), which a run-time function could not. The QU_OID_... set codes appear there without it.
constexpr std::uint32_t S(std::uint32_t oid) {
    return oid | QU_OID_SET_BIT;
}

// Reads a word in host byte order. The memcpy allows any offset, aligned or not. There is no
// length check, so the caller must first make sure that off + 4 bytes are present.
std::uint32_t get32(std::span<const std::uint8_t> p, std::size_t off) {
    std::uint32_t v = 0;
    std::memcpy(&v, p.data() + off, 4);
    return v;
}

// The counterpart of get32, with the same precondition: the caller has already checked that the
// buffer holds off + 4 bytes.
void put32(std::span<std::uint8_t> p, std::size_t off, std::uint32_t v) {
    std::memcpy(p.data() + off, &v, 4);
}

// Copies the record byte for byte, so T must be trivially copyable. The size is not checked here:
// each case calls need(sizeof record) before it gets this far.
template <class T>
void putRecord(std::span<std::uint8_t> p, const T& rec) {
    std::memcpy(p.data(), &rec, sizeof rec);
}

// OID_802_11_ADD_WEP takes NDIS_802_11_WEP: Length, KeyIndex, KeyLength, then the key; Length
// is the offset of the key plus its length. (The program sets its WEP keys with ADD_KEY.)
constexpr std::uint32_t OID_802_11_ADD_WEP = 0x0D010113;
// Three 4-byte words precede the key, so a 13-byte key makes a record of 25 bytes.
constexpr std::uint32_t kNdisWepMaterialOffset = 12;

// Rates in units of 500 kb/s, in the order of the index that the last-rx-rate query returns: 2 (1
// Mb/s) is index 0, 12 (6 Mb/s) is 4 and 108 (54 Mb/s) is 11. Reordering the table changes the
// answers of that query.
constexpr std::uint8_t kRateIndex[] = {2, 4, 11, 22, 12, 18, 24, 36, 48, 72, 96, 108};

// The top bit, which marks a basic rate in 802.11 rate lists, is masked off first: 0x82 is looked
// up as 2. Zero is not a known rate, so a caller that allows empty slots must skip them itself.
bool knownRate(std::uint8_t r) {
    static const std::uint8_t all[] = {2, 4, 11, 22, 12, 18, 24, 36, 44, 48, 66, 72, 96, 108};
    return std::find(std::begin(all), std::end(all), r & 0x7F) != std::end(all);
}

}  // namespace

// Each case checks the buffer before it writes, so a failed query leaves the output as it was.
// Repeating a query is not always harmless: the EAPOL receive case removes the frame it returns
// from the queue.
AdapterDriver::Result AdapterDriver::query(std::uint32_t oid, Payload out, Millis now, Deferred& d) {
    // Empty when the buffer is long enough, otherwise the finished failure with the needed size. A
    // case that asks for 6 bytes and gets a 4-byte buffer answers kInsufficientBuffer with 6.
    const auto need = [&](std::size_t n) -> std::optional<Result> {
        if (out.size() < n) return Result{false, dev::kInsufficientBuffer, static_cast<std::uint32_t>(n)};
        return std::nullopt;
    };
    // The common answer of one 32-bit value, with its own length check, so the cases that use it
    // need no check of their own.
    const auto word = [&](std::uint32_t v) -> Result {
        if (auto r = need(4)) return *r;
        put32(out, 0, v);
        return {true, dev::kOk, 4};
    };
    const auto refuse = Result{false, dev::kGenFailure, 0};
    // An association counts as a link only while the station service runs. The cases below use
    // this flag before they dereference assoc_, so it must keep implying that assoc_ has a value.
    const bool linked = assoc_.has_value() && stationService();

    switch (oid) {
        case OID_GEN_DRIVER_VERSION: {
            // The version is a 2-byte value such as 0x0501, not a word, so a 2-byte buffer is
            // enough.
            if (auto r = need(2)) return *r;
            std::memcpy(out.data(), &def_.ndisVersion, 2);
            return {true, dev::kOk, 2};
        }
        case OID_GEN_MEDIA_CONNECT_STATUS:
            return word(linked ? NdisMediaStateConnected : NdisMediaStateDisconnected);
        case OID_GEN_RCV_OK:
            // The cast keeps the low 32 bits, so a total beyond that range wraps round to zero.
            return word(static_cast<std::uint32_t>(traffic_.at(now).rcvOk));
        case OID_GEN_RCV_NO_BUFFER:
            return word(static_cast<std::uint32_t>(traffic_.at(now).rcvNoBuffer));
        case OID_802_3_CURRENT_ADDRESS:
            if (auto r = need(6)) return *r;
            std::memcpy(out.data(), def_.mac.data(), 6);
            return {true, dev::kOk, 6};
        case OID_802_11_BSSID: {
            if (auto r = need(6)) return *r;
            // Without a link the answer is a successful all-zero address, unlike the RSSI query,
            // which fails in that state.
            Mac m{};
            if (linked) m = assoc_->bssid;
            std::memcpy(out.data(), m.data(), 6);
            return {true, dev::kOk, 6};
        }
        case OID_802_11_SSID: {
            if (auto r = need(sizeof(NDIS_802_11_SSID))) return *r;
            NDIS_802_11_SSID s{};
            // Without a link the record stays zeroed, which reads as a name of length 0. The copy
            // has no bound of its own: a name longer than the Ssid field must not get into assoc_.
            if (linked) {
                s.SsidLength = static_cast<std::uint32_t>(assoc_->ssid.size());
                std::memcpy(s.Ssid, assoc_->ssid.data(), assoc_->ssid.size());
            }
            putRecord(out, s);
            return {true, dev::kOk, sizeof s};
        }
        case OID_802_11_INFRASTRUCTURE_MODE:
            return word(infraMode_);
        case OID_802_11_AUTHENTICATION_MODE:
            return word(authMode_);
        case OID_802_11_ENCRYPTION_STATUS:
            // Answers with the result of encryptionReported(), not with the raw encryption_ that
            // the set case stores.
            return word(encryptionReported());
        case OID_802_11_NETWORK_TYPES_SUPPORTED: {
            NDIS_802_11_NETWORK_TYPE_LIST list{};
            // NumberOfItems serves as the write index and ends up as the count, so the supported
            // types stand in the list without gaps.
            list.NetworkType[list.NumberOfItems++] = Ndis802_11DS;
            if (!def_.bOnly) list.NetworkType[list.NumberOfItems++] = Ndis802_11OFDM24;
            if (def_.supports5GHz) list.NetworkType[list.NumberOfItems++] = Ndis802_11OFDM5;
            // Only the entries in use are returned: 4 + 4 * 3 = 16 bytes with all three types, 8
            // bytes with DS alone. The list is built first because the needed size depends on it.
            const std::size_t n = 4 + 4 * list.NumberOfItems;
            if (auto r = need(n)) return *r;
            std::memcpy(out.data(), &list, n);
            return {true, dev::kOk, static_cast<std::uint32_t>(n)};
        }
        case OID_802_11_RSSI:
            if (!linked) return refuse;
            // The signal is signed and goes out as its two's complement: -60 becomes 0xFFFFFFC4.
            return word(static_cast<std::uint32_t>(currentSignal(now, 0)));
        case OID_802_11_DESIRED_RATES:
            if (auto r = need(8)) return *r;
            std::memcpy(out.data(), desiredRates_.data(), 8);
            return {true, dev::kOk, 8};
        case OID_802_11_CONFIGURATION: {
            if (auto r = need(sizeof(NDIS_802_11_CONFIGURATION))) return *r;
            NDIS_802_11_CONFIGURATION c{};
            c.Length = sizeof c;
            // These are the settings for a cell of our own. With a link, the channel of the
            // association replaces the frequency, and the beacon interval of its BSS, if there is
            // one, replaces the period.
            c.BeaconPeriod = beaconPeriod_;
            c.ATIMWindow = atimWindow_;
            c.DSConfig = adhocFrequency_;
            if (linked) {
                c.DSConfig = channelFrequency(assoc_->channel);
                if (const AirBss* b = currentBss())
                    c.BeaconPeriod = static_cast<std::uint32_t>(b->def.beaconInterval);
            }
            putRecord(out, c);
            return {true, dev::kOk, sizeof c};
        }
        case OID_802_11_BSSID_LIST: {
            // The last scan's entries, and the BSS we are with even when no scan has seen it yet
            // (the driver heard it to join it).
            const AirBss* joined = assoc_ && !assoc_->ownCell ? currentBss() : nullptr;
            bool listed = false;
            // The list is a run of entries of varying length, each starting with its own length (4
            // bytes) and its BSSID (6 bytes). The bound of 10 keeps both reads inside the list.
            // With no joined BSS there is nothing to look for and the loop does not start.
            for (std::size_t pos = 0; joined && pos + 10 <= scanList_.size();) {
                std::uint32_t len = get32(scanList_, pos);
                if (std::equal(joined->def.bssid.begin(), joined->def.bssid.end(), scanList_.begin() + pos + 4))
                    listed = true;
                // An entry of length 0 would leave pos where it is and the loop would never end.
                if (len == 0) break;
                pos += len;
            }
            // The joined BSS is appended only if the scan has not listed it, so it does not appear
            // twice.
            const bool extra = joined && !listed;
            // The leading 4 bytes hold the item count. A scan list of 300 bytes and an extra entry
            // of 120 need 4 + 300 + 120 = 424.
            const std::uint32_t whole =
                4 + static_cast<std::uint32_t>(scanList_.size() + (extra ? joined->entry.size() : 0));
            // NDIS 5.1: a buffer too short for the whole list gets nothing but the size needed.
            if (out.size() < whole) return {false, dev::kInsufficientBuffer, whole};
            // The count must include the extra entry, because a reader walks the list by this
            // number.
            put32(out, 0, scanItems_ + (extra ? 1 : 0));
            std::copy(scanList_.begin(), scanList_.end(), out.begin() + 4);
            if (extra) {
                std::uint8_t* entry = out.data() + 4 + scanList_.size();
                std::copy(joined->entry.begin(), joined->entry.end(), entry);
                // The patch works on the copy in the output buffer, so the stored entry of the BSS
                // does not change. The time is widened to 64 bits before the step from
                // milliseconds to microseconds, so that the product does not overflow 32 bits.
                patchBssidEntry(entry, signalAt(*joined, now, 0), static_cast<std::uint64_t>(now) * 1000u);
            }
            return {true, dev::kOk, whole};
        }
        case OID_802_11_STATISTICS: {
            if (auto r = need(sizeof(NDIS_802_11_STATISTICS))) return *r;
            // One snapshot for the whole record, so that its fields all belong to the same moment.
            const Counters c = traffic_.at(now);
            NDIS_802_11_STATISTICS s{};
            s.Length = sizeof s;
            s.TransmittedFragmentCount = c.txFragments;
            s.MulticastTransmittedFrameCount = c.txMulticast;
            s.FailedCount = c.failed;
            s.RetryCount = c.retry;
            s.MultipleRetryCount = c.multipleRetry;
            s.RTSSuccessCount = c.rtsSuccess;
            s.RTSFailureCount = c.rtsFailure;
            s.ACKFailureCount = c.ackFailure;
            s.FrameDuplicateCount = c.duplicates;
            s.ReceivedFragmentCount = c.rxFragments;
            s.MulticastReceivedFrameCount = c.rxMulticast;
            s.FCSErrorCount = c.fcsErrors;
            s.TKIPICVErrorCount = c.tkipIcvErrors;
            s.CCMPDecryptErrors = c.ccmpDecryptErrors;
            s.WEPUndecryptableCount = c.wepUndecryptable;
            putRecord(out, s);
            return {true, dev::kOk, sizeof s};
        }
        case QU_OID_802_11_QUERY_LINK_STATUS: {
            if (auto r = need(sizeof(QuLinkStatus))) return *r;
            const Counters c = traffic_.at(now);
            QuLinkStatus s{};
            // The record has 32-bit byte counts: the casts keep the low 32 bits, and the reported
            // numbers wrap at 4 GiB.
            s.TxByteCount = static_cast<std::uint32_t>(c.txBytes);
            s.RxByteCount = static_cast<std::uint32_t>(c.rxBytes);
            if (linked) {
                const int signal = currentSignal(now, 0);
                const AirBss* b = currentBss();
                // desiredRates_ has eight fixed slots in which 0 means unused. The zeros are
                // dropped so that bestRate does not see them as rates.
                std::vector<std::uint8_t> desired;
                for (std::uint8_t r : desiredRates_)
                    if (r) desired.push_back(r);
                if (b) s.TxRate = bestRate(signal, b->def.rates, desired);
                // Maps -90 to 0 and -50 to 75 in a straight line and clamps outside that range:
                // -70 gives 20 * 75 / 40 = 37 after integer division. Without a link the quality
                // and the rate stay 0.
                s.ChannelQuality = static_cast<std::uint32_t>(std::clamp((signal + 90) * 75 / 40, 0, 75));
            }
            putRecord(out, s);
            return {true, dev::kOk, sizeof s};
        }
        case QU_OID_802_11_QUERY_HW_REGISTER: {
            if (auto r = need(sizeof(QuHwRegister))) return *r;
            QuHwRegister reg;
            // The output buffer is also the input here: the caller puts Kind and Address into it,
            // and the same record goes back with Value filled in. It must therefore be read before
            // anything is written to it.
            std::memcpy(&reg, out.data(), sizeof reg);
            // MAC registers are words, at multiples of 4 below 0x10000; BBP registers are numbered
            // 0 to 255. The set case applies the same limits. A register that was never written
            // reads as 0, and find() is used so that reading does not create an entry.
            if (reg.Kind == QU_HW_REGISTER_MAC && reg.Address < 0x10000 && reg.Address % 4 == 0) {
                auto it = macRegs_.find(reg.Address);
                reg.Value = it == macRegs_.end() ? 0 : it->second;
            } else if (reg.Kind == QU_HW_REGISTER_BBP && reg.Address < 256) {
                auto it = bbpRegs_.find(reg.Address);
                reg.Value = it == bbpRegs_.end() ? 0 : it->second;
            } else {
                return refuse;
            }
            putRecord(out, reg);
            return {true, dev::kOk, sizeof reg};
        }
        case QU_OID_802_11_QUERY_COUNTRY_REGION:
            return word(region_);
        case QU_OID_802_11_QUERY_RADIO:
            return word(radioOn() ? 1 : 0);
        case QU_OID_802_11_QUERY_R17_TUNING:
            if (auto r = need(4)) return *r;
            std::memcpy(out.data(), r17_.data(), 4);
            return {true, dev::kOk, 4};
        case QU_OID_802_11_QUERY_PHY_MODE:
            return word(phyMode_);
        case QU_OID_802_11_QUERY_ADVANCED_CONFIG: {
            if (auto r = need(sizeof(AdvancedConfig))) return *r;
            // Works on a copy: word 5 is answered with the present radio state, while the stored
            // words stay as the last set left them.
            std::array<std::uint32_t, 8> words = advanced_;
            words[5] = radioOn() ? 1 : 0;
            std::memcpy(out.data(), words.data(), sizeof words);
            return {true, dev::kOk, sizeof words};
        }
        case QU_OID_802_11_QUERY_TX_POWER_LEVEL:
            // The level may be -1 as well as 0 to 100; -1 goes out as 0xFFFFFFFF.
            return word(static_cast<std::uint32_t>(txPower_));
        case QU_OID_802_11_QUERY_EEPROM_VERSION:
            return word(def_.eepromVersion);
        case QU_OID_802_11_QUERY_NOISE_LEVEL: {
            // Starts from the ambient noise of the simulated world and takes the noise of the
            // joined BSS instead when there is one.
            int noise = engine_.world.ambientNoise;
            if (linked)
                if (const AirBss* b = currentBss()) noise = b->def.noise;
            const Mac& key = linked ? assoc_->bssid : def_.mac;
            noise += engine_.jitter(key, index_, 2, now, 1);
            // The noise is negative, and the offset of 143 moves it into positive numbers: -95 is
            // reported as 48.
            return word(static_cast<std::uint32_t>(noise + 143));
        }
        case QU_OID_802_11_QUERY_LAST_RX_RATE: {
            // Stays 0 without a link or a current BSS, and also when the chosen rate is not in
            // kRateIndex. A 0 therefore does not prove that the rate is 1 Mb/s.
            std::uint32_t index = 0;
            if (linked)
                if (const AirBss* b = currentBss()) {
                    // Chooses among supportedRates_, whereas the link status query uses the
                    // desired rates, so the two answers can differ for the same signal.
                    const std::uint8_t rate = bestRate(currentSignal(now, 0), b->def.rates, supportedRates_);
                    for (std::uint32_t i = 0; i < 12; ++i)
                        if (kRateIndex[i] == rate) index = i;
                }
            return word(index);
        }
        case QU_OID_802_11_QUERY_EXTRA_INFO:
            return word(lastEvent_);
        case QU_OID_802_11_QUERY_AP_IP_ADDRESS: {
            if (auto r = need(4)) return *r;
            std::array<std::uint8_t, 4> ip{};
            if (linked)
                if (const AirBss* b = currentBss()) ip = b->def.apIp;
            std::memcpy(out.data(), ip.data(), 4);
            return {true, dev::kOk, 4};
        }
        case QU_OID_802_11_QUERY_RSSI_2:
            // Hardware without a second receiver is told apart first, so the caller gets
            // kNotSupported with or without a link. A missing link on hardware that has one is a
            // kGenFailure.
            if (!def_.secondRx) return {false, dev::kNotSupported, 0};
            if (!linked) return refuse;
            return word(static_cast<std::uint32_t>(currentSignal(now, 1)));
        case QU_OID_802_11_QUERY_OP_MODE:
            return word(opMode_);
        case QU_OID_802_11_QUERY_FIRMWARE_VERSION:
            if (!def_.firmwareVersion) return {false, dev::kNotSupported, 0};
            return word(*def_.firmwareVersion);
        case OID_802_11_PMKID: {
            // The size depends on how many PMKIDs are stored, so the list is built before the
            // buffer can be judged.
            const auto list = buildPmkidList(pmkids_);
            const auto size = static_cast<std::uint32_t>(list.size());
            if (out.size() < list.size()) return {false, dev::kInsufficientBuffer, size};
            std::copy(list.begin(), list.end(), out.begin());
            return {true, dev::kOk, size};
        }
        case QU_OID_AEGIS_EAPOL_RECV: {
            // An empty queue is a success with 0 bytes, so a caller can poll until it gets that
            // answer. Each call returns at most one frame, the oldest.
            if (!assoc_ || eapolToStation_.empty()) return {true, dev::kOk, 0};
            const aegis::Bytes frame = aegis::buildEther(def_.mac, assoc_->bssid, eapolToStation_.front());
            const auto size = static_cast<std::uint32_t>(frame.size());
            if (out.size() < frame.size()) return {false, dev::kInsufficientBuffer, size};  // the frame stays
            std::copy(frame.begin(), frame.end(), out.begin());
            // The frame leaves the queue only after it has been copied. A caller whose buffer was
            // too short can come back with the reported size and get the same frame.
            eapolToStation_.pop_front();
            return {true, dev::kOk, size};
        }
        default:
            // A code with the set bit also ends here, as the wrong direction.
            return {false, dev::kNotSupported, 0};
    }
}

// In each case all checks come before the first change of state, so a set that fails leaves the
// driver as it was. Keep that order when adding a case. Cases that touch keys, encryption or the
// association call updatePort or drop after validating the input.
AdapterDriver::Result AdapterDriver::set(std::uint32_t oid, std::span<const std::uint8_t> in, Millis now,
                                         Deferred& d) {
    const auto need = [&](std::size_t n) -> std::optional<Result> {
        if (in.size() < n) return Result{false, dev::kInsufficientBuffer, static_cast<std::uint32_t>(n)};
        return std::nullopt;
    };
    const Result ok{true, dev::kOk, 0};
    const Result refuse{false, dev::kGenFailure, 0};
    // Falls back to 0 when the input is too short, and 0 is a valid value for many OIDs. A case
    // must therefore test has4 or call need() before it uses v; otherwise an empty radio set would
    // switch the radio off.
    const std::uint32_t v = in.size() >= 4 ? get32(in, 0) : 0;
    const bool has4 = in.size() >= 4;

    switch (oid) {
        case S(OID_802_11_SSID): {
            if (auto r = need(sizeof(NDIS_802_11_SSID))) return *r;
            // Here v is SsidLength, the first word of the record. The limit keeps the read of v
            // bytes at offset 4 inside the record just checked. A length of 0 passes and reaches
            // joinSsid as an empty name.
            if (v > NDIS_802_11_LENGTH_SSID || !stationService()) return refuse;
            joinSsid(std::string(reinterpret_cast<const char*>(in.data() + 4), v), now, d);
            return ok;
        }
        case S(OID_802_11_BSSID): {
            if (auto r = need(6)) return *r;
            Mac m;
            std::memcpy(m.data(), in.data(), 6);
            // A group address (lowest bit of the first byte set) or the all-zero address cannot
            // name a single BSS.
            if ((m[0] & 1) || m == Mac{} || !stationService()) return refuse;
            joinBssid(m, now, d);
            return ok;
        }
        case S(OID_802_11_INFRASTRUCTURE_MODE):
            // Without has4 the call need(4) is certain to hold a failure, so it can be
            // dereferenced directly. The other one-word cases use the same form.
            if (!has4) return *need(4);
            if (v > Ndis802_11Infrastructure) return refuse;
            // A new network type ends the association and forgets every key.
            drop(1, now, d);
            // This also happens when the mode is set to its present value: a caller must install
            // its keys after setting the mode, not before.
            keys_.clearAll();
            infraMode_ = v;
            updatePort(now, d);
            return ok;
        case S(OID_802_11_DISASSOCIATE):
            // Succeeds without an association too. The mode and the stored keys are not cleared
            // here.
            drop(1, now, d);
            return ok;
        case S(OID_802_11_AUTHENTICATION_MODE):
            if (!has4) return *need(4);
            if (v > Ndis802_11AuthModeWPA2PSK) return refuse;
            if (v >= Ndis802_11AuthModeWPA && def_.ndisVersion < 0x0501) return refuse;  // no WPA before 5.1
            // The mode is only stored: unlike a change of the encryption status, this case does
            // not update the port.
            authMode_ = v;
            return ok;
        case S(OID_802_11_BSSID_LIST_SCAN):
            if (!stationService()) return refuse;
            startScan(now);
            return ok;
        case S(OID_802_11_ENCRYPTION_STATUS):
            if (!has4) return *need(4);
            // The set accepts only the four states that name a cipher choice. Other values of the
            // enumeration, such as those for an absent key, are refused.
            if (v != Ndis802_11WEPEnabled && v != Ndis802_11WEPDisabled &&
                v != Ndis802_11Encryption2Enabled && v != Ndis802_11Encryption3Enabled)
                return refuse;
            // Relies on the numbering of the enumeration: both the Encryption2 and the Encryption3
            // value lie at or above this one, and WEP and disabled lie below it.
            if (v >= Ndis802_11Encryption2Enabled && def_.ndisVersion < 0x0501) return refuse;
            encryption_ = v;
            updatePort(now, d);
            return ok;
        case S(OID_802_11_RELOAD_DEFAULTS):
            if (!has4) return *need(4);
            if (v != 0) return refuse;
            keys_.clearWep();  // this driver keeps no default keys of its own
            updatePort(now, d);
            return ok;
        case S(OID_802_11_ADD_WEP): {
            // The length is checked twice: first for the fixed part, so that KeyLength can be
            // read, then for the key itself. KeyLength is limited to 5, 13 or 16 in between, so
            // the sum cannot overflow.
            if (auto r = need(kNdisWepMaterialOffset)) return *r;
            const std::uint32_t length = get32(in, 0), index = get32(in, 4), keyLength = get32(in, 8);
            if (keyLength != 5 && keyLength != 13 && keyLength != 16) return refuse;
            if (auto r = need(kNdisWepMaterialOffset + keyLength)) return *r;
            if (length != kNdisWepMaterialOffset + keyLength) return refuse;
            const int number = static_cast<int>(index & NDIS_KEY_INDEX_MASK);
            // Four key slots, 0 to 3. Any bit besides the transmit flag and the index makes the
            // request fail.
            if (number > 3 || (index & ~(NDIS_KEY_TRANSMIT | NDIS_KEY_INDEX_MASK))) return refuse;
            // The old key is wiped before assign, which may move to a new buffer and free the old
            // one with the key still in it.
            crypto::wipe(keys_.wep[number]);
            keys_.wep[number].assign(in.begin() + kNdisWepMaterialOffset,
                                     in.begin() + kNdisWepMaterialOffset + keyLength);
            // Without the flag the key is stored but the transmit slot stays where it was.
            if (index & NDIS_KEY_TRANSMIT) keys_.wepTx = number;
            updatePort(now, d);
            return ok;
        }
        case S(OID_802_11_ADD_KEY): {
            if (auto r = need(kNdisKeyMaterialOffset)) return *r;
            NDIS_802_11_KEY head;
            std::memcpy(&head, in.data(), sizeof head);
            // KeyLength is bounded before it is added to anything, so a huge value cannot wrap the
            // sums below and pass the length check.
            if (head.KeyLength == 0 || head.KeyLength > kNdisKeyMaxMaterial) return refuse;
            if (auto r = need(kNdisKeyFixedLength + head.KeyLength)) return *r;
            if (head.Length != kNdisKeyFixedLength + head.KeyLength) return refuse;
            const int number = static_cast<int>(head.KeyIndex & NDIS_KEY_INDEX_MASK);
            const bool pairwise = head.KeyIndex & NDIS_KEY_PAIRWISE,
                       transmit = head.KeyIndex & NDIS_KEY_TRANSMIT;
            // The mask covers bits 8 to 28, which must be zero. Above them remain the flags for
            // transmit, pairwise and the receive sequence counter.
            if (number > 3 || (head.KeyIndex & 0x1FFFFF00u)) return refuse;
            // Without its flag the KeyRSC field is ignored and the counter starts at 0.
            const std::uint64_t rsc = head.KeyIndex & NDIS_KEY_SET_RSC ? head.KeyRSC : 0;
            Mac bssid;
            std::memcpy(bssid.data(), head.BSSID, 6);
            std::vector<std::uint8_t> key(in.begin() + kNdisKeyMaterialOffset,
                                          in.begin() + kNdisKeyMaterialOffset + head.KeyLength);
            const std::uint32_t len = head.KeyLength;
            // The kind of key is told by its length. 5 and 13 bytes mean WEP; 16 bytes fit WEP and
            // the WPA ciphers alike, so encryption_ decides. The encryption status must therefore
            // be set before a 16-byte key: with Encryption3Enabled the same bytes go to the
            // pairwise or group keys. A pairwise key of WEP kind falls through to the refusal at
            // the end.
            const bool wep = len == 5 || len == 13 || (len == 16 && encryption_ == Ndis802_11WEPEnabled);
            if (wep && !pairwise) {
                crypto::wipe(keys_.wep[number]);
                // Moving hands over the buffer, so no second copy of the key stays behind in the
                // local vector. The paths that refuse still own the bytes and wipe them.
                keys_.wep[number] = std::move(key);
                if (transmit) keys_.wepTx = number;
            } else if (!wep && (len == 16 || len == 32)) {
                if (pairwise) {
                    // A pairwise key is for the access point we are with, and is a transmit key.
                    if (!transmit || number != 0 || !assoc_ || bssid != assoc_->bssid) {
                        crypto::wipe(key);
                        return refuse;
                    }
                    crypto::wipe(keys_.pairwise);
                    keys_.pairwise = std::move(key);
                    // A key that the authenticator does not accept is still stored and the set
                    // still succeeds; the difference shows only in this flag. The key has to be in
                    // place first, because acceptsKey is given keys_.pairwise, no longer the
                    // moved-from local. With no authenticator the key counts as accepted.
                    keys_.pairwiseAccepted = !assoc_->authenticator ||
                                             assoc_->authenticator->acceptsKey({true, 0, keys_.pairwise});
                } else {
                    // Unlike a pairwise key, a group key may be set without an association; it
                    // then counts as accepted. Its receive counter is replaced together with the
                    // key.
                    crypto::wipe(keys_.group[number]);
                    keys_.group[number] = std::move(key);
                    keys_.groupRsc[number] = rsc;
                    keys_.groupAccepted[number] =
                        !assoc_ || !assoc_->authenticator ||
                        assoc_->authenticator->acceptsKey({false, number, keys_.group[number]});
                }
            } else {
                crypto::wipe(key);
                return refuse;
            }
            // Runs after both the key and its accepted flag are written, so that the port is
            // judged by the new state.
            updatePort(now, d);
            return ok;
        }
        case S(OID_802_11_REMOVE_KEY): {
            if (auto r = need(sizeof(NDIS_802_11_REMOVE_KEY))) return *r;
            const std::uint32_t index = get32(in, 4);
            const int number = static_cast<int>(index & NDIS_KEY_INDEX_MASK);
            // The mask covers bits 8 to 29, one more than in ADD_KEY: the receive sequence flag
            // has no meaning for a removal and is refused.
            if (number > 3 || (index & 0x3FFFFF00u)) return refuse;
            // Removing a key that is not there is no error: the program clears unused slots this way.
            if (index & NDIS_KEY_PAIRWISE) {
                // clear() alone would set the size to 0 and leave the key bytes in memory, so the
                // wipe comes first.
                crypto::wipe(keys_.pairwise);
                keys_.pairwise.clear();
                keys_.pairwiseAccepted = false;
            } else {
                // The index does not say whether slot n held a WEP or a group key, so both are
                // removed. The transmit index wepTx keeps its value even if it points to the slot
                // just emptied.
                crypto::wipe(keys_.wep[number]);
                keys_.wep[number].clear();
                crypto::wipe(keys_.group[number]);
                keys_.group[number].clear();
                keys_.groupAccepted[number] = false;
            }
            updatePort(now, d);
            return ok;
        }
        case S(OID_802_11_FRAGMENTATION_THRESHOLD):
            if (!has4) return *need(4);
            fragThreshold_ = v;  // below 256 or above 2346: no fragmentation
            updatePort(now, d);
            return ok;
        case S(OID_802_11_RTS_THRESHOLD):
            if (!has4) return *need(4);
            rtsThreshold_ = v;  // 2347 and above: no RTS
            updatePort(now, d);
            return ok;
        case S(OID_802_11_DESIRED_RATES): {
            if (auto r = need(8)) return *r;
            // Zero is an unused slot and is allowed. All eight bytes are checked before the copy,
            // so one bad rate leaves the former set whole.
            for (int i = 0; i < 8; ++i)
                if (in[i] && !knownRate(in[i])) return refuse;
            std::copy_n(in.begin(), 8, desiredRates_.begin());
            return ok;
        }
        case S(OID_802_11_CONFIGURATION): {
            if (auto r = need(sizeof(NDIS_802_11_CONFIGURATION))) return *r;
            NDIS_802_11_CONFIGURATION c;
            std::memcpy(&c, in.data(), sizeof c);
            // A negative channel means that the frequency belongs to no known channel. ATIMWindow
            // is taken over without a check.
            if (channelOfFrequency(c.DSConfig) < 0 || c.BeaconPeriod > 1000) return refuse;
            // Takes effect for the next cell this station starts.
            adhocFrequency_ = c.DSConfig;
            // A period of 0 keeps the present one instead of setting 0.
            if (c.BeaconPeriod) beaconPeriod_ = c.BeaconPeriod;
            atimWindow_ = c.ATIMWindow;
            return ok;
        }
        case S(OID_802_11_POWER_MODE):
            if (!has4) return *need(4);
            if (v > Ndis802_11PowerModeFast_PSP) return refuse;
            powerMode_ = v;
            return ok;
        case QU_OID_802_11_SET_HW_REGISTER: {
            if (auto r = need(sizeof(QuHwRegister))) return *r;
            QuHwRegister reg;
            std::memcpy(&reg, in.data(), sizeof reg);
            // The limits match those of the query case, so whatever can be written can be read
            // back. BBP registers are 8 bits wide: 0x1FF is stored as 0xFF.
            if (reg.Kind == QU_HW_REGISTER_MAC && reg.Address < 0x10000 && reg.Address % 4 == 0)
                macRegs_[reg.Address] = reg.Value;
            else if (reg.Kind == QU_HW_REGISTER_BBP && reg.Address < 256)
                bbpRegs_[reg.Address] = reg.Value & 0xFF;
            else
                return refuse;
            return ok;
        }
        case QU_OID_802_11_SET_COUNTRY_REGION: {
            if (!has4) return *need(4);
            // A flag bit set in the driver's word marks that band's region as fixed by the
            // EEPROM: that part of a set is ignored, and a set that could change nothing fails.
            const bool bgFixed = region_ & 0x80, aFixed = region_ & 0x8000;
            if (bgFixed && aFixed) return refuse;
            std::uint32_t word = region_;
            // Bits 0 to 6 hold the b/g region and bits 8 to 14 the 5 GHz region; bits 7 and 15 are
            // the fixed flags and are not touched. With region_ at 0x0085 and a set of 0x0301, the
            // b/g part stays and the result is 0x0385.
            if (!bgFixed) word = (word & ~0x7Fu) | (v & 0x7F);
            if (!aFixed) word = (word & ~0x7F00u) | (v & 0x7F00);
            region_ = word;
            // The channels are refreshed for the new region before revalidate runs. The PHY mode
            // case keeps the same order.
            refreshChannels();
            revalidate(now, d);
            return ok;
        }
        case QU_OID_802_11_SET_RADIO:
            if (!has4) return *need(4);
            if (v) {
                // Read before radio_ changes, because afterwards the step from off to on could no
                // longer be seen. Switching on a radio that is already on starts no new scan and
                // no new beacon.
                const bool was = radioOn();
                radio_ = true;
                // The hardware switch wins: the wish is remembered in radio_, but nothing is
                // started and the event says 2 instead of 1.
                if (def_.hardwareRadioOff) {
                    lastEvent_ = 2;
                } else if (!was) {
                    lastEvent_ = 1;
                    if (opMode_ == 0)
                        startScan(now);
                    else
                        setApSsid(apSsid_);
                }
            } else {
                radio_ = false;
                drop(3, now, d);
                // Written after drop, so this is the event that the extra info query returns,
                // whatever drop may have put there.
                lastEvent_ = def_.hardwareRadioOff ? 2 : 3;
                // A pending scan is cancelled, and the list and its count are emptied together:
                // the BSSID list query sends scanItems_ in front of the bytes of scanList_, so the
                // two must always agree.
                scanDue_.reset();
                scanList_.clear();
                scanItems_ = 0;
                beacon_.reset();
            }
            return ok;
        case QU_OID_802_11_SET_R17_TUNING:
            if (auto r = need(4)) return *r;
            std::copy_n(in.begin(), 4, r17_.begin());
            return ok;
        case QU_OID_802_11_SET_PHY_MODE:
            if (!has4) return *need(4);
            // The modes that include 5 GHz need hardware for that band; the others pass this test
            // on any adapter.
            if (v > PHY_11G || ((v == PHY_11A || v == PHY_11ABG_MIXED) && !def_.supports5GHz)) return refuse;
            if (def_.bOnly && v != PHY_11B) return refuse;  // the hardware has no OFDM
            phyMode_ = v;
            refreshChannels();
            revalidate(now, d);
            return ok;
        case QU_OID_802_11_SET_ADVANCED_CONFIG: {
            if (auto r = need(sizeof(AdvancedConfig))) return *r;
            std::array<std::uint32_t, 8> words;
            std::memcpy(words.data(), in.data(), sizeof words);
            words[5] = advanced_[5];  // the radio status is not set this way
            advanced_ = words;
            return ok;
        }
        case QU_OID_802_11_SET_TX_POWER_LEVEL: {
            if (!has4) return *need(4);
            // Read as signed so that 0xFFFFFFFF becomes -1, the one value allowed outside 0 to
            // 100. Both -2 and 101 are refused.
            const auto percent = static_cast<std::int32_t>(v);
            if (percent != -1 && (percent < 0 || percent > 100)) return refuse;
            txPower_ = percent;
            return ok;
        }
        case QU_OID_802_11_SET_OP_MODE:
            if (!has4) return *need(4);
            if (v > 1) return refuse;
            // Setting the present mode again does nothing: no association is dropped and no second
            // access point start is recorded.
            if (v == opMode_) return ok;
            opMode_ = v;
            if (v == 1) {
                // Access point: the station service stops, the adapter beacons under its AP name.
                drop(1, now, d);
                scanDue_.reset();
                // The name is made up once and then kept. It ends in the last byte of the MAC
                // address: 0x3A gives SoftAP-3A, 9 characters, which fits the buffer.
                if (apSsid_.empty()) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "SoftAP-%02X", def_.mac[5]);
                    apSsid_ = buf;
                }
                // With the radio off the name just waits in apSsid_; the radio case applies it
                // when the radio comes on. The start is recorded in d either way.
                if (radioOn()) setApSsid(apSsid_);
                d.apStarted.push_back(def_.name);
            } else {
                // The beacon ends with the access point mode. If the radio is off, no scan starts
                // here; switching the radio on does it later, because opMode_ is then 0.
                beacon_.reset();
                if (radioOn()) startScan(now);
            }
            return ok;
        case QU_OID_802_11_SET_PREAMBLE:
            if (!has4) return *need(4);
            if (v > 2) return refuse;
            preamble_ = v;
            return ok;
        case QU_OID_802_11_RESET_COUNTERS:
            traffic_.resetCounters(now);
            return ok;
        case QU_OID_802_11_SET_AC_CAM:
            if (!has4) return *need(4);
            acCam_ = v;
            return ok;
        case QU_OID_802_11_SET_LEAP_AUTH_INFO: {
            if (auto r = need(sizeof(LeapAuthInfo))) return *r;
            // The lengths are read in place from the input, so no further copy of a record that
            // holds a password is made.
            const std::uint32_t nameLen = get32(in, offsetof(LeapAuthInfo, UserNameLength));
            const std::uint32_t passLen = get32(in, offsetof(LeapAuthInfo, PasswordLength));
            if (nameLen > 256 || passLen > 256) return refuse;
            // The former record contains a password, so its bytes are wiped before the new one
            // replaces them. Input beyond the size of the record is ignored.
            crypto::wipe(leap_);
            leap_.assign(in.begin(), in.begin() + sizeof(LeapAuthInfo));
            return ok;
        }
        case QU_OID_802_11_SET_CCX_CONTROL:
            if (!has4) return *need(4);
            ccx_ = v;
            return ok;
        case QU_OID_802_11_SET_RF_REGISTERS:
            if (auto r = need(sizeof(QuRfRegisters))) return *r;
            for (int i = 0; i < 5; ++i) rf_[i] = get32(in, 4 * i);
            return ok;
        case QU_OID_802_11_SET_BBP_TUNING:
            if (!has4) return *need(4);
            if (v > 1) return refuse;
            bbpTuning_ = v;
            return ok;
        case S(OID_802_11_PMKID): {
            // There is no need() here: the parser is given the length and judges the record
            // itself, and a list it rejects ends as kGenFailure. An accepted list replaces the
            // stored one as a whole.
            auto list = parsePmkidList(in.data(), in.size());
            if (!list) return refuse;
            pmkids_ = std::move(*list);
            return ok;
        }
        case QU_OID_AEGIS_EAPOL_SEND: {
            if (auto r = need(kAegisEtherHeader + 4)) return *r;  // the Ethernet and EAPOL headers
            const auto frame = aegis::parseEther(in);
            // The frame must carry our own MAC address as its source, and there must be an
            // association with an authenticator to receive it.
            if (!frame || frame->source != def_.mac || !stationService() || !assoc_ ||
                !assoc_->authenticator)
                return refuse;
            // A station may address its EAPOL frames to the access point itself or to the group
            // address of the port access entity. Any other destination is refused.
            const bool toPae = std::equal(frame->destination.begin(), frame->destination.end(),
                                          std::begin(kAegisPaeGroupAddress));
            if (frame->destination != assoc_->bssid && !toPae) return refuse;
            assoc_->authenticator->receive(frame->eapol, now);
            // The frame may have moved the handshake on, so the port is judged again after the
            // authenticator has seen it.
            updatePort(now, d);
            return ok;
        }
        case QU_OID_802_11_SET_SUPPORT_RATES: {
            if (auto r = need(sizeof(SupportRates))) return *r;
            SupportRates s;
            std::memcpy(&s, in.data(), sizeof s);
            // Both lengths are used as pointer ranges into the record, so they are bounded before
            // the vector is built. The extended list may be empty, the supported one may not.
            if (s.SupportedRatesLength > 12 || s.ExtendedRatesLength > 12 || s.SupportedRatesLength == 0)
                return refuse;
            std::vector<std::uint8_t> rates(s.SupportedRates, s.SupportedRates + s.SupportedRatesLength);
            rates.insert(rates.end(), s.ExtendedRates, s.ExtendedRates + s.ExtendedRatesLength);
            // Unlike the desired rates, a 0 within the given lengths is refused. The basic-rate
            // bit passes the check and stays in the stored values.
            if (!std::all_of(rates.begin(), rates.end(), knownRate)) return refuse;
            supportedRates_ = rates;
            return ok;
        }
        default:
            // A standard OID sent without the set bit also ends here, because its case label is
            // built with S().
            return {false, dev::kNotSupported, 0};
    }
}

}  // namespace zentrel::sim
