// The filmstrip recorder against a simulated network camera: its load (caption, filter, buttons),
// the filter list rebuilt by a verification broadcast of another window (its own ignored), the
// records each filter keeps, "stop" dropping records until "go", recording one file per kept
// record with an image (read back by Pillow and libtiff's tools) in the preferred format, a failed
// save told in a box once a recording run and on the debug channel, with recording going on, and
// the record button blinking on the clock.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QToolButton>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "forms/core/manualclock.h"
#include "forms/eventloop.h"
#include "forms/form.h"
#include "forms/lists.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/window_testing.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "imageview/DvImageView.h"
#include "kit/connection.h"
#include "kit/eventadaptor.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/mainwindow/filmstrip.h"
#include "programs/zelkova/mainwindow/monitorwindows.h"
#include "programs/zelkova/tests/camerabuttons_testing.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "sim/camera.h"
#include "tamsyn/IDvCycleReportCollection.h"
#include "tamsyn/IDvReportConnection.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/privatenet.h"

namespace {

using zelkova::FilmstripRecorder;

constexpr const char* kCameraAddress = "127.0.0.2";
constexpr int kImageWidth = 64;
constexpr int kImageHeight = 48;

// A network camera on 127.0.0.2 that sends only the records a test pushes.
camsim::CameraConfig networkCamera() {
    camsim::CameraConfig cfg;
    cfg.address = kCameraAddress;
    cfg.name = "FILMCAM";
    cfg.announceIntervalMs = 0;
    return cfg;
}

enum class Grade { None, NotEnabled, Status };

// A record of cycle `cycle`: passed or not, decoded or not, with an image or without, and a
// verification block (AIM) whose status is `status` when graded.
camsim::CycleRecord record(int cycle, bool passed, bool withImage = true, bool decoded = true,
                           Grade grade = Grade::None, int status = 0) {
    camsim::CycleRecord r = camsim::sampleRecord(grade == Grade::None ? camsim::kVerifyNone : camsim::kVerifyAIM,
                                                 withImage ? kImageWidth : 0, withImage ? kImageHeight : 0);
    r.CountCycle = cycle;
    r.CountTrigger = cycle;
    r.Passed = passed ? 1 : 0;
    r.Decoded = decoded ? 1 : 0;
    if (grade == Grade::NotEnabled) r.VerifyFlag = 1;  // the block without the verification bit
    r.verify.Status.currentStatus = status;
    return r;
}

// The recorder opened as the program has it (the one instance by its name, shown), on a stepped
// clock with scripted prompts and the program's settings store, following the camera in focus.
class Recorder {
public:
    Recorder() {
        nvforms::InstallEventLoopBridge();
        nvforms::setClock(&m_clock);
        zelkova::g_RegHelper = zelkovatest::freshStore();
    }
    ~Recorder() {
        m_probe.unadvise();
        if (m_form) m_form->Unload();
        windowtest::qtPumpUntil([&] { return m_form.isNull(); }, zelkovatest::kBudgetMs);
        focus("");
        zelkova::ReleaseProgramState();
        nvforms::setClock(nullptr);
        nvforms::RemoveEventLoopBridge();
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void open() {
        zelkova::RegisterFilmstripRecorder();
        const QString name = QString::fromLatin1(zelkova::kFilmstripName);
        m_form = dynamic_cast<FilmstripRecorder*>(zelkova::LoadMonitorWindow(name));
        ASSERT_NE(m_form, nullptr);
        m_form->Show();
        QObject::connect(&m_probe, &zelkit::EventAdaptor::event, [this](int id, const QVariantList&) {
            if (id == zelkit::DISPID_OnNewRecord) ++m_records;
        });
        ASSERT_EQ(m_probe.advise(m_form->imageConnection(), IID___ImageConnection), S_OK);
    }
    // Makes the camera of that name the coordinator's focus ("" none); the window follows it.
    static void focus(const std::string& name) {
        nvcom::ComPtr<IDvCoordinator> coord;
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvCoordinator, &coord), S_OK);
        coord->DeviceFocusSet(nvcom::Bstr(name), nvcom::Bstr(""), nvcom::Bstr(""));
    }
    // Follows the camera at kCameraAddress, whose image link then sends every record pushed (the
    // link's own rate limit of two a second is lifted, as a test pushes faster).
    void follow(camsim::Camera& cam) {
        focus(kCameraAddress);
        nvcom::ComPtr<IDvImageConnection> images;
        ASSERT_EQ(m_form->imageConnection()->get_ImageConnection(images.put()), S_OK);
        ASSERT_TRUE(images);
        ASSERT_EQ(images->put_MaxRate(0), S_OK);
        const auto rateRecords = [&cam] {
            int n = 0;
            for (const camsim::ControlLogEntry& e : cam.controlLog())
                n += e.link == camsim::Link::Image && e.record.code == camsim::REPREQ_MAX_RATE;
            return n;
        };
        ASSERT_TRUE(cam.waitFor([&] { return rateRecords() >= 2 && cam.streamState(camsim::Link::Image).maxRate == 0; },
                                zelkovatest::kBudgetMs));
    }
    // The camera sends the record; true once the window's image link delivered it.
    bool push(camsim::Camera& cam, const camsim::CycleRecord& rec) {
        const long before = m_records;
        cam.pushRecord(rec);
        return windowtest::qtPumpUntil([&] { return m_records > before; }, zelkovatest::kBudgetMs);
    }
    // A broadcast from another wrapper of the process.
    static void broadcast(const std::string& sender, const std::string& message) {
        nvcom::ComPtr<_CommandConnection> conn;
        ASSERT_EQ(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_, conn.putVoid()),
                  S_OK);
        ASSERT_EQ(conn->BroadcastMessage(nvcom::Bstr(sender), nvcom::Bstr(message), nvcom::Bstr("")), S_OK);
    }

    FilmstripRecorder& form() const { return *m_form; }
    nvforms::ManualClock& clock() { return m_clock; }
    nvforms::ScriptedPrompter& prompts() { return m_prompts; }
    nvforms::ComboBox& filter() const { return *m_form->findChild<nvforms::ComboBox*>(QStringLiteral("Filter")); }
    nvforms::Toolbar& toolbar() const { return *m_form->findChild<nvforms::Toolbar*>(QStringLiteral("Toolbar1")); }
    nvforms::Button& button(const char* key) const { return *toolbar().Buttons(key); }
    // The user's click on a toolbar button.
    void press(const char* key) { button(key).widget()->click(); }
    nvforms::TimerControl& recTimer() const {
        return *m_form->findChild<nvforms::TimerControl*>(QStringLiteral("RecTimer"));
    }
    tamsynui::DvImageView& strip() const {
        return *m_form->findChild<tamsynui::DvImageView*>(QStringLiteral("ImageCtl"));
    }
    // The cycle counts the strip shows, newest first.
    std::vector<long> stripCycles() const {
        std::vector<long> out;
        nvcom::ComPtr<IDvCycleReportCollection> records;
        const nvforms::ComRef list = strip().Records();
        if (!list || FAILED(list->QueryInterface(IDvCycleReportCollection::IID_, records.putVoid()))) return out;
        LONG n = 0;
        records->get_Count(&n);
        for (LONG i = 1; i <= n; ++i) {
            nvcom::ComPtr<IDvCycleReport> r;
            LONG cycle = 0;
            if (SUCCEEDED(records->get_Item(nvcom::Variant(i), r.put())) && r) r->get_CountCycle(&cycle);
            out.push_back(cycle);
        }
        return out;
    }
    std::vector<std::string> filterTexts() const {
        std::vector<std::string> out;
        for (int i = 0; i < filter().ListCount(); ++i) out.push_back(filter().List(i).toStdString());
        return out;
    }
    // Selects the filter entry of that text as the user does.
    void choose(const std::string& text) {
        for (int i = 0; i < filter().ListCount(); ++i)
            if (filter().List(i).toStdString() == text) filter().setListIndex(i);
        ASSERT_EQ(filter().Text().toStdString(), text);
    }

