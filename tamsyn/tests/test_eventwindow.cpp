// The hidden event window: routing of codes to the classes' handlers, pumping of its own messages
// only, and the table of event windows shared by the processes of the user.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "platform/win/runtime.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/process.h"

using tamsyn::EventWindow;

namespace {

struct Call {
    EventWindow::Range range;
    UINT code;
    LPARAM param;
    std::string text;  // coordinator 1500 only
    std::thread::id thread;
};
std::vector<Call> g_calls;

template <EventWindow::Range R>
LRESULT recordingHandler(UINT code, LPARAM param) {
    Call c{R, code, param, {}, std::this_thread::get_id()};
    if (R == EventWindow::RangeCoordinator && code == 1500) c.text = reinterpret_cast<const char*>(param);
    g_calls.push_back(c);
    return static_cast<LRESULT>(code) * 10 + R;  // tells which handler answered
}

// Installs recording handlers for every range and creates the window; undoes both at the end.
class EventWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        m_old[0] = EventWindow::SetHandler(EventWindow::RangeAscii, &recordingHandler<EventWindow::RangeAscii>);
        m_old[1] = EventWindow::SetHandler(EventWindow::RangeCoordinator, &recordingHandler<EventWindow::RangeCoordinator>);
        m_old[2] = EventWindow::SetHandler(EventWindow::RangeReport, &recordingHandler<EventWindow::RangeReport>);
        m_old[3] = EventWindow::SetHandler(EventWindow::RangeImage, &recordingHandler<EventWindow::RangeImage>);
        EventWindow::Create();
        ASSERT_NE(EventWindow::Handle(), 0u);
    }
    void TearDown() override {
        EventWindow::Destroy();
        for (int r = 0; r < EventWindow::RangeCount; ++r)
            EventWindow::SetHandler(static_cast<EventWindow::Range>(r), m_old[r]);
    }
    static LRESULT command(UINT code, LPARAM param) {
        return SendMessage(EventWindow::Handle(), WM_COMMAND, code, param);
    }
    EventWindow::Handler m_old[EventWindow::RangeCount]{};
};

// A window handle that surely names no window: one of a process that has ended.
HWND deadHandle(unsigned number = 1) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status;
    ::waitpid(pid, &status, 0);
    return nvrt::MakeWindowHandle(pid, 1, number);
}

std::vector<MSG> g_otherWindowMessages;
LRESULT otherWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    g_otherWindowMessages.push_back(MSG{hwnd, msg, wParam, lParam, 0});
    return 0;
}

std::string atomText(ATOM atom) {
    char buf[256] = {};
    GlobalGetAtomName(atom, buf, sizeof buf);
    return buf;
}

}  // namespace

