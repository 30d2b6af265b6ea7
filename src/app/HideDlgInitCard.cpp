#include <algorithm>

#include "adapter/CardSearch.h"
#include "adapter/OidRequest.h"
#include "app/ActionQueue.h"
#include "app/AgentControl.h"
#include "app/ConfigTool.h"
#include "app/HideDlg.h"
#include "app/LinkHistory.h"
#include "app/OsFacts.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "security/AegisSession.h"
#include "settings/ProfileSetting.h"
#include "settings/RegSchema.h"
#include "ui/LinkStatusPage.h"
#include "ui/QuPropSheet.h"

namespace reg = zentrel::reg;

namespace {

// When the adapter key's "IEEE80211H" parses as the number 1.
int ReadIeee80211h() {
    reg::Key hKey;
    if (reg::openKey(reg::hklm(), G_strAdapterKey, reg::kRead, hKey) != reg::kSuccess) return 0;
    int nValue = 0;
    return reg::readInt(hKey, REGSTR_IEEE80211H, nValue) && nValue == 1 ? 1 : 0;
}

}  // namespace

void CHideDlg::InitCard(BOOL bShowConfig) {
    // The installer's one-time choices.
    if (G_enumOsVersion >= OS_WINXP) RunOnceInitConfigTool();
    RunOnceInitConfigTxBurst();

    // The 802.11h setting and the access-point defaults.
    G_bIeee80211h = ReadIeee80211h();
    WriteApDefaults();

    // The driver's capabilities; a query that fails keeps what was known.
    m_bDialogRunning = TRUE;
    NDIS_802_11_NETWORK_TYPE_LIST types{};
    if (OidQueryInformation(OID_802_11_NETWORK_TYPES_SUPPORTED, &types, sizeof types, nullptr)) {
        const std::uint32_t nItems = std::min<std::uint32_t>(types.NumberOfItems, 4);
        G_bSupportABand = std::find(types.NetworkType, types.NetworkType + nItems, Ndis802_11OFDM5) !=
                                  types.NetworkType + nItems
                              ? 1
                              : 0;
    }
    VerifyCountryRegion();
    std::uint16_t usVersion = 0;
    if (OidQueryInformation(OID_GEN_DRIVER_VERSION, &usVersion, sizeof usVersion, nullptr))
        G_usNdisVersion = usVersion;
    m_bDialogRunning = FALSE;

    // Radio state.
    std::uint32_t ulRadio = 0;
    if (OidQueryInformation(QU_OID_802_11_QUERY_RADIO, &ulRadio, sizeof ulRadio, nullptr))
        G_bRadioOn = ulRadio ? 1 : 0;

    // Who controls the adapter, and the supplicant library.
    G_enumConfigTool = GetConfigToolState();
    if (!G_hAegis) OpenAegis();

    // Zero Configuration steers: only read what it found. Otherwise take the adapter over.
    if (G_enumConfigTool == CONFIG_TOOL_ZERO_CONFIG) {
        G_bScanIssued = 0;
        OidQueryInformation(OID_802_11_BSSID_LIST, G_pBssidListBuf, kBssidListBufferSize, nullptr);
    } else {
        UpdateAegisCapability();
        RescanBssidList();
        ProfilePage::SetOidFromReg(TRUE);
    }

    if (bShowConfig) LaunchConfig();
}

void CHideDlg::OnDestroy() {
    if (m_pControl) m_pControl->Stop();
    KillTimer(kScanTimer);
    KillTimer(kWepTimer);
    KillTimer(kLinkWatchTimer);
    DestroyConfigWindow();

    // The hand-over to the soft access point keeps the station settings it saved.
    if (!m_bKeepDefault) SaveDefaultSettings();

    delete[] G_pBssidListBuf;
    G_pBssidListBuf = nullptr;

    if (G_hAegisAdapter) ReleaseAegisAdapter();
    if (G_hAegis) ReleaseAegis();

    EmptyActionQueue();
    EmptyOidRequestQueue();
    G_pfnQueueProfile = nullptr;
    HistoryStop();
    CDialog::OnDestroy();
}
