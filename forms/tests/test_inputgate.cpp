// Input made while the program waits acts after the wait, in the order it was made: clicks,
// typed lines and closes; the wait's own boxes and progress windows take input at once. Input
// whose control no longer is what the user aimed at does nothing, and the user is told.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QShortcut>
#include <QSignalBlocker>
#include <QString>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "forms/app.h"
#include "forms/eventloop.h"
#include "forms/inputgate.h"
#include "forms/prompter.h"
#include "forms/testing/userinput.h"
#include "forms/tests/forms_loop_testing.h"
#include "forms/tests/forms_testing.h"
#include "platform/win/messages.h"

namespace {

using formstest::waitPumping;
using nvforms::testing::QueueClick;
using nvforms::testing::QueueClickAt;
using nvforms::testing::QueueClose;
using nvforms::testing::QueueDoubleClick;
using nvforms::testing::QueueKeys;

// A window with two buttons whose handlers "talk to a camera": each writes its start, waits as a
// command's wait does until the test lets it go, and writes its end.
class GatePanel : public QWidget {
public:
    GatePanel() {
        auto* layout = new QVBoxLayout(this);
        a = new QPushButton(QStringLiteral("A"), this);
        b = new QPushButton(QStringLiteral("B"), this);
        line = new QLineEdit(this);
        layout->addWidget(a);
        layout->addWidget(b);
        layout->addWidget(line);
        // Like a toolbar's buttons: a click on them leaves the focus in the line.
        a->setFocusPolicy(Qt::NoFocus);
        b->setFocusPolicy(Qt::NoFocus);
        resize(200, 120);
    }
    QPushButton* a;
    QPushButton* b;
    QLineEdit* line;
};

class InputGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        nvforms::InstallEventLoopBridge();
        panel = std::make_unique<GatePanel>();
        panel->show();
        settle();
    }
    void TearDown() override {
        panel.reset();
        settle();
        EXPECT_EQ(nvforms::HeldInputCount(), 0);
        EXPECT_FALSE(WaitStopRequested());
        nvforms::RemoveEventLoopBridge();
    }
    // Runs the event loop outside every wait until nothing is held any more.
    static void settle() {
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // A handler's wait: pumps as a command's wait does until released() or the bound.
    void waitUntilReleased() {
        ASSERT_TRUE(waitPumping([&] { return release; }));
        release = false;
    }
    // Lets the current wait go once the event loop has handled what was queued before.
    void releaseSoon() {
        QTimer::singleShot(0, panel.get(), [this] { QTimer::singleShot(0, panel.get(), [this] { release = true; }); });
    }

    std::unique_ptr<GatePanel> panel;
    std::vector<std::string> log;
    bool release = false;
};

}  // namespace

// Three clicks, the second and third made while the first one's work waits: each click's work
// starts after the one before has ended, oldest first.
TEST_F(InputGateTest, ClicksDuringAWaitActAfterItInOrder) {
    int round = 0;
    QObject::connect(panel->a, &QPushButton::clicked, [&] {
        const std::string name = "A" + std::to_string(++round);
        log.push_back(name + " start");
        if (round == 1) {
            QueueClick(panel->b);
            QueueClick(panel->a);
        }
        releaseSoon();
        waitUntilReleased();
        log.push_back(name + " end");
    });
    QObject::connect(panel->b, &QPushButton::clicked, [&] {
        log.push_back("B start");
        releaseSoon();
        waitUntilReleased();
        log.push_back("B end");
    });
    QueueClick(panel->a);
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"A1 start", "A1 end", "B start", "B end", "A2 start", "A2 end"}));
}

// Two lines typed into a command box while the first line's send waits: each Enter sends the
// text typed before it, whole, and the box is emptied after its send.
TEST_F(InputGateTest, LinesTypedDuringASendAreSentWholeAfterIt) {
    std::vector<std::string> sent;
    QObject::connect(panel->line, &QLineEdit::returnPressed, [&] {
        const std::string text = panel->line->text().toStdString();
        sent.push_back(text);
        if (sent.size() == 1) QueueKeys(panel->line, QStringLiteral("VERIFY ?"), Qt::Key_Return);
        releaseSoon();
        waitUntilReleased();
        panel->line->clear();
    });
    panel->activateWindow();
    panel->line->setFocus();
    QueueKeys(panel->line, QStringLiteral("TRIG ?"), Qt::Key_Return);
    settle();
    EXPECT_EQ(sent, (std::vector<std::string>{"TRIG ?", "VERIFY ?"}));
    EXPECT_TRUE(panel->line->text().isEmpty());
}

// A double click on a button whose work waits: the second click comes after the first click's
// work, and finds what the first left (here: the button gone).
TEST_F(InputGateTest, ADoubleClickActsOncePerClickAfterTheWork) {
    int clicks = 0;
    QDialog dialog(panel.get());
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->resize(80, 30);
    bool okOpen = true;
    QObject::connect(ok, &QPushButton::clicked, [&] {
        ++clicks;
        log.push_back(okOpen ? "write while open" : "write after close");
        if (clicks == 1) QueueDoubleClick(ok);
        releaseSoon();
        waitUntilReleased();
        dialog.hide();
        okOpen = false;
    });
    dialog.show();
    settle();
    QueueClick(ok);
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"write while open"}));
    EXPECT_FALSE(dialog.isVisible());
}

// A box the wait raises and a window marked as the wait's progress window take clicks at once.
TEST_F(InputGateTest, TheWaitsOwnWindowsTakeInputDuringIt) {
    QWidget progress;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &progress);
    cancel->resize(80, 30);
    nvforms::SetTakesInputWhileBusy(&progress);
    bool cancelled = false;
    QObject::connect(cancel, &QPushButton::clicked, [&] { cancelled = true; });
    progress.show();
    QueueClick(cancel);
    ASSERT_TRUE(waitPumping([&] { return cancelled; }));

    // A box opened inside a wait: its button answers while the wait still runs.
    int answer = -1;
    QTimer::singleShot(0, panel.get(), [&] {
        QDialog box;
        auto* yes = new QPushButton(QStringLiteral("Yes"), &box);
        yes->resize(80, 30);
        QObject::connect(yes, &QPushButton::clicked, &box, [&] { box.done(6); });
        QTimer::singleShot(0, &box, [yes] { QueueClick(yes); });
        answer = box.exec();
    });
    EXPECT_TRUE(waitPumping([&] { return answer != -1; }));
    EXPECT_EQ(answer, 6);
}

