/*
 * Implements the report-style list control on a QTableWidget. The CListCtrl methods find their
 * ListWidget and read or write its cells, where item roles hold the exact text bytes, the image
 * index and the caller's data. Mouse, keyboard and program changes of selection or focus all go
 * through changeStates, which asks the parent before each row's change and tells it afterwards.
 * Clicks, Return and header clicks are passed to the parent as WM_NOTIFY.
 */
#include "platform/toolkit/ListCtrl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/toolkit/ImageList.h"
#include "platform/toolkit/QtBridge.h"
#include "platform/toolkit/Widgets.h"

namespace zentrel::ui::detail {

// Defined in ImageList.cpp; the signature here must stay the same as there or the link fails.
QPixmap imageOf(const CImageList* list, int index);

namespace {
// The caller's bytes as given, kept beside the converted display text so that reading back returns
// exactly what was set.
constexpr int kBytesRole = Qt::UserRole;
// Index into the small image list. It is kept even while no list is attached, so the image can
// appear once one is.
constexpr int kImageRole = Qt::UserRole + 1;
// The lParam of a row, stored on its column 0 cell only.
constexpr int kDataRole = Qt::UserRole + 2;
}  // namespace

ListWidget::ListWidget(QWidget* parent) : QTableWidget(parent) {
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Selection is ours (changeStates), so that every change is notified and can be vetoed.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setIconSize(QSize(16, 16));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Font height plus 3 pixels, but at least 17: a 12 pixel font gives 17, a 20 pixel font gives
    // 23. The same value serves as minimum, since Qt would otherwise be free to impose a larger
    // one.
    const int rowHeight = std::max(fontMetrics().height() + 3, 17);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setMinimumSectionSize(rowHeight);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        // nm lives on the stack, so the pointer passed to the parent is good only during the call.
        // infoOf may give null, in which case the control id is sent as 0.
        NMLISTVIEW nm;
        nm.hdr = {handleOf(this), static_cast<UINT_PTR>(infoOf(this) ? infoOf(this)->id : 0),
                  LVN_COLUMNCLICK};
        nm.iSubItem = section;
        notifyParent(this, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
    });
}

// Computed from Qt's selection model and current index each time, so these two are the only source
// of a row's state. A row out of range has no state.
UINT ListWidget::stateOf(int row) const {
    UINT state = 0;
    if (row < 0 || row >= rowCount()) return 0;
    if (selectionModel()->isRowSelected(row, QModelIndex())) state |= LVIS_SELECTED;
    if (currentIndex().isValid() && currentIndex().row() == row) state |= LVIS_FOCUSED;
    return state;
}

// Takes a fresh snapshot of all rows and makes lastStates as long as the table, which InsertItem
// relies on when it inserts at a row position.
void ListWidget::syncNotifiedStates() {
    lastStates.resize(static_cast<std::size_t>(rowCount()));
    for (int r = 0; r < rowCount(); ++r) lastStates[static_cast<std::size_t>(r)] = stateOf(r);
}

