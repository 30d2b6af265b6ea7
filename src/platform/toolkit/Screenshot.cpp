/*
 * Draws a window's widget into a PNG held in memory and can store those bytes in a file. The
 * picture is complete before the file is opened, so a missing widget or a failed encoding leaves
 * an existing file as it was.
 */
#include "platform/toolkit/Screenshot.h"

#include <QBuffer>
#include <QFile>
#include <QPixmap>

#include "platform/toolkit/QtBridge.h"

std::optional<std::string> WindowImagePng(const CWnd& wnd) {
    QWidget* w = zentrel::ui::detail::widgetOf(&wnd);
    if (!w) return std::nullopt;
    w->ensurePolished();
    const QPixmap pm = w->grab();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!pm.save(&buffer, "PNG")) return std::nullopt;
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

BOOL SaveWindowImage(const CWnd& wnd, const std::string& path) {
    const auto png = WindowImagePng(wnd);
    if (!png) return FALSE;
    QFile file(QString::fromStdString(path));
    // Truncating first means a smaller picture leaves no tail of an older, larger one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return FALSE;
    const auto written = file.write(png->data(), static_cast<qint64>(png->size()));
    return written == static_cast<qint64>(png->size()) ? TRUE : FALSE;
}
