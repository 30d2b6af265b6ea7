#include <gtest/gtest.h>

#include <vector>

#include "platform/clock/Clock.h"

using namespace zentrel::clock;

TEST(VirtualClock, FiresPeriodicTimersInDueOrder) {
    VirtualClock c;
    std::vector<std::pair<char, Millis>> fired;
    c.start(500, [&](TimerId) { fired.push_back({'a', c.now()}); });
    c.start(2000, [&](TimerId) { fired.push_back({'b', c.now()}); });
    c.advance(2000);
    const std::vector<std::pair<char, Millis>> want = {{'a', 500}, {'a', 1000}, {'a', 1500}, {'a', 2000}, {'b', 2000}};
    EXPECT_EQ(fired, want);
    EXPECT_EQ(c.now(), 2000);
}

TEST(VirtualClock, TimerMayKillItselfAndStartAnother) {
    VirtualClock c;
    int first = 0, second = 0;
    c.start(100, [&](TimerId id) {
        ++first;
        c.kill(id);
        c.start(100, [&](TimerId) { ++second; });
    });
    c.advance(350);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);  // started at 100, fires at 200 and 300
    EXPECT_EQ(c.activeTimers(), 1u);
}

// A test that drives a modal loop advances the clock from inside a callback: time never runs
// back when the outer advance ends, and every timer stays on its schedule.
TEST(VirtualClock, AnAdvanceNestedInACallbackNeverMovesTheClockBack) {
    VirtualClock c;
    std::vector<Millis> ticks;
    bool nested = false;
    c.start(2000, [&](TimerId) {
        ticks.push_back(c.now());
        if (!nested) {
            nested = true;
            c.advance(5000);  // the modal loop's 5 s, inside the first tick
        }
    });
    c.advance(2000);
    EXPECT_EQ(c.now(), 7000);
    c.advance(2000);
    EXPECT_EQ(ticks, (std::vector<Millis>{2000, 4000, 6000, 8000}));
}

TEST(WindowTimers, SameOwnerAndIdRestartsKillStops) {
    VirtualClock c;
    setCurrent(&c);
    int owner = 0;
    int ticks = 0, other = 0;
    setWindowTimer(&owner, 1, 2000, [&](std::uint32_t id) { EXPECT_EQ(id, 1u); ++ticks; });
    c.advance(1500);
    setWindowTimer(&owner, 1, 2000, [&](std::uint32_t) { ++ticks; });  // restarts the period
    c.advance(1000);
    EXPECT_EQ(ticks, 0);
    c.advance(1000);
    EXPECT_EQ(ticks, 1);
    int owner2 = 0;
    setWindowTimer(&owner2, 1, 1000, [&](std::uint32_t) { ++other; });
    EXPECT_TRUE(killWindowTimer(&owner, 1));
    EXPECT_FALSE(killWindowTimer(&owner, 1));
    c.advance(4000);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(other, 4);
    killWindowTimers(&owner2);
    EXPECT_EQ(c.activeTimers(), 0u);
    setCurrent(nullptr);
}

TEST(ThreadTimers, EachStartGetsItsOwnId) {
    VirtualClock c;
    setCurrent(&c);
    TimerId a = setThreadTimer(500, [](TimerId) {});
    TimerId b = setThreadTimer(500, [](TimerId) {});
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(killThreadTimer(a));
    EXPECT_EQ(c.activeTimers(), 1u);
    setCurrent(nullptr);
}

TEST(WindowTimers, FiringNowRunsEachTimerOfTheOwnerOnceAndKeepsTheSchedule) {
    VirtualClock c;
    setCurrent(&c);
    int owner = 0, other = 0;
    std::vector<std::uint32_t> fired;
    setWindowTimer(&owner, 1, 2000, [&](std::uint32_t id) { fired.push_back(id); });
    setWindowTimer(&owner, 3, 5000, [&](std::uint32_t id) {
        fired.push_back(id);
        killWindowTimer(&owner, 3);  // a callback that stops its own timer
    });
    setWindowTimer(&other, 1, 2000, [&](std::uint32_t) { fired.push_back(99); });
    fireWindowTimersNow(&owner);
    EXPECT_EQ(fired, (std::vector<std::uint32_t>{1, 3}));
    fired.clear();
    c.advance(2000);  // the regular tick still comes on time
    EXPECT_EQ(fired, (std::vector<std::uint32_t>{1, 99}));
    killWindowTimers(&owner);
    killWindowTimers(&other);
    setCurrent(nullptr);
}

TEST(RealClock, ATimerFiredByANestedRunIsNotFiredAgainByTheOuterOne) {
    // A callback that runs a modal loop runs the clock again inside it; the timers due in the
    // outer run and fired in the inner one are not fired a second time when the callback returns.
    RealClock c;
    int inner = 0, other = 0;
    c.start(1, [&](TimerId id) {
        c.kill(id);
        const Millis until = c.now() + 3;
        while (c.now() < until) {
        }
        inner = c.runDue();
    });
    c.start(1, [&](TimerId) { ++other; });
    const Millis until = c.now() + 2;
    while (c.now() < until) {
    }
    EXPECT_EQ(c.runDue(), 1);  // the opener; the other ran inside it
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(other, 1);
}