// The close box pressed while work waits: the window stays until the work is done (so the work
// finds what it uses), long work is asked to stop, and the window closes afterwards.
TEST_F(InputGateTest, ACloseDuringAWaitClosesAfterIt) {
    QPointer<GatePanel> window(panel.get());
    bool stopSeen = false;
    bool windowLivedThroughWork = false;
    QObject::connect(panel->a, &QPushButton::clicked, [&] {
        QueueClose(panel.get());
        ASSERT_TRUE(waitPumping([&] { return WaitStopRequested(); }));
        stopSeen = true;
        windowLivedThroughWork = window && window->isVisible();
    });
    QueueClick(panel->a);
    settle();
    EXPECT_TRUE(stopSeen);
    EXPECT_TRUE(windowLivedThroughWork);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(WaitStopRequested());
}

// DoEvents in a long loop lets the picture and the work's own messages run, not the user's
// clicks: those come once the loop has ended.
TEST_F(InputGateTest, DoEventsHoldsInputToo) {
    bool bClicked = false;
    QObject::connect(panel->b, &QPushButton::clicked, [&] { bClicked = true; });
    QObject::connect(panel->a, &QPushButton::clicked, [&] {
        QueueClick(panel->b);
        bool timerRan = false;
        QTimer::singleShot(0, panel.get(), [&] { timerRan = true; });
        for (int i = 0; i < 200 && !timerRan; ++i) nvforms::DoEvents();
        log.push_back(timerRan ? "timer ran" : "timer did not run");
        log.push_back(bClicked ? "B during the loop" : "B after the loop");
    });
    QueueClick(panel->a);
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"timer ran", "B after the loop"}));
    EXPECT_TRUE(bClicked);
}

// A close made while a box that the work raised is still up waits for the box; clicks for a
// window closed meanwhile are dropped.
TEST_F(InputGateTest, ACloseWaitsForABoxAndClicksForAGoneWindowAreDropped) {
    QDialog other(panel.get());
    auto* otherButton = new QPushButton(QStringLiteral("X"), &other);
    otherButton->resize(60, 30);
    bool otherClicked = false;
    QObject::connect(otherButton, &QPushButton::clicked, [&] { otherClicked = true; });
    other.show();
    settle();
    QObject::connect(panel->a, &QPushButton::clicked, [&] {
        QueueClick(otherButton);
        QueueClose(panel.get());
        releaseSoon();
        waitUntilReleased();
        other.hide();  // the work closes the other window before its click comes
        // A box after the work: the held close must wait for it.
        QDialog box(panel.get());
        box.setWindowModality(Qt::ApplicationModal);
        QTimer::singleShot(0, &box, [&] {
            QTimer::singleShot(0, &box, [&] {
                log.push_back(panel->isVisible() ? "open under the box" : "closed under the box");
                box.done(0);
            });
        });
        box.exec();
    });
    QueueClick(panel->a);
    settle();
    EXPECT_FALSE(otherClicked);
    EXPECT_EQ(log, (std::vector<std::string>{"open under the box"}));
    EXPECT_FALSE(panel->isVisible());
}

// A run's Cancel on a window that was open before the run: marked, it takes its click during the
// run, while the window's other controls keep theirs for after it.
TEST_F(InputGateTest, AMarkedControlTakesClicksDuringAWaitItsWindowsOthersWait) {
    nvforms::SetTakesInputWhileBusy(panel->b);
    bool cancelled = false;
    bool aDuringRun = false;
    bool running = false;
    QObject::connect(panel->b, &QPushButton::clicked, [&] { cancelled = true; });
    QObject::connect(panel->a, &QPushButton::clicked, [&] { aDuringRun = running; });
    running = true;
    QueueClick(panel->a);
    QueueClick(panel->b);
    EXPECT_TRUE(waitPumping([&] { return cancelled; }));
    running = false;
    EXPECT_FALSE(aDuringRun);
    EXPECT_EQ(nvforms::HeldInputCount(), 2) << "the other control's press and release";
    settle();
    EXPECT_EQ(nvforms::HeldInputCount(), 0);
}

// A click and keys in one window while the work waits, then a click on another window, which the
// window manager answers at once by activating that window (only its click waits): when the first
// window's input is delivered, that window is the active one again, as when the user made it, so
// its click moves the focus (the runtime validates the field left on such a change) before its keys.
TEST_F(InputGateTest, HeldInputFindsItsWindowActiveAgain) {
    QWidget other;
    auto* otherLine = new QLineEdit(&other);
    otherLine->resize(120, 24);
    other.show();
    panel->activateWindow();
    ASSERT_TRUE(waitPumping([&] { return QApplication::activeWindow() == panel.get(); }));
    bool lineTookFocus = false;
    bool typedActive = false;
    QObject watching;  // goes before the flags it writes
    QObject::connect(qApp, &QApplication::focusChanged, &watching,
                     [&](QWidget*, QWidget* now) { lineTookFocus = lineTookFocus || now == panel->line; });
    QObject::connect(panel->line, &QLineEdit::textEdited, &watching,
                     [&] { typedActive = QApplication::activeWindow() == panel.get(); });
    QObject::connect(panel->a, &QPushButton::clicked, [&] {
        QueueClick(panel->line);
        QueueKeys(panel->line, QStringLiteral("B2"));
        other.activateWindow();
        ASSERT_TRUE(waitPumping([&] { return QApplication::activeWindow() == &other; }));
        lineTookFocus = false;
        releaseSoon();
        waitUntilReleased();
    });
    QueueClick(panel->a);
    settle();
    EXPECT_EQ(panel->line->text().toStdString(), "B2");
    EXPECT_TRUE(lineTookFocus);
    EXPECT_TRUE(typedActive);
}

