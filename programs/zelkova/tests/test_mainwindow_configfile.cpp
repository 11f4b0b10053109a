// Camera configuration files against simulated network cameras: the listing saved byte for byte
// into a new file that takes the name (never through a link, the old file's mode kept), a late
// listing never saved as the next one's, the file loaded line by line with the camera's refusals
// and the lines a lost link kept from it in the log window, and the broadcasts both send.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "forms/labels.h"
#include "forms/menus.h"
#include "forms/tests/forms_testing.h"
#include "forms/terminalpane.h"
#include "forms/toolbar.h"
#include "kit/connection.h"
#include "kit/eventadaptor.h"
#include "kit/zelkit_ids.h"
#include "platform/com/cocreate.h"
#include "platform/win/messages.h"
#include "programs/zelkova/mainwindow/configfile_rules.h"
#include "programs/zelkova/mainwindow/frmlog.h"
#include "programs/zelkova/tests/mainwindow_state_testing.h"
#include "sim/tests/sim_testing.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvLineQueue.h"
#include "testsupport/privatenet.h"
#include "testsupport/testsupport.h"

namespace {

using namespace zelkovatest;
using Lines = std::vector<std::string>;

constexpr std::uint32_t kYellow = 0xFFFF;
constexpr std::uint32_t kRed = 0xFF;
const Lines kUpdates = {"UPDATEPHOTO", "UPDATEIO", "UPDATETIMEOUT", "UPDATELASER", "UPDATEBC"};

// Whether the camera has received that command line.
bool received(const camsim::Camera& cam, const std::string& line) {
    const std::vector<std::string> log = cam.commandLog();
    return std::find(log.begin(), log.end(), line) != log.end();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

Lines filesIn(const std::string& folder) {
    Lines out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct LogLine {
    std::string text;
    std::uint32_t colour;
    bool operator==(const LogLine&) const = default;
};

struct ConfigSession : ProgramSession {
    bool start(bool control = true) {
        if (!startProgram(imageCamera()) || !focusNetwork() || !waitForReset() || !listen()) return false;
        return !control || takeControl();
    }
    // The lines the camera received since the last call.
    Lines take() { return takeLines(); }
    // The save of path; `then` expects the prompts that come after the file dialog.
    void save(const std::string& path, const std::function<void(nvforms::ScriptedPrompter&)>& then = {}) {
        program->prompts().expectSaveFile(path).title("Select Configuration File");
        if (then) then(program->prompts());
        main().menu("SaveToFile")->Click();
        program->prompts().checkAllAsked();
    }
    void load(const std::string& path, const std::function<void(nvforms::ScriptedPrompter&)>& then = {}) {
        program->prompts().expectOpenFile(path).title("Select Configuration File");
        if (then) then(program->prompts());
        take();
        heard.clear();
        main().menu("LoadFromFile")->Click();
        program->prompts().checkAllAsked();
    }
    // The broadcasts heard whose message is one of the five updates, or "SCHEDULEUPDATE".
    Lines updates() const {
        Lines out;
        for (const std::string& h : heard)
            if (h.find(" UPDATE") != std::string::npos || h.find(" SCHEDULEUPDATE") != std::string::npos) out.push_back(h);
        return out;
    }
};

Lines withSender(const std::string& sender, const Lines& words) {
    Lines out;
    for (const std::string& w : words) out.push_back(sender + " " + w);
    return out;
}

zelkova::frmLog* openLog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* log = qobject_cast<zelkova::frmLog*>(w); log && !log->isHidden()) return log;
    return nullptr;
}

// The caption of every log window as it was when the window went out of sight (a log that
// closes itself at the end of a load is gone before the test can look).
class CaptionsAtClose : public QObject {
public:
    CaptionsAtClose() { qApp->installEventFilter(this); }
    ~CaptionsAtClose() override { qApp->removeEventFilter(this); }
    Lines captions;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide)
            if (auto* log = qobject_cast<zelkova::frmLog*>(watched))
                captions.push_back(log->control<nvforms::Label>(QStringLiteral("lblCaption"))->Caption().toStdString());
        return false;
    }
};

std::vector<LogLine> logLines(zelkova::frmLog& log) {
    auto* pane = log.control<nvforms::TerminalPane>(QStringLiteral("m_log"));
    std::vector<LogLine> out;
    for (int i = 0; i < pane->LineCount(); ++i) out.push_back({pane->lineText(i).toStdString(), pane->lineColour(i)});
    return out;
}

TEST(MainWindowConfigFile, SaveWritesTheListingWithoutEmptyLines) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start(false));
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP Y", "", "TARGET OFF"}, "OK", 0});
    const std::string path = s.dir.file("a.ccf");
    s.save(path);
    EXPECT_EQ(readFile(path), "BEEP Y\r\nTARGET OFF\r\n");
    EXPECT_EQ(s.updates(), withSender("BasicInterface", kUpdates));
}

// A status line waiting before the listing is kept in the file, and skipped when it is loaded.
TEST(MainWindowConfigFile, EarlyStatusLineKeptOnSaveSkippedOnLoad) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start());
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"!BEEP OK", "TARGET ON"}, "OK", 0});
    const std::string path = s.dir.file("b.ccf");
    s.save(path);
    EXPECT_EQ(readFile(path), "!BEEP OK\r\nTARGET ON\r\n");
    s.load(path);
    Lines sent;
    for (const std::string& l : s.take())
        if (l.find('?') == std::string::npos) sent.push_back(l);
    EXPECT_EQ(sent, (Lines{"TARGET ON"})) << "the window's own queries after the load left out";
    EXPECT_EQ(openLog(), nullptr);
}

