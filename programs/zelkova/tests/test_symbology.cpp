// The Symbology window against a simulated camera: what one read asks and one Apply writes at
// each firmware level, what a read puts right on the camera at once, what starts a read again,
// control of the camera, and the light boxes' input rules.
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "forms/timer.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/tests/symbology_testing.h"
#include "programs/zelkova/verification/symbologyrules.h"

namespace {

using symbologytest::SymbologyTest;
using Lines = std::vector<std::string>;

// The left list is taken by value, so joining the constants below leaves them as they are. A bare
// brace list cannot be an operand, which is why the cases spell out Lines{...}.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The order inside each list and the order in which the lists are joined are the order of sending,
// since the tests compare whole sequences. In the cases below level 3 asks this list alone.
const Lines kSymbologyRead = {"NUMDM ?", "NUMBC ?", "BARCODE ENABLE ?", "VERIFY ?"};
// Asked at levels 8 and 9, between the symbology queries and the range.
const Lines kLightRead = {"XLIGHTCHANNELS ?", "LIGHT_CTL ?", "WAVELENGTH ?", "XLIGHTCHANNEL_0_ALIASNAME ?",
                          "XLIGHTCHANNEL_1_ALIASNAME ?"};
const Lines kLevel9Read = {"ILLUM ?", "MORPH ?", "NEGATIVE ?"};
// Asked in the cases from level 4 on, after any light that the read switches off.
const Lines kRangeRead = {"VERSTATUS ?"};
// From level 9 every refresh asks the calibration state; the window's load asks once more.
const Lines kCalStatus = {"CALIBRATED ?"};

// The same parameters go to each command in the table's order: "?" gives the queries of a read, "Y
// C D" the writes of an Apply.
Lines verEnableLines(const std::string& params) {
    Lines out;
    for (const char* command : zelkova::kVerEnableCommands) out.push_back(std::string(command) + " " + params);
    return out;
}

// The broadcasts a write-back sent (the reads' own are left out).
Lines writeBackBroadcasts(const Lines& all) {
    Lines out;
    for (const std::string& b : all)
        if (b != "VERIFICATION_ON" && b != "VERIFICATION_OFF") out.push_back(b);
    return out;
}

// One row is a whole round: the camera starts with the settings, the window opens and reads, the
// edit changes something, Apply writes, and the window reads again. The first read and the re-read
// are kept apart because the Apply can change what is asked: at level 4 the per-parameter queries
// come only once QELS is set.
struct ApplyCase {
    const char* name;
    int level;
    std::map<std::string, std::string> settings;
    int listItems;
    Lines read;  // the first read, with what it puts right at once
    std::function<void(SymbologyTest&)> edit;
    Lines apply;
    Lines broadcasts;
    Lines reread;  // the read that answers the window's own "UPDATEBC"
};

using SymbologyApply = SymbologyTest;

TEST_F(SymbologyApply, OneReadAndOneApplyByLevel) {
    TEST_PRIVATE_NETWORK();
    const ApplyCase cases[] = {
        {"level 3: counts as read, bits without an item kept, an unknown standard falls back", 3,
         {{"BARCODE ENABLE", "0x20000"}, {"NUMBC", "3"}, {"VERIFY", "ANSI"}}, 12, kSymbologyRead,
         [](SymbologyTest& t) {
             // Two clicks put the box back but leave the window changed, so Apply writes what was
             // read. Bit 17 of 0x20000 has no item in a list of 12 and must survive; ANSI is not
             // kept at this level and goes out as NONE.
             t.click("EnableMatrix");
             t.click("EnableMatrix");
         },
         {"NUMDM 1", "NUMBC 3", "BARCODE ENABLE 0x20000", "VERIFY NONE"}, {"UPDATEBC"}, kSymbologyRead},
        {"level 4: two types picked, DPM with the global range copied to every parameter", 4,
         {{"BARCODE ENABLE", "0x0"}}, 18, kSymbologyRead + kRangeRead,
         [](SymbologyTest& t) {
                          // The item's index is its bit in the mask: items 0 and 11 give 0x1 +
                          // 0x800 = 0x801.
                          t.pickBarcode(0);
             t.pickBarcode(11);
             t.click("Verification(4)");
             t.click("GradeCommand(2)");
         },
         Lines{"NUMDM 1", "NUMBC 1", "BARCODE ENABLE 0x801", "VERIFY QELS", "VERSTATUS C D"} + verEnableLines("Y C D"),
         {"UPDATEBC"}, kSymbologyRead + kRangeRead + verEnableLines("?")},
        {"level 8: every type, option 6, one external light switched on", 8,
         {{"BARCODE ENABLE", "0x0"}, {"XLIGHTCHANNELS", "1"}, {"LIGHT_CTL", "OFF"}}, 18,
         kSymbologyRead + kLightRead + Lines{"ILLUM OFF"} + kRangeRead,
         [](SymbologyTest& t) {
                          // Eighteen items fill bits 0 to 17, which is 0x3FFFF.
                          for (int i = 0; i < 18; ++i) t.pickBarcode(i);
             // The word for option 6 depends on the level: ISOAIM here, AIMDPM in the level 9 case
             // below. GetVerifyTypeCode gives 6 for both.
             t.click("Verification(6)");
             t.click("Light1Option(1)");
         },
         {"NUMDM 1", "NUMBC 1", "BARCODE ENABLE 0x3FFFF", "VERIFY ISOAIM", "LIGHT_CTL 90", "WAVELENGTH 660",
          "XLIGHTCHANNEL_1_ALIASNAME \"90\"", "VERSTATUS B D"},
         {"UPDATEBC"}, kSymbologyRead + kLightRead + Lines{"ILLUM OFF"} + kRangeRead},
        {"level 9: AIM DPM with the ten-direction light", 9, {{"XLIGHTCHANNELS", "10"}, {"LIGHT_CTL", "30S_W"}}, 18,
         kSymbologyRead + kLightRead + kLevel9Read + kRangeRead + kCalStatus + kCalStatus,
         [](SymbologyTest& t) { t.click("Verification(6)"); },
         {"NUMDM 1", "NUMBC 1", "BARCODE ENABLE 0x3FFFF", "VERIFY AIMDPM", "LIGHT_CTL 30S_W", "ILLUM ON",
          "MORPH NONE 1", "NEGATIVE OFF", "VERSTATUS B D"},
         {"UPDATEBC", "UPDATEPHOTO", "UPDATEAPPMODE", "UPDATEDROPWHENBUSY"},
         kSymbologyRead + kLightRead + kLevel9Read + kRangeRead + kCalStatus},
        {"level 9: no extended channel, its light switched off by the read", 9,
         {{"XLIGHTCHANNELS", "0"}, {"LIGHT_CTL", "90"}}, 18,
         kSymbologyRead + kLightRead + kLevel9Read + Lines{"LIGHT_CTL OFF"} + kRangeRead + kCalStatus + kCalStatus,
         [](SymbologyTest& t) { t.click("EnableBarcodes"); },
         {"NUMDM 1", "NUMBC 0", "BARCODE ENABLE 0x3FFFF", "VERIFY AIM", "WAVELENGTH 660",
          "XLIGHTCHANNEL_0_ALIASNAME \"INTERNAL\"", "MORPH NONE 1", "NEGATIVE OFF", "VERSTATUS B D"},
         {"UPDATEBC", "UPDATEPHOTO", "UPDATEAPPMODE", "UPDATEDROPWHENBUSY"},
         kSymbologyRead + kLightRead + kLevel9Read + kRangeRead + kCalStatus},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework sets the fixture up once per test, so each row closes the last window and
        // camera itself and starts afresh. The broadcast list is cleared as well, or it could
        // carry over from the row before.
        TearDown();
        SetUp();
        m_broadcasts.clear();
        startCamera(c.level, c.settings, true);
        // Taken before the window opens, so that the read done while loading is part of what is
        // compared.
        const size_t start = logSize();
        open();
        EXPECT_EQ(sentSince(start), c.read);
        EXPECT_EQ(child<zelkova::SelectList>("Barcodes")->ListCount(), c.listItems);
        c.edit(*this);
        EXPECT_TRUE(m_window->changed());
        const size_t before = logSize();
        // Only shown if the count below is wrong. The wait and the expected count of one refer to
        // what happens after the broadcasts are cleared, so the clearing has to stay between this
        // line and the press.
        const size_t reads = readsSeen();
        m_broadcasts.clear();
        pressApply();
        ASSERT_TRUE(waitForRead(0));
        // One comparison over both lists also proves the order: the re-read's first query comes
        // after the last write, with nothing sent in between.
        EXPECT_EQ(sentSince(before), c.apply + c.reread);
        // The re-read has finished by now and its own broadcasts are in the list too, hence the
        // filter.
        EXPECT_EQ(writeBackBroadcasts(m_broadcasts), c.broadcasts);
        EXPECT_EQ(readsSeen(), 1u) << reads;
        EXPECT_FALSE(m_window->changed());
    }
}

}  // namespace

