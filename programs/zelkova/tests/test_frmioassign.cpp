// The I/O assignment editor offscreen against a simulated network camera of levels 5 and 8 (on a
// loopback address in a network of the test's own): what its load asks and shows, the handling of
// a chosen tag or type as a table of actions and what the line shows after them, the argument
// corrections, the three batches it writes, and that it writes nothing without a complete load,
// a connection or control.
#include <QPointer>

#include <optional>

#include "programs/zelkova/setup/frmioassign.h"
#include "programs/zelkova/setup/frmpidcopy_rules.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/tests/zelkova_io_testing.h"
#include "testsupport/privatenet.h"

namespace {

using iotest::Lines;
using nvforms::ComboBox;

// Puts the editor in front of a simulated camera and spells out the queries its load should make.
// A test starts the camera and changes its settings or replies first, then calls open(), and
// afterwards compares what the camera received with the expected lines.
class IoAssign : public iotest::IoCameraTest {
protected:
    // The editor opened as the I/O settings dialog opens it, the camera in focus.
    nvforms::Form* open(bool control = true) {
        // The camera must be in focus before the editor is made, because IOAssignEditor() itself
        // runs the load, ahead of Show(). The mark lies between the two so that sent() starts with
        // the load's own lines and not with what focusing or taking control sent.
        focusCamera(control);
        mark();
        nvforms::Form* editor = zelkova::IOAssignEditor();
        EXPECT_NE(editor, nullptr);
        editor->Show();
        return editor;
    }
    // What the load asks at a level whose last tag is lastTag.
    static Lines loadQueries(int lastTag) {
        // For level 5 this makes 41 lines: the listing, 19 tags, the three queries of the opto
        // input, then two for each of the three opto outputs and three for each of the four GPIO
        // lines. Level 8 has 28 tags and so 50 lines. The tests compare the whole list, so the
        // order counts as much as the content.
        Lines q{"DIR"};
        for (int t = 1; t <= lastTag; ++t) q.push_back(std::string("SET_CRITERIA ") + zelkova::TagWord(t) + " ?");
        for (const char* c : {"TD ?", "TBL ?", "ASSIGNEX 2 ?"}) q.emplace_back(c);
        for (int p = 0; p < zelkova::kIoLineCount; ++p) {
            const std::string word = zelkova::IoLineWord(p);
            if (p >= 3) q.push_back("ASSIGNEX " + std::to_string(p) + " ?");
            q.push_back("SIGOUT " + word + " ?");
            q.push_back("IOASSIGN " + word + " ?");
        }
        return q;
    }
};

TEST_F(IoAssign, TheLoadAsksForTheTagsOfTheLevelAndShowsTheLines) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        int level;
        int lastTag;
    };
    for (const Case c : {Case{5, 19}, Case{8, 28}}) {
        SCOPED_TRACE(c.level);
        startCamera(c.level);
        QPointer<nvforms::Form> e = open();
        EXPECT_EQ(sent(), loadQueries(c.lastTag));
        EXPECT_EQ(e->Caption().toStdString(), "- IO Assignment");
        for (int p = 0; p < zelkova::kIoLineCount; ++p) {
            SCOPED_TRACE(p);
            // The list holds one empty entry besides the tags, which makes 20 entries at level 5
            // and 29 at level 8.
            EXPECT_EQ(ctl<ComboBox>(e, el("TagNameCombo", p)).ListCount(), c.lastTag + 1);
            EXPECT_EQ(ctl<ComboBox>(e, el("TypeCombo", p)).ListCount(), 7);
            EXPECT_EQ(listText(e, el("TagNameCombo", p)), (Lines{"PASS", "FAIL", "DV", "", "", "", ""}[p]));
            // A line that loads without a tag hides its type box, so only the three opto outputs
            // show one here.
            EXPECT_EQ(shown(e, el("TypeCombo", p)), p < 3);
            EXPECT_TRUE(ctl<nvforms::CheckBox>(e, el("PolarityCheck", p)).Value());
            EXPECT_EQ(ctl<nvforms::Frame>(e, el("IOLineFrame", p)).Caption().toStdString(), zelkova::IoLineWord(p));
        }
        for (int j = 0; j < 4; ++j) {
            // The PID boxes count from 0 for the GPIO lines alone: box j belongs to line j + 3.
            EXPECT_EQ(listText(e, el("PID", j)), "0");
            EXPECT_FALSE(shown(e, el("PID", j)));
        }
        EXPECT_EQ(listText(e, "OInPID"), "0");
        EXPECT_EQ(text(e, "OInDelay"), "0");
        EXPECT_EQ(text(e, "OInLatch"), "0");
        EXPECT_TRUE(enabled(e, "btnOK"));
        EXPECT_TRUE(enabled(e, "btnApply"));
        formstest::shot(e, c.level == 5 ? "zelkova_frmIOAssign_level5.png" : "zelkova_frmIOAssign_level8.png");
        // The window goes first, then the focus, then the camera, so the next level starts with no
        // editor or connection left over from this one.
        e->Unload();
        unfocus();
        m_cam.reset();
    }
}