// The dialogs' request of that kind asked last.
nvforms::FileRequest lastRequest(ConfigSession& s, nvforms::PromptKind kind) {
    const auto& asked = s.program->prompts().asked();
    for (auto it = asked.rbegin(); it != asked.rend(); ++it)
        if (it->kind == kind) return it->file;
    ADD_FAILURE() << "no such dialog";
    return {};
}

// A name typed without an extension is saved with ".ccf", so the load dialog's filter lists the file;
// both dialogs open in the home folder at first, then in the folder used last.
TEST(MainWindowConfigFile, ASaveNamedWithoutExtensionIsListedByTheLoadDialog) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start());
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP Y"}, "OK", 0});
    testsupport::TempDir cameras;
    s.save(cameras.file("simcam"));
    EXPECT_EQ(lastRequest(s, nvforms::PromptKind::SaveFile).initDir, QDir::homePath().toStdString());
    EXPECT_EQ(filesIn(cameras.path()), Lines{"simcam.ccf"});
    EXPECT_EQ(readFile(cameras.file("simcam.ccf")), "BEEP Y\r\n");

    s.load(cameras.file("simcam.ccf"));
    const nvforms::FileRequest open = lastRequest(s, nvforms::PromptKind::OpenFile);
    EXPECT_EQ(open.initDir, cameras.path());
    const std::string pattern = open.filter.substr(open.filter.rfind('|') + 1);
    EXPECT_EQ(QDir(QString::fromStdString(open.initDir))
                  .entryList(QStringList{QString::fromStdString(pattern)}, QDir::Files)
                  .join(QLatin1Char(';'))
                  .toStdString(),
              "simcam.ccf");
    EXPECT_TRUE(s.received("BEEP Y"));
    s.save(s.dir.file("other.ccf"));
    EXPECT_EQ(lastRequest(s, nvforms::PromptKind::SaveFile).initDir, cameras.path());
}

// The camera refuses the listing: the save says so, and the old file stays as it was.
TEST(MainWindowConfigFile, FailedSaveKeepsTheOldFile) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start(false));
    const std::string path = s.dir.file("old.ccf");
    writeFile(path, "BEEP N\r\n");
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP Y"}, "ERROR", 0});
    s.save(path, [](nvforms::ScriptedPrompter& prompts) {
        prompts.expectMessage(nvforms::vbOK).text(zelkova::kListingRefused).style(nvforms::vbExclamation);
    });
    EXPECT_EQ(readFile(path), "BEEP N\r\n");
    EXPECT_EQ(filesIn(s.dir.path()), Lines{"old.ccf"}) << "no temporary file left";
    EXPECT_TRUE(s.updates().empty());
}

// The file is written beside the target as a new file and then takes the name: a link planted where
// the save writes, or at the name itself, is replaced, never written through; an existing file keeps
// its permission bits, a new one gets what the user's umask leaves.
TEST(MainWindowConfigFile, SaveNeverWritesThroughALinkAndKeepsTheFilesMode) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start(false));
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP Y"}, "OK", 0});
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct Case {
        const char* name;
        const char* linkAt;  // beside the name: a link to the victim planted there; nullptr none
        int existingMode;    // the target's mode before the save; -1 no file
        int mode;            // the saved file's mode
    };
    const Case cases[] = {
        {"planted.ccf", "planted.ccf.saving", -1, 0666 & ~static_cast<int>(mask)},
        {"linked.ccf", "linked.ccf", -1, 0666 & ~static_cast<int>(mask)},
        {"private.ccf", nullptr, 0600, 0600},
        {"shared.ccf", nullptr, 0664, 0664},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = s.dir.file(c.name);
        const std::string victim = s.dir.file(std::string(c.name) + ".victim");
        writeFile(victim, "KEEP\n");
        if (c.linkAt) {
            ASSERT_EQ(::symlink(victim.c_str(), s.dir.file(c.linkAt).c_str()), 0);
        }
        if (c.existingMode >= 0) {
            writeFile(path, "BEEP N\r\n");
            ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.existingMode)), 0);
        }
        s.save(path);
        EXPECT_EQ(readFile(victim), "KEEP\n");
        struct stat st;
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(static_cast<int>(st.st_mode & 0777), c.mode);
        EXPECT_EQ(readFile(path), "BEEP Y\r\n");
    }
}

// The lines waiting on the main window's command link, not read by anyone yet.
LONG waitingLines(ConfigSession& s) {
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    nvcom::ComPtr<IDvLineQueue> queue;
    LONG n = 0;
    if (SUCCEEDED(s.main().imageConnection()->get_ASCIIConnection(ascii.put())) && ascii &&
        SUCCEEDED(ascii->get_LineQueue(queue.put())) && queue)
        queue->Count(&n);
    return n;
}

