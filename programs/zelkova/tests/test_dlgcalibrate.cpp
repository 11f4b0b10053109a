// The reflectance calibration dialog against a simulated camera: what it reads at opening for each
// light configuration and how the grid shows it, one calibration run's commands, each light's
// outcome from its calibration record, the first light's rule, the target boxes, the lines sent
// back at the end, and the "CALIBRATED" broadcast at Close.
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "forms/core/gridmodel.h"
#include "forms/gridview.h"
#include "programs/zelkova/tests/symbology_testing.h"
#include "programs/zelkova/verification/dlgcalibrate.h"

namespace {

using symbologytest::SymbologyTest;
using Lines = std::vector<std::string>;
using Row = std::vector<std::string>;

// Read with red in the lowest byte: 0x8080FF is red FF, green 80, blue 80, a light red.
constexpr unsigned kGreen = 0x80FF80, kRed = 0x8080FF;
// The order is the numbering: light i has name kNames[i - 1], grid row i when ten lights are
// shown, and entry i of g_CalTable. "D" is therefore light 2.
const char* const kNames[10] = {"90", "D", "45Q", "30T_NS", "30T_EW", "30Q", "30S_N", "30S_E", "30S_S", "30S_W"};

// The left side is taken by value, so chained sums build a new list and leave shared constants
// such as kShortRead as they are.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The questions for a configuration with a single light. None of them carries a light name, unlike
// the last two of each light in namedScan.
const Lines kShortRead = {"CELL_UNIT ?", "CONTRAST ?", "CAL_MEAN_LIGHT ?", "CALIBRATED_STRING ?", "CALIBRATED ?"};

// What the opening asks before the light scan: the saved selection and trigger, the targets, the
// own light's calibration, the configuration (and its alias item), every external light's.
Lines openingReads(const char* aliasItem) {
    Lines out = {"LIGHT_CTL ?", "TRIG ?", "TARGET_CALIB_CONTRAST ?", "TARGET_CALIB_REFLECTANCE ?", "CONTRASTCAL ?",
                 "XLIGHTCHANNELS ?"};
    // A null alias item means the configuration asks for no alias, as "2" does.
    if (aliasItem) out.push_back(std::string(aliasItem) + " ?");
    for (const char* n : kNames) out.push_back(std::string("XLIGHTCONTRASTCAL ") + n + " ?");
    out.push_back("trig c");  // the live images start
    out.push_back("LIGHT_CTL ?");
    return out;
}

// Each of the ten lights takes seven lines, and it is selected before its questions because
// CELL_UNIT, CONTRAST and CAL_MEAN_LIGHT name no light: their answers are those of the light
// selected at that moment.
Lines namedScan() {
    Lines out;
    for (const char* n : kNames) {
        const std::string name = n;
        out = out + Lines{"ILLUM OFF", "LIGHT_CTL " + name, "CELL_UNIT ?", "CONTRAST ?", "CAL_MEAN_LIGHT ?",
                          "CALIBRATED_STRING " + name + " ?", "CALIBRATED " + name + " ?"};
    }
    return out;
}

// Runs the dialog against a simulated camera and compares the lines the camera received, the grid
// and the global calibration table. A test starts the camera, opens the dialog, then calibrates or
// closes. Tests that loop over cases call TearDown and SetUp themselves to get a fresh camera for
// each one, so both must bear being called repeatedly.
class CalibrateDialog : public SymbologyTest {
public:
    void SetUp() override {
        SymbologyTest::SetUp();
        // These globals outlive a dialog; left alone, a pass or an alias from one case would show
        // up in the next.
        zelkova::g_Calibrated = false;
        zelkova::g_XLightAliasName.clear();
    }
    void TearDown() override {
        m_dialogProbe.unadvise();
        // The probe lives as long as the fixture while startCalibrationCamera connects to it for
        // each case. Without the disconnect, a second start would leave two handlers and one
        // broadcast would be recorded twice.
        QObject::disconnect(&m_dialogProbe, nullptr, nullptr, nullptr);
        m_dialogBroadcasts.clear();
        SymbologyTest::TearDown();
    }
    // The camera at level 9 with its light configuration, in focus and controlled by this computer.
    void startCalibrationCamera(const std::map<std::string, std::string>& settings) {
        startCamera(9, settings, true);
        // Connected before the advise below, so no event can come in unheard. Each broadcast is
        // kept as its first two arguments joined by a blank, such as "dlgCalibrate CALIBRATED".
        QObject::connect(&m_dialogProbe, &zelkit::EventAdaptor::event, [this](int id, const QVariantList& args) {
            if (id == zelkit::DISPID_OnBroadcastMessage && args.size() >= 2)
                m_dialogBroadcasts.push_back(args.at(0).toString().toStdString() + " " +
                                             args.at(1).toString().toStdString());
        });
        // A failed assertion here leaves this helper only, not the test that called it.
        ASSERT_EQ(m_dialogProbe.advise(m_command.get(), IID___CommandConnection), S_OK);
    }
    // The opening's questions have gone out by the time this returns; callers compare the sent
    // lines straight away.
    zelkova::dlgCalibrate& openDialog() {
        m_dlg = nvforms::Forms::LoadNew<zelkova::dlgCalibrate>(QStringLiteral("dlgCalibrate"));
        m_dlg->Show();
        return *m_dlg;
    }
    // Looked up on each call, since a looping test replaces m_dlg for every case.
    const nvforms::GridModel& grid() const {
        return m_dlg->findChild<nvforms::GridView*>(QStringLiteral("CalibrateGrid"))->model();
    }
    Row row(int r) const {
        Row out;
        for (int c = 0; c < 8; ++c) out.push_back(grid().TextMatrix(r, c));
        return out;
    }
    // The background of the first column is where a light's outcome shows as a colour.
    unsigned nameColour(int r) const { return grid().cell(r, 0).backColor; }
    template <class T>
    T* in(const char* name) const {
        T* c = m_dlg->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    size_t vtCount(size_t from) const {
        const Lines sent = sentSince(from);
        return static_cast<size_t>(std::count(sent.begin(), sent.end(), "vt 2"));
    }
    // Presses Calibrate. While every "vt 2" so far has had its `recordsPerTrigger` calibration
    // records looked at (0: none will come), a watcher moves the runtime's clock on, so a wait for
    // a record that will not come ends; onTrigger runs once for each "vt 2" the camera received.
    void calibrate(int recordsPerTrigger, const std::function<void()>& onTrigger = {}) {
        // The log position and the record count are taken before the button is pressed, so only
        // this run is counted. A test may calibrate several times in one dialog, whose record
        // counter goes on from the run before.
        const size_t from = logSize();
        size_t triggers = 0;
        const int seenBefore = m_dlg->calibrationRecordsSeen();
        QTimer watcher;
        watcher.setInterval(1);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            const size_t vts = vtCount(from);
            // Several triggers may have arrived since the last tick; the loop catches up so that
            // onTrigger still runs once for each.
            for (; triggers < vts; ++triggers)
                if (onTrigger) onTrigger();
            const int seen = m_dlg->calibrationRecordsSeen() - seenBefore;
            // With one record per trigger, after four "vt 2" and three records the clock stands
            // still, so the fourth light cannot time out before its record is looked at. With 0
            // the condition holds from the first trigger and the wait ends at once. Asking for at
            // least one trigger keeps the clock from moving before the run has sent any.
            if (vts > 0 && seen >= recordsPerTrigger * static_cast<int>(vts))
                m_clock.advance(zelkova::dlgCalibrate::kRecordWaitMs);
        });
        // Started first because press() returns only when the run is over; the timer fires while
        // the dialog waits inside it.
        watcher.start();
        in<nvforms::CommandButton>("CalibrateButton")->press();
    }

