#pragma once
// CImageList: a row of same-sized images built from icon resources, for list views.
#include <memory>

#include "platform/toolkit/ToolkitTypes.h"

inline constexpr UINT ILC_MASK = 0x0001, ILC_COLOR = 0x0000, ILC_COLOR4 = 0x0004, ILC_COLOR8 = 0x0008,
                      ILC_COLOR24 = 0x0018, ILC_COLOR32 = 0x0020;

class CImageList {
public:
    CImageList();
    ~CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // Images of cx x cy pixels; the colour depth and the sizes for growth are accepted as the
    // host takes them (images are kept at full colour).
    BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow);
    BOOL DeleteImageList();
    BOOL IsCreated() const;
    // Adds an icon; its index, or -1 when the list is not created or the icon is unknown.
    int Add(HICON hIcon);
    int GetImageCount() const;
    CSize GetImageSize() const;
    // The icon resource id of image i, or 0.
    int GetIconResource(int nImage) const;

    struct Impl;
    Impl* impl() const { return m_pImpl.get(); }

private:
    std::unique_ptr<Impl> m_pImpl;
};