namespace {

// Commands other than queries that one read sent.
Lines fixUps(const Lines& lines) {
    // The length test comes first because size() - 2 would wrap around for a shorter line and
    // compare() would then throw. Such a line counts as a command.
    Lines out;
    for (const std::string& l : lines)
        if (l.size() < 2 || l.compare(l.size() - 2, 2, " ?") != 0) out.push_back(l);
    return out;
}

// What the rows show: with no channel a LIGHT_CTL other than OFF is switched off, and with one
// channel it is ILLUM. Level 8 does not ask ILLUM, so it sends ILLUM OFF even when the camera
// already has OFF; level 9 asks first and sends it for STROBE but not for OFF. Without control the
// read sends queries alone.
TEST_F(SymbologyTest, ReadSwitchesTheLightOffOnlyWithControl) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        int level;
        const char* channels;
        const char* light;
        const char* illum;
        bool control;
        Lines sent;  // at each of two reads
        const char* frame;
    };
    // The ten-channel row has to stay last: the check after the loop looks at the window this row
    // leaves open.
    const Case cases[] = {
        {9, "0", "90", "ON", true, {"LIGHT_CTL OFF"}, "XLight0Frame"},
        {9, "0", "90", "ON", false, {}, "XLight0Frame"},
        {9, "0", "OFF", "ON", true, {}, "XLight0Frame"},
        {8, "1", "90", "OFF", true, {"ILLUM OFF"}, "XLight1Frame"},
        {8, "1", "90", "OFF", false, {}, "XLight1Frame"},
        {9, "1", "90", "OFF", true, {}, "XLight1Frame"},
        {9, "1", "90", "STROBE", true, {"ILLUM OFF"}, "XLight1Frame"},
        {9, "10", "30S_W", "ON", true, {}, "XLight10Frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + c.channels + " " + c.light + " " + c.illum +
                     (c.control ? " control" : ""));
        TearDown();
        SetUp();
        // ILLUM is scripted so that switching it off leaves the camera's word as it was: the
        // second read meets the same camera.
        startCamera(c.level, {{"XLIGHTCHANNELS", c.channels}, {"LIGHT_CTL", c.light}, {"ILLUM", c.illum}}, c.control);
        m_cam->setScriptedReply("ILLUM", {});
        // The same for LIGHT_CTL: if the first row's OFF were stored, its second read would meet
        // the state of the third row and send nothing.
        m_cam->setScriptedReply("LIGHT_CTL", {});
        size_t from = logSize();
        open();
        EXPECT_EQ(fixUps(sentSince(from)), c.sent);
        // One frame shows at a time, chosen by the number of channels; the other two must be
        // hidden.
        for (const char* frame : {"XLight0Frame", "XLight1Frame", "XLight10Frame"})
            EXPECT_EQ(child<nvforms::Frame>(frame)->Visible(), std::string(frame) == c.frame) << frame;
        // Both marks are taken again before the broadcast, so the second read is judged by its own
        // lines and not by those of the load.
        from = logSize();
        const size_t reads = readsSeen();
        ASSERT_EQ(m_command->BroadcastMessage(nvcom::Bstr("Test"), nvcom::Bstr("UNLEARN"), nvcom::Bstr("")), S_OK);
        ASSERT_TRUE(waitForRead(reads));
        EXPECT_EQ(fixUps(sentSince(from)), c.sent);
    }
    // The ten-direction light shows the camera's word.
    EXPECT_TRUE(child<nvforms::OptionButton>("Light10Option(10)")->Value());
}

