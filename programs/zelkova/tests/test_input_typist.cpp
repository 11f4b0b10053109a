// A user types lines at a user's pace while boxes come at moments nobody chose: the camera refuses
// a line, another client takes control of the camera, the program asks whether to take control.
// The user types into the Terminal; or into another program on the same desktop, and comes back
// to this one by answering the box that came meanwhile (the line typed next is for the Terminal);
// or, with the Match dialog (owned by the main window, modeless) holding an edit, presses Enter
// and Escape in the main window. Whatever comes when, every line reaches the camera whole and in
// order, or the user is told it did nothing; no box is answered by a key typed for another window,
// no line typed for the other program reaches this one, the keyboard comes back to the Terminal
// when the box is answered, and a key pressed in the main window neither writes nor closes the
// Match dialog. The cases come from a seed: a fixed one, or the one NORVALE_TYPIST_SEED names; a
// failure names its seed. The cases the seed makes follow a few fixed ones that every run makes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "forms/testing/loggedtellings.h"
#include "programs/zelkova/tests/desktop_main_testing.h"
#include "programs/zelkova/tests/input_wm_testing.h"

// The desktop's toolkit plugin asks the session bus for its services, and the bus library keeps a
// block it never frees: the leak checker of a checked build leaves that library's blocks out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

using namespace inputwm;

