// Where and for how long the user is told that input held during a wait did nothing: in or over
// the window the input was for, naming the control as the user reads it, and only while the words
// are true.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWidget>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/core/clock.h"
#include "forms/core/manualclock.h"
#include "forms/eventloop.h"
#include "forms/inputgate.h"
#include "forms/labels.h"
#include "forms/testing/loggedtellings.h"
#include "forms/testing/userinput.h"
#include "forms/tests/forms_loop_testing.h"
#include "forms/textbox.h"

namespace {

using formstest::waitPumping;
using nvforms::testing::QueueClick;
using nvforms::testing::QueueKeys;

// The main window: a "Work" button whose handler waits as a command's wait does until the test
// lets it go, the "Release" button the user clicks meanwhile, and the window's own notice line.
class Main : public QWidget {
public:
    Main() {
        auto* layout = new QVBoxLayout(this);
        work = new QPushButton(QStringLiteral("Work"), this);
        control = new QPushButton(QStringLiteral("Release"), this);
        layout->addWidget(work);
        layout->addWidget(control);
        work->setFocusPolicy(Qt::NoFocus);
        resize(240, 120);
        nvforms::SetDroppedInputNotice(this, [this](const QString& text) { told.push_back(text.toStdString()); });
    }
    ~Main() override { nvforms::SetDroppedInputNotice(this, {}); }
    QPushButton* work;
    QPushButton* control;
    std::vector<std::string> told;  // "" when the words were taken back
};

class DroppedInputNotice : public ::testing::Test {
protected:
    void SetUp() override {
        nvforms::InstallEventLoopBridge();
        main = std::make_unique<Main>();
        main->show();
        settle();
    }
    void TearDown() override {
        QToolTip::hideText();
        main.reset();
        settle();
        EXPECT_EQ(nvforms::HeldInputCount(), 0);
        nvforms::RemoveEventLoopBridge();
    }
    static void settle() {
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Clicks "Work"; during its wait, input queues and then meanwhile runs.
    void duringAWait(const std::function<void()>& input, const std::function<void()>& meanwhile, int held) {
        bool release = false;
        const auto connection = QObject::connect(main->work, &QPushButton::clicked, [&] {
            input();
            ASSERT_TRUE(waitPumping([&] { return nvforms::HeldInputCount() >= held; }));
            meanwhile();
            QTimer::singleShot(0, main.get(), [&] { QTimer::singleShot(0, main.get(), [&] { release = true; }); });
            ASSERT_TRUE(waitPumping([&] { return release; }));
        });
        QueueClick(main->work);
        settle();
        QObject::disconnect(connection);
    }

    std::unique_ptr<Main> main;
};

}  // namespace

// "Release" clicked while a wait runs that loses control: the click did nothing and the window's
// line says why. Once control is back and the button reads "Release" again, the words are no
// longer true and are taken back.
TEST_F(DroppedInputNotice, WordsThatNoLongerHoldAreTakenBack) {
    duringAWait([&] { QueueClick(main->control); },
                [&] { main->control->setText(QStringLiteral("Take Control")); }, 2);
    ASSERT_EQ(main->told, (std::vector<std::string>{"Your click on \"Release\" did nothing: it now reads \"Take Control\"."}));
    main->control->setText(QStringLiteral("Release"));
    ASSERT_TRUE(waitPumping([&] { return main->told.size() >= 2; }));
    EXPECT_EQ(main->told.back(), "") << "taken back once the button reads \"Release\" again";
}

// Keys typed into a field of a dialog the main window owns, and the wait greys the field: the
// dialog tells over itself, at the field, naming it by the label shown before it; the main
// window's line, which the dialog covers, says nothing.
TEST_F(DroppedInputNotice, ADialogTellsOverItselfNamingTheFieldByItsLabel) {
    QDialog dialog(main.get());
    dialog.resize(360, 90);
    auto* label = new nvforms::Label(&dialog, QStringLiteral("labelText"), QStringLiteral("Match String"));
    label->setGeometry(10, 20, 90, 20);
    auto* field = new nvforms::TextBox(&dialog, QStringLiteral("m_ed"));
    field->setGeometry(110, 20, 200, 22);
    dialog.show();
    dialog.activateWindow();
    QLineEdit* line = field->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    line->setFocus();
    settle();
    duringAWait([&] { QueueKeys(line, QStringLiteral("xy")); }, [&] { field->setEnabled(false); }, 4);
    EXPECT_TRUE(main->told.empty()) << main->told.front();
    EXPECT_EQ(line->text().toStdString(), "");
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(), "Your typing into \"Match String\" did nothing: it was greyed.");
    QWidget* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QTipLabel")) tip = w;
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(dialog.frameGeometry().contains(tip->geometry().topLeft()))
        << "the words show over the dialog, at its field";
    if (const char* shots = std::getenv("NORVALE_TEST_SHOTS")) {
        QPixmap shot = dialog.grab();
        QPainter p(&shot);
        p.drawPixmap(dialog.mapFromGlobal(tip->geometry().topLeft()), tip->grab());
        p.end();
        shot.save(QString::fromLocal8Bit(shots) + QStringLiteral("/dropped_input_dialog.png"));
    }
}

// An Enter that reaches a box the moment it comes up does nothing (the user cannot have read the
// box), and the user is told. The user then types into the window's field, which takes the key,
// and later the same happens at another box: that is a loss of its own, told again in the same
// words, though the first telling is long gone from the screen.
TEST_F(DroppedInputNotice, ALossAfterAKeyThatActedIsToldAgainInTheSameWords) {
    nvforms::ManualClock clock(1000);  // no time passes while a box is up: it has only just come up
    nvforms::setClock(&clock);
    struct ClockBack {
        ~ClockBack() { nvforms::setClock(nullptr); }
    } clockBack;
    auto* field = new QLineEdit(main.get());
    main->layout()->addWidget(field);
    settle();
    nvforms::testing::LoggedTellings log;
    for (int round = 1; round <= 2; ++round) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Refused"), QStringLiteral("VER command error"),
                        QMessageBox::Ok, main.get());
        box.show();
        settle();
        QTest::keyClick(box.windowHandle(), Qt::Key_Return);
        settle();
        EXPECT_TRUE(box.isVisible()) << "an Enter answered a box the user cannot have read";
        box.hide();
        main->activateWindow();
        field->setFocus();
        settle();
        QTest::keyClick(main->windowHandle(), Qt::Key_B);
        settle();
        ASSERT_EQ(field->text().toLower().toStdString(), std::string(static_cast<std::size_t>(round), 'b'))
            << "the field took the key";
        clock.advance(5000);  // the user has stopped typing when the next box comes
    }
    const std::string told = "Your typing did nothing: the box \"Refused\" had only just come up.";
    EXPECT_EQ(log.told, (std::vector<std::string>{told, told}));
}
