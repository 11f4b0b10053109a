// lightctl_demo: the light control in a window of its own, placed as the lighting options dialog
// places it; the program ends when the window closes.
#include <QApplication>

#include <cstdio>

#include "forms/program.h"
#include "lightctl/demo/lightdemoform.h"

namespace {
// The defaults quoted here repeat the initialisers of StoredLights, so a change to one needs the
// other.
constexpr const char* kUsage =
    "Usage: lightctl_demo [--selected N] [--mask M] [--order a,b,...,j] [--help] [--version]\n"
    "Shows the light control as the lighting options dialog sets it up, with switches for its\n"
    "mode, arrows, rows shown and automatic sizing, and a list of the events it raises.\n"
    "  --selected N  the stored selected light handed to the control (default 0)\n"
    "  --mask M      the stored enabled-light mask handed to the control (default 1023)\n"
    "  --order L     the stored order, ten light numbers separated by commas (default 0,...,9)\n"
    "  --help        print this text and exit\n"
    "  --version     print the program's version and exit\n";
}

int main(int argc, char** argv) {
    // A result here is the exit code of a command line already answered, so main returns it before
    // parsing anything itself.
    if (const auto answered = nvforms::AnswerCommandLine(argc, argv,
                                                         {.name = "lightctl_demo",
                                                          .usage = kUsage,
                                                          .longOptions = {"--selected", "--mask", "--order"},
                                                          .ownTokens = true}))
        return *answered;
    lightctl::demo::StoredLights stored;
    QString error;
    // Parsing runs before QApplication exists, so a bad argument ends the program with status 2
    // and no window. Switches meant for Qt itself are refused too, since the parser knows only its
    // three options.
    if (!lightctl::demo::ParseDemoArguments(argc, argv, &stored, &error)) {
        std::fprintf(stderr, "lightctl_demo: %s\n%s", error.toLocal8Bit().constData(), kUsage);
        return 2;
    }
    QApplication app(argc, argv);
    nvforms::ProgramSession session;
    // Registration has to come before the lookup by name below, and it hands the form's factory
    // the lights just parsed.
    lightctl::demo::RegisterLightDemoForm(stored);
    return session.Run(app, nvforms::Forms::get(QString::fromLatin1(lightctl::demo::kDemoFormName)));
}
