// Csema: counting, owner-recursive mutexes, time-outs, and destruction that releases waiters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "local/sema.h"
#include "local/tests/local_testing.h"

using taltest::DebugReceiver;

namespace {

// Runs Take(ms) on a thread of its own and keeps the result.
struct Taker {
    // -99 is a value no test here expects from Take, so reading it means the call has not returned
    // yet. The member stands before thread because members are initialised in declaration order,
    // and the new thread writes to it.
    std::atomic<int> result{-99};
    std::thread thread;
    Taker(Csema& s, int ms) : thread([this, &s, ms] { result = s.Take(ms); }) {}
    // A std::thread destroyed while joinable ends the program, so a Taker that was not joined by
    // hand is joined here. With ms at -1 this blocks until something releases the waiter.
    ~Taker() {
        if (thread.joinable()) thread.join();
    }
    int join() {
        thread.join();
        return result;
    }
};

// Polls for at least ten seconds in 1 ms steps, so a test acts only once its threads are really
// waiting. The ASSERT leaves only this helper; the calling test goes on.
void waitPending(Csema& s, int n) {
    for (int i = 0; i < 10000 && s.NumTasksPending() != n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(s.NumTasksPending(), n);
}

}  // namespace

TEST(Csema, CountingSemaphoreOfTenBlocksTheEleventh) {
    Csema s(CSEMA_COUNTING, 10);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(s.Take(1000), 0) << i;
    EXPECT_EQ(s.Take(30), 1);  // the eleventh times out

    Taker eleventh(s, -1);
    waitPending(s, 1);
    EXPECT_EQ(eleventh.result.load(), -99);  // still waiting
    // One Give lets exactly the one waiter through, so the count is used up again and nobody is
    // left pending.
    EXPECT_EQ(s.Give(), 0);
    EXPECT_EQ(eleventh.join(), 0);
    EXPECT_EQ(s.NumTasksPending(), 0);
}

TEST(Csema, TakeWithZeroWaitsWithoutLimit) {
    Csema s(CSEMA_BINARY, 0);
    Taker t(s, 0);
    waitPending(s, 1);
    // A Take that treated 0 as "do not wait" would have stored its result well within this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(t.result.load(), -99);  // not a poll
    s.Give();
    EXPECT_EQ(t.join(), 0);
}

TEST(Csema, BinarySemaphoreHoldsAtMostOne) {
    Csema s(CSEMA_BINARY, 1);
    s.Give();  // already full: ignored
    EXPECT_EQ(s.Take(1000), 0);
    // Had the extra Give been counted, this second Take would return 0 instead of timing out.
    EXPECT_EQ(s.Take(20), 1);
}

TEST(Csema, MutexIsRecursiveForItsOwnerOnly) {
    Csema m(CSEMA_MUTEX, 0);
    ASSERT_EQ(m.Take(-1), 0);
    ASSERT_EQ(m.Take(-1), 0);  // the owner takes it again without waiting

    {
        // The attempt needs another thread, since this one would simply enter again.
        Taker other(m, 30);
        EXPECT_EQ(other.join(), 1);
    }
    // Two Takes need two Gives: the count drops from 2 to 1 here, so the next Taker still times
    // out.
    EXPECT_EQ(m.Give(), 0);  // one of two
    {
        Taker other(m, 30);
        EXPECT_EQ(other.join(), 1);
    }
    EXPECT_EQ(m.Give(), 0);
    {
        Taker other(m, 1000);
        EXPECT_EQ(other.join(), 0);
    }
}

TEST(Csema, GiveOnMutexOwnedByAnotherThreadChangesNothing) {
    Csema m(CSEMA_MUTEX_2, 0);
    ASSERT_EQ(m.Take(1000), 0);
    // Give returns 0 even to a thread that does not own the mutex, so only the timed-out Taker
    // below shows that nothing was released.
    std::thread([&] { EXPECT_EQ(m.Give(), 0); }).join();
    Taker other(m, 30);
    EXPECT_EQ(other.join(), 1);  // still held by this thread
    m.Give();
}

TEST(Csema, MutexOfEndedOwnerIsAbandonedToNextTaker) {
    Csema m(CSEMA_MUTEX, 0);
    std::thread([&] { ASSERT_EQ(m.Take(1000), 0); }).join();  // ends while owning it
    // The value 1 also stands for a time-out, so the result alone does not prove ownership; the
    // Taker that fails next does.
    EXPECT_EQ(m.Take(1000), 1);  // obtained, but reported as abandoned
    Taker other(m, 30);
    EXPECT_EQ(other.join(), 1);  // this thread owns it now
    // One Give is enough, so taking over an abandoned mutex counts as a single Take.
    m.Give();
    Taker after(m, 1000);
    EXPECT_EQ(after.join(), 0);
}

TEST(Csema, DestructionReleasesWaitersOfCountingSemaphore) {
    DebugReceiver receiver;
    auto s = std::make_unique<Csema>(CSEMA_COUNTING, 0);
    Taker a(*s, -1), b(*s, -1);
    waitPending(*s, 2);
    // The Takers keep a reference to the semaphore, but joining them afterwards reads only their
    // own result.
    s.reset();  // returns once both have left
    EXPECT_EQ(a.join(), 1);
    EXPECT_EQ(b.join(), 1);
    EXPECT_TRUE(receiver.pump().empty());  // no "_num_pending == 0" report
}

TEST(Csema, DestructionByMutexOwnerReleasesItsWaiters) {
    auto m = std::make_unique<Csema>(CSEMA_MUTEX, 0);
    ASSERT_EQ(m->Take(-1), 0);
    Taker a(*m, -1), b(*m, -1);
    waitPending(*m, 2);
    m.reset();
    EXPECT_EQ(a.join(), 1);
    EXPECT_EQ(b.join(), 1);
}

TEST(Csema, DestructionOfMutexHeldElsewhereGivesUpAfterASecond) {
    DebugReceiver receiver;
    auto m = std::make_unique<Csema>(CSEMA_MUTEX, 0);
    std::atomic<bool> held{false}, release{false};
    std::thread owner([&] {
        m->Take(-1);
        held = true;
        for (int i = 0; i < 20000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // The waiter may start only after the owner has the mutex; otherwise it could take it first
    // and never be pending.
    for (int i = 0; i < 5000 && !held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(held);
    Taker waiter(*m, -1);
    waitPending(*m, 1);

    m.reset();
    // The waiter is not left blocked on a closed semaphore.
    EXPECT_EQ(waiter.join(), 1);
    const auto& got = receiver.pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].flags, DWORD(DWM_SERIOUS | DWM_SHOWMSG));
    EXPECT_NE(got[0].text.find(" : _num_pending == 0"), std::string::npos) << got[0].text;
    // Set only after the reset, so the mutex stays held throughout the destruction.
    release = true;
    owner.join();
}

TEST(Csema, CreationsTheSystemWouldRefuseLeaveNoObject) {
    struct Case {
        int type;
        int init;
        bool usable;
    };
    const Case cases[] = {
        {CSEMA_BINARY, 0, true},     {CSEMA_BINARY, 1, true},       {CSEMA_BINARY, 2, false},
        {CSEMA_BINARY, -1, false},   {CSEMA_COUNTING, 999, true},   {CSEMA_COUNTING, 1000, true},
        {CSEMA_COUNTING, 1001, false}, {CSEMA_COUNTING, -5, false}, {4, 1, false},
        {-1, 1, false},              {CSEMA_MUTEX, 12345, true},
    };
    for (const auto& c : cases) {
        // The cast lets through type numbers such as 4 and -1.
        Csema s(static_cast<CsemaType>(c.type), c.init);
        // Gives the cases starting at 0 something to take: binary 0 becomes 1, so Take succeeds. A
        // refused creation still returns 1 below.
        s.Give();
        EXPECT_EQ(s.Take(20), c.usable ? 0 : 1) << c.type << "/" << c.init;
        EXPECT_EQ(s.Give(), 0);
        EXPECT_EQ(s.NumTasksPending(), 0);
    }
}

TEST(Csema, TooLargeInitialCountIsReportedAsAssertion) {
    DebugReceiver receiver;
    { Csema ok(CSEMA_COUNTING, 999); }
    EXPECT_TRUE(receiver.pump().empty());
    { Csema big(CSEMA_COUNTING, 1000); }
    // A count of 1000 is reported although the semaphore works, as the cases above show: the
    // assertion wants less than 1000.
    const auto& got = receiver.pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].flags, DWORD(DWM_SERIOUS | DWM_SHOWMSG));
    EXPECT_EQ(got[0].text.rfind("Assert Exception, file ", 0), 0u) << got[0].text;
    EXPECT_NE(got[0].text.find(" : init_count < 1000"), std::string::npos) << got[0].text;
}

TEST(Csema, ManyThreadsKeepMutualExclusion) {
    Csema m(CSEMA_MUTEX, 0);
    // Plain ints on purpose: the mutex alone orders the access, so two threads inside at once
    // could push maxInside to 2 or lose increments of total.
    int inside = 0, maxInside = 0, total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ASSERT_EQ(m.Take(-1), 0);
                ++inside;
                maxInside = std::max(maxInside, inside);
                ++total;
                --inside;
                m.Give();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(maxInside, 1);
    EXPECT_EQ(total, 16000);
}
