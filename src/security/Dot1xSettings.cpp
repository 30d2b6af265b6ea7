/*
 * Fills and clears the fixed-size hash fields of an 802.1X record and checks whether a record is
 * complete. The check changes nothing; it returns the message to show and the sheet page where the
 * missing entry belongs.
 */
#include "security/Dot1xSettings.h"

#include <cstring>

#include "res/Resource.h"

void ClearCertHash(std::uint32_t& nLen, std::uint8_t (&data)[kDot1xHashField]) {
    std::memset(data, 0, sizeof data);
    nLen = 0;
}

void SetCertHash(std::uint32_t& nLen, std::uint8_t (&data)[kDot1xHashField], const std::uint8_t* pHash,
                 std::uint32_t nHashLen) {
    // Clearing comes first so a shorter hash leaves no old tail behind. The source must therefore
    // not lie inside the field itself. A length of 200 is cut to 150.
    ClearCertHash(nLen, data);
    if (!pHash) return;
    nLen = CertHashBytes(nHashLen);
    std::memcpy(data, pHash, nLen);
}

Dot1xCheck CheckDot1xSettings(const Dot1xSettings& s) {
    auto fail = [](UINT id, int page) {
        Dot1xCheck c;
        c.nMessage = id;
        c.nPage = page;
        return c;
    };
    if (s.ID.empty()) return fail(IDS_ERR_IDENTITY_REQUIRED, DOT1X_PAGE_AUTH);
    if ((s.AuthenProtocol == EAP_PEAP && s.TunnelProtocol == INNER_MSCHAPV2) || s.AuthenProtocol == EAP_TTLS) {
        if (s.TunnelID.empty() || s.TunnelPassword.empty()) return fail(IDS_ERR_TUNNEL_ID_PASSWORD, DOT1X_PAGE_AUTH);
    } else if (s.AuthenProtocol == EAP_PEAP && s.TunnelProtocol == INNER_EAP_TLS) {
        if (s.TunnelID.empty()) return fail(IDS_ERR_TUNNEL_ID, DOT1X_PAGE_AUTH);
    } else if (s.AuthenProtocol == EAP_PEAP && s.TunnelProtocol == INNER_GTC) {
        if (s.TunnelID.empty()) return fail(IDS_ERR_TUNNEL_ID, DOT1X_PAGE_AUTH);
        if (s.PasswordMode == PASSWORD_MODE_STATIC && s.TunnelPassword.empty())
            return fail(IDS_ERR_TUNNEL_ID_PASSWORD, DOT1X_PAGE_AUTH);
    }
    if (s.AuthenProtocol == EAP_MD5 && s.Password.empty()) return fail(IDS_ERR_MD5_PASSWORD, DOT1X_PAGE_AUTH);
    if (s.UseClientCert && s.ClientCertLen == 0) return fail(IDS_ERR_SELECT_CLIENT_CERT, DOT1X_PAGE_AUTH);
    if (s.UseServerCert) {
        if (s.ServerName.empty()) return fail(IDS_ERR_SERVER_IDENTITY, DOT1X_PAGE_CA_SERVER);
        if (s.NameRule == NAME_RULE_DOMAIN) {
            const auto dot = s.ServerName.find('.');
            // The first dot needs text on both sides: "corp.local" passes with the dot at 4, while
            // ".local" (dot at 0) and "local." (dot at 5, the last index) fail.
            if (dot == std::string::npos || dot == 0 || dot == s.ServerName.size() - 1) {
                Dot1xCheck c = fail(IDS_ERR_INVALID_DOMAIN, DOT1X_PAGE_CA_SERVER);
                c.bInvalidDomain = true;
                return c;
            }
        }
    }
    return {};
}
