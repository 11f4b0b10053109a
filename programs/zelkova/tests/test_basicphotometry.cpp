// The photometry window against a simulated network camera: slider ranges, which controls a state
// enables, giving up the verification calibration, the switch to manual photometry, the image
// line, preprocessing, delayed re-reads (and those the busy link refuses), typing, and control of
// the camera.
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>

#include "forms/timer.h"
#include "platform/com/variant.h"
#include "programs/zelkova/tests/photometry_testing.h"
#include "tamsyn/IDvDevice.h"


namespace {

using photometrytest::Lines;
using photometrytest::PhotometryTest;

// One full read in the order the window sends it, for levels 5 to 8. Tests compare the whole list,
// so a changed order or an extra query fails them.
const Lines kRead8 = {"PHOTOEX ?", "MORPH ?", "ILLUM ?", "NEGATIVE ?"};
// Level 9 adds the verification type and the calibration state at the end.
const Lines kRead9 = {"PHOTOEX ?", "MORPH ?", "ILLUM ?", "NEGATIVE ?", "VERIFY ?", "CALIBRATED ?"};

TEST_F(PhotometryTest, ExposureRangeFollowsTheIlluminationAndTypedValuesAreClamped) {
    TEST_PRIVATE_NETWORK();
    // The tick is a tenth of the range, rounded down: (1000 - 30) / 10 = 97 and (20000 - 30) / 10
    // = 1997. The three strobed modes stop at 1000 although the camera reports 20000 as its
    // maximum; plain ON uses the camera's maximum.
    const struct {
        const char* illum;
        int max, tick;
        const char* typedHigh;
        const char* high;
    } cases[] = {{"POWER_STROBE", 1000, 97, "5000", "1000"},
                 {"ON_AND_PSTROBED", 1000, 97, "5000", "1000"},
                 {"ON_AND_STROBED", 1000, 97, "5000", "1000"},
                 {"ON", 20000, 1997, "50000", "20000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.illum);
        // The framework has already run SetUp once, so TearDown comes first. Each pass then has
        // its own camera, window, log and prompts, and the framework's last TearDown closes the
        // final pass. The other tables that restart the camera do the same.
        TearDown();
        SetUp();
        startCamera(8, {{"ILLUM", c.illum}, {"PHOTOEX", "MANUAL 500 300 30 20000 0 1023"}}, true);
        open();
        EXPECT_EQ(slider("Exposure")->Min(), 30);
        EXPECT_EQ(slider("Exposure")->Max(), c.max);
        EXPECT_EQ(slider("Exposure")->TickFrequency(), c.tick);
        EXPECT_EQ(slider("Gain")->Min(), 0);
        EXPECT_EQ(slider("Gain")->Max(), 1023);
        // (1023 - 0) / 10 is 102.3 and is cut to 102.
        EXPECT_EQ(slider("Gain")->TickFrequency(), 102);
        EXPECT_EQ(text("ExposureText"), "500");
        // The position in the camera's log before the change; sentSince() then leaves out the
        // lines of the opening read.
        size_t from = logSize();
        setText("ExposureText", c.typedHigh);
        // False means that the box lets the focus go: an out-of-range number is corrected, not
        // held back as an empty box is.
        EXPECT_FALSE(leave("ExposureText"));
        // The line reaches the camera over the network, so the log is compared after a wait, not
        // straight after the edit.
        ASSERT_TRUE(waitForLines(from, 1));
        EXPECT_EQ(text("ExposureText"), c.high);
        EXPECT_EQ(slider("Exposure")->Value(), c.max);
        // The limit changes the exposure field alone; the camera's own range, 30 20000 0 1023,
        // goes back as it was read.
        EXPECT_EQ(sentSince(from), Lines{std::string("PHOTOEX MANUAL ") + c.high + " 300 30 20000 0 1023"});
        from = logSize();
        // 10 lies below the camera's minimum of 30 and is raised to it.
        setText("ExposureText", "10");
        EXPECT_FALSE(leave("ExposureText"));
        ASSERT_TRUE(waitForLines(from, 1));
        EXPECT_EQ(text("ExposureText"), "30");
        EXPECT_EQ(sentSince(from), Lines{"PHOTOEX MANUAL 30 300 30 20000 0 1023"});
    }
}

TEST_F(PhotometryTest, EnablingByLevelControlImageFilesAndVerification) {
    TEST_PRIVATE_NETWORK();
    const Lines read4 = {"PHOTOEX ?", "MORPH ?", "ILLUM ?"};
    const struct {
        int level;
        bool control, files;
        const char* verify;  // the camera's word (level 9); below, the program's type is set instead
        int type;
        const char* calibrated;  // the camera's word (level 9)
        bool photometry, preprocessing, warning;
    } cases[] = {
        {8, true, false, "NONE", 0, "FALSE", true, true, false},
        {8, true, false, "NONE", 1, "FALSE", true, true, false},
        {8, true, false, "NONE", 6, "FALSE", true, true, false},
        {8, true, true, "NONE", 0, "FALSE", false, true, false},
        {8, true, true, "NONE", 6, "FALSE", false, true, false},
        {8, false, true, "NONE", 0, "FALSE", false, false, false},
        {8, false, false, "NONE", 0, "FALSE", false, false, false},
        {4, true, false, "NONE", 0, "FALSE", true, true, false},
        {9, true, false, "NONE", 0, "TRUE", true, true, false},
        {9, true, false, "AIM", 1, "FALSE", true, false, false},
        {9, true, false, "AIM", 1, "TRUE", true, false, true},
        {9, true, false, "ISO", 5, "1", true, false, true},
        {9, true, false, "ISOAIM", 6, "TRUE", false, false, false},
        {9, true, false, "AIMDPM", 6, "FALSE", false, false, false},
        {9, true, true, "NONE", 0, "FALSE", false, false, false},
        {9, true, true, "AIM", 1, "TRUE", false, false, true},
        {9, false, false, "NONE", 0, "FALSE", false, false, false},
        {9, false, false, "AIM", 1, "0", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + (c.control ? " control" : " no control") +
                     (c.files ? " files " : " camera ") + c.verify + " " + std::to_string(c.type) + " " +
                     c.calibrated);
        TearDown();
        SetUp();
        startCamera(c.level,
                    {{"VERIFY", c.verify},
                     {"CALIBRATED", c.calibrated},
                     {"PHOTOEX", "MANUAL 1500 300 30 20000 0 1023"}},
                    c.control);
        // Below level 9 the window does not ask for VERIFY, so the globals are set here, before
        // open(), and must still hold the same values after the read.
        if (c.level < 9) {
            zelkova::g_VerifyType = c.type;
            zelkova::g_VerificationOn = c.type != 0;
        }
        zelkova::g_UsingImageFiles = c.files;
        // Taken before open(), as the read that opening causes is itself checked.
        const size_t from = logSize();
        open();
        // Level 4 is asked three settings, level 8 also NEGATIVE, and level 9 VERIFY and
        // CALIBRATED as well.
        EXPECT_EQ(sentSince(from), c.level >= 9 ? kRead9 : c.level >= 5 ? kRead8 : read4);
        EXPECT_EQ(zelkova::g_VerifyType, c.type);
        EXPECT_EQ(zelkova::g_VerificationOn, c.type != 0);
        // Both TRUE and 1 count as calibrated; FALSE and 0 do not.
        if (c.level >= 9) {
            EXPECT_EQ(zelkova::g_Calibrated,
                      std::string(c.calibrated) == "TRUE" || std::string(c.calibrated) == "1");
        }
        for (const char* name : {"Auto", "Manual", "Exposure", "ExposureText", "ExposureLabel", "Gain", "GainText",
                                 "GainLabel"})
            EXPECT_EQ(child<QWidget>(name)->isEnabled(), c.photometry) << name;
        for (const char* name :
             {"PreprocessFrame", "PreprocMethodLabel", "PreprocMethod", "PreprocIter", "PreprocIterLabel", "NegativeImage"})
            EXPECT_EQ(child<nvforms::Control>(name)->Enabled(), c.preprocessing) << name;
        // The box depends on the level alone: it is shown from level 5, where NEGATIVE is queried,
        // even when it is disabled.
        EXPECT_EQ(child<nvforms::Control>("NegativeImage")->Visible(), c.level >= 5);
        EXPECT_EQ(child<nvforms::Control>("lblCalibrationWarning")->Visible(), c.warning);
        EXPECT_TRUE(m_prompts.asked().empty());
    }
}

TEST_F(PhotometryTest, GivingUpTheCalibrationAsksOnceAndTellsEveryWindow) {
    TEST_PRIVATE_NETWORK();
    startCamera(9, {{"CALIBRATED", "TRUE"}, {"VERIFY", "AIM"}, {"PHOTOEX", "MANUAL 1500 300 30 20000 0 1023"}}, true);
    open();
    shot("photometry_calibrated.png");
    auto* warning = child<nvforms::Label>("lblCalibrationWarning");
    ASSERT_TRUE(warning->Visible());
    EXPECT_EQ(warning->Caption().toStdString(),
              "Warning:  Camera is currently calibrated.  Changing the exposure or the gain will uncalibrate the "
              "camera.");
    const int question = nvforms::vbYesNo | nvforms::vbQuestion;
    const char* const kQuestion =
        "Changing the Exposure or the Gain will reset the calibration.\r\nDo you wish to proceed?";

    // The answers are queued before the change, since the question is put while setValue() is
    // still running.
    m_prompts.expectMessage(nvforms::vbNo).style(question).title("Confirm Calibration Cancellation").text(kQuestion);
    size_t from = logSize();
    slider("Exposure")->setValue(2000);
    // Nothing has been pumped since the change, so an empty queue here proves that the question
    // came within the call.
    EXPECT_EQ(m_prompts.remaining(), 0u);
    // After a No the slider and its text return to 1500, and the camera hears nothing, not even
    // the contrast calibration query.
    EXPECT_EQ(slider("Exposure")->Value(), 1500);
    EXPECT_EQ(text("ExposureText"), "1500");
    EXPECT_EQ(sentSince(from), Lines{});

    m_prompts.expectMessage(nvforms::vbYes).style(question);
    from = logSize();
    slider("Exposure")->setValue(2000);
    ASSERT_TRUE(waitForLines(from, 3));
    // The window asks for the contrast calibration, sends the same values back, which makes the
    // camera drop its calibration, and writes the exposure last. Writing it earlier would change a
    // camera that still counts as calibrated.
    EXPECT_EQ(sentSince(from),
              (Lines{"CONTRASTCAL ?", "CONTRASTCAL 75 10500 250", "PHOTOEX MANUAL 2000 300 30 20000 0 1023"}));
    EXPECT_EQ(m_cam->setting("CALIBRATED"), "FALSE");
    // The broadcast and the hiding of the warning may come after the camera's lines, so both are
    // waited for while events run.
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !m_broadcasts.empty(); }, zelkovatest::kBudgetMs));
    EXPECT_EQ(m_broadcasts, Lines{"UNCALIBRATED"});
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !warning->Visible(); }, zelkovatest::kBudgetMs));
    EXPECT_FALSE(zelkova::g_Calibrated);

    // With the calibration gone, a further change is written without a question: no answer is
    // queued for it and a single line goes out.
    from = logSize();
    slider("Gain")->setValue(400);
    ASSERT_TRUE(waitForLines(from, 1));
    EXPECT_EQ(sentSince(from), Lines{"PHOTOEX MANUAL 2000 400 30 20000 0 1023"});
    m_prompts.checkAllAsked();
}

