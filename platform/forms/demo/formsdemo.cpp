// FormsDemo: shows the demonstration form; the program ends when the form unloads.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "platform/forms/demo/demoform.h"
#include "platform/forms/eventloop.h"
#include "platform/forms/qtclock.h"
#include "platform/forms/screen.h"

namespace {
constexpr const char* kUsage =
    "Usage: FormsDemo [--help]\n"
    "Shows one form with each control of the forms runtime and a menu.\n"
    "  --help  print this text and exit\n";
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    nvforms::InitScreenScale();
    // Platform messages run under Qt, and the form's timer ticks on real time.
    nvforms::InstallEventLoopBridge();
    nvforms::QtClock clock;
    nvforms::setClock(&clock);
    nvforms::demo::PrepareDemoProgram();
    nvforms::Form* form = nvforms::Forms::get(QString::fromLatin1(nvforms::demo::kDemoFormName));
    QObject::connect(form, &QObject::destroyed, &app, &QCoreApplication::quit);
    form->Show();
    const int rc = app.exec();
    nvforms::setClock(nullptr);
    nvforms::RemoveEventLoopBridge();
    return rc;
}
