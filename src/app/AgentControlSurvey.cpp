// The site survey on the command line: the networks of the last scan, and joining one as the
// page's Connect does.
//
//   survey                         {"scanning": bool, "rows": [{"ssid", "ssidHex" (when not
//                                   printable), "bssid", "signal", "rssi", "channel", "frequency",
//                                   "encryption", "authentication", "networkType", "associated"}]}
//   join  {"target", "psk", "wepKey", "hidden"}   joins the network of that BSSID or SSID (a name
//                                   the last scan did not show only with "hidden": then on the
//                                   strongest hidden access point); a protected
//                                   network takes the key given (read by zentrel-cli from its
//                                   standard input) or the one of a stored profile of that SSID.
//                                   {"ssid", "bssid", "by": "bssid"|"ssid"}. Keys are never
//                                   answered, logged or traced.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "adapter/CardSearch.h"
#include "adapter/OidRequest.h"
#include "app/ActionQueue.h"
#include "app/AgentControl.h"
#include "app/HideDlg.h"
#include "app/OsFacts.h"
#include "platform/crypto/Crypto.h"
#include "platform/registry/RegRules.h"
#include "platform/toolkit/Automation.h"
#include "platform/toolkit/WinApp.h"
#include "security/AegisSession.h"
#include "settings/ProfileSecrets.h"
#include "settings/ProfileSetting.h"
#include "settings/ProfileStore.h"
#include "settings/RegSchema.h"
#include "ui/QuPropSheet.h"
#include "ui/SiteSurvPage.h"
#include "ui/SurveyJoin.h"
#include "ui/SurveyRows.h"

namespace reg = zentrel::reg;

namespace {

struct Secret {
    std::string text;
    ~Secret() { zentrel::crypto::wipe({reinterpret_cast<std::uint8_t*>(text.data()), text.size()}); }
};

std::vector<SurveyRow> AgentRows() {
    std::vector<SurveyRow> rows;
    if (G_pBssidListBuf) BuildSurveyRows(G_pBssidListBuf, kBssidListBufferSize, rows, SurveyStringTableText);
    return rows;
}

bool Printable(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isprint(static_cast<unsigned char>(c)) != 0; });
}

std::string Hex(const std::string& s) {
    std::string out;
    char buf[3];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
    }
    return out;
}

bool Associated(const SurveyRow& row) {
    static constexpr std::uint8_t kNone[6] = {};
    return std::memcmp(G_CurrentBssid, kNone, 6) != 0 && std::memcmp(G_CurrentBssid, row.head.MacAddress, 6) == 0;
}

AgentReply Survey(CHideDlg& agent, const nlohmann::json&) {
    if (!agent.m_bDeviceExist) return AgentReply::Refuse("no adapter");
    nlohmann::json rows = nlohmann::json::array();
    for (const SurveyRow& r : AgentRows()) {
        const std::string& ssid = r.cells[SURVEY_COL_SSID];
        nlohmann::json row = {
            {"ssid", zentrel::ui::automation::shownLine(ssid)},  // as the page shows it; ssidHex is exact
            {"bssid", r.cells[SURVEY_COL_BSSID]},
            {"signal", std::atoi(r.cells[SURVEY_COL_SIGNAL].c_str())},
            {"rssi", r.head.Rssi},
            {"channel", r.cells[SURVEY_COL_CHANNEL]},
            {"frequency", r.head.Configuration.DSConfig},
            {"encryption", r.cells[SURVEY_COL_ENCRYPTION]},
            {"authentication", r.cells[SURVEY_COL_AUTHENTICATION]},
            {"networkType", r.cells[SURVEY_COL_NETWORK_TYPE]},
            {"associated", Associated(r)},
        };
        if (!Printable(ssid)) row["ssidHex"] = Hex(ssid);
        rows.push_back(std::move(row));
    }
    return AgentReply::Ok({{"scanning", G_bScanIssued != 0}, {"rows", std::move(rows)}});
}

// A BSSID written with "-" or ":" between its bytes, or as 12 digits.
bool ParseBssid(std::string text, std::uint8_t out[6]) {
    std::replace(text.begin(), text.end(), ':', '-');
    return BssidFromCellText(text, out);
}

