#pragma once
// A combo box whose drop-down list is as wide as its widest item.
#include "platform/toolkit/Controls.h"

class CAutoWidthCombo : public CComboBox {
protected:
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};
