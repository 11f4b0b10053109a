// The Qt prompter: each box is shown offscreen and answered from inside its own modal loop, the
// way a user would answer it, and what it showed is checked against what the caller asked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "forms/core/runtimeerror.h"
#include "forms/form.h"
#include "forms/boxtext.h"
#include "forms/prompter.h"
#include "forms/testing/scriptedprompter.h"
#include "testsupport/testsupport.h"

namespace {

using nvforms::PromptStatus;

// Runs act on the first visible top-level dialog of type T once it shows (from inside its modal
// loop). A dialog that act leaves open fails the test and is closed, so nothing hangs.
template <class T>
class WhenShown {
public:
    explicit WhenShown(std::function<void(T*)> act) : m_act(std::move(act)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(5);
    }
    bool seen() const { return m_seen; }

private:
    void poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            T* dialog = qobject_cast<T*>(w);
            if (!dialog || !dialog->isVisible()) continue;
            m_timer.stop();
            m_seen = true;
            m_act(dialog);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
            }
            return;
        }
    }

    std::function<void(T*)> m_act;
    QTimer m_timer;
    bool m_seen = false;
};

void pressEscape(QWidget* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

struct BoxCase {
    const char* what;
    std::string text;
    int style;
    std::optional<std::string> title;
    QString shownTitle;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton press;  // NoButton: the Escape key
    int result;
};

TEST(QtPrompter, MessageBoxShowsTheAskedButtonsIconAndTitleAndAnswersTheButtonPressed) {
    using B = QMessageBox;
    const BoxCase cases[] = {
        {"plain box", "Camera Parameters are saved", nvforms::vbOKOnly, std::nullopt, "Zelkova", B::Ok, B::Ok,
         B::NoIcon, B::Ok, nvforms::vbOK},
        {"yes/no question", "Are you sure you want to reset the camera statistics?",
         nvforms::vbYesNo | nvforms::vbQuestion, std::nullopt, "Zelkova", B::Yes | B::No, B::Yes, B::Question, B::No,
         nvforms::vbNo},
        {"second button default", "Minor version", nvforms::vbYesNo | nvforms::vbExclamation | nvforms::vbDefaultButton2,
         "Minor Version Mismatch", "Minor Version Mismatch", B::Yes | B::No, B::No, B::Warning, B::Yes, nvforms::vbYes},
        {"critical ok/cancel", "Could Not Connect\r\nrefused", nvforms::vbOKCancel | nvforms::vbCritical,
         "Connection Error", "Connection Error", B::Ok | B::Cancel, B::Ok, B::Critical, B::Cancel, nvforms::vbCancel},
        {"abort/retry/ignore", "Disk", nvforms::vbAbortRetryIgnore | nvforms::vbInformation | nvforms::vbDefaultButton3,
         "", "", B::Abort | B::Retry | B::Ignore, B::Ignore, B::Information, B::Retry, nvforms::vbRetry},
        {"yes/no/cancel third default", "Save?", nvforms::vbYesNoCancel | nvforms::vbDefaultButton3, "T", "T",
         B::Yes | B::No | B::Cancel, B::Cancel, B::NoIcon, B::Yes, nvforms::vbYes},
        {"retry/cancel", "Busy", nvforms::vbRetryCancel | nvforms::vbCritical | nvforms::vbDefaultButton2, "T", "T",
         B::Retry | B::Cancel, B::Cancel, B::Critical, B::Retry, nvforms::vbRetry},
        {"default past the last button", "x", nvforms::vbOKOnly | nvforms::vbDefaultButton3, "T", "T", B::Ok, B::Ok,
         B::NoIcon, B::Ok, nvforms::vbOK},
        {"escape on an OK box", "x", nvforms::vbOKOnly, "T", "T", B::Ok, B::Ok, B::NoIcon, B::NoButton, nvforms::vbOK},
        {"escape on yes/no", "x", nvforms::vbYesNo, "T", "T", B::Yes | B::No, B::Yes, B::NoIcon, B::NoButton,
         nvforms::vbNo},
        {"escape on yes/no/cancel", "x", nvforms::vbYesNoCancel, "T", "T", B::Yes | B::No | B::Cancel, B::Yes,
         B::NoIcon, B::NoButton, nvforms::vbCancel},
        {"escape on abort/retry/ignore", "x", nvforms::vbAbortRetryIgnore, "T", "T", B::Abort | B::Retry | B::Ignore,
         B::Abort, B::NoIcon, B::NoButton, nvforms::vbAbort},
    };
    nvforms::setProgramTitle("Zelkova");
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.what);
        WhenShown<QMessageBox> answer([&c](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), c.shownTitle);
            EXPECT_EQ(box->text(), QString::fromStdString(c.text).replace("\r\n", "\n"));
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->standardButtons(), c.buttons);
            EXPECT_EQ(box->defaultButton(), qobject_cast<QPushButton*>(box->button(c.defaultButton)));
            EXPECT_EQ(box->icon(), c.icon);
            // A dialog to the window manager: no minimise or maximise button.
            EXPECT_EQ(box->windowType(), Qt::Dialog);
            EXPECT_FALSE(box->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
            if (c.press == QMessageBox::NoButton) pressEscape(box);
            else box->button(c.press)->click();
        });
        EXPECT_EQ(nvforms::MsgBox(c.text, c.style, c.title), c.result);
        EXPECT_TRUE(answer.seen());
    }
}