private:
    nvforms::ManualClock m_clock;
    nvforms::ScriptedPrompter m_prompts;
    zelkovatest::CleanRegistry m_registry;
    QPointer<FilmstripRecorder> m_form;
    zelkit::EventAdaptor m_probe;
    long m_records = 0;
};

const std::vector<std::string> kPassFailTexts = {"Passed + Failed", "Failed Only", "Passed Only"};
const std::vector<std::string> kVerificationTexts = {
    "Verify Good, Fair, Poor, Failed", "Verify Good, Fair, Poor", "Verify Good, Fair", "Verify Good", "Verify Fair",
    "Verify Poor", "Verify Failed", "Verify Poor, Failed", "Verify Fair, Poor, Failed"};

std::string imageOf(const nvforms::Button& b) { return b.Image().key().toStdString(); }

// Format, size and mode of an image file as Pillow reads it ("TIFF 64x48 L").
std::string pillowDescription(const std::string& path) {
    std::string out;
    const std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                            "print(im.format, '%dx%d' % im.size, im.mode)\" '" + path + "' 2>&1";
    if (testsupport::run(cmd, &out) != 0) return "unreadable: " + out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> out;
    for (const QString& name : QDir(QString::fromStdString(folder)).entryList(QDir::Files, QDir::Name))
        out.push_back(name.toStdString());
    return out;
}

