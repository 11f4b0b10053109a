// cv_debugwnd: the debug message window. Shows the diagnostics that every program of the user
// sends on the debug channel; the program ends when its window closes.
#include <QApplication>

#include <cstdio>

#include "forms/program.h"
#include "programs/debugwnd/debugform.h"

namespace {
constexpr const char* kUsage =
    "Usage: cv_debugwnd [--help]\n"
    "Shows the debug messages of every program of this user as green, yellow and red lines.\n"
    "  --help  print this text and exit\n";
}

int main(int argc, char** argv) {
    if (nvforms::HelpAsked(argc, argv, kUsage)) return 0;
    if (argc > 1) {
        std::fprintf(stderr, "cv_debugwnd: unknown argument %s\n%s", argv[1], kUsage);
        return 2;
    }
    QApplication app(argc, argv);
    nvforms::ProgramSession session;
    return session.Run(app, nvforms::Forms::get<debugwnd::frmDebug>(QString::fromLatin1(debugwnd::kFormName)));
}
