#pragma once
// Private to the toolkit: the few Qt widget classes the controls need beyond Qt's own.
#include <QComboBox>
#include <QItemSelectionModel>
#include <QTableWidget>

class CImageList;

namespace zentrel::ui::detail {

// A combo box that tells its parent before the list drops down and keeps a dropped width.
class ComboWidget : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override;
    void hidePopup() override;
    int droppedWidth = 0;  // 0: as wide as the box
    bool sorted = false;
};

// The report view of a list control.
class ListWidget : public QTableWidget {
public:
    explicit ListWidget(QWidget* parent);
    DWORD extendedStyle = 0;
    CImageList* smallImages = nullptr;
    CImageList* normalImages = nullptr;
    CImageList* stateImages = nullptr;
    // Selection and focus changes go through here so that the parent can veto them
    // (LVN_ITEMCHANGING) and hears of them afterwards (LVN_ITEMCHANGED).
    bool changeStates(const std::vector<std::pair<int, UINT>>& newStates, UINT mask);
    UINT stateOf(int row) const;
    void syncNotifiedStates();
    std::vector<UINT> lastStates;  // per row, as last notified

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    int rowAt(QPoint pos) const;
    void notifyClick(int code, QPoint pos);
};

}  // namespace zentrel::ui::detail