// The window as a user sees it, written to $NORVALE_TEST_SHOTS when that is set.
void saveShot(QWidget& window, const char* name) {
    const char* shots = std::getenv("NORVALE_TEST_SHOTS");
    if (!shots) return;
    window.resize(900, window.height());
    windowtest::qtPumpUntil([] { return false; }, 200);
    window.grab().save(QString::fromLocal8Bit(shots) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

TEST(FilmstripRecorder, LoadShowsThePassFailFilterAndARunningStrip) {
    ASSERT_TRUE(zelkovatest::registerServers());
    Recorder rec;
    rec.open();
    FilmstripRecorder& f = rec.form();
    EXPECT_EQ(f.Caption().toStdString(), "- Filmstrip Recorder");
    EXPECT_EQ(rec.filterTexts(), kPassFailTexts);
    EXPECT_EQ(rec.filter().ListIndex(), 0);
    EXPECT_EQ(f.filter(), (zelkova::FilmstripFilter{true, true, false, false, false, false}));
    EXPECT_TRUE(rec.strip().FilmstripMode());
    EXPECT_FALSE(f.recording());
    EXPECT_FALSE(f.stopped());
    EXPECT_FALSE(rec.recTimer().Enabled());
    EXPECT_EQ(rec.recTimer().Interval(), 850);
    EXPECT_EQ(f.Left(), 0);
    struct Look {
        const char* key;
        int value;
        const char* image;
    };
    for (const Look& l : {Look{"go", nvforms::tbrPressed, "go-lit"}, Look{"stop", nvforms::tbrUnpressed, "stop"},
                          Look{"record", nvforms::tbrUnpressed, "rec"},
                          Look{"folder", nvforms::tbrUnpressed, "folder"}}) {
        EXPECT_EQ(rec.button(l.key).Value(), l.value) << l.key;
        EXPECT_EQ(imageOf(rec.button(l.key)), l.image) << l.key;
    }
    // The filter sits over the toolbar's placeholder, as wide as it.
    EXPECT_EQ(rec.filter().Left(), rec.button("filter").Left());
    EXPECT_EQ(rec.button("filter").Width(), rec.filter().Width());
    EXPECT_EQ(rec.strip().y(), rec.toolbar().height());
    saveShot(f, "filmstrip_load");
}

TEST(FilmstripRecorder, AVerificationBroadcastOfAnotherWindowRebuildsTheListAndClearsTheStrip) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(zelkovatest::registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    Recorder rec;
    rec.open();
    rec.follow(cam);
    ASSERT_TRUE(rec.push(cam, record(1, true)));
    ASSERT_EQ(rec.stripCycles(), std::vector<long>{1});

    struct Step {
        int16_t level;
        bool verificationOn;
        const char* sender;
        const char* message;
        const std::vector<std::string>& texts;
        bool cleared;
    };
    const Step steps[] = {
        // The window's own broadcast is not for it.
        {5, true, zelkova::kFilmstripName, "VERIFICATION_ON", kPassFailTexts, false},
        // Another message changes nothing.
        {5, true, "Symbology", "UPDATEIO", kPassFailTexts, false},
        {5, true, "Symbology", "VERIFICATION_ON", kVerificationTexts, true},
        // Below level 4 the pass/fail entries come back, whatever the setting.
        {3, true, "BasicPhotometry", "VERIFICATION_ON", kPassFailTexts, true},
        {4, true, "Symbology", "VERIFICATION_ON", kVerificationTexts, true},
        {9, false, "Symbology", "VERIFICATION_OFF", kPassFailTexts, true},
    };
    long cycle = 1;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.sender) + " " + s.message + " level " + std::to_string(s.level));
        zelkova::g_FirmwareLevel = s.level;
        zelkova::g_VerificationOn = s.verificationOn;
        const std::vector<long> before = rec.stripCycles();
        Recorder::broadcast(s.sender, s.message);
        EXPECT_EQ(rec.filterTexts(), s.texts);
        EXPECT_EQ(rec.filter().ListIndex(), 0);
        EXPECT_EQ(rec.stripCycles(), s.cleared ? std::vector<long>{} : before);
        // The first entry's flags hold: everything is kept again.
        ASSERT_TRUE(rec.push(cam, record(++cycle, false)));
        EXPECT_EQ(rec.stripCycles().front(), cycle);
    }
    // A connection reset (the focus leaves the camera) looks again, as the main window has set the
    // camera's facts meanwhile.
    zelkova::g_FirmwareLevel = 6;
    zelkova::g_VerificationOn = true;
    Recorder::focus("");
    EXPECT_EQ(rec.filterTexts(), kVerificationTexts);
    EXPECT_EQ(rec.stripCycles(), std::vector<long>{});
}

