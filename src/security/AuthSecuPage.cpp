/*
 * Hooks the shared security controls into the property page's life: filled on creation, refreshed
 * on activation, read back on leaving or apply.
 */
#include "security/AuthSecuPage.h"

#include "res/Resource.h"

CAuthSecuPage::CAuthSecuPage() : CAuthSecuBase<CPropertyPage>(false, IDD_AUTH_SECU_PAGE, IDS_TAB_AUTH_SECURITY) {}

CAuthSecuPage::~CAuthSecuPage() = default;

BOOL CAuthSecuPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    InitControls();
    return TRUE;
}

BOOL CAuthSecuPage::OnSetActive() {
    const BOOL bResult = CPropertyPage::OnSetActive();
    Activate();
    return bResult;
}

// A failed read returns FALSE, which keeps this page active.
BOOL CAuthSecuPage::OnKillActive() { return SyncToData(); }

BOOL CAuthSecuPage::OnApply() {
    if (m_pOwner) return m_pOwner->IsProfileSaved() ? TRUE : m_pOwner->ValidateAndSave();
    return SyncToData() && Validate();
}
