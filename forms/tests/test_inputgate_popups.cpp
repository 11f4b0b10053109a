// Keys held while a completion list is up: the list hands them to its field, so they are the
// field's, whatever becomes of the list before their turn.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "forms/eventloop.h"
#include "forms/inputgate.h"
#include "forms/testing/userinput.h"
#include "forms/tests/forms_loop_testing.h"

namespace {

using formstest::waitPumping;
using nvforms::testing::QueueKeys;

void runPending() {
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A path typed into a field with a completion list while a wait runs (a serial camera's polling):
// the list is up when the keys are made and closes before their turn, as it does while the user
// types on; the keys still go into the field, in order.
TEST(InputGatePopups, KeysTypedWhileACompletionListIsUpGoToItsField) {
    nvforms::InstallEventLoopBridge();
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QLineEdit(&window);
        layout->addWidget(field);
        auto* completer = new QCompleter(QStringList{QStringLiteral("/tmp/alpha.bmp"), QStringLiteral("/tmp/beta.bmp")},
                                         &window);
        field->setCompleter(completer);
        window.show();
        window.activateWindow();
        field->setFocus();
        ASSERT_TRUE(waitPumping([&] { return QApplication::activeWindow() == &window; }));
        field->setText(QStringLiteral("/t"));
        completer->setCompletionPrefix(QStringLiteral("/t"));
        completer->complete();
        ASSERT_TRUE(waitPumping([&] { return QApplication::activePopupWidget() == completer->popup(); }));
        {
            const nvforms::BusyScope wait;
            QueueKeys(field, QStringLiteral("mp"));
            ASSERT_TRUE(waitPumping([] { return nvforms::HeldInputCount() == 4; })) << nvforms::HeldInputCount();
            completer->popup()->hide();
        }
        runPending();
        EXPECT_EQ(field->text().toStdString(), "/tmp");
        EXPECT_EQ(nvforms::HeldInputCount(), 0);
    }
    runPending();
    nvforms::RemoveEventLoopBridge();
}

}  // namespace