// The camera's listings carry nothing of the request they answer, so a listing given up on must
// never be taken for a later save's, and one that never comes must not hold up every later save.
// The camera sends the first listing only when the test tells it to (its late answer, after the
// third save):
// 1. no line for 10 s: the save gives up on its listing, says so and keeps the file;
// 2. the next save right after it: the camera has been silent for the time after which the link
//    takes a command as dropped, so it asks for its own listing at once (none comes either);
// 3. the next save asks for its own listing at once and saves it;
// 4. the late listing came meanwhile, unasked: the next save asks for its own and saves it alone.
// (The waits for the camera are real-time bounds: this test takes about 21 s.)
TEST(MainWindowConfigFile, ALateListingIsNeverSavedAsAnotherSavesListing) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start(false));
    const std::string path = s.dir.file("late.ccf");
    writeFile(path, "BEEP N\r\n");
    auto showRequests = [&s] { return s.takeLines([](const std::string& l) { return l == "SHOW CONFIG"; }); };
    showRequests();
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{}, "", 0});
    s.save(path, [](nvforms::ScriptedPrompter& prompts) {
        prompts.expectMessage(nvforms::vbOK).text(zelkova::kListingAbandoned).style(nvforms::vbExclamation);
    });
    EXPECT_EQ(readFile(path), "BEEP N\r\n");
    EXPECT_EQ(showRequests(), Lines{"SHOW CONFIG"});

    s.save(path, [](nvforms::ScriptedPrompter& prompts) {
        prompts.expectMessage(nvforms::vbOK).text(zelkova::kListingAbandoned).style(nvforms::vbExclamation);
    });
    EXPECT_EQ(readFile(path), "BEEP N\r\n");
    EXPECT_EQ(showRequests(), Lines{"SHOW CONFIG"});
    EXPECT_TRUE(s.updates().empty());

    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP T", "TARGET ON"}, "OK", 0});
    s.save(path);
    EXPECT_EQ(readFile(path), "BEEP T\r\nTARGET ON\r\n");
    EXPECT_EQ(showRequests(), Lines{"SHOW CONFIG"});
    EXPECT_EQ(s.updates(), withSender("BasicInterface", kUpdates));

    for (const char* late : {"BEEP Y", "TARGET OFF", "!SHOW OK"}) s.cam->sendUnsolicited(late);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return waitingLines(s) >= 3; }, kBudgetMs));
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP N"}, "OK", 0});
    s.save(path);
    EXPECT_EQ(readFile(path), "BEEP N\r\n");
    EXPECT_EQ(showRequests(), Lines{"SHOW CONFIG"});
    EXPECT_EQ(waitingLines(s), 0);
}

// The link drops while the camera sends a save's listing (the object model opens it again by
// itself): the save says that the link dropped (not that the camera was slow) and keeps the file;
// the listing went with the link, so the next save asks for its own at once and saves it.
TEST(MainWindowConfigFile, ASaveWhoseLinkDroppedIsToldAndTheNextSaveWorks) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start(false));
    const std::string path = s.dir.file("dropped.ccf");
    writeFile(path, "BEEP N\r\n");
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP Y"}, "", 0});  // a first line, then nothing
    QTimer drop;
    drop.setInterval(1);
    QObject::connect(&drop, &QTimer::timeout, [&] {
        if (s.cam->sentLines().empty() || s.cam->sentLines().back() != "BEEP Y") return;
        drop.stop();
        s.cam->dropConnections(camsim::Link::Command);
    });
    drop.start();
    s.save(path, [](nvforms::ScriptedPrompter& prompts) {
        prompts.expectMessage(nvforms::vbOK).text(zelkova::kListingLinkDropped).style(nvforms::vbExclamation);
    });
    drop.stop();
    EXPECT_EQ(readFile(path), "BEEP N\r\n");
    EXPECT_TRUE(s.updates().empty());

    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return s.cam->connections(camsim::Link::Command) >= 1; }, kBudgetMs));
    s.take();
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP T", "TARGET ON"}, "OK", 0});
    s.save(path);
    EXPECT_EQ(readFile(path), "BEEP T\r\nTARGET ON\r\n");
    EXPECT_EQ(s.take(), Lines{"SHOW CONFIG"});
    EXPECT_EQ(s.updates(), withSender("BasicInterface", kUpdates));
}

// A camera whose listing ends after the save's wait for "SHOW CONFIG": the save reads on and writes
// the whole listing, up to the status line that ends it, and the next save works at once.
TEST(MainWindowConfigFile, ASlowListingIsSavedWholeAndTheNextSaveWorks) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start(false));
    const std::string path = s.dir.file("slow.ccf");
    for (const int delayMs : {700, 2000, 8000}) {
        SCOPED_TRACE(delayMs);
        s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP Y", "TARGET OFF", "GAIN 5"}, "OK", delayMs});
        s.heard.clear();
        s.save(path);
        EXPECT_EQ(readFile(path), "BEEP Y\r\nTARGET OFF\r\nGAIN 5\r\n");
        EXPECT_EQ(s.updates(), withSender("BasicInterface", kUpdates));
        s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP T"}, "OK", 0});
        s.save(path);
        EXPECT_EQ(readFile(path), "BEEP T\r\n");
    }
}

// Another window's command on the camera's link, sent by a timer: its outcome and what the link
// held for it are kept for the test.
struct OtherWindowCommand {
    OtherWindowCommand(ConfigSession& s, std::string command, LONG waitMs, int afterMs, int everyMs = 0)
        : m_command(std::move(command)) {
        s.main().imageConnection()->get_ASCIIConnection(m_ascii.put());
        m_timer.setInterval(afterMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this, waitMs, everyMs] {
            if (everyMs > 0) m_timer.setInterval(everyMs);
            else m_timer.stop();
            if (m_ascii) outcomes.push_back(m_ascii->CommandSend(nvcom::Bstr(m_command), waitMs));
        });
        m_timer.start();
    }
    std::vector<HRESULT> outcomes;

private:
    std::string m_command;
    nvcom::ComPtr<IDvASCIIConnection> m_ascii;
    QTimer m_timer;
};

