// The message queue of a thread, windows, timers and global atoms within one process.
#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "win_testing.h"
#include "platform/win/messages.h"

using wintest::Readable;
using wintest::RecordingWindow;

namespace {

// Exercises posting, taking and dispatching messages, window lifetime, timers and atom references
// from inside a single process. A test posts or sets a timer, takes the result through
// PeekMessage, GetMessageTimeout, PumpWaitingMessages or wintest::TakeUntil, and compares it with
// literal values. Queues belong to threads, so the thread a call runs on decides which messages it
// sees, and worker threads are used where a fresh queue or a second sender is needed. Atom tests
// follow the reference count from the add or post to the delete that must balance it. Waits are
// bounded, so a lost message ends in a failure and not in a hang.
constexpr int kQueueBudgetMs = 10000;

// The fifth member of MSG takes no part in the comparison, so the 0 given for it in the expected
// messages is never checked.
bool sameMessage(const MSG& m, HWND h, UINT msg, WPARAM w, LPARAM l) {
    return m.hwnd == h && m.message == msg && m.wParam == w && m.lParam == l;
}

// Waits (bounded) until the calling thread's queue descriptor becomes readable.
bool waitReadable(int fd, int ms = kQueueBudgetMs) {
    pollfd p{fd, POLLIN, 0};
    // A timeout gives 0 and an error -1, both of which count as not readable. The revents test is
    // needed because poll also returns 1 for a bare error or hang-up.
    return ::poll(&p, 1, ms) == 1 && (p.revents & POLLIN);
}

// References an atom text has now (adding one to look, and taking it back).
int refsOfText(const char* text) {
    // Adding creates the atom when the text has none, so an unused text counts 1 here and gives 0.
    // A text held by one queued message counts 2 and gives 1. The text must be one that
    // GlobalAddAtom accepts, 1 to 255 characters.
    ATOM a = GlobalAddAtom(text);
    int refs = GlobalAtomRefCount(a);
    GlobalDeleteAtom(a);
    return refs - 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Taking and dispatching

TEST(MessageQueue, PeekTakesOneMessagePerCallInPostOrder) {
    RecordingWindow a;
    const DWORD self = GetCurrentThreadId();
    ASSERT_TRUE(PostMessage(a.hwnd, WM_USER + 1, 10, -10));
    ASSERT_TRUE(PostThreadMessage(self, WM_USER + 2, 20, 0));
    // This value needs 47 bits; an LPARAM cut to 32 bits on its way through the queue would come
    // back as -1.
    ASSERT_TRUE(PostMessage(a.hwnd, WM_USER + 3, 30, 0x7FFFFFFFFFFFLL));
    ASSERT_TRUE(PostMessage(0, WM_USER + 4, 40, 0));  // no window: a message of the calling thread

    MSG m;
    for (int i = 0; i < 2; ++i) {  // looking does not take
        ASSERT_TRUE(PeekMessage(&m, 0, PM_NOREMOVE));
        EXPECT_TRUE(sameMessage(m, a.hwnd, WM_USER + 1, 10, -10));
    }
    // Window messages and thread messages share one queue, so they are expected interleaved as
    // posted and not grouped by kind.
    const MSG expected[] = {{a.hwnd, WM_USER + 1, 10, -10, 0},
                            {0, WM_USER + 2, 20, 0, 0},
                            {a.hwnd, WM_USER + 3, 30, 0x7FFFFFFFFFFFLL, 0},
                            {0, WM_USER + 4, 40, 0, 0}};
    for (const MSG& e : expected) {
        ASSERT_TRUE(PeekMessage(&m, 0, PM_REMOVE));
        EXPECT_TRUE(sameMessage(m, e.hwnd, e.message, e.wParam, e.lParam)) << "message " << m.message;
        DispatchMessage(&m);
    }
    EXPECT_FALSE(PeekMessage(&m, 0, PM_REMOVE));
    // Each dispatch ran the procedure once; thread messages reach no procedure.
    ASSERT_EQ(a.got.size(), 2u);
    EXPECT_TRUE(sameMessage(a.got[0], a.hwnd, WM_USER + 1, 10, -10));
    EXPECT_TRUE(sameMessage(a.got[1], a.hwnd, WM_USER + 3, 30, 0x7FFFFFFFFFFFLL));
}

TEST(MessageQueue, WindowFilterTakesOnlyThatWindowsMessages) {
    RecordingWindow a, b;
    PostMessage(a.hwnd, WM_USER, 1, 0);
    PostMessage(b.hwnd, WM_USER, 2, 0);
    PostThreadMessage(GetCurrentThreadId(), WM_USER, 3, 0);
    PostMessage(a.hwnd, WM_USER, 4, 0);
    PostMessage(b.hwnd, WM_USER, 5, 0);
    // The exit code comes back as the wParam of WM_QUIT, which is the 7 that ends the unfiltered
    // order below.
    PostQuitMessage(7);

    MSG m;
    // The bound of 10 in the loops that fill this keeps a queue that never drains from hanging the
    // test; the comparison then fails instead.
    std::vector<WPARAM> order;
    while (order.size() < 10 && PeekMessage(&m, a.hwnd, PM_REMOVE)) order.push_back(m.wParam);
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 4}));  // never the thread's WM_QUIT

    // Message 1 is gone by now, so 2 is the oldest one for b. It is only looked at, and the
    // unfiltered loop must find it again.
    ASSERT_TRUE(PeekMessage(&m, b.hwnd, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 2u);

    order.clear();
    std::vector<UINT> messages;
    // Filter 0 takes window and thread messages alike. Removing 1 and 4 from among the others must
    // leave 2, 3 and 5 in their order, with the quit request after them.
    while (order.size() < 10 && PeekMessage(&m, 0, PM_REMOVE)) {
        order.push_back(m.wParam);
        messages.push_back(m.message);
    }
    EXPECT_EQ(order, (std::vector<WPARAM>{2, 3, 5, 7}));
    EXPECT_EQ(messages, (std::vector<UINT>{WM_USER, WM_USER, WM_USER, WM_QUIT}));
}

