// normalize_bench_run
//
// The normalization run as an operator meets it: the utility's main window (offscreen) against
// the simulator's photometric camera on loopback (127.0.0.58, the camera's standard ports), the
// run's pauses on the real clock. Hardware 0 (the camera's own light) and hardware 10 (ten
// channels). For each light: the images of each search, the values stored and the means of its
// last image; then the images and the wall time of the run, and how much of that time the run's
// pauses (500 ms after the trigger mode and after each light switch, 50 ms before and after each
// image) take. Printed; nothing fails on a figure. Arguments: the hardware types to run.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "forms/eventloop.h"
#include "forms/form.h"
#include "forms/prompter.h"
#include "forms/qtclock.h"
#include "kit/cameradropdown.h"
#include "platform/com/cocreate.h"
#include "programs/normalize/appstate.h"
#include "programs/normalize/frmmain.h"
#include "sim/camsim.h"
#include "testsupport/privatenet.h"
#include "testsupport/testmain_folders.h"
#include "testsupport/testsupport.h"

namespace {

using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point t) {
    return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

// The program's clock, with the time its pauses take added up: every wait of some length is one
// of the run's own pauses (a wait for a reply or an image waits on its event and looks at the
// clock with no time to pass).
class CountingClock final : public nvforms::Clock {
public:
    std::int64_t now() const override { return m_clock.now(); }
    TimerId startTimer(int ms, bool singleShot, std::function<void()> fn) override {
        return m_clock.startTimer(ms, singleShot, std::move(fn));
    }
    void stopTimer(TimerId id) override { m_clock.stopTimer(id); }
    void wait(int ms) override {
        const auto start = Steady::now();
        m_clock.wait(ms);
        if (ms > 0) pausedMs += msSince(start);
    }
    double pausedMs = 0;

private:
    nvforms::QtClock m_clock;
};

// Every box answered with OK, its first line printed.
class OkPrompter final : public nvforms::Prompter {
public:
    int message(const nvforms::MessageRequest& r) override {
        std::printf("  box: %s\n", r.text.substr(0, r.text.find('\r')).c_str());
        return nvforms::vbOK;
    }
    nvforms::InputAnswer input(const nvforms::InputRequest&) override { return {}; }
    nvforms::FileAnswer openFile(const nvforms::FileRequest&) override { return {}; }
    nvforms::FileAnswer saveFile(const nvforms::FileRequest&) override { return {}; }
    nvforms::FolderAnswer chooseFolder(const nvforms::FolderRequest&) override { return {}; }
    nvforms::ColorAnswer chooseColor(const nvforms::ColorRequest&) override { return {}; }
    nvforms::FontAnswer chooseFont(const nvforms::FontRequest&) override { return {}; }
    nvforms::PrinterAnswer choosePrinter(const nvforms::PrinterRequest&) override { return {}; }
};

bool pumpUntil(const std::function<bool()>& done, int budgetMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (t.elapsed() > budgetMs) return false;
    }
    return true;
}

void runOnce(int lights, CountingClock& clock) {
    std::printf("\nhardware %d\n", lights);
    camsim::CameraConfig cfg;
    cfg.address = "127.0.0.58";
    cfg.name = "BENCH";
    cfg.announceIntervalMs = 0;
    cfg.record = camsim::sampleRecord(camsim::kVerifyNone, 0, 0);
    cfg.photometric = true;
    cfg.lights = lights;
    camsim::Camera cam(cfg);
    std::string err;
    if (!cam.start(&err)) {
        std::printf("  the camera does not start: %s\n", err.c_str());
        return;
    }
    normalize::ResetModule();
    QPointer<normalize::frmMain> f =
        nvforms::Forms::get<normalize::frmMain>(QString::fromLatin1(normalize::kMainFormName));
    auto* list = f->findChild<zelkit::CameraDropdown*>(QStringLiteral("CameraDropdown1"));
    emit list->CameraSelected(QString::fromStdString(cfg.address));
    const double pausedBefore = clock.pausedMs;
    const auto start = Steady::now();
    f->cmdCalibrate_Click();
    const double wallMs = msSince(start);
    const double pausedMs = clock.pausedMs - pausedBefore;
    const normalize::NormalizeCore& core = f->core();
    int lightImages = 0;
    for (const normalize::LightResult& r : core.results()) {
        std::string searches;
        int images = 0;
        for (const auto& [name, n] : r.searches) {
            searches += " " + name + " " + std::to_string(n);
            images += n;
        }
        lightImages += images;
        std::printf("  light %-6s %3d images (%s ); stored %s %s %s; dark mean %.2f, light mean %.2f\n",
                    normalize::LightName(r.light).c_str(), images, searches.c_str() + 1, r.coarseOffset.c_str(),
                    r.exposure.c_str(), r.gain.c_str(), r.last.darkMean, r.last.lightMean);
    }
    std::printf("  dark offset search before the lights: %d images\n", core.images() - lightImages);
    std::printf("  total: %d images, %.1f s wall time, of which %.1f s the run's pauses (%.1f s the rest)\n",
                core.images(), wallMs / 1000, pausedMs / 1000, (wallMs - pausedMs) / 1000);
    f->cmdClose_Click();
    pumpUntil([&] { return !f; }, 30000);
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::TestFolders folders;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    testsupport::useFreeDiscoveryPort();
    if (nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer") != S_OK) {
        std::fprintf(stderr, "the object model's server does not register\n");
        return 1;
    }
    nvforms::InstallEventLoopBridge();
    CountingClock clock;
    nvforms::setClock(&clock);
    OkPrompter prompts;
    nvforms::setPrompter(&prompts);
    normalize::RegisterNormalizeForms();
    std::printf("normalization run against the photometric camera (planning figure: about 51 images and 8 s\n"
                "for one light, 675 images and 80 s for ten)\n");
    // The hardware types to run, in order (default 0 and 10): "normalize_bench_run 10 10 10"
    // runs the ten-light normalization three times.
    std::vector<int> runs;
    for (int i = 1; i < argc; ++i) runs.push_back(std::atoi(argv[i]));
    if (runs.empty()) runs = {0, 10};
    for (int lights : runs) runOnce(lights, clock);
    nvforms::setClock(nullptr);
    return 0;
}