TEST_F(SymbologyTest, NothingIsWrittenWithoutControlOrOnCancel) {
    TEST_PRIVATE_NETWORK();
    startCamera(9, {{"XLIGHTCHANNELS", "10"}}, false);
    open();
    // OK and Apply follow the changed state and not control: they are off after a plain load, and
    // the light choice below switches Apply on while control is still missing.
    EXPECT_FALSE(child<nvforms::CommandButton>("OK")->Enabled());
    EXPECT_FALSE(child<nvforms::CommandButton>("Apply")->Enabled());
    // The symbology controls wait for control; the light choice does not.
    EXPECT_FALSE(child<nvforms::CheckBox>("EnableBarcodes")->Enabled());
    click("Light10Option(2)");
    EXPECT_TRUE(child<nvforms::CommandButton>("Apply")->Enabled());
    // No main window to take control: Apply and OK write nothing, the window stays changed and open.
    size_t from = logSize();
    pressApply();
    child<nvforms::CommandButton>("OK")->press();
    // An empty list also rules out queries: a refused write-back does not start a read either.
    EXPECT_EQ(sentSince(from), Lines{});
    EXPECT_TRUE(m_window->changed());
    EXPECT_TRUE(m_window->IsLoaded());
    // Cancel closes and writes nothing, with control or without.
    takeControl();
    // Marked after control was taken, so that whatever taking it sends is not counted against
    // Cancel.
    from = logSize();
    // Closing may delete the window, so it is watched through a pointer that turns null; either a
    // null pointer or an unloaded window ends the wait.
    QPointer<nvforms::Form> window = m_window;
    child<nvforms::CommandButton>("Cancel")->press();
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return window.isNull() || !window->IsLoaded(); }, zelkovatest::kBudgetMs));
    EXPECT_EQ(sentSince(from), Lines{});
}