TEST(MessageQueue, DescriptorIsReadableExactlyWhileSomethingWaits) {
    RecordingWindow a;
    const int fd = GetQueueEventFd();
    ASSERT_GE(fd, 0);
    // Asking again gives the same descriptor. The tests never close it.
    EXPECT_EQ(fd, GetQueueEventFd());
    EXPECT_FALSE(Readable(fd));

    MSG m;
    PostMessage(a.hwnd, WM_USER, 1, 0);
    EXPECT_TRUE(Readable(fd));
    PeekMessage(&m, 0, PM_NOREMOVE);
    EXPECT_TRUE(Readable(fd));
    PeekMessage(&m, 0, PM_REMOVE);
    EXPECT_FALSE(Readable(fd));

    // With two messages waiting, the first take must leave the descriptor readable. If each take
    // made it quiet, a loop that polls before it takes would sleep on the second message.
    PostMessage(a.hwnd, WM_USER, 1, 0);
    PostMessage(a.hwnd, WM_USER, 2, 0);
    PeekMessage(&m, 0, PM_REMOVE);
    EXPECT_TRUE(Readable(fd));
    PeekMessage(&m, 0, PM_REMOVE);
    EXPECT_FALSE(Readable(fd));

    // A post from another thread wakes a poll on it.
    std::thread poster([h = a.hwnd] { PostMessage(h, WM_USER, 3, 0); });
    // EXPECT and not ASSERT, because an early return would destroy a thread that is still
    // joinable, and that ends the whole program through std::terminate.
    EXPECT_TRUE(waitReadable(fd));
    poster.join();
    PeekMessage(&m, 0, PM_REMOVE);
    EXPECT_FALSE(Readable(fd));

    // A timer makes it readable when it comes due, with nobody calling in between.
    EXPECT_EQ(NextTimerDueMs(), -1);
    ASSERT_EQ(SetTimer(a.hwnd, 5, 10, nullptr), 5u);
    EXPECT_TRUE(waitReadable(fd));
    EXPECT_EQ(NextTimerDueMs(), 0);
    // Setting it again for later makes it not due, and the descriptor quiet.
    SetTimer(a.hwnd, 5, 600000, nullptr);
    // The 10 ms timer was due and not yet taken. Setting the same id again must withdraw that
    // pending tick, or the descriptor would stay readable with nothing to take.
    EXPECT_FALSE(Readable(fd));
    EXPECT_GT(NextTimerDueMs(), 0);
    EXPECT_FALSE(PeekMessage(&m, 0, PM_REMOVE));
    KillTimer(a.hwnd, 5);
    EXPECT_EQ(NextTimerDueMs(), -1);
}

