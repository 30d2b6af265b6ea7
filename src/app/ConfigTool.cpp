#include "app/ConfigTool.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "adapter/CardSearch.h"
#include "adapter/OidCatalog.h"
#include "adapter/OidRequest.h"
#include "app/OsFacts.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/services/ServiceManager.h"
#include "platform/system/Trace.h"
#include "security/AegisSession.h"
#include "settings/CopyRegValues.h"
#include "settings/ProfileSetting.h"
#include "settings/RegSchema.h"

namespace reg = zentrel::reg;
namespace svc = zentrel::svc;

const ApDefaultValue G_ApDefaultTable[] = {
    {"SSID", reg::kSz, nullptr},
    {"WirelessMode", reg::kSz, "0"},
    {"TXBurst", reg::kSz, "1"},
    {"TransRate", reg::kSz, "0"},
    {"TurboRate", reg::kSz, "0"},
    {"BGProtection", reg::kSz, "0"},
    {"ShortSlot", reg::kSz, "1"},
    {"Channel", reg::kSz, "0"},
    {"PreambleType", reg::kSz, "0"},
    {"TXPower", reg::kSz, "0"},
    {"RtsThresh", reg::kSz, "2347"},
    {"FragThresh", reg::kSz, "0"},
    {"AuthenType", reg::kSz, "0"},
    {"Encryption", reg::kSz, "1"},
    {"WPAPSK", reg::kSz, ""},
    {"WEPKey1Type", reg::kSz, "0"},
    {"WEPKey2Type", reg::kSz, "0"},
    {"WEPKey3Type", reg::kSz, "0"},
    {"WEPKey4Type", reg::kSz, "0"},
    {"WEPKeyUse", reg::kSz, "1"},
    {"WEPKey1", reg::kSz, ""},
    {"WEPKey2", reg::kSz, ""},
    {"WEPKey3", reg::kSz, ""},
    {"WEPKey4", reg::kSz, ""},
    {"RekeyInterval", reg::kSz, "60"},
    {"RekeyMethod", reg::kSz, "0"},
    {"TXPower", reg::kSz, "0"},  // the access-point utility's table has it twice
    {"RadiusIP", reg::kSz, ""},
    {"RadiusPort", reg::kSz, ""},
    {"RadiusKey", reg::kSz, ""},
    {"AccessControlPolicy", reg::kSz, "0"},
    {"AccessControlList", reg::kMultiSz, ""},
    {"WdsEnable", reg::kSz, "1"},
    {"WdsList", reg::kMultiSz, ""},
    {"AutoChannelSelect", reg::kSz, "0"},
    {"NoForwarding", reg::kSz, "0"},
    {"HideSSID", reg::kSz, "0"},
    {"BeaconPeriod", reg::kSz, "100"},
};
const int G_nApDefaultCount = static_cast<int>(sizeof G_ApDefaultTable / sizeof G_ApDefaultTable[0]);

namespace {

std::string InterfaceKeyPath() {
    return std::string(REGSTR_KEY_WZC_INTERFACES) + G_strAdapterGuid;
}

// The adapter key; never the hive's root when no adapter was found.
bool OpenAdapterKey(std::uint32_t access, reg::Key& key) {
    if (G_strAdapterKey.empty()) return false;
    if (reg::openKey(reg::hklm(), G_strAdapterKey, access, key) != reg::kSuccess) {
        zentrel::sys::tracef("RegOpenKeyEx '%s' failed\n", G_strAdapterKey.c_str());
        return false;
    }
    return true;
}

bool OpenZeroConfig(std::uint32_t managerAccess, std::uint32_t serviceAccess, svc::Handle& manager,
                    svc::Handle& service) {
    if (svc::openManager(managerAccess, manager) != svc::kSuccess) return false;
    return svc::openService(manager, kZeroConfigService, serviceAccess, service) == svc::kSuccess;
}

// A marker of a first-run choice: present when it reads into a 4-byte buffer.
bool MarkerPresent(const reg::Key& adapterKey, const char* name) {
    char buf[4] = {};
    std::uint32_t size = sizeof buf;
    return reg::queryValue(adapterKey, name, nullptr, buf, &size) == reg::kSuccess;
}

// An installer choice (REG_DWORD); `fallback` when the key or the value is missing.
std::uint32_t ReadInstallerChoice(const char* name, std::uint32_t fallback) {
    reg::Key key;
    if (reg::openKey(reg::hklm(), REGSTR_KEY_INSTALLSHIELD, reg::kRead, key) != reg::kSuccess)
        return fallback;
    std::uint8_t data[4] = {};
    std::uint32_t size = sizeof data;
    if (reg::queryValue(key, name, nullptr, data, &size) != reg::kSuccess || size == 0) return fallback;
    std::uint32_t value = 0;
    std::memcpy(&value, data, size);
    return value;
}

}  // namespace