TEST_F(EventWindowTest, CodesReachTheHandlerOfTheirRangeAndNoneOutside) {
    struct Case {
        UINT code;
        bool handled;
        EventWindow::Range range;
    };
    const Case cases[] = {
        {999, false, {}},
        {1000, true, EventWindow::RangeAscii},
        {1099, true, EventWindow::RangeAscii},
        {1100, false, {}},
        {1499, false, {}},
        {1501, true, EventWindow::RangeCoordinator},
        {1599, true, EventWindow::RangeCoordinator},
        {1600, false, {}},
        {1699, false, {}},
        {1700, true, EventWindow::RangeReport},
        {1799, true, EventWindow::RangeReport},
        {1800, true, EventWindow::RangeImage},
        {1899, true, EventWindow::RangeImage},
        {1900, false, {}},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        const LRESULT r = command(c.code, 0x1234);
        if (!c.handled) {
            EXPECT_EQ(r, 0) << c.code;
            EXPECT_TRUE(g_calls.empty()) << c.code;
            continue;
        }
        ASSERT_EQ(g_calls.size(), 1u) << c.code;
        EXPECT_EQ(g_calls[0].range, c.range) << c.code;
        EXPECT_EQ(g_calls[0].code, c.code);
        EXPECT_EQ(g_calls[0].param, 0x1234) << "lParam reaches the handler unchanged";
        EXPECT_EQ(r, static_cast<LRESULT>(c.code) * 10 + c.range) << "the handler's result is returned";
    }
    // Other messages are the default procedure's.
    EXPECT_EQ(SendMessage(EventWindow::Handle(), WM_USER, 1000, 0), 0);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(EventWindowTest, AnnouncementCodeHandsOverTheAtomTextAndDeletesOneReference) {
    EXPECT_EQ(command(1500, 0), 0);
    EXPECT_TRUE(g_calls.empty()) << "1500 without an atom calls nobody";

    const char* text = "DV_DEVICE SIMCAM 1 127.0.0.2";
    const ATOM atom = GlobalAddAtom(text);  // somebody else's reference, so the atom outlives the posts
    // A plain number that names an atom is no atom post: nobody is called, nothing is deleted.
    EXPECT_EQ(command(1500, atom), 0);
    ASSERT_TRUE(PostMessage(EventWindow::Handle(), WM_COMMAND, 1500, atom));
    PumpWaitingMessages();
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(GlobalAtomRefCount(atom), 1);
    // An atom post hands over its text and deletes the reference it came with.
    ASSERT_TRUE(PostAtomMessage(EventWindow::Handle(), WM_COMMAND, 1500, text));
    ASSERT_EQ(GlobalAtomRefCount(atom), 2);
    PumpWaitingMessages();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].text, text);
    EXPECT_EQ(GlobalAtomRefCount(atom), 1);
    GlobalDeleteAtom(atom);
}

TEST_F(EventWindowTest, PostsFromWorkerThreadsAreHandledOnTheWindowsThreadInOrder) {
    std::thread worker([] {
        for (UINT i = 0; i < 50; ++i) EXPECT_TRUE(EventWindow::Post(1000 + i % 100, static_cast<LPARAM>(i)));
    });
    worker.join();
    ASSERT_TRUE(testsupport::pumpUntil([] { return g_calls.size() == 50; }, 5000));
    for (size_t i = 0; i < g_calls.size(); ++i) {
        EXPECT_EQ(g_calls[i].param, static_cast<LPARAM>(i));
        EXPECT_EQ(g_calls[i].thread, std::this_thread::get_id());
    }
}

TEST_F(EventWindowTest, SecondCreateKeepsTheWindowAndPostFailsWithoutOne) {
    const HWND first = EventWindow::Handle();
    EventWindow::Create();
    EXPECT_EQ(EventWindow::Handle(), first);
    EXPECT_EQ(EventWindow::TableEntries(), std::vector<HWND>{first}) << "added to the table once";

    EventWindow::Destroy();
    EXPECT_EQ(EventWindow::Handle(), 0u);
    EXPECT_FALSE(EventWindow::TableIsOpen());
    EXPECT_FALSE(IsWindow(first));
    EXPECT_FALSE(EventWindow::Post(1001, 0));
    EventWindow::Destroy();  // nothing to do
}

namespace {
std::vector<int> g_pumpSteps;
void recordingWaitPump(int ms) {
    g_pumpSteps.push_back(ms);
    PumpWaitingMessages();
}
}  // namespace

// A wait step without a pump keeps the console rule (one event window message, then the sleep);
// with a pump set on the thread (a program with windows) the pump runs everything, in steps of at
// most kMaxWaitStepMs that make up the step's time.
TEST_F(EventWindowTest, WaitStepRunsThePumpOfTheThreadOrTheEventWindowAlone) {
    g_otherWindowMessages.clear();
    g_pumpSteps.clear();
    const HWND other = CreateHiddenWindow(&otherWindowProc);
    ASSERT_TRUE(PostMessage(other, WM_USER, 7, 0));
    ASSERT_TRUE(EventWindow::Post(1001, 1));
    ASSERT_TRUE(EventWindow::Post(1002, 2));
    EventWindow::WaitStep(0);
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_TRUE(g_otherWindowMessages.empty());
    EXPECT_EQ(EventWindow::WaitSlice(100), 100);

    ASSERT_EQ(SetWaitPump(&recordingWaitPump), nullptr);
    EventWindow::WaitStep(0);
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_otherWindowMessages.size(), 1u) << "the pump runs every message of the thread";
    EventWindow::WaitStep(120);
    ASSERT_GE(g_pumpSteps.size(), 3u);  // 0, then steps of at most 50 ms for the 120
    int total = 0;
    for (size_t i = 1; i < g_pumpSteps.size(); ++i) {
        EXPECT_LE(g_pumpSteps[i], kMaxWaitStepMs);
        total += g_pumpSteps[i];
    }
    EXPECT_GE(total, 120);
    EXPECT_EQ(EventWindow::WaitSlice(100), kMaxWaitStepMs);
    SetWaitPump(nullptr);
    DestroyWindow(other);
}