TEST_F(SymbologyTest, BroadcastsAndTheDelayedReadStartAReadAgain) {
    TEST_PRIVATE_NETWORK();
    startCamera(4, {}, true);
    open();
    // The condition is never true, so the pump runs its full 50 ms and gives an unwanted read time
    // to show itself. A failed ASSERT leaves this lambda only, not the test.
    const auto send = [&](const char* message) {
        ASSERT_EQ(m_command->BroadcastMessage(nvcom::Bstr("Test"), nvcom::Bstr(message), nvcom::Bstr("")), S_OK);
        windowtest::qtPumpUntil([] { return false; }, 50);
    };
    struct Case {
        const char* message;
        size_t reads;
    };
    // Messages are compared with their case: "UNLEARN" starts a read, "unlearn" does not.
    const Case cases[] = {{"UNLEARN", 1}, {"UPDATEBC", 1}, {"unlearn", 0}, {"UPDATEIO", 0}, {"CALIBRATED", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const size_t before = readsSeen();
        send(c.message);
        if (c.reads) {
            EXPECT_TRUE(waitForRead(before));
        }
        // The exact difference matters in both directions: a row with 1 fails on a second read, a
        // row with 0 on any.
        EXPECT_EQ(readsSeen() - before, c.reads);
    }
    // Two "UNCALIBRATED" 600 ms apart: one read, 1000 ms after the second.
    const size_t before = readsSeen();
    send("UNCALIBRATED");
    // The second message restarts the wait: sent at 600, it moves the read from 1000 to 1600. At
    // 1599 there must be none, and the last millisecond brings it.
    m_clock.advance(600);
    send("UNCALIBRATED");
    m_clock.advance(999);
    windowtest::qtPumpUntil([] { return false; }, 50);
    EXPECT_EQ(readsSeen(), before);
    m_clock.advance(1);
    EXPECT_TRUE(waitForRead(before));
    // Five more waits' worth of time without another read shows that the delay fires once and does
    // not repeat.
    m_clock.advance(5000);
    windowtest::qtPumpUntil([] { return false; }, 50);
    EXPECT_EQ(readsSeen(), before + 1);
}

// The window closed while a read a camera event started waits for the camera's reply: the read
// ends with the window, writing nothing into it after the wait and asking nothing more.
TEST_F(SymbologyTest, ClosedWhileAnEventsReadWaitsTheReadEndsWithTheWindow) {
    TEST_PRIVATE_NETWORK();
    startCamera(4, {}, true);
    open();
    const size_t from = logSize();
    const size_t readsBefore = readsSeen();
    QPointer<zelkova::Symbology> window = m_window;
    // Set after the window has loaded, so only the event's read is slow. The 500 ms leave the 5 ms
    // timer below ample time to catch the read between its first query and the reply.
    m_cam->setReplyDelay(500);
    // Closes the window as soon as the read's first query reached the camera, while it waits.
    bool closedDuringTheRead = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Nothing happens until the first query is in the log, and nothing after the close. The
        // flag is set before Unload, so a timeout arriving while the window closes does not unload
        // it twice.
        if (closedDuringTheRead || !window || sentSince(from).empty()) return;
        closedDuringTheRead = true;
        m_cam->setReplyDelay(0);
        EXPECT_TRUE(window->Unload());
    });
    watch.start();
    ASSERT_EQ(m_command->BroadcastMessage(nvcom::Bstr("Test"), nvcom::Bstr("UNLEARN"), nvcom::Bstr("")), S_OK);
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return window.isNull(); }, zelkovatest::kBudgetMs));
    // The window is destroyed by now; the fixture must not keep a pointer to it.
    m_window = nullptr;
    EXPECT_TRUE(closedDuringTheRead);
    const Lines sent = sentSince(from);
    // VERIFY is the last of the four symbology queries and the close came at the first, so finding
    // it would mean that the read had run on. The count of reads must not rise for one that was
    // given up.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "VERIFY ?"), 0) << "the read went on after the close";
    EXPECT_EQ(readsSeen(), readsBefore);
}

