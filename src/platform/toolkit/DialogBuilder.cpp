// Windows and controls built from dialog templates, in dialog units.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTabBar>
#include <algorithm>
#include <map>

#include "platform/toolkit/QtBridge.h"
#include "platform/toolkit/Widgets.h"

namespace zentrel::ui::detail {

namespace s = zentrel::ui::style;

// Starts from the application's font and replaces the family only when the wanted one is
// installed, compared without regard to case. A size of zero or less becomes 8 points.
QFont dialogFont(const std::string& family, int pointSize) {
    QFont font = QApplication::font();
    const QString wanted = QString::fromStdString(family);
    // The host's logical dialog fonts are not installed here; the desktop font stands in.
    if (!wanted.isEmpty() && wanted != "MS Shell Dlg" && wanted != "MS Shell Dlg 2" &&
        QFontDatabase::families().contains(wanted, Qt::CaseInsensitive))
        font.setFamily(wanted);
    font.setPointSize(pointSize > 0 ? pointSize : 8);
    return font;
}

// Measures the pixel size that dialog units are scaled by: x is the average letter width, y the
// font height. Four horizontal units make one x and eight vertical units one y. Results are kept
// per font key, so a font is measured once.
BaseUnits baseUnits(const QFont& font) {
    static std::map<QString, BaseUnits> cache;
    const QString key = font.key();
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const QFontMetrics fm(font);
    const int width =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Halving after adding one rounds the average of the 52 letters. A width of 338 gives 338 / 26
    // = 13, then 14 / 2 = 7.
    BaseUnits bu{(width / 26 + 1) / 2, fm.height()};
    if (bu.x <= 0) bu.x = 6;
    if (bu.y <= 0) bu.y = 13;
    cache[key] = bu;
    return bu;
}

// Multiplies in 64 bits so the product can't overflow, then rounds to nearest with halves going
// away from zero. 7 * 6 / 4 is 10.5 and gives 11; -7 gives -11. den must be positive.
static int mulDiv(int value, int num, int den) {
    const long long p = static_cast<long long>(value) * num;
    return static_cast<int>(p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den));
}

// Converts the edges, not the size, so that controls which touch in the template also touch in
// pixels. With bu.x = 6, x = 1 and cx = 1 the left edge is 2 and the right edge 3, a width of 1,
// although one unit converted alone would round to 2.
QRect dluToPixels(const BaseUnits& bu, int x, int y, int cx, int cy) {
    const int left = mulDiv(x, bu.x, 4), top = mulDiv(y, bu.y, 8);
    const int right = mulDiv(x + cx, bu.x, 4), bottom = mulDiv(y + cy, bu.y, 8);
    return QRect(left, top, right - left, bottom - top);
}