// One user action on a line: a tag or a type chosen.
struct Action {
    const char* box;  // "TagNameCombo" or "TypeCombo"
    int line;
    const char* entry;
};
// What a line shows afterwards.
struct LineState {
    int line;
    const char* caption;
    const char* tag;
    bool typeShown;
    // Compared even where the type box is hidden, since a line that is emptied must also fall back
    // to BOOL.
    const char* type;
    bool arg1Shown;
    const char* label1;
    // Left unset where the box is hidden; its text is then not compared.
    std::optional<std::string> arg1;
    bool arg2Shown;
    const char* label2;
    std::optional<std::string> arg2;
    bool polarityShown;
};

TEST_F(IoAssign, AChosenTagOrTypeSetsUpItsLine) {
    TEST_PRIVATE_NETWORK();
    const std::string inputsOnly = zelkova::kInputsOnGpioOnly;
    const std::string gpio1 = zelkova::kGpio1Blocked;
    struct Case {
        const char* what;
        const char* illum;
        std::vector<Action> actions;
        // The texts of the message boxes in the order they should come; an empty list means the
        // choice goes through silently.
        Lines boxes;
        LineState after;
        // Unset for the opto outputs, which have no PID box: their index less 3 would be negative.
        std::optional<bool> pidShown;
    };
    const Case cases[] = {
        {"READ_A on OPTO_OUT2", "STROBE", {{"TagNameCombo", 1, "READ_A"}}, {inputsOnly},
         {1, "OPTO_OUT2", "", false, "BOOL", false, "", {}, false, "", {}, true}, {}},
        {"READ_B on GPIO_OUT3", "STROBE", {{"TagNameCombo", 5, "READ_B"}}, {},
         {5, "GPIO_IN3", "READ_B", true, "INPUT_POS", true, "Delay", "0", true, "Latch", "0", false}, true},
        {"READ_B then PASS on GPIO_OUT3", "STROBE", {{"TagNameCombo", 5, "READ_B"}, {"TagNameCombo", 5, "PASS"}}, {},
         {5, "GPIO_OUT3", "PASS", true, "BOOL", false, "", {}, false, "", {}, true}, false},
        {"PASS moving from GPIO_OUT2", "STROBE", {{"TagNameCombo", 4, "PASS"}, {"TagNameCombo", 0, "PASS"}}, {},
         {4, "GPIO_OUT2", "", false, "BOOL", false, "", {}, false, "", {}, true}, false},
        {"a tag on GPIO_OUT1 with external lighting", "EXTERNAL", {{"TagNameCombo", 3, "GOOD"}}, {gpio1},
         {3, "GPIO_OUT1", "", false, "BOOL", false, "", {}, false, "", {}, true}, false},
        {"a tag on GPIO_OUT1 without", "STROBE", {{"TagNameCombo", 3, "GOOD"}}, {},
         {3, "GPIO_OUT1", "GOOD", true, "BOOL", false, "", {}, false, "", {}, true}, false},
        {"INPUT_NEG on PASS", "STROBE", {{"TypeCombo", 0, "INPUT_NEG"}},
         {zelkova::InputTypeRefused("INPUT_NEG", 5)},
         {0, "OPTO_OUT1", "PASS", true, "BOOL", false, "", {}, false, "", {}, true}, {}},
        {"BOOL on LEARN", "STROBE", {{"TagNameCombo", 6, "LEARN"}, {"TypeCombo", 6, "BOOL"}},
         {zelkova::OutputTypeRefused(5)},
         {6, "GPIO_IN4", "LEARN", true, "INPUT_POS", true, "Delay", "0", true, "Latch", "0", false}, true},
        {"ANGLE_FAILURE", "STROBE", {{"TagNameCombo", 2, "ANGLE_FAILURE"}}, {},
         {2, "OPTO_OUT3", "ANGLE_FAILURE", true, "NOMINAL_DEV", true, "Nominal", "0", true, "Dev", "15", true}, {}},
        {"LOCATE_FAILURE", "STROBE", {{"TagNameCombo", 2, "LOCATE_FAILURE"}}, {},
         {2, "OPTO_OUT3", "LOCATE_FAILURE", true, "MASK", true, "Mask", "&H7FFFFFFF", false, "", {}, true}, {}},
        {"the empty entry after MAX_MIN", "STROBE", {{"TypeCombo", 0, "MAX_MIN"}, {"TagNameCombo", 0, ""}}, {},
         {0, "OPTO_OUT1", "", false, "BOOL", false, "", {}, false, "", {}, true}, {}},
        {"the empty entry after BOOL", "STROBE", {{"TagNameCombo", 0, ""}}, {},
         {0, "OPTO_OUT1", "", true, "BOOL", false, "", {}, false, "", {}, true}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startCamera(5);
        // The lighting must be in place before open() puts the camera in focus. The load's own
        // list of queries has no ILLUM line, so a mistake here would not show there.
        m_cam->setSetting("ILLUM", c.illum);
        QPointer<nvforms::Form> e = open();
        // The boxes come up while choose() runs, so their answers have to be lined up before the
        // first action.
        for (const std::string& box : c.boxes)
            m_prompts.expectMessage(nvforms::vbOK).text(box).style(nvforms::vbOKOnly);
        for (const Action& a : c.actions) choose(e, el(a.box, a.line), a.entry);
        m_prompts.checkAllAsked();
        const LineState& s = c.after;
        EXPECT_EQ(ctl<nvforms::Frame>(e, el("IOLineFrame", s.line)).Caption().toStdString(), s.caption);
        EXPECT_EQ(listText(e, el("TagNameCombo", s.line)), s.tag);
        EXPECT_EQ(shown(e, el("TypeCombo", s.line)), s.typeShown);
        EXPECT_EQ(listText(e, el("TypeCombo", s.line)), s.type);
        EXPECT_EQ(shown(e, el("Argument1Text", s.line)), s.arg1Shown);
        EXPECT_EQ(ctl<nvforms::Label>(e, el("Arg1Label", s.line)).Caption().toStdString(), s.label1);
        if (s.arg1) {
            EXPECT_EQ(text(e, el("Argument1Text", s.line)), *s.arg1);
        }
        EXPECT_EQ(shown(e, el("Argument2Text", s.line)), s.arg2Shown);
        EXPECT_EQ(ctl<nvforms::Label>(e, el("Arg2Label", s.line)).Caption().toStdString(), s.label2);
        if (s.arg2) {
            EXPECT_EQ(text(e, el("Argument2Text", s.line)), *s.arg2);
        }
        EXPECT_EQ(shown(e, el("PolarityCheck", s.line)), s.polarityShown);
        if (c.pidShown) {
            EXPECT_EQ(shown(e, el("PID", s.line - 3)), *c.pidShown);
            EXPECT_EQ(shown(e, el("PIDLabel", s.line - 3)), *c.pidShown);
        }
        e->Unload();
        unfocus();
        m_cam.reset();
    }
}

TEST_F(IoAssign, LeavingAnArgumentCorrectsItAndItsPartner) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    QPointer<nvforms::Form> e = open();
    choose(e, el("TagNameCombo", 0), "ANGLE_FAILURE");
    // The type decides what the two arguments mean: ANGLE_FAILURE starts as Nominal and Dev, and
    // this choice relabels them.
    choose(e, el("TypeCombo", 0), "MAX_MIN");
    EXPECT_EQ(ctl<nvforms::Label>(e, el("Arg1Label", 0)).Caption().toStdString(), "Max");
    EXPECT_EQ(ctl<nvforms::Label>(e, el("Arg2Label", 0)).Caption().toStdString(), "Min");
    struct Case {
        const char* box;
        const char* typed;
        const char *max, *min;
    };
    // The cases run on one another's results. With Max at 100, a Min of 200 lifts Max to 200; a
    // Max of 50 then pulls Min down to 50. The box just left keeps its value and the other gives
    // way. A Max of 360 becomes 0, and Min follows it from 50 to 0.
    typeAndLeave(e, el("Argument1Text", 0), "100");
    for (const Case c : {Case{"Argument2Text", "200", "200", "200"}, Case{"Argument1Text", "50", "50", "50"},
                         Case{"Argument1Text", "360", "0", "0"}}) {
        SCOPED_TRACE(c.typed);
        typeAndLeave(e, el(c.box, 0), c.typed);
        EXPECT_EQ(text(e, el("Argument1Text", 0)), c.max);
        EXPECT_EQ(text(e, el("Argument2Text", 0)), c.min);
    }
    choose(e, el("TagNameCombo", 1), "LOCATE_FAILURE");
    EXPECT_EQ(text(e, el("Argument1Text", 1)), "&H7FFFFFFF");
    // The same text is typed again just to leave the box: leaving rewrites the &H form as 0x with
    // the value unchanged, the form in which the mask is sent to the camera.
    typeAndLeave(e, el("Argument1Text", 1), "&H7FFFFFFF");
    EXPECT_EQ(text(e, el("Argument1Text", 1)), "0x7FFFFFFF");
    // The opto input's delay and latch are corrected without a message: 20000 comes down to 10000
    // and -3 comes up to 0.
    typeAndLeave(e, "OInDelay", "20000");
    typeAndLeave(e, "OInLatch", "-3");
    EXPECT_EQ(text(e, "OInDelay"), "10000");
    EXPECT_EQ(text(e, "OInLatch"), "0");
    // Nothing is checked on this choice; it puts a line turned to input into the picture.
    choose(e, el("TagNameCombo", 5), "READ_B");
    formstest::shot(e, "zelkova_frmIOAssign_edited.png");
}

