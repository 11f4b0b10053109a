// cv_debugwnd: the debug message window. Shows the diagnostics that every program of the user
// sends on the debug channel; the program ends when its window closes.
#include <QApplication>

#include "forms/program.h"
#include "programs/debugwnd/debugform.h"

namespace {
constexpr const char* kUsage =
    "Usage: cv_debugwnd [--help] [--version]\n"
    "Shows the debug messages of every program of this user as green, yellow and red lines.\n"
    "  --help     print this text and exit\n"
    "  --version  print the program's version and exit\n";
}

int main(int argc, char** argv) {
    if (const auto answered = nvforms::AnswerCommandLine(argc, argv, {.name = "cv_debugwnd", .usage = kUsage}))
        return *answered;
    QApplication app(argc, argv);
    nvforms::ProgramSession session;
    return session.Run(app, nvforms::Forms::get<debugwnd::frmDebug>(QString::fromLatin1(debugwnd::kFormName)));
}