TEST_F(SymbologyTest, LearnRecordsStartAReadUnlessOverrun) {
    TEST_PRIVATE_NETWORK();
    startCamera(4, {}, true);
    open();
    // A second listener on the window's own connection tells the test when a record has arrived.
    // Without it a row that expects no read would have nothing to wait for.
    zelkit::EventAdaptor records;
    int delivered = 0;
    QObject::connect(&records, &zelkit::EventAdaptor::event, [&](int id, const QVariantList&) {
        if (id == zelkit::DISPID_OnNewRecord) ++delivered;
    });
    ASSERT_EQ(records.advise(m_window->connection(), IID___ReportConnection), S_OK);
    struct Case {
        int learnStatus;
        const char* failure;
        size_t reads;
    };
    // The overrun text counts only with status 0 and in this exact case: "Decode overrun" still
    // starts a read, and so does status 1 with "Overrun at end". Status -1 starts none even with
    // no failure text.
    const Case cases[] = {{0, "Decode Overrun", 0}, {0, "Decode overrun", 1}, {0, "", 1},
                          {1, "Overrun at end", 1}, {-1, "", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.learnStatus) + " " + c.failure);
        // Starts from the camera's own record, so the rows differ in these two fields alone.
        camsim::CycleRecord rec = m_cam->record();
        rec.LearnStatus = c.learnStatus;
        rec.DecodeFailString = c.failure;
        const int before = delivered;
        const size_t reads = readsSeen();
        m_cam->pushRecord(rec);
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return delivered > before; }, zelkovatest::kBudgetMs));
        // There is no further wait after the delivery, so this relies on the window's read being
        // counted by the time the pump returns.
        EXPECT_EQ(readsSeen() - reads, c.reads);
    }
    records.unadvise();
}