// Applies the wanted states row by row and returns whether any row changed. Only the bits in mask
// are touched, and bits other than selected and focused are dropped. A first pass works out each
// row's target and the order; a second pass notifies and applies, one row at a time.
bool ListWidget::changeStates(const std::vector<std::pair<int, UINT>>& newStates, UINT mask) {
    mask &= LVIS_SELECTED | LVIS_FOCUSED;
    // Rows that lose a state go first, as the host notifies them.
    std::vector<std::pair<int, UINT>> losing, gaining;
    for (auto [row, state] : newStates) {
        if (row < 0 || row >= rowCount()) continue;
        const UINT old = stateOf(row);
        // Bits outside the mask keep their old value: a row that is selected and focused, given
        // state 0 with a mask of LVIS_SELECTED, ends up focused only.
        const UINT target = (old & ~mask) | (state & mask);
        if (target == old) continue;
        ((target & ~old) ? gaining : losing).push_back({row, target});
    }
    // From here losing holds both groups. A row that gains one state and loses another counts as
    // gaining.
    losing.insert(losing.end(), gaining.begin(), gaining.end());
    bool any = false;
    const int id = infoOf(this) ? infoOf(this)->id : 0;
    for (auto [row, target] : losing) {
        // The state is read again because a handler called for an earlier row may have changed
        // this one; if it already has its target, no notification is sent.
        const UINT old = stateOf(row);
        if (target == old) continue;
        NMLISTVIEW nm;
        nm.hdr = {handleOf(this), static_cast<UINT_PTR>(id), LVN_ITEMCHANGING};
        nm.iItem = row;
        nm.uChanged = LVIF_STATE;
        nm.uOldState = old;
        nm.uNewState = target;
        nm.lParam = item(row, 0) ? item(row, 0)->data(kDataRole).toLongLong() : 0;
        // A nonzero answer to LVN_ITEMCHANGING vetoes this row alone; the loop goes on with the
        // next.
        if (notifyParent(this, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&nm))) continue;
        const QModelIndex index = model()->index(row, 0);
        // Focus is moved with NoUpdate so that the selection stays untouched; the selected bit is
        // handled by its own step below. Focus is cleared only if this row still holds it.
        if ((target ^ old) & LVIS_FOCUSED) {
            if (target & LVIS_FOCUSED)
                selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            else if (currentIndex().row() == row)
                selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
        if ((target ^ old) & LVIS_SELECTED)
            selectionModel()->select(index, (target & LVIS_SELECTED ? QItemSelectionModel::Select
                                                                    : QItemSelectionModel::Deselect) |
                                                QItemSelectionModel::Rows);
        any = true;
        nm.hdr.code = LVN_ITEMCHANGED;
        // Reports the state the row really has after the change, while uOldState still holds the
        // one from before. The snapshot is renewed before the parent is told, so a handler that
        // comes back into the list finds it current.
        nm.uNewState = stateOf(row);
        syncNotifiedStates();
        notifyParent(this, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&nm));
    }
    return any;
}

int ListWidget::rowAt(QPoint pos) const {
    const QModelIndex index = indexAt(pos);
    return index.isValid() ? index.row() : -1;
}

// Sends a click with the row and column under pos. On empty space iItem is -1 and iSubItem 0, and
// the parent is still told.
void ListWidget::notifyClick(int code, QPoint pos) {
    const int id = infoOf(this) ? infoOf(this)->id : 0;
    NMITEMACTIVATE nm;
    nm.hdr = {handleOf(this), static_cast<UINT_PTR>(id), code};
    const QModelIndex index = indexAt(pos);
    nm.iItem = index.isValid() ? index.row() : -1;
    nm.iSubItem = index.isValid() ? index.column() : 0;
    nm.ptAction = CPoint(pos.x(), pos.y());
    notifyParent(this, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&nm));
}

// Builds a state for every row, not just the chosen one, so that changeStates also clears the
// others. For three rows and row 1 the result is 0, selected and focused, 0; with row -1 every row
// gets 0.
static std::vector<std::pair<int, UINT>> selectOnly(const ListWidget* list, int row) {
    std::vector<std::pair<int, UINT>> states;
    for (int r = 0; r < list->rowCount(); ++r)
        states.push_back({r, r == row ? LVIS_SELECTED | LVIS_FOCUSED : 0});
    return states;
}

// The base class is not called, so Qt's own handling of selection does not run. A right press
// selects as well, so the row is normally selected by the time NM_RCLICK arrives on release. Other
// buttons only take the focus.
void ListWidget::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    const int row = rowAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
        auto states = selectOnly(this, row);
        // A click on empty space clears the selection and keeps the focus mark.
        changeStates(states, row >= 0 ? LVIS_SELECTED | LVIS_FOCUSED : LVIS_SELECTED);
        if (row >= 0) scrollTo(model()->index(row, 0));
    }
    e->accept();
}

// Clicks are reported on release and at the release position, after the press has already changed
// the selection.
void ListWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) notifyClick(NM_CLICK, e->position().toPoint());
    if (e->button() == Qt::RightButton) notifyClick(NM_RCLICK, e->position().toPoint());
    e->accept();
}

