// A close made while the program waits goes by its window alone: a window that takes its close
// during a wait gets it at once wherever the focus is in it (its close stops or refuses the work
// there and then), and any other window's close waits for the work, even with the focus on a
// control that takes its clicks during the wait.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>

#include "forms/eventloop.h"
#include "forms/inputgate.h"
#include "forms/testing/userinput.h"
#include "forms/tests/forms_loop_testing.h"
#include "platform/win/messages.h"

namespace {

class ClosingPanel : public QWidget {
public:
    ClosingPanel() {
        auto* layout = new QVBoxLayout(this);
        stop = new QPushButton(QStringLiteral("Close"), this);
        line = new QLineEdit(this);
        layout->addWidget(stop);
        layout->addWidget(line);
        resize(200, 100);
    }
    QPushButton* stop;
    QLineEdit* line;
};

void settle() {
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct CloseCase {
    const char* what;
    bool windowTakesClose;
    bool focusOnMarkedControl;
    bool closedDuringTheWait;
};

const CloseCase kCloseCases[] = {
    {"a window that takes its close, focus on a plain field", true, false, true},
    {"a window that takes its close, focus on its marked Close", true, true, true},
    {"a plain window, focus on its marked Close", false, true, false},
    {"a plain window, focus on a plain field", false, false, false},
};

TEST(CloseWhileBusy, GoesByItsWindowWhereverTheFocusIs) {
    nvforms::InstallEventLoopBridge();
    for (const CloseCase& c : kCloseCases) {
        SCOPED_TRACE(c.what);
        auto panel = std::make_unique<ClosingPanel>();
        nvforms::SetTakesInputWhileBusy(panel->stop);
        if (c.windowTakesClose) nvforms::SetTakesCloseWhileBusy(panel.get());
        panel->show();
        panel->activateWindow();
        (c.focusOnMarkedControl ? static_cast<QWidget*>(panel->stop) : panel->line)->setFocus();
        settle();
        bool hiddenInWait = false;
        {
            const nvforms::BusyScope busy;
            nvforms::testing::QueueClose(panel.get());
            // Either it is closed, or the close is held for later.
            formstest::waitPumping([&] { return !panel->isVisible() || nvforms::HeldInputCount() > 0; });
            hiddenInWait = !panel->isVisible();
        }
        settle();
        EXPECT_EQ(hiddenInWait, c.closedDuringTheWait);
        EXPECT_FALSE(panel->isVisible()) << "closed after the wait in any case";
        EXPECT_EQ(nvforms::HeldInputCount(), 0);
        EXPECT_FALSE(WaitStopRequested());
    }
    nvforms::RemoveEventLoopBridge();
}

}  // namespace