// A queue keeps its descriptor in step only once the descriptor was asked for; what was posted
// (or asked to quit) before that shows at once, and a GetMessage waiting meanwhile still wakes.
TEST(MessageQueue, DescriptorAskedForLateShowsWhatWaitsAlready) {
    // Each case needs a queue whose descriptor nobody has asked for yet. A thread asks for its own
    // only once in that state, so each round runs in a new thread.
    for (bool quit : {false, true}) {
        std::thread owner([quit] {
            const DWORD self = GetCurrentThreadId();
            MSG m;
            ASSERT_FALSE(PeekMessage(&m, 0, PM_NOREMOVE));  // the queue exists before anyone posts
            // No descriptor yet: a post from another thread wakes a waiting GetMessage.
            std::thread poster([self] { PostThreadMessage(self, WM_USER, 1, 0); });
            EXPECT_TRUE(GetMessageTimeout(&m, 0, kQueueBudgetMs));
            EXPECT_EQ(m.wParam, 1u);
            poster.join();

            // Both kinds of waiting work are tried, since a quit request made before the
            // descriptor exists must show on it just as a posted message does.
            if (quit) PostQuitMessage(0);
            else ASSERT_TRUE(PostThreadMessage(self, WM_USER, 2, 0));
            const int fd = GetQueueEventFd();
            ASSERT_GE(fd, 0);
            EXPECT_TRUE(Readable(fd));
            ASSERT_TRUE(PeekMessage(&m, 0, PM_REMOVE));
            EXPECT_EQ(m.message, quit ? static_cast<UINT>(WM_QUIT) : static_cast<UINT>(WM_USER));
            // Taking the single waiting item must quiet a descriptor that was born readable.
            EXPECT_FALSE(Readable(fd));
        });
        owner.join();
    }
}