// A slow listing while another window's timer sends a command during its read-on: the save writes
// the whole listing (nothing of the other command's reply), the other command is told its own
// outcome (its own refusal, or its own time-out behind an 8 s listing), and the next save works.
TEST(MainWindowConfigFile, ASlowListingIsSavedWholeWhileAnotherWindowSendsACommand) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start(false));
    const std::string path = s.dir.file("slow.ccf");
    s.cam->setScriptedReply("BEEP", camsim::ScriptedReply{{"BEEP 9"}, "ERROR busy", 0});
    const struct {
        int delayMs;
        HRESULT other;
    } cases[] = {{700, S_FALSE}, {2000, S_FALSE}, {8000, S_OK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delayMs);
        s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP Y", "TARGET OFF", "GAIN 5"}, "OK", c.delayMs});
        {
            OtherWindowCommand other(s, "BEEP Q", 5000, 650);
            s.save(path);
            EXPECT_EQ(other.outcomes, std::vector<HRESULT>{c.other});
        }
        EXPECT_EQ(readFile(path), "BEEP Y\r\nTARGET OFF\r\nGAIN 5\r\n");
        s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP T"}, "OK", 0});
        s.save(path);
        EXPECT_EQ(readFile(path), "BEEP T\r\n");
    }
}

// A zero byte inside a listing line is kept with the rest of the line; a line that reached the
// link's bound of 1 MiB lost its end there, so the save is refused with a box and the old file stays.
TEST(MainWindowConfigFile, ListingLinesAreSavedWholeOrTheSaveIsRefused) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start(false));
    const std::string withZero("NAME \"a\0b\"", 10);
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP Y", withZero, "TARGET ON"}, "OK", 0});
    const std::string path = s.dir.file("zero.ccf");
    s.save(path);
    EXPECT_EQ(readFile(path), "BEEP Y\r\n" + withZero + "\r\nTARGET ON\r\n");

    writeFile(path, "BEEP N\r\n");
    s.heard.clear();
    const std::string huge = "TRIG U \"" + std::string((1u << 20) + 4096, 'x') + "\"";
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP Y", huge, "TARGET ON"}, "OK", 0});
    s.save(path, [](nvforms::ScriptedPrompter& prompts) {
        prompts.expectMessage(nvforms::vbOK).text(zelkova::kListingLineCut).style(nvforms::vbExclamation);
    });
    EXPECT_EQ(readFile(path), "BEEP N\r\n");
    EXPECT_EQ(filesIn(s.dir.path()), Lines{"zero.ccf"});
    EXPECT_TRUE(s.updates().empty());
    // The rest of that listing was read off the link: the next save holds the camera's next listing.
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP T"}, "OK", 0});
    s.save(path);
    EXPECT_EQ(readFile(path), "BEEP T\r\n");
}

// A stray byte in front of a status line (NUL, a control byte, noise) hides nothing from the save:
// a listing whose status line carries one is saved whole, and so is the next one.
TEST(MainWindowConfigFile, AListingWhoseStatusLineHasAStrayByteIsSavedWholeAndSoIsTheNext) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start(false));
    const std::string path = s.dir.file("stray.ccf");
    for (const std::string& stray : {std::string(1, '\0'), std::string("\x06"), std::string("\xff")}) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(stray[0])));
        s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP Y", "TARGET OFF", stray + "!SHOW OK"}, "", 0});
        s.heard.clear();
        s.save(path);
        EXPECT_EQ(readFile(path), "BEEP Y\r\nTARGET OFF\r\n");
        EXPECT_EQ(s.updates(), withSender("BasicInterface", kUpdates));
        s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP T"}, "OK", 0});
        s.save(path);
        EXPECT_EQ(readFile(path), "BEEP T\r\n");
    }
}

// Empty lines and status lines are skipped, every other line is sent as it stands (";" included);
// without refusals the log closes at the end; the main window re-reads its own state through the
// "_SELF" broadcasts.
TEST(MainWindowConfigFile, LoadSendsEveryCommandLine) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start());
    Lines commands;
    for (int i = 1; i <= 9; ++i) commands.push_back("GAIN " + std::to_string(i));
    commands.push_back("TARGET ON");
    std::string file;
    for (size_t i = 0; i < commands.size(); ++i) {
        file += commands[i] + (i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r" : "\r\n");
        if (i == 2 || i == 6) file += "\r\n";
        if (i == 4) file += "!GAIN OK\r\n";
    }
    const std::string path = s.dir.file("ten.ccf");
    writeFile(path, file);
    CaptionsAtClose closed;
    s.load(path);
    EXPECT_EQ(closed.captions, (Lines{"10 Lines loaded,  0 errors reported"}));
    Lines sent;
    for (const std::string& l : s.take())
        if (l.find('?') == std::string::npos) sent.push_back(l);
    EXPECT_EQ(sent, commands);
    EXPECT_EQ(openLog(), nullptr) << "no refusal: the log closed";
    Lines expected = {"BasicInterface SCHEDULEUPDATE"};
    for (const std::string& h : withSender("BasicInterface_SELF", kUpdates)) expected.push_back(h);
    EXPECT_EQ(s.updates(), expected);
    EXPECT_TRUE(s.main().menu("TargetLaser(1)")->Checked()) << "the laser state read again";
    EXPECT_FALSE(s.main().SerialHookSuspended());
}

struct RefusalCase {
    int refused;
    const char* caption;
};

