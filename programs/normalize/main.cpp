// corvanenormalization: the lighting normalization utility. Shows its main window; the operator
// picks a camera, which is put into calibration mode until the window closes.
#include <QApplication>

#include <cstdio>

#include "forms/app.h"
#include "forms/core/runtimeerror.h"
#include "forms/program.h"
#include "forms/prompter.h"
#include "forms/qtclock.h"
#include "programs/normalize/frmmain.h"
#include "tamsyn/tamsyn_ids.h"

namespace {
constexpr const char* kUsage =
    "Usage: corvanenormalization [--help | --version]\n"
    "Normalizes the lights of a camera: choose the camera in the window; it is put into calibration\n"
    "mode until the window closes, and its own settings are restored then.\n"
    "  --help     print this text and exit\n"
    "  --version  print the program's version and exit\n";
}

int main(int argc, char** argv) {
    // Answered before QApplication is built, so the help and version texts need no display.
    if (const auto answered = nvforms::AnswerCommandLine(argc, argv, {.name = "corvanenormalization", .usage = kUsage}))
        return *answered;
    // Without the coordinator class there is no camera to reach, so the program ends with 1 before
    // a window is built.
    if (!nvforms::ClassesRegistered("corvanenormalization", {{CLSID_DvCoordinator, "libtamsyn.so"}})) return 1;
    QApplication app(argc, argv);
    nvforms::ProgramSession session;
    nvforms::QtClock clock;
    nvforms::setClock(&clock);
    nvforms::setProgramTitle("Corvane Normalization");
    // Stays 1 unless the session runs: a form that could not be had, or a run-time error, ends the
    // program with a failure code.
    int rc = 1;
    try {
        // The forms must be registered before Forms::get can find the main one by its name.
        normalize::RegisterNormalizeForms();
        auto* form = nvforms::Forms::get<normalize::frmMain>(QString::fromLatin1(normalize::kMainFormName));
        if (form) rc = session.Run(app, form);
    } catch (const nvforms::RuntimeError& e) {
        std::fprintf(stderr, "corvanenormalization: %s\n", e.description().c_str());
    }
    // The clock is a local of main, so the global pointer to it is cleared before it goes.
    nvforms::setClock(nullptr);
    return rc;
}
