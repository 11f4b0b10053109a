// The folder picker as the preferences' Browse uses it: a new picker at a folder, shown modally,
// its Folder read afterwards. Folders are opened in the directory list as a user does (entry
// selected, Enter); a folder that cannot be shown is told once and the picker opens anyway.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <string>

#include "forms/testing/scriptedprompter.h"
#include "forms/tests/forms_testing.h"
#include "testsupport/testsupport.h"
#include "programs/zelkova/mainwindow/selectfolder.h"
#include "programs/zelkova/tests/zelkova_windows_testing.h"

namespace {

using zelkova::dlgSelectFolder;

// Upper limit in milliseconds for one modal picker; past it the test reports the window as still
// open.
constexpr int kBudgetMs = 20000;

QString qText(const std::string& s) { return QString::fromStdString(s); }

// Gives each test a small folder tree and a scripted prompter, so message boxes are answered by
// the test. The pick helper drives one picker from loading to the result.
class FolderPicker : public zelkovatest::WindowsTest {
protected:
    void SetUp() override {
        for (const char* sub : {"alpha", "beta", "beta/inner"}) std::filesystem::create_directories(dir.file(sub));
    }
    void TearDown() override {
        // The base class cleans up first; then handlers that never ran are dropped, so they cannot
        // act on a picker of the next test.
        WindowsTest::TearDown();
        nvforms::clearModalHandlers();
    }

    // A new picker at initial, shown modally; `inside` runs while it is up. The chosen folder.
    QString pick(const QString& initial, const std::function<void(dlgSelectFolder&)>& inside) {
        dlgSelectFolder* picker = zelkova::LoadFolderPicker(initial);
        // Checked by hand and not with ASSERT, because this function returns a value.
        EXPECT_NE(picker, nullptr);
        if (!picker) return {};
        QPointer<dlgSelectFolder> alive(picker);
        bool ran = false;
        // The handler has to be in place before Show, since a modal Show returns only once the
        // picker has closed. The callback passed as `inside` must therefore close the picker
        // itself.
        nvforms::onModal(
            QStringLiteral("dlgSelectFolder"),
            [&](nvforms::Form& f) {
                ran = true;
                inside(static_cast<dlgSelectFolder&>(f));
            },
            kBudgetMs, [](const QString& name) { ADD_FAILURE() << name.toStdString() << " still open"; });
        picker->Show(nvforms::vbModal);
        EXPECT_TRUE(ran);
        EXPECT_TRUE(alive) << "readable right after it closed";
        // Folder is read after closing, as the preferences do; the QPointer guards against a
        // picker that has already been destroyed.
        return alive ? alive->Folder() : QString();
    }

    static nvforms::DirListBox& dirs(dlgSelectFolder& p) { return *p.control<nvforms::DirListBox>(QStringLiteral("dirs")); }
    static void press(dlgSelectFolder& p, const char* button) {
        p.control<nvforms::CommandButton>(QString::fromLatin1(button))->press();
    }
    // The user opens the sub-folder of that name: selects it and presses Enter.
    static void open(dlgSelectFolder& p, const QString& name) {
        nvforms::DirListBox& list = dirs(p);
        int index = -1;
        for (int i = 0; i < list.ListCount(); ++i)
            if (QFileInfo(list.List(i)).fileName() == name) index = i;
        // Leaves only this helper when the folder is not listed; the calling test goes on and
        // fails at its own checks.
        ASSERT_GE(index, 0) << name.toStdString();
        list.setListIndex(index);
        auto* rows = qobject_cast<QListWidget*>(list.inner());
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // sendEvent delivers at once, so the list has already changed folder when this returns and
        // the next open can search the new entries. It also takes no ownership, which is why the
        // event may live on the stack.
        QApplication::sendEvent(rows, &enter);
    }

