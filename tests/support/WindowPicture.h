#pragma once
// A window's picture in a screenshot test: drawn (not blank: many colours) and, when
// $ZENTREL_SCREENSHOT_DIR is set, kept there as `fileName`. Needs Qt Gui and the toolkit.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/toolkit/Screenshot.h"

namespace zentrel::test {

inline void ExpectPicture(const CWnd& wnd, const std::string& fileName) {
    const auto png = WindowImagePng(wnd);
    ASSERT_TRUE(png) << fileName;
    QImage image;
    ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size())))
        << fileName;
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8u) << fileName;
    if (const char* dir = std::getenv("ZENTREL_SCREENSHOT_DIR")) {
        EXPECT_TRUE(SaveWindowImage(wnd, std::string(dir) + "/" + fileName)) << fileName;
    }
}

}  // namespace zentrel::test
