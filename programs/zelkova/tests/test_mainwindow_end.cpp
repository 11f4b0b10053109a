// The main program ended from outside (SIGTERM, SIGINT, SIGHUP: a logout, Ctrl-C, a closed
// terminal) while one of its boxes is open: the box ends as its Escape ends it, a modal dialog
// under it closes as its close box closes it, and the main window then closes as its close box
// does: the open windows are saved and the camera's control is given back. The boxes are the Qt
// prompter's own, shown offscreen; the camera is the simulator on a loopback address in a network
// of the test's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "forms/form.h"
#include "forms/program.h"
#include "forms/prompter.h"
#include "forms/toolbar.h"
#include "programs/zelkova/mainwindow/addcamera.h"
#include "programs/zelkova/tests/camerabuttons_testing.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "sim/camera.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;

// Sends sig once a message box of the Qt prompter is on the screen.
class SignalAtBox {
public:
    explicit SignalAtBox(int sig) {
        QObject::connect(&m_poll, &QTimer::timeout, [this, sig] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!qobject_cast<QMessageBox*>(w) || !w->isVisible()) continue;
                m_poll.stop();
                m_sent = true;
                ::kill(::getpid(), sig);
                return;
            }
        });
        m_poll.start(5);
    }
    bool sent() const { return m_sent; }

private:
    QTimer m_poll;
    bool m_sent = false;
};

struct BoxCase {
    const char* what;
    bool controlFirst;  // the program holds the camera's control when the box opens
    const char* button; // the camera toolbar button whose click opens the box
};

const BoxCase kBoxes[] = {
    {"Take Control's question", false, "control"},
    {"Add Camera's box for a name already there", true, "addcamera"},
};

struct EndSignal {
    const char* name;
    int sig;
};
const EndSignal kEndSignals[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};

TEST(MainProgramEnd, ASignalWithABoxOpenClosesAsTheCloseBoxDoes) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    for (const BoxCase& box : kBoxes) {
        for (const EndSignal& s : kEndSignals) {
            SCOPED_TRACE(std::string(s.name) + " with " + box.what + " open");
            CleanRegistry registry;
            setMachineValue("ZkSplashEnabled", "0");
            camsim::Camera cam(simulated("127.0.0.2", "CAM-A"));
            ASSERT_TRUE(cam.start());
            storeValues("Cameras", {{"NumCameras", "1"}, {"1", "CAM-A"}});
            Program program;
            program.start();
            ASSERT_TRUE(discovered(cam, "CAM-A"));
            click(buttonCaptioned("CAM-A"));
            ASSERT_TRUE(windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_IsConnected); },
                                                kBudgetMs));
            if (box.controlFirst) {
                program.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera CAM-A?");
                click(camToolbar().Buttons(QStringLiteral("control")));
                ASSERT_TRUE(windowtest::qtPumpUntil([] { return connectionFlag(&_ImageConnection::get_HaveControl); },
                                                    kBudgetMs));
                nvforms::onModal(
                    QStringLiteral("AddCamera"),
                    [](nvforms::Form& dialog) {
                        emit static_cast<zelkova::AddCameraDialog&>(dialog).AddCamera(QStringLiteral("CAM-A"));
                    },
                    kBudgetMs);
            }
            const size_t before = cam.commandLog().size();
            nvforms::ProgramSession session;
            QPointer<zelkova::BasicInterface> main(zelkova::g_MainForm.data());
            session.SetMainForm(main);
            nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);  // the boxes on the screen
            {
                SignalAtBox signal(s.sig);
                click(camToolbar().Buttons(QString::fromLatin1(box.button)));
                EXPECT_TRUE(signal.sent()) << "no box came";
                EXPECT_TRUE(windowtest::qtPumpUntil([&] { return main.isNull(); }, kBudgetMs)) << "the program did not end";
            }
            nvforms::setPrompter(scripted);
            nvforms::clearModalHandlers();
            const std::vector<std::string> sent = linesFrom(cam.commandLog(), before, [](const std::string& l) {
                return l == "CONTROL" || l == "RELEASE";
            });
            EXPECT_EQ(sent, box.controlFirst ? std::vector<std::string>{"RELEASE"} : std::vector<std::string>{})
                << "no control taken for a box nobody answered; control held is given back";
            EXPECT_TRUE(cam.controller().empty()) << cam.controller();
            if (zelkova::g_RegHelper) zelkova::g_RegHelper->FlushAllValues();
            EXPECT_NE(storedValue("Window Metrics", "UpWindows").find("BasicInterface"), std::string::npos)
                << "the open windows saved as the close box saves them";
            EXPECT_EQ(nvforms::Forms::Count(), 0);
        }
    }
}

}  // namespace
