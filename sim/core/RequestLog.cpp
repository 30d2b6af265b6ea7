#include "sim/core/RequestLog.h"

#include <algorithm>

#include "adapter/OidCatalog.h"
#include "aegis/AegisChannel.h"
#include "aegis/EapolLog.h"

namespace zentrel::sim {
namespace {

// Byte ranges [from, to) that hold secrets in a set of this OID.
struct SecretRange {
    std::size_t from, to;
};

SecretRange secretRange(std::uint32_t oid, std::size_t size) {
    const std::uint32_t base = oid & ~QU_OID_SET_BIT;
    // NDIS_802_11_KEY: everything after the fixed head is key material or its padding.
    if (base == (OID_802_11_ADD_KEY & ~QU_OID_SET_BIT)) return {kNdisKeyMaterialOffset, size};
    if (oid == QU_OID_802_11_SET_LEAP_AUTH_INFO)
        return {offsetof(LeapAuthInfo, Password), offsetof(LeapAuthInfo, PasswordLength)};
    return {0, 0};
}

}  // namespace

std::string maskedPayloadHex(std::uint32_t oid, bool set, std::span<const std::uint8_t> payload) {
    static const char digits[] = "0123456789abcdef";
    if (oid == QU_OID_AEGIS_EAPOL_SEND || oid == QU_OID_AEGIS_EAPOL_RECV) {
        // Masked as a whole frame (MICs, key data, method data), then cut like any payload.
        std::string hex = aegis::eapolLogHex(payload, true);
        if (hex.size() > 2 * kLoggedPayloadBytes) hex.resize(2 * kLoggedPayloadBytes);
        return hex;
    }
    std::size_t n = std::min(payload.size(), kLoggedPayloadBytes);
    if (!set && oid == OID_802_11_BSSID_LIST) n = std::min(n, kLoggedBssidListBytes);
    const SecretRange secret = set ? secretRange(oid, n) : SecretRange{0, 0};
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= secret.from && i < secret.to) {
            out += "**";
            continue;
        }
        out.push_back(digits[payload[i] >> 4]);
        out.push_back(digits[payload[i] & 15]);
    }
    return out;
}

}  // namespace zentrel::sim
