#pragma once
// The site survey's network list with its own small icons.
#include "platform/toolkit/ImageList.h"
#include "platform/toolkit/ListCtrl.h"

class CSurveyListCtrl : public CListCtrl {
public:
    // 16 x 16 images 0, 1, 2 from the icons 173, 237 and 238, as the list's small image list.
    void InitImageList();
    CImageList& GetSmallImages() { return m_imageList; }

protected:
    void PreSubclassWindow() override;

private:
    CImageList m_imageList;
};
