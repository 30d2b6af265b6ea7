// The tray commands that hand the adapter to Zero Configuration, take it back, or give it to
// the soft access-point utility.
#include "adapter/OidCatalog.h"
#include "adapter/OidRequest.h"
#include "app/ConfigTool.h"
#include "app/HideDlg.h"
#include "app/OsFacts.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/system/Launcher.h"
#include "platform/system/Trace.h"
#include "adapter/CardSearch.h"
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
    StopZeroConfig(TRUE);
    OnTrayExit();
    m_bKeepDefault = TRUE;  // the destroy handler must not copy the access-point values over "Default"
    SaveDefaultSettings();
    LoadApDefaultSettings();

    if (!G_strAdapterKey.empty()) {
        zentrel::reg::Key adapterKey;
        if (zentrel::reg::openKey(zentrel::reg::hklm(), G_strAdapterKey, zentrel::reg::kAllAccess, adapterKey) ==
            zentrel::reg::kSuccess)
            zentrel::reg::writeText(adapterKey, REGSTR_OP_MODE, "1");
    }
    std::uint32_t opMode = 1;
    OidSetInformation(QU_OID_802_11_SET_OP_MODE, &opMode, sizeof opMode, nullptr, 3);

    // The program is named on its own so that it is taken from the program directory only.
    const auto error =
        zentrel::sys::launcher().startProcess(kSwapToolProgram, kSwapToolCommandLine, zentrel::sys::kShowMinimized);
    if (error != 0) zentrel::sys::tracef("CreateProcess '%s' failed: %u\n", kSwapToolProgram, unsigned(error));
}