TEST(MainWindowConfigFile, RefusedLinesStayInTheLog) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    const RefusalCase table[] = {{1, "1 error was reported:"}, {2, "2 errors were reported:"}};
    for (const RefusalCase& c : table) {
        SCOPED_TRACE(c.refused);
        ConfigSession s;
        ASSERT_TRUE(s.start());
        s.cam->setScriptedReply("EXPOSURE", camsim::ScriptedReply{{"value out of range;try 1-100"}, "ERROR", 0});
        std::string file = "BEEP Y\r\nEXPOSURE 900\r\n";
        std::vector<LogLine> expected = {
            {"EXPOSURE 900", kYellow}, {"value out of range", kRed}, {"try 1-100", kRed}};
        if (c.refused == 2) {
            file += "; a remark\r\n";
            s.cam->setScriptedReply(";", camsim::ScriptedReply{{}, "ERROR unknown", 0});
            expected.push_back({"; a remark", kYellow});
        }
        const std::string path = s.dir.file("refused.ccf");
        writeFile(path, file);
        s.load(path);
        zelkova::frmLog* log = openLog();
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(logLines(*log), expected);
        EXPECT_EQ(log->control<nvforms::Label>(QStringLiteral("lblCaption"))->Caption().toStdString(), c.caption);
        if (c.refused == 2) {
            EXPECT_TRUE(s.received("; a remark"));
        }
        formstest::shot(log, c.refused == 1 ? "configfile_log_one.png" : "configfile_log_two.png");
        log->Unload();
    }
}

// Refusals whose status line picked up a stray byte in front of its "!" (NUL, a control byte,
// noise) are counted and named like any other: the log names every refused line.
TEST(MainWindowConfigFile, ALoadNamesEveryRefusedLineBehindAStrayByte) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start());
    s.cam->setScriptedReply("EXPOSURE", camsim::ScriptedReply{{"out of range"}, "ERROR", 0});
    s.cam->setScriptedReply("GAIN", camsim::ScriptedReply{{std::string("\0!GAIN ERROR", 12)}, "", 0});
    s.cam->setScriptedReply("TRIG", camsim::ScriptedReply{{"\x06!TRIG ERROR"}, "", 0});
    s.cam->setScriptedReply("BEEP", camsim::ScriptedReply{{"\xff!BEEP ERROR"}, "", 0});
    const std::string path = s.dir.file("stray.ccf");
    writeFile(path, "EXPOSURE 900\r\nGAIN 901\r\nTRIG X\r\nBEEP Q\r\n");
    s.load(path);
    zelkova::frmLog* log = openLog();
    ASSERT_NE(log, nullptr);
    const std::vector<LogLine> expected = {
        {"EXPOSURE 900", kYellow}, {"out of range", kRed}, {"GAIN 901", kYellow}, {"TRIG X", kYellow}, {"BEEP Q", kYellow}};
    EXPECT_EQ(logLines(*log), expected);
    EXPECT_EQ(log->control<nvforms::Label>(QStringLiteral("lblCaption"))->Caption().toStdString(),
              "4 errors were reported:");
    log->Unload();
}

// A camera that answers each line of a load after the load's wait: each line is told its own
// answer, so the log names exactly the lines the camera refused, and the count is theirs.
TEST(MainWindowConfigFile, ALoadIntoASlowCameraNamesExactlyTheLinesItRefused) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start());
    struct Line {
        const char* text;
        const char* status;
    } lines[] = {{"EXPOSURE 901", "ERROR range"}, {"EXPOSURE 902", "OK"}, {"EXPOSURE 903", "ERROR range"},
                 {"EXPOSURE 904", "ERROR range"}, {"EXPOSURE 905", "OK"}};
    std::string file;
    for (const Line& l : lines) {
        s.cam->setScriptedReply(l.text, camsim::ScriptedReply{{}, l.status, 600});
        file += std::string(l.text) + "\r\n";
    }
    const std::string path = s.dir.file("slow.ccf");
    writeFile(path, file);
    s.load(path);
    zelkova::frmLog* log = openLog();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(logLines(*log),
              (std::vector<LogLine>{{"EXPOSURE 901", kYellow}, {"EXPOSURE 903", kYellow}, {"EXPOSURE 904", kYellow}}));
    EXPECT_EQ(log->control<nvforms::Label>(QStringLiteral("lblCaption"))->Caption().toStdString(),
              "3 errors were reported:");
    log->Unload();
}

// A load into a camera that answers each line after the load's wait (600 ms, 3 s) while another
// window's timer keeps sending commands during the read-on of each line (accepted and refused, of
// the lines' word and of another): the log names exactly the lines the camera refused.
TEST(MainWindowConfigFile, ALoadNamesExactlyItsRefusedLinesWhileAnotherWindowSendsCommands) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    struct Case {
        int delayMs;
        const char* other;
    } cases[] = {{600, "BEEP Q"}, {600, "EXPOSURE ?"}, {600, "TRIG X"}, {3000, "BEEP Q"}, {3000, "EXPOSURE ?"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.delayMs) + " " + c.other);
        ConfigSession s;
        ASSERT_TRUE(s.start());
        s.cam->setScriptedReply("BEEP", camsim::ScriptedReply{{}, "ERROR busy", 0});
        s.cam->setScriptedReply("TRIG X", camsim::ScriptedReply{{}, "OK", 0});
        s.cam->setScriptedReply("EXPOSURE 901", camsim::ScriptedReply{{}, "ERROR range", c.delayMs});
        s.cam->setScriptedReply("EXPOSURE 902", camsim::ScriptedReply{{}, "OK", c.delayMs});
        const std::string path = s.dir.file("slow.ccf");
        writeFile(path, "EXPOSURE 901\r\nEXPOSURE 902\r\n");
        {
            OtherWindowCommand other(s, c.other, 500, 550, c.delayMs / 2);
            s.load(path);
            EXPECT_FALSE(other.outcomes.empty());
        }
        zelkova::frmLog* log = openLog();
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(logLines(*log), (std::vector<LogLine>{{"EXPOSURE 901", kYellow}}));
        EXPECT_EQ(log->control<nvforms::Label>(QStringLiteral("lblCaption"))->Caption().toStdString(),
                  "1 error was reported:");
        log->Unload();
    }
}

