// The control's log file: when it opens, what each message writes, its errors and how they reach
// a caller of MsgAdd (also late-bound), and the file's mode.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "msgwnd/msglog.h"
#include "msgwnd/tests/msgwnd_testing.h"
#include "platform/com/dispatch.h"
#include "forms/core/runtimeerror.h"

using msgwndtest::shownControl;
using zkmsgwnd::ZkMsgWnd;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The description MsgAdd raises, or "" when it succeeds.
std::string addError(ZkMsgWnd& c, const QString& text) {
    try {
        c.MsgAdd(text, 0x00FF00);
    } catch (const nvforms::RuntimeError& e) {
        EXPECT_EQ(e.hresult(), E_FAIL);
        return e.description();
    }
    return {};
}

// Whether this process holds path open.
bool heldOpen(const std::string& path) {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code ec2;
        if (std::filesystem::read_symlink(fd.path(), ec2) == path) return true;
    }
    return false;
}

}  // namespace

TEST(MsgLog, FailuresAfterTheMessageIsStored) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QString path;
        const char* error;
    };
    const Case cases[] = {
        {"empty path", QString(), "No log file is open which can be written"},
        {"missing folder", dir.path() + "/no/such/folder/log.txt", "No log file is open which can be written"},
        {"a folder", dir.path(), "No log file is open which can be written"},
    };
    for (const Case& k : cases) {
        auto c = shownControl();
        c->setLogFilePath(k.path);
        c->setLogOn(true);
        EXPECT_EQ(addError(*c, "kept"), k.error) << k.what;
        EXPECT_EQ(addError(*c, "kept too"), k.error) << k.what << ": every later message retries";
        EXPECT_EQ(c->MsgCount(), 2) << k.what;
    }
    // LogClear without an open file.
    auto c = shownControl();
    try {
        c->LogClear();
        ADD_FAILURE() << "LogClear with no file open";
    } catch (const nvforms::RuntimeError& e) {
        EXPECT_EQ(e.description(), "No log file is open");
    }
}

TEST(MsgLog, WritesEachTextUnchangedWithALineEndAddedWhenMissing) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/ctl.log").toStdString();
    auto c = shownControl();
    c->setLogFilePath(QString::fromStdString(path));
    c->MsgAdd("not logged yet", 0x00FF00);
    EXPECT_FALSE(std::filesystem::exists(path)) << "logging off opens nothing";
    c->setLogOn(true);
    const char* texts[] = {"plain", "ends in a line feed\n", "", "tab\tand\rcr", "100% %s"};
    for (const char* t : texts) EXPECT_EQ(addError(*c, t), "");
    EXPECT_EQ(readFile(path), "plain\nends in a line feed\n\ntab\tand\rcr\n100% %s\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Emptied, still open: the next line starts the file again.
    c->LogClear();
    c->MsgAdd("after clear", 0x00FF00);
    EXPECT_EQ(readFile(path), "after clear\n");
    // Turning logging off neither closes nor writes.
    c->setLogOn(false);
    c->MsgAdd("off", 0x00FF00);
    EXPECT_TRUE(heldOpen(path));
    EXPECT_EQ(readFile(path), "after clear\n");
}

TEST(MsgLog, PathAndAppendChangesCloseAndTheNextMessageReopens) {
    QTemporaryDir dir;
    const std::string first = (dir.path() + "/first.log").toStdString();
    const std::string second = (dir.path() + "/second.log").toStdString();
    {
        std::ofstream(first) << "earlier run\n";
    }
    auto c = shownControl();
    c->setLogFilePath(QString::fromStdString(first));
    c->setLogOn(true);
    c->MsgAdd("one", 0x00FF00);
    EXPECT_EQ(readFile(first), "earlier run\none\n") << "appends by default";
    c->setLogFilePath(QString::fromStdString(second));
    EXPECT_FALSE(heldOpen(first)) << "the old file is closed at once";
    EXPECT_FALSE(std::filesystem::exists(second)) << "the new one waits for a message";
    c->MsgAdd("two", 0x00FF00);
    EXPECT_EQ(readFile(second), "two\n");
    EXPECT_EQ(readFile(first), "earlier run\none\n");
    // Append off: the reopen empties the file.
    c->setLogAppend(false);
    EXPECT_FALSE(heldOpen(second));
    c->MsgAdd("three", 0x00FF00);
    EXPECT_EQ(readFile(second), "three\n");
}

