// The stored station profiles on the command line: list, activate, delete, export and import.
// The agent makes every change, as the profile page would, and the page (when its window is
// open) shows it.
//
//   profile-list                          [{"name","ssid","channel","authentication","encryption",
//                                           "networkType","active"}, ...]   (never a secret)
//   profile-activate  {"name"}            what the page's Activate does; answered once done, or
//                                         once the one-time-password prompt it opened shows
//   profile-delete    {"name"}            what the page's Delete does, without its question
//   profile-export    {"name","secrets"}  {"text": the profile key as .reg text}; secret values
//                                         are left out unless "secrets" is true
//   profile-import    {"file","name","replace"}  {"name": the stored name}; the .reg file must
//                                         hold exactly one profile key
#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "adapter/CardSearch.h"
#include "app/AgentControl.h"
#include "app/HideDlg.h"
#include "app/OsFacts.h"
#include "platform/registry/Protect.h"
#include "platform/registry/RegFile.h"
#include "platform/registry/RegRules.h"
#include "platform/system/AsciiCase.h"
#include "platform/system/AtomicFile.h"
#include "platform/toolkit/Automation.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"
#include "settings/Ccx2Control.h"
#include "settings/ProfilePage.h"
#include "settings/ProfileSecrets.h"
#include "settings/ProfileSetting.h"
#include "settings/ProfileSheet.h"
#include "settings/ProfileStore.h"
#include "settings/RegSchema.h"
#include "ui/QuPropSheet.h"

namespace reg = zentrel::reg;