// A long line with a path wraps between words, never inside the path: each line of the box's
// text, laid out at the width its label has, ends with a whole word.
TEST(QtPrompter, APathInABoxIsNotBrokenAtItsSlashes) {
    const std::string path = "/home/operator/Pictures/line-4/station-12/SIMCAM_0000412.bmp";
    const std::string text = "Error transferring files to camera:  80004005 - Could not send the file " + path +
                             " to the camera: the link closed while it went.";
    std::vector<QString> lines;
    WhenShown<QMessageBox> answer([&](QMessageBox* box) {
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        QTextLayout layout(label->text(), label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label->contentsRect().width());
            lines.push_back(label->text().mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
        box->button(QMessageBox::Ok)->click();
    });
    nvforms::MsgBox(text, nvforms::vbOKOnly, std::string("T"));
    ASSERT_TRUE(answer.seen());
    ASSERT_GT(lines.size(), 1u) << "the text is longer than a line";
    QString whole;
    for (const QString& line : lines) {
        EXPECT_FALSE(line.trimmed().endsWith(QLatin1Char('/'))) << line.toStdString();
        EXPECT_FALSE(line.trimmed().endsWith(nvforms::kWordJoiner)) << line.toStdString();
        whole += line;
    }
    EXPECT_TRUE(whole.remove(nvforms::kWordJoiner).contains(QString::fromStdString(path)));
}

TEST(QtPrompter, BoxBelongsToTheActiveWindow) {
    QWidget window;
    window.setWindowTitle("Main");
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(QApplication::activeWindow(), &window);
    QWidget* parent = nullptr;
    WhenShown<QMessageBox> answer([&parent](QMessageBox* box) {
        parent = box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(nvforms::MsgBox("x", nvforms::vbOKOnly, "T"), nvforms::vbOK);
    EXPECT_EQ(parent, &window);
}

// Right after a box closes the window system may not have given the activation back yet: a box
// asked then (the password box after the question to take control) still belongs to the window
// the user works in, and opens over it, not in the middle of the screen.
TEST(QtPrompter, ABoxAskedWhileNoWindowIsActiveBelongsToTheFormActivatedLast) {
    nvforms::Form* main = nvforms::Forms::LoadNew<nvforms::Form>(QStringLiteral("PrompterOwner"));
    main->Show();
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    QWidget* parent = nullptr;
    WhenShown<QInputDialog> answer([&parent](QInputDialog* dlg) {
        parent = dlg->parentWidget();
        dlg->reject();
    });
    nvforms::askInput("Enter Password", std::string("ZelkovaPassword"), "", true);
    EXPECT_TRUE(answer.seen());
    EXPECT_EQ(parent, main);
    main->Unload();
}

// A box is at least as wide as its title needs in a title bar (bold, with the bar's buttons), also
// when its text is short: a window manager would cut the title in the middle.
TEST(QtPrompter, BoxesAreAsWideAsTheirTitle) {
    const std::string title = "Error in writing a setting to camera";
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int titleWidth = QFontMetrics(bold).horizontalAdvance(QString::fromStdString(title));
    int boxWidth = 0;
    WhenShown<QMessageBox> answer([&boxWidth](QMessageBox* box) {
        boxWidth = box->width();
        box->button(QMessageBox::Ok)->click();
    });
    nvforms::MsgBox("Failed", nvforms::vbOKOnly | nvforms::vbCritical, title);
    ASSERT_TRUE(answer.seen());
    EXPECT_GE(boxWidth, titleWidth + 100);
    int inputWidth = 0;
    WhenShown<QInputDialog> input([&inputWidth](QInputDialog* dlg) {
        inputWidth = dlg->width();
        pressEscape(dlg);
    });
    nvforms::askInput("Name", title, "", false);
    ASSERT_TRUE(input.seen());
    EXPECT_GE(inputWidth, titleWidth + 100);
}

struct InputCase {
    const char* what;
    bool password;
    std::optional<std::string> title;
    QString shownTitle;
    std::optional<QString> typed;  // nothing: cancelled
    nvforms::InputAnswer answer;
};

TEST(QtPrompter, InputBoxEchoesAsAskedAndTellsACancelApart) {
    const InputCase cases[] = {
        {"password typed", true, "ZelkovaPassword", "ZelkovaPassword", QString("s3cret"),
         {PromptStatus::Accepted, "s3cret"}},
        {"plain text, program title", false, std::nullopt, "Zelkova", QString("cam1"), {PromptStatus::Accepted, "cam1"}},
        {"empty answer", false, "T", "T", QString(""), {PromptStatus::Accepted, ""}},
        {"cancelled", true, "ZelkovaPassword", "ZelkovaPassword", std::nullopt, {PromptStatus::Cancelled, ""}},
    };
    nvforms::setProgramTitle("Zelkova");
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        WhenShown<QInputDialog> answer([&c](QInputDialog* dlg) {
            EXPECT_EQ(dlg->windowTitle(), c.shownTitle);
            EXPECT_EQ(dlg->labelText(), "Enter Password");
            EXPECT_EQ(dlg->textValue(), "proposed");
            EXPECT_EQ(dlg->textEchoMode(), c.password ? QLineEdit::Password : QLineEdit::Normal);
            if (c.password) {
                QLineEdit* edit = dlg->findChild<QLineEdit*>();
                ASSERT_NE(edit, nullptr);
                edit->setText("abc");
                EXPECT_EQ(edit->displayText(), "***");
            }
            if (!c.typed) return pressEscape(dlg);
            dlg->setTextValue(*c.typed);
            static_cast<QDialog*>(dlg)->accept();
        });
        const nvforms::InputAnswer got = nvforms::askInput("Enter Password", c.title, "proposed", c.password);
        EXPECT_EQ(got.status, c.answer.status);
        EXPECT_EQ(got.text, c.answer.text);
        EXPECT_TRUE(answer.seen());
    }
}

TEST(QtPrompter, SaveDialogOffersTheFilterAndAddsTheDefaultExtension) {
    testsupport::TempDir dir;
    nvforms::FileRequest request;
    request.title = "Select Configuration File";
    request.filter = "Text (*.txt)|*.txt|Corvane Configuration Files (*.ccf)|*.ccf";
    request.filterIndex = 2;
    request.initDir = dir.path();
    request.defaultExt = "ccf";
    request.flags = nvforms::cdlOFNOverwritePrompt | nvforms::cdlOFNHideReadOnly;
    WhenShown<QFileDialog> answer([&](QFileDialog* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Select Configuration File");
        EXPECT_EQ(dlg->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dlg->nameFilters(), (QStringList{"Text (*.txt)", "Corvane Configuration Files (*.ccf)"}));
        EXPECT_EQ(dlg->selectedNameFilter(), "Corvane Configuration Files (*.ccf)");
        EXPECT_EQ(QDir(dlg->directory()).canonicalPath(), QDir(QString::fromStdString(dir.path())).canonicalPath());
        EXPECT_FALSE(dlg->testOption(QFileDialog::DontConfirmOverwrite));
        dlg->selectFile("camera1");
        static_cast<QDialog*>(dlg)->accept();
    });
    const nvforms::FileAnswer got = nvforms::prompter().saveFile(request);
    EXPECT_TRUE(answer.seen());
    EXPECT_EQ(got.status, PromptStatus::Accepted);
    EXPECT_EQ(QFileInfo(QString::fromStdString(got.fileName)).fileName(), "camera1.ccf");
    EXPECT_EQ(got.filterIndex, 2);
}

TEST(QtPrompter, OpenDialogCancelledKeepsTheFilterIndex) {
    nvforms::FileRequest request;
    request.filter = "All (*.*)|*.*";
    request.filterIndex = 1;
    request.flags = nvforms::cdlOFNFileMustExist;
    WhenShown<QFileDialog> answer([](QFileDialog* dlg) {
        EXPECT_EQ(dlg->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dlg->fileMode(), QFileDialog::ExistingFile);
        static_cast<QDialog*>(dlg)->reject();
    });
    const nvforms::FileAnswer got = nvforms::prompter().openFile(request);
    EXPECT_TRUE(answer.seen());
    EXPECT_EQ(got.status, PromptStatus::Cancelled);
    EXPECT_EQ(got.fileName, "");
    EXPECT_EQ(got.filterIndex, 1);
}

// With multiple selection the dialog takes several existing files and answers with the folder and
// their names, each after a character of code 0.
TEST(QtPrompter, OpenDialogWithMultipleSelectionAnswersFolderAndNames) {
    testsupport::TempDir dir;
    for (const char* name : {"a.bmp", "b.tif"}) testsupport::writeFile(dir.file(name), "x");
    nvforms::FileRequest request;
    request.title = "Select Images";
    request.filter = "Images (*.bmp;*.tif)|*.bmp;*.tif";
    request.initDir = dir.path();
    request.flags = nvforms::cdlOFNAllowMultiselect;
    WhenShown<QFileDialog> answer([](QFileDialog* dlg) {
        EXPECT_EQ(dlg->fileMode(), QFileDialog::ExistingFiles);
        dlg->selectFile("\"a.bmp\" \"b.tif\"");
        static_cast<QDialog*>(dlg)->accept();
    });
    const nvforms::FileAnswer got = nvforms::prompter().openFile(request);
    EXPECT_TRUE(answer.seen());
    EXPECT_EQ(got.status, PromptStatus::Accepted);
    const QStringList parts = QString::fromStdString(got.fileName).split(QChar(0));
    ASSERT_EQ(parts.size(), 3) << got.fileName;
    EXPECT_EQ(QDir(parts[0]).canonicalPath(), QDir(QString::fromStdString(dir.path())).canonicalPath());
    EXPECT_EQ(parts.mid(1), (QStringList{"a.bmp", "b.tif"}));
}

TEST(QtPrompter, FontDialogAnswersWithTheStyleFlags) {
    const nvforms::FontChoice start{"DejaVu Sans", 12, false, true, false, true};
    WhenShown<QFontDialog> answer([](QFontDialog* dlg) {
        EXPECT_TRUE(dlg->currentFont().italic());
        EXPECT_TRUE(dlg->currentFont().underline());
        QFont f = dlg->currentFont();
        f.setStrikeOut(true);
        dlg->setCurrentFont(f);
        dlg->accept();
    });
    const nvforms::FontAnswer got = nvforms::prompter().chooseFont({start});
    EXPECT_TRUE(answer.seen());
    ASSERT_EQ(got.status, PromptStatus::Accepted);
    EXPECT_TRUE(got.font.italic);
    EXPECT_TRUE(got.font.underline);
    EXPECT_TRUE(got.font.strikethrough);
    EXPECT_DOUBLE_EQ(got.font.size, 12);
}

struct CancelCase {
    const char* name;
    nvforms::PromptKind kind;
    std::function<void(nvforms::ScriptedPrompter&)> expectAccepted;
    std::function<PromptStatus(bool cancelError)> show;
};

// A common dialog cancelled with CancelError set raises 32755; accepted, or without CancelError,
// its answer comes back as the prompter gave it.
TEST(CommonDialog, CancelErrorTurnsACancelIntoError32755) {
    using nvforms::PromptKind;
    const CancelCase cases[] = {
        {"open", PromptKind::OpenFile, [](auto& p) { p.expectOpenFile("/tmp/a.txt"); },
         [](bool e) { return nvforms::ShowOpen({}, e).status; }},
        {"save", PromptKind::SaveFile, [](auto& p) { p.expectSaveFile("/tmp/b.txt"); },
         [](bool e) { return nvforms::ShowSave({}, e).status; }},
        {"colour", PromptKind::Color, [](auto& p) { p.expectColor(0x00FF00); },
         [](bool e) { return nvforms::ShowColor({}, e).status; }},
        {"font", PromptKind::Font, [](auto& p) { p.expectFont({"DejaVu Sans", 10}); },
         [](bool e) { return nvforms::ShowFont({}, e).status; }},
        {"printer", PromptKind::Printer, [](auto& p) { p.expectPrinter("Office"); },
         [](bool e) { return nvforms::ShowPrinter({}, e).status; }},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        nvforms::ScriptedPrompter prompts;
        prompts.expectCancel(c.kind);
        EXPECT_EQ(c.show(false), PromptStatus::Cancelled);
        prompts.expectCancel(c.kind);
        try {
            c.show(true);
            ADD_FAILURE() << "a cancel with CancelError set raised nothing";
        } catch (const nvforms::RuntimeError& e) {
            EXPECT_EQ(e.number(), nvforms::kErrCancel);
            EXPECT_EQ(static_cast<std::uint32_t>(e.hresult()), 0x800A7FF3u);
            EXPECT_EQ(e.description(), "Cancel was selected.");
        }
        c.expectAccepted(prompts);
        EXPECT_EQ(c.show(true), PromptStatus::Accepted);
        EXPECT_EQ(prompts.remaining(), 0u);
    }
}

struct FilterCase {
    std::string filter;
    std::vector<std::string> nameFilters;
};

TEST(FileDialogFilter, EntriesBecomeNameFilters) {
    const FilterCase cases[] = {
        {"Text (*.txt)|*.txt|All (*.*)|*.*", {"Text (*.txt)", "All (*.*)"}},
        {"Corvane\u2122 Configuration Files (*.ccf)|*.ccf", {"Corvane\u2122 Configuration Files (*.ccf)"}},
        {"Images|*.bmp;*.tif", {"Images (*.bmp *.tif)"}},
        {"Bitmaps (*.bmp)|*.bmp;*.dib", {"Bitmaps (*.bmp) (*.bmp *.dib)"}},
        {"|*.zkj", {"(*.zkj)"}},
        {"", {}},
        {"Lonely", {}},
        {"A|*.a|B", {"A (*.a)"}},
        {"Empty|", {}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(nvforms::fileDialogNameFilters(c.filter), c.nameFilters);
    }
}

}  // namespace