TEST_F(IoAssign, ApplyWritesThreeBatchesInOrder) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    // The camera keeps a tag in quotes, though the editor sends it without them. Both settings are
    // made before open() so that the load picks them up and Apply has a mask and a low polarity to
    // carry back.
    m_cam->setSetting("IOASSIGN GPIO_OUT4", "\"LOCATE_FAILURE\"");
    m_cam->setSetting("SIGOUT GPIO_OUT1", "L");
    QPointer<nvforms::Form> e = open();
    mark();
    press(e, "btnApply");
    // There are 25 lines in batches of 7, 11 and 7. Criteria are written only for tags that some
    // line carries. Both arguments are put in even when empty, which is why BOOL ends in two
    // spaces and MASK, with one argument, in one. Lines without a tag are written as CLEAR, so the
    // camera gets an assignment for each of the seven lines.
    const Lines expected{
        // the opto input and the criteria of the carried tags
        "SET_CRITERIA PASS BOOL  ", "SET_CRITERIA FAIL BOOL  ", "SET_CRITERIA DV BOOL  ",
        "SET_CRITERIA LOCATE_FAILURE MASK 0x7FFFFFFF ", "TD 0", "TBL 0", "ASSIGNEX 2 0",
        // the lines' parameter sets and polarities
        "SIGOUT OPTO_OUT1 H", "SIGOUT OPTO_OUT2 H", "SIGOUT OPTO_OUT3 H", "ASSIGNEX 3 0", "SIGOUT GPIO_OUT1 L",
        "ASSIGNEX 4 0", "SIGOUT GPIO_OUT2 H", "ASSIGNEX 5 0", "SIGOUT GPIO_OUT3 H", "ASSIGNEX 6 0",
        "SIGOUT GPIO_OUT4 H",
        // the assignments
        "IOASSIGN OPTO_OUT1 PASS", "IOASSIGN OPTO_OUT2 FAIL", "IOASSIGN OPTO_OUT3 DV", "IOASSIGN GPIO_OUT1 CLEAR",
        "IOASSIGN GPIO_OUT2 CLEAR", "IOASSIGN GPIO_OUT3 CLEAR", "IOASSIGN GPIO_OUT4 LOCATE_FAILURE"};
    EXPECT_EQ(sent(), expected);
    mark();
    press(e, "btnOK");
    // Nothing was edited after Apply, yet OK sends as many lines again: the editor writes its full
    // state and not just the changes.
    EXPECT_EQ(sent().size(), expected.size());
    // Closing may destroy the form or merely unload it, so either outcome counts as closed.
    EXPECT_TRUE(e.isNull() || !e->IsLoaded());
}

