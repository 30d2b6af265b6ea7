/*
 * Keeps the running modal loops in order of construction and ends them from the newest back.
 */
#include "platform/toolkit/ModalLoops.h"

#include <algorithm>
#include <vector>

namespace zentrel::ui {
namespace {

std::vector<ModalLoop*>& loops() {
    static std::vector<ModalLoop*> running;
    return running;
}

bool g_bEnding = false;
std::size_t g_nKeep = 0;

}  // namespace

ModalLoop::ModalLoop(std::function<void()> endUnanswered) : m_end(std::move(endUnanswered)) {
    loops().push_back(this);
    // The loop is already in the list and counts itself: with keep 1, a second loop makes the size
    // 2 and ends at once.
    if (g_bEnding && loops().size() > g_nKeep) End();
}

ModalLoop::~ModalLoop() {
    auto& all = loops();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void ModalLoop::End() {
    if (m_bEnded) return;
    // Set before the callback, so a nested call does nothing.
    m_bEnded = true;
    if (m_end) m_end();
}

std::size_t modalLoopDepth() {
    return loops().size();
}

void endModalLoops(std::size_t keep) {
    g_bEnding = true;
    g_nKeep = keep;
    // A copy: ending one may end or open others.
    const std::vector<ModalLoop*> now = loops();
    // With three loops and keep 1, this ends index 2, then 1.
    for (std::size_t i = now.size(); i-- > keep;)
        if (std::find(loops().begin(), loops().end(), now[i]) != loops().end()) now[i]->End();
}

bool endingModalLoops() {
    return g_bEnding;
}

void stopEndingModalLoops() {
    g_bEnding = false;
    g_nKeep = 0;
}

}  // namespace zentrel::ui
