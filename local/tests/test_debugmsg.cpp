// The debug message channel across processes, its length rule, and assertion reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "local/debugmsg.h"
#include "local/tests/local_testing.h"
#include "platform/win/runtime.h"
#include "platform/win/sync.h"
#include "testsupport/process.h"

using taltest::DebugReceiver;
using taltest::noAtomLeft;
using testsupport::runHelperTest;

// ---------------------------------------------------------------------------------------------
// Parts played by a child process (run only through runHelperTest).

// Sends the text of NORVALE_TEST_TEXT with the flags of NORVALE_TEST_FLAGS.
TEST(DebugChannelChild, DISABLED_Send) {
    std::string text = taltest::env("NORVALE_TEST_TEXT");
    int flags = std::stoi(taltest::env("NORVALE_TEST_FLAGS"));
    DebugWndMsg(flags, "%s", text.c_str());
    // Whether or not a receiver exists, nothing of the text stays in this process.
    EXPECT_TRUE(noAtomLeft(text.size() > 255 ? text.substr(0, 250) + "..." : text));
}

// Registers a window of its own as the debug window and ends without clearing the record (with
// NORVALE_TEST_ABRUPT set, without any clean-up at all, as in a crash).
TEST(DebugChannelChild, DISABLED_RegisterAndLeave) {
    HWND w = CreateHiddenWindow(&DefWindowProc);
    ASSERT_NE(SetDebugMsgWnd(w), 0);
    if (!taltest::env("NORVALE_TEST_ABRUPT").empty()) ::_exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Sends one text and expects it refused: a lock of the channel is kept taken, or the runtime
// folder is not one of this user alone. The send must end (bounded) rather than wait.
// NORVALE_TEST_RUNTIME, when set, names the runtime folder to use instead of the inherited one.
TEST(DebugChannelChild, DISABLED_SendRefused) {
    const std::string runtime = taltest::env("NORVALE_TEST_RUNTIME");
    if (!runtime.empty()) ::setenv("NORVALE_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(DebugWndMsg(DWM_INFO, "%s", "not delivered"), 0);
}

namespace {
constexpr int kSenders = 4;
constexpr int kEach = 3500;  // together well beyond what a queue (10000) holds

std::string sentFile(int sender) { return nvrt::RuntimeDir() + "/debug-sender-" + std::to_string(sender); }

// The handle the debug record holds now.
HWND registeredDebugWindow() {
    nvrt::SharedMapping record;
    if (!record.open("DWMINFO_MMF", sizeof(HWND))) return ~HWND(0);
    return *static_cast<const HWND*>(record.data());
}
}  // namespace

// Sends kEach texts as sender NORVALE_TEST_SENDER and writes the numbers of those reported sent.
TEST(DebugChannelChild, DISABLED_SendMany) {
    const int sender = std::stoi(taltest::env("NORVALE_TEST_SENDER"));
    std::ofstream out(sentFile(sender) + ".tmp");
    for (int i = 0; i < kEach; ++i)
        if (DebugWndMsg(DWM_INFO, "sender %d message %d", sender, i) == 1) out << i << '\n';
    out.close();
    ASSERT_EQ(std::rename((sentFile(sender) + ".tmp").c_str(), sentFile(sender).c_str()), 0);
}

// ---------------------------------------------------------------------------------------------

TEST(DebugChannel, MessageOfAnotherProcessReachesTheDebugWindow) {
    DebugReceiver receiver;
    ASSERT_EQ(runHelperTest("DebugChannelChild.DISABLED_Send",
                       {{"NORVALE_TEST_TEXT", "camera 10.1.2.3 dropped the link"}, {"NORVALE_TEST_FLAGS", "65540"}}),
              0);
    const auto& got = receiver.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].flags, DWORD(DWM_SERIOUS | DWM_SHOWMSG));
    EXPECT_EQ(got[0].text, "camera 10.1.2.3 dropped the link");
}

TEST(DebugChannel, LongTextOfAnotherProcessArrivesCut) {
    DebugReceiver receiver;
    std::string text(300, 'q');
    ASSERT_EQ(runHelperTest("DebugChannelChild.DISABLED_Send", {{"NORVALE_TEST_TEXT", text}, {"NORVALE_TEST_FLAGS", "2"}}), 0);
    const auto& got = receiver.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, std::string(250, 'q') + "...");
}

