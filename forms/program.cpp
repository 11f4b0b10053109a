#include "forms/program.h"

#include <cstdio>
#include <cstring>

#include "forms/eventloop.h"
#include "forms/form.h"
#include "forms/screen.h"

namespace nvforms {

bool HelpAsked(int argc, char** argv, const char* usage, bool shortForm) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || (shortForm && std::strcmp(argv[i], "-h") == 0)) {
            std::fputs(usage, stdout);
            return true;
        }
    }
    return false;
}

ProgramSession::ProgramSession() {
    InitScreenScale();
    // Platform messages (object model events, the debug channel) run under Qt.
    InstallEventLoopBridge();
}

ProgramSession::~ProgramSession() { RemoveEventLoopBridge(); }

int ProgramSession::Run(QApplication& app, Form* form) {
    if (!form) return 1;
    QObject::connect(form, &QObject::destroyed, &app, &QCoreApplication::quit);
    form->Show();
    return app.exec();
}

}  // namespace nvforms
