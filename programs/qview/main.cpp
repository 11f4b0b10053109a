// cv_qview: the part-queue viewer. Uploads a camera's queue of stored cycle records, shows them
// with their images and grids, saves their images and clears the queue; the program ends when its
// window closes.
#include <QApplication>

#include <cstdio>

#include "forms/app.h"
#include "forms/core/runtimeerror.h"
#include "forms/program.h"
#include "forms/qtclock.h"
#include "programs/qview/frmmain.h"
#include "tamsyn/tamsyn_ids.h"

namespace {
constexpr const char* kUsage =
    "Usage: cv_qview [--help] [--version]\n"
    "Uploads the part queue of a camera (the cycle records it stored, with their images), shows\n"
    "them record by record and saves their images as TIFF or BMP files.\n"
    "  --help     print this text and exit\n"
    "  --version  print the program's version and exit\n";
}

int main(int argc, char** argv) {
    if (const auto answered = nvforms::AnswerCommandLine(argc, argv, {.name = "cv_qview", .usage = kUsage}))
        return *answered;
    // Without the object model's classes there is no camera to talk to: say which one is missing.
    if (!nvforms::ClassesRegistered("cv_qview", {{CLSID_DvCoordinator, "libtamsyn.so"},
                                                 {CLSID_DvCycleReportCollection, "libtamsyn.so"}}))
        return 1;
    QApplication app(argc, argv);
    nvforms::ProgramSession session;
    nvforms::QtClock clock;
    nvforms::setClock(&clock);
    nvforms::App::setTitle(QString::fromUtf8(cvqview::kProgramTitle));
    int rc = 1;
    try {
        rc = session.Run(app, nvforms::Forms::get<cvqview::frmMain>(QString::fromLatin1(cvqview::kMainFormName)));
    } catch (const nvforms::RuntimeError& e) {
        std::fprintf(stderr, "cv_qview: %s\n", e.description().c_str());
    }
    nvforms::setClock(nullptr);
    return rc;
}