TEST(MsgLog, OpenedWhenTheWindowIsCreatedWithLoggingOn) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/created.log").toStdString();
    nvforms::InstallEventLoopBridge();
    ZkMsgWnd c;
    c.setLogFilePath(QString::fromStdString(path));
    c.setLogOn(true);
    EXPECT_FALSE(std::filesystem::exists(path));
    c.show();
    msgwndtest::settle();
    EXPECT_TRUE(heldOpen(path));
    c.LogClear();  // an open file: no error
}

TEST(MsgLog, LateBoundCallerGetsTheErrorWithItsDescription) {
    auto c = shownControl();
    c->setLogOn(true);
    nvcom::ComPtr<IDispatch> d = c->dispatch();
    ASSERT_TRUE(d);
    nvcom::Variant result;
    const HRESULT hr = nvcom::invokeById(d.get(), zkmsgwnd::DISPID_ZkMsgWnd_MsgAdd, DISPATCH_METHOD,
                                         {nvcom::Variant("late"), nvcom::Variant(LONG(0x0000FF))}, &result);
    EXPECT_EQ(hr, E_FAIL);
    const nvforms::RuntimeError e = nvforms::RuntimeErrorFromHResult(hr);
    EXPECT_EQ(e.description(), "No log file is open which can be written");
    EXPECT_EQ(c->MsgCount(), 1);
    EXPECT_EQ(c->entryAt(0), "000000FFlate");
}

// The log is written only as a plain file of this user in a folder nobody else may change: a link
// planted under its name, a file of another kind or a folder open to others is refused, and the
// file planted behind the link keeps what it had.
TEST(MsgLog, RefusedThroughALinkOrInAFolderOthersMayWrite) {
    QTemporaryDir dir;
    const std::string target = (dir.path() + "/target.txt").toStdString();
    const std::string link = (dir.path() + "/link.log").toStdString();
    std::ofstream(target) << "kept\n";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string shared = (dir.path() + "/shared").toStdString();
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const std::string fifo = (dir.path() + "/fifo.log").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string path;
        bool append;
    };
    const Case cases[] = {
        {"a link, appending", link, true},
        {"a link, emptying", link, false},
        {"a folder others may write", shared + "/ctl.log", true},
        {"not a plain file", fifo, true},
    };
    for (const Case& k : cases) {
        auto c = shownControl();
        c->setLogFilePath(QString::fromStdString(k.path));
        c->setLogAppend(k.append);
        c->setLogOn(true);
        EXPECT_EQ(addError(*c, "planted"), "No log file is open which can be written") << k.what;
        EXPECT_EQ(c->MsgCount(), 1) << k.what;
        zkmsgwnd::MsgLog log;
        EXPECT_EQ(log.open(k.path, k.append), zkmsgwnd::MsgLog::kCannotOpen) << k.what;
    }
    EXPECT_EQ(readFile(target), "kept\n");
    EXPECT_FALSE(std::filesystem::exists(shared + "/ctl.log"));
    // An existing log of the user's own is made private.
    const std::string open = (dir.path() + "/open.log").toStdString();
    std::ofstream(open) << "earlier\n";
    ASSERT_EQ(::chmod(open.c_str(), 0644), 0);
    zkmsgwnd::MsgLog log;
    ASSERT_EQ(log.open(open, true), zkmsgwnd::MsgLog::kOk);
    struct stat st {};
    ASSERT_EQ(::stat(open.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A line the file takes only in part (here: the file size limit reached) is an error of the add;
// the message stays stored, and the next message opens the file again.
TEST(MsgLog, ALineNotWrittenWholeIsTheAddsError) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/full.log").toStdString();
    auto c = shownControl();
    c->setLogFilePath(QString::fromStdString(path));
    c->setLogOn(true);
    EXPECT_EQ(addError(*c, "first"), "");
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string shortWrite = addError(*c, "a line longer than the room left");
    const std::string noRoom = addError(*c, "x");
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(shortWrite, "Could not write to the log file " + path);
    EXPECT_EQ(noRoom, "Could not write to the log file " + path);
    EXPECT_EQ(c->MsgCount(), 3);
    EXPECT_EQ(addError(*c, "room again"), "");
    EXPECT_EQ(readFile(path).substr(0, 6), "first\n");
    EXPECT_EQ(readFile(path).substr(readFile(path).size() - 11), "room again\n");
}