TEST(MessageQueue, FullQueueRefusesPostsAndKeepsNoAtomOfThem) {
    RecordingWindow a;
    // Has to equal the capacity of a queue. With a smaller capacity the filling loop fails, with a
    // larger one the first post expected to be refused gets through.
    constexpr WPARAM kLimit = 10000;
    for (WPARAM i = 0; i < kLimit; ++i) ASSERT_TRUE(PostMessage(a.hwnd, WM_USER, i, 0)) << i;
    EXPECT_FALSE(PostMessage(a.hwnd, WM_USER, kLimit, 0));
    // Thread messages count against the same limit as window messages, so this one is refused too.
    EXPECT_FALSE(PostThreadMessage(GetCurrentThreadId(), WM_USER, kLimit, 0));
    EXPECT_FALSE(PostAtomMessage(a.hwnd, WM_USER, kLimit, "text of a refused post"));
    // The refused post had to give back the reference it would have handed to a receiver;
    // otherwise refused texts would fill the atom table.
    EXPECT_EQ(refsOfText("text of a refused post"), 0);

    MSG m;
    ASSERT_TRUE(PeekMessage(&m, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_TRUE(PostMessage(a.hwnd, WM_USER, kLimit, 0));  // room for exactly one again
    EXPECT_FALSE(PostMessage(a.hwnd, WM_USER, kLimit + 1, 0));
    // The queue now holds 1 to 9999 from the first filling and 10000 from the post after the take,
    // still in posting order.
    for (WPARAM i = 1; i <= kLimit; ++i) {
        ASSERT_TRUE(PeekMessage(&m, 0, PM_REMOVE));
        ASSERT_EQ(m.wParam, i);
    }
    EXPECT_FALSE(PeekMessage(&m, 0, PM_REMOVE));
}

TEST(MessageQueue, PumpDispatchesWhatWaitsNowOnly) {
    // A procedure that posts again for every message it gets: pumping must still end.
    static std::atomic<int> calls{0};
    calls = 0;
    HWND h = CreateHiddenWindow([](HWND w, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_USER) {
            ++calls;
            PostMessage(w, WM_USER, 0, 0);
        }
        return 0;
    });
    for (int i = 0; i < 3; ++i) PostMessage(h, WM_USER, 0, 0);
    PostThreadMessage(GetCurrentThreadId(), WM_USER + 1, 0, 0);
    // Three window messages and one thread message make 4. The thread message is counted although
    // no procedure runs for it, hence only 3 calls. The posts made by the procedure during the
    // pump have to wait for the next one.
    EXPECT_EQ(PumpWaitingMessages(), 4);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(PumpWaitingMessages(), 3);  // the three it posted meanwhile
    EXPECT_EQ(calls, 6);
    // The second pump left three more posts behind. Destroying the window drops them, so the last
    // pump finds nothing.
    DestroyWindow(h);
    EXPECT_EQ(PumpWaitingMessages(), 0);
}

TEST(MessageQueue, GetMessageTimeoutWaitsForAPostAndEndsOnQuitOrTimeout) {
    MSG m;
    EXPECT_FALSE(GetMessageTimeout(&m, 0, 30));
    // False has two meanings, told apart by the message: WM_NULL when the time ran out, WM_QUIT
    // when a quit request was taken.
    EXPECT_EQ(m.message, WM_NULL);

    RecordingWindow a;
    std::thread poster([h = a.hwnd] {
        // Gives the main thread time to be waiting inside GetMessageTimeout. Should the post come
        // earlier, it is simply found in the queue, so the result does not hang on this delay.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        PostMessage(h, WM_USER, 9, 0);
    });
    EXPECT_TRUE(GetMessageTimeout(&m, 0, kQueueBudgetMs));
    poster.join();
    EXPECT_TRUE(sameMessage(m, a.hwnd, WM_USER, 9, 0));

    PostQuitMessage(3);
    EXPECT_FALSE(GetMessageTimeout(&m, 0, kQueueBudgetMs));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(PeekMessage(&m, 0, PM_REMOVE));  // the quit request was taken
}

// ---------------------------------------------------------------------------------------------
// Windows

TEST(Windows, HandleNamesProcessAndWindowAndSendCallsDirectly) {
    RecordingWindow a, b;
    ASSERT_NE(a.hwnd, 0u);
    EXPECT_EQ(nvrt::HandlePid(a.hwnd), ::getpid());
    EXPECT_EQ(nvrt::HandleGeneration(a.hwnd), nvrt::CurrentProcessGeneration());
    EXPECT_NE(nvrt::HandleWindowNumber(a.hwnd), 0u);
    EXPECT_NE(a.hwnd, b.hwnd);
    EXPECT_TRUE(IsWindow(a.hwnd));
    EXPECT_EQ(GetWindowUserData(a.hwnd), &a);

    a.result = 1234;
    // SendMessage hands back what the window procedure returns, here the result set on the line
    // before.
    EXPECT_EQ(SendMessage(a.hwnd, WM_USER + 7, 1, 2), 1234);
    ASSERT_EQ(a.got.size(), 1u);  // ran now, without any queue
    EXPECT_TRUE(sameMessage(a.got[0], a.hwnd, WM_USER + 7, 1, 2));
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, 0, PM_REMOVE));

    const HWND gone = a.hwnd;
    ASSERT_TRUE(DestroyWindow(gone));
    ASSERT_EQ(a.got.size(), 2u);
    // DestroyWindow runs the procedure with WM_DESTROY before it returns, so the message is
    // recorded without any pumping.
    EXPECT_EQ(a.got[1].message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_FALSE(DestroyWindow(gone));
    EXPECT_FALSE(PostMessage(gone, WM_USER, 0, 0));
    // A dead handle gives 0, which a live procedure may return as well; the result alone does not
    // tell whether anyone was reached.
    EXPECT_EQ(SendMessage(gone, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetWindowUserData(gone), nullptr);
    EXPECT_FALSE(IsWindow(0));
    const uint32_t generation = nvrt::CurrentProcessGeneration();
    EXPECT_FALSE(PostMessage(nvrt::MakeWindowHandle(::getpid(), generation, 0), WM_USER, 0, 0));  // window number 0
}

TEST(Windows, MessagesAndTimersOfDestroyedWindowAreDropped) {
    RecordingWindow a, b;
    ASSERT_TRUE(PostMessage(a.hwnd, WM_USER, 1, 0));
    ASSERT_TRUE(PostAtomMessage(a.hwnd, WM_USER, 2, "for a window that goes"));
    ASSERT_TRUE(PostMessage(b.hwnd, WM_USER, 3, 0));
    SetTimer(a.hwnd, 1, 10, nullptr);
    const HWND gone = a.hwnd;
    ASSERT_TRUE(DestroyWindow(gone));
    // The message dropped with its window owned a reference to the text, and DestroyWindow has to
    // release it because no receiver ever will.
    EXPECT_EQ(refsOfText("for a window that goes"), 0);

    std::vector<MSG> seen;
    // The condition is never true, so this runs for the full 200 ms. That is twenty periods of the
    // 10 ms timer, enough for one that outlived its window to show up.
    wintest::TakeUntil(200, [] { return false; }, [&](const MSG& m) { seen.push_back(m); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(sameMessage(seen[0], b.hwnd, WM_USER, 3, 0));
}

TEST(Windows, PostsFromOtherThreadsArriveOnTheOwnerThreadInOrder) {
    RecordingWindow a;
    // The total of 2000 must stay under the queue limit of 10000, because nothing is taken until
    // all posters have been joined. The index must also fit in the low 16 bits of wParam.
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> posters;
    std::atomic<int> refused{0};
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                if (!PostMessage(a.hwnd, WM_USER, (static_cast<WPARAM>(t) << 16) | i, t)) ++refused;
        });
    // The posters finish before refused is read and before the first message is taken, so the
    // queue has to hold all their posts at once.
    for (auto& p : posters) p.join();
    EXPECT_EQ(refused, 0);

    ASSERT_TRUE(wintest::TakeUntil(kQueueBudgetMs, [&] { return a.got.size() >= kThreads * kEach; }));
    EXPECT_EQ(a.procThread, GetCurrentThreadId());
    // Holds the index expected next from each sender. Order is only promised within one sender, so
    // messages of different senders may interleave freely. With t = 2 and i = 5 the wParam is
    // 0x20005, which splits back into sender 2 and index 5.
    std::vector<int> next(kThreads, 0);
    for (const MSG& m : a.got) {
        const int t = static_cast<int>(m.wParam >> 16);
        // An ASSERT, since t is used as an index into next right after.
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(static_cast<int>(m.wParam & 0xFFFF), next[t]) << "sender " << t;
        // Continues from the index that arrived and not from the one expected, so a single gap
        // gives a single failure and not one for every later message.
        next[t] = static_cast<int>(m.wParam & 0xFFFF) + 1;
    }
}

TEST(Windows, ThreadMessagesReachAnotherThreadAndEndWithIt) {
    std::atomic<DWORD> workerId{0};
    std::atomic<bool> got{false};
    HWND workerWindow = 0;
    std::thread worker([&] {
        // The window is made before the id is published, so whoever sees a nonzero id knows the
        // window exists. workerWindow itself is a plain variable and is read only after the join.
        workerWindow = CreateHiddenWindow(DefWindowProc);
        workerId = GetCurrentThreadId();
        MSG m;
        if (GetMessageTimeout(&m, 0, kQueueBudgetMs) && m.hwnd == 0 && m.message == WM_USER + 1 && m.wParam == 77) got = true;
    });
    // Waits at most 1000 times 5 ms, about 5 seconds, for the worker to publish its id.
    for (int i = 0; i < 1000 && workerId == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(workerId.load(), 0u);
    EXPECT_TRUE(PostThreadMessage(workerId, WM_USER + 1, 77, 0));
    worker.join();
    EXPECT_TRUE(got);
    // The thread took its queue and its window with it.
    EXPECT_FALSE(PostThreadMessage(workerId, WM_USER, 0, 0));
    EXPECT_FALSE(IsWindow(workerWindow));
    EXPECT_FALSE(PostMessage(workerWindow, WM_USER, 0, 0));
}

// ---------------------------------------------------------------------------------------------
// Timers

TEST(Timers, RepeatUntilKilled) {
    RecordingWindow a;
    ASSERT_EQ(SetTimer(a.hwnd, 7, 10, nullptr), 7u);
    int ticks = 0;
    // TakeUntil hands each message to this observer and also dispatches it, which is why ticks and
    // a.got both reach 3.
    ASSERT_TRUE(wintest::TakeUntil(kQueueBudgetMs, [&] { return ticks >= 3; }, [&](const MSG& m) {
        EXPECT_TRUE(sameMessage(m, a.hwnd, WM_TIMER, 7, 0));
        ++ticks;
    }));
    EXPECT_EQ(a.got.size(), 3u);  // dispatched to the window procedure
    EXPECT_TRUE(KillTimer(a.hwnd, 7));
    EXPECT_FALSE(KillTimer(a.hwnd, 7));
    EXPECT_EQ(NextTimerDueMs(), -1);
    MSG m;
    // Ten periods of the killed timer pass without a message, so no tick is left queued either.
    EXPECT_FALSE(GetMessageTimeout(&m, 0, 100));
}

namespace {
// A timer procedure is a plain function with no context argument, so it records into a variable at
// namespace scope. No lock is needed because the calls come from the thread that dispatches.
std::vector<std::pair<HWND, UINT_PTR>> timerCalls;
void recordTimer(HWND h, UINT msg, UINT_PTR id, DWORD) {
    if (msg == WM_TIMER) timerCalls.emplace_back(h, id);
}
// Set only by forgedTarget, so it tells whether the address sent in a posted WM_TIMER was ever
// called.
bool forgedCalled = false;
void forgedTarget(HWND, UINT, UINT_PTR, DWORD) { forgedCalled = true; }
}  // namespace

TEST(Timers, ThreadTimersGetTheirOwnIdsAndCallTheirProcedure) {
    timerCalls.clear();
    // With no window and id 0 the timer belongs to the calling thread, and the id it was given is
    // the return value. That value is the only way to reset or kill it later.
    const UINT_PTR first = SetTimer(0, 0, 10, recordTimer);
    const UINT_PTR second = SetTimer(0, 0, 10, recordTimer);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(SetTimer(0, first, 15, recordTimer), first);  // naming an existing one resets it

    MSG m;
    // The messages carry no window, so it is dispatching them that must lead to recordTimer.
    ASSERT_TRUE(wintest::TakeUntil(kQueueBudgetMs, [&] { return timerCalls.size() >= 4; }, [&](const MSG& msg) {
        EXPECT_EQ(msg.hwnd, 0u);
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    }));
    bool sawFirst = false, sawSecond = false;
    for (auto& [h, id] : timerCalls) {
        EXPECT_EQ(h, 0u);
        sawFirst |= id == first;
        sawSecond |= id == second;
    }
    EXPECT_TRUE(sawFirst && sawSecond);
    EXPECT_TRUE(KillTimer(0, first));
    EXPECT_TRUE(KillTimer(0, second));
    EXPECT_FALSE(GetMessageTimeout(&m, 0, 50));
}

TEST(Timers, PostedMessagesComeBeforeADueTimer) {
    RecordingWindow a;
    SetTimer(a.hwnd, 1, 10, nullptr);
    // The timer has to be due before the post is made. Otherwise the first PeekMessage would find
    // only the posted message and prove nothing about which comes first.
    ASSERT_TRUE(waitReadable(GetQueueEventFd()));
    PostMessage(a.hwnd, WM_USER, 1, 0);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER);
    ASSERT_TRUE(PeekMessage(&m, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    KillTimer(a.hwnd, 1);
}

TEST(Timers, TimerSetFromAnotherThreadFiresOnTheWindowsThread) {
    RecordingWindow a;
    // The setting thread ends before the timer is ever due to be taken, so the timer must live
    // with the thread that owns the window and not with the one that called SetTimer.
    std::thread other([h = a.hwnd] { SetTimer(h, 4, 10, nullptr); });
    other.join();
    ASSERT_TRUE(wintest::TakeUntil(kQueueBudgetMs, [&] { return !a.got.empty(); }));
    EXPECT_TRUE(sameMessage(a.got[0], a.hwnd, WM_TIMER, 4, 0));
    EXPECT_EQ(a.procThread, GetCurrentThreadId());
    EXPECT_TRUE(KillTimer(a.hwnd, 4));
}

TEST(Timers, PostedTimerMessageCannotNameAProcedure) {
    // WM_TIMER carries its procedure in lParam; one that was only posted (possibly by another
    // process) must not get an address called.
    RecordingWindow a;
    forgedCalled = false;
    PostMessage(a.hwnd, WM_TIMER, 1, reinterpret_cast<LPARAM>(&forgedTarget));
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, 0, PM_REMOVE));
    DispatchMessage(&m);
    EXPECT_FALSE(forgedCalled);
    // The message is still delivered, but to the window procedure as an ordinary WM_TIMER; only
    // the address in lParam is disregarded.
    ASSERT_EQ(a.got.size(), 1u);
    EXPECT_EQ(a.got[0].message, static_cast<UINT>(WM_TIMER));
}

// ---------------------------------------------------------------------------------------------
// Global atoms

TEST(GlobalAtoms, CountReferencesAndCompareWithoutCase) {
    const ATOM a = GlobalAddAtom("Camera 1");
    // Atoms made from strings lie at 0xC000 and above in the Windows API, which keeps them apart
    // from integer atoms.
    ASSERT_GE(a, 0xC000);
    EXPECT_EQ(GlobalAtomRefCount(a), 1);
    EXPECT_EQ(GlobalAddAtom("CAMERA 1"), a);
    // The upper and lower case forms differ by 0x20 (0xE9 and 0xC9), just like ASCII letters. The
    // t ends the hex escape before it, as it is not a hex digit.
    EXPECT_EQ(GlobalAddAtom("\xE9t\xE9"), GlobalAddAtom("\xC9T\xC9"));  // Latin-1 letters fold too
    EXPECT_EQ(GlobalAtomRefCount(a), 2);
    const ATOM other = GlobalAddAtom("Camera 2");
    EXPECT_NE(other, a);

    char buf[256];
    EXPECT_EQ(GlobalGetAtomName(a, buf, sizeof buf), 8u);
    EXPECT_STREQ(buf, "Camera 1");  // the first spelling is kept
    // The size includes the terminator: a buffer of 4 takes three characters and a zero, and the
    // return value counts only the three.
    EXPECT_EQ(GlobalGetAtomName(a, buf, 4), 3u);
    EXPECT_STREQ(buf, "Cam");

    // 0 means one reference was given back; an atom that does not exist is returned unchanged, as
    // seen below once the count has reached 0.
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalAtomRefCount(a), 1);
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalAtomRefCount(a), 0);
    EXPECT_EQ(GlobalGetAtomName(a, buf, sizeof buf), 0u);
    EXPECT_EQ(GlobalDeleteAtom(a), a);  // unknown now
    EXPECT_EQ(GlobalAtomRefCount(other), 1);
}