// A wait for what an event brings gives the pump one step and is back when the pump is (the pump
// comes back once something ran), so a line that came is seen then, not at the end of the step.
TEST_F(EventWindowTest, WaitForEventIsBackAfterOnePumpStep) {
    g_pumpSteps.clear();
    ASSERT_EQ(SetWaitPump(&recordingWaitPump), nullptr);
    EventWindow::WaitForEvent(120);
    EXPECT_EQ(g_pumpSteps, std::vector<int>{kMaxWaitStepMs});
    g_pumpSteps.clear();
    EventWindow::WaitForEvent(10);
    EXPECT_EQ(g_pumpSteps, std::vector<int>{10});
    SetWaitPump(nullptr);

    g_pumpSteps.clear();
    ASSERT_TRUE(EventWindow::Post(1001, 1));
    EventWindow::WaitForEvent(0);
    EXPECT_EQ(g_calls.size(), 1u) << "without a pump it is the console's wait step";
    EXPECT_TRUE(g_pumpSteps.empty());
}

TEST_F(EventWindowTest, PumpOneTakesOnlyTheEventWindowsMessagesOnePerCall) {
    g_otherWindowMessages.clear();
    const HWND other = CreateHiddenWindow(&otherWindowProc);
    ASSERT_TRUE(PostMessage(other, WM_USER, 7, 0));
    ASSERT_TRUE(EventWindow::Post(1001, 1));
    ASSERT_TRUE(EventWindow::Post(1002, 2));

    EventWindow::PumpOne(false);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].code, 1001u);
    EventWindow::PumpOne(false);
    EventWindow::PumpOne(false);  // nothing of ours left: returns at once
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_TRUE(g_otherWindowMessages.empty()) << "another window's message stays queued";

    EventWindow::PumpOne(true);
    ASSERT_EQ(g_otherWindowMessages.size(), 1u);
    EXPECT_EQ(g_otherWindowMessages[0].wParam, 7u);

    // Without an event window nothing at all is taken.
    ASSERT_TRUE(PostMessage(other, WM_USER, 8, 0));
    EventWindow::Destroy();
    EventWindow::PumpOne(false);
    EXPECT_EQ(g_otherWindowMessages.size(), 1u);
    EventWindow::PumpOne(true);
    EXPECT_EQ(g_otherWindowMessages.size(), 2u);
    DestroyWindow(other);
}

TEST_F(EventWindowTest, RemovingKeepsTheOrderOfTheOthers) {
    const HWND own = EventWindow::Handle();
    const HWND a = 0x100000001ull, b = 0x100000002ull, c = 0x100000003ull;
    ASSERT_TRUE(EventWindow::AddToTable(a));
    ASSERT_TRUE(EventWindow::AddToTable(b));
    ASSERT_TRUE(EventWindow::AddToTable(c));
    EventWindow::RemoveFromTable(b);
    EXPECT_EQ(EventWindow::TableEntries(), (std::vector<HWND>{own, a, c}));
    EventWindow::RemoveFromTable(0x1000000FFull);  // not in the table
    EXPECT_EQ(EventWindow::TableEntries(), (std::vector<HWND>{own, a, c}));
    EventWindow::RemoveFromTable(own);
    EXPECT_EQ(EventWindow::TableEntries(), (std::vector<HWND>{a, c}));
    // The freed slot holds nothing.
    tamsyn::EventWindowArray* t = EventWindow::LockTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 2u);
    EXPECT_EQ(t->windows[2], 0u);
    EventWindow::UnlockTable(t);
}