TEST_F(SymbologyTest, LosingControlSwitchesOnlyTheSymbologyAndVerificationControls) {
    TEST_PRIVATE_NETWORK();
    startCamera(9, {{"XLIGHTCHANNELS", "10"}}, true);
    open();
    // Makes the window changed; otherwise OK and Apply would be off anyway and the check of the
    // kept controls would fail.
    click("Light10Option(3)");
    const char* const switched[] = {"EnableMatrix", "EnableBarcodes", "Barcodes", "Verification(0)", "Verification(6)",
                                    "GradeCommand(0)", "GradeCommand(54)", "VerenableCheck(0)", "VerenableCheck(9)"};
    const char* const kept[] = {"Light10Option(0)", "AliasName0", "Wavelength1", "OK", "Apply", "Cancel"};
    for (const char* name : switched) EXPECT_TRUE(child<nvforms::Control>(name)->Enabled()) << name;
    ASSERT_EQ(m_command->CommandSend(nvcom::Bstr("RELEASE"), 500), S_OK);
    // The loss of control reaches the window through events, so the test waits for one control to
    // go off and then checks the rest.
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !child<nvforms::Control>("EnableMatrix")->Enabled(); },
                                        zelkovatest::kBudgetMs));
    for (const char* name : switched) EXPECT_FALSE(child<nvforms::Control>(name)->Enabled()) << name;
    shot("symbology_ten_lights_no_control.png");
    for (const char* name : kept) EXPECT_TRUE(child<nvforms::Control>(name)->Enabled()) << name;
}

TEST_F(SymbologyTest, LightBoxesFilterKeysAndCorrectWhatTheyHoldOnLeaving) {
    TEST_PRIVATE_NETWORK();
    startCamera(8, {{"XLIGHTCHANNELS", "0"}}, true);
    open();
    auto text = [&](const char* box) { return child<nvforms::TextBox>(box)->Text().toStdString(); };
    // Emptied first so that the typed digits are the whole text. Four fit and the fifth beeps; on
    // leaving, 1234 is brought down to the upper limit of 880.
    child<nvforms::TextBox>("Wavelength0")->setText("");
    type("Wavelength0", "12345");
    EXPECT_EQ(text("Wavelength0"), "1234");
    EXPECT_EQ(m_prompts.beeps(), 1);
    leave("Wavelength0");
    EXPECT_EQ(text("Wavelength0"), "880");
    EXPECT_TRUE(m_window->changed());

    struct Case {
        const char* box;
        const char* held;
        const char* shown;
    };
    // An empty or too small wavelength becomes 280. For names, leaving is milder than typing: "-"
    // and "_" stay, the dot and the space go, and AB-C_DEFGH is cut to nine characters. An empty
    // name gets its light's default.
    const Case cases[] = {{"Wavelength1", "", "280"},         {"Wavelength0", "x7", "280"},
                          {"AliasName0", "ab-c_d.e fgh", "AB-C_DEFG"}, {"AliasName0", "", "INTERNAL"},
                          {"AliasName1", "", "90"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.held);
        child<nvforms::TextBox>(c.box)->setText(QString::fromLatin1(c.held));
        leave(c.box);
        EXPECT_EQ(text(c.box), c.shown);
    }
    // Letters become capitals; anything else is refused with a beep each.
    child<nvforms::TextBox>("AliasName0")->setText("");
    type("AliasName0", "ab-9 c");
    EXPECT_EQ(text("AliasName0"), "AB9C");
    // The count runs on through the test: one beep from the fifth digit above, then one each for
    // the "-" and the space.
    EXPECT_EQ(m_prompts.beeps(), 3);
    shot("symbology_internal_light.png");
    // What validation stored goes with the next write-back.
    const size_t from = logSize();
    // The name was typed but not left, and it still has to be in the write. The lines are searched
    // for singly because this test does not wait for the re-read that follows.
    pressApply();
    const Lines sent = sentSince(from);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "WAVELENGTH 280"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "XLIGHTCHANNEL_0_ALIASNAME \"AB9C\""), sent.end());
}