// The stored profile's key of a network: the WPA pre-shared key, or WEP keys (hexadecimal
// texts, the default one first).
bool StoredKey(const std::string& ssid, bool bWep, Secret& key, int& nDefault) {
    std::string name;
    std::string strCur;
    for (const ProfileRow& row : ReadProfileListing(strCur, false).rows)
        if (row.strSsid == ssid) {
            name = row.strName;
            break;
        }
    if (name.empty()) return false;
    reg::Key k;
    if (OpenProfileKey(name, reg::kRead, k) != reg::kSuccess) return false;
    if (!bWep) return ReadProfileText(k, REGSTR_PROFILE_WPAPSK, key.text) && !key.text.empty();
    int nUse = 1;
    reg::readInt(k, REGSTR_PROFILE_WEPKEY_USE, nUse);
    static const char* const kKeys[] = {REGSTR_PROFILE_WEPKEY1, REGSTR_PROFILE_WEPKEY2, REGSTR_PROFILE_WEPKEY3,
                                        REGSTR_PROFILE_WEPKEY4};
    nDefault = (nUse >= 1 && nUse <= 4) ? nUse - 1 : 0;
    return ReadProfileText(k, kKeys[nDefault], key.text) && !key.text.empty();
}

bool IsHex(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Why the pre-shared key cannot be used, or empty.
std::string CheckPsk(const std::string& psk) {
    if (psk.size() == 64) return IsHex(psk) ? std::string() : "a 64-character key must be hexadecimal digits";
    if (psk.size() < 8 || psk.size() > 63) return "the pre-shared key must be 8-63 characters or 64 hexadecimal digits";
    return {};
}

// A WEP key as the dialog hands it on: 5 or 13 characters, or 10 or 26 hexadecimal digits.
bool WepKeyBytes(const std::string& key, SurveySecurityAnswer& a, int slot) {
    if ((key.size() == 10 || key.size() == 26) && IsHex(key)) {
        a.WepKeyLength[slot] = static_cast<std::uint8_t>(HexToBytes(key, a.WepKey[slot], key.size() / 2));
        return true;
    }
    if (key.size() == 5 || key.size() == 13) {
        std::memcpy(a.WepKey[slot], key.data(), key.size());
        a.WepKeyLength[slot] = static_cast<std::uint8_t>(key.size());
        return true;
    }
    return false;
}

void Queue(CHideDlg& agent, UINT kind, void* data) {
    if (agent.QueueAction(kind, data)) agent.ActionExec();
}

AgentReply Join(CHideDlg& agent, const nlohmann::json& request) {
    if (!agent.m_bDeviceExist || !IsSelDeviceExist()) return AgentReply::Refuse("no adapter");
    if (G_enumConfigTool == CONFIG_TOOL_ZERO_CONFIG)
        return AgentReply::Refuse("Windows Zero Configuration controls the adapter");
    if (!G_bRadioOn) return AgentReply::Refuse("the radio is off");
    const std::string target = RequestText(request, "target");
    const auto hidden = request.find("hidden");
    const bool bHidden = hidden != request.end() && hidden->is_boolean() && hidden->get<bool>();
    if (target.empty()) return AgentReply::Refuse("no network named");
    Secret psk, wep;
    psk.text = RequestText(request, "psk");
    wep.text = RequestText(request, "wepKey");

    // The row: by BSSID, else the strongest of that SSID, else a hidden access point.
    const std::vector<SurveyRow> rows = AgentRows();
    const SurveyRow* pRow = nullptr;
    std::uint8_t bssid[6];
    bool bTyped = false;
    if (ParseBssid(target, bssid)) {
        for (const SurveyRow& r : rows)
            if (std::memcmp(r.head.MacAddress, bssid, 6) == 0) pRow = &r;
    } else {
        for (const SurveyRow& r : rows)
            if (r.cells[SURVEY_COL_SSID] == target && (!pRow || r.head.Rssi > pRow->head.Rssi)) pRow = &r;
        // A name the scan did not show is a hidden network only when the user says so: a
        // mistyped name would otherwise leave a working link for a hidden access point.
        if (!pRow && bHidden && target.size() <= NDIS_802_11_LENGTH_SSID) {
            for (const SurveyRow& r : rows)
                if (r.head.InfrastructureMode == Ndis802_11Infrastructure && r.head.Ssid.SsidLength == 0 &&
                    (!pRow || r.head.Rssi > pRow->head.Rssi))
                    pRow = &r;
            bTyped = pRow != nullptr;
        }
    }
    if (!pRow && bHidden && !ParseBssid(target, bssid))
        return AgentReply::Refuse("no hidden access point in the last scan to try " + target + " on");
    if (!pRow)
        return AgentReply::Refuse("no network named " + target +
                                  " in the last scan (zentrel-cli survey --rescan; --hidden tries the hidden "
                                  "access points)");
    const SurveyRow row = *pRow;
    const int nKind = SurveyAuthKind(row.cells[SURVEY_COL_AUTHENTICATION]);
    if (nKind >= 1 && nKind <= 5 && !G_bWpaCapable) return AgentReply::Refuse("the supplicant does not serve this adapter");
    if (nKind == 1 || nKind == 4)
        return AgentReply::Refuse("an 802.1X network is joined through a profile or the Site Survey page");

    SurveyJoinTarget joinTarget;
    joinTarget.head = row.head;
    const std::string ssid = bTyped ? target : row.cells[SURVEY_COL_SSID];
    if (bTyped) {
        joinTarget.typedSsid.SsidLength = static_cast<std::uint32_t>(target.size());
        std::memcpy(joinTarget.typedSsid.Ssid, target.data(), target.size());
    }
    SurveySecurityAnswer answer;
    const bool bSecured = row.head.Privacy != 0 || nKind != 0;
    if (bSecured) {
        answer.nNetworkType = static_cast<int>(row.head.InfrastructureMode);
        PreselectSurveySecurity(nKind, row.cells[SURVEY_COL_ENCRYPTION], answer);
        if (nKind == 0) {
            // WEP: the key given, else the stored profile's default key.
            int nDefault = 0;
            if (wep.text.empty() && !StoredKey(ssid, true, wep, nDefault))
                return AgentReply::Refuse("a WEP network needs its key (--wep-key -) or a stored profile");
            answer.nAuthIndex = SURVEY_AUTH_OPEN;
            answer.nEncryptIndex = 1;
            answer.nDefaultKey = nDefault;
            if (!WepKeyBytes(wep.text, answer, nDefault))
                return AgentReply::Refuse("a WEP key is 5 or 13 characters, or 10 or 26 hexadecimal digits");
        } else {
            if (psk.text.empty() && !StoredKey(ssid, false, psk, answer.nDefaultKey))
                return AgentReply::Refuse("a WPA network needs its pre-shared key (--psk -) or a stored profile");
            if (const std::string why = CheckPsk(psk.text); !why.empty()) return AgentReply::Refuse(why);
            answer.strWpaPsk = psk.text;
        }
    }
    ProfileSetting* pRecord = BuildSurveyJoinRecord(joinTarget, bSecured ? &answer : nullptr);
    const bool bBySsid = pRecord->bUseBssid == 0;

    // The page, when its window is open, keeps the adapter on this network as after Connect.
    G_bProfileConnect = 0;
    if (agent.IsConfigWindowOpen()) {
        CSiteSurvPage& page = agent.m_pPropSheet->m_SiteSurvPage;
        if (page.GetSafeHwnd()) {
            page.m_TargetSsid = bTyped ? joinTarget.typedSsid : row.head.Ssid;
            std::memcpy(page.m_TargetBssid, row.head.MacAddress, 6);
            page.m_bJoinSsid = bBySsid ? 1 : 0;
            page.m_bJoinBssid = bBySsid ? 0 : 1;
        }
    }
    Queue(agent, ACTION_PROFILE, pRecord);
    G_bProfileApplied = 0;
    return AgentReply::Ok({{"ssid", JsonBytes(ssid)}, {"bssid", row.cells[SURVEY_COL_BSSID]}, {"by", bBySsid ? "ssid" : "bssid"}});
}

}  // namespace

void AddSurveyRequests(CAgentControl& control) {
    control.AddRequest("survey", Survey, false);
    control.AddRequest("join", Join);
}