TEST_F(EventWindowTest, PostToAllSkipsDeadWindowsAndEmptyTexts) {
    g_otherWindowMessages.clear();
    const HWND other = CreateHiddenWindow(&otherWindowProc);
    ASSERT_TRUE(EventWindow::AddToTable(deadHandle()));
    ASSERT_TRUE(EventWindow::AddToTable(other));
    ASSERT_TRUE(EventWindow::AddToTable(0));  // a zero entry is skipped too
    // The other window's number in an earlier life of this pid: the process lives, the life ended.
    const uint32_t earlier = nvrt::CurrentProcessGeneration() % nvrt::kMaxGeneration + 1;
    ASSERT_TRUE(EventWindow::AddToTable(nvrt::MakeWindowHandle(::getpid(), earlier, nvrt::HandleWindowNumber(other))));

    EXPECT_EQ(EventWindow::PostToAll(WM_COMMAND, 1500, ""), 0);
    EXPECT_EQ(EventWindow::PostToAll(WM_COMMAND, 1500, nullptr), 0);
    const std::string text = "DV_DEVICE CAM7 1 127.0.0.7";
    EXPECT_EQ(EventWindow::PostToAll(WM_COMMAND, 1500, text.c_str()), 2);
    EXPECT_EQ(EventWindow::TableEntries(), (std::vector<HWND>{EventWindow::Handle(), other}))
        << "dead, zero and earlier-life entries are cleared, the live ones keep their order";
    const ATOM atom = GlobalAddAtom(text.c_str());
    EXPECT_EQ(GlobalAtomRefCount(atom), 3) << "one reference per post, and this probe";
    GlobalDeleteAtom(atom);

    testsupport::pumpFor(50);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].text, text);
    ASSERT_EQ(g_otherWindowMessages.size(), 1u);
    const ATOM got = static_cast<ATOM>(g_otherWindowMessages[0].lParam);
    EXPECT_EQ(atomText(got), text);
    GlobalDeleteAtom(got);  // the plain window's share
    EXPECT_EQ(GlobalAtomRefCount(got), 0) << "each post is balanced by one deletion";
    DestroyWindow(other);
}

TEST_F(EventWindowTest, FullTableReclaimsDeadEntriesAndOtherwiseRefuses) {
    const HWND dead = deadHandle();
    for (unsigned i = 1; i < tamsyn::EVW_TABLE_ENTRIES; ++i) ASSERT_TRUE(EventWindow::AddToTable(dead + i)) << i;
    ASSERT_EQ(EventWindow::TableEntries().size(), tamsyn::EVW_TABLE_ENTRIES);

    // Full: the dead entries make room, the live one stays first.
    std::vector<HWND> live;
    live.push_back(CreateHiddenWindow(&otherWindowProc));
    ASSERT_TRUE(EventWindow::AddToTable(live.back()));
    EXPECT_EQ(EventWindow::TableEntries(), (std::vector<HWND>{EventWindow::Handle(), live.back()}));

    // Full of live windows: the add is refused and nothing beyond the table is written.
    while (EventWindow::TableEntries().size() < tamsyn::EVW_TABLE_ENTRIES) {
        live.push_back(CreateHiddenWindow(&otherWindowProc));
        ASSERT_TRUE(EventWindow::AddToTable(live.back()));
    }
    const HWND extra = CreateHiddenWindow(&otherWindowProc);
    EXPECT_FALSE(EventWindow::AddToTable(extra));
    const std::vector<HWND> entries = EventWindow::TableEntries();
    ASSERT_EQ(entries.size(), tamsyn::EVW_TABLE_ENTRIES);
    EXPECT_EQ(entries.back(), live.back());
    for (HWND h : live) DestroyWindow(h);
    DestroyWindow(extra);
}

// ---------------------------------------------------------------------------------------------
// Two processes