TEST(DebugChannel, NothingIsSentOrLeftWithoutDebugWindow) {
    DebugReceiver bystander(false);  // a window that is not the debug window
    EXPECT_EQ(DebugWndMsg(DWM_INFO, "%s", "no one listens"), 0);
    EXPECT_TRUE(noAtomLeft("no one listens"));
    EXPECT_TRUE(bystander.pump().empty());
    // The same from another process.
    ASSERT_EQ(runHelperTest("DebugChannelChild.DISABLED_Send", {{"NORVALE_TEST_TEXT", "still no one"}, {"NORVALE_TEST_FLAGS", "1"}}), 0);
    EXPECT_TRUE(bystander.pump().empty());
}

TEST(DebugChannel, DebugWindowThatWentAwayFailsPostsAndIsForgotten) {
    // A window of this process, destroyed without clearing the record.
    {
        HWND w = CreateHiddenWindow(&DefWindowProc);
        ASSERT_NE(SetDebugMsgWnd(w), 0);
        DestroyWindow(w);
    }
    EXPECT_EQ(DebugWndMsg(DWM_INFO, "gone %d", 1), 0);
    EXPECT_TRUE(noAtomLeft("gone 1"));
    EXPECT_EQ(registeredDebugWindow(), 0u) << "the first failed post clears a window that is gone";
    // A process that registered itself and ended, cleanly or as in a crash: the post fails and the
    // registration is cleared.
    for (const char* abrupt : {"", "1"}) {
        ASSERT_EQ(runHelperTest("DebugChannelChild.DISABLED_RegisterAndLeave", {{"NORVALE_TEST_ABRUPT", abrupt}}), 0);
        EXPECT_NE(registeredDebugWindow(), 0u);
        EXPECT_EQ(DebugWndMsg(DWM_INFO, "gone %d", 2), 0);
        EXPECT_TRUE(noAtomLeft("gone 2"));
        EXPECT_EQ(registeredDebugWindow(), 0u) << "abrupt: " << abrupt;
    }
    // A registration that names an earlier life of this process's pid.
    const HWND earlier = nvrt::MakeWindowHandle(::getpid(), nvrt::CurrentProcessGeneration() % nvrt::kMaxGeneration + 1, 1);
    ASSERT_NE(SetDebugMsgWnd(earlier), 0);
    EXPECT_EQ(DebugWndMsg(DWM_INFO, "gone %d", 3), 0);
    EXPECT_EQ(registeredDebugWindow(), 0u);
    // Whoever registers next receives again.
    DebugReceiver receiver;
    DebugWndMsg(DWM_WARNING, "back %s", "again");
    ASSERT_EQ(receiver.pump().size(), 1u);
    EXPECT_EQ(receiver.pump()[0].text, "back again");
}

TEST(DebugChannel, WindowClearsOnlyItsOwnRegistration) {
    HWND mine = CreateHiddenWindow(&DefWindowProc);
    HWND later = CreateHiddenWindow(&DefWindowProc);
    // Another window registered since: leaving must not take the later one's place away.
    ASSERT_NE(SetDebugMsgWnd(mine), 0);
    ASSERT_NE(SetDebugMsgWnd(later), 0);
    EXPECT_EQ(ClearDebugMsgWndIf(mine), 0);
    EXPECT_EQ(registeredDebugWindow(), later);
    // Still registered: the window takes itself out.
    EXPECT_NE(ClearDebugMsgWndIf(later), 0);
    EXPECT_EQ(registeredDebugWindow(), 0u);
    EXPECT_EQ(ClearDebugMsgWndIf(0), 0);
    DestroyWindow(mine);
    DestroyWindow(later);
}