TEST(GlobalAtoms, HoldAtMost255Characters) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {{std::string(255, 'x'), true}, {std::string(256, 'x'), false}, {"", false}, {"a", true}};
    for (const Case& c : cases) {
        const ATOM atom = GlobalAddAtom(c.text.c_str());
        EXPECT_EQ(atom != 0, c.ok) << c.text.size() << " characters";
        // A refused text gives atom 0, which has no name to read and no reference to give back.
        if (!atom) continue;
        char buf[300];
        EXPECT_EQ(GlobalGetAtomName(atom, buf, sizeof buf), c.text.size());
        EXPECT_EQ(std::string(buf), c.text);
        GlobalDeleteAtom(atom);
    }
    EXPECT_EQ(GlobalAddAtom(nullptr), 0);
    RecordingWindow a;
    // Posting applies the same length limits as adding, so a text that cannot become an atom fails
    // the post itself.
    EXPECT_FALSE(PostAtomMessage(a.hwnd, WM_USER, 0, std::string(256, 'x')));
    EXPECT_FALSE(PostAtomMessage(a.hwnd, WM_USER, 0, ""));
}

TEST(GlobalAtoms, LocalAtomPostHandsOneReferenceToTheReceiver) {
    RecordingWindow a;
    ASSERT_TRUE(PostAtomMessage(a.hwnd, WM_USER, 5, "Announcement text"));
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 5u);
    const auto atom = static_cast<ATOM>(m.lParam);
    // Exactly the reference that travelled with the message. Whoever takes the message must delete
    // it once, or the text stays in the table.
    EXPECT_EQ(GlobalAtomRefCount(atom), 1);
    char buf[256];
    GlobalGetAtomName(atom, buf, sizeof buf);
    EXPECT_STREQ(buf, "Announcement text");
    EXPECT_EQ(GlobalDeleteAtom(atom), 0);
    EXPECT_EQ(GlobalAtomRefCount(atom), 0);
    // Process and generation are right but no window has this number, so the post fails at the
    // lookup of the window and must leave no reference to its text.
    EXPECT_FALSE(PostAtomMessage(nvrt::MakeWindowHandle(::getpid(), nvrt::CurrentProcessGeneration(), 0x3FFFF0), WM_USER, 0, "nowhere"));
    EXPECT_EQ(refsOfText("nowhere"), 0);
}

