#pragma once
// Pictures of windows: a PNG of any window as it is drawn now, shown or not.
#include <optional>
#include <string>

#include "platform/toolkit/ToolkitTypes.h"

class CWnd;

// PNG bytes, or nullopt when the window is gone.
std::optional<std::string> WindowImagePng(const CWnd& wnd);
// Writes the PNG to a file; FALSE when the window is gone or the file cannot be written.
BOOL SaveWindowImage(const CWnd& wnd, const std::string& path);
