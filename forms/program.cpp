#include "forms/program.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "forms/eventloop.h"
#include "forms/form.h"
#include "forms/screen.h"
#include "platform/com/cocreate.h"
#include "platform/nocase.h"
#include "platform/version/fileversion.h"

namespace nvforms {
namespace {

bool knownLongOption(const CommandLine& line, std::string_view arg) {
    for (const char* o : line.longOptions)
        if (arg == o) return true;
    return false;
}

int refuse(const CommandLine& line, const char* what, const char* arg) {
    const std::string_view usage(line.usage);
    const std::string_view first = usage.substr(0, usage.find('\n'));
    std::fprintf(stderr, "%s: %s %s\n%.*s\n", line.name, what, arg, static_cast<int>(first.size()), first.data());
    return 2;
}

}  // namespace

// The version record the build embeds in the running program's own file.
std::string ProgramFileVersion() {
    std::string version, withBuild, type, subtype;
    nvversion::GetFileVersionString("/proc/self/exe", version, withBuild, type, subtype);
    return version;
}

std::optional<int> AnswerCommandLine(int argc, char** argv, const CommandLine& line) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--help" || (line.shortHelp && arg == "-h")) {
            std::fputs(line.usage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("%s %s\n", line.name, ProgramFileVersion().c_str());
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.rfind("--", 0) == 0) {
            if (!knownLongOption(line, arg)) return refuse(line, "unknown option", argv[i]);
            ++i;  // its value, when it takes one, is the program's to read
        } else if (!line.ownTokens) {
            return refuse(line, "unknown argument", argv[i]);
        }
    }
    return std::nullopt;
}

bool ClassesRegistered(const char* programName, std::initializer_list<CLSID> classes) {
    for (const CLSID& clsid : classes) {
        nvcom::ComPtr<IClassFactory> factory;
        const HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::IID_, factory.putVoid());
        if (FAILED(hr)) {
            std::fprintf(stderr, "%s: %s\n", programName, nvcom::creationFailureText(clsid, hr).c_str());
            return false;
        }
    }
    return true;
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
