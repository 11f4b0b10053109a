// cv_flasher: the firmware update utility. Shows its window; options on the command line choose
// the files and the camera and run the update at once.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "forms/app.h"
#include "forms/core/runtimeerror.h"
#include "forms/program.h"
#include "forms/prompter.h"
#include "forms/qtclock.h"
#include "programs/flasher/flashlogic.h"
#include "programs/flasher/frmmain.h"
#include "tamsyn/tamsyn_ids.h"

namespace {
constexpr const char* kUsage =
    "Usage: cv_flasher [options]\n"
    "Writes new firmware into a camera's flash memory. The firmware files are the ones chosen in\n"
    "the window (kept as settings); options (any case, any order) choose which to load and the\n"
    "camera, and start the update as soon as the window is up:\n"
    "  -DOREG, -NOREG        load the registry file, or not\n"
    "  -DOKERNEL, -NOKERNEL  load the kernel file, or not\n"
    "  -DOBTL, -NOBTL        load the bootloader file, or not\n"
    "  -CAM <name>           the camera: a serial port with its colon (COM1:) or a network\n"
    "                        camera's name as it announces itself; default the camera used last\n"
    "  -QUIT                 close the program 3 seconds after the update has run\n"
    "  --help                print this text and exit\n"
    "  --version             print the program's version and exit\n";
}

int main(int argc, char** argv) {
    // Its own options are tokens of any case that begin with one "-", so only --help asks for help.
    if (const auto answered = nvforms::AnswerCommandLine(
            argc, argv, {.name = "cv_flasher", .usage = kUsage, .ownTokens = true, .shortHelp = false}))
        return *answered;
    // Without the object model's coordinator there is no camera to find: say so and how to mend it.
    if (!nvforms::ClassesRegistered("cv_flasher", {{CLSID_DvCoordinator, "libtamsyn.so"}})) return 1;
    const std::vector<std::string> args(argv + 1, argv + argc);
    QApplication app(argc, argv);
    nvforms::ProgramSession session;
    nvforms::QtClock clock;
    nvforms::setClock(&clock);
    nvforms::App::setTitle(QString::fromUtf8(cvflasher::kProgramTitle));
    cvflasher::SetProgramCommandLine(cvflasher::JoinArguments(args));
    int rc = 1;
    try {
        auto* form = nvforms::Forms::get<cvflasher::frmMain>(QString::fromLatin1(cvflasher::kMainFormName));
        if (form) {
            QObject::connect(form, &QObject::destroyed, &app, &QCoreApplication::quit);
            session.SetMainForm(form);  // a termination signal closes it as its close box does
            // The command line may run a whole update and close the window: inside the event loop.
            QTimer::singleShot(0, form, &cvflasher::frmMain::ProcessCommandLine);
            // A quit that failed is not a failed run: the runs' outcome is the status.
            rc = app.exec() == 0 ? cvflasher::ProgramExitStatus() : cvflasher::kExitFailed;
        }
    } catch (const nvforms::RuntimeError& e) {
        std::fprintf(stderr, "cv_flasher: %s\n", e.description().c_str());
    }
    nvforms::setClock(nullptr);
    return rc;
}