namespace {

std::string readyFile() { return nvrt::RuntimeDir() + "/eventwindow-helper-ready"; }

}  // namespace

// Run in a second process: owns an event window until it has received one announcement.
TEST(EventWindowHelper, DISABLED_ReceiveOneBroadcast) {
    g_calls.clear();
    EventWindow::SetHandler(EventWindow::RangeCoordinator, &recordingHandler<EventWindow::RangeCoordinator>);
    EventWindow::Create();
    ASSERT_NE(EventWindow::Handle(), 0u);
    { std::ofstream(readyFile()) << EventWindow::Handle(); }
    ASSERT_TRUE(testsupport::pumpUntil([] { return !g_calls.empty(); }, 20000));
    EXPECT_EQ(g_calls[0].code, 1500u);
    EXPECT_EQ(g_calls[0].text, std::getenv("NORVALE_TEST_TEXT"));
    if (std::getenv("NORVALE_TEST_ABRUPT")) ::_exit(::testing::Test::HasFailure() ? 1 : 0);  // no Destroy
    EventWindow::Destroy();
}

TEST(EventWindowProcesses, BroadcastTextReachesTheEventWindowsOfEveryProcess) {
    g_calls.clear();
    auto old = EventWindow::SetHandler(EventWindow::RangeCoordinator, &recordingHandler<EventWindow::RangeCoordinator>);
    EventWindow::Create();
    const std::string text = "DV_DEVICE SIMCAM 1 127.0.0.2 5.4.0.12";
    const pid_t child = testsupport::spawnHelperTest("EventWindowHelper.DISABLED_ReceiveOneBroadcast",
                                                 {{"NORVALE_TEST_TEXT", text}});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(testsupport::pumpUntil([] { return EventWindow::TableEntries().size() == 2; }, 20000));
    EventWindow::BroadcastText(1500, text.c_str());
    EXPECT_TRUE(testsupport::pumpUntil([] { return !g_calls.empty(); }, 5000));
    EXPECT_EQ(testsupport::waitChild(child, 20000), 0) << "the other process got the text";
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].text, text);
    // The other process removed its window on its way out.
    EXPECT_EQ(EventWindow::TableEntries(), std::vector<HWND>{EventWindow::Handle()});
    EventWindow::Destroy();
    EventWindow::SetHandler(EventWindow::RangeCoordinator, old);
}

TEST(EventWindowProcesses, EntryOfAProcessThatEndedAbruptlyIsSkippedAndCleared) {
    g_calls.clear();
    auto old = EventWindow::SetHandler(EventWindow::RangeCoordinator, &recordingHandler<EventWindow::RangeCoordinator>);
    EventWindow::Create();
    const std::string text = "DV_DEVICE LOST 1 127.0.0.9";
    const pid_t child = testsupport::spawnHelperTest("EventWindowHelper.DISABLED_ReceiveOneBroadcast",
                                                 {{"NORVALE_TEST_TEXT", text}, {"NORVALE_TEST_ABRUPT", "1"}});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(testsupport::pumpUntil([] { return EventWindow::TableEntries().size() == 2; }, 20000));
    EventWindow::BroadcastText(1500, text.c_str());
    ASSERT_EQ(testsupport::waitChild(child, 20000), 0);
    ASSERT_TRUE(testsupport::pumpUntil([] { return !g_calls.empty(); }, 5000));
    g_calls.clear();

    // Its entry stays until the next broadcast, which posts nothing to it and clears it.
    ASSERT_EQ(EventWindow::TableEntries().size(), 2u);
    EXPECT_EQ(EventWindow::PostToAll(WM_COMMAND, 1500, "again"), 1);
    EXPECT_EQ(EventWindow::TableEntries(), std::vector<HWND>{EventWindow::Handle()});
    ASSERT_TRUE(testsupport::pumpUntil([] { return !g_calls.empty(); }, 5000));
    EXPECT_EQ(g_calls[0].text, "again");
    EventWindow::Destroy();
    EventWindow::SetHandler(EventWindow::RangeCoordinator, old);
}
