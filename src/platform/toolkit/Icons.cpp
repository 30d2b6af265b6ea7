// Icons and bitmaps of the resource script, drawn from their SVG files.
#include <QByteArray>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <map>
#include <tuple>

#include "platform/toolkit/QtBridge.h"
#include "platform/toolkit/WinApp.h"

namespace zentrel::ui::detail {

int iconIdOf(HICON h) {
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(h));
}
// An icon handle is the resource id itself cast to a pointer, so nothing is allocated or freed; an
// id of 0 or below gives the null handle, which iconIdOf turns back into 0.
HICON iconHandle(int resourceId) {
    return resourceId > 0 ? reinterpret_cast<HICON>(static_cast<std::uintptr_t>(resourceId)) : nullptr;
}

// Accepts a number or a symbol name, with or without surrounding quotes: "101" in quotes gives
// 101, while a name not in the symbol table gives 0. The limit of eight digits keeps std::stoi
// within an int; a longer run of digits is looked up as a name.
int resolveResourceId(const std::string& text) {
    std::string t = text;
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    if (!t.empty() && t.find_first_not_of("0123456789") == std::string::npos && t.size() < 9)
        return std::stoi(t);
    const auto& symbols = zentrel::ui::resources().symbols;
    auto it = symbols.find(t);
    return it == symbols.end() ? 0 : it->second;
}

// Gives a null pixmap when the file is missing or is not valid SVG. An invalid or empty size means
// the drawing's own default size.
static QPixmap render(std::string_view file, QSize size) {
    const std::string_view svg = zentrel::ui::resourceFile(file);
    if (svg.empty()) return {};
    QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
    if (!renderer.isValid()) return {};
    if (!size.isValid() || size.isEmpty()) size = renderer.defaultSize();
    if (size.isEmpty()) return {};
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    renderer.render(&painter);
    return pm;
}

// Draws a square icon once per size. A failed drawing is cached too, as a null pixmap, so it is
// not tried again until the key changes.
QPixmap iconPixmap(int resourceId, int size) {
    const auto& icons = zentrel::ui::resources().icons;
    auto it = icons.find(resourceId);
    if (it == icons.end()) return {};
    const std::string_view content = zentrel::ui::resourceFile(it->second);
    // Keyed by file and content, so that a test installing other resources sees its own.
    using Key = std::tuple<std::string, std::size_t, const void*, int>;
    static std::map<Key, QPixmap> cache;
    const Key key{it->second, content.size(), content.data(), size};
    if (auto c = cache.find(key); c != cache.end()) return c->second;
    QPixmap pm = render(it->second, QSize(size, size));
    cache[key] = pm;
    return pm;
}

QPixmap bitmapPixmap(int resourceId, QSize size) {
    const auto& bitmaps = zentrel::ui::resources().bitmaps;
    auto it = bitmaps.find(resourceId);
    if (it == bitmaps.end()) return {};
    return render(it->second, size);
}

}  // namespace zentrel::ui::detail

// Only looks the id up in the icon table; the SVG is not read until iconPixmap draws it.
HICON AfxLoadIcon(UINT nID) {
    const auto& icons = zentrel::ui::resources().icons;
    return icons.count(static_cast<int>(nID)) ? zentrel::ui::detail::iconHandle(static_cast<int>(nID))
                                              : nullptr;
}

int IconResourceId(HICON hIcon) {
    return zentrel::ui::detail::iconIdOf(hIcon);
}
