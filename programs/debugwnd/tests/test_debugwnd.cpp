// The debug window: its toolbar and stored control properties, the toolbar's commands, lines sent
// by another process and the important-message rule, and the placement kept between runs.
#include <gtest/gtest.h>

#include <cstdint>

#include <QToolButton>

#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

#include "local/debugmsg.h"
#include "msgwnd/zkmsgwnd.h"
#include "forms/core/twips.h"
#include "forms/toolbar.h"
#include "platform/win/sync.h"
#include "testsupport/process.h"
#include "testsupport/testsupport.h"
#include "programs/debugwnd/tests/debugwnd_testing.h"

using debugwnd::frmDebug;
using debugwndtest::closeWindow;
using debugwndtest::loadWindow;
using msgwndtest::pumpUntil;
using msgwndtest::settle;

namespace {

// Reads the window handle out of the shared record. A record that cannot be opened gives ~HWND(0),
// not 0, so a test that expects 0 after closing also requires the record to be there still.
HWND registeredDebugWindow() {
    nvrt::SharedMapping record;
    if (!record.open("DWMINFO_MMF", sizeof(HWND))) return ~HWND(0);
    return *static_cast<const HWND*>(record.data());
}

// The window frame's share, which the platform may add around a window once it is shown.
constexpr int kFrameTwips = 90;

// The stored placement matches the expected one, its rectangle within the frame's share.
void expectPlacementNear(const std::string& got, const std::string& expected, const char* what) {
    const debugwnd::Placement g = debugwnd::ParsePosWnd(got);
    const debugwnd::Placement e = debugwnd::ParsePosWnd(expected);
    // An expected value that parses to all zeros is compared as text. "abc" and "1E400" parse
    // alike, so comparing fields would not notice one replacing the other.
    if (e == debugwnd::Placement{}) {
        EXPECT_EQ(got, expected) << what;  // a value that reads back as nothing stays as it was
        return;
    }
    // The state must match exactly; only the rectangle has slack. An expected left of 150 accepts
    // 60 to 240.
    EXPECT_EQ(g.state, e.state) << what << ": " << got;
    EXPECT_NEAR(g.left, e.left, kFrameTwips) << what << ": " << got;
    EXPECT_NEAR(g.top, e.top, kFrameTwips) << what << ": " << got;
    EXPECT_NEAR(g.width, e.width, kFrameTwips) << what << ": " << got;
    EXPECT_NEAR(g.height, e.height, kFrameTwips) << what << ": " << got;
}

}  // namespace

// Sends "message <flags>" for each flags value of NORVALE_TEST_FLAGS (comma-separated); each
// send must be reported delivered.
TEST(DebugWndChild, DISABLED_Send) {
    // Needs NORVALE_TEST_FLAGS in the environment, which the parent test sets before it starts
    // this one by name. The DISABLED_ prefix keeps it out of an ordinary run.
    std::stringstream in(std::getenv("NORVALE_TEST_FLAGS"));
    for (std::string f; std::getline(in, f, ',');) {
        // Base 0 lets the prefix choose the radix: "4" gives 4 and "0x10004" gives 65540.
        const int flags = std::stoi(f, nullptr, 0);
        EXPECT_EQ(DebugWndMsg(flags, "message %#x", flags), 1) << f;
    }
}