// A refused first batch stops the write: its box lists as not sent what that batch left and every
// line of the two batches after it, none of which went out.
TEST_F(IoAssign, ARefusedFirstBatchListsEveryLineNotSent) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    m_cam->setSetting("IOASSIGN GPIO_OUT4", "\"LOCATE_FAILURE\"");
    QPointer<nvforms::Form> e = open();
    // Scripted only after open(), so the load has already had its answer to TD ?. On Apply the
    // refusal falls on the fifth line of the first batch, after the four criteria, and leaves TBL
    // 0 and ASSIGNEX 2 0 of that batch unsent.
    m_cam->setScriptedReply("TD", camsim::ScriptedReply{{}, "ERROR", 0});
    m_prompts.expectMessage(nvforms::vbOK).title(zelkova::kWriteErrorTitle);
    mark();
    press(e, "btnApply");
    m_prompts.checkAllAsked();
    ASSERT_FALSE(m_prompts.asked().empty());
    const std::string told = m_prompts.asked().back().text;
    // The search below starts at this heading, so a line quoted earlier in the message, such as
    // the refused one, can't pass for an entry of the list.
    const size_t list = told.find(zelkova::kNotSentText);
    ASSERT_NE(list, std::string::npos) << told;
    // Each entry is looked for with a line break on both sides, so it must fill a line of its own.
    // The samples take in the rest of the first batch and the beginning and end of the two after
    // it.
    for (const char* line : {"TBL 0", "ASSIGNEX 2 0", "SIGOUT OPTO_OUT1 H", "ASSIGNEX 6 0", "SIGOUT GPIO_OUT4 H",
                             "IOASSIGN OPTO_OUT1 PASS", "IOASSIGN GPIO_OUT4 LOCATE_FAILURE"})
        EXPECT_NE(told.find(std::string("\r\n") + line + "\r\n", list), std::string::npos) << line << " in " << told;
    // With position 0, rfind can match only at the beginning, so this tests the first word. SIGOUT
    // and IOASSIGN open lines of the second and third batches but none of the first.
    for (const std::string& line : sent())
        EXPECT_TRUE(line.rfind("SIGOUT", 0) != 0 && line.rfind("IOASSIGN", 0) != 0) << line << " went out";
    // After a refusal the editor stays open with what was entered.
    EXPECT_TRUE(e && e->IsLoaded());
}

