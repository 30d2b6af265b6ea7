#pragma once
// Time and timers. The whole utility runs on one thread; every timer callback is called on the
// thread that drives the clock (the event loop in the program, the test in tests).
#include <cstdint>
#include <functional>
#include <memory>

namespace zentrel::clock {

using Millis = std::int64_t;
using TimerId = std::uint32_t;  // 0 is never a valid id
using TimerCallback = std::function<void(TimerId)>;

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary origin; never goes backwards.
    virtual Millis now() const = 0;
    // A periodic timer; the first call comes `period` ms from now. Returns a new nonzero id.
    virtual TimerId start(Millis period, TimerCallback cb) = 0;
    // Stops a timer; killing it from inside its own callback is allowed. False when unknown.
    virtual bool kill(TimerId id) = 0;
    // Time of the next due timer, or -1 when none runs.
    virtual Millis nextDue() const = 0;
};

// Advanced only by the test. advance() fires every timer that falls due on the way, in order
// of due time (ties in start order), each as often as its period allows.
class VirtualClock : public Clock {
public:
    VirtualClock();
    ~VirtualClock() override;
    Millis now() const override;
    TimerId start(Millis period, TimerCallback cb) override;
    bool kill(TimerId id) override;
    Millis nextDue() const override;
    void advance(Millis ms);
    std::size_t activeTimers() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Monotonic wall time. An event loop asks nextDue(), waits, then calls runDue().
class RealClock : public Clock {
public:
    RealClock();
    ~RealClock() override;
    Millis now() const override;
    TimerId start(Millis period, TimerCallback cb) override;
    bool kill(TimerId id) override;
    Millis nextDue() const override;
    // Fires the timers due by now(); returns how many callbacks ran.
    int runDue();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The process-wide clock the system's timers use. Defaults to a RealClock.
Clock& current();
// Installs another clock (tests: a VirtualClock); nullptr restores the default.
void setCurrent(Clock* clock);

// Window timers: per owner window and id, as the toolkit's SetTimer/KillTimer. Setting an id
// that runs already restarts it with the new period and callback.
using OwnerId = const void*;
void setWindowTimer(OwnerId owner, std::uint32_t id, Millis period, std::function<void(std::uint32_t)> cb);
bool killWindowTimer(OwnerId owner, std::uint32_t id);
void killWindowTimers(OwnerId owner);
// Runs every window timer of `owner` once now, as if each fell due; their schedules stay.
void fireWindowTimersNow(OwnerId owner);

// Thread timers: no window, a new id per start, as SetTimer(NULL, 0, period, proc).
TimerId setThreadTimer(Millis period, TimerCallback cb);
bool killThreadTimer(TimerId id);

}  // namespace zentrel::clock
