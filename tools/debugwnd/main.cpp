// cv_debugwnd: the debug message window. Shows the diagnostics that every program of the user
// sends on the debug channel; the program ends when its window closes.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "platform/forms/eventloop.h"
#include "platform/forms/screen.h"
#include "tools/debugwnd/debugform.h"

namespace {
constexpr const char* kUsage =
    "Usage: cv_debugwnd [--help]\n"
    "Shows the debug messages of every program of this user as green, yellow and red lines.\n"
    "  --help  print this text and exit\n";
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "cv_debugwnd: unknown argument %s\n%s", argv[i], kUsage);
        return 2;
    }
    QApplication app(argc, argv);
    nvforms::InitScreenScale();
    nvforms::InstallEventLoopBridge();
    nvforms::Form* form = nvforms::Forms::get<debugwnd::frmDebug>(QString::fromLatin1(debugwnd::kFormName));
    QObject::connect(form, &QObject::destroyed, &app, &QCoreApplication::quit);
    form->Show();
    const int rc = app.exec();
    nvforms::RemoveEventLoopBridge();
    return rc;
}