// The camera as it ships: Apply right after the load writes back what the load read, so the
// camera keeps every setting it had; an edit written is what the next load shows.
TEST_F(IoAssign, OnTheShippedCameraApplyKeepsItsSettingsAndAnEditReadsBack) {
    TEST_PRIVATE_NETWORK();
    startCamera(8);
    QPointer<nvforms::Form> e = open();
    EXPECT_EQ(listText(e, el("TagNameCombo", 0)), "PASS");
    EXPECT_EQ(listText(e, el("TypeCombo", 0)), "BOOL");
    // Taken after the load and before the write, and compared as a whole, so a setting that Apply
    // altered, added or dropped would show, even one the editor has no box for.
    const auto before = m_cam->settings();
    mark();
    press(e, "btnApply");
    // The last line of the third batch shows that all three went out; otherwise unchanged settings
    // could simply mean that nothing was written.
    EXPECT_EQ(sent().back(), "IOASSIGN GPIO_OUT4 CLEAR");
    EXPECT_EQ(m_cam->settings(), before) << "Apply without an edit changes nothing on the camera";

    choose(e, el("TagNameCombo", 4), "READ_B");
    choose(e, el("TagNameCombo", 6), "LOCATE_FAILURE");
    // The mask is read as hexadecimal even without a prefix: 1F comes back below as 0x1F, which is
    // 31.
    typeAndLeave(e, el("Argument1Text", 6), "1F");
    press(e, "btnOK");
    // The camera's setting keeps the name GPIO_OUT2 although the editor now shows the line as
    // GPIO_IN2; only the caption follows the direction.
    EXPECT_EQ(m_cam->setting("IOASSIGN GPIO_OUT2"), "\"READ_B\"");
    EXPECT_TRUE(e.isNull() || !e->IsLoaded());
    e = zelkova::IOAssignEditor();  // loaded afresh: the camera is read again
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(listText(e, el("TagNameCombo", 4)), "READ_B");
    EXPECT_EQ(ctl<nvforms::Frame>(e, el("IOLineFrame", 4)).Caption().toStdString(), "GPIO_IN2");
    EXPECT_EQ(listText(e, el("TypeCombo", 4)), "INPUT_POS");
    EXPECT_EQ(listText(e, el("TagNameCombo", 6)), "LOCATE_FAILURE");
    EXPECT_EQ(listText(e, el("TypeCombo", 6)), "MASK");
    EXPECT_EQ(text(e, el("Argument1Text", 6)), "0x1F");
    EXPECT_EQ(listText(e, el("TagNameCombo", 0)), "PASS");
    EXPECT_EQ(listText(e, el("TagNameCombo", 3)), "");
}