// A configuration line that begins with a blank has an empty word: its "! OK" ends its read-on at
// once, so a load of such lines takes no longer than any other.
TEST(MainWindowConfigFile, ALineWithAnEmptyWordIsAnsweredByItsStatusAtOnce) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start());
    const std::string path = s.dir.file("blank.ccf");
    writeFile(path, " APERTURE AUTO\r\nBEEP Y\r\n APERTURE AUTO\r\n");
    CaptionsAtClose closed;
    const auto start = std::chrono::steady_clock::now();
    s.load(path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << "a line waited for silence";
    EXPECT_EQ(closed.captions, (Lines{"3 Lines loaded,  0 errors reported"}));
    EXPECT_TRUE(s.received(" APERTURE AUTO"));
}

// The link is lost in the middle of a load (the camera closes it instead of answering the eleventh
// line and takes no new connection): the load stops there, the log names the line that did not go
// and tells how far the load came, so the load neither ends as a clean one nor runs through the rest.
TEST(MainWindowConfigFile, ALoadOverALostLinkStopsAndTellsHowFarItCame) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start());
    std::string file;
    for (int i = 1; i <= 30; ++i) file += "GAIN " + std::to_string(i) + "\r\n";
    const std::string path = s.dir.file("thirty.ccf");
    writeFile(path, file);
    camsim::Fault cut;
    cut.kind = camsim::FaultKind::CloseLink;
    cut.afterRecords = 10;
    s.cam->setFault(camsim::Link::Command, cut);
    s.cam->setRefuseConnections(camsim::Link::Command, true);
    CaptionsAtClose closed;
    // The drop is told once, however many connection wrappers of the process follow the camera
    // (three here, the test's listener among them).
    s.load(path, [](nvforms::ScriptedPrompter& prompts) {
        prompts.expectMessage(nvforms::vbOK).title("Connection Error");
    });
    EXPECT_TRUE(closed.captions.empty()) << closed.captions.front();
    zelkova::frmLog* log = openLog();
    ASSERT_NE(log, nullptr) << "the log stays open";
    EXPECT_EQ(log->control<nvforms::Label>(QStringLiteral("lblCaption"))->Caption().toStdString(),
              "1 error was reported:");
    std::vector<LogLine> expected = {{"GAIN 11", kYellow}, {zelkova::kLineNotSent, kRed}};
    for (const std::string& line : zelkova::LoadStoppedLines(zelkova::LoadStop::LinkLost, 10, 30, 0))
        expected.push_back({line, kRed});
    EXPECT_EQ(logLines(*log), expected);
    EXPECT_FALSE(s.main().SerialHookSuspended());
    EXPECT_TRUE(s.updates().empty()) << "nothing to read again from a camera that is gone";
    formstest::shot(log, "configfile_log_lost_link.png");
    log->Unload();
}

// A load into a camera that answers each line late (unless replyDelayMs is 0: the camera's own
// answer, which needs control), so the user can act while it runs: `act` runs once from the
// load's own event pumps, as soon as the camera has taken three of its lines.
struct SlowLoad {
    static constexpr int kLines = 30;
    ConfigSession& s;
    std::string path;
    QTimer poll;
    bool acted = false;

    SlowLoad(ConfigSession& session, const std::function<void()>& act, int lines = kLines, int replyDelayMs = 100)
        : s(session) {
        if (replyDelayMs > 0) s.cam->setScriptedReply("GAIN", camsim::ScriptedReply{{}, "OK", replyDelayMs});
        std::string file;
        for (int i = 1; i <= lines; ++i) file += "GAIN " + std::to_string(i) + "\r\n";
        path = s.dir.file("slow.ccf");
        writeFile(path, file);
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [this, act] {
            if (acted || gainLines(*s.cam) < 3 || !openLog()) return;
            acted = true;
            poll.stop();
            act();
        });
    }
    static int gainLines(const camsim::Camera& cam) {
        int n = 0;
        for (const std::string& l : cam.commandLog()) n += l.rfind("GAIN ", 0) == 0 ? 1 : 0;
        return n;
    }
    // The load, started from the menu; returns when the load's handler returned.
    void run(const std::function<void(nvforms::ScriptedPrompter&)>& then) {
        poll.start();
        s.program->prompts().expectOpenFile(path).title("Select Configuration File");
        then(s.program->prompts());
        s.main().menu("LoadFromFile")->Click();
        s.program->prompts().checkAllAsked();
        poll.stop();
    }
    // How many lines the box (or the log that stayed) said had gone, -1 when neither said so.
    int toldSent() const {
        const std::string lead = "Load stopped: ";
        for (const nvforms::AskedPrompt& p : s.program->prompts().asked())
            if (p.kind == nvforms::PromptKind::Message && p.text.rfind(lead, 0) == 0)
                return std::stoi(p.text.substr(lead.size()));
        if (zelkova::frmLog* log = openLog())
            for (const LogLine& line : logLines(*log))
                if (line.text.rfind(lead, 0) == 0) return std::stoi(line.text.substr(lead.size()));
        return -1;
    }
};