static std::string lower(std::string v) {
    // The parameter is an unsigned char because tolower is undefined for negative values other
    // than EOF, which a plain char above 0x7F can become.
    std::transform(v.begin(), v.end(), v.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return v;
}

// Packs the scroll code into the low word and the position into the high word, so only the low 16
// bits of the position travel: 60 arrives as 60, but -1 arrives as 65535. A handler that needs the
// full position has to ask the slider.
static void notifyScroll(QSlider* slider, UINT code, int pos) {
    const UINT message = slider->orientation() == Qt::Vertical ? WM_VSCROLL : WM_HSCROLL;
    notifyParent(slider, message, MAKEWPARAM(code, static_cast<unsigned>(pos) & 0xFFFF),
                 reinterpret_cast<LPARAM>(handleOf(slider)));
}

// Makes the widget for a button template and reports its kind. Group boxes return early, since
// they are no QAbstractButton and take neither the picture nor the click handler below. Types not
// named in the switch become push buttons.
static QWidget* makeButton(QWidget* parent, const ControlTemplate& c, ControlKind& kind) {
    const std::uint32_t type = c.style & s::BS_TYPEMASK;
    QAbstractButton* button = nullptr;
    bool autoToggle = true;
    switch (type) {
        case s::BS_CHECKBOX:
        case 0x5:  // 3-state
            // The manual types share the widget of their automatic twins; only autoToggle tells
            // the click handler apart.
            autoToggle = false;
            [[fallthrough]];
        case s::BS_AUTOCHECKBOX:
        case 0x6:  // auto 3-state
            button = new QCheckBox(parent);
            kind = ControlKind::CheckBox;
            break;
        case s::BS_RADIOBUTTON:
            autoToggle = false;
            [[fallthrough]];
        case s::BS_AUTORADIOBUTTON: {
            auto* radio = new QRadioButton(parent);
            radio->setAutoExclusive(false);  // groups follow the template's WS_GROUP marks
            button = radio;
            kind = ControlKind::RadioButton;
            break;
        }
        case s::BS_GROUPBOX: {
            kind = ControlKind::GroupBox;
            auto* box = new QGroupBox(parent);
            box->setFocusPolicy(Qt::NoFocus);
            return box;
        }
        default: {
            auto* push = new QPushButton(parent);
            push->setAutoDefault(false);
            // This sets Qt's own default flag. The Enter key doesn't depend on it: defaultButton
            // in the event router reads the style bits of the template.
            push->setDefault(type == s::BS_DEFPUSHBUTTON);
            button = push;
            kind = ControlKind::PushButton;
            break;
        }
    }
    if (c.style & (s::BS_ICON | s::BS_BITMAP)) {
        const int id = resolveResourceId(c.text);
        // BS_ICON wins when both bits are set. If no picture is found the button is left without
        // an icon.
        const QPixmap pm = (c.style & s::BS_ICON) ? iconPixmap(id, 32) : bitmapPixmap(id, QSize());
        if (!pm.isNull()) {
            button->setIcon(QIcon(pm));
            button->setIconSize(pm.size());
        }
    }
    QObject::connect(button, &QAbstractButton::clicked, button, [button, autoToggle](bool checked) {
        if (QuietScope::quiet()) return;
        // Qt has flipped the check by the time clicked is emitted, so a manual button is put back
        // before the parent hears of the click. A box that was off arrives here with checked =
        // true and is set to off again; the handler of BN_CLICKED then sees the old state.
        if (!autoToggle && button->isCheckable()) {
            QuietScope quiet;  // the program decides the check of a manual button
            button->setChecked(!checked);
        }
        sendCommand(button, BN_CLICKED);
    });
    if (kind == ControlKind::CheckBox || kind == ControlKind::RadioButton) button->setCheckable(true);
    return button;
}

// Sorts static controls into pictures, line or box frames, and text. Pictures and frames return
// early, so the text alignment, wrapping and sunken border below apply to text labels only.
static QWidget* makeStatic(QWidget* parent, const ControlTemplate& c, ControlKind& kind) {
    const std::uint32_t type = c.style & s::SS_TYPEMASK;
    if (type == s::SS_ICON || type == s::SS_BITMAP) {
        auto* label = new QLabel(parent);
        kind = ControlKind::Picture;
        const int id = resolveResourceId(c.text);
        if (type == s::SS_ICON) {
            // An icon control takes the icon's size unless it is told otherwise.
            label->setPixmap(iconPixmap(id, 32));
            label->setProperty("zentrel.icon", id);
        } else {
            // Only the id is noted for a bitmap; buildControls sets the pixmap once the label has
            // its place.
            label->setProperty("zentrel.bitmap", id);
        }
        label->setAlignment((c.style & s::SS_CENTERIMAGE) ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    if (type >= 0x4 && type <= 0x9 || type >= 0x10 && type <= 0x12) {
        auto* frame = new QFrame(parent);
        kind = ControlKind::Frame;
        // 0x10 gives a horizontal line and 0x11 a vertical one; the other types let in by the test
        // above become boxes. Those from 0x10 up are drawn sunken.
        frame->setFrameShape(type == 0x10 ? QFrame::HLine : type == 0x11 ? QFrame::VLine : QFrame::Box);
        frame->setFrameShadow(type >= 0x10 ? QFrame::Sunken : QFrame::Plain);
        return frame;
    }
    auto* label = new QLabel(parent);
    kind = ControlKind::Static;
    // Plain text keeps Qt from reading a caption with tags in it as rich text.
    label->setTextFormat(Qt::PlainText);
    Qt::Alignment align = Qt::AlignLeft;
    if (type == s::SS_CENTER) align = Qt::AlignHCenter;
    if (type == s::SS_RIGHT) align = Qt::AlignRight;
    align |= (c.style & s::SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
    label->setAlignment(align);
    // Only the three aligned text types wrap; other text types stay on one line and are cut off
    // when too narrow.
    label->setWordWrap(type == s::SS_LEFT || type == s::SS_CENTER || type == s::SS_RIGHT);
    if (c.style & s::SS_SUNKEN) {
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
    }
    return label;
}

// Multi-line edits are made and returned first, so password, alignment and length limit are set on
// single-line edits only.
static QWidget* makeEdit(QWidget* parent, const ControlTemplate& c, ControlKind& kind) {
    const bool border = (c.style & s::WS_BORDER) || (c.exStyle & (s::WS_EX_CLIENTEDGE | s::WS_EX_STATICEDGE));
    if (c.style & s::ES_MULTILINE) {
        auto* edit = new QPlainTextEdit(parent);
        kind = ControlKind::MultiLineEdit;
        edit->setReadOnly(c.style & s::ES_READONLY);
        edit->setFrameShape(border ? QFrame::StyledPanel : QFrame::NoFrame);
        // textChanged fires for text set by code as well as for typing, and this handler has no
        // quiet check of its own.
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit] { sendCommand(edit, EN_CHANGE); });
        return edit;
    }
    auto* edit = new QLineEdit(parent);
    kind = ControlKind::Edit;
    edit->setFrame(border);
    edit->setReadOnly(c.style & s::ES_READONLY);
    if (c.style & s::ES_PASSWORD) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setProperty("zentrel.passwordChar", int('*'));
    }
    if (c.style & s::ES_RIGHT)
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    else if (c.style & s::ES_CENTER)
        edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The host's default limit; DDV_MaxChars and SetLimitText narrow it.
    edit->setMaxLength(32767);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { sendCommand(edit, EN_CHANGE); });
    return edit;
}

