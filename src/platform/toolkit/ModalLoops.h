#pragma once
// The modal loops that run now, outermost first: every dialog and sheet run with DoModal and
// every message box. A program that must end while some are open (Exit, a signal) ends them
// unanswered from the inside out and waits until they have returned, so that no window is
// destroyed under a handler still waiting in one of them.
#include <cstddef>
#include <functional>

namespace zentrel::ui {

// One running modal loop, for its lifetime. `endUnanswered` ends it as its Cancel (or its
// close box) would; it is called at most once, at once when loops are being ended already.
class ModalLoop {
public:
    explicit ModalLoop(std::function<void()> endUnanswered);
    ~ModalLoop();
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;
    bool endedUnanswered() const { return m_bEnded; }

private:
    friend void endModalLoops(std::size_t keep);
    void End();
    std::function<void()> m_end;
    bool m_bEnded = false;
};

// How many modal loops run now.
std::size_t modalLoopDepth();
// Ends every loop but the outermost `keep`, innermost first, and every one that opens later,
// until stopEndingModalLoops(); a message box asked for meanwhile is answered with its safe
// button without being shown.
void endModalLoops(std::size_t keep);
bool endingModalLoops();
void stopEndingModalLoops();

}  // namespace zentrel::ui