TEST(FilmstripRecorder, EachFilterKeepsItsRecordsFromTheCamera) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(zelkovatest::registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    Recorder rec;
    rec.open();
    rec.follow(cam);
    // The records of every case, in this order: passed, failed, good, fair, poor, graded 4, not
    // decoded, not verified (good in the block), good but failed.
    const std::vector<camsim::CycleRecord> records = {
        record(1, true),
        record(2, false),
        record(3, true, true, true, Grade::Status, 3),
        record(4, true, true, true, Grade::Status, 2),
        record(5, true, true, true, Grade::Status, 1),
        record(6, true, true, true, Grade::Status, 4),
        record(7, true, true, false, Grade::Status, 3),
        record(8, true, true, true, Grade::NotEnabled, 3),
        record(9, false, true, true, Grade::Status, 3),
    };
    struct Case {
        bool verification;
        const char* entry;
        std::vector<long> kept;  // newest first
    };
    const std::vector<Case> cases = {
        {false, "Passed + Failed", {9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {false, "Failed Only", {9, 2}},
        {false, "Passed Only", {8, 7, 6, 5, 4, 3, 1}},
        {true, "Verify Good", {9, 3}},
        {true, "Verify Fair", {4}},
        {true, "Verify Poor", {5}},
        {true, "Verify Failed", {9, 8, 7, 6, 2, 1}},
        {true, "Verify Good, Fair, Poor", {9, 5, 4, 3}},
        {true, "Verify Fair, Poor, Failed", {9, 8, 7, 6, 5, 4, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        zelkova::g_FirmwareLevel = 5;
        zelkova::g_VerificationOn = c.verification;
        Recorder::broadcast("Symbology", c.verification ? "VERIFICATION_ON" : "VERIFICATION_OFF");
        rec.choose(c.entry);
        rec.strip().ClearRecords();
        for (const camsim::CycleRecord& r : records) ASSERT_TRUE(rec.push(cam, r));
        EXPECT_EQ(rec.stripCycles(), c.kept);
    }
    saveShot(rec.form(), "filmstrip_verification");
}

TEST(FilmstripRecorder, StopDropsRecordsUntilGo) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(zelkovatest::registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    testsupport::TempDir folder;
    zelkova::g_ImageSaveDirectory = folder.path();
    Recorder rec;
    rec.open();
    rec.follow(cam);
    rec.press("record");
    ASSERT_TRUE(rec.push(cam, record(1, true)));

    rec.press("stop");
    EXPECT_TRUE(rec.form().stopped());
    EXPECT_EQ(rec.button("stop").Value(), nvforms::tbrPressed);
    EXPECT_EQ(imageOf(rec.button("stop")), "stop-lit");
    EXPECT_EQ(rec.button("go").Value(), nvforms::tbrUnpressed);
    EXPECT_EQ(imageOf(rec.button("go")), "go");
    ASSERT_TRUE(rec.push(cam, record(2, true)));
    ASSERT_TRUE(rec.push(cam, record(3, false)));
    EXPECT_EQ(rec.stripCycles(), std::vector<long>{1}) << "the strip keeps what it shows";
    EXPECT_EQ(filesIn(folder.path()).size(), 1u) << "nothing saved while stopped";

    rec.press("go");
    EXPECT_FALSE(rec.form().stopped());
    EXPECT_EQ(imageOf(rec.button("go")), "go-lit");
    EXPECT_EQ(imageOf(rec.button("stop")), "stop");
    ASSERT_TRUE(rec.push(cam, record(4, true)));
    EXPECT_EQ(rec.stripCycles(), (std::vector<long>{4, 1}));
}

TEST(FilmstripRecorder, RecordingWritesOneFilePerKeptRecordWithAnImage) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(zelkovatest::registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    testsupport::TempDir folder;
    zelkova::g_ImageSaveDirectory = folder.path();
    Recorder rec;
    rec.open();
    rec.follow(cam);
    rec.choose("Passed Only");
    ASSERT_TRUE(rec.push(cam, record(41, true))) << "not recording yet";
    rec.press("record");
    ASSERT_TRUE(rec.form().recording());
    ASSERT_TRUE(rec.push(cam, record(42, true)));
    ASSERT_TRUE(rec.push(cam, record(43, false))) << "not kept";
    ASSERT_TRUE(rec.push(cam, record(44, true, false))) << "no image";
    ASSERT_TRUE(rec.push(cam, record(1234567890, true)));
    EXPECT_EQ(rec.stripCycles(), (std::vector<long>{1234567890, 44, 42, 41}));

    nvcom::ComPtr<IDvDevice> device;
    ASSERT_EQ(rec.form().imageConnection()->get_Device(device.put()), S_OK);
    nvcom::Bstr name;
    ASSERT_EQ(device->get_Name(name.put()), S_OK);
    const std::string camera = name.str();
    ASSERT_FALSE(camera.empty());
    EXPECT_EQ(filesIn(folder.path()),
              (std::vector<std::string>{camera + "_000000042.tif", camera + "_1234567890.tif"}));
    for (const std::string& file : filesIn(folder.path())) {
        EXPECT_EQ(pillowDescription(folder.file(file)), "TIFF 64x48 L") << file;
        std::string info;
        EXPECT_EQ(testsupport::run("/usr/bin/tiffinfo '" + folder.file(file) + "' 2>&1", &info), 0) << info;
        EXPECT_NE(info.find("Image Width: 64 Image Length: 48"), std::string::npos) << info;
    }

    // The preference "bmp" (in any case) makes the next files bitmaps.
    ASSERT_EQ(zelkova::g_RegHelper->SetAppSetting(nvcom::Bstr("ImageSaveFormat"), nvcom::Bstr("bmp"),
                                                  nvcom::Bstr("General")),
              S_OK);
    ASSERT_TRUE(rec.push(cam, record(45, true)));
    EXPECT_EQ(pillowDescription(folder.file(camera + "_000000045.bmp")), "BMP 64x48 L");
    EXPECT_EQ(filesIn(folder.path()).size(), 3u);
    saveShot(rec.form(), "filmstrip_recording");
}

// Recording into a folder that cannot be (one under a regular file): the failed save is told in a
// box once a recording run and on the debug channel each time; recording goes on, and the next run
// tells again.
TEST(FilmstripRecorder, AFailedSaveIsToldOnceARunAndRecordingGoesOn) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(zelkovatest::registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    testsupport::TempDir folder;
    tamsyntest::DebugCatcher debug;
    Recorder rec;
    rec.open();
    rec.follow(cam);
    rec.press("record");
    std::ofstream(folder.file("plain")) << "a file, not a folder\n";
    const std::string unusable = folder.file("plain") + "/images";
    const std::string imageFolder = zelkova::g_ImageSaveDirectory;
    zelkova::g_ImageSaveDirectory = unusable;
    rec.prompts().expectMessage(nvforms::vbOK).style(nvforms::vbExclamation);
    ASSERT_TRUE(rec.push(cam, record(7, true)));
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return debug.contains("image not saved"); }, zelkovatest::kBudgetMs))
        << debug.texts().size() << " texts";
    rec.prompts().checkAllAsked();
    ASSERT_EQ(rec.prompts().asked().size(), 1u);
    const std::string told = rec.prompts().asked().back().text;
    EXPECT_EQ(told.rfind("The image could not be saved as " + unusable + "/", 0), 0u) << told;
    EXPECT_NE(told.find("Recording goes on"), std::string::npos) << told;
    EXPECT_TRUE(debug.contains(unusable));
    EXPECT_TRUE(rec.form().recording());
    EXPECT_EQ(rec.button("record").Value(), nvforms::tbrPressed);

    ASSERT_TRUE(rec.push(cam, record(8, true)));
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return debug.count("image not saved") >= 2; }, zelkovatest::kBudgetMs));
    EXPECT_EQ(rec.prompts().asked().size(), 1u) << "told once a run";

    rec.press("record");
    rec.press("record");
    rec.prompts().expectMessage(nvforms::vbOK).style(nvforms::vbExclamation);
    ASSERT_TRUE(rec.push(cam, record(9, true)));
    rec.prompts().checkAllAsked();
    EXPECT_EQ(rec.prompts().asked().size(), 2u) << "a new run tells again";

    zelkova::g_ImageSaveDirectory = folder.path();
    ASSERT_TRUE(rec.push(cam, record(10, true)));
    const std::vector<std::string> files = filesIn(folder.path());
    ASSERT_EQ(files.size(), 2u) << "the image of cycle 10 beside the plain file";
    EXPECT_NE(files[0].find("_000000010.tif"), std::string::npos) << files[0];
    EXPECT_EQ(rec.stripCycles(), (std::vector<long>{10, 9, 8, 7}));
    EXPECT_EQ(rec.prompts().asked().size(), 2u);
    zelkova::g_ImageSaveDirectory = imageFolder;
}