    zelkova::dlgCalibrate* m_dlg = nullptr;
    zelkit::EventAdaptor m_dialogProbe;
    Lines m_dialogBroadcasts;
};

TEST_F(CalibrateDialog, OpeningReadsEveryLightOfTheConfiguration) {
    TEST_PRIVATE_NETWORK();
    const Row empty(8, "");
    struct Case {
        const char* channels;
        Lines opening;
        std::map<int, Row> rows;  // row -> cells; rows not listed are empty
        std::map<int, unsigned> colours;
    };
    // Each light's numbers are built from its index (light 4: 114, 204, 24, 64), so a value read
    // for the wrong light stands out. Light 2 has its own exposure and gain, from the
    // XLIGHTCONTRASTCAL D setting below.
    auto tenRows = [](const char* first) {
        std::map<int, Row> rows;
        for (int i = 1; i <= 10; ++i) {
            // The status comes from flag and text together: flagged with an empty text is light 3,
            // flagged with a text shows that text (light 4), not flagged with an empty text is
            // light 6. Light 6 also shows 0 for R_cal in place of 66.
            const std::string status = i == 3   ? "Calibrated, Date Unknown"
                                       : i == 4 ? "Lab 3"
                                       : i == 6 ? "Recalibrate - Camera was Reset"
                                                : "Not calibrated";
            rows[i] = {i == 1 ? first : kNames[i - 1], i == 2 ? "10400" : "10500", i == 2 ? "240" : "250",
                       std::to_string(110 + i), std::to_string(200 + i), std::to_string(20 + i),
                       i == 6 ? "0" : std::to_string(60 + i), status};
        }
        return rows;
    };
    std::map<int, unsigned> tenColours;
    // The colour follows the flag alone: lights 3 and 4 are the two set to TRUE, with or without a
    // text.
    for (int i = 1; i <= 10; ++i) tenColours[i] = i == 3 || i == 4 ? kGreen : kRed;
    // "0" shows the camera's own light and "1" a single external one, each in row 1 only. "10" and
    // "2" both scan all ten names, but "2" asks for no alias, so its first row has an empty name.
    const Case cases[] = {
        {"0", openingReads("XLIGHTCHANNEL_0_ALIASNAME") + Lines{"ILLUM ON", "LIGHT_CTL OFF"} + kShortRead +
                  Lines{"LIGHT_CTL OFF"},
         {{1, {"Own", "10500", "250", "110", "200", "20", "60", "Not calibrated"}}}, {{1, kRed}}},
        {"1", openingReads("XLIGHTCHANNEL_1_ALIASNAME") + Lines{"ILLUM OFF", "LIGHT_CTL 90"} + kShortRead +
                  Lines{"LIGHT_CTL OFF"},
         {{1, {"Ring", "10500", "250", "111", "201", "21", "61", "Not calibrated"}}}, {{1, kRed}}},
        {"10", openingReads("XLIGHTCHANNEL_1_ALIASNAME") + namedScan() + Lines{"LIGHT_CTL OFF"}, tenRows("Ring"),
         tenColours},
        {"2", openingReads(nullptr) + namedScan() + Lines{"LIGHT_CTL OFF"}, tenRows(""), tenColours},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("XLIGHTCHANNELS ") + c.channels);
        // The framework has set up only once before the loop; its own TearDown at the end takes
        // care of the last case.
        TearDown();
        SetUp();
        // Both aliases are set in every case, so the name in row 1 proves which of the two was
        // asked for.
        startCalibrationCamera({{"XLIGHTCHANNELS", c.channels},
                                {"XLIGHTCHANNEL_0_ALIASNAME", "\"Own\""},
                                {"XLIGHTCHANNEL_1_ALIASNAME", "\"Ring\""},
                                {"XLIGHTCONTRASTCAL D", "75 10400 240"},
                                {"CALIBRATED 45Q", "TRUE"},
                                {"CALIBRATED_STRING 45Q", "\"\""},
                                {"CALIBRATED 30T_NS", "TRUE"},
                                {"CALIBRATED_STRING 30T_NS", "\"Lab 3\""},
                                {"CALIBRATED_STRING 30Q", "\"\""}});
        const size_t from = logSize();
        openDialog();
        // The whole list is compared, so an extra, missing or reordered line fails as well.
        EXPECT_EQ(sentSince(from), c.opening);
        EXPECT_EQ(m_dlg->Caption(), QStringLiteral("Reflectance Calibration"));
        EXPECT_EQ(row(0), (Row{"Light Angle", "ExposureTime", "Gain", "CellUnit", "ContrastMax", "ContrastMin",
                               "R_cal", "Status"}));
        const int widths[8] = {1300, 1300, 1300, 1300, 1300, 1300, 1300, 4000};
        for (int col = 0; col < 8; ++col) {
            EXPECT_EQ(grid().ColWidth(col), widths[col]) << col;
            EXPECT_TRUE(grid().cell(0, col).bold) << col;
        }
        // All ten rows are looked at, so with "0" and "1" rows 2 to 10 must be blank.
        for (int r = 1; r <= 10; ++r) {
            const auto it = c.rows.find(r);
            EXPECT_EQ(row(r), it == c.rows.end() ? empty : it->second) << "row " << r;
            const auto colour = c.colours.find(r);
            if (colour != c.colours.end()) {
                EXPECT_EQ(nameColour(r), colour->second) << "row " << r;
            }
        }
        EXPECT_EQ(in<nvforms::TextBox>("txtCalTargetContrast")->Text(), QStringLiteral("75"));
        EXPECT_EQ(in<nvforms::TextBox>("txtCalTargetReflectanceMax")->Text(), QStringLiteral("80"));
        // Pictures are saved only when the environment variable names a folder; the checks do not
        // depend on it.
        if (const char* dir = std::getenv("NORVALE_TEST_SHOTS"))
            m_dlg->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/dlgcalibrate_") +
                               QString::fromLatin1(c.channels) + QStringLiteral(".png"));
    }
}

