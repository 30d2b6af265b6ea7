#include "platform/clock/Clock.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

namespace zentrel::clock {
namespace {

// The timer table both clocks share: due time, period, callback, in start order per id.
struct TimerTable {
    struct Timer {
        Millis period;
        Millis due;
        TimerCallback cb;
    };
    std::map<TimerId, Timer> timers;  // ids grow, so map order is start order
    TimerId nextId = 1;

    TimerId start(Millis now, Millis period, TimerCallback cb) {
        if (period < 1) period = 1;
        TimerId id = nextId++;
        if (nextId == 0) nextId = 1;
        timers.emplace(id, Timer{period, now + period, std::move(cb)});
        return id;
    }
    bool kill(TimerId id) { return timers.erase(id) > 0; }
    Millis nextDue() const {
        Millis best = -1;
        for (const auto& [id, t] : timers)
            if (best < 0 || t.due < best) best = t.due;
        return best;
    }
    // The earliest timer due at or before `limit`; 0 when none.
    TimerId earliestDue(Millis limit) const {
        TimerId best = 0;
        Millis bestDue = 0;
        for (const auto& [id, t] : timers) {
            if (t.due > limit) continue;
            if (best == 0 || t.due < bestDue) {
                best = id;
                bestDue = t.due;
            }
        }
        return best;
    }
    // Reschedules the timer and runs its callback; the callback may kill or start timers.
    void fire(TimerId id) {
        auto it = timers.find(id);
        if (it == timers.end()) return;
        it->second.due += it->second.period;
        TimerCallback cb = it->second.cb;  // a copy: the callback may kill its own timer
        cb(id);
    }
};

}  // namespace

struct VirtualClock::Impl {
    Millis now = 0;
    TimerTable table;
};

VirtualClock::VirtualClock() : impl_(std::make_unique<Impl>()) {}
VirtualClock::~VirtualClock() = default;
Millis VirtualClock::now() const { return impl_->now; }
TimerId VirtualClock::start(Millis period, TimerCallback cb) {
    return impl_->table.start(impl_->now, period, std::move(cb));
}
bool VirtualClock::kill(TimerId id) { return impl_->table.kill(id); }
Millis VirtualClock::nextDue() const { return impl_->table.nextDue(); }
std::size_t VirtualClock::activeTimers() const { return impl_->table.timers.size(); }

void VirtualClock::advance(Millis ms) {
    const Millis target = impl_->now + (ms < 0 ? 0 : ms);
    for (;;) {
        TimerId id = impl_->table.earliestDue(target);
        if (id == 0) break;
        impl_->now = std::max(impl_->now, impl_->table.timers.at(id).due);
        impl_->table.fire(id);
    }
    // An advance nested in a callback (a test driving a modal loop) may have gone further.
    impl_->now = std::max(impl_->now, target);
}

struct RealClock::Impl {
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    TimerTable table;
};

RealClock::RealClock() : impl_(std::make_unique<Impl>()) {}
RealClock::~RealClock() = default;
Millis RealClock::now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 impl_->origin)
        .count();
}
TimerId RealClock::start(Millis period, TimerCallback cb) { return impl_->table.start(now(), period, std::move(cb)); }
bool RealClock::kill(TimerId id) { return impl_->table.kill(id); }
Millis RealClock::nextDue() const { return impl_->table.nextDue(); }

int RealClock::runDue() {
    const Millis limit = now();
    int ran = 0;
    // Each timer fires at most once per call, so a short period cannot starve the loop.
    std::vector<TimerId> due;
    for (const auto& [id, t] : impl_->table.timers)
        if (t.due <= limit) due.push_back(id);
    for (TimerId id : due) {
        auto it = impl_->table.timers.find(id);
        // Gone, or fired already by a run nested in an earlier callback (a modal loop).
        if (it == impl_->table.timers.end() || it->second.due > limit) continue;
        if (it->second.due + it->second.period <= limit) it->second.due = limit;  // skip missed periods
        impl_->table.fire(id);
        ++ran;
    }
    return ran;
}

namespace {

Clock*& installed() {
    static Clock* c = nullptr;
    return c;
}

struct WindowTimerKey {
    OwnerId owner;
    std::uint32_t id;
    bool operator<(const WindowTimerKey& o) const {
        return owner != o.owner ? std::less<OwnerId>()(owner, o.owner) : id < o.id;
    }
};

struct WindowTimerEntry {
    Clock* clock;
    TimerId timer;
    std::function<void(std::uint32_t)> cb;
};

std::map<WindowTimerKey, WindowTimerEntry>& windowTimers() {
    static std::map<WindowTimerKey, WindowTimerEntry> m;
    return m;
}

}  // namespace

Clock& current() {
    static RealClock real;
    Clock* c = installed();
    return c ? *c : real;
}

void setCurrent(Clock* clock) {
    installed() = clock;
    windowTimers().clear();  // timers of the previous clock died with it
}

void setWindowTimer(OwnerId owner, std::uint32_t id, Millis period, std::function<void(std::uint32_t)> cb) {
    killWindowTimer(owner, id);
    Clock& c = current();
    TimerId t = c.start(period, [cb, id](TimerId) { cb(id); });
    windowTimers()[{owner, id}] = {&c, t, std::move(cb)};
}

bool killWindowTimer(OwnerId owner, std::uint32_t id) {
    auto& m = windowTimers();
    auto it = m.find({owner, id});
    if (it == m.end()) return false;
    it->second.clock->kill(it->second.timer);
    m.erase(it);
    return true;
}

void killWindowTimers(OwnerId owner) {
    auto& m = windowTimers();
    for (auto it = m.begin(); it != m.end();) {
        if (it->first.owner == owner) {
            it->second.clock->kill(it->second.timer);
            it = m.erase(it);
        } else {
            ++it;
        }
    }
}

void fireWindowTimersNow(OwnerId owner) {
    // Copies first: a callback may kill or restart timers of its owner.
    std::vector<std::pair<std::uint32_t, std::function<void(std::uint32_t)>>> due;
    for (const auto& [key, entry] : windowTimers())
        if (key.owner == owner) due.emplace_back(key.id, entry.cb);
    for (auto& [id, cb] : due) cb(id);
}

TimerId setThreadTimer(Millis period, TimerCallback cb) { return current().start(period, std::move(cb)); }
bool killThreadTimer(TimerId id) { return current().kill(id); }

}  // namespace zentrel::clock
