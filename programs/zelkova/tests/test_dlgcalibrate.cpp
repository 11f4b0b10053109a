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

constexpr unsigned kGreen = 0x80FF80, kRed = 0x8080FF;
const char* const kNames[10] = {"90", "D", "45Q", "30T_NS", "30T_EW", "30Q", "30S_N", "30S_E", "30S_S", "30S_W"};

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Lines kShortRead = {"CELL_UNIT ?", "CONTRAST ?", "CAL_MEAN_LIGHT ?", "CALIBRATED_STRING ?", "CALIBRATED ?"};

// What the opening asks before the light scan: the saved selection and trigger, the targets, the
// own light's calibration, the configuration (and its alias item), every external light's.
Lines openingReads(const char* aliasItem) {
    Lines out = {"LIGHT_CTL ?", "TRIG ?", "TARGET_CALIB_CONTRAST ?", "TARGET_CALIB_REFLECTANCE ?", "CONTRASTCAL ?",
                 "XLIGHTCHANNELS ?"};
    if (aliasItem) out.push_back(std::string(aliasItem) + " ?");
    for (const char* n : kNames) out.push_back(std::string("XLIGHTCONTRASTCAL ") + n + " ?");
    out.push_back("trig c");  // the live images start
    out.push_back("LIGHT_CTL ?");
    return out;
}

Lines namedScan() {
    Lines out;
    for (const char* n : kNames) {
        const std::string name = n;
        out = out + Lines{"ILLUM OFF", "LIGHT_CTL " + name, "CELL_UNIT ?", "CONTRAST ?", "CAL_MEAN_LIGHT ?",
                          "CALIBRATED_STRING " + name + " ?", "CALIBRATED " + name + " ?"};
    }
    return out;
}

class CalibrateDialog : public SymbologyTest {
public:
    void SetUp() override {
        SymbologyTest::SetUp();
        zelkova::g_Calibrated = false;
        zelkova::g_XLightAliasName.clear();
    }
    void TearDown() override {
        m_dialogProbe.unadvise();
        QObject::disconnect(&m_dialogProbe, nullptr, nullptr, nullptr);
        m_dialogBroadcasts.clear();
        SymbologyTest::TearDown();
    }
    // The camera at level 9 with its light configuration, in focus and controlled by this computer.
    void startCalibrationCamera(const std::map<std::string, std::string>& settings) {
        startCamera(9, settings, true);
        QObject::connect(&m_dialogProbe, &zelkit::EventAdaptor::event, [this](int id, const QVariantList& args) {
            if (id == zelkit::DISPID_OnBroadcastMessage && args.size() >= 2)
                m_dialogBroadcasts.push_back(args.at(0).toString().toStdString() + " " +
                                             args.at(1).toString().toStdString());
        });
        ASSERT_EQ(m_dialogProbe.advise(m_command.get(), IID___CommandConnection), S_OK);
    }
    zelkova::dlgCalibrate& openDialog() {
        m_dlg = nvforms::Forms::LoadNew<zelkova::dlgCalibrate>(QStringLiteral("dlgCalibrate"));
        m_dlg->Show();
        return *m_dlg;
    }
    const nvforms::GridModel& grid() const {
        return m_dlg->findChild<nvforms::GridView*>(QStringLiteral("CalibrateGrid"))->model();
    }
    Row row(int r) const {
        Row out;
        for (int c = 0; c < 8; ++c) out.push_back(grid().TextMatrix(r, c));
        return out;
    }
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
    // Presses Calibrate. A watcher lets the runtime's clock jump past a light's record wait once
    // every "vt 2" so far has had its `recordsPerTrigger` calibration records looked at (0: none
    // will come); onTrigger runs once for each "vt 2" the camera received.
    void calibrate(int recordsPerTrigger, const std::function<void()>& onTrigger = {}) {
        const size_t from = logSize();
        size_t jumps = 0, triggers = 0;
        const int seenBefore = m_dlg->calibrationRecordsSeen();
        QTimer watcher;
        watcher.setInterval(1);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            const size_t vts = vtCount(from);
            for (; triggers < vts; ++triggers)
                if (onTrigger) onTrigger();
            const int seen = m_dlg->calibrationRecordsSeen() - seenBefore;
            if (vts > jumps && seen >= recordsPerTrigger * static_cast<int>(vts)) {
                ++jumps;
                m_clock.advance(zelkova::dlgCalibrate::kRecordWaitMs);
            }
        });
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
    auto tenRows = [](const char* first) {
        std::map<int, Row> rows;
        for (int i = 1; i <= 10; ++i) {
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
    for (int i = 1; i <= 10; ++i) tenColours[i] = i == 3 || i == 4 ? kGreen : kRed;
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
        TearDown();
        SetUp();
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
        EXPECT_EQ(sentSince(from), c.opening);
        EXPECT_EQ(m_dlg->Caption(), QStringLiteral("Reflectance Calibration"));
        EXPECT_EQ(row(0), (Row{"Light Angle", "ExposureTime", "Gain", "CellUnit", "ContrastMax", "ContrastMin",
                               "R_cal", "Status"}));
        const int widths[8] = {1300, 1300, 1300, 1300, 1300, 1300, 1300, 4000};
        for (int col = 0; col < 8; ++col) {
            EXPECT_EQ(grid().ColWidth(col), widths[col]) << col;
            EXPECT_TRUE(grid().cell(0, col).bold) << col;
        }
        for (int r = 1; r <= 10; ++r) {
            const auto it = c.rows.find(r);
            EXPECT_EQ(row(r), it == c.rows.end() ? empty : it->second) << "row " << r;
            const auto colour = c.colours.find(r);
            if (colour != c.colours.end()) EXPECT_EQ(nameColour(r), colour->second) << "row " << r;
        }
        EXPECT_EQ(in<nvforms::TextBox>("txtCalTargetContrast")->Text(), QStringLiteral("75"));
        EXPECT_EQ(in<nvforms::TextBox>("txtCalTargetReflectanceMax")->Text(), QStringLiteral("80"));
        if (const char* dir = std::getenv("NORVALE_TEST_SHOTS"))
            m_dlg->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/dlgcalibrate_") +
                               QString::fromLatin1(c.channels) + QStringLiteral(".png"));
    }
}

}  // namespace