// A pass's status text: the date and time of the record, "MMMM DD YYYY  hh:mm:ss".
bool isDateText(const std::string& text) {
    // The text has two blanks between year and time. The pattern is built once and kept for later
    // calls.
    static const QRegularExpression date(QStringLiteral(
        "^(January|February|March|April|May|June|July|August|September|October|November|December) "
        "[0-3][0-9] [0-9]{4}  [0-2][0-9]:[0-5][0-9]:[0-5][0-9]$"));
    return date.match(QString::fromStdString(text)).hasMatch();
}

TEST_F(CalibrateDialog, OneRunSendsTheTargetsAndStoresEachLightsText) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* channels;
        const char* selection;
        const char* flagQuery;
        int light;
    };
    // The light is the index into g_CalTable, 0 for the own light and 1 for the external one. The
    // grid shows either of them in row 1.
    const Case cases[] = {{"0", "LIGHT_CTL OFF", "CALIBRATED ?", 0}, {"1", "LIGHT_CTL 90", "CALIBRATED ?", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("XLIGHTCHANNELS ") + c.channels);
        TearDown();
        SetUp();
        startCalibrationCamera({{"XLIGHTCHANNELS", c.channels}});
        openDialog();
        // Neither number is the one the boxes hold after opening (75 and 80), so the lines below
        // prove that the boxes' contents are sent.
        in<nvforms::TextBox>("txtCalTargetContrast")->setText(QStringLiteral("40"));
        in<nvforms::TextBox>("txtCalTargetReflectanceMax")->setText(QStringLiteral("85"));
        const size_t from = logSize();
        calibrate(1);
        // The text holds the time of the run and cannot be known beforehand. It is taken from the
        // table, checked for its form, and then expected unchanged in the line sent and in the
        // grid.
        const std::string status = zelkova::g_CalTable[static_cast<size_t>(c.light)].statusText;
        EXPECT_TRUE(isDateText(status)) << status;
        // The live images stop first; light, aperture and both targets are set before LEARN
        // CALIBRATE, and only then comes the trigger. Afterwards the light is selected again, and
        // "trig c" starts the live images last.
        EXPECT_EQ(sentSince(from), (Lines{"trig t", "offline", "online", c.selection, "APERTURE AUTO",
                                          "TARGET_CALIB_CONTRAST 40", "TARGET_CALIB_REFLECTANCE 85", "LEARN CALIBRATE",
                                          "vt 2", c.flagQuery, "CALIBRATED_STRING \"" + status + "\"", c.selection,
                                          "CELL_UNIT_REPORT MILS", "trig c"}));
        EXPECT_EQ(row(1).back(), status);
        EXPECT_EQ(nameColour(1), kGreen);
        EXPECT_TRUE(zelkova::g_Calibrated);
        EXPECT_TRUE(in<nvforms::CommandButton>("CalibrateButton")->Enabled());
    }
}