TEST_F(IoAssign, NothingIsWrittenWithoutConnectionControlOrACompleteLoad) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    {
        // The simulated camera is running but not yet in focus, so the editor opens with nothing
        // to ask.
        SCOPED_TRACE("no camera");
        mark();
        QPointer<nvforms::Form> e = zelkova::IOAssignEditor();
        EXPECT_EQ(listText(e, el("TagNameCombo", 0)), "");
        // Without a camera the list has 19 tags and the empty entry, the same length as at level
        // 5.
        EXPECT_EQ(ctl<ComboBox>(e, el("TagNameCombo", 0)).ListCount(), 20);
        // With no load to fill them, the two boxes still hold the texts they were built with.
        EXPECT_EQ(text(e, "OInDelay"), "Argument1");
        EXPECT_EQ(text(e, "OInLatch"), "Argument2");
        // An edit alone must not enable Apply while there is no connection.
        choose(e, el("TagNameCombo", 0), "PASS");
        EXPECT_FALSE(enabled(e, "btnApply"));
        press(e, "btnCancel");
        EXPECT_EQ(sent(), Lines{});
    }
    {
        SCOPED_TRACE("no control");
        QPointer<nvforms::Form> e = open(false);
        // Reading needs no control: the load is complete, and only the two writing buttons are
        // held back.
        EXPECT_EQ(sent(), loadQueries(19));
        EXPECT_FALSE(enabled(e, "btnOK"));
        EXPECT_FALSE(enabled(e, "btnApply"));
        mark();
        takeControl();
        // The buttons follow the change of control through the event loop, so the test keeps it
        // running until they do. The lone CONTROL line below shows that gaining control doesn't
        // load again.
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return enabled(e, "btnApply"); }, zelkovatest::kBudgetMs));
        EXPECT_EQ(sent(), (Lines{"CONTROL"}));
        e->Unload();
    }
    {
        SCOPED_TRACE("a load that stopped early");
        // The camera answers OK but gives no value, and the load stops there: the message names
        // TBL, and TBL ? is the last line sent.
        m_cam->setScriptedReply("TBL ?", camsim::ScriptedReply{{}, "OK", 0});
        m_prompts.expectMessage(nvforms::vbOK)
            .title("Query Error")
            .style(nvforms::vbExclamation)
            .text("Error querying IO settings from camera (Query Failed TBL)");
        mark();
        // The camera is still in focus and under control from the block before, so the editor is
        // made directly and loads at once.
        QPointer<nvforms::Form> e = zelkova::IOAssignEditor();
        m_prompts.checkAllAsked();
        EXPECT_EQ(sent().back(), "TBL ?");
        choose(e, el("TagNameCombo", 0), "GOOD");
        // Apply is enabled because connection and control are both there. What stops the write is
        // the incomplete load, which would otherwise send defaults over settings that were not
        // read.
        EXPECT_TRUE(enabled(e, "btnApply"));
        mark();
        press(e, "btnApply");
        EXPECT_EQ(sent(), Lines{});
    }
}

