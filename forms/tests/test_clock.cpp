// The manual clock: which timers fire in a step of time, in which order, and what callbacks that
// start, stop or wait do to the step.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/core/manualclock.h"

using nvforms::Clock;
using nvforms::ManualClock;

namespace {

// A clock and a log of "name@time" for every callback that ran.
struct Bench {
    // Starting at 1000 and not at 0 shows that due times count from the clock's current time.
    ManualClock clock{1000};
    std::vector<std::string> log;
    // The returned callback keeps a pointer to this Bench, so the Bench must outlive the timers
    // and must not be moved. The time is read when the callback runs, not when it is made.
    std::function<void()> note(const std::string& name) {
        return [this, name] { log.push_back(name + "@" + std::to_string(clock.now() - 1000)); };
    }
};

// The arrange step sets up timers on a fresh Bench at time 0 of the log; the clock then advances
// once by advanceMs, and the log must match exactly, order included.
struct StepCase {
    const char* what;
    std::function<void(Bench&)> arrange;
    std::int64_t advanceMs;
    std::vector<std::string> expected;
};

}  // namespace

TEST(ManualClock, StepFiresDueTimersInOrder) {
    const StepCase cases[] = {
        {"one-shot fires once, at its time",
         [](Bench& b) { b.clock.startTimer(40, true, b.note("a")); }, 200, {"a@40"}},
        {"nothing before its time", [](Bench& b) { b.clock.startTimer(40, true, b.note("a")); }, 39, {}},
        {"repeating timer re-armed from its due time",
         [](Bench& b) { b.clock.startTimer(30, false, b.note("r")); }, 100, {"r@30", "r@60", "r@90"}},
        {"equal times in start order, earlier times first",
         [](Bench& b) {
             // At 20 three timers are due. The repeating one was armed for 20 only when it fired
             // at 10, yet it runs between the other two, because ties go by the order of the
             // startTimer calls and not by the last arming.
             b.clock.startTimer(20, true, b.note("late1"));
             b.clock.startTimer(10, false, b.note("rep"));
             b.clock.startTimer(20, true, b.note("late2"));
         },
         20, {"rep@10", "late1@20", "rep@20", "late2@20"}},
        {"timer started by a callback fires in the same step",
         [](Bench& b) {
             // While this callback runs the clock stands at 10, not at the end of the step, so the
             // second timer is due at 10 + 5 = 15 and still falls within the 50.
             b.clock.startTimer(10, true, [&b] {
                 b.note("first")();
                 b.clock.startTimer(5, true, b.note("second"));
             });
         },
         50, {"first@10", "second@15"}},
        {"repeating timer stopped from its own callback",
         [](Bench& b) {
             // The id exists only once startTimer has returned, after the callback was built.
             // Sharing it on the heap lets the callback read the later value, and keeps it alive
             // after this function ends.
             auto id = std::make_shared<Clock::TimerId>(0);
             *id = b.clock.startTimer(10, false, [&b, id] {
                 b.note("self")();
                 b.clock.stopTimer(*id);
             });
         },
         100, {"self@10"}},
        {"callback stops another timer due at the same moment",
         [](Bench& b) {
             // Both timers are due at 10 and the stopper was started first, so it runs first. The
             // other is already due by then and must still be dropped.
             auto other = std::make_shared<Clock::TimerId>(0);
             b.clock.startTimer(10, true, [&b, other] {
                 b.note("stopper")();
                 b.clock.stopTimer(*other);
             });
             *other = b.clock.startTimer(10, true, b.note("stopped"));
         },
         100, {"stopper@10"}},
        {"callback that waits lets later timers fire inside, time never goes back",
         [](Bench& b) {
             // The wait runs from 10 to 40 inside the callback, and the timer due at 20 fires
             // within it. The one due at 45 is left to the outer step, which goes on from 40 to
             // 50.
             b.clock.startTimer(10, true, [&b] {
                 b.note("waiter")();
                 b.clock.wait(30);
                 b.note("waited")();
             });
             b.clock.startTimer(20, true, b.note("inner"));
             b.clock.startTimer(45, true, b.note("after"));
         },
         50, {"waiter@10", "inner@20", "waited@40", "after@45"}},
        {"stopping an unknown id changes nothing",
         [](Bench& b) {
             b.clock.startTimer(10, true, b.note("a"));
             // Neither id belongs to the running timer, which must still fire at 10.
             b.clock.stopTimer(999);
             b.clock.stopTimer(0);
         },
         10, {"a@10"}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        c.arrange(b);
        b.clock.advance(c.advanceMs);
        EXPECT_EQ(b.log, c.expected);
        // The step ends exactly where it was asked to, even when a callback waited: the 30 waited
        // inside count towards the 50 and are not added to it.
        EXPECT_EQ(b.clock.now(), 1000 + c.advanceMs);
    }
}

TEST(ManualClock, WaitAdvancesAndSingleShotsLeave) {
    Bench b;
    b.clock.startTimer(25, true, b.note("once"));
    b.clock.startTimer(25, false, b.note("rep"));
    EXPECT_EQ(b.clock.timerCount(), 2u);
    b.clock.wait(25);
    EXPECT_EQ(b.clock.now(), 1025);
    EXPECT_EQ(b.log, (std::vector<std::string>{"once@25", "rep@25"}));
    EXPECT_EQ(b.clock.timerCount(), 1u);
    // Steps add up: a timer due between two steps fires in the second.
    b.clock.advance(10);
    // The repeating timer fired at 25 and is next due at 50; the steps go 25 + 10 = 35, then 35 +
    // 15 = 50, so a due time equal to the end of a step fires.
    b.clock.advance(15);
    EXPECT_EQ(b.log.back(), "rep@50");
}

TEST(ManualClock, InstalledAsTheProcessClock) {
    ManualClock manual(5);
    nvforms::setClock(&manual);
    int fired = 0;
    nvforms::clock().startTimer(1000, true, [&] { ++fired; });
    // One millisecond short of the 1000, so the timer must still be pending.
    nvforms::clock().wait(999);
    EXPECT_EQ(fired, 0);
    nvforms::clock().wait(1);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(nvforms::clock().now(), 1005);
    // The manual clock is a local object, so it has to be taken out before it goes out of scope;
    // after that the accessor gives another clock.
    nvforms::setClock(nullptr);
    EXPECT_NE(&nvforms::clock(), static_cast<Clock*>(&manual));
}
