/*
 * Keeps a list of equally sized pixmaps drawn from icon resources, next to the resource id each
 * came from. Create must succeed before Add accepts anything, and the two vectors grow together so
 * that one index serves both. The list control reads the pixmaps through imageOf.
 */
#include "platform/toolkit/ImageList.h"

#include <QPixmap>
#include <vector>

#include "platform/toolkit/QtBridge.h"

struct CImageList::Impl {
    bool created = false;
    int cx = 0, cy = 0;
    std::vector<int> icons;  // resource ids
    std::vector<QPixmap> images;
};

CImageList::CImageList() : m_pImpl(std::make_unique<Impl>()) {}
CImageList::~CImageList() = default;

// Calling it on a list already in use drops the images; a size that is not positive fails and
// leaves them as they were. nInitial only reserves room.
BOOL CImageList::Create(int cx, int cy, UINT, int nInitial, int) {
    if (cx <= 0 || cy <= 0) return FALSE;
    m_pImpl->created = true;
    m_pImpl->cx = cx, m_pImpl->cy = cy;
    m_pImpl->icons.clear();
    m_pImpl->images.clear();
    m_pImpl->icons.reserve(static_cast<std::size_t>(std::max(nInitial, 0)));
    return TRUE;
}

BOOL CImageList::DeleteImageList() {
    if (!m_pImpl->created) return FALSE;
    *m_pImpl = Impl{};
    return TRUE;
}

BOOL CImageList::IsCreated() const {
    return m_pImpl->created ? TRUE : FALSE;
}

// The icon is drawn square at the longer side and then squeezed to fit: a 16 x 32 list draws 32 x
// 32 and scales it to 16 x 32.
int CImageList::Add(HICON hIcon) {
    if (!m_pImpl->created) return -1;
    const int id = zentrel::ui::detail::iconIdOf(hIcon);
    QPixmap pm = zentrel::ui::detail::iconPixmap(id, std::max(m_pImpl->cx, m_pImpl->cy));
    if (pm.isNull()) return -1;
    if (pm.width() != m_pImpl->cx || pm.height() != m_pImpl->cy)
        pm = pm.scaled(m_pImpl->cx, m_pImpl->cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_pImpl->icons.push_back(id);
    m_pImpl->images.push_back(pm);
    return static_cast<int>(m_pImpl->icons.size()) - 1;
}

int CImageList::GetImageCount() const {
    return static_cast<int>(m_pImpl->icons.size());
}
CSize CImageList::GetImageSize() const {
    return CSize(m_pImpl->cx, m_pImpl->cy);
}

int CImageList::GetIconResource(int nImage) const {
    if (nImage < 0 || nImage >= GetImageCount()) return 0;
    return m_pImpl->icons[static_cast<std::size_t>(nImage)];
}

namespace zentrel::ui::detail {
// A null list or an index out of range, such as the -1 of a cell without an image, gives a null
// pixmap.
QPixmap imageOf(const CImageList* list, int index) {
    if (!list || index < 0 || index >= list->GetImageCount()) return {};
    return list->impl()->images[static_cast<std::size_t>(index)];
}
}  // namespace zentrel::ui::detail