namespace {

constexpr std::size_t kMaxProfileFile = 1 << 20;

// The profile page when its window is open; it then makes the change so that it shows it.
CProfilePage* OpenProfilePage(CHideDlg& agent) {
    if (!agent.IsConfigWindowOpen()) return nullptr;
    CProfilePage& page = agent.m_pPropSheet->m_ProfilePage;
    return page.GetSafeHwnd() ? &page : nullptr;
}

// Why a change is refused now, or empty.
std::string WhyNotNow() {
    if (G_pProfileSheet && G_pProfileSheet->IsModalRunning()) return "busy: the profile editor is open";
    if (!G_bAdministrator) return "profiles are kept by administrators only";
    if (G_enumConfigTool == CONFIG_TOOL_ZERO_CONFIG) return "Windows Zero Configuration controls the adapter";
    if (G_strAdapterKey.empty()) return "no adapter";
    return {};
}

std::string RequestName(const nlohmann::json& request) {
    return TrimBlanks(RequestText(request, "name"));
}

AgentReply List(CHideDlg&, const nlohmann::json&) {
    std::string strCur;
    const ProfileListing listing = ReadProfileListing(strCur, false);
    nlohmann::json rows = nlohmann::json::array();
    const std::string strInfrastructure = LoadString(IDS_NETWORK_INFRASTRUCTURE);
    const std::string strAuto = LoadString(IDS_AUTO);
    for (const ProfileRow& row : listing.rows) {
        const bool bInfra = zentrel::sys::equalNoCase(row.strNetworkType, strInfrastructure);
        rows.push_back({
            {"name", JsonBytes(row.strName)},
            {"ssid", JsonBytes(row.strSsid)},
            {"channel", bInfra ? strAuto : row.strChannel},
            {"authentication", TrimBlanks(row.strAuthentication)},
            {"encryption", row.strEncryption},
            {"networkType", row.strNetworkType},
            {"active", listing.bCurProfileFound && zentrel::sys::equalNoCase(row.strName, strCur)},
        });
    }
    return AgentReply::Ok(rows);
}

// Why the profile of the request cannot be activated now, or empty with its stored name.
std::string WhyNotActivate(const nlohmann::json& request, std::string& strName) {
    if (std::string why = WhyNotNow(); !why.empty()) return why;
    strName = FindProfileName(RequestName(request));
    if (strName.empty()) return "no profile named \"" + RequestName(request) + "\"";
    return {};
}

// Applying a profile may ask for a one-time password: the prompt's loop must not run inside the
// request, where it would keep out every other request, the prompt's own answers too. So the
// activation runs from the event loop, and is answered when it is done or its prompt is open.
void Activate(CHideDlg&, const nlohmann::json& request, const CAgentControl::Responder& respond) {
    std::string strName;
    if (std::string why = WhyNotActivate(request, strName); !why.empty()) return respond(AgentReply::Refuse(why));
    zentrel::ui::automation::runAsInput(
        [request] {
            if (!G_pHideDlg) return std::string("the agent is ending");
            std::string strName;
            if (std::string why = WhyNotActivate(request, strName); !why.empty()) return why;  // changed meanwhile
            if (CProfilePage* pPage = OpenProfilePage(*G_pHideDlg); pPage && pPage->ActivateByName(strName)) return std::string();
            if (!ActivateStoredProfile(strName)) return "the profile \"" + strName + "\" cannot be applied";
            return std::string();
        },
        [respond, strName](const std::string& error) {
            respond(error.empty() ? AgentReply::Ok({{"name", JsonBytes(strName)}}) : AgentReply::Refuse(error));
        });
}

AgentReply Delete(CHideDlg& agent, const nlohmann::json& request) {
    if (const std::string why = WhyNotNow(); !why.empty()) return AgentReply::Refuse(why);
    const std::string strName = FindProfileName(RequestName(request));
    if (strName.empty()) return AgentReply::Refuse("no profile named \"" + RequestName(request) + "\"");
    if (CProfilePage* pPage = OpenProfilePage(agent); pPage && pPage->DeleteByName(strName))
        return AgentReply::Ok({{"name", JsonBytes(strName)}});
    std::string strCur;
    const ProfileListing listing = ReadProfileListing(strCur, false);
    if (listing.bCurProfileFound && zentrel::sys::equalNoCase(strCur, strName)) {
        // The active profile goes: the adapter looks for any open network.
        G_bProfileApplied = 0;
        G_bProfileConnect = 0;
        ResetAdapterSettings();
        ProfilePage::SetOidFromReg(FALSE);
    }
    std::string strKey;
    if (!DeleteProfileKey(strName, &strKey)) return AgentReply::Refuse("the key " + strKey + " cannot be opened");
    return AgentReply::Ok({{"name", JsonBytes(strName)}});
}

AgentReply Export(CHideDlg&, const nlohmann::json& request) {
    const std::string strName = FindProfileName(RequestName(request));
    if (strName.empty()) return AgentReply::Refuse("no profile named \"" + RequestName(request) + "\"");
    const auto it = request.find("secrets");
    const bool bSecrets = it != request.end() && it->is_boolean() && it->get<bool>();
    // The pass-phrases an administrator stored are kept from users who may not even see the
    // Profile page.
    if (bSecrets && !G_bAdministrator)
        return AgentReply::Refuse("the secrets of a profile are given to administrators only");
    reg::Key key;
    if (OpenProfileKey(strName, reg::kRead, key) != reg::kSuccess)
        return AgentReply::Refuse("the profile \"" + strName + "\" cannot be read");
    std::string text = std::string(reg::kRegHeader) + "\r\n\r\n[" + std::string(reg::kRootName) + "\\" + key.path() + "]\r\n";
    std::string name;
    for (std::uint32_t i = 0;; ++i) {
        std::uint32_t type = 0, size = 0;
        if (reg::enumValue(key, i, name, &type, nullptr, &size) != reg::kSuccess) break;
        std::string data(size, '\0');
        if (reg::enumValue(key, i, name, &type, data.data(), &size) != reg::kSuccess) break;
        data.resize(size);
        if (IsSecretValueName(name)) {
            if (!bSecrets) continue;
            if (!ReadProfileText(key, name, data)) continue;  // a secret that does not open stays out
            type = reg::kSz;
        }
        std::string line;
        if (!reg::formatRegValue(name, type, data, line)) continue;
        text += line + "\r\n";
    }
    return AgentReply::Ok({{"text", text}, {"name", JsonBytes(strName)}});
}

// The name of the profile key a section names ("...\Profile\Station\NAME"), or empty.
std::string ProfileKeyName(const std::string& path) {
    const std::string marker = std::string("\\") + REGSTR_KEY_PROFILE_STATION + "\\";
    for (std::size_t at = path.size(); at-- > 0;) {
        if (at + marker.size() > path.size()) continue;
        if (!zentrel::sys::equalNoCase(std::string_view(path).substr(at, marker.size()), marker)) continue;
        const std::string rest = path.substr(at + marker.size());
        return rest.find('\\') == std::string::npos ? rest : std::string();
    }
    return {};
}

// The text of the file a client names. The agent has one thread, which serves the tray and
// every client: it reads a regular file only, never waits for one (a FIFO without a writer, a
// device that never ends), and no more than a profile can be.
bool ReadProfileFile(const std::string& strFile, std::string& text, std::string& error) {
    if (strFile.empty()) {
        error = "no file named";
        return false;
    }
    std::string why;
    switch (zentrel::sys::readRegularFile(strFile, kMaxProfileFile, text, &why)) {
        case zentrel::sys::RegularFileRead::kOk:
            return true;
        case zentrel::sys::RegularFileRead::kNotRegular:
            error = strFile + ": not a regular file (" + why + "); a profile is imported from a .reg file";
            return false;
        case zentrel::sys::RegularFileRead::kTooLarge:
            error = strFile + ": too large for a profile";
            return false;
        default:
            error = strFile + ": cannot be read (" + why + ")";
            return false;
    }
}

// The value names a message of the editor's checks is about, for the line it names.
std::vector<std::string> ValuesOfCheck(const std::string& message, const ProfileData& data) {
    const auto is = [&](UINT id) { return message == LoadString(id); };
    if (is(IDS_ENTER_SSID)) return {REGSTR_PROFILE_SSID, REGSTR_NETWORK_TYPE};
    if (is(IDS_INVALID_WPA_PSK)) return {REGSTR_PROFILE_WPAPSK, REGSTR_PROFILE_AUTHEN_TYPE};
    if (is(IDS_ERR_LEAP_ID_PASSWORD))
        return {REGSTR_LEAP_USER_NAME, REGSTR_LEAP_PASSWORD, REGSTR_LEAP_ENABLED};
    if (is(IDS_WEP_KEY_HEX_LENGTH) || is(IDS_WEP_KEY_ASCII_LENGTH)) {
        const char* keys[] = {REGSTR_PROFILE_WEPKEY1, REGSTR_PROFILE_WEPKEY2, REGSTR_PROFILE_WEPKEY3,
                              REGSTR_PROFILE_WEPKEY4};
        const int nDefault = data.nDefaultKey >= 0 && data.nDefaultKey < 4 ? data.nDefaultKey : 0;
        std::vector<std::string> names{keys[nDefault]};
        for (const char* k : keys) names.emplace_back(k);
        names.emplace_back(REGSTR_PROFILE_WEPKEY_USE);
        return names;
    }
    return {REGSTR_PROFILE_USE_8021X, REGSTR_PROFILE_AUTHEN_PROTOCOL, REGSTR_PROFILE_AUTHEN_TYPE};
}

bool IsHexText(const std::string& s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

AgentReply Import(CHideDlg& agent, const nlohmann::json& request) {
    if (const std::string why = WhyNotNow(); !why.empty()) return AgentReply::Refuse(why);
    const std::string strFile = RequestText(request, "file");
    std::string text, readError;
    if (!ReadProfileFile(strFile, text, readError)) return AgentReply::Refuse(readError);

    reg::RegDocument doc;
    std::string error;
    if (!reg::parseRegText(text, strFile, doc, error)) return AgentReply::Refuse(error);
    auto at = [&](int line) { return strFile + ":" + std::to_string(line) + ": "; };
    if (doc.sections.empty()) return AgentReply::Refuse(strFile + ": holds no key; a profile file holds one profile key");
    if (doc.sections.size() > 1)
        return AgentReply::Refuse(at(doc.sections[1].line) + "a second key; a profile file holds exactly one profile key");
    const reg::RegSection& section = doc.sections.front();
    if (section.remove) return AgentReply::Refuse(at(section.line) + "deletes a key; a profile file holds one profile key");
    const std::string strKeyName = ProfileKeyName(section.path);
    if (strKeyName.empty())
        return AgentReply::Refuse(at(section.line) + "not a profile key (...\\Profile\\Station\\NAME)");

    // Every value must be a profile value in a form the profile key keeps.
    std::map<std::string, std::string> values;
    std::map<std::string, int> lines;
    for (const reg::RegEntry& e : section.entries) {
        const RegValueInfo* pInfo = FindRegValue(e.name);
        if (!pInfo || pInfo->scope != REGSCOPE_PROFILE)
            return AgentReply::Refuse(at(e.line) + "\"" + e.name + "\" is not a value of a profile");
        if (e.remove) return AgentReply::Refuse(at(e.line) + "deletes a value; a profile file only sets them");
        std::string data = e.data;
        if (e.type == reg::kBinary && pInfo->bSecret) {
            const std::vector<std::uint8_t> blob(data.begin(), data.end());
            const auto plain = zentrel::protect::unprotectText(blob);
            if (!plain) return AgentReply::Refuse(at(e.line) + "\"" + e.name + "\" is sealed for another machine");
            data = *plain;
        } else if (e.type != reg::kSz) {
            return AgentReply::Refuse(at(e.line) + "\"" + e.name + "\" must be text");
        }
        const auto nul = data.find('\0');
        if (nul != std::string::npos) data.resize(nul);
        values[pInfo->pszName] = data;
        lines[pInfo->pszName] = e.line;
    }
    auto lineOf = [&](const std::vector<std::string>& names) {
        for (const std::string& n : names)
            if (const auto it = lines.find(n); it != lines.end()) return it->second;
        return section.line;
    };
    // What the editor's fields cannot even hold.
    if (const auto it = values.find(REGSTR_PROFILE_SSID);
        it != values.end() && it->second.size() > kProfileSsidMax)
        return AgentReply::Refuse(at(lineOf({REGSTR_PROFILE_SSID})) + "the SSID has " +
                                  std::to_string(it->second.size()) + " characters; an SSID has at most " +
                                  std::to_string(kProfileSsidMax));
    for (const char* key :
         {REGSTR_PROFILE_WEPKEY1, REGSTR_PROFILE_WEPKEY2, REGSTR_PROFILE_WEPKEY3, REGSTR_PROFILE_WEPKEY4})
        if (const auto it = values.find(key); it != values.end() && !IsHexText(it->second))
            return AgentReply::Refuse(at(lineOf({key})) + "\"" + key +
                                      "\": " + LoadString(IDS_WEP_KEY_HEX_LENGTH));

    std::string strName = request.contains("name") && request["name"].is_string() ? RequestName(request) : TrimBlanks(strKeyName);
    if (!IsValidProfileName(strName))
        return AgentReply::Refuse("\"" + strName + "\" is not a profile name: 1 to 32 characters, no backslash");
    const auto itReplace = request.find("replace");
    const bool bReplace = itReplace != request.end() && itReplace->is_boolean() && itReplace->get<bool>();
    const std::string strExisting = FindProfileName(strName);
    if (!strExisting.empty() && !bReplace)
        return AgentReply::Refuse("a profile named \"" + strExisting + "\" exists (--replace overwrites it)");
    // A replaced profile keeps its stored name, as the editor keeps it when only the letter case
    // of the name changes.
    if (!strExisting.empty()) strName = strExisting;

    ProfileData data;
    data.strProfileName = strName;
    ReadProfileData(
        [&values](std::string_view name) -> std::optional<std::string> {
            const auto it = values.find(std::string(name));
            if (it == values.end()) return std::nullopt;
            return it->second;
        },
        data);
    reg::Key adapter;
    if (reg::openKey(reg::hklm(), G_strAdapterKey, reg::kRead, adapter) == reg::kSuccess) {
        std::uint32_t ulCcx2 = 0;
        if (ReadCcx2Control(adapter, &ulCcx2)) data.bCcx2 = (ulCcx2 & CCX2_ENABLED) ? 1 : 0;
    }
    adapter.close();
    // The editor's checks, with its messages; nothing is written when one fails.
    if (const std::string message = CProfileSheet::CheckProfileData(data); !message.empty())
        return AgentReply::Refuse(at(lineOf(ValuesOfCheck(message, data))) + message);

    const std::string strStation = G_strAdapterKey + "\\" + REGSTR_KEY_PROFILE_STATION;
    {
        reg::Transaction tx;
        reg::Key station, key;
        if (reg::createKey(reg::hklm(), strStation, reg::kAllAccess, station) != reg::kSuccess)
            return AgentReply::Refuse("the key " + strStation + " cannot be made");
        if (!strExisting.empty()) reg::deleteTree(station, strExisting);
        if (reg::createKey(station, strName, reg::kAllAccess, key) != reg::kSuccess)
            return AgentReply::Refuse("the profile key \"" + strName + "\" cannot be made");
        if (WriteProfileData(key, data) != 0) return AgentReply::Refuse("the profile \"" + strName + "\" cannot be written");
        if (tx.commit() != reg::kSuccess) return AgentReply::Refuse("the profile \"" + strName + "\" cannot be written");
    }
    // The active profile changed: the adapter takes the new settings, as after the editor's OK.
    std::string strCur;
    const ProfileListing listing = ReadProfileListing(strCur, false);
    const bool bActive =
        !strExisting.empty() && listing.bCurProfileFound && zentrel::sys::equalNoCase(strCur, strName);
    if (bActive) {
        if (G_pfnClearSurveyJoin) G_pfnClearSurveyJoin();
        if (!ActivateStoredProfile(strName))
            return AgentReply::Refuse("the profile \"" + strName + "\" was stored but cannot be applied");
    }
    if (CProfilePage* pPage = OpenProfilePage(agent)) pPage->FillProfileList();
    return AgentReply::Ok({{"name", JsonBytes(strName)}});
}

}  // namespace

void AddProfileRequests(CAgentControl& control) {
    control.AddRequest("profile-list", List);
    control.AddDeferredRequest("profile-activate", Activate);
    control.AddRequest("profile-delete", Delete);
    control.AddRequest("profile-export", Export);
    control.AddRequest("profile-import", Import);
}