// A press on a button the user saw greyed does nothing, though the button is back by the time
// the press's turn comes; a press made once it is back acts.
TEST_F(InputGateTest, APressOnAControlGreyedWhenItWasMadeDoesNothing) {
    int bClicks = 0;
    QObject::connect(panel->b, &QPushButton::clicked, [&] { ++bClicks; });
    QObject::connect(panel->a, &QPushButton::clicked, [&] {
        panel->b->setEnabled(false);  // as the work greys it
        QueueClick(panel->b);
        releaseSoon();
        waitUntilReleased();
        panel->b->setEnabled(true);
    });
    QueueClick(panel->a);
    settle();
    EXPECT_EQ(bClicks, 0);
    QueueClick(panel->b);
    settle();
    EXPECT_EQ(bClicks, 1);
}

// Windows opened during a wait take input at once, for the whole of the wait, which runs in many
// steps: a box the wait shows, and a drop-down list opened during it. A list opened before the
// wait from a control marked as working during it takes input as the control does.
TEST_F(InputGateTest, WindowsOpenedDuringAWaitTakeInputForTheWholeWait) {
    auto* list = new QComboBox(panel.get());
    list->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    list->move(0, 90);
    list->show();
    QDialog box(panel.get());
    auto* ok = new QPushButton(QStringLiteral("OK"), &box);
    ok->resize(80, 30);
    bool okClicked = false;
    QObject::connect(ok, &QPushButton::clicked, [&] { okClicked = true; });
    // A click on the list's second entry.
    const auto chooseSecond = [list] {
        QAbstractItemView* view = list->view();
        QueueClickAt(view->viewport(), view->visualRect(view->model()->index(1, 0)).center());
    };
    struct Case {
        const char* name;
        bool openBefore;
        std::function<void()> open, input;
        std::function<bool()> taken;
    };
    const Case cases[] = {
        {"a box", false, [&] { box.show(); }, [&] { QueueClick(ok); }, [&] { return okClicked; }},
        {"a drop-down list", false, [&] { list->showPopup(); }, chooseSecond, [&] { return list->currentIndex() == 1; }},
        {"a marked control's list", true, [&] { list->showPopup(); }, chooseSecond,
         [&] { return list->currentIndex() == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->setCurrentIndex(0);
        nvforms::SetTakesInputWhileBusy(list, c.openBefore);
        if (c.openBefore) c.open();
        bool takenInWait = false;
        for (int step = 0; step < 100 && !takenInWait; ++step) {
            if (step == 2 && !c.openBefore) c.open();
            if (step == 5) c.input();
            PumpWhileWaiting(kMaxWaitStepMs);
            takenInWait = c.taken();
        }
        EXPECT_TRUE(takenInWait);
        box.hide();
        list->hidePopup();
        settle();
    }
}

// Input made during a wait for a window that a box raised after the wait then blocks is kept
// and acts once the box is answered, though the work goes on waiting after the box: keys typed
// into a line, and the window's close box.
TEST_F(InputGateTest, InputHeldBehindABoxActsOnceTheBoxIsAnswered) {
    struct Case {
        const char* name;
        std::function<void()> input;
        std::function<bool()> acted;
    };
    const Case cases[] = {
        {"typed line",
         [&] {
             QueueClick(panel->line);
             QueueKeys(panel->line, QStringLiteral("B2"));
         },
         [&] { return panel->line->text() == QStringLiteral("B2"); }},
        {"close box", [&] { QueueClose(panel.get()); }, [&] { return !panel->isVisible(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel->line->clear();
        panel->show();
        panel->activateWindow();
        settle();
        bool actedUnderBox = true;
        const auto connection = QObject::connect(panel->a, &QPushButton::clicked, [&] {
            c.input();
            releaseSoon();
            waitUntilReleased();
            // The work's refusal box, answered by the user.
            QDialog box(panel.get());
            box.setWindowModality(Qt::ApplicationModal);
            QTimer::singleShot(0, &box, [&] {
                QTimer::singleShot(0, &box, [&] {
                    actedUnderBox = c.acted();
                    box.done(0);
                });
            });
            box.exec();
            // The work goes on with a further command.
            for (int step = 0; step < 3; ++step) PumpWhileWaiting(kMaxWaitStepMs);
        });
        QueueClick(panel->a);
        settle();
        QObject::disconnect(connection);
        EXPECT_FALSE(actedUnderBox);
        EXPECT_TRUE(c.acted());
        EXPECT_EQ(nvforms::HeldInputCount(), 0);
    }
}

// Enter goes down in a field, before a command's wait or during it, and comes up once the wait has
// ended in a refusal box: the window system gives the release to the box, which is active by then.
// The field gets the key's release after its press, once the box is answered: a field that acts as
// the key comes up (the Terminal sends its line so) would otherwise never see the key end, and the
// next line typed would join the one still in it.
TEST_F(InputGateTest, AKeysReleaseGoesWithItsPressPastABoxThatCameInBetween) {
    struct ReturnLog : QObject {
        std::vector<std::string> seen;
        bool eventFilter(QObject*, QEvent* e) override {
            if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) &&
                static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return)
                seen.push_back(e->type() == QEvent::KeyPress ? "press" : "release");
            return false;
        }
    };
    const auto enter = [&](QEvent::Type t, QWindow* at) {
        QCoreApplication::postEvent(at, new QKeyEvent(t, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    };
    for (const bool pressHeld : {true, false}) {
        SCOPED_TRACE(pressHeld ? "pressed during the wait" : "pressed before the wait");
        ReturnLog atField, atBox;
        panel->activateWindow();
        panel->line->setFocus();
        settle();
        panel->line->installEventFilter(&atField);
        std::vector<std::string> underBox;
        bool answeredByClick = false;
        const auto connection = QObject::connect(panel->a, &QPushButton::clicked, [&] {
            if (pressHeld) enter(QEvent::KeyPress, panel->windowHandle());
            releaseSoon();
            waitUntilReleased();
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Refused"), QStringLiteral("VER command error"),
                            QMessageBox::Ok, panel.get());
            QTimer::singleShot(0, &box, [&] {
                box.windowHandle()->installEventFilter(&atBox);
                enter(QEvent::KeyRelease, box.windowHandle());
                QTimer::singleShot(0, &box, [&] {
                    underBox = atField.seen;
                    QueueClick(box.button(QMessageBox::Ok));
                });
            });
            box.exec();
            answeredByClick = box.clickedButton() == box.button(QMessageBox::Ok);
        });
        if (!pressHeld) enter(QEvent::KeyPress, panel->windowHandle());
        QueueClick(panel->a);
        settle();
        QObject::disconnect(connection);
        panel->line->removeEventFilter(&atField);
        EXPECT_EQ(underBox, pressHeld ? std::vector<std::string>{} : std::vector<std::string>{"press"});
        EXPECT_TRUE(answeredByClick);
        EXPECT_TRUE(atBox.seen.empty());
        EXPECT_EQ(atField.seen, (std::vector<std::string>{"press", "release"}));
    }
}

// A click held during a wait opens a modal dialog when its turn comes: the dialog shows the usual
// pointer, and keys typed into it during a wait of its own arrive, in order, ahead of a key typed
// after that wait.
TEST_F(InputGateTest, AModalDialogOpenedByHeldInputShowsTheUsualPointerAndTakesItsOwnHeldKeys) {
    QDialog dialog(panel.get());
    auto* edit = new QLineEdit(&dialog);
    edit->resize(120, 24);
    bool busyPointerInDialog = true;
    QObject::connect(panel->b, &QPushButton::clicked, [&] {
        QTimer::singleShot(0, &dialog, [&] {
            const QCursor* pointer = QApplication::overrideCursor();
            busyPointerInDialog = pointer && pointer->shape() == Qt::WaitCursor;
            edit->setFocus();
            QueueKeys(edit, QStringLiteral("X1"));
            for (int step = 0; step < 3; ++step) PumpWhileWaiting(kMaxWaitStepMs);  // the dialog asks the camera
            QueueKeys(edit, QStringLiteral("Y"));
            for (int i = 0; i < 200 && edit->text().size() < 3; ++i) QCoreApplication::processEvents();
            dialog.done(0);
        });
        dialog.exec();
    });
    QObject::connect(panel->a, &QPushButton::clicked, [&] {
        QueueClick(panel->b);
        releaseSoon();
        waitUntilReleased();
    });
    QueueClick(panel->a);
    settle();
    EXPECT_FALSE(busyPointerInDialog);
    EXPECT_EQ(edit->text().toStdString(), "X1Y");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A box that tells something, raised by an event handled during a wait while a dialog is the
// active window: it takes its OK at once, during the wait, and stays until then although the work
// closes the dialog it came over. The window system keeps it above the dialog, and once the
// dialog is gone, above the window the dialog belonged to.
TEST_F(InputGateTest, ABoxRaisedDuringAWaitOutlivesItsDialogAndTakesItsOkAtOnce) {
    auto dialog = std::make_unique<QDialog>(panel.get());
    dialog->resize(200, 100);
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(waitPumping([&] { return QApplication::activeWindow() == dialog.get(); }));
    const auto openBox = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return static_cast<QMessageBox*>(nullptr);
    };
    QPointer<QMessageBox> box;
    bool boxStayed = false;
    bool answered = false;
    bool ownerWhileOpen = false;
    bool ownerAfterwards = false;
    for (int step = 0; step < 100 && !answered; ++step) {
        if (step == 1)
            QTimer::singleShot(0, panel.get(), [] {
                nvforms::MsgBox("Connection Dropped Unexpectedly", nvforms::vbOKOnly, std::string("Connection Error"));
            });
        if (step == 3) {
            box = openBox();
            ASSERT_TRUE(box);
            ASSERT_TRUE(box->windowHandle());
            ownerWhileOpen = box->windowHandle()->transientParent() == dialog->windowHandle();
            dialog.reset();  // the work unloads the dialog
            boxStayed = box && box->isVisible();
        }
        if (step == 6 && box) {
            ownerAfterwards = box->windowHandle()->transientParent() == panel->windowHandle();
            boxStayed = boxStayed && box->isVisible();
            formstest::shot(box, "forms_inputgate_box_over_a_closed_dialog.png");
            QueueClick(box->button(QMessageBox::Ok));
        }
        PumpWhileWaiting(kMaxWaitStepMs);
        answered = step > 6 && (!box || !box->isVisible());
    }
    EXPECT_TRUE(ownerWhileOpen);
    EXPECT_TRUE(ownerAfterwards);
    EXPECT_TRUE(boxStayed);
    EXPECT_TRUE(answered);
    settle();
}

// Boxes that came unasked over boxes: each stays above the box active as it came. When the boxes
// under the last one go at once (answered together), it stays above the window the first was
// about, and is shown anew for that once. Kept without an owner, or shown anew twice, it could end
// under that window as soon as the user clicks there, up for the program and out of the user's
// sight.
TEST_F(InputGateTest, ABoxOverBoxesThatGoTogetherStaysAboveTheWindowTheyCameOver) {
    panel->activateWindow();
    ASSERT_TRUE(waitPumping([&] { return QApplication::activeWindow() == panel.get(); }));
    // Raised by work that waits, so it comes unasked: shown above the active window, not holding
    // the work; then the user turns to it.
    const auto raise = [](const char* text) -> QMessageBox* {
        {
            const nvforms::BusyScope busy;
            nvforms::MsgBox(text, nvforms::vbOKOnly, std::string("Boxes"));
        }
        QMessageBox* raised = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == QLatin1String(text))
                raised = box;
        return raised;
    };
    const auto turnTo = [](QWidget* box) {
        box->activateWindow();
        return waitPumping([box] { return QApplication::activeWindow() == box; });
    };
    QPointer<QMessageBox> first = raise("first");
    ASSERT_TRUE(first);
    ASSERT_TRUE(turnTo(first));
    QPointer<QMessageBox> second = raise("second");
    ASSERT_TRUE(second);
    ASSERT_TRUE(turnTo(second));
    QPointer<QMessageBox> last = raise("last");
    ASSERT_TRUE(last);
    ASSERT_TRUE(last->windowHandle());
    ASSERT_EQ(last->windowHandle()->transientParent(), second->windowHandle());

    struct Shows final : QObject {
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Show) ++count;
            return false;
        }
        int count = 0;
    } shows;
    last->installEventFilter(&shows);
    delete first.data();
    delete second.data();
    settle();

    ASSERT_TRUE(last);
    EXPECT_TRUE(last->isVisible());
    ASSERT_TRUE(last->windowHandle());
    EXPECT_EQ(last->windowHandle()->transientParent(), panel->windowHandle());
    EXPECT_EQ(shows.count, 1);
    formstest::shot(last, "forms_inputgate_box_over_boxes_that_went.png");
    delete last.data();
    settle();
}

// A click held during a wait goes to the control it was made on: the work lays the window out
// anew meanwhile (a button comes in where the clicked one was, which moves down), and the click
// still acts on the button the user clicked; when the work takes that button away, the click acts
// on nothing, not on whatever lies at its point then.
TEST_F(InputGateTest, AHeldClickGoesToTheControlItWasMadeOn) {
    struct Case {
        const char* name;
        bool removeClicked;
        int clickedExpected;
    };
    const Case cases[] = {{"the clicked button moved", false, 1}, {"the clicked button gone", true, 0}};
    auto* layout = static_cast<QVBoxLayout*>(panel->layout());
    layout->addStretch();  // the buttons keep their heights, one under the other
    panel->resize(200, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* clicked = new QPushButton(QStringLiteral("Clicked"), panel.get());
        layout->insertWidget(1, clicked);
        settle();
        int clickedCount = 0;
        int newcomerCount = 0;
        QObject::connect(clicked, &QPushButton::clicked, [&] { ++clickedCount; });
        QPointer<QPushButton> newcomer;
        const auto connection = QObject::connect(panel->a, &QPushButton::clicked, [&] {
            QueueClick(clicked);
            ASSERT_TRUE(waitPumping([&] { return nvforms::HeldInputCount() == 2; }));
            const QRect was = clicked->geometry();
            newcomer = new QPushButton(QStringLiteral("Newcomer"), panel.get());
            QObject::connect(newcomer, &QPushButton::clicked, [&] { ++newcomerCount; });
            layout->insertWidget(1, newcomer);
            newcomer->show();
            if (c.removeClicked) delete clicked;
            layout->activate();
            ASSERT_TRUE(newcomer->geometry().contains(was.center())) << "the newcomer lies where the click was made";
            releaseSoon();
            waitUntilReleased();
        });
        QueueClick(panel->a);
        settle();
        QObject::disconnect(connection);
        EXPECT_EQ(clickedCount, c.clickedExpected);
        EXPECT_EQ(newcomerCount, 0);
        if (!c.removeClicked) delete clicked;
        delete newcomer;
        settle();
    }
}

// A click on a greyed button (the work greys it and brings it back when it ends) made after other
// held input for the window: a click on the window's blank, or a Shift pressed in its text box,
// changes nothing that could bring the button back, so the click does nothing; a value typed into
// the window's field first may be what brings it back (a value typed before Apply), so the click
// is judged in its turn and acts.
TEST_F(InputGateTest, AGreyedClickActsOnlyAfterAValueTypedIntoTheWindow) {
    const auto press = [this](Qt::Key key) {
        QWindow* window = panel->windowHandle();
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, Qt::ShiftModifier));
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
    };
    struct Case {
        const char* name;
        std::function<void()> before;
        int clicksExpected;
    };
    const Case cases[] = {
        {"a click on the blank of the window", [&] { QueueClickAt(panel.get(), QPoint(1, 1)); }, 0},
        {"a Shift in the text box",
         [&] {
             QueueClick(panel->line);
             press(Qt::Key_Shift);
         },
         0},
        {"a value typed into the text box",
         [&] {
             QueueClick(panel->line);
             QueueKeys(panel->line, QStringLiteral("7"));
         },
         1},
    };
    ASSERT_EQ(panel->childAt(1, 1), nullptr) << "the blank of the window";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel->activateWindow();
        panel->line->setFocus();
        settle();
        int bClicks = 0;
        const auto clicked = QObject::connect(panel->b, &QPushButton::clicked, [&] { ++bClicks; });
        const auto work = QObject::connect(panel->a, &QPushButton::clicked, [&] {
            panel->b->setEnabled(false);  // as the work greys it
            c.before();
            QueueClick(panel->b);
            releaseSoon();
            waitUntilReleased();
            panel->b->setEnabled(true);
        });
        QueueClick(panel->a);
        settle();
        QObject::disconnect(clicked);
        QObject::disconnect(work);
        EXPECT_EQ(bClicks, c.clicksExpected);
        panel->line->clear();
    }
}

