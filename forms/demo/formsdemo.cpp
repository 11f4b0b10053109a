// FormsDemo: shows the demonstration form; the program ends when the form unloads.
#include <QApplication>

#include "forms/demo/demoform.h"
#include "forms/program.h"
#include "forms/qtclock.h"

namespace {
constexpr const char* kUsage =
    "Usage: FormsDemo [--help] [--version]\n"
    "Shows one form with each control of the forms runtime and a menu.\n"
    "  --help     print this text and exit\n"
    "  --version  print the program's version and exit\n";
}

int main(int argc, char** argv) {
    if (const auto answered = nvforms::AnswerCommandLine(argc, argv, {.name = "FormsDemo", .usage = kUsage}))
        return *answered;
    QApplication app(argc, argv);
    nvforms::ProgramSession session;
    // The form's timer ticks on real time.
    nvforms::QtClock clock;
    nvforms::setClock(&clock);
    nvforms::demo::PrepareDemoProgram();
    const int rc = session.Run(app, nvforms::Forms::get(QString::fromLatin1(nvforms::demo::kDemoFormName)));
    nvforms::setClock(nullptr);
    return rc;
}
