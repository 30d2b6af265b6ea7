#pragma once
// Dialog data exchange: DoDataExchange moves members into controls (UpdateData(FALSE)) and
// back with checks (UpdateData(TRUE)). A failed check shows the standard message, puts the
// focus on the control and fails the whole exchange; later exchanges of that run do nothing.
#include <string>

#include "platform/toolkit/Wnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);
    // The control of the exchange that follows; null (and the exchange failed) when missing.
    CWnd* PrepareCtrl(int nIDC);
    CWnd* PrepareEditCtrl(int nIDC);
    // Marks the exchange failed and returns the focus to the last prepared control.
    void Fail();
    BOOL Failed() const { return m_bFailed; }
    int LastControl() const { return m_idLastControl; }

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;

private:
    int m_idLastControl = 0;
    BOOL m_bEditLastControl = FALSE;
    BOOL m_bFailed = FALSE;
};

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, unsigned int& value);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// The index of the checked button of the radio group that starts at nIDC, -1 for none.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_CBString(CDataExchange* pDX, int nIDC, std::string& value);
void DDX_Slider(CDataExchange* pDX, int nIDC, int& value);
// Binds the control object to the dialog's control nIDC (once).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control);

// Checks on the value just exchanged (only when saving). DDV_MaxChars also limits the edit
// when loading; lengths are in bytes.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* pDX, unsigned value, unsigned minVal, unsigned maxVal);
void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int nChars);

// The standard messages of a failed exchange.
std::string DdxIntegerMessage();
std::string DdxRangeMessage(long long minVal, long long maxVal);
std::string DdxMaxCharsMessage(int nChars);