TEST_F(CalibrateDialog, EachLightsOutcomeComesFromItsCalibrationRecord) {
    TEST_PRIVATE_NETWORK();
    camsim::CalibrationOutcome aperture = camsim::defaultCalibrationOutcome(1);
    aperture.status = 4711;
    camsim::CalibrationOutcome unknown = camsim::defaultCalibrationOutcome(1);
    unknown.status = 9999;
    camsim::CalibrationOutcome undecoded = camsim::defaultCalibrationOutcome(1);
    undecoded.decoded = false;
    undecoded.failText = "Symbol \"X\" not found\r";
    // What the row keeps when no result was stored. These are also the simulated camera's values
    // for a pass on light 1, so text and colour tell the two apart.
    const Row readAtOpening = {"111", "201", "21", "61"};  // cell unit, max, min, R_cal as read
    // What a stored failure puts in the row in place of measured values.
    const Row failed = {"100", "255", "0", "0"};
    struct Case {
        const char* name;
        std::function<void(camsim::Camera&)> setup;
        int recordsPerTrigger;
        std::function<void(SymbologyTest&)> onTrigger;
        bool passes;
        std::string text;  // the status column; "date" for a pass's time text
        Row values;
        std::string stored;  // the text sent with CALIBRATED_STRING
    };
    // The fail text shows how grid and camera differ: the grid keeps the quotes and the carriage
    // return, while the line sent drops them, as the text travels between quotes on one line.
    // Where nothing is stored, an empty CALIBRATED_STRING still goes out. The ANSI case expects
    // its record to be looked at but not used, so the count is 1 and the wait has to run out.
    const Case cases[] = {
        {"a pass", [](camsim::Camera&) {}, 1, {}, true, "date", {"111", "201", "21", "61"}, "date"},
        {"status 4711", [&](camsim::Camera& cam) { cam.setCalibrationOutcome(1, aperture); }, 1, {}, false,
         "ISO Verification aperture too small. Cell Size is out of spec > .025 inches", failed,
         "ISO Verification aperture too small. Cell Size is out of spec > .025 inches"},
        {"an unknown status", [&](camsim::Camera& cam) { cam.setCalibrationOutcome(1, unknown); }, 1, {}, false,
         "Unknown error = 9999", failed, "Unknown error = 9999"},
        {"not decoded: the fail text, sent as one clean line",
         [&](camsim::Camera& cam) { cam.setCalibrationOutcome(1, undecoded); }, 1, {}, false,
         "Symbol \"X\" not found\r", failed, "Symbol X not found"},
        {"ANSI: nothing stored, the whole wait", [](camsim::Camera& cam) { cam.setSetting("VERIFY", "ANSI"); }, 1,
         {}, false, "", readAtOpening, ""},
        {"no learn in the record: nothing stored, the whole wait",
         [](camsim::Camera& cam) { cam.setScriptedReply("LEARN", {}); }, 0, {}, false, "", readAtOpening, ""},
        {"no record at all", [](camsim::Camera& cam) { cam.setScriptedReply("VT", {}); }, 0, {}, false, "",
         readAtOpening, ""},
        {"a record for light 11 is ignored", [](camsim::Camera& cam) { cam.setScriptedReply("VT", {}); }, 1,
         [](SymbologyTest& t) {
             // The camera's own answer to VT is switched off, so this is the one record that
             // comes. Light 11 lies beyond the ten names, so unlike a record for light 2 it must
             // not be kept anywhere.
             camsim::CycleRecord rec = camsim::sampleRecord(camsim::kVerifyAIM);
             rec.LearnStatus = 0;
             rec.SelectedLight = 11;
             rec.verify.Status.currentStatus = 0;
             t.m_cam->pushRecord(rec);
         },
         false, "", readAtOpening, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        startCalibrationCamera({{"XLIGHTCHANNELS", "1"}, {"XLIGHTCHANNEL_1_ALIASNAME", "\"Ring\""}});
        openDialog();
        c.setup(*m_cam);
        // Planted after the opening, to show later that the run did not write to entry 11.
        zelkova::g_CalTable[11] = zelkova::CalEntry{.statusText = "kept", .cellUnit = 7};
        // Expected before the button is pressed, because the box comes up while press() is still
        // running.
        if (!c.passes)
            m_prompts.expectMessage(nvforms::vbOK)
                .title("Calibration Failure")
                .text("The calibration on the currently selected light (Ring) was unsuccessful!")
                .style(nvforms::vbOKOnly | nvforms::vbCritical);
        const size_t from = logSize();
        calibrate(c.recordsPerTrigger, [&] {
            if (c.onTrigger) c.onTrigger(*this);
        });
        m_prompts.checkAllAsked();
        const Row cells = row(1);
        if (c.text == "date") EXPECT_TRUE(isDateText(cells[7])) << cells[7];
        else EXPECT_EQ(cells[7], c.text);
        // Columns 3 to 6: cell unit, contrast maximum and minimum, and R_cal.
        EXPECT_EQ(Row(cells.begin() + 3, cells.begin() + 7), c.values);
        EXPECT_EQ(nameColour(1), c.passes ? kGreen : kRed);
        const Lines sent = sentSince(from);
        const std::string stored = c.stored == "date" ? cells[7] : c.stored;
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "CALIBRATED_STRING \"" + stored + "\""), 1);
        // The unit reported afterwards depends on the outcome: MILS needs a good calibration, and
        // without one the camera goes to PIXELS.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), c.passes ? "CELL_UNIT_REPORT MILS" : "CELL_UNIT_REPORT PIXELS"),
                  1);
        EXPECT_EQ(zelkova::g_CalTable[11].statusText, "kept");
        EXPECT_EQ(zelkova::g_CalTable[11].cellUnit, 7);
        // Close tells the other windows only after a pass.
        in<nvforms::CommandButton>("CloseButton")->press();
        // After a pass the wait ends as soon as the broadcast arrives. After a failure there is
        // nothing to wait for, so 200 ms are given for a wrong one to show itself.
        windowtest::qtPumpUntil([&] { return !m_dialogBroadcasts.empty(); }, c.passes ? zelkovatest::kBudgetMs : 200);
        EXPECT_EQ(m_dialogBroadcasts, c.passes ? Lines{"dlgCalibrate CALIBRATED"} : Lines{});
        EXPECT_FALSE(m_dlg->isVisible());
    }
}