TEST_F(IoAssign, AShortQuotedValueAndAListingLineWithoutANumberDoNotEndTheLoad) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    // PIDx has no number and must be passed over without ending the listing; sets 3 and 12 follow
    // it, so with the fixed 0 the box offers three entries.
    m_cam->setScriptedReply("DIR", camsim::ScriptedReply{{"PIDx: settings", "PID3: settings", "PID12: more"}, "OK", 0});
    // A single character is too short to hold a tag between two quotes. The line must load as
    // empty, and the DV checked on the line after it shows that the load went on.
    m_cam->setSetting("IOASSIGN OPTO_OUT2", "X");
    m_cam->setSetting("ASSIGNEX 4", "12");
    QPointer<nvforms::Form> e = open();
    EXPECT_EQ(sent(), loadQueries(19));
    EXPECT_TRUE(m_prompts.asked().empty());
    const auto& pids = ctl<ComboBox>(e, el("PID", 1));
    ASSERT_EQ(pids.ListCount(), 3);
    EXPECT_EQ(pids.List(1).toStdString(), "3");
    EXPECT_EQ(listText(e, el("PID", 1)), "12");
    EXPECT_EQ(listText(e, el("TagNameCombo", 1)), "");
    EXPECT_EQ(listText(e, el("TagNameCombo", 2)), "DV");
    mark();
    press(e, "btnApply");
    // Apply reaches its last line, so the load counted as complete despite the two odd answers.
    EXPECT_EQ(sent().back(), "IOASSIGN GPIO_OUT4 CLEAR");
}

// A part-set listing that does not end within its waits (the camera never ends it) is offered as
// far as it came, and the user is told that sets may be missing.
TEST_F(IoAssign, APartSetListingCutShortIsToldAsCut) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    // The reply has neither lines nor a closing word such as OK, so the listing can end only by
    // running out of time.
    m_cam->setScriptedReply("DIR", camsim::ScriptedReply{{}, "", 0});
    m_prompts.expectMessage(nvforms::vbOK).text(zelkova::kPidListIncomplete).style(nvforms::vbExclamation);
    QPointer<nvforms::Form> e = open();
    m_prompts.checkAllAsked();
    EXPECT_EQ(ctl<ComboBox>(e, el("PID", 1)).ListCount(), 1) << "\"0\" alone: nothing of the listing came";
}

}  // namespace
