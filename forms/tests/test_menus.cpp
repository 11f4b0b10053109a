// Menus by name: captions, shortcuts, separators, check marks, groups loaded at run time, Click on
// choosing an entry and on opening a drop-down, pop-ups at a point.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include "forms/form.h"
#include "forms/menus.h"
#include "forms/testing/scriptedprompter.h"
#include "window_testing.h"

namespace {

using namespace nvforms;

// Each test gets its own fixture object and runs SetUp again, so entries added, renamed or
// disabled in one test are built anew for the next. The File menu carries the ordinary entries,
// the second top-level menu serves the pop-up tests.
class MenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        Forms::Register<Form>("frmMenus");
        f = Forms::get("frmMenus");
        file = AddMenu(f, nullptr, "mnuFile", "&File");
        open = AddMenu(f, file, "mnuOpen", "&Open...", "Ctrl+O");
        sep = AddMenu(f, file, "mnuSep", "-");
        // The index is written into the name: this is element 0 of the group mnuRecent, the one
        // LoadElement later copies further elements from.
        recent = AddMenu(f, file, "mnuRecent(0)", "(none)");
        exitMenu = AddMenu(f, file, "mnuExit", "E&xit");
        popup = AddMenu(f, nullptr, "mnuPopup", "Popup");
        // Hidden, the menu still counts among the menu bar's actions, so the bar is expected to
        // hold two.
        popup->setVisible(false);
        clear = AddMenu(f, popup, "mnuClear", "&Clear");
        // Large enough for the pop-up point 1500, 600 to lie inside the client area.
        f->setClientSize(4000, 3000);
    }
    void TearDown() override {
        f->Unload();
        // The pointer becomes null only once the form is destroyed. Pumping events lets a deletion
        // left to the event loop take place before the next test asks for the same form name; the
        // wait is bounded.
        windowtest::qtPumpUntil([this] { return f.isNull(); }, 5000);
    }
    std::vector<QString> fileEntries() const {
        std::vector<QString> out;
        // A separator's action has an empty text, so it is reported as "-" to stay distinguishable
        // in the expected lists.
        for (QAction* a : file->subMenu()->actions()) out.push_back(a->isSeparator() ? "-" : a->text());
        return out;
    }
    QPointer<Form> f;
    Menu *file, *open, *sep, *recent, *exitMenu, *popup, *clear;
};

TEST_F(MenusTest, EntriesByNameWithCaptionShortcutAndSeparator) {
    EXPECT_EQ(FindMenu(f, "mnuOpen"), open);
    // The lookup takes the name with its index, while the entry reports the two apart.
    EXPECT_EQ(FindMenu(f, "mnuRecent(0)")->Index(), 0);
    EXPECT_EQ(FindMenu(f, "mnuRecent(0)")->Name(), "mnuRecent");
    EXPECT_EQ(open->Shortcut(), "Ctrl+O");
    EXPECT_TRUE(sep->IsSeparator());
    // Drawn as a plain line: a separator with a text would be a titled section showing "-".
    EXPECT_TRUE(sep->action()->text().isEmpty());
    EXPECT_EQ(sep->Caption(), "-");
    EXPECT_EQ(f->menuBar()->actions().size(), 2);
    EXPECT_EQ(f->menuBar()->actions()[0]->text(), "&File");
    EXPECT_FALSE(popup->Visible());
    EXPECT_EQ(fileEntries(), (std::vector<QString>{"&Open...", "-", "(none)", "E&xit"}));
}