TEST(FilmstripRecorder, TheRecordButtonBlinksOnTheClockWhileRecordingAndRunning) {
    ASSERT_TRUE(zelkovatest::registerServers());
    Recorder rec;
    rec.open();
    rec.press("record");
    EXPECT_TRUE(rec.form().recording());
    EXPECT_TRUE(rec.recTimer().Enabled());
    EXPECT_EQ(rec.button("record").Value(), nvforms::tbrPressed);
    struct Tick {
        const char* press;  // a button pressed before the tick, or nullptr
        int ms;
        const char* image;
    };
    const Tick ticks[] = {
        {nullptr, 0, "rec-lit"},   {nullptr, 849, "rec-lit"}, {nullptr, 1, "rec-red"},
        {nullptr, 850, "rec-lit"}, {nullptr, 850, "rec-red"},
        {"stop", 0, "rec-lit"},  // the states are set again: a red light goes back to lit
        {nullptr, 1700, "rec-lit"},  // no blinking while stopped
        {"go", 850, "rec-red"},
        {"record", 0, "rec"},  // recording off
        {nullptr, 1700, "rec"},
    };
    for (const Tick& t : ticks) {
        if (t.press) rec.press(t.press);
        rec.clock().advance(t.ms);
        EXPECT_EQ(imageOf(rec.button("record")), t.image) << (t.press ? t.press : "") << " +" << t.ms;
    }
    EXPECT_FALSE(rec.form().recording());
    EXPECT_FALSE(rec.recTimer().Enabled());
    // "folder" does nothing.
    rec.press("folder");
    EXPECT_FALSE(rec.form().recording());
    EXPECT_FALSE(rec.form().stopped());
}

}  // namespace

