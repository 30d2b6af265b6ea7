#pragma once
// Pictures of windows: a PNG of any window as it is drawn now, shown or not.
#include <functional>
#include <optional>
#include <string>

#include "platform/toolkit/ToolkitTypes.h"

class CWnd;

// PNG bytes, or nullopt when the window is gone.
std::optional<std::string> WindowImagePng(const CWnd& wnd);
// Writes the PNG to a file; FALSE when the window is gone or the file cannot be written.
BOOL SaveWindowImage(const CWnd& wnd, const std::string& path);
// Calls `then` once the window shows what its own timer put in it: at once when one of its
// timers has run since it was started (or it runs none), otherwise right after its next timer
// message, or when it is destroyed first. No timer is ever fired out of turn.
void WhenRefreshed(const CWnd& wnd, std::function<void()> then);
