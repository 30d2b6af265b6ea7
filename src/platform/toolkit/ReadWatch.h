#pragma once
// A descriptor watched on the event loop: the callback runs whenever it is readable, in the
// main loop and in every modal loop (dialogs, message boxes, menus), so a control socket is
// served while any window runs its own loop. While the callback runs, the descriptor is not
// watched: a modal loop the callback itself opens does not call it again.
#include <functional>
#include <memory>

namespace zentrel::ui {

class ReadWatch {
public:
    ReadWatch(int fd, std::function<void()> onReadable);
    ~ReadWatch();
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zentrel::ui