namespace {

// The filter list of the filmstrip recorder that the main window shows, started as the user starts
// the program with the camera FILMCAM (verifying, of the newest level) on its camera toolbar: opened
// from the view toolbar once the camera is chosen, or reopened at start (it was open at the last
// end) and the camera chosen then.
std::vector<std::string> filterListOfTheProgram(bool reopenedAtStart) {
    std::vector<std::string> texts;
    zelkovatest::CleanRegistry registry;
    zelkovatest::setMachineValue("ZkSplashEnabled", "0");
    camsim::CameraConfig cfg = networkCamera();
    cfg.level = 10;
    camsim::Camera cam(cfg);
    EXPECT_TRUE(cam.start());
    cam.setSetting("VERIFY", "AIM");
    zelkovatest::storeValues("Cameras", {{"NumCameras", "1"}, {"1", kCameraAddress}});
    if (reopenedAtStart)
        zelkovatest::storeValues("Window Metrics", {{"UpWindows", "BasicInterface;FilmstripRecorder"}});
    zelkovatest::Program program;
    program.start();
    zelkovatest::click(zelkovatest::buttonCaptioned(kCameraAddress));
    EXPECT_TRUE(windowtest::qtPumpUntil(
        [] { return zelkovatest::connectionFlag(&_ImageConnection::get_IsConnected); }, zelkovatest::kBudgetMs));
    if (!reopenedAtStart) {
        auto* view = program.main().findChild<nvforms::Toolbar*>(QStringLiteral("ViewToolbar"));
        view->Buttons("filmstrip")->widget()->click();
    }
    auto* filmstrip =
        dynamic_cast<FilmstripRecorder*>(nvforms::Forms::find(QString::fromLatin1(zelkova::kFilmstripName)));
    EXPECT_NE(filmstrip, nullptr);
    if (!filmstrip) return texts;
    const auto* filter = filmstrip->findChild<nvforms::ComboBox*>(QStringLiteral("Filter"));
    const auto read = [&] {
        texts.clear();
        for (int i = 0; filter && i < filter->ListCount(); ++i) texts.push_back(filter->List(i).toStdString());
        return texts;
    };
    // What the window still has to hear of the camera may come after the connection.
    windowtest::qtPumpUntil([&] { return read() == kVerificationTexts; }, zelkovatest::kBudgetMs);
    program.prompts().checkAllAsked();
    return texts;
}

}  // namespace

// The filter list follows the camera chosen the same way whether the window was opened from the
// view toolbar or reopened at start before the camera was chosen.
TEST(FilmstripRecorder, TheFilterListIsTheSameOpenedFromTheToolbarAndReopenedAtStart) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(zelkovatest::registerServers());
    EXPECT_EQ(filterListOfTheProgram(false), kVerificationTexts) << "opened from the view toolbar";
    EXPECT_EQ(filterListOfTheProgram(true), kVerificationTexts) << "reopened at start";
}
