// The control under load: four other processes send 1,500 messages a second each, 30,000 in all,
// while it logs. Every message reported delivered is stored and logged, each sender's in order,
// the list stays at its most, and memory stops growing once the list is full.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "local/debugmsg.h"
#include "msgwnd/tests/msgwnd_testing.h"
#include "testsupport/process.h"

// AddressSanitizer holds freed blocks back for a while, so resident memory tells nothing under it.
// gcc says so with __SANITIZE_ADDRESS__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define MSGLOAD_ADDRESS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MSGLOAD_ADDRESS_CHECKED 1
#endif
#endif

using msgwndtest::pumpUntil;
using msgwndtest::shownControl;

namespace {

constexpr int kSenders = 4;
constexpr int kEach = 7500;
constexpr int kRatePerSecond = 1500;
constexpr int kTotal = kSenders * kEach;
constexpr int kBudgetMs = 180000;  // a loaded two-core machine; nominally five seconds

long residentKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

long lineCount(const std::string& path) {
    std::ifstream in(path);
    long n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

}  // namespace

// Sends kEach numbered messages as sender NORVALE_TEST_SENDER at kRatePerSecond. A send the
// channel refuses (the receiver's queue is full) is sent again, so every number is delivered once.
TEST(MsgLoadChild, DISABLED_Send) {
    const int sender = std::atoi(std::getenv("NORVALE_TEST_SENDER"));
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point giveUp = start + std::chrono::milliseconds(kBudgetMs);
    for (int i = 0; i < kEach; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / kRatePerSecond));
        while (DebugWndMsg(DWM_INFO, "sender %d message %d", sender, i) != 1) {
            ASSERT_LT(Clock::now(), giveUp) << "message " << i << " never got through";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

TEST(MsgLoad, FourSendersEveryMessageLoggedInOrderAndMemoryBounded) {
    QTemporaryDir dir;
    const std::string log = (dir.path() + "/load.log").toStdString();
    auto c = shownControl();
    c->setAllowExternalMessageHooks(true);
    c->setLogFilePath(QString::fromStdString(log));
    c->setLogOn(true);

    std::vector<pid_t> children;
    for (int s = 0; s < kSenders; ++s) {
        const pid_t pid = testsupport::spawnHelperTest("MsgLoadChild.DISABLED_Send", {{"NORVALE_TEST_SENDER", std::to_string(s)}});
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    // The window thread keeps running while the senders work; their ends are reaped as they come.
    int running = kSenders;
    int failures = 0;
    long rssAtTenThousand = -1;
    auto reap = [&] {
        for (pid_t& pid : children) {
            int status = 0;
            if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
                pid = 0;
                --running;
            }
        }
    };
    const bool done = pumpUntil(
        [&] {
            reap();
            if (rssAtTenThousand < 0 && lineCount(log) >= 10000) rssAtTenThousand = residentKiB();
            return running == 0 && lineCount(log) >= kTotal;
        },
        kBudgetMs);
    for (pid_t pid : children)
        if (pid > 0) testsupport::waitChild(pid, 1000);
    ASSERT_TRUE(done) << "senders running: " << running << ", lines logged: " << lineCount(log);
    EXPECT_EQ(failures, 0);
    msgwndtest::settle();
    EXPECT_EQ(c->MsgCount(), 999);

    // Each sender's numbers, complete and in order.
    std::vector<int> next(kSenders, 0);
    long lines = 0;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line); ++lines) {
        int sender = -1, number = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "sender %d message %d", &sender, &number), 2) << line;
        ASSERT_TRUE(sender >= 0 && sender < kSenders) << line;
        ASSERT_EQ(number, next[sender]) << "sender " << sender;
        ++next[sender];
    }
    EXPECT_EQ(lines, kTotal);
    for (int s = 0; s < kSenders; ++s) EXPECT_EQ(next[s], kEach) << "sender " << s;

#if !defined(MSGLOAD_ADDRESS_CHECKED)
    // Once the list is full, messages replace each other: memory stays where it was.
    ASSERT_GT(rssAtTenThousand, 0);
    EXPECT_LE(residentKiB() - rssAtTenThousand, 8 * 1024);
#endif
}