// Keys typed during a wait after a held shortcut that opens a window go to that window, as they
// would have gone had the shortcut acted at once; keys typed after a held click that raises a box
// do not answer the box (which the user has not seen yet): they go to their own window once the
// user has answered it.
TEST_F(InputGateTest, HeldKeysGoWhereLiveKeysWouldHaveGone) {
    QWidget terminal;
    auto* terminalLine = new QLineEdit(&terminal);
    terminalLine->resize(160, 24);
    std::vector<std::string> terminalSent;
    QObject::connect(terminalLine, &QLineEdit::returnPressed, [&] {
        terminalSent.push_back(terminalLine->text().toStdString());
        terminalLine->clear();
    });
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+T")), panel.get());
    QObject::connect(shortcut, &QShortcut::activated, [&] {
        terminal.show();
        terminal.activateWindow();
        terminalLine->setFocus();
    });
    std::string boxAnswer;
    QObject::connect(panel->b, &QPushButton::clicked, [&] {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Control Lost"), QStringLiteral("Lost"),
                        QMessageBox::Ok | QMessageBox::Cancel, panel.get());
        box.setDefaultButton(QMessageBox::Ok);
        // The user reads it and answers Cancel, once the keys typed before it came are in.
        QTimer::singleShot(0, &box, [&] {
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
            QueueClick(box.button(QMessageBox::Cancel));
        });
        box.exec();
        boxAnswer = box.clickedButton() == box.button(QMessageBox::Cancel) ? "Cancel" : "other";
    });
    struct Case {
        const char* name;
        std::function<void()> held;
        std::vector<std::string> terminalExpected;
        std::string panelExpected, boxExpected;
    };
    const Case cases[] = {
        {"a shortcut that opens a window",
         [&] {
             QCoreApplication::postEvent(panel->windowHandle(), new QKeyEvent(QEvent::KeyPress, Qt::Key_T,
                                                                              Qt::ControlModifier, QStringLiteral("\x14")));
             QCoreApplication::postEvent(panel->windowHandle(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_T,
                                                                              Qt::ControlModifier, QStringLiteral("\x14")));
         },
         {"TRIG ?"}, "", ""},
        {"a click that raises a box", [&] { QueueClick(panel->b); }, {}, "TRIG ?", "Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terminal.hide();
        terminalSent.clear();
        boxAnswer.clear();
        panel->line->clear();
        panel->activateWindow();
        panel->line->setFocus();
        settle();
        const auto work = QObject::connect(panel->a, &QPushButton::clicked, [&] {
            c.held();
            QueueKeys(panel->line, QStringLiteral("TRIG ?"), Qt::Key_Return);
            releaseSoon();
            waitUntilReleased();
        });
        QueueClick(panel->a);
        settle();
        QObject::disconnect(work);
        EXPECT_EQ(terminalSent, c.terminalExpected);
        EXPECT_EQ(panel->line->text().toStdString(), c.panelExpected);
        EXPECT_EQ(boxAnswer, c.boxExpected);
    }
}