namespace {

constexpr unsigned kDefaultSeed = 115;
constexpr int kLines = 100;

unsigned typistSeed() {
    const char* given = std::getenv("NORVALE_TYPIST_SEED");
    return given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : kDefaultSeed;
}

// Words the camera answers: accepted at once or after a while, refused at once or after a while.
// Y and N are among the letters typed, as a Yes/No question's keys are.
struct Word {
    const char* word;
    const char* status;
    int delayMs;
};
constexpr Word kWords[] = {{"ALPHA", "OK", 0},   {"NUDGE", "OK", 0},      {"YANK", "OK", 150},
                           {"ENTRY", "OK", 400}, {"BRAVO", "FAIL", 0},    {"TANGO", "BUSY", 400},
                           {"SNOWY", "OK", 0},   {"NOTCH", "FAIL", 100}};

// Where the user is while a burst is typed.
enum class Scene {
    Terminal,      // typing lines into the Terminal
    OtherProgram,  // typing lines into another program, then one for the Terminal
    MatchDialog,   // an edit held in the Match dialog, keys pressed in the main window
};

// A few lines typed one after the other, and whether a box comes at a moment while they are typed.
struct Burst {
    Scene scene = Scene::Terminal;
    std::vector<std::string> lines;  // for the other program there, else for the Terminal
    std::string after;               // with the other program: the line typed next, for the Terminal
    std::vector<std::string> keys;   // in the main window, with the Match dialog's edit held
    std::string matchText;           // the edit: the match string typed into the Match dialog
    int paceMs = 100;
    int boxAtMs = -1;  // none when negative
    bool yes = false;  // the answer the user clicks when the box is the question
};

// The cases every run makes first: the user types into another program while "Control Lost" comes
// without the keyboard, clicks its OK and types a line for the Terminal; Enter and then Escape
// pressed in the main window while the Match dialog holds "K7".
std::vector<Burst> fixedCases() {
    Burst other{.scene = Scene::OtherProgram, .lines = {"ALPHA 12"}, .after = "NUDGE 7", .paceMs = 100, .boxAtMs = 300};
    Burst match{.scene = Scene::MatchDialog, .keys = {"Return", "Escape"}, .matchText = "K7"};
    return {other, match};
}

std::string typedLine(const std::function<int(int, int)>& pick) {
    const Word& w = kWords[pick(0, static_cast<int>(std::size(kWords)) - 1)];
    std::string line = w.word;
    line += pick(0, 3) == 0 ? std::string(" ?") : " " + std::to_string(pick(0, 99));
    return line;
}

std::vector<Burst> typistCase(unsigned seed) {
    std::mt19937 rng(seed);
    const std::function<int(int, int)> pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Burst> bursts = fixedCases();
    static const char* const kMainKeys[] = {"Return", "KP_Enter", "Escape"};
    for (int lines = 0; lines < kLines;) {
        Burst b;
        const int where = pick(0, 9);
        b.scene = where < 2 ? Scene::OtherProgram : where < 4 ? Scene::MatchDialog : Scene::Terminal;
        b.paceMs = pick(60, 140);
        if (b.scene == Scene::MatchDialog) {
            b.matchText = "K" + std::to_string(pick(0, 999));
            for (int i = pick(1, 3); i > 0; --i) b.keys.push_back(kMainKeys[pick(0, 2)]);
            bursts.push_back(std::move(b));
            continue;
        }
        const int count = std::min(pick(1, 3), kLines - lines);
        int keys = 0;
        for (int i = 0; i < count; ++i) {
            b.lines.push_back(typedLine(pick));
            keys += static_cast<int>(b.lines.back().size()) + 2;
        }
        if (b.scene == Scene::OtherProgram) b.after = typedLine(pick);
        if (pick(0, 2) == 0 || b.scene == Scene::OtherProgram) b.boxAtMs = pick(0, keys * b.paceMs);
        b.yes = pick(0, 1) == 1;
        lines += count;
        bursts.push_back(std::move(b));
    }
    return bursts;
}

// The boxes that come, and which of them were answered without the user's click (by a key); and
// any other dialog that opened (a button of a window pressed by a key of a line). A box the
// program hides and shows again (to stack it above another window) is not answered. A box counts
// as clicked by the press that reached it, not by the one the user aimed: boxes that came at one
// place cover each other, and a click made again may land on the box that came next.
struct BoxesSeen final : QObject {
    BoxesSeen() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        // The second of two clicks made at one place in quick succession comes as a double click.
        if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) && o->isWidgetType())
            if (auto* box = qobject_cast<QMessageBox*>(static_cast<QWidget*>(o)->window())) pressed.insert(box);
        note(o, e);
        if (e->type() != QEvent::Show) return false;
        auto* box = qobject_cast<QMessageBox*>(o);
        if (!box && qobject_cast<QDialog*>(o)) strays.push_back(static_cast<QWidget*>(o)->windowTitle().toStdString());
        if (box && !box->property("typistWatched").toBool()) {
            box->setProperty("typistWatched", true);
            ++shown;
            connect(box, &QDialog::finished, this, [this, box] {
                clicked.erase(box);
                if (pressed.erase(box) == 0)
                    unclicked.push_back(box->text().toStdString() + " (it got: " + reached[box] + ")");
                reached.erase(box);
            });
        }
        return false;
    }
    // What reached a box's controls, in order: which key or button, and whether the window system
    // or the program sent it; a box answered without a click says how.
    void note(QObject* o, QEvent* e) {
        const QEvent::Type t = e->type();
        if (!o->isWidgetType() || (t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::MouseButtonPress &&
                                   t != QEvent::MouseButtonDblClick && t != QEvent::MouseButtonRelease && t != QEvent::Close))
            return;
        auto* box = qobject_cast<QMessageBox*>(static_cast<QWidget*>(o)->window());
        if (!box) return;
        std::string& log = reached[box];
        if (log.size() > 600) return;
        log += t == QEvent::KeyPress ? " press " : t == QEvent::KeyRelease ? " release " : t == QEvent::Close ? " close" : " mouse";
        if (t == QEvent::KeyPress || t == QEvent::KeyRelease)
            log += std::to_string(static_cast<QKeyEvent*>(e)->key());
        if (t == QEvent::MouseButtonDblClick) log += "-double";
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease) log += t == QEvent::MouseButtonPress ? "-down" : "-up";
        log += std::string(e->spontaneous() ? "" : "(sent)") + "@" + o->metaObject()->className();
    }
    std::map<QObject*, std::string> reached;
    std::set<QObject*> clicked;  // the boxes the user aimed a click at
    std::set<QObject*> pressed;  // the boxes a press of the user's reached
    std::vector<std::string> unclicked, strays;
    int shown = 0;  // the boxes that came
};

}  // namespace

