// zelkova: the main program. Finds cameras, takes control of one, sets it up and watches what it
// reads; the program ends when its main window closes.
#include <QApplication>

#include <cstdio>

#include "forms/app.h"
#include "forms/core/runtimeerror.h"
#include "forms/program.h"
#include "forms/qtclock.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "settingsstore/zktalreghelper_ids.h"
#include "tamsyn/tamsyn_ids.h"

namespace {
constexpr const char* kUsage =
    "Usage: zelkova [--help] [--version]\n"
    "Finds the code reader cameras on the network and the serial ports, takes programming control\n"
    "of one, sets it up and shows its images, results, reports and statistics.\n"
    "  --help     print this text and exit\n"
    "  --version  print the program's version and exit\n";
}

int main(int argc, char** argv) {
    if (const auto answered = nvforms::AnswerCommandLine(argc, argv, {.name = "zelkova", .usage = kUsage}))
        return *answered;
    // Without the object model and the settings store there is nothing to start: say which is missing.
    if (!nvforms::ClassesRegistered("zelkova", {{CLSID_DvCoordinator, "libtamsyn.so"},
                                                {CLSID_CRegHelper, "libzktalreghelper.so"}}))
        return 1;
    QApplication app(argc, argv);
    nvforms::ProgramSession session;
    nvforms::QtClock clock;
    nvforms::setClock(&clock);
    nvforms::App::setTitle(QString::fromLatin1(zelkova::kAppName));
    int rc = 1;
    try {
        zelkova::Main();
        if (zelkova::g_MainForm) rc = session.Run(app, zelkova::g_MainForm.data());
    } catch (const nvforms::RuntimeError& e) {
        std::fprintf(stderr, "zelkova: %s\n", e.description().c_str());
    }
    zelkova::ReleaseProgramState();
    nvforms::setClock(nullptr);
    return rc;
}