// The calibration is given up only when the camera took its own contrast calibration line back;
// otherwise the user is told (a refusal in the camera's words, a line never answered as one the
// camera may still have taken), the program keeps the camera calibrated, the change is put back
// and the next change asks again.
TEST_F(PhotometryTest, AContrastCalibrationReplyWithoutValuesIsToldAndNothingIsWritten) {
    TEST_PRIVATE_NETWORK();
    const std::string line = "CONTRASTCAL 75 10500 250";
    // Each case breaks the exchange at one point. "CONTRASTCAL ?" scripts the answer to the query,
    // "CONTRASTCAL" the answer to the line that sends the values back.
    const struct {
        const char* name;
        const char* command;  // the command the camera answers in the test's way
        camsim::ScriptedReply reply;
        // How far the exchange gets: a failed query stops it after one line, a failed write after
        // two. PHOTOEX appears in none of the lists.
        Lines sent;
        // A failed query gives a general text, a refusal quotes the camera's status, and silence
        // names the time waited. The refusal that comes after 1200 ms must still be reported as a
        // refusal, not as silence.
        std::string told;
    } cases[] = {
        {"a status-only reply", "CONTRASTCAL ?", {.lines = {"CONTRASTCAL"}}, {"CONTRASTCAL ?"},
         "Error sending command to camera!"},
        {"a refused query", "CONTRASTCAL ?", {.lines = {}, .status = "ERROR Busy"}, {"CONTRASTCAL ?"},
         "Error sending command to camera!"},
        {"a refused line", "CONTRASTCAL", {.lines = {}, .status = "ERROR Busy"}, {"CONTRASTCAL ?", line},
         "The camera refused " + line + ": !CONTRASTCAL ERROR Busy"},
        {"a line refused after its wait", "CONTRASTCAL", {.lines = {}, .status = "ERROR Busy", .delayMs = 1200},
         {"CONTRASTCAL ?", line}, "The camera refused " + line + ": !CONTRASTCAL ERROR Busy"},
        {"a line never answered", "CONTRASTCAL", {.lines = {}, .status = ""}, {"CONTRASTCAL ?", line},
         "The camera did not answer " + line + " within 10500 ms. It may still have taken it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        startCamera(9, {{"CALIBRATED", "TRUE"}, {"VERIFY", "AIM"}, {"PHOTOEX", "MANUAL 1500 300 30 20000 0 1023"}},
                    true);
        m_cam->setScriptedReply(c.command, c.reply);
        open();
        // Two prompts in this order: the user agrees to give up the calibration, then is told why
        // that failed.
        m_prompts.expectMessage(nvforms::vbYes).style(nvforms::vbYesNo | nvforms::vbQuestion);
        m_prompts.expectMessage(nvforms::vbOK).text(c.told).title("Communication Error").style(nvforms::vbCritical);
        size_t from = logSize();
        slider("Exposure")->setValue(2000);
        // The error has been shown and closed when setValue() returns, so the log and the controls
        // can be checked without a wait.
        EXPECT_EQ(sentSince(from), c.sent);
        EXPECT_EQ(slider("Exposure")->Value(), 1500);
        EXPECT_EQ(text("ExposureText"), "1500");
        // The program, the warning and the camera must agree that the calibration still stands,
        // and other windows must not be told otherwise.
        EXPECT_TRUE(zelkova::g_Calibrated);
        EXPECT_TRUE(child<nvforms::Control>("lblCalibrationWarning")->Visible());
        EXPECT_TRUE(m_broadcasts.empty());
        EXPECT_EQ(m_cam->setting("CALIBRATED"), "TRUE");
        m_prompts.checkAllAsked();

        // The next change asks again.
        m_prompts.expectMessage(nvforms::vbNo).title("Confirm Calibration Cancellation");
        // The gain is used this time, so the question does not depend on which control failed
        // before.
        from = logSize();
        slider("Gain")->setValue(400);
        EXPECT_EQ(sentSince(from), Lines{});
        EXPECT_EQ(slider("Gain")->Value(), 300);
        m_prompts.checkAllAsked();
    }
}