class RandomTypist : public InputUnderWindowManager {
protected:
    // Answers the boxes up once the user has typed all and every key has come, from whichever
    // event loop runs then (a box's own): with a click, as the user does once they have read it.
    void answerBoxes(const std::function<bool()>& typed, bool yes) {
        if (!typed()) return;
        // The user clicks the box on top (boxes that came at one place cover each other); a modal
        // box blocks the others, so it is answered first, unless a box that came over it (one it
        // owns, which it does not block) covers it: that one is answered first.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && (!modal->isVisible() || !qobject_cast<QMessageBox*>(modal))) modal = nullptr;
        const auto blocked = [modal](QWidget* w) {
            for (QWindow* t = w->windowHandle(); t; t = t->transientParent())
                if (t == modal->windowHandle()) return false;
            return true;
        };
        QMessageBox* top = nullptr;
        int topIndex = -2;  // a box the window manager does not list yet is still clicked
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || (modal && blocked(w)) || !g_desktop->frameOf(xid(box)).has_value())
                continue;
            if (const int index = stackIndex(xid(box)); index > topIndex) {
                top = box;
                topIndex = index;
            }
        }
        if (!top) return;
        // A click made as the program stacked the box anew may miss it: the user clicks again.
        const bool again = m_boxes.clicked.count(top) != 0;
        if (again && m_sinceClick.elapsed() < kClickAgainMs) return;
        QAbstractButton* button = top->button(QMessageBox::Ok);
        if (top->button(QMessageBox::Yes)) {
            button = top->button(yes ? QMessageBox::Yes : QMessageBox::No);
            if (yes && !again) ++m_yesClicks;
        }
        if (!button) button = top->buttons().value(0);
        if (!button) return;
        m_boxes.clicked.insert(top);
        m_sinceClick.start();
        clickOn(button);
    }
    // The box of a burst at its moment: with control, another client takes it (the refresh then
    // finds it lost, on the program's clock, stepped here as time goes); without, the user's
    // Take Control asks its question, unless the user is in another program: no box comes then.
    void boxComes(bool userHere) {
        if (!connectionFlag(&_ImageConnection::get_HaveControl)) {
            if (userHere) click(camToolbar().Buttons(QStringLiteral("control")));
            return;
        }
        m_a->setController("192.168.7.7");
        m_a->announceNow();
        m_ticks = 8;
        m_ticker.start(300);
    }
    void tick() {
        m_program->clock().advance(300);
        if (--m_ticks <= 0) m_ticker.stop();
    }

    // What the camera got of a burst: its lines in order, each whole, and a line missing told; no
    // box answered and no dialog opened by its keys, and control taken only by a click on Yes.
    void checkBurst(const Burst& b, std::size_t from, bool told) {
        std::vector<std::string> got;
        for (const std::string& line : linesOfA(from))
            if (line == "CONTROL") ++m_controls;
            else if (line != "RELEASE") got.push_back(line);
        std::size_t at = 0;
        for (const std::string& line : got) {
            while (at < b.lines.size() && b.lines[at] != line) ++at;
            ASSERT_LT(at, b.lines.size()) << "\"" << line << "\" reached the camera, not a line typed, in order: "
                                          << testing::PrintToString(got);
            ++at;
        }
        if (got.size() < b.lines.size())
            EXPECT_TRUE(told) << "lost without a word; the camera got " << testing::PrintToString(got);
        EXPECT_TRUE(m_boxes.unclicked.empty()) << "answered by keys typed for the Terminal: "
                                               << testing::PrintToString(m_boxes.unclicked);
        EXPECT_TRUE(m_boxes.strays.empty()) << "opened by keys typed for the Terminal: "
                                            << testing::PrintToString(m_boxes.strays);
        EXPECT_LE(m_controls, m_yesClicks) << "control taken with no click on Yes";
    }

    static const char* sceneName(Scene scene) {
        switch (scene) {
        case Scene::Terminal: return "in the Terminal";
        case Scene::OtherProgram: return "in another program";
        case Scene::MatchDialog: return "in the main window, the Match dialog open";
        }
        return "";
    }
    // Every key typed has reached the program: the typing ended and its last Return has come.
    bool typed() const { return ended(m_typing) && m_returns && m_returns->count >= m_returnsTyped; }

    // Back in the Terminal, the user brings it to the front (through the window manager: the
    // Match dialog may cover its title bar) and clicks into the command box; what the user sees is
    // the window system's active window.
    void backInTheTerminal() {
        if (activeOnScreen(m_commandBox)) return;
        g_desktop->activate(xid(m_commandBox));
        ASSERT_TRUE(pumpUntil([&] { return testsupport::sameWindow(g_desktop->activeWindow(), xid(m_commandBox)); }))
            << whoIsActive();
        clickOn(m_commandBox);
        ASSERT_TRUE(pumpUntil([&] { return inTheCommandBox(); })) << whoIsActive();
    }
    bool inTheCommandBox() const {
        QWidget* focus = m_commandBox->window()->focusWidget();
        return focus && (focus == m_commandBox || m_commandBox->isAncestorOf(focus));
    }

    // Lines typed where the keyboard is, a box coming at its moment within the typing, once no
    // command waits (the program's own doing is not held), until every key has come and every box
    // is answered. keysReachUs: the lines are typed into this program; the box's moment is then
    // a key of the burst, not a time (on a loaded machine the typing may start late, and a box up
    // for a while before the first key is one the user could have read, which takes the keys by
    // right); else the time since the typing began.
    void typeWithABox(const std::vector<std::string>& lines, int paceMs, int boxAtMs, bool keysReachUs) {
        // What is left in the command box (a refused line, the part of a line that was told) the
        // user clears before typing on.
        m_list->setEditText(QString());
        bool boxDue = boxAtMs >= 0;
        const int keysBefore = m_keysSeen.presses;
        const int boxAtKey = std::max(1, boxAtMs / paceMs);
        QElapsedTimer since;
        since.start();
        QTimer due;
        due.setSingleShot(true);
        QObject::connect(&due, &QTimer::timeout, [&] {
            const bool early = keysReachUs ? m_keysSeen.presses - keysBefore < boxAtKey : since.elapsed() < boxAtMs;
            if (nvforms::Busy() || (early && !ended(m_typing))) {
                due.start(10);
                return;
            }
            boxDue = false;
            boxComes(keysReachUs);
        });
        if (boxDue) due.start(0);
        if (keysReachUs) m_returnsTyped += static_cast<int>(lines.size());
        m_typing = startTyping(lines, paceMs);
        ASSERT_TRUE(windowtest::qtPumpUntil(
            [&] {
                return typed() && !boxDue && !m_ticker.isActive() && !boxWith("") && nvforms::HeldInputCount() == 0 &&
                       !nvforms::Busy();
            },
            kBudgetMs * 3))
            << "still up: " << (boxWith("") ? boxWith("")->text().toStdString() : std::string("no box"))
            << "; typing ended: " << ended(m_typing) << ", Returns come up: " << m_returns->count << " of "
            << m_returnsTyped << "; box due: " << boxDue << ", control taken away: " << m_ticker.isActive()
            << "; held: " << nvforms::HeldInputCount() << ", waiting: " << nvforms::Busy() << "; " << whoIsActive();
        m_a->setController("");  // whoever took control gives it up again
    }

    // From the Terminal the user turns to another program and types its lines there; a box comes
    // meanwhile, without the keyboard, and the user clicks it to answer it. The keyboard is back
    // in the Terminal, where the user types the next line without a click.
    void otherProgramBurst(const Burst& b) {
        ASSERT_NO_FATAL_FAILURE(backInTheTerminal());
        g_desktop->activate(m_otherWindow);
        ASSERT_TRUE(pumpUntil([&] { return testsupport::sameWindow(g_desktop->activeWindow(), m_otherWindow); }))
            << whoIsActive();
        const int boxesBefore = m_boxes.shown;
        ASSERT_NO_FATAL_FAILURE(typeWithABox(b.lines, b.paceMs, b.boxAtMs, false));
        // No box came (the camera's word that control was taken came late): the user comes back.
        if (m_boxes.shown == boxesBefore) ASSERT_NO_FATAL_FAILURE(backInTheTerminal());
        const bool back = pumpUntil([&] { return activeOnScreen(m_commandBox) && inTheCommandBox(); });
        EXPECT_TRUE(back) << "the box answered, the keyboard is not back in the Terminal (the other program is "
                          << m_otherWindow << "); " << whoIsActive();
        if (!back) return;
        ASSERT_NO_FATAL_FAILURE(typeWithABox({b.after}, b.paceMs, -1, true));
    }

    // The Match dialog, owned by the main window and modeless, holds an edit (text matching ticked,
    // the match string typed); the user clicks the main window's blank and presses the keys
    // there: the camera gets no write, the dialog stays open with the edit.
    void matchBurst(const Burst& b) {
        nvforms::Form* match = nvforms::Forms::find(QStringLiteral("frmMatch"));
        if (!match || !match->isVisible()) {
            m_program->main().menu("menuMatchMode")->Click();
            match = nvforms::Forms::find(QStringLiteral("frmMatch"));
            ASSERT_TRUE(match && managed(match)) << whoIsActive();
        }
        auto* tick = innerOf<QAbstractButton>(match, "enableTextMatching");
        auto* field = innerOf<QLineEdit>(match, "m_ed(0)");
        ASSERT_TRUE(tick && field);
        ASSERT_TRUE(pumpUntil([&] { return tick->isEnabled(); }));
        if (!tick->isChecked()) {
            clickOn(tick);
            ASSERT_TRUE(pumpUntil([&] { return tick->isChecked() && field->isEnabled(); })) << whoIsActive();
        }
        clickOn(field);
        ASSERT_TRUE(pumpUntil([&] { return field->hasFocus(); })) << whoIsActive();
        g_desktop->key("ctrl+a");
        g_desktop->type(b.matchText);
        g_desktop->key("Tab");
        ASSERT_TRUE(settled([&] { return field->text().toStdString() == b.matchText && !field->hasFocus(); }))
            << field->text().toStdString();
        const std::size_t from = m_a->commandLog().size();
        QWidget* main = &m_program->main();
        auto* blank = main->findChild<nvforms::Label*>(QStringLiteral("Info2"));
        ASSERT_TRUE(blank);
        clickOn(blank);
        ASSERT_TRUE(pumpUntil([&] { return activeOnScreen(main); })) << whoIsActive();
        for (const std::string& key : b.keys) {
            const int before = m_keysSeen.presses;
            if (key == "Return") ++m_returnsTyped;
            g_desktop->key(key);
            ASSERT_TRUE(settled([&] { return m_keysSeen.presses > before && typed() && !nvforms::Busy(); }))
                << key << " did not come";
        }
        for (const std::string& line : linesOfA(from))
            EXPECT_NE(line.rfind("MATCHEX", 0), 0u) << "a key pressed in the main window wrote \"" << line << "\"";
        EXPECT_TRUE(nvforms::Forms::find(QStringLiteral("frmMatch")) == match && match->isVisible())
            << "a key pressed in the main window closed the Match dialog";
        EXPECT_EQ(field->text().toStdString(), b.matchText);
    }

    // The check box or the field of a window, by the control's name.
    template <class T>
    static T* innerOf(QWidget* window, const char* name) {
        QWidget* control = window ? window->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
        if (auto* inner = qobject_cast<T*>(control)) return inner;
        return control ? control->findChild<T*>() : nullptr;
    }

    static constexpr int kClickAgainMs = 1500;
    static std::string whoIsActive() {
        std::ostringstream os;
        QWidget* a = QApplication::activeWindow();
        QWindow* m = QGuiApplication::modalWindow();
        os << "active: " << (a ? a->metaObject()->className() + std::string(" ") + a->windowTitle().toStdString() : "none")
           << "; modal: " << (m ? m->title().toStdString() : "none") << "; on screen: " << g_desktop->activeWindow()
           << "; windows:";
        // Each window as the window system has it too: whether it is mapped, and whose it is; and the
        // window manager's stacking, bottom first. A box up for the program that no click reaches is
        // either not on the screen or under another window.
        const auto line = [](std::string text) {
            while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
            return text;
        };
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            const std::string id = xid(w);
            std::string mapped = g_desktop->x("xwininfo -id " + id);
            const std::size_t at = mapped.find("Map State: ");
            mapped = at == std::string::npos ? "?" : mapped.substr(at + 11, mapped.find('\n', at) - at - 11);
            os << " [" << w->metaObject()->className() << " " << w->windowTitle().toStdString() << " " << id << " " << mapped
               << " " << line(g_desktop->x("xprop -id " + id + " WM_TRANSIENT_FOR")) << "]";
        }
        os << "; stacking: " << line(g_desktop->x("xprop -root _NET_CLIENT_LIST_STACKING"));
        return os.str();
    }
    // The user's key presses as the program gets them from the window system.
    struct KeysSeen final : QObject {
        KeysSeen() { qApp->installEventFilter(this); }
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::KeyPress && e->spontaneous() && o->isWindowType()) ++presses;
            return false;
        }
        int presses = 0;
    };
    BoxesSeen m_boxes;
    KeysSeen m_keysSeen;
    QWidget* m_commandBox = nullptr;
    QComboBox* m_list = nullptr;
    KeysSent* m_returns = nullptr;
    int m_returnsTyped = 0;
    pid_t m_typing = -1;
    bool m_yes = false;
    std::string m_otherWindow;
    QElapsedTimer m_sinceClick;
    int m_yesClicks = 0;
    int m_controls = 0;  // the CONTROL lines the camera got
    int m_ticks = 0;
    QTimer m_ticker;
};

