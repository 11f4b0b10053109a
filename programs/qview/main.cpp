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

namespace {
constexpr const char* kUsage =
    "Usage: cv_qview [--help]\n"
    "Uploads the part queue of a camera (the cycle records it stored, with their images), shows\n"
    "them record by record and saves their images as TIFF or BMP files.\n"
    "  --help  print this text and exit\n";
}

int main(int argc, char** argv) {
    if (nvforms::HelpAsked(argc, argv, kUsage)) return 0;
    if (argc > 1) {
        std::fprintf(stderr, "cv_qview: unknown argument %s\n%s", argv[1], kUsage);
        return 2;
    }
    QApplication app(argc, argv);
    nvforms::ProgramSession session;
    nvforms::QtClock clock;
    nvforms::setClock(&clock);
    nvforms::App::setTitle(QString::fromUtf8(cvqview::kProgramTitle));
    int rc = 1;
    try {
        rc = session.Run(app, nvforms::Forms::get<cvqview::frmMain>(QString::fromLatin1(cvqview::kMainFormName)));
    } catch (const nvforms::RuntimeError& e) {
        // Without the object model (not registered) there is no camera to talk to.
        std::fprintf(stderr, "cv_qview: %s\n", e.description().c_str());
    }
    nvforms::setClock(nullptr);
    return rc;
}