// Every change that voids the calibration asks first: a declined change puts back what the
// window showed and sends nothing; an accepted one gives up the calibration, then writes.
TEST_F(PhotometryTest, EveryChangeOfACalibratedCameraAsksFirst) {
    TEST_PRIVATE_NETWORK();
    // The same change runs twice in one window, first declined and then accepted. The functions
    // take the fixture as an argument because they are called later, from the loop.
    const struct {
        const char* name;
        std::function<void(PhotometryTest&)> change;
        std::function<void(PhotometryTest&)> expectShown;  // after a declined change
        // Just the changed field differs from MANUAL 1500 300; a leftover of the declined attempt
        // would show up here.
        const char* written;
    } cases[] = {
        {"gain slider", [](PhotometryTest& t) { t.slider("Gain")->setValue(400); },
         [](PhotometryTest& t) {
             EXPECT_EQ(t.slider("Gain")->Value(), 300);
             EXPECT_EQ(t.text("GainText"), "300");
         },
         "PHOTOEX MANUAL 1500 400 30 20000 0 1023"},
        {"typed exposure",
         [](PhotometryTest& t) {
             // A typed value takes effect when the box is left, so the question comes in leave(),
             // which lets the focus go even after a No.
             t.setText("ExposureText", "2500");
             EXPECT_FALSE(t.leave("ExposureText"));
         },
         [](PhotometryTest& t) {
             // The box and its slider show one value and have to be put back together.
             EXPECT_EQ(t.text("ExposureText"), "1500");
             EXPECT_EQ(t.slider("Exposure")->Value(), 1500);
         },
         "PHOTOEX MANUAL 2500 300 30 20000 0 1023"},
        {"typed gain",
         [](PhotometryTest& t) {
             t.setText("GainText", "700");
             EXPECT_FALSE(t.leave("GainText"));
         },
         [](PhotometryTest& t) {
             EXPECT_EQ(t.text("GainText"), "300");
             EXPECT_EQ(t.slider("Gain")->Value(), 300);
         },
         "PHOTOEX MANUAL 1500 700 30 20000 0 1023"},
        {"automatic photometry", [](PhotometryTest& t) { t.click("Auto"); },
         [](PhotometryTest& t) {
             // Declining automatic photometry must restore both option buttons and keep the
             // exposure slider in view, which automatic mode would hide.
             EXPECT_FALSE(t.child<nvforms::OptionButton>("Auto")->Value());
             EXPECT_TRUE(t.child<nvforms::OptionButton>("Manual")->Value());
             EXPECT_FALSE(t.child<QWidget>("Exposure")->isHidden());
         },
         "PHOTOEX AUTO 1500 300 30 20000 0 1023"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        startCamera(9, {{"CALIBRATED", "TRUE"}, {"VERIFY", "ANSI"}, {"PHOTOEX", "MANUAL 1500 300 30 20000 0 1023"}},
                    true);
        open();
        ASSERT_TRUE(child<nvforms::Control>("lblCalibrationWarning")->Visible());
        m_prompts.expectMessage(nvforms::vbNo).title("Confirm Calibration Cancellation");
        size_t from = logSize();
        c.change(*this);
        m_prompts.checkAllAsked();
        // The question is already answered at this point, and a declined change has no line to
        // wait for.
        EXPECT_EQ(sentSince(from), Lines{});
        c.expectShown(*this);
        EXPECT_TRUE(zelkova::g_Calibrated);

        m_prompts.expectMessage(nvforms::vbYes).title("Confirm Calibration Cancellation");
        from = logSize();
        // Repeating the change works only because the No put the old value back: a slider left at
        // 400 would not change when set to 400 again.
        c.change(*this);
        ASSERT_TRUE(waitForLines(from, 3));
        EXPECT_EQ(sentSince(from), (Lines{"CONTRASTCAL ?", "CONTRASTCAL 75 10500 250", c.written}));
        EXPECT_FALSE(zelkova::g_Calibrated);
        // One broadcast in total, so the declined attempt announced nothing.
        EXPECT_EQ(m_broadcasts, Lines{"UNCALIBRATED"});
        EXPECT_FALSE(child<nvforms::Control>("lblCalibrationWarning")->Visible());
        m_prompts.checkAllAsked();
    }
}

TEST_F(PhotometryTest, ManualStartsFromTheLastAutomaticImage) {
    TEST_PRIVATE_NETWORK();
    // The camera's setting says 1500 and 300, the image 1200 and 250. Manual photometry takes the
    // values of the image if one has come, otherwise those of the setting.
    const struct {
        const char* name;
        bool image;
        const char* written;
    } cases[] = {{"after an automatic image", true, "PHOTOEX MANUAL 1200 250 30 20000 0 1023"},
                 {"before any image", false, "PHOTOEX MANUAL 1500 300 30 20000 0 1023"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        startCamera(8, {{"PHOTOEX", "AUTO 1500 300 30 20000 0 1023"}}, true);
        open();
        EXPECT_TRUE(child<nvforms::OptionButton>("Auto")->Value());
        shot("photometry_auto.png");
        // Automatic photometry leaves no value to set by hand, so the sliders, boxes and labels
        // are hidden, not just disabled.
        for (const char* name : {"Exposure", "ExposureText", "Gain", "GainText", "ExposureLabel", "GainLabel"})
            EXPECT_TRUE(child<QWidget>(name)->isHidden()) << name;
        if (c.image) {
            // The window has to follow the images before the record is pushed.
            followImages();
            camsim::CycleRecord rec = m_cam->record();
            rec.Exposure = 1200;
            rec.Gain = 250;
            rec.AutoPhotometryUsed = 1;
            ASSERT_TRUE(push(rec));
            // The shown line proves that the window has the record before Manual is clicked;
            // without that the click could still use 1500 and 300.
            EXPECT_EQ(child<nvforms::Label>("PhotoInfo")->Caption().toStdString(), "Exp = 1200 usec, Gain = 250 dB");
        }
        const size_t from = logSize();
        click("Manual");
        ASSERT_TRUE(waitForLines(from, 1));
        EXPECT_EQ(sentSince(from), Lines{c.written});
        EXPECT_FALSE(child<QWidget>("Exposure")->isHidden());
    }
}

TEST_F(PhotometryTest, ImageLinePreprocessingAndARefreshThatOnlyReads) {
    TEST_PRIVATE_NETWORK();
    // NONE hides the iteration controls, and its count of 0 is below the first entry of the
    // iteration list.
    startCamera(8, {{"PHOTOEX", "MANUAL 1500 300 30 20000 0 1023"}, {"MORPH", "NONE 0"}, {"NEGATIVE", "ON"}}, true);
    open();
    shot("photometry_manual.png");
    EXPECT_TRUE(child<QWidget>("PreprocIter")->isHidden());
    EXPECT_TRUE(child<QWidget>("PreprocIterLabel")->isHidden());
    EXPECT_EQ(child<nvforms::CheckBox>("NegativeImage")->Value(), nvforms::vbChecked);
    followImages();
    camsim::CycleRecord rec = m_cam->record();
    rec.Exposure = 1500;
    rec.Gain = 300;
    ASSERT_TRUE(push(rec));
    EXPECT_EQ(child<nvforms::Label>("PhotoInfo")->Caption().toStdString(), "Exp = 1500 usec, Gain = 300 dB");

    size_t from = logSize();
    pick("PreprocMethod", 1);
    ASSERT_TRUE(waitForLines(from, 1));
    // The count of 0 becomes 1 with the first real method, the lowest the list offers.
    EXPECT_EQ(sentSince(from), Lines{"MORPH ERODE 1"});
    EXPECT_FALSE(child<QWidget>("PreprocIter")->isHidden());
    shot("photometry_image.png");

    // The camera changes its own settings; a refresh shows them and writes nothing back.
    m_cam->setSetting("NEGATIVE", "OFF");
    // The count differs from the one on screen although the method is NONE, to see that a hidden
    // list is refreshed too.
    m_cam->setSetting("MORPH", "NONE 3");
    from = logSize();
    // The broadcast merely arms a read that is due a second later.
    broadcast("UPDATEPHOTO");
    // The condition is never true, so this simply runs events for 200 ms. It lets the broadcast
    // arrive before the clock moves; the other pumps of this form also give an unwanted line time
    // to show up.
    windowtest::qtPumpUntil([] { return false; }, 200);
    m_clock.advance(1000);
    ASSERT_TRUE(waitForLines(from, kRead8.size()));
    // Filling the controls changes their values, which must not be taken for a choice of the user.
    // A line written back would arrive in this time.
    windowtest::qtPumpUntil([] { return false; }, 200);
    EXPECT_EQ(sentSince(from), kRead8);
    EXPECT_EQ(child<nvforms::CheckBox>("NegativeImage")->Value(), nvforms::vbUnchecked);
    EXPECT_TRUE(child<QWidget>("PreprocIter")->isHidden());
    // List entries start at 1, so a count of 3 is index 2.
    EXPECT_EQ(child<nvforms::ComboBox>("PreprocIter")->ListIndex(), 2);
}

// Each choice of the user is written at once, the rest of its setting as the camera gave it.
TEST_F(PhotometryTest, EachChoiceIsWrittenAtOnce) {
    TEST_PRIVATE_NETWORK();
    startCamera(8, {{"PHOTOEX", "MANUAL 1500 300 30 20000 0 1023"}, {"MORPH", "ERODE 2"}, {"NEGATIVE", "OFF"}}, true);
    open();
    EXPECT_EQ(child<nvforms::ComboBox>("PreprocMethod")->ListIndex(), 1);
    EXPECT_EQ(child<nvforms::ComboBox>("PreprocIter")->ListIndex(), 1);
    // The steps share one window and build on each other: the count 5 picked first is still there
    // in CLOSE 5 and NONE 5, and the box is clicked twice to go on and off again.
    const struct {
        const char* name;
        std::function<void(PhotometryTest&)> act;
        const char* written;
        // What must be visible after the step. The iteration controls go with the method NONE and
        // stay hidden in the last step, where the exposure and gain controls go too.
        bool iterationsShown, exposureShown;
    } steps[] = {
        {"iterations", [](PhotometryTest& t) { t.pick("PreprocIter", 4); }, "MORPH ERODE 5", true, true},
        {"method", [](PhotometryTest& t) { t.pick("PreprocMethod", 4); }, "MORPH CLOSE 5", true, true},
        {"negative on", [](PhotometryTest& t) { t.click("NegativeImage"); }, "NEGATIVE ON", true, true},
        {"negative off", [](PhotometryTest& t) { t.click("NegativeImage"); }, "NEGATIVE OFF", true, true},
        {"no method", [](PhotometryTest& t) { t.pick("PreprocMethod", 0); }, "MORPH NONE 5", false, true},
        {"automatic", [](PhotometryTest& t) { t.click("Auto"); }, "PHOTOEX AUTO 1500 300 30 20000 0 1023", false,
         false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const size_t from = logSize();
        step.act(*this);
        ASSERT_TRUE(waitForLines(from, 1));
        EXPECT_EQ(sentSince(from), Lines{step.written});
        EXPECT_EQ(!child<QWidget>("PreprocIter")->isHidden(), step.iterationsShown);
        EXPECT_EQ(!child<QWidget>("PreprocIterLabel")->isHidden(), step.iterationsShown);
        EXPECT_EQ(!child<QWidget>("Exposure")->isHidden(), step.exposureShown);
        EXPECT_EQ(!child<QWidget>("GainText")->isHidden(), step.exposureShown);
    }
    EXPECT_TRUE(m_prompts.asked().empty());
}

// On a serial camera a slider change stays in the window until its next write.
TEST_F(PhotometryTest, OnASerialCameraASliderChangeWaitsForTheNextWrite) {
    TEST_PRIVATE_NETWORK();
    startSerialCamera(8, {{"PHOTOEX", "MANUAL 1500 300 30 20000 0 1023"}, {"MORPH", "NONE 1"}}, true);
    open();
    size_t from = logSize();
    slider("Exposure")->setValue(2000);
    slider("Gain")->setValue(400);
    // Time for a line to arrive, so that the empty log means the change was held back and is not
    // just late.
    windowtest::qtPumpUntil([] { return false; }, 200);
    EXPECT_EQ(sentSince(from), Lines{});
    // The text follows the slider even though the camera does not know the value yet.
    EXPECT_EQ(text("ExposureText"), "2000");
    from = logSize();
    pick("PreprocMethod", 2);
    ASSERT_TRUE(waitForLines(from, 2));
    // Both slider moves go out in one PHOTOEX line, ahead of the MORPH line that caused the write.
    EXPECT_EQ(sentSince(from), (Lines{"PHOTOEX MANUAL 2000 400 30 20000 0 1023", "MORPH DILATE 1"}));
}

TEST_F(PhotometryTest, DelayedReReadsComeOnceASecondLater) {
    TEST_PRIVATE_NETWORK();
    startCamera(8, {{"PHOTOEX", "MANUAL 1500 300 30 20000 0 1023"}}, true);
    open();
    // Needed for the third case, where the report comes with an image record.
    followImages();
    // Three events that arm the same read. The cases run in one window, so a read left over from
    // one would disturb the next.
    const struct {
        const char* name;
        std::function<void(PhotometryTest&)> arm;
    } cases[] = {{"two update broadcasts",
                  [](PhotometryTest& t) {
                      t.broadcast("UPDATEPHOTO");
                      // The second broadcast comes 400 ms after the first. Counted from the first,
                      // the read would fall due 600 ms after the second, yet nothing may be sent
                      // up to 999 ms after it.
                      t.m_clock.advance(400);
                      t.broadcast("UPDATEPHOTO");
                  }},
                 {"a calibration broadcast", [](PhotometryTest& t) { t.broadcast("CALIBRATED"); }},
                 {"a learn report", [](PhotometryTest& t) {
                      camsim::CycleRecord rec = t.m_cam->record();
                      rec.LearnStatus = 1;
                      ASSERT_TRUE(t.push(rec));
                  }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t from = logSize();
        c.arm(*this);
        // The event has to reach the window and arm its timer before the clock is advanced, or the
        // time would pass unused.
        windowtest::qtPumpUntil([] { return false; }, 200);
        // One millisecond short of the delay.
        m_clock.advance(999);
        windowtest::qtPumpUntil([] { return false; }, 100);
        EXPECT_EQ(sentSince(from), Lines{});
        m_clock.advance(1000);
        ASSERT_TRUE(waitForLines(from, kRead8.size()));
        // Three more seconds must bring nothing: the timer fires once, and two broadcasts make one
        // read, not two.
        m_clock.advance(3000);
        windowtest::qtPumpUntil([] { return false; }, 200);
        EXPECT_EQ(sentSince(from), kRead8);
    }
}

TEST_F(PhotometryTest, TypingTakesDigitsKeepsTheFocusOnEmptyAndIsTakenAtClose) {
    TEST_PRIVATE_NETWORK();
    startCamera(8, {{"PHOTOEX", "MANUAL 1500 300 30 20000 0 1023"}}, true);
    open();
    setText("ExposureText", "");
    // The letter is dropped with one beep while the digits around it stay, which gives 25.
    type("ExposureText", "2a5");
    EXPECT_EQ(text("ExposureText"), "25");
    EXPECT_EQ(m_prompts.beeps(), 1);
    setText("ExposureText", "");
    const size_t from = logSize();
    // True keeps the focus in the empty box. Nothing is written for it, as the log from here to
    // the end holds one line.
    EXPECT_TRUE(leave("ExposureText"));
    setText("ExposureText", "2500");
    // The box still has its typed value and was not left; closing the window must take it as
    // leaving would.
    m_window->Unload();
    ASSERT_TRUE(waitForLines(from, 1));
    EXPECT_EQ(sentSince(from), Lines{"PHOTOEX MANUAL 2500 300 30 20000 0 1023"});
}

// A typed exposure or gain is written when the user ends it with Enter, or with Tab as the focus
// moves on, as when a click leaves the box; the key itself types nothing and does not beep.
TEST_F(PhotometryTest, EnterOrTabEndsATypedValueAndWritesIt) {
    TEST_PRIVATE_NETWORK();
    startCamera(8, {{"PHOTOEX", "MANUAL 1500 300 30 20000 0 1023"}}, true);
    open();
    // The keys below go to the widget with the focus, which requires an active window.
    ASSERT_TRUE(windowtest::showActive(m_window));
    // One window for all cases, so the earlier values stay: the gain lines carry the 3500 typed in
    // the second case.
    const struct {
        const char* box;
        Qt::Key key;
        const char* keyText;
        const char* typed;
        const char* written;
    } cases[] = {
        {"ExposureText", Qt::Key_Return, "\r", "2500", "PHOTOEX MANUAL 2500 300 30 20000 0 1023"},
        {"ExposureText", Qt::Key_Tab, "\t", "3500", "PHOTOEX MANUAL 3500 300 30 20000 0 1023"},
        {"GainText", Qt::Key_Enter, "\r", "400", "PHOTOEX MANUAL 3500 400 30 20000 0 1023"},
        {"GainText", Qt::Key_Tab, "\t", "500", "PHOTOEX MANUAL 3500 500 30 20000 0 1023"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed);
        auto* box = child<nvforms::TextBox>(c.box);
        box->SetFocus();
        // The focus may arrive late, and a key sent too early would go to another control.
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return m_window->ActiveControl() == box; }, zelkovatest::kBudgetMs));
        setText(c.box, "");
        type(c.box, c.typed);
        const size_t from = logSize();
        // Counted before the key, because the check is that Enter or Tab adds no beep of its own.
        const int beeps = m_prompts.beeps();
        QKeyEvent down(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromLatin1(c.keyText));
        QApplication::sendEvent(QApplication::focusWidget(), &down);
        QKeyEvent up(QEvent::KeyRelease, c.key, Qt::NoModifier, QString::fromLatin1(c.keyText));
        // The focus widget is looked up again for the release: Tab has moved the focus by then,
        // and a real release would go to the new control.
        QApplication::sendEvent(QApplication::focusWidget(), &up);
        ASSERT_TRUE(waitForLines(from, 1));
        EXPECT_EQ(sentSince(from), Lines{c.written});
        EXPECT_EQ(text(c.box), c.typed);
        EXPECT_EQ(m_prompts.beeps(), beeps);
    }
}

TEST_F(PhotometryTest, WithoutControlEverythingIsDisabledAndNothingIsWritten) {
    TEST_PRIVATE_NETWORK();
    startCamera(9, {{"PHOTOEX", "MANUAL 1500 300 30 20000 0 1023"}}, false);
    // Taken before open(), so the expected log is exactly the opening read and anything the
    // changes wrote would stand out.
    const size_t from = logSize();
    open();
    for (const char* name : {"Auto", "Manual", "Exposure", "ExposureText", "Gain", "GainText", "PreprocMethod",
                             "PreprocIter", "NegativeImage"})
        EXPECT_FALSE(child<QWidget>(name)->isEnabled()) << name;
    // Code can still move a disabled control, so these calls check that the window itself refuses
    // to write, not just that its controls are grey.
    slider("Exposure")->setValue(2500);
    pick("PreprocMethod", 2);
    click("NegativeImage");
    click("Auto");
    setText("GainText", "700");
    leave("GainText");
    windowtest::qtPumpUntil([] { return false; }, 200);
    EXPECT_EQ(sentSince(from), kRead9);
}

// Control taken after the window opened: the controls come alive and a change is written.
TEST_F(PhotometryTest, ControlTakenLaterEnablesTheControls) {
    TEST_PRIVATE_NETWORK();
    startCamera(8, {{"PHOTOEX", "MANUAL 1500 300 30 20000 0 1023"}}, false);
    open();
    // Without this the later wait could pass on a window that was enabled from the start.
    ASSERT_FALSE(child<QWidget>("Exposure")->isEnabled());
    // Control is taken through the command object, not through the window, which has to notice it
    // by itself while events run.
    ASSERT_EQ(m_command->CommandSend(nvcom::Bstr("CONTROL"), 500), S_OK);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return child<QWidget>("Exposure")->isEnabled(); },
                                        zelkovatest::kBudgetMs));
    for (const char* name : {"Auto", "Manual", "ExposureText", "Gain", "GainText", "PreprocMethod", "NegativeImage"})
        EXPECT_TRUE(child<QWidget>(name)->isEnabled()) << name;
    // Taken after the controls came alive, so lines from taking control are not counted.
    const size_t from = logSize();
    slider("Gain")->setValue(500);
    ASSERT_TRUE(waitForLines(from, 1));
    EXPECT_EQ(sentSince(from), Lines{"PHOTOEX MANUAL 1500 500 30 20000 0 1023"});
}