TEST_F(CalibrateDialog, ARecordForAnotherLightIsKeptForThatLightAndTheWaitGoesOn) {
    TEST_PRIVATE_NETWORK();
    startCalibrationCamera({{"XLIGHTCHANNELS", "1"}, {"LIGHT_CTL", "D"}});
    openDialog();
    // The camera keeps its light: the record is light D's.
    m_cam->setScriptedReply("LIGHT_CTL", {});
    m_prompts.expectMessage(nvforms::vbOK).title("Calibration Failure");
    calibrate(1);
    // The dialog asks for light 1 but the record says light 2, so the result goes to entry 2; its
    // cell unit 112 is light 2's 110 + 2.
    EXPECT_TRUE(isDateText(zelkova::g_CalTable[2].statusText)) << zelkova::g_CalTable[2].statusText;
    EXPECT_EQ(zelkova::g_CalTable[2].cellUnit, 112);
    // Light 1 got no record of its own, so its text stays empty and the run as a whole fails in
    // spite of the good record.
    EXPECT_EQ(zelkova::g_CalTable[1].statusText, "");
    EXPECT_EQ(row(1).back(), "");
    EXPECT_FALSE(zelkova::g_Calibrated);
}

TEST_F(CalibrateDialog, OnlyTheFirstLightDecidesTheRun) {
    TEST_PRIVATE_NETWORK();
    camsim::CalibrationOutcome fails = camsim::defaultCalibrationOutcome(1);
    fails.status = 4700;
    struct Case {
        const char* name;
        int failingLight;
        bool passes;
    };
    // A failure of light 5 colours its own row red but raises no box and still ends in a
    // broadcast. A failure of light 1 fails the run even with nine good lights.
    const Case cases[] = {{"light 1 passes, light 5 fails", 5, true}, {"light 1 fails, the others pass", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        startCalibrationCamera({{"XLIGHTCHANNELS", "10"}, {"XLIGHTCHANNEL_1_ALIASNAME", "\"Ring\""}});
        openDialog();
        m_cam->setCalibrationOutcome(c.failingLight, fails);
        if (!c.passes)
            m_prompts.expectMessage(nvforms::vbOK)
                .title("Calibration Failure")
                .text("The calibration on the currently selected light (Ring) was unsuccessful!");
        const size_t from = logSize();
        calibrate(1);
        m_prompts.checkAllAsked();
        for (int i = 1; i <= 10; ++i) {
            const bool lightPasses = i != c.failingLight;
            EXPECT_EQ(nameColour(i), lightPasses ? kGreen : kRed) << i;
            EXPECT_EQ(row(i).back(), lightPasses ? row(i).back() : "Verification process error") << i;
        }
        const Lines sent = sentSince(from);
        // The run ends by going back to the first light, whichever light failed, and the unit
        // reported follows that light's result.
        const Lines tail(sent.end() - 3, sent.end());
        EXPECT_EQ(tail, (Lines{"LIGHT_CTL 90", c.passes ? "CELL_UNIT_REPORT MILS" : "CELL_UNIT_REPORT PIXELS",
                               "trig c"}));
        EXPECT_EQ(zelkova::g_Calibrated, c.passes);
        // All ten lights are triggered even when the first has already failed.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "vt 2"), 10);
        // Closing by the window frame does what Close does.
        m_dlg->close();
        windowtest::qtPumpUntil([&] { return !m_dialogBroadcasts.empty(); }, c.passes ? zelkovatest::kBudgetMs : 200);
        EXPECT_EQ(m_dialogBroadcasts, c.passes ? Lines{"dlgCalibrate CALIBRATED"} : Lines{});
    }
}

TEST_F(CalibrateDialog, TargetsAreWholeNumbersFromOneTo99) {
    TEST_PRIVATE_NETWORK();
    startCalibrationCamera({{"XLIGHTCHANNELS", "0"}});
    openDialog();
    struct Case {
        const char* contrast;
        const char* reflectance;
        const char* refused;  // the box that is refused and gets the focus; nullptr: taken
        const char* sent;     // the contrast target sent when taken
    };
    // The limits in the message are themselves refused: 0 and 100 fail while 1 and 99 are taken. A
    // fraction within the range is rounded, 1.5 being sent as 2, but 0.5 and 99.5 are refused.
    const Case cases[] = {
        {"0", "80", "txtCalTargetContrast", nullptr},       {"100", "80", "txtCalTargetContrast", nullptr},
        {"abc", "80", "txtCalTargetContrast", nullptr},     {"", "80", "txtCalTargetContrast", nullptr},
        {"99.5", "80", "txtCalTargetContrast", nullptr},    {"0.5", "80", "txtCalTargetContrast", nullptr},
        {"50", "0", "txtCalTargetReflectanceMax", nullptr}, {"1.5", "80", nullptr, "TARGET_CALIB_CONTRAST 2"},
        {"1", "80", nullptr, "TARGET_CALIB_CONTRAST 1"},    {"99", "99", nullptr, "TARGET_CALIB_CONTRAST 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.contrast) + " / " + c.reflectance);
        // One dialog serves all the cases, so both boxes are set each time and nothing typed for
        // the case before is left in them.
        in<nvforms::TextBox>("txtCalTargetContrast")->setText(QString::fromLatin1(c.contrast));
        in<nvforms::TextBox>("txtCalTargetReflectanceMax")->setText(QString::fromLatin1(c.reflectance));
        if (c.refused) m_prompts.expectMessage(nvforms::vbOK).text("Please Enter Numeric Value Between 0 and 100");
        const size_t from = logSize();
        calibrate(1);
        m_prompts.checkAllAsked();
        const Lines sent = sentSince(from);
        if (c.refused) {
            // A refusal comes before anything is set on the camera: no light, no target and no
            // trigger is sent.
            EXPECT_EQ(sent, (Lines{"trig t", "offline", "online"})) << "only the live images stopped";
            EXPECT_EQ(m_dlg->ActiveControl(), in<nvforms::Control>(c.refused));
        } else {
            EXPECT_EQ(std::count(sent.begin(), sent.end(), c.sent), 1);
            EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("TARGET_CALIB_REFLECTANCE ") + c.reflectance), 1);
        }
    }
}