std::uint32_t ConfigToolRegistryView() {
    return G_enumOsVersion >= OS_WINXP64 && G_bWow64 == 1 ? kKeyWow64_64Key : 0;
}

int GetConfigToolState() {
    if (G_enumOsVersion < OS_WINXP) return 0;
    svc::Handle manager, service;
    if (!OpenZeroConfig(svc::kManagerConnect, svc::kServiceQueryStatus, manager, service)) return 0;
    svc::ServiceStatus status;
    if (svc::queryStatus(service, status) != svc::kSuccess || status.currentState != svc::kRunning) return 0;

    // The interface keys live in the 64-bit view on x64: a 32-bit reader must ask for it there too.
    reg::Key key;
    if (reg::openKey(reg::hklm(), InterfaceKeyPath(), reg::kRead | ConfigToolRegistryView(), key) !=
        reg::kSuccess)
        return CONFIG_TOOL_ZERO_CONFIGURATION;
    std::uint32_t flags = 0;
    std::uint32_t size = sizeof flags;
    if (reg::queryValue(key, REGSTR_WZC_CONTROL_FLAGS, nullptr, &flags, &size) != reg::kSuccess) flags = 0;
    return flags & kWzcControlFlagManaged ? CONFIG_TOOL_ZERO_CONFIGURATION : CONFIG_TOOL_THIS_UTILITY_CHECKED;
}

void StopZeroConfig(BOOL bChangeStartType) {
    svc::Handle manager, service;
    if (!OpenZeroConfig(svc::kManagerAllAccess, svc::kServiceAllAccess, manager, service)) return;
    svc::ServiceStatus status;
    if (svc::queryStatus(service, status) == svc::kSuccess && status.currentState != svc::kStopped)
        svc::controlService(service, svc::kControlStop, status);
    if (bChangeStartType) svc::changeStartType(service, svc::kDemandStart);
}

void HandOverToZeroConfig() {
    svc::Handle manager, service;
    if (!OpenZeroConfig(svc::kManagerAllAccess, svc::kServiceAllAccess, manager, service)) return;
    svc::ServiceStatus status;
    svc::queryStatus(service, status);

    reg::Key key;
    if (reg::openKey(reg::hklm(), InterfaceKeyPath(), reg::kAllAccess | ConfigToolRegistryView(), key) ==
        reg::kSuccess) {
        // The value goes back with the type and size it was read with; only bit 15 changes.
        std::uint8_t data[16] = {};
        std::uint32_t type = reg::kDword;
        std::uint32_t size = sizeof data;
        const reg::Status read = reg::queryValue(key, REGSTR_WZC_CONTROL_FLAGS, &type, data, &size);
        if (read == reg::kSuccess && size >= 2) {
            if (!(data[1] & 0x80)) {
                if (status.currentState == svc::kRunning || status.currentState == svc::kStartPending)
                    StopZeroConfig(FALSE);
                data[1] |= 0x80;
                reg::setValue(key, REGSTR_WZC_CONTROL_FLAGS, type, data, size);
            }
        } else if (read == reg::kNotFound || (read == reg::kSuccess && size < 2)) {
            // No usable flags: Zero Configuration would not take the interface, so give it the bit.
            if (status.currentState == svc::kRunning || status.currentState == svc::kStartPending)
                StopZeroConfig(FALSE);
            const std::uint32_t flags = kWzcControlFlagManaged;
            reg::setValue(key, REGSTR_WZC_CONTROL_FLAGS, reg::kDword, &flags, sizeof flags);
        }
    }

    // Automatic first: a disabled service would refuse the start.
    svc::changeStartType(service, svc::kAutoStart);
    if (svc::queryStatus(service, status) == svc::kSuccess && status.currentState != svc::kRunning &&
        status.currentState != svc::kStartPending)
        svc::startService(service);

    G_enumConfigTool = CONFIG_TOOL_ZERO_CONFIGURATION;
    if (G_hAegisAdapter) ReleaseAegisAdapter();
}

void TakeBackFromZeroConfig(BOOL bApply) {
    if (!G_hAegis) OpenAegis();
    StopZeroConfig(TRUE);
    G_enumConfigTool = CONFIG_TOOL_THIS_UTILITY;
    if (!bApply) return;
    // The hand-over released the supplicant's adapter. Applied without it, a WPA profile would
    // associate with nobody to run the handshake, and only a later re-association would bring
    // the link: find the adapter first, as card initialisation does.
    if (!G_bWpaCapable) UpdateAegisCapability();
    ProfilePage::SetOidFromReg(TRUE);
}

