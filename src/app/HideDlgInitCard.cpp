#include "app/HideDlg.h"

void CHideDlg::OnDestroy() { CDialog::OnDestroy(); }