// Qt delivers the second press of a double click here instead of to mousePressEvent, so the
// selection stays as the first press left it.
void ListWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) notifyClick(NM_DBLCLK, e->position().toPoint());
    e->accept();
}

// Moves the single selected and focused row with the navigation keys. An unhandled key goes to
// QWidget rather than to QTableWidget, which keeps Qt's item navigation and type-ahead search from
// moving the current row without a notification.
void ListWidget::keyPressEvent(QKeyEvent* e) {
    const int count = rowCount();
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    // One row less than fits, so a page step keeps a row of context: a viewport of 170 pixels with
    // rows of 17 gives 10 - 1 = 9. Both max calls guard small values, the inner one against
    // division by zero and the outer one so that a step always moves.
    const int page =
        std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()) - 1);
    int row = current;
    switch (e->key()) {
        case Qt::Key_Up:
            row = current <= 0 ? 0 : current - 1;
            break;
        case Qt::Key_Down:
            row = current < 0 ? 0 : std::min(count - 1, current + 1);
            break;
        case Qt::Key_Home:
            row = 0;
            break;
        case Qt::Key_End:
            row = count - 1;
            break;
        case Qt::Key_PageUp:
            row = std::max(0, current - page);
            break;
        case Qt::Key_PageDown:
            // Without a focused row current is -1 and counts as 0, so the first Page Down goes to
            // row 9 when page is 9, or to the last row of a shorter list.
            row = std::min(count - 1, std::max(0, current) + page);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            const int id = infoOf(this) ? infoOf(this)->id : 0;
            // Return changes no state; the parent learns only that it was pressed and has to ask
            // the list which row is focused or selected.
            NMHDR hdr{handleOf(this), static_cast<UINT_PTR>(id), NM_RETURN};
            notifyParent(this, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&hdr));
            e->accept();
            return;
        }
        default:
            QWidget::keyPressEvent(e);
            return;
    }
    // On an empty list End and Page Down give -1 while Up, Down and Home give 0, so both the count
    // and the row must be tested.
    if (count > 0 && row >= 0) {
        changeStates(selectOnly(this, row), LVIS_SELECTED | LVIS_FOCUSED);
        scrollTo(model()->index(row, 0));
    }
    e->accept();
}

void ListWidget::focusInEvent(QFocusEvent* e) {
    // Keyboard focus alone focuses no row (Qt's view would make the first one current): the
    // focused row is the one the user or the program chose.
    const bool hadCurrent = currentIndex().isValid();
    // The base class may make a row current here, so whether there was one must be read before
    // this call.
    QTableWidget::focusInEvent(e);
    if (!hadCurrent && currentIndex().isValid())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

}  // namespace zentrel::ui::detail

using namespace zentrel::ui::detail;