// StateHome comes before loadWindow because the expected log path lies under its folder, and it
// must outlive the window.
TEST(DebugWnd, ToolbarAndTheStoredControlProperties) {
    debugwndtest::StateHome state;
    frmDebug* w = loadWindow();
    w->Show();
    settle();
    EXPECT_EQ(w->Caption(), "Debug Window");
    nvforms::Toolbar* tb = w->tbMain();
    struct Row {
        const char* key;
        const char* tip;
        int style;
        int value;
    };
    const QString logPath = state.path() + "/norvale/CV700.LOG";
    // Kept in a named string because the LogOn row below holds only its c_str() pointer.
    const std::string logTip = ("Log debug messages to " + logPath).toStdString();
    const Row rows[] = {
        {"Delete", "Clear all messages in the window", nvforms::tbrDefault, nvforms::tbrUnpressed},
        {"ShowImportant", "Bring to top when important message added", nvforms::tbrCheck, nvforms::tbrPressed},
        {"LogOn", logTip.c_str(), nvforms::tbrCheck, nvforms::tbrUnpressed},
    };
    // An assertion, not an expectation: the loop below dereferences three buttons, so a shorter
    // toolbar must end the test here.
    ASSERT_EQ(tb->Buttons().Count(), 3);
    for (int i = 0; i < 3; ++i) {
        // The button collection counts from 1, so rows[0] is checked against Item(1).
        nvforms::Button* b = tb->Buttons().Item(i + 1);
        EXPECT_EQ(b->Key(), rows[i].key);
        EXPECT_EQ(b->ToolTipText(), rows[i].tip);
        EXPECT_EQ(b->Style(), rows[i].style);
        EXPECT_EQ(b->Value(), rows[i].value);
    }
    zkmsgwnd::ZkMsgWnd* c = w->ctlMsg();
    EXPECT_EQ(c->BackColor(), 0u);
    EXPECT_EQ(c->MsgMax(), 999);
    EXPECT_EQ(c->LogFilePath(), logPath);
    EXPECT_TRUE(c->LogAppend());
    EXPECT_FALSE(c->LogOn());
    EXPECT_TRUE(c->AllowExternalMessageHooks());
    EXPECT_TRUE(c->EditorEnabled());
    // Colours hold red in the lowest byte, as the lines added below show (0x0000FF is red).
    // 0x0003C5 is therefore red C5, green 03, blue 00.
    EXPECT_EQ(c->EditorFontColor(), 0x0003C5u);
    EXPECT_TRUE(c->font().fixedPitch() || c->font().family().contains("Mono"));
    // The folder of the log is the user's own.
    EXPECT_EQ(QFile::permissions(state.path() + "/norvale") & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                          QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                                          QFileDevice::WriteUser | QFileDevice::ExeUser);
    // The toolbar on top, 330 twips high, the list filling the rest.
    const int bar = nvforms::TwipsToPixelsY(330);
    EXPECT_EQ(tb->geometry(), QRect(0, 0, w->clientArea()->width(), bar));
    EXPECT_EQ(c->geometry(), QRect(0, bar, w->clientArea()->width(), w->clientArea()->height() - bar));
    // A resize must run the layout again: the bar keeps its height and the list takes up the
    // change in width and height.
    w->resize(500, 300);
    settle();
    EXPECT_EQ(c->geometry(), QRect(0, bar, w->clientArea()->width(), w->clientArea()->height() - bar));
    // The record names the message control's channel window, not the form itself.
    EXPECT_EQ(registeredDebugWindow(), c->channelWindow());
    c->MsgAdd("a green line", 0x00FF00);
    c->MsgAdd("a yellow line", 0x00FFFF);
    c->MsgAdd("a red line", 0x0000FF);
    settle();
    formstest::shot(w, "debugwnd.png");
    ASSERT_TRUE(closeWindow(w));
    EXPECT_EQ(registeredDebugWindow(), 0u) << "the registration goes with the window";
}

TEST(DebugWnd, ToolbarCommands) {
    debugwndtest::StateHome state;
    frmDebug* w = loadWindow();
    w->Show();
    settle();
    zkmsgwnd::ZkMsgWnd* c = w->ctlMsg();
    nvforms::Toolbar* tb = w->tbMain();
    // Added while logging is still off. The file must later hold exactly "logged\n", so this line
    // also checks that earlier messages are not written to it afterwards.
    c->MsgAdd("one", 0x00FF00);
    tb->pressed(tb->Buttons().Item("LogOn"));
    EXPECT_TRUE(c->LogOn());
    c->MsgAdd("logged", 0x00FF00);
    // Read while logging is still on, so the line must have reached the file by the time MsgAdd
    // returned, without waiting for the log to be closed.
    QFile log(c->LogFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "logged\n");
    tb->pressed(tb->Buttons().Item("LogOn"));
    EXPECT_FALSE(c->LogOn());
    tb->pressed(tb->Buttons().Item("Delete"));
    EXPECT_EQ(c->MsgCount(), 0);
    // This button starts pressed, so the first press switches the rule off and the second switches
    // it on again.
    tb->pressed(tb->Buttons().Item("ShowImportant"));
    EXPECT_FALSE(w->ShowImportant());
    tb->pressed(tb->Buttons().Item("ShowImportant"));
    EXPECT_TRUE(w->ShowImportant());
    // The window's own reference count: the last Release unloads it.
    QPointer<frmDebug> alive(w);
    // The count starts at 0: two AddRef calls give 1 and 2, the first Release leaves the window
    // loaded, and the second reaches 0 and unloads it.
    EXPECT_EQ(w->AddRef(), 1);
    EXPECT_EQ(w->AddRef(), 2);
    EXPECT_EQ(w->Release(), 1);
    EXPECT_TRUE(w->IsLoaded());
    EXPECT_EQ(w->Release(), 0);
    // Either outcome is accepted: the object is already gone, or it still exists but is unloaded
    // and waiting for its deferred deletion.
    EXPECT_FALSE(alive && alive->IsLoaded());
    // Deferred deletions are sent explicitly, since plain event processing outside a running event
    // loop may leave them queued. The window is given time to go before StateHome drops its
    // folder.
    pumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return alive.isNull();
    });
}