TEST_F(CalibrateDialog, UnloadSendsBackOnlyWhatTheCameraTakes) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* name;
        const char* trig;
        const char* light;
        Lines sent;
    };
    // The trigger and the light are judged separately: in the last case TRIG E goes back although
    // the light word is unknown. In the middle one neither can be sent, so the list is empty.
    const Case cases[] = {{"as read", "T", "30Q", {"TRIG T", "LIGHT_CTL 30Q"}},
                          {"a trigger reply holding a quote, no light word", "\"T", "", {}},
                          {"an unknown light word", "E", "LASER", {"TRIG E"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        startCalibrationCamera({{"XLIGHTCHANNELS", "0"}, {"TRIG", c.trig}, {"LIGHT_CTL", c.light}});
        openDialog();
        const size_t from = logSize();
        // Unloaded without pressing Close, so the lines that stop the live images are not among
        // those expected.
        m_dlg->Unload();
        EXPECT_EQ(sentSince(from), c.sent);
    }
}

// A run on a camera slower than the dialog's 500 ms waits, then Close at once: the camera still
// owes answers to the run's last commands (its own "trig c" among them) when the close stops the
// live images and puts the trigger mode and light found at opening back. Those wait for the owed
// answers instead of being refused unsent, so the camera reads continuously again, and nothing
// is told.
TEST_F(CalibrateDialog, ClosedAfterARunOnASlowCameraItGetsItsTriggerModeBack) {
    TEST_PRIVATE_NETWORK();
    startCalibrationCamera({{"XLIGHTCHANNELS", "0"}, {"TRIG", "C"}, {"LIGHT_CTL", "OFF"}});
    openDialog();
    // Set after the opening, so only the run and the close meet the slow camera.
    m_cam->setReplyDelay(1200);
    calibrate(1);
    // Taken while lines of the run may still be on their way, so what follows can begin with some
    // of them. That is why only the end of the list is compared below.
    const size_t from = logSize();
    in<nvforms::CommandButton>("CloseButton")->press();
    m_dlg->Unload();
    // The camera reads its lines one after the other, each 1.2 s after the last: the run's own
    // come in first.
    const Lines close{"trig t", "offline", "online", "TRIG C", "LIGHT_CTL OFF"};
    EXPECT_TRUE(m_cam->waitFor(
        [&] {
            const Lines sent = sentSince(from);
            return !sent.empty() && sent.back() == "LIGHT_CTL OFF";
        },
        zelkovatest::kBudgetMs))
        << m_cam->setting("TRIG");
    const Lines sent = sentSince(from);
    // With fewer lines than expected the smaller size is used: the comparison then fails plainly
    // and does not step in front of the list's beginning.
    EXPECT_EQ(Lines(sent.end() - std::min(sent.size(), close.size()), sent.end()), close);
    EXPECT_EQ(m_cam->setting("TRIG"), "C");
    // Put back so that the teardown does not have to wait on slow answers.
    m_cam->setReplyDelay(0);
}

TEST_F(CalibrateDialog, WithoutControlNothingIsSentAndAFailedReadIsTold) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* name;
        bool control;                 // held before the opening
        int answer;                   // to the control question (when asked)
        std::map<std::string, std::string> settings;
        const char* box;              // the error box's text; nullptr: none
        bool scanned;                 // the lights were read
    };
    // In the last case the target's answer holds no value, so taking it raises error 9 and the
    // opening stops before the light scan. Its 0 stands for a question that is not asked.
    const Case cases[] = {
        {"control refused", false, nvforms::vbNo, {}, nullptr, false},
        {"control taken", false, nvforms::vbYes, {}, nullptr, true},
        {"a target without its value", true, 0, {{"TARGET_CALIB_CONTRAST", ""}},
         "dlgCalibrate GetCalState: Found Error Number9 Hex(9)  described as Subscript out of range", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::map<std::string, std::string> settings = c.settings;
        settings["XLIGHTCHANNELS"] = "0";
        // The base call is used because startCalibrationCamera takes control every time, and here
        // control is part of the case.
        startCamera(9, settings, c.control);
        if (!c.control) {
            // The boxes are queued in the order they come up: the question first, then the
            // refusal's message, which follows only a No.
            m_prompts.expectMessage(c.answer).text("Do you wish to control the camera SYMCAM?").style(nvforms::vbYesNo);
            if (c.answer == nvforms::vbNo)
                m_prompts.expectMessage(nvforms::vbOK).text("Cannot calibrate without control...").style(
                    nvforms::vbOKOnly);
        }
        if (c.box)
            m_prompts.expectMessage(nvforms::vbOK)
                .title("Calderwyn Zelkova: Error in dlgCalibrate GetCalState")
                .text(c.box);
        const size_t from = logSize();
        openDialog();
        m_prompts.checkAllAsked();
        const Lines sent = sentSince(from);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "CONTROL"), c.answer == nvforms::vbYes ? 1 : 0);
        // The own light's scan asks this exactly once, so the count tells whether the scan was
        // reached.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "CALIBRATED ?"), c.scanned ? 1 : 0);
        if (c.answer == nvforms::vbNo) {
            EXPECT_EQ(sent, Lines{});
        }
        // The unload sends back only what was read at opening.
        const size_t beforeUnload = logSize();
        m_dlg->Unload();
        // The failed read still sends both lines back: light and trigger are the first two things
        // asked, so they were known before the target's answer failed. After a refusal nothing was
        // read, and nothing is sent.
        EXPECT_EQ(sentSince(beforeUnload), c.answer == nvforms::vbNo ? Lines{} : (Lines{"TRIG C", "LIGHT_CTL OFF"}));
    }
}

}  // namespace