// Choosing an entry raises Click; a disabled one does nothing; the check mark is the code's.
TEST_F(MenusTest, ChoosingRaisesClickAndKeepsTheCheckMark) {
    struct Case {
        const char* what;
        bool enabled;
        bool checked;
        int clicks;
    };
    const Case cases[] = {{"plain", true, false, 1}, {"checked", true, true, 1}, {"disabled", false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int clicks = 0;
        auto conn = QObject::connect(open, &Menu::Click, [&] { ++clicks; });
        open->setEnabled(c.enabled);
        open->setChecked(c.checked);
        // A trigger flips a checkable QAction by itself, so in the checked case the mark would go
        // from true to false if the menu did not hold on to it. A disabled QAction ignores the
        // trigger, which leaves the count at 0.
        open->action()->trigger();
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(open->Checked(), c.checked);
        EXPECT_EQ(open->action()->isChecked(), c.checked);
        // The handler refers to this round's counter, which ends with the round; left connected,
        // it would write to a dead variable on the next trigger.
        QObject::disconnect(conn);
    }
}

TEST_F(MenusTest, GroupElementsLoadAfterTheGroupAndUnload) {
    Menu* one = recent->LoadElement(1);
    Menu* two = recent->LoadElement(2);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    one->setCaption("1 a.cfg");
    two->setCaption("2 b.cfg");
    // Index 1 is already taken, and mnuOpen has no index and so no group to extend; both give null
    // instead of an entry.
    EXPECT_EQ(recent->LoadElement(1), nullptr);
    EXPECT_EQ(open->LoadElement(1), nullptr);
    EXPECT_EQ(fileEntries(), (std::vector<QString>{"&Open...", "-", "(none)", "1 a.cfg", "2 b.cfg", "E&xit"}));
    // Element 0 was not loaded at run time and stays. Once the next call has removed element 1,
    // its pointer must not be used again, so the checks go by text and by name.
    EXPECT_FALSE(UnloadMenu(recent));
    EXPECT_TRUE(UnloadMenu(one));
    EXPECT_EQ(fileEntries(), (std::vector<QString>{"&Open...", "-", "(none)", "2 b.cfg", "E&xit"}));
    EXPECT_EQ(FindMenu(f, "mnuRecent(1)"), nullptr);
}

TEST_F(MenusTest, PopupOfAHiddenMenuRunsTheChosenEntry) {
    ASSERT_TRUE(windowtest::showActive(f));
    std::vector<std::string> log;
    QObject::connect(popup, &Menu::Click, [&] { log.push_back("opened"); });
    QObject::connect(clear, &Menu::Click, [&] { log.push_back("clear"); });
    bool shown = false;
    // PopupMenu returns only after the menu has closed, so the probe is queued beforehand and runs
    // in the event loop of the open menu.
    QTimer::singleShot(0, [&] {
        shown = popup->subMenu()->isVisible();
        // The point 1500, 600 is in twips: at 15 twips a pixel it is pixel 100, 40 of the client
        // area.
        const QPoint expected = f->clientArea()->mapToGlobal(QPoint(100, 40));
        EXPECT_EQ(popup->subMenu()->pos(), expected);
        clear->action()->trigger();
        // Triggering the action from code does not close the menu, so it is closed here to let
        // PopupMenu return.
        popup->subMenu()->close();
    });
    PopupMenu(f, popup, 1500, 600);
    EXPECT_TRUE(shown);
    EXPECT_EQ(log, (std::vector<std::string>{"opened", "clear"}));
}

// A prompter that answers pop-ups (a test's) gets the entries that can be chosen and picks one, or
// none; the menu then never opens on screen, so nothing waits for a user.
TEST_F(MenusTest, PopupAnsweredByThePrompterRunsTheChosenEntryOnly) {
    Menu* disabled = AddMenu(f, popup, "mnuDisabled", "&Disabled");
    disabled->setEnabled(false);
    AddMenu(f, popup, "mnuPopupSep", "-");
    Menu* hidden = AddMenu(f, popup, "mnuHidden", "&Hidden");
    hidden->setVisible(false);
    Menu* copy = AddMenu(f, popup, "mnuCopy", "C&opy");
    std::vector<std::string> log;
    QObject::connect(popup, &Menu::Click, [&] { log.push_back("opened"); });
    // The entry is captured by value because the loop variable changes with each turn; the log is
    // shared by all handlers.
    for (Menu* m : {clear, disabled, hidden, copy})
        QObject::connect(m, &Menu::Click, [&log, m] { log.push_back(m->objectName().toStdString()); });
    struct Case {
        std::string answer;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"mnuCopy", {"opened", "mnuCopy"}},
        {"", {"opened"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        log.clear();
        // A new prompter for each round starts with an empty record, hence exactly one question
        // below. It has to exist, with its answer set, before the menu is popped up.
        ScriptedPrompter prompts;
        prompts.expectPopup(c.answer).text("mnuPopup");
        PopupMenu(f, popup, 1500, 600);
        EXPECT_EQ(log, c.log);
        ASSERT_EQ(prompts.asked().size(), 1u);
        // The disabled entry, the separator and the hidden entry are left out of the choice; the
        // rest keep their menu order.
        EXPECT_EQ(prompts.asked()[0].popup.entries, (std::vector<std::string>{"mnuClear", "mnuCopy"}));
        EXPECT_FALSE(popup->subMenu()->isVisible());
    }
}

}  // namespace
