// TalThread: result codes, naming, suspension, and that nothing ever kills a thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>

#include "local/talthread.h"
#include "local/sema.h"

namespace {

// A worker that runs until the test lets it go.
struct Gate {
    Csema go{CSEMA_BINARY, 0};
    std::atomic<int> runs{0};
    std::atomic<bool> finished{false};
};

DWORD gatedProc(void* arg) {
    auto* g = static_cast<Gate*>(arg);
    g->runs.fetch_add(1);
    g->go.Take(-1);
    g->finished = true;
    return 7;
}

DWORD quickProc(void* arg) {
    static_cast<Gate*>(arg)->runs.fetch_add(1);
    return 0;
}

// Names of this process's threads as the system shows them (ps -L, /proc).
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    DIR* d = opendir("/proc/self/task");
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string n;
        std::getline(f, n);
        names.push_back(n);
    }
    closedir(d);
    return names;
}

bool hasThreadNamed(const std::string& name) {
    for (auto& n : threadNames())
        if (n == name) return true;
    return false;
}

}  // namespace

TEST(TalThread, CallsWithoutThreadReportNoThread) {
    TalThread t;
    EXPECT_EQ(t.WaitForClose(0), TALTHREAD_E_NOTHREAD);
    EXPECT_EQ(t.WaitForClose(-1), TALTHREAD_E_NOTHREAD);
    EXPECT_EQ(t.Suspend(), TALTHREAD_E_NOTHREAD);
    EXPECT_EQ(t.Resume(), TALTHREAD_E_NOTHREAD);
    EXPECT_EQ(t.ChangePriority(TALTHREAD_PRIORITY_NORMAL), TALTHREAD_E_NOTHREAD);
    t.Terminate();  // nothing to do, nothing to crash on
    t.Close();
    EXPECT_EQ(t.Create("x", nullptr, nullptr), TALTHREAD_E_FAIL);
    EXPECT_EQ(t.WaitForClose(0), TALTHREAD_E_NOTHREAD);
}

TEST(TalThread, SecondCreateNeedsCloseFirst) {
    Gate g;
    TalThread t;
    ASSERT_EQ(t.Create("AscConn", gatedProc, &g, TALTHREAD_PRIORITY_NORMAL, 0, false), 0);
    EXPECT_EQ(t.Create("AscConn", quickProc, &g), TALTHREAD_E_HAVETHREAD);
    g.go.Give();
    ASSERT_EQ(t.WaitForClose(-1), 0);
    // Ended but still held: still refused.
    EXPECT_EQ(t.Create("AscConn", quickProc, &g), TALTHREAD_E_HAVETHREAD);
    EXPECT_EQ(g.runs.load(), 1);
    t.Close();
    ASSERT_EQ(t.Create("AscConn", quickProc, &g), 0);
    EXPECT_EQ(t.WaitForClose(-1), 0);
    EXPECT_EQ(g.runs.load(), 2);
}

TEST(TalThread, WaitForCloseZeroDoesNotWaitForRunningThread) {
    Gate g;
    TalThread t;
    ASSERT_EQ(t.Create("ReportConn", gatedProc, &g), 0);
    EXPECT_EQ(t.WaitForClose(0), TALTHREAD_E_WAIT);
    EXPECT_EQ(t.WaitForClose(20), TALTHREAD_E_WAIT);
    EXPECT_EQ(t.ChangePriority(5), 0);  // not a priority code: changes nothing, still 0
    EXPECT_EQ(t.ChangePriority(TALTHREAD_PRIORITY_BELOW_NORMAL), 0);
    EXPECT_EQ(t.ChangePriority(TALTHREAD_PRIORITY_TIME_CRITICAL), 0);  // may be refused by the system
    g.go.Give();
    EXPECT_EQ(t.WaitForClose(-1), 0);
    EXPECT_TRUE(g.finished);
}