TEST(GlobalAtoms, PostedTextsKeepTheirSpellingWhileAddedAtomsStillFoldCase) {
    RecordingWindow a;
    ASSERT_TRUE(PostAtomMessage(a.hwnd, WM_USER, 1, "Hello World"));
    ASSERT_TRUE(PostAtomMessage(a.hwnd, WM_USER, 2, "HELLO WORLD"));
    ASSERT_TRUE(PostAtomMessage(a.hwnd, WM_USER, 3, "Hello World"));
    // The loop that fills this may take up to 4, one more than was posted, so an extra message
    // would show in the size.
    std::vector<ATOM> atoms;
    MSG m;
    while (atoms.size() < 4 && PeekMessage(&m, 0, PM_REMOVE)) atoms.push_back(static_cast<ATOM>(m.lParam));
    ASSERT_EQ(atoms.size(), 3u);
    EXPECT_EQ(wintest::AtomText(atoms[0]), "Hello World");
    EXPECT_EQ(wintest::AtomText(atoms[1]), "HELLO WORLD");
    EXPECT_EQ(atoms[2], atoms[0]) << "the same spelling shares its atom";
    // Messages 1 and 3 share a spelling and so one atom with two references; message 2 has its own
    // atom although its text folds to the same.
    EXPECT_EQ(GlobalAtomRefCount(atoms[0]), 2);
    EXPECT_EQ(GlobalAtomRefCount(atoms[1]), 1);

    // An atom added by name finds the one of its own spelling, else one that folds the same.
    const ATOM exact = GlobalAddAtom("HELLO WORLD");
    EXPECT_EQ(exact, atoms[1]);
    const ATOM folded = GlobalAddAtom("hello world");
    // No atom has this exact spelling, and either of the two is an acceptable match, so the test
    // does not fix which one is found.
    EXPECT_TRUE(folded == atoms[0] || folded == atoms[1]);
    // Five deletes for five references: three came with the posts and two from the adds. Whichever
    // atom folded matched, both counts must end at 0.
    for (ATOM x : {exact, folded, atoms[0], atoms[1], atoms[2]}) EXPECT_EQ(GlobalDeleteAtom(x), 0);
    EXPECT_EQ(GlobalAtomRefCount(atoms[0]), 0);
    EXPECT_EQ(GlobalAtomRefCount(atoms[1]), 0);
    // With both gone the folded text starts a fresh atom.
    const ATOM fresh = GlobalAddAtom("hello world");
    EXPECT_EQ(GlobalAtomRefCount(fresh), 1);
    EXPECT_EQ(wintest::AtomText(fresh), "hello world");
    GlobalDeleteAtom(fresh);
}