// Pop-ups the toolkit closes while work waits (a tool tip that times out, a list closed by the
// work) close at once and ask no work to stop; the user's close of the window does (see
// ACloseDuringAWaitClosesAfterIt).
TEST_F(InputGateTest, APopUpClosedDuringAWaitIsNoStopRequest) {
    for (const Qt::WindowType type : {Qt::ToolTip, Qt::Popup}) {
        SCOPED_TRACE(type == Qt::ToolTip ? "tool tip" : "pop-up");
        auto popup = std::make_unique<QWidget>(panel.get(), type);
        popup->resize(60, 20);
        popup->show();
        settle();
        bool closedInWait = false;
        bool stopAsked = false;
        // The work (an upload, say) runs while the pop-up is up; the toolkit closes it meanwhile.
        QTimer::singleShot(0, popup.get(), [&] { popup->close(); });
        for (int step = 0; step < 5; ++step) {
            PumpWhileWaiting(kMaxWaitStepMs);
            stopAsked = stopAsked || WaitStopRequested();
        }
        closedInWait = !popup->isVisible();
        settle();
        EXPECT_TRUE(closedInWait);
        EXPECT_FALSE(stopAsked);
        EXPECT_TRUE(panel->isVisible());
    }
}

// Keys typed into a window during a wait, then the user makes another window active through the
// window manager (a title-bar click, Alt+Tab): the keys go to their window, and that other window
// is the active one once they are in.
TEST_F(InputGateTest, TheWindowTheUserActivatedLastIsActiveAfterDelivery) {
    QWidget other;
    other.resize(120, 40);
    other.show();
    panel->activateWindow();
    panel->line->setFocus();
    ASSERT_TRUE(waitPumping([&] { return QApplication::activeWindow() == panel.get(); }));
    QObject::connect(panel->a, &QPushButton::clicked, [&] {
        QueueKeys(panel->line, QStringLiteral("B2"));
        ASSERT_TRUE(waitPumping([&] { return nvforms::HeldInputCount() == 4; }));
        other.activateWindow();
        ASSERT_TRUE(waitPumping([&] { return QApplication::activeWindow() == &other; }));
        releaseSoon();
        waitUntilReleased();
    });
    QueueClick(panel->a);
    settle();
    EXPECT_EQ(panel->line->text().toStdString(), "B2");
    EXPECT_EQ(QApplication::activeWindow(), &other);
}