    testsupport::TempDir dir;
    nvforms::ScriptedPrompter prompts;
};

TEST_F(FolderPicker, OpensAtTheInitialFolderOrTheCurrentDirectoryAndOkKeepsIt) {
    struct Case {
        QString initial;
        QString shown;
    } const cases[] = {
        {QString(), QDir::currentPath()},
        {qText(dir.path()), qText(dir.path())},
        {qText(dir.file("beta")), qText(dir.file("beta"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial.toStdString());
        const QString folder = pick(c.initial, [&](dlgSelectFolder& p) {
            EXPECT_EQ(p.Caption(), "Select Folder");
            EXPECT_EQ(p.control<nvforms::CommandButton>(QStringLiteral("btnOK"))->Caption(), "OK");
            EXPECT_EQ(p.control<nvforms::CommandButton>(QStringLiteral("btnCancel"))->Caption(), "Cancel");
            EXPECT_EQ(dirs(p).Path(), c.shown);
            EXPECT_EQ(p.control<nvforms::DriveListBox>(QStringLiteral("drives"))->Drive(), "/");
            // Folder already follows the directory list while the picker is up, before any button
            // is pressed.
            EXPECT_EQ(p.Folder(), c.shown);
            press(p, "btnOK");
        });
        EXPECT_EQ(folder, c.shown);
    }
    // Folders that can be shown must not bring up a message box.
    EXPECT_TRUE(prompts.asked().empty());
}

TEST_F(FolderPicker, TheOpenedFolderIsChosenAndOnlyOkKeepsIt) {
    struct Case {
        const char* how;
        // Each way of closing is a callback, so the three runs differ only in their last step.
        std::function<void(dlgSelectFolder&)> close;
        bool kept;
    } const cases[] = {
        {"OK", [](dlgSelectFolder& p) { press(p, "btnOK"); }, true},
        {"Cancel", [](dlgSelectFolder& p) { press(p, "btnCancel"); }, false},
        {"the window's close box", [](dlgSelectFolder& p) { p.close(); }, false},
    };
    const QString inner = qText(dir.file("beta/inner"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const QString folder = pick(qText(dir.path()), [&](dlgSelectFolder& p) {
            open(p, QStringLiteral("beta"));
            open(p, QStringLiteral("inner"));
            EXPECT_EQ(dirs(p).Path(), inner);
            // The opened folder can be read here in all three runs, so an empty result afterwards
            // comes from the way the picker was closed.
            EXPECT_EQ(p.Folder(), inner);
            formstest::shot(&p, "dlgSelectFolder.png");
            c.close(p);
        });
        // Cancel and the close box give an empty string, not the initial folder, so the caller can
        // tell that nothing was chosen.
        EXPECT_EQ(folder, c.kept ? inner : QString());
    }
}

// A folder that is not there, and a relative path, which names no drive: the box once, the lists
// stay where they were, and the picker opens.
TEST_F(FolderPicker, AFolderThatCannotBeShownIsToldOnceAndThePickerStillOpens) {
    const QString cwd = QDir::currentPath();
    // An absolute path may be missing at its last part or further up, and a relative path fails
    // too, even though a folder named alpha exists in the temporary tree.
    const QString cases[] = {qText(dir.file("missing")), qText(dir.file("alpha/missing/deeper")),
                             QStringLiteral("alpha"), QStringLiteral("no/such/place")};
    for (const QString& initial : cases) {
        SCOPED_TRACE(initial.toStdString());
        prompts.expectMessage(nvforms::vbOK)
            .text("Image directory specified in preferences does not exit")
            .title("Warning")
            .style(nvforms::vbOKOnly | nvforms::vbExclamation);
        // The prompter's record grows over the whole test, so each round counts from its own
        // start.
        const size_t before = prompts.asked().size();
        bool opened = false;
        const QString folder = pick(initial, [&](dlgSelectFolder& p) {
            opened = p.isVisible();
            // The box has already been shown when the picker is up, so the warning comes before
            // the user can choose.
            EXPECT_EQ(prompts.asked().size(), before + 1);
            EXPECT_EQ(dirs(p).Path(), cwd);
            press(p, "btnCancel");
        });
        EXPECT_TRUE(opened);
        EXPECT_EQ(folder, QString());
        // The count is unchanged after closing, which shows that the warning is not repeated on
        // the way out.
        EXPECT_EQ(prompts.asked().size(), before + 1);
        prompts.checkAllAsked();
    }
}

}  // namespace
