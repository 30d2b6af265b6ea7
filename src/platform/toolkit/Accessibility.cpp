// What a screen reader announces: controls named by the label that stands before them (or by
// their own text, which Qt's interfaces already give), list views by their label with their
// headers as column headers, dialogs and pages with their roles.
#include <QAccessible>
#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QRegularExpression>
#include <QComboBox>
#include <QLabel>

#include "platform/toolkit/QtBridge.h"

namespace zentrel::ui::detail {

void labelControl(QWidget* label, QWidget* control) {
    WidgetInfo* info = infoOf(label);
    auto* text = qobject_cast<QLabel*>(label);
    if (!info || !text) return;
    info->labelFor = control;
    control->setAccessibleName(text->text());
}

namespace {

// A combo box named by its label, its value the selected row's text (Qt's own interface names
// a combo box by its value on this platform).
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::ComboBox) {}
    QString text(QAccessible::Text t) const override {
        auto* combo = static_cast<QComboBox*>(widget());
        if (t == QAccessible::Value) return combo->currentText();
        if (t == QAccessible::Name && !combo->accessibleName().isEmpty()) return combo->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

// A radio button of the template's groups (Qt names a checkable button that is not exclusive by
// itself a check box).
class RadioAccessible : public QAccessibleWidget {
public:
    explicit RadioAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::RadioButton) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            QString name = static_cast<QAbstractButton*>(widget())->text();
            return name.remove(QRegularExpression("&(?!&)"));
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<QAbstractButton*>(widget())->isChecked();
        return s;
    }
};

QAccessibleInterface* toolkitInterface(const QString&, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* w = static_cast<QWidget*>(object);
    WidgetInfo* info = infoOf(w);
    if (!info || info->proxyOf) return nullptr;
    switch (info->kind) {
        case ControlKind::Window:
            // A template's window is a dialog; one inside another window is a property page.
            return new QAccessibleWidget(w, w->isWindow() ? QAccessible::Dialog : QAccessible::PropertyPage);
        case ControlKind::Combo:
            return new ComboAccessible(w);
        case ControlKind::RadioButton:
            return new RadioAccessible(w);
        default:
            return nullptr;  // Qt's own interfaces
    }
}

}  // namespace

void installAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(toolkitInterface);
}

}  // namespace zentrel::ui::detail