// A setting the camera does not give ends the read silently: nothing is shown, asked or written.
TEST_F(PhotometryTest, ASettingTheCameraDoesNotGiveLeavesTheWindowUnread) {
    TEST_PRIVATE_NETWORK();
    // Four kinds of useless answer, at different places in the read: a refusal, a good status
    // without a line, a line for something else, and a value that is neither true nor false. Level
    // 9 is needed for CALIBRATED to be asked.
    const struct {
        const char* command;
        camsim::ScriptedReply reply;
    } cases[] = {
        {"PHOTOEX ?", {.lines = {}, .status = "ERROR Unknown command"}},
        {"MORPH ?", {.lines = {}, .status = "OK"}},
        {"NEGATIVE ?", {.lines = {"SOMETHING ELSE"}}},
        {"CALIBRATED ?", {.lines = {"CALIBRATED MAYBE"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TearDown();
        SetUp();
        startCamera(9, {{"PHOTOEX", "MANUAL 1500 300 30 20000 0 1023"}}, true);
        m_cam->setScriptedReply(c.command, c.reply);
        m_window = nvforms::Forms::get<zelkova::BasicPhotometry>(QStringLiteral("BasicPhotometry"));
        ASSERT_NE(m_window, nullptr);
        // The read runs and fails inside Show(), so settingsRead() can be checked straight after
        // it.
        m_window->Show();
        EXPECT_FALSE(m_window->settingsRead());
        for (const char* name : {"Auto", "Manual", "Exposure", "Gain", "PreprocMethod", "NegativeImage"})
            EXPECT_FALSE(child<QWidget>(name)->isEnabled()) << name;
        // Taken after the failed read; the queries sent up to here are expected, a write from the
        // changes below is not.
        const size_t from = logSize();
        slider("Exposure")->setValue(2500);
        pick("PreprocMethod", 1);
        click("Manual");
        windowtest::qtPumpUntil([] { return false; }, 100);
        EXPECT_EQ(sentSince(from), Lines{});
        EXPECT_TRUE(m_prompts.asked().empty());
    }
}

}  // namespace

namespace {

// The visible progress window of a file on its way to the camera, or null.
QWidget* uploadWindow() {
    // A window that exists but is not shown does not count, so null also covers the time before
    // the progress window appears and after it has closed.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("CFtpProgressDlg") && w->isVisible()) return w;
    return nullptr;
}

// A delayed re-read that falls due while a file goes to a serial camera is refused by the busy link
// ("busy sending a file"): that is no answer of the camera, so the window keeps its controls as
// they were and reads again at its next tick once the link is free.
TEST_F(PhotometryTest, AReadTheBusyLinkRefusesKeepsTheWindowAndReadsAgain) {
    TEST_PRIVATE_NETWORK();
    startSerialCamera(8, {{"PHOTOEX", "MANUAL 1500 300 30 20000 0 1023"}, {"MORPH", "NONE 1"}}, true);
    open();
    ASSERT_TRUE(child<QWidget>("Exposure")->isEnabled());
    nvcom::ComPtr<IDvDevice> device;
    // The upload is started on the device that has the focus, the same one the photometry window
    // reads.
    ASSERT_EQ(m_coordinator->DeviceFocusGet(device.put()), S_OK);
    ASSERT_TRUE(device);
    const std::string file = m_dir.file("big.bmp");
    // One megabyte of filler, so that the upload lasts long enough for the steps below; the
    // content is not a real bitmap.
    testsupport::writeFile(file, std::string(1 << 20, 'p'));

    // While the file goes: an update is asked for, its tick falls due (the link refuses the read),
    // then the user cancels the upload.
    enum class Step { Broadcast, Tick, Cancel, Done } step = Step::Broadcast;
    // Noted while the upload runs and checked after it, when the window may already be in another
    // state.
    bool enabledAfterTheTick = false, readArmedAgain = false;
    size_t logBeforeTick = 0, logAfterTick = 0;
    // Its Enabled() tells whether a read is armed, which the steps use to know when to go on.
    auto* updateTimer = child<nvforms::TimerControl>("UpdateTimer");
    QTimer user;
    user.setInterval(10);
    // FilesSend() below does not return until the upload ends but lets events run, so this timer
    // plays the user from inside that call. One step is taken per tick, giving the window time to
    // react in between.
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* w = uploadWindow();
        // Until the progress window is up the link may not be busy yet, so no step is taken.
        if (!w) return;
        if (step == Step::Broadcast) {
            broadcast("UPDATEPHOTO");
            step = Step::Tick;
        } else if (step == Step::Tick && updateTimer->Enabled()) {
            // This branch waits until the broadcast has armed the timer; advancing the clock
            // earlier would make no tick fall due.
            logBeforeTick = logSize();
            // The tick runs within this call, so the log sizes on either side enclose the refused
            // read.
            m_clock.advance(1000);
            logAfterTick = logSize();
            enabledAfterTheTick = child<QWidget>("Exposure")->isEnabled() && child<QWidget>("Manual")->isEnabled();
            // An armed timer right after the refusal means the window will try again by itself,
            // without another broadcast.
            readArmedAgain = updateTimer->Enabled();
            step = Step::Cancel;
        } else if (step == Step::Cancel) {
            // The cancel button of the progress window is found by its object name, "2".
            if (auto* cancel = w->findChild<QPushButton*>(QStringLiteral("2"))) cancel->click();
            step = Step::Done;
        }
    });
    user.start();
    // Cancelling ends the call with E_ABORT; any other result means that the upload was not
    // stopped by the step above.
    EXPECT_EQ(device->FilesSend(0, nvcom::Variant(file)), E_ABORT);
    user.stop();
    // Has to come before the checks below, whose values were not filled in if a step was skipped.
    ASSERT_EQ(step, Step::Done) << "the upload ended before the test's steps";
    EXPECT_EQ(logAfterTick, logBeforeTick) << "nothing reached the camera while the file went";
    EXPECT_TRUE(enabledAfterTheTick) << "a refused read greyed the window";
    EXPECT_TRUE(readArmedAgain) << "the window stopped reading";
    EXPECT_TRUE(m_window->settingsRead());
    // The link is free: the next tick reads the camera again.
    const size_t from = logSize();
    // Kept from before the clock moves, so that a failure message shows the timer both before and
    // after the tick.
    const bool armed = updateTimer->Enabled();
    m_clock.advance(1000);
    ASSERT_TRUE(waitForLines(from, kRead8.size()))
        << armed << " " << updateTimer->Enabled() << ::testing::PrintToString(m_cam->commandLog());
    // The retry is one complete read from PHOTOEX on, without any new request from outside.
    EXPECT_EQ(sentSince(from), kRead8);
    EXPECT_TRUE(m_window->settingsRead());
    EXPECT_TRUE(child<QWidget>("Exposure")->isEnabled());
}

}  // namespace
