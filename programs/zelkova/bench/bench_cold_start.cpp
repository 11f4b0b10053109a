// zelkova_bench_cold_start [rounds]
//
// How long the main program takes from a fresh process's start to the first paint of its main
// window after the load, against a bare window (a QMainWindow with the same bars: a camera toolbar
// with two buttons, a hidden control toolbar, a view toolbar of six buttons, an image area and a
// status area). Offscreen, with the object model and the settings store registered, no camera and
// no splash; the main program also with four windows to reopen. Rounds alternate between the three
// starts, so a busy moment of the machine meets each; the medians are printed with their ratios to
// the bare window and beside the aim of 1000 ms, and for the main program the share of the window's
// own making and load (every load step, the connection reset and the control toolbar's modes
// among them). Nothing fails on a time.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolBar>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "forms/form.h"
#include "forms/program.h"
#include "forms/qtclock.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/registry/registry.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "settingsstore/zktalreghelper_ids.h"
#include "testsupport/privatenet.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kAimMs = 1000.0;
constexpr const char* kPaintedWord = "painted";
// Milliseconds the main window took to be made and loaded in this child; negative for the bare window.
double g_loadMs = -1;

struct Start {
    const char* mode;  // the child's argument
    const char* label;
    const char* upWindows;  // the windows the main program reopens; nullptr: the bare window
};

const Start kStarts[] = {
    {"bare", "bare window", nullptr},
    {"zelkova", "zelkova", ""},
    {"zelkova", "zelkova, four windows reopened",
     "BasicInterface;BasicTerminal;BasicReport;BasicChart;NetworkOverview"},
};