void RunOnceInitConfigTool() {
    if (G_enumOsVersion < OS_WINXP) return;
    reg::Key adapterKey;
    if (!OpenAdapterKey(reg::kAllAccess, adapterKey)) return;
    if (MarkerPresent(adapterKey, REGSTR_RUNONCE_INIT_CONFIG_TOOL)) return;

    const int nChoice = ReadInstallerChoice(REGSTR_CONFIG_TOOL_SELECT, 1) == 0 ? 0 : 1;
    // Card initialisation runs this first, before it has read the card's bands, the driver's
    // version and its country region; it applies the stored settings itself once it has, so
    // applying them here would only send the driver a wrong first set.
    if (nChoice == 0)
        HandOverToZeroConfig();
    else
        TakeBackFromZeroConfig(FALSE);
    reg::writeInt(adapterKey, REGSTR_RUNONCE_INIT_CONFIG_TOOL, nChoice);
}

void RunOnceInitConfigTxBurst() {
    reg::Key adapterKey;
    if (!OpenAdapterKey(reg::kAllAccess, adapterKey)) return;
    if (MarkerPresent(adapterKey, REGSTR_RUNONCE_INIT_CONFIG_TX_BURST)) return;

    std::uint32_t choice = ReadInstallerChoice(REGSTR_CONFIG_TX_BURST_SELECT, 0);
    if (choice != 1) choice = 0;

    // Query, modify, set: the words not changed here go back as the driver gave them. Without
    // an answer there is nothing sound to send; the stored values below reach the driver with
    // the adapter-level settings.
    AdvancedConfig config{};
    if (OidQueryInformation(QU_OID_802_11_QUERY_ADVANCED_CONFIG, &config, sizeof config, nullptr)) {
        config.TxBurst = choice;
        config.AdhocOfdm = choice;
        OidSetInformation(QU_OID_802_11_SET_ADVANCED_CONFIG, &config, sizeof config, nullptr, 3);
    } else {
        zentrel::sys::trace("QU_OID_802_11_QUERY_ADVANCED_CONFIG failed\n");
    }
    const int nChoice = static_cast<int>(choice);
    reg::writeInt(adapterKey, REGSTR_TX_BURST, nChoice);
    reg::writeInt(adapterKey, REGSTR_ADHOC_MODE, nChoice);
    reg::writeInt(adapterKey, REGSTR_RUNONCE_INIT_CONFIG_TX_BURST, nChoice);
}

void WriteApDefaults() {
    reg::Key adapterKey;
    if (!OpenAdapterKey(reg::kAllAccess, adapterKey)) return;
    reg::Key apKey;
    if (reg::openKey(adapterKey, REGSTR_KEY_AP_DEFAULT, reg::kAllAccess, apKey) == reg::kSuccess) return;

    std::uint8_t mac[6] = {};
    OidQueryInformation(OID_802_3_CURRENT_ADDRESS, mac, sizeof mac, nullptr);
    char szSsid[16];
    std::snprintf(szSsid, sizeof szSsid, "SoftAP-%02X", mac[5]);

    // All or nothing: a half-written "ApDefault" would never be completed, since an existing
    // one is left alone.
    reg::Transaction transaction(adapterKey);
    if (reg::createKey(adapterKey, REGSTR_KEY_AP_DEFAULT, reg::kAllAccess, apKey) != reg::kSuccess) {
        zentrel::sys::trace("RegCreateKeyEx 'ApDefault' failed\n");
        return;
    }
    bool bAll = true;
    for (int i = 0; i < G_nApDefaultCount; ++i) {
        const ApDefaultValue& v = G_ApDefaultTable[i];
        reg::Status status;
        if (v.uType == reg::kMultiSz) {
            const char empty = '\0';
            status = reg::setValue(apKey, v.pszName, reg::kMultiSz, &empty, 1);
        } else {
            status = reg::writeText(apKey, v.pszName, v.pszText ? v.pszText : szSsid);
        }
        if (status != reg::kSuccess) {
            zentrel::sys::tracef("RegSetValueEx %s failed\n", v.pszName);
            bAll = false;
        }
    }
    if (bAll) transaction.commit();
}

void SaveDefaultSettings() {
    reg::Key adapterKey, defaultKey;
    if (!OpenAdapterKey(reg::kRead, adapterKey)) return;
    if (reg::openKey(adapterKey, REGSTR_KEY_DEFAULT, reg::kAllAccess, defaultKey) != reg::kSuccess) return;
    CopyRegValues(adapterKey, defaultKey);
}

void LoadApDefaultSettings() {
    reg::Key adapterKey, apKey;
    if (!OpenAdapterKey(reg::kAllAccess, adapterKey)) return;
    if (reg::openKey(adapterKey, REGSTR_KEY_AP_DEFAULT, reg::kRead, apKey) != reg::kSuccess) return;
    CopyRegValues(apKey, adapterKey);
}
