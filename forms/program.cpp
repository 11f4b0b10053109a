#include "forms/program.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "forms/eventloop.h"
#include "forms/form.h"
#include "forms/inputgate.h"
#include "forms/prompter.h"
#include "forms/screen.h"
#include "platform/com/cocreate.h"
#include "platform/nocase.h"
#include "platform/version/fileversion.h"
#include "platform/win/messages.h"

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

namespace {

// Where the module of that file name lies for the running program: beside it (a build puts
// programs and modules in one folder), else in lib/norvale of the prefix it is installed in; the
// bare file name when neither holds it.
std::string modulePathFor(const char* module) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return module;
    const std::filesystem::path dir = self.parent_path();
    for (const std::filesystem::path& at : {dir / module, dir.parent_path() / "lib" / "norvale" / module})
        if (std::filesystem::exists(at, ec)) return at.lexically_normal().string();
    return module;
}

// The registration program beside the running one (a build and an installed prefix put it in
// the programs' folder, which need not be on PATH); the bare name when it is not there.
std::string registrarPath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "nvregsvr";
    const std::filesystem::path beside = self.parent_path() / "nvregsvr";
    return std::filesystem::exists(beside, ec) ? beside.lexically_normal().string() : std::string("nvregsvr");
}

}  // namespace

bool ClassesRegistered(const char* programName, std::initializer_list<NeededClass> classes) {
    for (const NeededClass& needed : classes) {
        nvcom::ComPtr<IClassFactory> factory;
        const HRESULT hr =
            CoGetClassObject(needed.clsid, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::IID_, factory.putVoid());
        if (FAILED(hr)) {
            std::fprintf(stderr, "%s: %s\n", programName,
                         nvcom::creationFailureText(needed.clsid, hr, modulePathFor(needed.module), registrarPath())
                             .c_str());
            return false;
        }
    }
    return true;
}

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kEndSignalCount = std::size(kEndSignals);

// The write end of the watching session's pipe; -1 while none watches.
std::atomic<int> g_signalWrite{-1};

// All a handler may do: note the signal where the event loop will see it.
void noteEndSignal(int sig) {
    const int saved = errno;
    const int fd = g_signalWrite.load();
    const unsigned char b = static_cast<unsigned char>(sig);
    if (fd >= 0) {
        const ssize_t written = ::write(fd, &b, 1);  // a full pipe already holds a signal
        (void)written;
    }
    errno = saved;
}

}  // namespace