TEST(DebugChannel, LengthRule) {
    DebugReceiver receiver;
    struct Case {
        size_t length;
        std::string expected;
    };
    const Case cases[] = {
        {1, "a"},
        {250, std::string(250, 'a')},
        {255, std::string(255, 'a')},  // an atom's full size: whole
        {256, std::string(250, 'a') + "..."},
        {511, std::string(250, 'a') + "..."},
        {5000, std::string(250, 'a') + "..."},  // formatting stops at 511 characters
    };
    for (const auto& c : cases) {
        receiver.clear();
        std::string text(c.length, 'a');
        DebugWndMsg(DWM_INFO, "%s", text.c_str());
        const auto& got = receiver.pump();
        ASSERT_EQ(got.size(), 1u) << c.length;
        EXPECT_EQ(got[0].text, c.expected) << c.length;
        EXPECT_EQ(got[0].flags, DWORD(DWM_INFO));
    }
    // Empty texts are not sent; formatting is printf's.
    receiver.clear();
    DebugWndMsg(DWM_INFO, "%s", "");
    const char* noFormat = nullptr;
    DebugWndMsg(DWM_INFO, noFormat);
    EXPECT_TRUE(receiver.pump().empty());
    DebugWndMsg(DWM_WARNING, "%s %d 0x%X", "code", -1000, 0x80040D46u);
    ASSERT_EQ(receiver.pump().size(), 1u);
    EXPECT_EQ(receiver.pump()[0].text, "code -1000 0x80040D46");
}

TEST(DebugChannel, AllThreadsMaySend) {
    DebugReceiver receiver;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i) DebugWndMsg(DWM_INFO, "thread %d message %d", t, i);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(receiver.waitFor(100).size(), 100u);
}

TEST(DebugChannel, StalledDebugWindowMakesSendsFailButLosesNoneReportedSent) {
    DebugReceiver receiver;
    // The receiving thread takes nothing while the senders run.
    std::vector<std::thread> waits;
    std::vector<int> status(kSenders, -1);
    for (int s = 0; s < kSenders; ++s) {
        const pid_t child = testsupport::spawnHelperTest("DebugChannelChild.DISABLED_SendMany",
                                                          {{"NORVALE_TEST_SENDER", std::to_string(s)}});
        ASSERT_GT(child, 0);
        waits.emplace_back([&status, s, child] { status[s] = testsupport::waitChild(child); });
    }
    for (auto& w : waits) w.join();
    for (int s = 0; s < kSenders; ++s) ASSERT_EQ(status[s], 0) << "sender " << s;

    std::vector<std::vector<int>> sent(kSenders);
    size_t total = 0;
    for (int s = 0; s < kSenders; ++s) {
        std::ifstream in(sentFile(s));
        for (int i; in >> i;) sent[s].push_back(i);
        total += sent[s].size();
    }
    EXPECT_LT(total, static_cast<size_t>(kSenders * kEach)) << "some sends were reported failed";

    const auto& got = receiver.waitFor(total, 60000);
    ASSERT_EQ(got.size(), total);
    std::vector<std::vector<int>> arrived(kSenders);
    for (const auto& r : got) {
        int sender = -1, i = -1;
        ASSERT_EQ(std::sscanf(r.text.c_str(), "sender %d message %d", &sender, &i), 2) << r.text;
        ASSERT_TRUE(sender >= 0 && sender < kSenders) << r.text;
        arrived[sender].push_back(i);
    }
    for (int s = 0; s < kSenders; ++s) EXPECT_EQ(arrived[s], sent[s]) << "sender " << s;
}

namespace {
const char* testStrings(UINT id) {
    switch (id) {
    case 109: return "Connection to %s dropped, reconnecting";
    case 110: return "Could not reconnect to %s (0x%08X)";
    default: return nullptr;
    }
}
}  // namespace

TEST(DebugChannel, MessagesFromAStringTable) {
    DebugReceiver receiver;
    DebugWndMsgLS(DWM_WARNING, &testStrings, 110, "10.0.0.7", 0x80040D40u);
    DebugWndMsgLS(DWM_WARNING, &testStrings, 999, "unused");  // no such string: nothing
    DebugWndMsgLS(DWM_WARNING, nullptr, 109, "x");             // no table: nothing
    const auto& got = receiver.pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "Could not reconnect to 10.0.0.7 (0x80040D40)");
    EXPECT_EQ(got[0].flags, DWORD(DWM_WARNING));
}