// Makes the combo box and, when it has a text field, links that field to it. Selection and typing
// are reported to the parent under the combo's own notification codes.
static QWidget* makeCombo(QWidget* parent, const ControlTemplate& c, ControlKind& kind) {
    auto* combo = new ComboWidget(parent);
    kind = ControlKind::Combo;
    const std::uint32_t type = c.style & 0x3;
    combo->setEditable(type == s::CBS_DROPDOWN || type == 0x1);
    // Without this Qt would add the typed text to the list when Enter is pressed in the field.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->sorted = (c.style & s::CBS_SORT) != 0;
    combo->setMaxVisibleItems(12);
    // currentIndexChanged also fires when code changes the selection, so code that must not raise
    // CBN_SELCHANGE needs a QuietScope around the change.
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo](int) {
        if (!QuietScope::quiet()) sendCommand(combo, CBN_SELCHANGE);
    });
    if (QLineEdit* edit = combo->lineEdit()) {
        edit->setMaxLength(32767);
        QObject::connect(edit, &QLineEdit::textEdited, combo, [combo](const QString&) {
            if (!QuietScope::quiet()) sendCommand(combo, CBN_EDITCHANGE);
        });
        // Focus and keys go to the inner field, and the event router skips widgets without a
        // record. The field therefore gets one with the combo's id, and proxyOf names the combo it
        // stands for.
        registerWidget(edit, ControlKind::Edit, c.id, 0, 0).proxyOf = combo;
    }
    return combo;
}

static QWidget* makeList(QWidget* parent, const ControlTemplate& c, ControlKind& kind) {
    auto* list = new ListWidget(parent);
    kind = ControlKind::ListView;
    if (c.style & 0x4000) list->horizontalHeader()->hide();  // LVS_NOCOLUMNHEADER
    const bool border = (c.style & s::WS_BORDER) || (c.exStyle & s::WS_EX_CLIENTEDGE);
    list->setFrameShape(border ? QFrame::StyledPanel : QFrame::NoFrame);
    if (c.style & s::LVS_SHOWSELALWAYS) {
        // The selected row is drawn as selected also while the list or its window has no focus.
        QPalette p = list->palette();
        for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
            p.setBrush(QPalette::Inactive, role, p.brush(QPalette::Active, role));
        list->setPalette(p);
    }
    // Mouse events of a Qt scroll area arrive at its viewport, so the viewport needs a record of
    // its own that points back to the list.
    registerWidget(list->viewport(), ControlKind::Other, c.id, 0, 0).proxyOf = list;
    return list;
}