// The user closes the log with its close box while the load runs: the load stops there, no line is
// sent after it, and a box tells how many of the file's lines went. The camera then holds part of the
// file, so the windows read its settings again.
TEST(MainWindowConfigFile, ClosingTheLogStopsTheLoad) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start());
    s.take();
    s.heard.clear();
    SlowLoad load(s, [] { openLog()->close(); });
    load.run([](nvforms::ScriptedPrompter& prompts) { prompts.expectMessage(nvforms::vbOK).style(nvforms::vbExclamation); });
    ASSERT_TRUE(load.acted);
    const int told = load.toldSent();
    EXPECT_GE(told, 3);
    EXPECT_LT(told, SlowLoad::kLines);
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return SlowLoad::gainLines(*s.cam) >= told; }, kBudgetMs));
    EXPECT_EQ(SlowLoad::gainLines(*s.cam), told) << "the box tells what the camera took";
    EXPECT_EQ(openLog(), nullptr);
    EXPECT_EQ(s.updates().front(), "BasicInterface SCHEDULEUPDATE");
    EXPECT_FALSE(s.main().SerialHookSuspended());
}

// Another camera's button clicked while the load runs: the load stops before its next line, the
// camera the user clicked gets none of the file, and the first camera gets nothing after the switch.
// The camera change closes the setup dialogs, not the load's log, which says how far the load came.
TEST(MainWindowConfigFile, SelectingAnotherCameraStopsTheLoadBeforeItsNextLine) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    storeValues("Cameras", {{"NumCameras", "2"}, {"1", "127.0.0.2"}, {"2", "127.0.0.3"}});
    camsim::CameraConfig cfg = imageCamera();
    cfg.address = "127.0.0.3";
    cfg.name = "CAM-B";
    camsim::Camera b(cfg);
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(s.start());
    int atSwitch = -1;
    SlowLoad load(s, [&] {
        auto* bar = s.main().findChild<nvforms::Toolbar*>(QStringLiteral("CamToolbar"));
        bar->pressed(bar->Buttons(2));
        atSwitch = SlowLoad::gainLines(*s.cam);
    });
    load.run([](nvforms::ScriptedPrompter&) {});
    ASSERT_TRUE(load.acted);
    // The second camera's reset ran, and the first camera's link had time to deliver anything sent.
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return received(b, "VERIFY ?"); }, kBudgetMs));
    EXPECT_TRUE(s.received("RELEASE"));
    EXPECT_EQ(SlowLoad::gainLines(b), 0) << "nothing of the file reached the camera the user chose";
    EXPECT_EQ(SlowLoad::gainLines(*s.cam), atSwitch) << "nothing more reached the first camera";
    EXPECT_LT(atSwitch, SlowLoad::kLines);
    EXPECT_EQ(load.toldSent(), atSwitch);
    ASSERT_NE(openLog(), nullptr) << "the log stays";
    openLog()->Unload();
    s.program.reset();  // the program lets go of the second camera before it stops
}

// The main window closed while the load runs: the load stops, the program closes as after any
// close (control given back, the open windows and placements stored) and nothing more is sent.
TEST(MainWindowConfigFile, ClosingTheMainWindowStopsTheLoadAndTheProgramEndsAsAlways) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start());
    int atClose = -1;
    SlowLoad load(s, [&] {
        s.main().close();
        atClose = SlowLoad::gainLines(*s.cam);
    });
    load.run([](nvforms::ScriptedPrompter&) {});
    ASSERT_TRUE(load.acted);
    EXPECT_TRUE(windowtest::qtPumpUntil([] { return zelkova::g_MainForm.isNull(); }, kBudgetMs));
    EXPECT_TRUE(s.received("RELEASE"));
    EXPECT_EQ(SlowLoad::gainLines(*s.cam), atClose);
    EXPECT_LT(atClose, SlowLoad::kLines);
    EXPECT_EQ(load.toldSent(), -1) << "a closing program tells nothing more";
    EXPECT_TRUE(nvforms::Forms::loaded().empty());
    s.program.reset();  // the store writes what it keeps
    EXPECT_EQ(storedValue("Window Metrics", "UpWindows").rfind("BasicInterface", 0), 0u);
    EXPECT_NE(storedValue("Window Metrics", "BasicInterface Width"), "");
}

// A tool tip that was up when the load began closes while it runs, as the toolkit closes it: no
// one asked the load to stop, so every line goes and nothing tells of a stop.
TEST(MainWindowConfigFile, APopUpClosedDuringTheLoadStopsNothing) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start());
    // Owned by no window, as the toolkit's tool tip is.
    QPointer<QWidget> tip = new QLabel(QStringLiteral("Load From File"), nullptr, Qt::ToolTip);
    tip->setAttribute(Qt::WA_DeleteOnClose);
    tip->show();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return tip && tip->isVisible(); }, kBudgetMs));
    SlowLoad load(s, [&] {
        if (tip) tip->close();
    });
    load.run([](nvforms::ScriptedPrompter&) {});
    ASSERT_TRUE(load.acted);
    EXPECT_TRUE(tip.isNull()) << "it closed";
    EXPECT_EQ(SlowLoad::gainLines(*s.cam), SlowLoad::kLines);
    EXPECT_EQ(load.toldSent(), -1) << "no stop told";
    EXPECT_FALSE(WaitStopRequested());
    delete tip.data();
}

