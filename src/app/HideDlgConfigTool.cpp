// The tray commands that hand the adapter to Zero Configuration, take it back, or give it to
// the soft access-point utility.
#include "adapter/CardSearch.h"
#include "adapter/OidCatalog.h"
#include "adapter/OidRequest.h"
#include "app/ConfigTool.h"
#include "app/HideDlg.h"
#include "app/Journal.h"
#include "app/OsFacts.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/system/Launcher.h"
#include "platform/system/Trace.h"
#include "settings/RegSchema.h"

// The menu offers the two Zero Configuration commands to administrators only; a command that
// reaches the agent otherwise changes nothing.
void CHideDlg::OnUseZeroConfig() {
    if (m_bDialogRunning || !G_bAdministrator) return;
    HandOverToZeroConfig();
}

void CHideDlg::OnUseThisUtility() {
    if (m_bDialogRunning || !G_bAdministrator) return;
    TakeBackFromZeroConfig();
}

void CHideDlg::OnSwitchToApMode() {
    if (m_bDialogRunning) return;
    JournalApHandOff();
    StopZeroConfig(TRUE);
    OnTrayExit();
    m_bKeepDefault = TRUE;  // the destroy handler must not copy the access-point values over "Default"

    // The access-point values are about to replace the station's in the adapter key: make sure
    // the station's have somewhere to go, even on a machine that had no "Default" yet.
    zentrel::reg::Key adapterKey;
    const bool bAdapterKey =
        !G_strAdapterKey.empty() &&
        zentrel::reg::openKey(zentrel::reg::hklm(), G_strAdapterKey, zentrel::reg::kAllAccess, adapterKey) ==
            zentrel::reg::kSuccess;
    if (bAdapterKey) {
        zentrel::reg::Key defaultKey;
        zentrel::reg::createKey(adapterKey, REGSTR_KEY_DEFAULT, zentrel::reg::kAllAccess, defaultKey);
    }
    SaveDefaultSettings();
    LoadApDefaultSettings();
    if (bAdapterKey) zentrel::reg::writeText(adapterKey, REGSTR_OP_MODE, "1");
    std::uint32_t opMode = 1;
    OidSetInformation(QU_OID_802_11_SET_OP_MODE, &opMode, sizeof opMode, nullptr, 3);

    // The program is named on its own so that it is taken from the program directory only.
    const auto error = zentrel::sys::launcher().startProcess(kSwapToolProgram, kSwapToolCommandLine,
                                                             zentrel::sys::kShowMinimized);
    if (error != 0)
        zentrel::sys::tracef("CreateProcess '%s' failed: %u\n", kSwapToolProgram, unsigned(error));
}