namespace {

// What the gate told the user about held input that did nothing, in the window's own line.
class ToldLine {
public:
    explicit ToldLine(QWidget* window) : m_window(window) {
        nvforms::SetDroppedInputNotice(window, [this](const QString& text) { lines.push_back(text.toStdString()); });
    }
    ~ToldLine() { nvforms::SetDroppedInputNotice(m_window, {}); }
    ToldLine(const ToldLine&) = delete;
    ToldLine& operator=(const ToldLine&) = delete;
    std::vector<std::string> lines;

private:
    QPointer<QWidget> m_window;
};

}  // namespace

// A click held during a wait acts only on what the user aimed at: a button whose caption the wait
// changed ("Release" turned "Take Control"), or whose picture or tool tip it changed (a button
// that shows only a picture: "Start" turned "Stop"), a box the wait ticked, the chosen option
// the wait un-chose, a list entry the wait took away or renamed where it stands, a window the
// wait closed and showed again do nothing and the user is told once; a list entry the wait moved
// down (a row came in above it) is chosen where it is now; a button left as it was acts, and so
// do two clicks on the options of a set, the second on the option the first un-chose.
TEST_F(InputGateTest, AHeldClickActsOnlyOnWhatTheUserAimedAt) {
    auto* layout = static_cast<QVBoxLayout*>(panel->layout());
    auto* control = new QPushButton(QStringLiteral("&Release"), panel.get());
    auto* tick = new QCheckBox(QStringLiteral("Tick"), panel.get());
    auto* list = new QListWidget(panel.get());
    auto* options = new QWidget(panel.get());
    auto* optionA = new QRadioButton(QStringLiteral("Option A"), options);
    auto* optionB = new QRadioButton(QStringLiteral("Option B"), options);
    auto* optionLayout = new QVBoxLayout(options);
    optionLayout->addWidget(optionA);
    optionLayout->addWidget(optionB);
    auto* pictured = new QPushButton(panel.get());
    pictured->setFocusPolicy(Qt::NoFocus);
    const auto picture = [](Qt::GlobalColor colour) {
        QPixmap p(16, 16);
        p.fill(colour);
        return QIcon(p);
    };
    const QIcon go = picture(Qt::green);
    layout->addWidget(control);
    layout->addWidget(tick);
    layout->addWidget(list);
    layout->addWidget(options);
    layout->addWidget(pictured);
    panel->resize(220, 480);
    int controlClicks = 0, picturedClicks = 0;
    QObject::connect(control, &QPushButton::clicked, [&] { ++controlClicks; });
    QObject::connect(pictured, &QPushButton::clicked, [&] { ++picturedClicks; });
    const auto entry = [list](const char* text) {
        const QList<QListWidgetItem*> found = list->findItems(QString::fromLatin1(text), Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    };
    const auto clickEntryC = [&] {
        QueueClickAt(list->viewport(), list->visualItemRect(entry("C")).center());
    };
    struct Case {
        const char* name;
        std::function<void()> click, meanwhile;
        std::function<bool()> actedAsAimed;
        std::vector<std::string> told;
        int held = 2;  // a press and a release a click
    };
    const Case cases[] = {
        {"the button left as it was", [&] { QueueClick(control); }, [] {}, [&] { return controlClicks == 1; }, {}},
        {"the button's caption changed", [&] { QueueClick(control); },
         [&] { control->setText(QStringLiteral("Take Control")); }, [&] { return controlClicks == 0; },
         {"Your click on \"Release\" did nothing: it now reads \"Take Control\"."}},
        {"the box ticked meanwhile", [&] { QueueClick(tick); }, [&] { tick->setChecked(true); },
         [&] { return tick->isChecked(); }, {"Your click on \"Tick\" did nothing: it was ticked meanwhile."}},
        {"the entry moved down", clickEntryC, [&] { list->insertItem(0, QStringLiteral("X")); },
         [&] { return list->currentItem() && list->currentItem()->text() == QStringLiteral("C"); }, {}},
        {"the entry taken away", clickEntryC, [&] { delete entry("C"); },
         [&] { return list->currentItem() == nullptr && list->selectedItems().isEmpty(); },
         {"Your click on \"C\" did nothing: the entry is no longer in the list."}},
        {"the entry renamed where it stands", clickEntryC, [&] { entry("C")->setText(QStringLiteral("Z")); },
         [&] { return list->currentItem() == nullptr && list->selectedItems().isEmpty(); },
         {"Your click on \"C\" did nothing: the entry now reads \"Z\"."}},
        {"the chosen option un-chosen", [&] { QueueClick(optionA); }, [&] { optionB->setChecked(true); },
         [&] { return optionB->isChecked(); },
         {"Your click on \"Option A\" did nothing: another option was chosen meanwhile."}},
        {"the options clicked in turn", [&] {
             QueueClick(optionB);
             QueueClick(optionA);
         }, [] {}, [&] { return optionA->isChecked(); }, {}, 4},
        {"the picture button's tip changed", [&] { QueueClick(pictured); },
         [&] { pictured->setToolTip(QStringLiteral("Stop")); }, [&] { return picturedClicks == 0; },
         {"Your click on \"Start\" did nothing: it now reads \"Stop\"."}},
        {"the picture changed", [&] { QueueClick(pictured); }, [&] { pictured->setIcon(picture(Qt::red)); },
         [&] { return picturedClicks == 0; }, {"Your click on \"Start\" did nothing: its picture changed meanwhile."}},
        {"the window closed and shown again", [&] { QueueClick(control); },
         [&] {
             panel->hide();
             panel->show();
         },
         [&] { return controlClicks == 0; }, {"Your click on \"Release\" did nothing: the window was closed."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control->setText(QStringLiteral("&Release"));
        tick->setChecked(false);
        list->clear();
        list->addItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
        list->setCurrentItem(nullptr);
        list->clearSelection();
        optionA->setChecked(true);
        pictured->setIcon(go);
        pictured->setToolTip(QStringLiteral("Start"));
        controlClicks = picturedClicks = 0;
        settle();
        ToldLine told(panel.get());
        const auto work = QObject::connect(panel->a, &QPushButton::clicked, [&] {
            c.click();
            ASSERT_TRUE(waitPumping([&] { return nvforms::HeldInputCount() == c.held; }));
            c.meanwhile();
            releaseSoon();
            waitUntilReleased();
        });
        QueueClick(panel->a);
        settle();
        QObject::disconnect(work);
        EXPECT_TRUE(c.actedAsAimed());
        EXPECT_EQ(told.lines, c.told);
    }
}

// Keys typed into a field while the wait runs, and the wait greys that field, hides it or takes it
// away (the toolkit moves the focus on to the next field): the keys go nowhere, not into the next
// field, and the user is told once.
TEST_F(InputGateTest, KeysForAFieldTheWaitGreyedGoNowhereAndAreTold) {
    auto* layout = static_cast<QVBoxLayout*>(panel->layout());
    struct Case {
        const char* name;
        std::function<void(QLineEdit*)> meanwhile;
        const char* why;
    };
    const Case cases[] = {
        {"greyed", [](QLineEdit* f) { f->setEnabled(false); }, "it was greyed"},
        {"hidden", [](QLineEdit* f) { f->hide(); }, "it was hidden"},
        {"gone", [](QLineEdit* f) { delete f; }, "it is no longer there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QLineEdit> field = new QLineEdit(panel.get());
        field->setAccessibleName(QStringLiteral("Match String"));
        auto* next = new QLineEdit(panel.get());
        layout->addWidget(field);
        layout->addWidget(next);
        panel->activateWindow();
        field->setFocus();
        settle();
        ASSERT_TRUE(field->hasFocus());
        ToldLine told(panel.get());
        const auto work = QObject::connect(panel->a, &QPushButton::clicked, [&] {
            QueueKeys(field, QStringLiteral("xy"));
            ASSERT_TRUE(waitPumping([] { return nvforms::HeldInputCount() == 4; }));
            c.meanwhile(field);
            releaseSoon();
            waitUntilReleased();
        });
        QueueClick(panel->a);
        settle();
        QObject::disconnect(work);
        EXPECT_EQ(next->text().toStdString(), "");
        if (field) EXPECT_EQ(field->text().toStdString(), "");
        EXPECT_EQ(panel->line->text().toStdString(), "");
        EXPECT_EQ(told.lines, (std::vector<std::string>{std::string("Your typing into \"Match String\" did nothing: ") +
                                                        c.why + "."}));
        delete field;
        delete next;
    }
}

// A click held during a wait opens a modal dialog when its turn comes; keys typed after that click
// (in the main window, during the wait) go into the dialog from the moment it shows, ahead of keys
// the user types into the dialog as it opens.
TEST_F(InputGateTest, KeysAfterAHeldClickThatOpensAModalDialogGoIntoItFirst) {
    QString dialogText;
    QObject::connect(panel->b, &QPushButton::clicked, [&] {
        QDialog dialog(panel.get());
        auto* edit = new QLineEdit(&dialog);
        edit->resize(120, 24);
        edit->setFocus();
        // The user types into the dialog as soon as it shows.
        struct ShowWatch : QObject {
            QLineEdit* edit = nullptr;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Show) QueueKeys(edit, QStringLiteral("CD"));
                return false;
            }
        } watch;
        watch.edit = edit;
        dialog.installEventFilter(&watch);
        QTimer done;
        int ticks = 0;
        QObject::connect(&done, &QTimer::timeout, &dialog, [&] {
            if (edit->text().size() >= 4 || ++ticks > 2000) dialog.done(0);
        });
        done.start(5);
        dialog.exec();
        dialogText = edit->text();
    });
    panel->activateWindow();
    panel->line->setFocus();
    settle();
    QObject::connect(panel->a, &QPushButton::clicked, [&] {
        QueueClick(panel->b);
        QueueKeys(panel->line, QStringLiteral("AB"));
        releaseSoon();
        waitUntilReleased();
    });
    QueueClick(panel->a);
    settle();
    EXPECT_EQ(dialogText.toStdString(), "ABCD");
    EXPECT_EQ(panel->line->text().toStdString(), "");
}

// A box raised by a handler inside a command's wait, over which a wait of its own runs (the main
// window's refresh asks the camera): a click made on it during that inner wait acts once that
// wait ends, though the command still waits, and before a click made after it (which answers).
TEST_F(InputGateTest, AModalBoxOpenedInsideAWaitTakesItsClicksInOrder) {
    int answer = -1;
    std::vector<std::string> clicked;
    QTimer::singleShot(0, panel.get(), [&] {
        QDialog box(panel.get());
        auto* layout = new QVBoxLayout(&box);
        auto* one = new QPushButton(QStringLiteral("One"), &box);
        auto* two = new QPushButton(QStringLiteral("Two"), &box);
        layout->addWidget(one);
        layout->addWidget(two);
        QObject::connect(one, &QPushButton::clicked, &box, [&] { clicked.push_back("One"); });
        QObject::connect(two, &QPushButton::clicked, &box, [&] {
            clicked.push_back("Two");
            box.done(2);
        });
        QTimer::singleShot(0, &box, [&] {
            QueueClick(one);
            for (int step = 0; step < 3; ++step) PumpWhileWaiting(kMaxWaitStepMs);
            QueueClick(two);
        });
        answer = box.exec();
    });
    EXPECT_TRUE(waitPumping([&] { return answer != -1; }));  // the command's wait
    EXPECT_EQ(clicked, (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(nvforms::HeldInputCount(), 0);
    settle();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Input held before a click on a greyed Apply that changes a control of the same window (a tick,
// an option button, a list choice) is what brings Apply back: the click is judged in its turn and
// acts.
TEST_F(InputGateTest, AStateChangeHeldBeforeAGreyedApplyBringsItsClickBack) {
    auto* layout = static_cast<QVBoxLayout*>(panel->layout());
    auto* tick = new QCheckBox(QStringLiteral("EnableText Matching"), panel.get());
    auto* optionA = new QRadioButton(QStringLiteral("Edge"), panel.get());
    auto* optionB = new QRadioButton(QStringLiteral("Level"), panel.get());
    auto* list = new QListWidget(panel.get());
    list->addItems({QStringLiteral("one"), QStringLiteral("two")});
    for (QWidget* w : std::initializer_list<QWidget*>{tick, optionA, optionB, list}) layout->addWidget(w);
    panel->resize(220, 360);
    QPushButton* apply = panel->b;
    int applied = 0;
    QObject::connect(apply, &QPushButton::clicked, [&] { ++applied; });
    const auto enableApply = [apply] { apply->setEnabled(true); };
    QObject::connect(tick, &QCheckBox::toggled, enableApply);
    QObject::connect(optionB, &QRadioButton::toggled, enableApply);
    QObject::connect(list, &QListWidget::currentRowChanged, enableApply);
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a tick", [&] { QueueClickAt(tick, QPoint(8, tick->height() / 2)); }},
        {"an option button", [&] { QueueClickAt(optionB, QPoint(8, optionB->height() / 2)); }},
        {"a list choice", [&] { QueueClickAt(list->viewport(), list->visualItemRect(list->item(1)).center()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const QSignalBlocker a(tick), b(optionB), l(list);
            tick->setChecked(false);
            optionA->setChecked(true);
            list->setCurrentRow(-1);
        }
        apply->setEnabled(false);  // Apply starts greyed
        applied = 0;
        settle();
        ToldLine told(panel.get());
        const auto work = QObject::connect(panel->a, &QPushButton::clicked, [&] {
            c.change();
            QueueClick(apply);
            releaseSoon();
            waitUntilReleased();
        });
        QueueClick(panel->a);
        settle();
        QObject::disconnect(work);
        EXPECT_EQ(applied, 1);
        EXPECT_EQ(told.lines, std::vector<std::string>{});
    }
}