TEST(AssertReport, RepeatsOfTheLastLocationFollowTheLevel) {
    DebugReceiver receiver;
    EXPECT_EQ(setAssertLevel(1), 1);  // the initial level

    handleAssert("asc_conn.cpp", 120, "nExpected != 0");
    handleAssert("asc_conn.cpp", 120, "nExpected != 0");  // immediate repeat: silent
    handleAssert("asc_conn.cpp", 121, "nExpected != 0");  // another line
    handleAssert("asc_conn.cpp", 120, "nExpected != 0");  // not the last any more
    auto got = receiver.pump();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, "Assert Exception, file asc_conn.cpp, line 120 : nExpected != 0");
    EXPECT_EQ(got[0].flags, DWORD(DWM_SERIOUS | DWM_SHOWMSG));
    EXPECT_EQ(got[1].text, "Assert Exception, file asc_conn.cpp, line 121 : nExpected != 0");

    receiver.clear();
    EXPECT_EQ(setAssertLevel(5), 1);
    handleAssert("asc_conn.cpp", 120, "again");
    handleAssert("asc_conn.cpp", 120, "again");
    EXPECT_EQ(receiver.pump().size(), 2u);

    receiver.clear();
    EXPECT_EQ(setAssertLevel(0), 5);
    handleAssert("other.cpp", 1, "silent");
    EXPECT_TRUE(receiver.pump().empty());

    // Level 8 without a debugger attached does not stop the process.
    receiver.clear();
    setAssertLevel(8 | 1);
    handleAssert("other.cpp", 2, "still running");
    EXPECT_EQ(receiver.pump().size(), 1u);
    setAssertLevel(1);
}

TEST(AssertReport, LongTextIsShortenedBeforeTheLocation) {
    std::string file(40, 'f');
    std::string text(500, 't');
    EXPECT_EQ(talAssertReportText(file.c_str(), 7, text.c_str()),
              "Assert Exception, file " + file + ", line 7 : " + std::string(396, 't') + "...");
    // Within 512 with the fixed part: unchanged.
    std::string fits(512 - 69 - 40, 't');
    EXPECT_EQ(talAssertReportText(file.c_str(), 7, fits.c_str()),
              "Assert Exception, file " + file + ", line 7 : " + fits);
    // Missing texts are empty ones.
    EXPECT_EQ(talAssertReportText(nullptr, 3, nullptr), "Assert Exception, file , line 3 : ");

    DebugReceiver receiver;
    handleAssert(file.c_str(), 7, text.c_str());
    const auto& got = receiver.pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text.size(), 253u);  // and the channel's own rule on top
    EXPECT_EQ(got[0].text.substr(250), "...");
}

// A lock file of the channel kept taken by someone else, or a runtime folder another account could
// have made (open to all, or a link), never stalls a sender: it ends, having sent nothing.
TEST(DebugChannel, LocksKeptTakenOrAForeignRuntimeFolderNeverStallASender) {
    DebugReceiver receiver;
    const std::string locks = nvrt::PrivateRuntimeSubdir("locks");
    ASSERT_FALSE(locks.empty());
    {
        const int kept = ::open((locks + "/DWMINFO_ACCESS").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(kept, 0);
        ASSERT_EQ(::flock(kept, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(runHelperTest("DebugChannelChild.DISABLED_SendRefused"), 0) << "the access lock kept taken";
        ::close(kept);
    }
    const std::string open = nvrt::RuntimeDir() + "/open-to-all";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string link = nvrt::RuntimeDir() + "/a-link";
    ASSERT_EQ(::symlink(nvrt::RuntimeDir().c_str(), link.c_str()), 0);
    for (const std::string& dir : {open, link}) {
        EXPECT_EQ(runHelperTest("DebugChannelChild.DISABLED_SendRefused", {{"NORVALE_TEST_RUNTIME", dir}}), 0) << dir;
        struct stat st {};
        if (dir == open) EXPECT_NE(::lstat((dir + "/locks").c_str(), &st), 0) << "nothing made in it";
    }
    EXPECT_TRUE(receiver.pump().empty());
}