std::string programFolder() {
    char self[4096] = {};
    const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string exe(self, len > 0 ? size_t(len) : 0);
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

std::string tempDir(const char* stem) {
    std::string t = std::string("/tmp/") + stem + "-XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    return ::mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// ---- the child: one start, ended at the first paint ----

// Tells the parent at the first paint of any widget of the window, then ends the process at once
// (nothing of the close runs, so no start leaves anything for the next one).
class FirstPaint : public QObject {
public:
    // window: the watched window, or null while it does not exist yet.
    explicit FirstPaint(std::function<QWidget*()> window) : m_window(std::move(window)) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (e->type() == QEvent::Paint && w && m_window() && w->window() == m_window()) {
            std::printf("%s %.3f\n", kPaintedWord, g_loadMs);
            std::fflush(stdout);
            std::_Exit(0);
        }
        return false;
    }

private:
    std::function<QWidget*()> m_window;
};

QToolBar* barWith(QMainWindow& w, std::initializer_list<const char*> captions) {
    QToolBar* bar = new QToolBar(&w);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (const char* c : captions) bar->addAction(QString::fromLatin1(c));
    return bar;
}

int runBareWindow(QApplication& app) {
    QMainWindow w;
    w.resize(1016, 572);
    w.addToolBar(Qt::TopToolBarArea, barWith(w, {"Add Camera", "Take Control"}));
    w.addToolBarBreak();
    QToolBar* control = barWith(w, {"Hook Reports", "Hook Images", "Turbo Live", "Photometry", "Learn", "ROI"});
    w.addToolBar(Qt::TopToolBarArea, control);
    control->hide();
    w.addToolBar(Qt::RightToolBarArea,
                 barWith(w, {"Terminal", "Reports", "Advanced", "Charts", "Filmstrip", "Network"}));
    w.setCentralWidget(new QLabel(&w));
    w.statusBar()->setMinimumHeight(61);
    FirstPaint watch([&w]() -> QWidget* { return &w; });
    app.installEventFilter(&watch);
    w.show();
    return app.exec();
}

int runMainProgram(QApplication& app) {
    nvforms::ProgramSession session;
    nvforms::QtClock clock;
    nvforms::setClock(&clock);
    zelkova::PrepareProgramState();
    // Watched from before the window exists: its load shows it.
    FirstPaint watch([]() -> QWidget* { return zelkova::g_MainForm.data(); });
    app.installEventFilter(&watch);
    const Clock::time_point begin = Clock::now();
    zelkova::ShowMainWindow();
    g_loadMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    return app.exec();
}

int runChild(int argc, char** argv, const std::string& mode) {
    QApplication app(argc, argv);
    return mode == "bare" ? runBareWindow(app) : runMainProgram(app);
}

// ---- the parent ----

bool registerServers(const std::string& folder) {
    for (const char* module : {"libtamsyn.so", "libzktalreghelper.so"}) {
        if (FAILED(nvcom::callModuleEntry(folder + "/" + module, "DllRegisterServer"))) {
            std::fprintf(stderr, "zelkova_bench_cold_start: cannot register %s/%s\n", folder.c_str(), module);
            return false;
        }
    }
    return true;
}

void storeOpenWindows(const char* names) {
    nvcom::ComPtr<_CRegHelper> store;
    if (FAILED(nvcom::createByClsid(CLSID_CRegHelper, &store))) return;
    store->Create(nvcom::Bstr(zelkova::kAppName));
    store->SetAppSetting(nvcom::Bstr("UpWindows"), nvcom::Bstr(names), nvcom::Bstr("Window Metrics"));
    store->FlushAllValues();
}

struct StartTime {
    double ms = -1;      // from the child's start to its first paint; negative when it never painted
    double loadMs = -1;  // the main window made and loaded, within it; negative for the bare window
};

StartTime timeStart(const std::string& self, const char* mode) {
    const std::string command = "'" + self + "' --child " + mode + " 2>/dev/null";
    const Clock::time_point begin = Clock::now();
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return {};
    char line[64] = {};
    char word[16] = {};
    double loadMs = -1;
    const bool painted = std::fgets(line, sizeof line, child) &&
                         std::sscanf(line, "%15s %lf", word, &loadMs) == 2 && std::string(word) == kPaintedWord;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    ::pclose(child);
    return painted ? StartTime{ms, loadMs} : StartTime{};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child") return runChild(argc, argv, argv[2]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    const std::string runtime = tempDir("zelkova-bench-rt");
    const std::string registry = tempDir("zelkova-bench-reg");
    ::setenv("NORVALE_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("NORVALE_REGISTRY_DIR", registry.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testsupport::useFreeDiscoveryPort();
    const std::string folder = programFolder();
    if (!registerServers(folder)) return 1;
    nvreg::setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale", "ZkSplashEnabled", "0");

    const std::string self = folder + "/zelkova_bench_cold_start";
    std::vector<std::vector<double>> times(std::size(kStarts)), loads(std::size(kStarts));
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < std::size(kStarts); ++i) {
            if (kStarts[i].upWindows) storeOpenWindows(kStarts[i].upWindows);
            const StartTime t = timeStart(self, kStarts[i].mode);
            if (t.ms < 0) {
                std::fprintf(stderr, "zelkova_bench_cold_start: %s did not paint\n", kStarts[i].label);
                continue;
            }
            times[i].push_back(t.ms);
            if (t.loadMs >= 0) loads[i].push_back(t.loadMs);
        }
    }
    const double bare = median(times[0]);
    std::printf("cold start to first paint, median of %d rounds (aim: %.0f ms)\n", rounds, kAimMs);
    for (size_t i = 0; i < std::size(kStarts); ++i) {
        const double m = median(times[i]);
        std::printf("  %-32s %8.1f ms", kStarts[i].label, m);
        if (i > 0 && bare > 0) std::printf("   %.2f x the bare window", m / bare);
        if (!loads[i].empty()) std::printf("   (window made and loaded: %.1f ms)", median(loads[i]));
        std::printf("%s\n", m <= kAimMs ? "" : "   above the aim");
    }
    const std::string cleanup = "rm -rf '" + runtime + "' '" + registry + "'";
    (void)!std::system(cleanup.c_str());
    return 0;
}