// Another client ends this program's control while the load runs: another computer takes control,
// or another program of this computer takes it and gives it back. The camera refuses the next
// line; asked, it no longer gives this program control, which is told as the refresh tells it, and
// the load stops at once. Its log keeps every refused line, counts them and says why it stopped;
// the refresh that follows (which closes the setup dialogs) leaves the log open.
TEST(MainWindowConfigFile, ALoadThatLosesControlStopsAndKeepsItsRefusals) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    const struct {
        const char* who;
        bool here;
        const char* told;
    } table[] = {
        {"another computer takes control", false, "Control of the camera was taken by 192.168.7.7"},
        {"another program here takes and releases control", true,
         "Control of the camera was released elsewhere\r\nTake Control again to change its settings"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.who);
        ConfigSession s;
        ASSERT_TRUE(s.start());
        s.program->clock().advance(500);  // the refresh shows control as this program's
        auto* bar = s.main().findChild<nvforms::Toolbar*>(QStringLiteral("CamToolbar"));
        ASSERT_EQ(bar->Buttons(QStringLiteral("control"))->Image().key().toStdString(), "havecontrol");
        s.take();
        s.heard.clear();
        constexpr int kFileLines = 300;
        SlowLoad load(
            s,
            [&] {
                if (c.here)
                    EXPECT_TRUE(simtest::commandsAcknowledged("127.0.0.2", s.cam->port(camsim::Link::Command),
                                                              {"CONTROL", "RELEASE"}));
                else
                    s.cam->setController("192.168.7.7");
            },
            kFileLines, 0);
        load.run([&](nvforms::ScriptedPrompter& prompts) {
            prompts.expectMessage(nvforms::vbOK).title("Control Lost").text(c.told);
        });
        ASSERT_TRUE(load.acted);
        zelkova::frmLog* log = openLog();
        ASSERT_NE(log, nullptr) << "the log stays open";
        const int taken = SlowLoad::gainLines(*s.cam);
        EXPECT_LT(taken, kFileLines) << "the load stopped";
        // The refused line (the first after control was lost: the load stopped there), then why
        // the load stopped and how far it came.
        std::vector<LogLine> expected = {{"GAIN " + std::to_string(taken), kYellow}};
        for (const std::string& line : zelkova::LoadStoppedLines(zelkova::LoadStop::ControlLost, taken, kFileLines, 1))
            expected.push_back({line, kRed});
        EXPECT_EQ(logLines(*log), expected);
        const int refused = 1;
        EXPECT_EQ(log->control<nvforms::Label>(QStringLiteral("lblCaption"))->Caption().toStdString(),
                  *zelkova::LoadFinalCaption(refused));
        EXPECT_FALSE(s.main().SerialHookSuspended());
        if (!c.here) formstest::shot(log, "configfile_log_control_lost.png");
        s.program->clock().advance(500);  // the refresh: the camera no longer controlled by this program
        s.program->clock().advance(500);
        EXPECT_EQ(openLog(), log) << "the refresh leaves the log open";
        EXPECT_EQ(SlowLoad::gainLines(*s.cam), taken) << "nothing sent after the stop";
        const Lines sent = s.take();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "RELEASE"), c.here ? 1 : 0)
            << "the other program's own release, none of this program: it holds no control to give up";
        log->Unload();
    }
}

TEST(MainWindowConfigFile, DeclinedControlOpensNoDialog) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start(false));
    s.program->prompts().expectMessage(nvforms::vbNo).text("Do you wish to control the camera CAM-A?");
    s.program->prompts().expectMessage(nvforms::vbOK).text("Cannot change settings without control...");
    s.main().menu("LoadFromFile")->Click();
    s.program->prompts().checkAllAsked();
    EXPECT_FALSE(s.main().SerialHookSuspended());
    EXPECT_EQ(openLog(), nullptr);
}

// A file saved from one camera and loaded into another gives the second the first one's settings.
TEST(MainWindowConfigFile, SavedFromOneCameraLoadedIntoAnother) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ConfigSession s;
    ASSERT_TRUE(s.start(false));
    s.cam->setSetting("BEEP", "N");
    s.cam->setSetting("TARGET", "T");
    s.cam->setSetting("TRIG U", "\"GO\"");
    const std::string path = s.dir.file("a_to_b.ccf");
    s.save(path);
    camsim::CameraConfig cfg = imageCamera();
    cfg.address = "127.0.0.3";
    cfg.name = "CAM-B";
    camsim::Camera b(cfg);
    ASSERT_TRUE(b.start());
    _ImageConnection* iconn = s.main().imageConnection();
    ASSERT_EQ(s.main().coordinator()->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr("")), S_OK);
    ASSERT_EQ(s.main().coordinator()->DeviceFocusSet(nvcom::Bstr("127.0.0.3"), nvcom::Bstr(""), nvcom::Bstr("")), S_OK);
    // The second camera's reset ran: it is connected in focus.
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return received(b, "VERIFY ?"); }, kBudgetMs));
    VARIANT_BOOL connected = VARIANT_FALSE;
    ASSERT_EQ(iconn->get_IsConnected(&connected), S_OK);
    ASSERT_NE(connected, VARIANT_FALSE);
    ASSERT_TRUE(s.takeControl());
    s.program->prompts().expectOpenFile(path);
    s.main().menu("LoadFromFile")->Click();
    s.program->prompts().checkAllAsked();
    for (const char* word : {"BEEP", "TARGET", "TRIG U", "TRIG", "VERIFY"})
        EXPECT_EQ(b.setting(word), s.cam->setting(word)) << word;
    s.program.reset();  // the program lets go of the second camera before it stops
}

}  // namespace