// At least a hundred lines typed at 60 to 140 ms a key, in bursts of one to three lines, a box
// coming now and then at a key within a burst, and refused lines among them; the user in the
// Terminal, in another program, or in the main window with the Match dialog holding an edit.
TEST_F(RandomTypist, EveryLineReachesTheCameraWholeOrIsToldAndNoBoxTakesItsKeys) {
    TEST_PRIVATE_NETWORK();
    const unsigned seed = typistSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (NORVALE_TYPIST_SEED repeats it)");
    start();
    for (const Word& w : kWords)
        m_a->setScriptedReply(w.word, {.lines = {}, .status = w.status, .delayMs = w.delayMs});
    m_program->prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
    ASSERT_TRUE(m_program->main().TakeControl());
    ASSERT_TRUE(pumpUntil([] { return connectionFlag(&_ImageConnection::get_HaveControl); }));
    passFromTheLoop(500);  // the refresh knows control held
    m_commandBox = openTerminal();
    ASSERT_TRUE(m_commandBox);
    m_list = qobject_cast<QComboBox*>(m_commandBox);
    ASSERT_TRUE(m_list);
    const int returnKey = returnKeycode();
    ASSERT_NE(returnKey, 0);
    KeysSent returns(returnKey);
    m_returns = &returns;
    testsupport::TempDir dir;
    OtherProgram other(dir.file("other.log"));
    m_otherWindow = other.window();
    ASSERT_FALSE(m_otherWindow.empty()) << "the other program showed no window";
    nvforms::testing::LoggedTellings tellings;
    nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);
    QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, [&] { answerBoxes([this] { return typed(); }, m_yes); });
    answering.start(Desktop::kPollMs);

    const std::vector<Burst> bursts = typistCase(seed);
    for (std::size_t n = 0; n < bursts.size() && !HasFailure(); ++n) {
        const Burst& b = bursts[n];
        std::ostringstream what;
        what << "burst " << n << " " << sceneName(b.scene) << " " << testing::PrintToString(b.lines) << " "
             << b.after << testing::PrintToString(b.keys) << " at " << b.paceMs << " ms a key";
        SCOPED_TRACE(what.str());
        const std::size_t from = m_a->commandLog().size();
        const std::size_t toldFrom = tellings.told.size();
        m_yes = b.yes;
        if (b.scene == Scene::MatchDialog && connectionFlag(&_ImageConnection::get_HaveControl)) {
            matchBurst(b);
            continue;
        }
        if (b.scene == Scene::OtherProgram) {
            otherProgramBurst(b);
            if (HasFailure()) break;
            Burst back = b;
            back.lines = {b.after};
            checkBurst(back, from, tellings.told.size() > toldFrom);
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(backInTheTerminal());
        ASSERT_NO_FATAL_FAILURE(typeWithABox(b.lines, b.paceMs, b.boxAtMs, true));
        checkBurst(b, from, tellings.told.size() > toldFrom);
    }
    answering.stop();
    nvforms::setPrompter(scripted);
}

// The typist holds no key down on purpose: a key its typing program leaves down for a while on a
// loaded machine must not repeat ("NUDDdGE ?" for "NUDGE ?").
int main(int argc, char** argv) {
    return zelkovatest::runTestsOnADesktop(argc, argv, inputwm::g_desktop, testsupport::Desktop::kNoRepeatMs);
}
