/*
 * Gives the network list its three small icons and, when the control is subclassed, full-row
 * selection and images in subitems.
 */
#include "ui/SurveyListCtrl.h"

#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"

namespace {
constexpr UINT kSurveyIcons[] = {IDI_SURVEY_CONNECTED, IDI_SURVEY_AP, IDI_SURVEY_ADHOC};
}

void CSurveyListCtrl::InitImageList() {
    // Dropping the old images first lets a repeated call start again at index 0.
    m_imageList.DeleteImageList();
    m_imageList.Create(16, 16, ILC_COLOR4 | ILC_MASK, 1, 1);
    for (UINT id : kSurveyIcons) m_imageList.Add(AfxLoadIcon(id));
    SetImageList(&m_imageList, LVSIL_SMALL);
}

void CSurveyListCtrl::PreSubclassWindow() {
    CListCtrl::PreSubclassWindow();
    SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES);
}