TEST(TalThread, WorkersCarryTheirNames) {
    const char* names[] = {"AscConn", "ReportConn", "DevListener"};
    Gate gates[3];
    TalThread threads[3];
    for (int i = 0; i < 3; ++i) ASSERT_EQ(threads[i].Create(names[i], gatedProc, &gates[i]), 0);
    for (int i = 0; i < 3; ++i) {
        // The name is set by the thread itself as it starts; it has started once it counted its run.
        for (int k = 0; k < 5000 && gates[i].runs.load() == 0; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(hasThreadNamed(names[i])) << names[i];
    }
    for (auto& g : gates) g.go.Give();
}

TEST(TalThread, SuspendedThreadStartsOnlyOnResume) {
    Gate g;
    TalThread t;
    ASSERT_EQ(t.Create("AscConn", quickProc, &g, TALTHREAD_PRIORITY_NORMAL, 0, true), 0);
    EXPECT_EQ(t.WaitForClose(50), TALTHREAD_E_WAIT);
    EXPECT_EQ(g.runs.load(), 0);
    EXPECT_EQ(t.Suspend(), 0);  // counts like the system: two resumes needed now
    EXPECT_EQ(t.Resume(), 0);
    EXPECT_EQ(t.WaitForClose(50), TALTHREAD_E_WAIT);
    EXPECT_EQ(g.runs.load(), 0);
    EXPECT_EQ(t.Resume(), 0);
    EXPECT_EQ(t.WaitForClose(-1), 0);
    EXPECT_EQ(g.runs.load(), 1);
}

TEST(TalThread, TerminateOfSuspendedThreadEndsItWithoutRunning) {
    Gate g;
    TalThread t;
    ASSERT_EQ(t.Create("AscConn", quickProc, &g, TALTHREAD_PRIORITY_NORMAL, 0, true), 0);
    t.Terminate();
    EXPECT_EQ(t.WaitForClose(-1), 0);
    EXPECT_EQ(g.runs.load(), 0);
    t.Close();
}

TEST(TalThread, TerminateNeverKillsRunningThread) {
    Gate g;
    TalThread t;
    ASSERT_EQ(t.Create("AscConn", gatedProc, &g), 0);
    for (int k = 0; k < 5000 && g.runs.load() == 0; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t.Terminate();
    // Still running: the owner wakes what it waits on, and it finishes its work.
    EXPECT_EQ(t.WaitForClose(20), TALTHREAD_E_WAIT);
    g.go.Give();
    EXPECT_EQ(t.WaitForClose(-1), 0);
    EXPECT_TRUE(g.finished);
}

TEST(TalThread, CloseLeavesRunningThreadToFinish) {
    auto g = std::make_shared<Gate>();
    {
        TalThread t;
        ASSERT_EQ(t.Create("DevListener", gatedProc, g.get()), 0);
        t.Close();  // the destructor then has no thread to wait for
        EXPECT_EQ(t.WaitForClose(0), TALTHREAD_E_NOTHREAD);
    }
    g->go.Give();
    for (int k = 0; k < 5000 && !g->finished; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(g->finished);
}

TEST(TalThread, DestructorWaitsForThreadEnd) {
    Gate g;
    std::thread releaser;
    {
        TalThread t;
        ASSERT_EQ(t.Create("ReportConn", gatedProc, &g), 0);
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            g.go.Give();
        });
    }
    EXPECT_TRUE(g.finished);
    releaser.join();
}

TEST(TalThread, StackSizeIsHonouredOrRaisedToMinimum) {
    Gate g;
    for (DWORD size : {DWORD(1), DWORD(64 * 1024), DWORD(1024 * 1024)}) {
        TalThread t;
        ASSERT_EQ(t.Create("AscConn", quickProc, &g, TALTHREAD_PRIORITY_LOWEST, size, false), 0) << size;
        EXPECT_EQ(t.WaitForClose(-1), 0);
    }
    EXPECT_EQ(g.runs.load(), 3);
}

TEST(TalThread, DestructionEndsANeverResumedThreadButRunsAStartedOne) {
    Gate g;
    {
        TalThread suspended;
        ASSERT_EQ(suspended.Create("AscConn", quickProc, &g, TALTHREAD_PRIORITY_NORMAL, 0, true), 0);
    }  // would otherwise wait for ever
    EXPECT_EQ(g.runs.load(), 0);
    {
        TalThread running;
        ASSERT_EQ(running.Create("AscConn", quickProc, &g), 0);
    }  // destroyed at once: the procedure still runs to its end first
    EXPECT_EQ(g.runs.load(), 1);
}