TEST(DebugWnd, LinesOfAnotherProcessAndImportantMessagesBringTheWindowBack) {
    debugwndtest::StateHome state;
    frmDebug* w = loadWindow();
    w->Show();
    settle();
    zkmsgwnd::ZkMsgWnd* c = w->ctlMsg();
    // Hidden first, so that becoming visible again can only come from the messages sent below.
    w->hide();
    testsupport::EnvVars env{{"NORVALE_TEST_FLAGS", "1,2,4,0x10004"}};
    // The child process exits with 0 only if each of its sends was reported delivered.
    ASSERT_EQ(testsupport::runHelperTest("DebugWndChild.DISABLED_Send", env), 0);
    ASSERT_TRUE(pumpUntil([&] { return c->MsgCount() == 4; }));
    EXPECT_TRUE(pumpUntil([&] { return w->isVisible(); })) << "ShowImportant is on: the window comes back";
    settle();
    const QImage img = formstest::shot(c->viewport(), "debugwnd_lines.png");
    const int lh = c->lineHeight();
    // Expected colours in sending order: flags 1 green, 2 yellow, 4 red. 0x10004 is 4 with bit
    // 0x10000 added and stays red, so that bit does not change the colour.
    const uint32_t colours[] = {0x00FF00, 0x00FFFF, 0x0000FF, 0x0000FF};
    for (int row = 0; row < 4; ++row) EXPECT_TRUE(msgwndtest::lineShows(img, lh, row, colours[row])) << row;
    // Entries count from 0, so this is the fourth. It holds the colour as eight hex digits
    // followed directly by the text.
    EXPECT_EQ(c->entryAt(3), "000000FFmessage 0x10004");

    // ShowImportant released: the important message is added, the window stays hidden.
    nvforms::Toolbar* tb = w->tbMain();
    tb->pressed(tb->Buttons().Item("ShowImportant"));
    w->hide();
    env = {{"NORVALE_TEST_FLAGS", "0x10004,1"}};
    ASSERT_EQ(testsupport::runHelperTest("DebugWndChild.DISABLED_Send", env), 0);
    // Four earlier lines plus two new ones. The important message is sent before the plain one, so
    // at a count of 6 it has already arrived; settle then gives the window time to reappear if it
    // wrongly would.
    ASSERT_TRUE(pumpUntil([&] { return c->MsgCount() == 6; }));
    settle();
    EXPECT_FALSE(w->isVisible());
    ASSERT_TRUE(closeWindow(w));
}