// The camera gives its light names in double quotes: the box shows the name itself, so the nine
// characters count the name's own; a name with a character outside the camera's Latin-1 is
// refused with the box typed texts get, and the box keeps the name it had.
TEST_F(SymbologyTest, TheLightNameIsShownWithoutTheCamerasQuotesAndTypedInTheCamerasCharacters) {
    TEST_PRIVATE_NETWORK();
    startCamera(8, {{"XLIGHTCHANNELS", "0"}}, true);
    open();
    auto text = [&](const char* box) { return child<nvforms::TextBox>(box)->Text().toStdString(); };
    EXPECT_EQ(text("AliasName0"), "INTERNAL");
    // INTERNAL has eight characters, so the 2 is the ninth and fits. Had the camera's quotes been
    // counted, the name would already be over the limit.
    type("AliasName0", "2x");
    EXPECT_EQ(text("AliasName0"), "INTERNAL2");
    EXPECT_EQ(m_prompts.beeps(), 1) << "only the tenth character is refused";
    // A tenth character outside the one-byte set is refused like any other: the nine stay, and
    // leaving keeps them without a box.
    const size_t asked = m_prompts.asked().size();
    for (const char16_t typed : {u'\u20ac', u'\u65e5'}) {
        // Key_unknown leaves the text as the only carrier of the character. The euro sign is a
        // useful case: some one-byte code pages have it, Latin-1 does not.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(typed)));
        QCoreApplication::sendEvent(child<nvforms::TextBox>("AliasName0")->inner(), &press);
    }
    EXPECT_EQ(text("AliasName0"), "INTERNAL2");
    EXPECT_EQ(m_prompts.beeps(), 3);
    leave("AliasName0");
    EXPECT_EQ(text("AliasName0"), "INTERNAL2");
    EXPECT_EQ(m_prompts.asked().size(), asked) << "no box";

    // Setting the text passes by the key filter, so the check on leaving is the one that meets the
    // character. Six characters are within the limit, which leaves the character itself as the
    // reason for the refusal.
    child<nvforms::TextBox>("AliasName0")->setText(QString::fromUtf8("LICHT\u65e5"));
    // The answer has to be registered before the box is left, because leaving is what opens the
    // message.
    m_prompts.expectMessage(nvforms::vbOK)
        .text(zelkova::kCameraTextRefused)
        .title(zelkova::kCameraTextRefusedTitle)
        .style(nvforms::vbExclamation);
    leave("AliasName0");
    m_prompts.checkAllAsked();
    // The box goes back to the name accepted at the last leaving, INTERNAL2, and not to the one
    // first read from the camera.
    EXPECT_EQ(text("AliasName0"), "INTERNAL2");
    shot("symbology_light_name.png");
    const size_t from = logSize();
    pressApply();
    const Lines sent = sentSince(from);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "XLIGHTCHANNEL_0_ALIASNAME \"INTERNAL2\""), sent.end());
    // The quotes taken off for display are put back on for the write, so the camera holds the name
    // in the form it gave it.
    EXPECT_EQ(m_cam->setting("XLIGHTCHANNEL_0_ALIASNAME"), "\"INTERNAL2\"");
}

}  // namespace