// Turns Qt's slider signals into the scroll messages of a track bar. Steps, pages and drags come
// through actionTriggered, the end of a drag through sliderReleased; the keys that move a slider
// are handled by sliderKey instead.
static QWidget* makeSlider(QWidget* parent, const ControlTemplate& c, ControlKind& kind) {
    auto* slider = new QSlider((c.style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
    kind = ControlKind::Slider;
    // The host's track bar: minimum at the left or top, 0-100, line 1, page a fifth.
    if (c.style & TBS_VERT) slider->setInvertedAppearance(true);
    slider->setRange(0, 100);
    slider->setSingleStep(1);
    slider->setPageStep(20);
    slider->setTracking(true);
    // The first matching style wins: no ticks, then both sides, then one side. Qt uses the same
    // values for above and left and for below and right, so the last branch serves vertical
    // sliders too.
    if (c.style & s::TBS_NOTICKS)
        slider->setTickPosition(QSlider::NoTicks);
    else if (c.style & s::TBS_BOTH)
        slider->setTickPosition(QSlider::TicksBothSides);
    else if (c.style & s::TBS_AUTOTICKS)
        slider->setTickPosition((c.style & 0x4) ? QSlider::TicksAbove : QSlider::TicksBelow);
    QObject::connect(slider, &QAbstractSlider::actionTriggered, slider, [slider](int action) {
        if (QuietScope::quiet()) return;
        UINT code;
        switch (action) {
            case QAbstractSlider::SliderSingleStepSub:
                code = TB_LINEUP;
                break;
            case QAbstractSlider::SliderSingleStepAdd:
                code = TB_LINEDOWN;
                break;
            case QAbstractSlider::SliderPageStepSub:
                code = TB_PAGEUP;
                break;
            case QAbstractSlider::SliderPageStepAdd:
                code = TB_PAGEDOWN;
                break;
            case QAbstractSlider::SliderToMinimum:
                code = TB_TOP;
                break;
            case QAbstractSlider::SliderToMaximum:
                code = TB_BOTTOM;
                break;
            case QAbstractSlider::SliderMove:
                code = TB_THUMBTRACK;
                break;
            default:
                return;
        }
        // The position is already where the action takes it; the value follows afterwards.
        notifyScroll(slider, code, slider->sliderPosition());
        // A step is complete at once and gets its TB_ENDTRACK here. From 40, a page down sends
        // TB_PAGEDOWN with 60, then TB_ENDTRACK with 60. A thumb movement may go on, so its end is
        // left to sliderReleased.
        if (code != TB_THUMBTRACK) notifyScroll(slider, TB_ENDTRACK, slider->sliderPosition());
    });
    QObject::connect(slider, &QAbstractSlider::sliderReleased, slider, [slider] {
        if (QuietScope::quiet()) return;
        notifyScroll(slider, TB_THUMBPOSITION, slider->sliderPosition());
        notifyScroll(slider, TB_ENDTRACK, slider->sliderPosition());
    });
    return slider;
}

// Moves the slider for a navigation key and sends the matching code followed by TB_ENDTRACK. Both
// are sent even if the slider was already at its limit. Other keys return before anything is
// changed.
void sliderKey(QSlider* slider, int key) {
    int pos = slider->sliderPosition();
    UINT code;
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            code = TB_LINEUP, pos -= slider->singleStep();
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            code = TB_LINEDOWN, pos += slider->singleStep();
            break;
        case Qt::Key_PageUp:
            code = TB_PAGEUP, pos -= slider->pageStep();
            break;
        case Qt::Key_PageDown:
            code = TB_PAGEDOWN, pos += slider->pageStep();
            break;
        case Qt::Key_Home:
            code = TB_TOP, pos = slider->minimum();
            break;
        case Qt::Key_End:
            code = TB_BOTTOM, pos = slider->maximum();
            break;
        default:
            return;
    }
    {
        // With tracking on, setSliderPosition raises actionTriggered with SliderMove. The quiet
        // scope holds that back, or the parent would get an extra TB_THUMBTRACK before the real
        // code.
        QuietScope quiet;
        // A step may overshoot: page down from 95 asks for 115 and ends at 100.
        slider->setSliderPosition(std::clamp(pos, slider->minimum(), slider->maximum()));
    }
    notifyScroll(slider, code, slider->sliderPosition());
    notifyScroll(slider, TB_ENDTRACK, slider->sliderPosition());
}

// Picks the maker by window class name, ignoring case, so "Button" and "BUTTON" are the same. It
// returns a widget for an unknown class too, a framed box of kind Other, which lets buildControls
// go on without a null check.
static QWidget* makeControl(QWidget* parent, const ControlTemplate& c, ControlKind& kind) {
    const std::string cls = lower(c.className);
    if (cls == "button") return makeButton(parent, c, kind);
    if (cls == "static") return makeStatic(parent, c, kind);
    if (cls == "edit") return makeEdit(parent, c, kind);
    if (cls == "combobox") return makeCombo(parent, c, kind);
    if (cls == "syslistview32") return makeList(parent, c, kind);
    if (cls == "msctls_trackbar32") return makeSlider(parent, c, kind);
    if (cls == "msctls_progress32") {
        auto* bar = new QProgressBar(parent);
        kind = ControlKind::Progress;
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    if (cls == "systabcontrol32") {
        kind = ControlKind::Tab;
        return new QTabBar(parent);
    }
    kind = ControlKind::Other;
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

// The height of a combo box's closed field, the same for every box of a font and kind.
static int comboHeight(QComboBox* combo) {
    // The first combo box of a font and kind is measured and later ones reuse its height. The font
    // must therefore be in effect before this is called.
    static std::map<std::pair<QString, bool>, int> cache;
    const auto key = std::make_pair(combo->font().key(), combo->isEditable());
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, combo->sizeHint().height()).first;
    return it->second;
}

// Creates the controls in template order, and that order carries meaning: it decides which text
// names which control and where radio groups begin and end.
void buildControls(QWidget* parent, const DialogTemplate& tpl, const BaseUnits& bu) {
    // Held for the whole build, so that filling in the controls doesn't trigger the handlers that
    // check for quiet.
    QuietScope quiet;
    QButtonGroup* group = nullptr;
    std::vector<QWidget*> behind;
    QWidget* label = nullptr;  // a static text right before a control names it
    for (const ControlTemplate& c : tpl.controls) {
        ControlKind kind = ControlKind::None;
        QWidget* w = makeControl(parent, c, kind);
        WidgetInfo& info = registerWidget(w, kind, c.id, c.style, c.exStyle);
        // Only the control directly after a static text takes its name from it. In the order text,
        // edit, edit the first edit is named and the second is not, because label is cleared again
        // below.
        if (label && (kind == ControlKind::Edit || kind == ControlKind::MultiLineEdit || kind == ControlKind::Combo ||
                      kind == ControlKind::ListView || kind == ControlKind::Slider || kind == ControlKind::Progress))
            labelControl(label, w);
        label = kind == ControlKind::Static ? w : nullptr;
        QRect r = dluToPixels(bu, c.x, c.y, c.cx, c.cy);
        if (kind == ControlKind::Combo)
            r.setHeight(comboHeight(static_cast<QComboBox*>(w)));  // cy: dropped height
        w->setGeometry(r);
        // The mark on a control of any kind closes the current group, and the next automatic radio
        // button opens a new one. With radio A (marked), radio B, check box (marked), radio C, the
        // groups are A with B, and C alone.
        if (c.style & s::WS_GROUP) group = nullptr;
        // Manual radio buttons join no group, since a Qt group would change their checks by
        // itself.
        if (kind == ControlKind::RadioButton && (c.style & s::BS_TYPEMASK) == s::BS_AUTORADIOBUTTON) {
            if (!group) {
                group = new QButtonGroup(parent);
                group->setExclusive(true);
            }
            group->addButton(static_cast<QAbstractButton*>(w));
            info.radioGroup = group;
        }
        if (kind == ControlKind::GroupBox || kind == ControlKind::Frame) behind.push_back(w);
        // Display-only kinds never take the focus. The others can be clicked into, but only those
        // with WS_TABSTOP are reached with the Tab key.
        if (kind == ControlKind::Static || kind == ControlKind::Picture || kind == ControlKind::GroupBox ||
            kind == ControlKind::Frame || kind == ControlKind::Progress)
            w->setFocusPolicy(Qt::NoFocus);
        else
            w->setFocusPolicy((c.style & s::WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        // The text of a picture is a reference to its resource, not a caption, so it is not set as
        // text.
        if (kind != ControlKind::Picture && !c.text.empty()) setControlText(w, c.text);
        if (kind == ControlKind::Picture && (c.style & s::SS_TYPEMASK) == s::SS_BITMAP) {
            const QPixmap pm = bitmapPixmap(resolveResourceId(c.text), QSize());
            if (!pm.isNull()) static_cast<QLabel*>(w)->setPixmap(pm);
        }
        if (c.style & s::WS_DISABLED) w->setEnabled(false);
        // The explicit hide() is needed because Qt shows children along with their parent unless
        // they were hidden themselves.
        if (!(c.style & s::WS_VISIBLE)) w->hide();
    }
    // Group boxes and frames stay behind the controls they surround.
    for (QWidget* w : behind) w->lower();
}

// Builds either a page inside parentWidget, which takes only its size from the template's
// rectangle, or a top-level window with frame, caption and position. The window is returned
// hidden; showing it is up to the caller.
QWidget* buildDialog(const DialogTemplate& tpl, QWidget* parentWidget, bool child) {
    QWidget* w = nullptr;
    if (child) {
        w = new QWidget(parentWidget);
    } else {
        // With this hint Qt adds no title bar parts by default, so the window has just those the
        // template's style asks for.
        Qt::WindowFlags flags = Qt::CustomizeWindowHint;
        // WS_CAPTION consists of two bits, one of which is WS_BORDER. Comparing with the full mask
        // keeps a window with only a border from getting a title bar.
        if ((tpl.style & s::WS_CAPTION) == s::WS_CAPTION) {
            flags |= Qt::Dialog | Qt::WindowTitleHint;
            if (tpl.style & s::WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (tpl.style & s::WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
            if (tpl.style & s::WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
        } else {
            flags |= Qt::Tool | Qt::FramelessWindowHint;
        }
        w = new QWidget(parentWidget ? parentWidget->window() : nullptr, flags);
        // Closing must not delete the widget: the event router turns the close into WM_CLOSE and
        // leaves the outcome to the dialog object.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    const QFont font = dialogFont(tpl.fontName, tpl.fontSize);
    // Set before the controls are made so that they inherit it; comboHeight reads the font from
    // the combo box. The units below come from the same font, so text and layout scale together.
    w->setFont(font);
    const BaseUnits bu = baseUnits(font);
    registerWidget(w, ControlKind::Window, tpl.id, tpl.style, tpl.exStyle);
    // With units of 6 by 13, a template of 200 by 100 at the origin becomes 300 by 163 pixels.
    const QRect r = dluToPixels(bu, tpl.x, tpl.y, tpl.cx, tpl.cy);
    if (child) {
        w->setGeometry(0, 0, r.width(), r.height());
    } else {
        if (!(tpl.style & s::WS_THICKFRAME))
            w->setFixedSize(r.size());
        else
            w->resize(r.size());
        setControlText(w, tpl.caption);
        // Centred on the owner, else on the screen, as the host places a dialog.
        QRect around;
        if (parentWidget && parentWidget->window()->isVisible())
            around = parentWidget->window()->frameGeometry();
        else if (QScreen* screen = QGuiApplication::primaryScreen())
            around = screen->availableGeometry();
        // If there is neither a visible owner nor a screen, around stays invalid and the window
        // system chooses the place.
        if (around.isValid()) w->move(around.center() - QPoint(r.width() / 2, r.height() / 2));
    }
    buildControls(w, tpl, bu);
    return w;
}

}  // namespace zentrel::ui::detail