TEST(DebugWnd, PlacementKeptBetweenRuns) {
    debugwndtest::StateHome state;
    const debugwnd::WorkArea area = frmDebug::CurrentWorkArea();
    // First start: the default place, normal state; closing stores state 0 and the rectangle.
    {
        frmDebug* w = loadWindow();
        w->Show();
        settle();
        EXPECT_EQ(w->WindowState(), nvforms::vbNormal);
        // Built before closing, because the window object is gone once closeWindow returns.
        const std::string expected = "0," + std::to_string(w->Left()) + "," + std::to_string(w->Top()) + "," +
                                     std::to_string(w->Width()) + "," + std::to_string(w->Height());
        ASSERT_TRUE(closeWindow(w));
        EXPECT_EQ(debugwndtest::storedPosWnd(), expected);
    }
    struct Case {
        const char* what;
        std::string stored;
        bool applied;
        int stateAtLoad;
        int stateAtClose;  // -1: leave as loaded
        std::string afterClose;
    };
    // The refused rectangles close minimised, which stores nothing; closing in the normal state
    // would replace the value under test with the window's own rectangle. In the too-wide row,
    // left 0 plus a width of area.right + 15 ends 15 twips past the edge, yet state 2 is still
    // taken. A left of 2147483600 fits an int, but adding the width 6000 does not.
    const Case cases[] = {
        {"applied", "0,150,300,9000,6000", true, nvforms::vbNormal, -1, "0,150,300,9000,6000"},
        {"maximised keeps the normal rectangle", "0,150,300,9000,6000", true, nvforms::vbNormal, nvforms::vbMaximized,
         "2,150,300,9000,6000"},
        {"stored maximised", "2,150,300,9000,6000", true, nvforms::vbMaximized, -1, "2,150,300,9000,6000"},
        {"too wide: the state only", "2,0,0," + std::to_string(area.right + 15) + ",6000", false, nvforms::vbMaximized,
         nvforms::vbMinimized, "2,0,0," + std::to_string(area.right + 15) + ",6000"},
        {"minimised keeps the stored value", "0,150,300,9000,6000", true, nvforms::vbNormal, nvforms::vbMinimized,
         "0,150,300,9000,6000"},
        {"malformed", "0,150,300", false, nvforms::vbNormal, nvforms::vbMinimized, "0,150,300"},
        {"left near the end of the range", "0,2147483600,0,6000,4000", false, nvforms::vbNormal, nvforms::vbMinimized,
         "0,2147483600,0,6000,4000"},
        {"left beyond the range", "0,99999999999,0,6000,4000", false, nvforms::vbNormal, nvforms::vbMinimized,
         "0,99999999999,0,6000,4000"},
        {"hand-edited 1E400", "1E400", false, nvforms::vbNormal, nvforms::vbMinimized, "1E400"},
        {"hand-edited abc", "abc", false, nvforms::vbNormal, nvforms::vbMinimized, "abc"},
        {"hand-edited -1", "-1", false, nvforms::vbNormal, nvforms::vbMinimized, "-1"},
        {"state 1E400", "1E400,150,300,9000,6000", false, nvforms::vbNormal, nvforms::vbMinimized,
         "1E400,150,300,9000,6000"},
    };
    for (const Case& k : cases) {
        // Must precede loadWindow: the placement is taken at load, and the checks below run before
        // Show.
        debugwndtest::storePosWnd(k.stored);
        frmDebug* w = loadWindow();
        EXPECT_EQ(w->WindowState(), k.stateAtLoad) << k.what;
        if (k.applied) {
            EXPECT_NEAR(w->Left(), 150, kFrameTwips) << k.what;
            EXPECT_NEAR(w->Width(), 9000, kFrameTwips) << k.what;
        } else {
            // 11865 twips is the width the window has when no stored rectangle is applied.
            EXPECT_NEAR(w->Width(), 11865, kFrameTwips) << k.what;
        }
        if (k.stateAtLoad == nvforms::vbNormal) {
            EXPECT_GE(w->Left(), 0) << k.what;
            // Summed in 64 bits so that a wrongly applied left of 2147483600 fails the check
            // instead of overflowing int.
            EXPECT_LE(std::int64_t{w->Left()} + w->Width(), area.right + kFrameTwips) << k.what;
        }
        w->Show();
        settle();
        if (k.stateAtClose >= 0) w->setWindowState(k.stateAtClose);
        settle();
        ASSERT_TRUE(closeWindow(w)) << k.what;
        expectPlacementNear(debugwndtest::storedPosWnd(), k.afterClose, k.what);
    }
}

// A stored placement is the placement of the shown window: three starts leave the same value.
TEST(DebugWnd, StoredPlacementStaysTheSameOverStarts) {
    debugwndtest::StateHome state;
    const std::string stored = "0,150,300,9000,6000";
    // Stored once, outside the loop, so each later start reads what the previous one wrote. The
    // comparison is exact: a shift of a few twips per start, which the tolerance of the test above
    // would let through, fails here.
    debugwndtest::storePosWnd(stored);
    for (int start = 0; start < 3; ++start) {
        frmDebug* w = loadWindow();
        w->Show();
        settle();
        ASSERT_TRUE(closeWindow(w));
        EXPECT_EQ(debugwndtest::storedPosWnd(), stored) << "start " << start;
    }
}

TEST(DebugWnd, AnswersHelpAndRefusesAnyOtherArgument) {
    struct Case {
        const char* args;
        int exitCode;
        const char* firstWords;
    };
    // The shell started by popen handles "2>&1", which brings error text into the pipe. The --help
    // row has no redirection, so its usage text must come on standard output.
    const Case cases[] = {
        {"--help", 0, "Usage: cv_debugwnd"},
        {"--log somewhere 2>&1", 2, "cv_debugwnd: unknown option --log"},
        {"somewhere 2>&1", 2, "cv_debugwnd: unknown argument somewhere"},
    };
    for (const Case& k : cases) {
        const std::string command = testsupport::binDir() + "/cv_debugwnd " + k.args;
        FILE* out = ::popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        char first[128] = {};
        ASSERT_NE(std::fgets(first, sizeof first, out), nullptr) << k.args;
        std::string rest;
        // Reads to the end before pclose. Closing the pipe early could kill a child that is still
        // writing with SIGPIPE, and WIFEXITED would then be false.
        for (char buf[256]; std::fgets(buf, sizeof buf, out);) rest += buf;
        const int status = ::pclose(out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == k.exitCode) << k.args;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(std::string(first).rfind(k.firstWords, 0), 0u) << first;
    }
}