class ProgramSession::SignalWatch {
public:
    SignalWatch() {
        m_retry.setInterval(kRetryMs);
        QObject::connect(&m_retry, &QTimer::timeout, &m_retry, [this] { tryEnd(); });
        if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            m_pipe[0] = m_pipe[1] = -1;
            return;
        }
        g_signalWrite.store(m_pipe[1]);
        m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { takeSignals(); });
        for (std::size_t i = 0; i < kEndSignalCount; ++i) {
            struct sigaction before {};
            // Ignored when the program started (nohup, a shell's background job): it stays so.
            if (::sigaction(kEndSignals[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
            struct sigaction act {};
            act.sa_handler = &noteEndSignal;
            sigemptyset(&act.sa_mask);
            act.sa_flags = SA_RESTART;
            m_installed[i] = ::sigaction(kEndSignals[i], &act, &m_before[i]) == 0;
        }
    }
    ~SignalWatch() {
        for (std::size_t i = 0; i < kEndSignalCount; ++i)
            if (m_installed[i]) ::sigaction(kEndSignals[i], &m_before[i], nullptr);
        g_signalWrite.store(-1);
        m_notifier.reset();
        for (int fd : m_pipe)
            if (fd >= 0) ::close(fd);
        if (m_ending) SetPromptsEnding(false);
        endStopRequest();
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    void setMainForm(Form* form) {
        m_form = form;
        m_named = form != nullptr;
        if (m_requested && form) m_retry.start();
    }

private:
    // Runs wherever the event loop runs: in the program's own loop, in a box's, or in a wait's.
    void takeSignals() {
        unsigned char bytes[64];
        bool any = false;
        while (::read(m_pipe[0], bytes, sizeof bytes) > 0) any = true;
        if (!any) return;
        // Nobody may be there to answer a box: the open ones end as their Escape ends them,
        // and the code that asked goes on with that answer.
        m_ending = true;
        SetPromptsEnding(true);
        // A close under way goes on; it is not started again, and it is not cut short.
        if (m_closing) return;
        m_requested = true;
        m_toldInWait = false;
        m_askedToClose.clear();
        m_retry.start();
        tryEnd();
    }

    // The main form's close runs where its close box's would: from the program's own event loop,
    // with no wait, box or modal window open above it. Until then each pass ends what stands in
    // the way (a box, a pop-up menu, then a modal window as its close box closes it), and a wait
    // is left to end by itself; a main form that takes its close box during a wait is told at
    // once, as its close box would tell it (it may stop its work, or say why it goes on).
    void tryEnd() {
        if (!m_requested || m_closing || (m_named && !m_form)) {
            m_retry.stop();
            endStopRequest();
            return;
        }
        if (!m_form) return;  // a signal that came before there was a form: closed once named
        SetPromptsEnding(true);
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            return;
        }
        if (PromptOpen()) return;  // their loops unwind first
        if (Busy()) {
            if (TakesCloseWhileBusy(m_form)) {
                if (!m_toldInWait) {
                    m_toldInWait = true;
                    closeMainForm();
                }
            } else {
                // As a close box clicked during the wait asks: long work that can end early (a
                // read, which changes nothing on the camera) ends at its next step, so the close
                // comes soon. Asked on every pass: the input layer clears it whenever it has
                // delivered held input that held no close.
                m_stopAsked = true;
                SetWaitStopRequested(true);
            }
            return;
        }
        if (closeInnermostModalForm()) return;
        if (QThread::currentThread()->loopLevel() > kProgramLoopLevel || QApplication::activeModalWidget()) return;
        m_requested = false;
        m_retry.stop();
        closeMainForm();
        endStopRequest();
        // Refused (work the form must finish first): the program goes on, and its boxes are the
        // user's again; a later signal asks again.
        if (m_form && m_form->IsLoaded() && !m_requested) {
            m_ending = false;
            SetPromptsEnding(false);
        }
    }

    // The stop asked for in a wait lasts until the close it was asked for has run.
    void endStopRequest() {
        if (std::exchange(m_stopAsked, false)) SetWaitStopRequested(false);
    }

    void closeMainForm() {
        m_closing = true;
        const QPointer<Form> form = m_form;
        form->CloseFromOutside();
        m_closing = false;
    }

    // Asks the innermost modal form to close as its close box does, once for this request; true
    // while one is still open, so the main form waits for it.
    bool closeInnermostModalForm() {
        const std::vector<Form*> loaded = Forms::loaded();
        for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
            Form* f = *it;
            if (f == m_form || !f->IsModal()) continue;
            const bool asked = std::find(m_askedToClose.begin(), m_askedToClose.end(), f) != m_askedToClose.end();
            if (!asked) {
                m_askedToClose.emplace_back(f);
                f->CloseFromOutside();
            }
            return true;
        }
        return false;
    }

    // A pass every so often while an end waits for a box, a modal window or a wait to end.
    static constexpr int kRetryMs = 50;
    // The level of the program's own event loop (QApplication::exec).
    static constexpr int kProgramLoopLevel = 1;

    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_before[kEndSignalCount] {};
    bool m_installed[kEndSignalCount] = {};
    QPointer<Form> m_form;
    QTimer m_retry;
    std::vector<QPointer<Form>> m_askedToClose;
    bool m_named = false;      // a main form was named (and may be gone since)
    bool m_requested = false;  // a signal asked for an end that has not been tried yet
    bool m_toldInWait = false; // the main form was told of this signal during a wait
    bool m_closing = false;    // the main form's close runs
    bool m_stopAsked = false;  // long work was asked to stop for this end
    bool m_ending = false;     // boxes end as dismissed until the end is done or refused
};

ProgramSession::ProgramSession() : m_signals(std::make_unique<SignalWatch>()) {
    InitScreenScale();
    // Platform messages (object model events, the debug channel) run under Qt.
    InstallEventLoopBridge();
}

ProgramSession::~ProgramSession() {
    m_signals.reset();
    RemoveEventLoopBridge();
}

void ProgramSession::SetMainForm(Form* form) { m_signals->setMainForm(form); }

int ProgramSession::Run(QApplication& app, Form* form) {
    if (!form) return 1;
    QObject::connect(form, &QObject::destroyed, &app, &QCoreApplication::quit);
    form->Show();
    SetMainForm(form);
    return app.exec();
}

}  // namespace nvforms
