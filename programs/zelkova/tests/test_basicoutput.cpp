// The output dialog of the first camera software offscreen against a simulated camera of that
// software (on a loopback address in a network of the test's own): the edits and the lines they
// write, the keyword menu, a missing or short reply, and no camera.
#include "programs/zelkova/tests/output_testing.h"

namespace {

using outputtest::Lines;

// The helpers reach a check box by its control name. Setting the value outright, instead of
// clicking, makes the result independent of the state the box had before.
class FirstReleaseOutput : public outputtest::OutputTest {
protected:
    static void check(QWidget* d, const std::string& name, bool on) {
        ctl<nvforms::CheckBox>(d, name).setValue(on ? nvforms::vbChecked : nvforms::vbUnchecked);
    }
    static bool checked(QWidget* d, const std::string& name) {
        return ctl<nvforms::CheckBox>(d, name).Value() == nvforms::vbChecked;
    }
};

TEST_F(FirstReleaseOutput, EachEditWritesItsCommandLine) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* name;
        std::function<void(QWidget*)> edit;
        // The whole list of lines the camera must get, so a line for a setting that was not edited
        // fails the case too.
        Lines written;
    };
    // The expected lines repeat the fields the edit left alone. RTE starts as Y "(PID#)" N N 0,
    // and choosing two beeps turns just its last field from 0 to 2.
    const Case cases[] = {
        {"two beeps on RT Error", [](QWidget* d) { choose(d, "BeepCombo(2)", "2 beeps"); },
         {"RTE Y \"(PID#)\" N N 2"}},
        {"match unchecked", [](QWidget* d) { check(d, "MatchEnable", false); }, {"MATCHEX N \"abc\" 0 1 1 0"}},
        {"hex output", [](QWidget* d) { check(d, "OutFormat", true); }, {"OUTPUT FORMAT HEX"}},
        {"header typed", [](QWidget* d) { ctl<nvforms::TextBox>(d, "Header").setText("<"); }, {"HEADER \"<\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startCamera(2);
        // The settings must be in the camera before openBasic(), because the dialog takes its
        // texts and checks from there.
        m_cam->setSetting("RTE", "Y \"(PID#)\" N N 0");
        m_cam->setSetting("MATCHEX", "S \"abc\" 0 1 1 0");
        focusCamera(true);
        QPointer<zelkova::BasicOutput> d = openBasic(0);
        EXPECT_EQ(d->Caption().toStdString().find("- Configure Formatted Output & Beeps") != std::string::npos, true);
        EXPECT_TRUE(checked(d, "MatchEnable"));
        EXPECT_EQ(text(d, "ReportEdit(2)"), "(PID#)");
        formstest::shot(d, "zelkova_BasicOutput.png");
        // Set after opening and before the edit, so that the dialog's own queries are not counted
        // among the lines of the edit.
        mark();
        c.edit(d);
        press(d, "OK");
        EXPECT_EQ(sent(), c.written);
        unfocus();
        m_cam.reset();
    }
}

TEST_F(FirstReleaseOutput, CheckingMatchAgainWritesTAndNewLineAppendsTheEscape) {
    TEST_PRIVATE_NETWORK();
    startCamera(2);
    // The match starts as S, yet unchecking and checking it again ends in T: the dialog does not
    // bring the earlier letter back.
    m_cam->setSetting("MATCHEX", "S \"abc\" 0 1 1 0");
    m_cam->setSetting("OKDEC", "Y \"abc\" N N 1");
    focusCamera(true);
    QPointer<zelkova::BasicOutput> d = openBasic(0);
    check(d, "MatchEnable", false);
    check(d, "MatchEnable", true);
    // The answer to the menu has to be queued before the press that opens it.
    m_prompts.expectPopup("menuNewLine");
    press(d, "btnKeyword(0)");
    // The new line is appended as the six visible characters \0d\0a, not as control characters.
    EXPECT_EQ(text(d, "ReportEdit(0)"), "abc\\0d\\0a");
    mark();
    press(d, "Apply");
    // The second Apply finds nothing left to write; the list below holds one line for each changed
    // setting.
    press(d, "Apply");
    // OKDEC comes first although the match was edited first, so the lines do not follow the order
    // of the edits.
    EXPECT_EQ(sent(), (Lines{"OKDEC Y \"abc\\0d\\0a\" N N 1", "MATCHEX T \"abc\" 0 1 1 0"}));
    d->Unload();
}

// A typed text goes in the camera's characters (Latin-1) or is refused, as the box's quotes are.
TEST_F(FirstReleaseOutput, TypedTextGoesInTheCamerasCharactersOrIsRefused) {
    TEST_PRIVATE_NETWORK();
    startCamera(2);
    m_cam->setSetting("OKDEC", "Y \"abc\" N N 1");
    focusCamera(true);
    QPointer<zelkova::BasicOutput> d = openBasic(0);
    // The first text has an é, which Latin-1 knows, but also a euro sign and Japanese characters,
    // which it lacks; these are enough to refuse the whole text. The second contains the quotes
    // that enclose a text in the command line.
    for (const char* typed : {"caf\u00e9 \u20ac5 \u65e5\u672c", "say \"hi\""}) {
        SCOPED_TRACE(typed);
        m_prompts.expectMessage(nvforms::vbOK)
            .text(zelkova::kCameraTextRefused)
            .title(zelkova::kCameraTextRefusedTitle)
            .style(nvforms::vbExclamation);
        ctl<nvforms::TextBox>(d, "ReportEdit(0)").setText(QString::fromUtf8(typed));
        m_prompts.checkAllAsked();
        EXPECT_EQ(text(d, "ReportEdit(0)"), "abc");
    }
    // Here all the characters exist in Latin-1, so the text is accepted without a message.
    ctl<nvforms::TextBox>(d, "Header").setText(QString::fromUtf8("Gr\u00fc\u00dfe \u00a7"));
    EXPECT_EQ(text(d, "Header"), "Gr\u00fc\u00dfe \u00a7");
    mark();
    press(d, "Apply");
    // One byte goes out per character: ü is fc, ß is df, § is a7. The literal is split after \xdf
    // because the following e would otherwise be read as another hex digit. OKDEC is missing from
    // the list since both typed texts were refused.
    EXPECT_EQ(sent(), (Lines{"HEADER \"Gr\xfc\xdf" "e \xa7\""}));
    d->Unload();
}

TEST_F(FirstReleaseOutput, AMissingOrShortReplyIsReported) {
    TEST_PRIVATE_NETWORK();
    startCamera(2);
    // No value line at all counts as a failed query, and the message names the setting.
    m_cam->setScriptedReply("HEADER ?", camsim::ScriptedReply{.lines = {}});
    focusCamera(true);
    m_prompts.expectMessage(nvforms::vbOK)
        .text("Error querying camera for output settings (Query Failed HEADER)")
        .title("Query Error");
    QPointer<zelkova::BasicOutput> d = openBasic(0);
    EXPECT_EQ(text(d, "ReportEdit(0)"), "");
    d->Unload();
    // A line with the name but no value passes as an answer and fails later, when the controls are
    // filled, hence the other message.
    m_cam->setScriptedReply("HEADER ?", camsim::ScriptedReply{.lines = {"HEADER"}});
    m_prompts.expectMessage(nvforms::vbOK).text("Error Loading Controls");
    d = openBasic(0);
    d->Unload();
}

TEST_F(FirstReleaseOutput, WithoutACameraNothingIsAskedAndEditingIsOff) {
    // No camera is started here, so the level is set by hand before the dialog opens.
    zelkova::g_FirmwareLevel = 2;
    QPointer<zelkova::BasicOutput> d = openBasic(0);
    for (const char* name : {"ReportEdit(0)", "EnableCheck(5)", "Header", "HeaderCheck(1)", "btnKeyword(3)", "Match",
                             "OK", "Apply"})
        EXPECT_FALSE(enabled(d, name)) << name;
    d->Unload();
}

}  // namespace