namespace {
// Null when the window has no widget or one of another kind, which callers must test before use.
ListWidget* listOf(const CWnd* wnd) {
    return dynamic_cast<ListWidget*>(widgetOf(wnd));
}

Qt::Alignment alignmentOf(int format) {
    // Only the two low bits carry the justification; other format flags are ignored, and an
    // unknown value aligns left.
    switch (format & 3) {
        case LVCFMT_RIGHT:
            return Qt::AlignRight | Qt::AlignVCenter;
        case LVCFMT_CENTER:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

void showImage(ListWidget* list, QTableWidgetItem* it);

// Returns the cell, creating it when the table has none there, as happens for rows that existed
// before a column was inserted. The table owns the new item. Its alignment is copied from the
// column header at creation, so the column needs its format before its cells are made.
QTableWidgetItem* cell(ListWidget* list, int row, int col) {
    QTableWidgetItem* it = list->item(row, col);
    if (!it) {
        it = new QTableWidgetItem();
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        QTableWidgetItem* header = list->horizontalHeaderItem(col);
        it->setTextAlignment(header ? header->textAlignment() : int(Qt::AlignLeft | Qt::AlignVCenter));
        list->setItem(row, col, it);
        // Must follow setItem: an item outside a table reports column -1, and showImage would then
        // leave out the blank image that column 0 needs.
        if (col == 0) showImage(list, it);
    }
    return it;
}

// Image of a cell from the small image list (report view), or none.
void showImage(ListWidget* list, QTableWidgetItem* it) {
    const QVariant v = it->data(kImageRole);
    const int image = v.isValid() ? v.toInt() : -1;
    QPixmap pm = imageOf(list->smallImages, image);
    // With a small image list every item keeps the image's room, so the texts of rows with and
    // without an image stand in one column.
    if (pm.isNull() && list->smallImages && it->column() == 0) {
        // The blank is as large as the view's icon size, so that size has to be set before cells
        // are given their images.
        pm = QPixmap(list->iconSize());
        pm.fill(Qt::transparent);
    }
    it->setIcon(pm.isNull() ? QIcon() : QIcon(pm));
}
}  // namespace

DWORD CListCtrl::GetExtendedStyle() const {
    ListWidget* l = listOf(this);
    return l ? l->extendedStyle : 0;
}

// Returns the previous style. All bits are stored, but grid lines are the only one acted on here.
DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle) {
    ListWidget* l = listOf(this);
    if (!l) return 0;
    const DWORD previous = l->extendedStyle;
    l->extendedStyle = dwNewStyle;
    l->setShowGrid((dwNewStyle & LVS_EX_GRIDLINES) != 0);
    return previous;
}

// An index past the end appends: with three columns, 10 becomes 3, and that actual index is
// returned. A negative index fails, and a negative width leaves Qt's default. Rows already present
// get no cells in the new column until one is set.
int CListCtrl::InsertColumn(int nCol, const std::string& heading, int nFormat, int nWidth, int) {
    ListWidget* l = listOf(this);
    if (!l || nCol < 0) return -1;
    nCol = std::min(nCol, l->columnCount());
    l->insertColumn(nCol);
    auto* header = new QTableWidgetItem(toQt(heading));
    header->setData(kBytesRole, QByteArray(heading.data(), static_cast<qsizetype>(heading.size())));
    header->setTextAlignment(alignmentOf(nFormat));
    l->setHorizontalHeaderItem(nCol, header);
    if (nWidth >= 0) l->setColumnWidth(nCol, nWidth);
    return nCol;
}

BOOL CListCtrl::DeleteColumn(int nCol) {
    ListWidget* l = listOf(this);
    if (!l || nCol < 0 || nCol >= l->columnCount()) return FALSE;
    l->removeColumn(nCol);
    return TRUE;
}

int CListCtrl::GetColumnCount() const {
    ListWidget* l = listOf(this);
    return l ? l->columnCount() : 0;
}

int CListCtrl::GetColumnWidth(int nCol) const {
    ListWidget* l = listOf(this);
    return l && nCol >= 0 && nCol < l->columnCount() ? l->columnWidth(nCol) : 0;
}

BOOL CListCtrl::SetColumnWidth(int nCol, int cx) {
    ListWidget* l = listOf(this);
    if (!l || nCol < 0 || nCol >= l->columnCount() || cx < 0) return FALSE;
    l->setColumnWidth(nCol, cx);
    return TRUE;
}

// Reads the stored bytes, not the header's displayed text, so the heading comes back unchanged by
// the text conversion.
std::string CListCtrl::GetColumnHeading(int nCol) const {
    ListWidget* l = listOf(this);
    QTableWidgetItem* h = l && nCol >= 0 && nCol < l->columnCount() ? l->horizontalHeaderItem(nCol) : nullptr;
    if (!h) return {};
    const QByteArray b = h->data(kBytesRole).toByteArray();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// A negative image leaves LVIF_IMAGE out of the mask, so the cell stores no index and GetItemImage
// gives -1.
int CListCtrl::InsertItem(int nItem, const std::string& text, int nImage) {
    LVITEM item;
    item.mask = LVIF_TEXT | (nImage >= 0 ? LVIF_IMAGE : 0);
    item.iItem = nItem;
    item.text = text;
    item.iImage = nImage;
    return InsertItem(&item);
}

// Inserts a row and fills its first cell, returning the row used or -1. A list without columns is
// refused because text, image and lParam all live in the column 0 cell. The position is clamped:
// with 5 rows, 99 becomes 5 and -1 becomes 0.
int CListCtrl::InsertItem(const LVITEM* pItem) {
    ListWidget* l = listOf(this);
    if (!l || !pItem || pItem->iSubItem != 0 || l->columnCount() == 0) return -1;
    const int row = std::clamp(pItem->iItem, 0, l->rowCount());
    {
        QuietScope quiet;
        l->insertRow(row);
        // The whole row is given cells at once, so that every column takes its alignment and
        // column 0 its blank image.
        for (int c = 0; c < l->columnCount(); ++c) cell(l, row, c);
    }
    // Keeps the snapshot in step with the rows; the new row starts without any state.
    l->lastStates.insert(l->lastStates.begin() + row, 0);
    LVITEM rest = *pItem;
    rest.iItem = row;
    const UINT stateBits = rest.mask & LVIF_STATE;
    // State is taken out and applied last, so that a handler notified of the selection finds the
    // row's text, image and lParam already in place.
    rest.mask &= ~LVIF_STATE;
    SetItem(&rest);
    if (stateBits) SetItemState(row, pItem->state, pItem->stateMask);
    return row;
}

BOOL CListCtrl::DeleteItem(int nItem) {
    ListWidget* l = listOf(this);
    if (!l || nItem < 0 || nItem >= l->rowCount()) return FALSE;
    l->removeRow(nItem);
    // The rows below have moved up by one, so the snapshot is read anew rather than patched.
    l->syncNotifiedStates();
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
    ListWidget* l = listOf(this);
    if (!l) return FALSE;
    // Removes the rows but keeps the columns and their headings.
    l->setRowCount(0);
    l->lastStates.clear();
    return TRUE;
}

int CListCtrl::GetItemCount() const {
    ListWidget* l = listOf(this);
    return l ? l->rowCount() : 0;
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, const std::string& text) {
    LVITEM item;
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.iSubItem = nSubItem;
    item.text = text;
    return SetItem(&item);
}

std::string CListCtrl::GetItemText(int nItem, int nSubItem) const {
    LVITEM item;
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.iSubItem = nSubItem;
    return GetItem(&item) ? item.text : std::string();
}

// Writes only the parts named in the mask. It returns FALSE for a row or column out of range, but
// still TRUE when the parent vetoes a state change.
BOOL CListCtrl::SetItem(const LVITEM* pItem) {
    ListWidget* l = listOf(this);
    if (!l || !pItem || pItem->iItem < 0 || pItem->iItem >= l->rowCount() || pItem->iSubItem < 0 ||
        pItem->iSubItem >= l->columnCount())
        return FALSE;
    QTableWidgetItem* it = cell(l, pItem->iItem, pItem->iSubItem);
    // A cell set to what it shows already is left alone: a change repaints it.
    if (pItem->mask & LVIF_TEXT) {
        const QByteArray bytes(pItem->text.data(), static_cast<qsizetype>(pItem->text.size()));
        // The second test is for a new cell given an empty text: its missing bytes compare equal
        // to the empty ones, yet they still have to be stored so that the role becomes valid.
        if (it->data(kBytesRole).toByteArray() != bytes || !it->data(kBytesRole).isValid()) {
            it->setText(toQtLine(pItem->text));
            it->setData(kBytesRole, bytes);
        }
    }
    if (pItem->mask & LVIF_IMAGE) {
        const QVariant image = it->data(kImageRole);
        if (!image.isValid() || image.toInt() != pItem->iImage) {
            it->setData(kImageRole, pItem->iImage);
            showImage(l, it);
        }
    }
    // The lParam belongs to the row, so it is ignored when given for another column.
    if ((pItem->mask & LVIF_PARAM) && pItem->iSubItem == 0)
        it->setData(kDataRole, QVariant::fromValue<qlonglong>(pItem->lParam));
    // State also belongs to the row, so iSubItem makes no difference here. It comes last because
    // it can call the parent's handlers.
    if (pItem->mask & LVIF_STATE) SetItemState(pItem->iItem, pItem->state, pItem->stateMask);
    return TRUE;
}

BOOL CListCtrl::SetItem(int nItem, int nSubItem, UINT nMask, const char* text, int nImage, UINT nState,
                        UINT nStateMask, LPARAM lParam) {
    LVITEM item;
    item.mask = nMask;
    item.iItem = nItem;
    item.iSubItem = nSubItem;
    // A null text becomes an empty one, so with LVIF_TEXT in the mask it clears the cell.
    if (text) item.text = text;
    item.iImage = nImage;
    item.state = nState;
    item.stateMask = nStateMask;
    item.lParam = lParam;
    return SetItem(&item);
}

// Fills only the fields named in the mask and leaves the others as the caller had them. A cell
// never created reads as empty text and image -1.
BOOL CListCtrl::GetItem(LVITEM* pItem) const {
    ListWidget* l = listOf(this);
    if (!l || !pItem || pItem->iItem < 0 || pItem->iItem >= l->rowCount() || pItem->iSubItem < 0 ||
        pItem->iSubItem >= l->columnCount())
        return FALSE;
    QTableWidgetItem* it = l->item(pItem->iItem, pItem->iSubItem);
    if (pItem->mask & LVIF_TEXT) {
        const QByteArray b = it ? it->data(kBytesRole).toByteArray() : QByteArray();
        pItem->text.assign(b.constData(), static_cast<std::size_t>(b.size()));
    }
    if (pItem->mask & LVIF_IMAGE) {
        const QVariant v = it ? it->data(kImageRole) : QVariant();
        pItem->iImage = v.isValid() ? v.toInt() : -1;
    }
    if (pItem->mask & LVIF_PARAM) {
        // Read from column 0 whatever iSubItem is, matching where SetItem stores it.
        QTableWidgetItem* first = l->item(pItem->iItem, 0);
        pItem->lParam = first ? static_cast<LPARAM>(first->data(kDataRole).toLongLong()) : 0;
    }
    // The caller must set stateMask as well as LVIF_STATE; with a mask of 0 the state reads as 0.
    if (pItem->mask & LVIF_STATE) pItem->state = l->stateOf(pItem->iItem) & pItem->stateMask;
    return TRUE;
}

int CListCtrl::GetItemImage(int nItem, int nSubItem) const {
    LVITEM item;
    item.mask = LVIF_IMAGE;
    item.iItem = nItem;
    item.iSubItem = nSubItem;
    return GetItem(&item) ? item.iImage : -1;
}

BOOL CListCtrl::SetItemData(int nItem, DWORD data) {
    LVITEM item;
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    item.lParam = static_cast<LPARAM>(data);
    return SetItem(&item);
}

DWORD CListCtrl::GetItemData(int nItem) const {
    LVITEM item;
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    return GetItem(&item) ? static_cast<DWORD>(item.lParam) : 0;
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const {
    ListWidget* l = listOf(this);
    return l ? l->stateOf(nItem) & nMask : 0;
}

// Sets the state of one row, or of every row when nItem is -1. It first works out which other rows
// must give something up, then hands all of them to changeStates together. TRUE means the request
// was valid, not that the parent allowed it.
BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    ListWidget* l = listOf(this);
    if (!l || nItem < -1 || nItem >= l->rowCount()) return FALSE;
    std::vector<std::pair<int, UINT>> states;
    if (nItem == -1) {
        for (int r = 0; r < l->rowCount(); ++r) states.push_back({r, nState});
    } else {
        // One focused item; a single-selection list has one selected item.
        const bool single = (GetStyle() & zentrel::ui::style::LVS_SINGLESEL) != 0;
        for (int r = 0; r < l->rowCount(); ++r) {
            if (r == nItem) continue;
            // Starts from the row's full state and takes away only what moves to nItem. In a
            // single-selection list with row 0 selected and focused, selecting row 2 leaves row 0
            // focused only. Without LVS_SINGLESEL the other rows stay selected.
            UINT other = l->stateOf(r);
            if ((nMask & LVIS_FOCUSED) && (nState & LVIS_FOCUSED)) other &= ~LVIS_FOCUSED;
            if (single && (nMask & LVIS_SELECTED) && (nState & LVIS_SELECTED)) other &= ~LVIS_SELECTED;
            if (other != l->stateOf(r)) states.push_back({r, other});
        }
        // The order in this vector does not matter, since changeStates puts the losing rows first.
        states.push_back({nItem, nState});
    }
    l->changeStates(states, nMask);
    return TRUE;
}

// The search starts after nItem, so -1 begins at the first row, and passing each result back in
// walks through all matches until -1. When both flags are given a row must meet both; with
// neither, the next row is returned.
int CListCtrl::GetNextItem(int nItem, int nFlags) const {
    ListWidget* l = listOf(this);
    if (!l) return -1;
    for (int r = nItem + 1; r < l->rowCount(); ++r) {
        const UINT s = l->stateOf(r);
        if ((nFlags & LVNI_SELECTED) && !(s & LVIS_SELECTED)) continue;
        if ((nFlags & LVNI_FOCUSED) && !(s & LVIS_FOCUSED)) continue;
        return r;
    }
    return -1;
}

UINT CListCtrl::GetSelectedCount() const {
    ListWidget* l = listOf(this);
    UINT n = 0;
    // Counted by going through every row on each call; no running total is kept.
    if (l)
        for (int r = 0; r < l->rowCount(); ++r) n += (l->stateOf(r) & LVIS_SELECTED) ? 1 : 0;
    return n;
}

BOOL CListCtrl::EnsureVisible(int nItem, BOOL) {
    ListWidget* l = listOf(this);
    if (!l || nItem < 0 || nItem >= l->rowCount()) return FALSE;
    l->scrollTo(l->model()->index(nItem, 0));
    return TRUE;
}

BOOL CListCtrl::RedrawItems(int, int) {
    ListWidget* l = listOf(this);
    if (!l) return FALSE;
    // The view repaints each cell whose text or image changed when it changes; rows that did
    // not change are not painted (and their texts not laid out) again.
    return TRUE;
}

// Stores the pointer without taking ownership and returns the one it replaces. The image list must
// stay alive while it is attached, because later cell changes read from it.
CImageList* CListCtrl::SetImageList(CImageList* pImageList, int nImageListType) {
    ListWidget* l = listOf(this);
    if (!l) return nullptr;
    CImageList** slot = nImageListType == LVSIL_SMALL    ? &l->smallImages
                        : nImageListType == LVSIL_NORMAL ? &l->normalImages
                                                         : &l->stateImages;
    CImageList* previous = *slot;
    *slot = pImageList;
    if (nImageListType == LVSIL_SMALL) {
        if (pImageList) {
            const CSize size = pImageList->GetImageSize();
            // Has to come before the cells are refreshed, because their blank images take this
            // size. Removing the list leaves the last size in place.
            l->setIconSize(QSize(size.cx, size.cy));
        }
        // Cells hold copies of their pixmaps, so a new list shows only after each is set again.
        // Image indexes stored before the list was attached take effect here. The other two list
        // types are stored and change no cell.
        for (int r = 0; r < l->rowCount(); ++r)
            for (int c = 0; c < l->columnCount(); ++c)
                if (QTableWidgetItem* it = l->item(r, c)) showImage(l, it);
    }
    return previous;
}

// Any type other than small or normal means the state images, the same choice as in SetImageList.
CImageList* CListCtrl::GetImageList(int nImageListType) const {
    ListWidget* l = listOf(this);
    if (!l) return nullptr;
    return nImageListType == LVSIL_SMALL    ? l->smallImages
           : nImageListType == LVSIL_NORMAL ? l->normalImages
                                            : l->stateImages;
}
