#pragma once
// "Certificate Selection": the user's certificates of the "MY" store in a report list; OK hands
// the chosen one's description to the caller.
#include <vector>

#include "platform/toolkit/Dialog.h"
#include "platform/toolkit/ListCtrl.h"
#include "security/CertDescription.h"

class CSelectCertDlg : public CDialog {
public:
    // pCurrent (borrowed, may be null) is preselected when the store still has it.
    explicit CSelectCertDlg(const CertDescription* pCurrent = nullptr, CWnd* pParent = nullptr);
    ~CSelectCertDlg() override;

    // After OK: the chosen description, which the caller now owns (null otherwise, or when taken).
    CertDescription* TakeChosen();

    enum Column { COL_ISSUED_TO, COL_ISSUED_BY, COL_EXPIRED_ON, COL_FRIENDLY_NAME };
    CListCtrl m_ctlList;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    std::vector<CertDescription*> m_List;  // owned until OK or Cancel
    const CertDescription* m_pCurrent;
    CertDescription* m_pChosen = nullptr;
};
