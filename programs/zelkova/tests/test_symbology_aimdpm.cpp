// The AIM DPM hand-off of the Symbology window at firmware level 9: the compliance dialog's OK
// waits for both confirmations, a confirmation writes the light type into the window and locks
// it, a refusal returns to the choice accepted last, and no dialog is shown when the camera has
// the ten-direction light or the standard is chosen again. Also the verification words as a
// camera reports them, and the window opened from the main window's menu.
#include <cstdlib>

#include "programs/zelkova/tests/symbology_testing.h"
#include "programs/zelkova/verification/dlgaimdpmcompliance.h"
#include "programs/zelkova/verification/symbologyrules.h"

namespace {

using symbologytest::SymbologyTest;

constexpr int kModalLimitMs = 20000;

template <class T>
T* in(nvforms::Form& form, const char* name) {
    T* c = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Answers the next showing of the dialog: checks the boxes listed, picks light type `light`
// (-1: none), then OK or Cancel; records what the dialog showed when it opened.
struct DialogAnswer {
    bool cv710 = true;
    bool compliantLight = true;
    int light = -1;
    bool ok = true;
    bool closeByFrame = false;  // the user closes the window instead of answering
    // Seen at the opening.
    bool openedCleared = false;
    bool okEnabledWithOneBox = true;
    bool seen = false;
};

void answerDialog(DialogAnswer& a) {
    nvforms::onModal(
        QStringLiteral("dlgAIMDPMCompliance"),
        [&a](nvforms::Form& dlg) {
            a.seen = true;
            if (const char* dir = std::getenv("NORVALE_TEST_SHOTS"))
                dlg.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/aimdpm_dialog.png"));
            auto* cv710 = in<nvforms::CheckBox>(dlg, "chkCV710");
            auto* light = in<nvforms::CheckBox>(dlg, "chkAIMDPMLight");
            auto* ok = in<nvforms::CommandButton>(dlg, "cmdOK");
            a.openedCleared = cv710->Value() == 0 && light->Value() == 0 && !ok->Enabled() &&
                              in<nvforms::OptionButton>(dlg, "optAIM_DPM_Light(0)")->Value() &&
                              in<nvforms::Frame>(dlg, "fraLightChoice")->Visible();
            cv710->setValue(nvforms::vbChecked);
            a.okEnabledWithOneBox = ok->Enabled();
            if (!a.cv710) cv710->setValue(nvforms::vbUnchecked);
            if (a.compliantLight) light->setValue(nvforms::vbChecked);
            if (a.light >= 0)
                in<nvforms::OptionButton>(dlg, ("optAIM_DPM_Light(" + std::to_string(a.light) + ")").c_str())
                    ->setValue(true);
            if (a.closeByFrame) dlg.close();
            else if (a.ok && ok->Enabled()) ok->press();
            else in<nvforms::CommandButton>(dlg, "cmdCancel")->press();
        },
        kModalLimitMs, [](const QString&) { ADD_FAILURE() << "the dialog stayed open"; });
}

TEST_F(SymbologyTest, AimDpmConfirmedWritesTheLightTypeAndLocksIt) {
    TEST_PRIVATE_NETWORK();
    startCamera(9, {{"XLIGHTCHANNELS", "0"}}, true);
    open();
    struct Case {
        int light;
        const char* name;
    };
    const Case cases[] = {{-1, "90"}, {2, "D"}, {5, "30S"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        click("Verification(0)");
        DialogAnswer answer;
        answer.light = c.light;
        answerDialog(answer);
        click("Verification(6)");
        EXPECT_TRUE(answer.seen);
        EXPECT_TRUE(answer.openedCleared);
        EXPECT_FALSE(answer.okEnabledWithOneBox);
        EXPECT_EQ(m_window->verifyWord(), "AIMDPM");
        auto* alias = child<nvforms::TextBox>("AliasName0");
        EXPECT_EQ(alias->Text().toStdString(), c.name);
        EXPECT_TRUE(alias->Locked());
        EXPECT_TRUE(child<nvforms::OptionButton>("Verification(6)")->Value());
    }
    const size_t from = logSize();
    pressApply();
    const std::vector<std::string> sent = sentSince(from);
    for (const char* line : {"VERIFY AIMDPM", "XLIGHTCHANNEL_0_ALIASNAME \"30S\"", "ILLUM ON", "MORPH NONE 1"})
        EXPECT_NE(std::find(sent.begin(), sent.end(), line), sent.end()) << line;
    // Any other choice unlocks the name again.
    click("Verification(1)");
    EXPECT_FALSE(child<nvforms::TextBox>("AliasName0")->Locked());
}

TEST_F(SymbologyTest, AimDpmRefusedReturnsToTheChoiceAcceptedLast) {
    TEST_PRIVATE_NETWORK();
    startCamera(9, {{"XLIGHTCHANNELS", "1"}}, true);
    open();
    struct Case {
        const char* before;  // option clicked first ("" none since the window was made)
        bool cv710;
        bool ok;  // wanted; without both boxes OK is unavailable and the answer is Cancel
        bool closeByFrame;
        const char* word;
        const char* option;
    };
    const Case cases[] = {{"", true, false, false, "NONE", "Verification(0)"},
                          {"Verification(2)", false, true, false, "ANSI", "Verification(2)"},
                          {"Verification(5)", true, false, false, "ISO", "Verification(5)"},
                          {"Verification(3)", true, true, true, "IAQG", "Verification(3)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        if (*c.before) click(c.before);
        DialogAnswer answer;
        answer.cv710 = c.cv710;
        answer.ok = c.ok;
        answer.closeByFrame = c.closeByFrame;
        answerDialog(answer);
        click("Verification(6)");
        EXPECT_TRUE(answer.seen);
        EXPECT_EQ(m_window->verifyWord(), c.word);
        EXPECT_TRUE(child<nvforms::OptionButton>(c.option)->Value());
        EXPECT_FALSE(child<nvforms::TextBox>("AliasName0")->Locked());
        EXPECT_TRUE(m_window->changed());
        EXPECT_FALSE(m_window->aimDpmDialog()->Confirmed());
        // The dialog is kept for the next showing.
        EXPECT_TRUE(m_window->aimDpmDialog()->IsLoaded());
    }
}

TEST_F(SymbologyTest, AimDpmNeedsNoDialogWithTenChannelsOrWhenChosenAgain) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* channels;
        const char* verify;
    };
    const Case cases[] = {{"10", "AIM"}, {"0", "AIMDPM"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.channels) + " " + c.verify);
        TearDown();
        SetUp();
        startCamera(9, {{"XLIGHTCHANNELS", c.channels}, {"VERIFY", c.verify}}, true);
        open();
        // The handler runs as a click does, also on the option the read selected already.
        emit child<nvforms::OptionButton>("Verification(6)")->Click();
        EXPECT_EQ(nvforms::Forms::find(QStringLiteral("dlgAIMDPMCompliance")), nullptr);
        EXPECT_EQ(m_window->verifyWord(), "AIMDPM");
        EXPECT_TRUE(child<nvforms::OptionButton>("Verification(6)")->Value());
        EXPECT_TRUE(m_window->changed());
    }
}

// (level, word the camera reports): the option shown, the window's word, the program's code and
// the word the next Apply writes.
TEST_F(SymbologyTest, VerificationWordsAsTheCameraReportsThem) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        int level;
        const char* read;
        int option;
        const char* word;
        int code;
        const char* written;
    };
    const Case cases[] = {
        {6, "QELS", 4, "DPM", 4, "QELS"},       {7, "QELS", 0, "QELS", 4, "QELS"},
        {7, "ISOAIM", 6, "AIMDPM", 6, "ISOAIM"}, {8, "ISOAIM", 6, "ISOAIM", 6, "ISOAIM"},
        {9, "ISOAIM", 0, "ISOAIM", 6, "ISOAIM"}, {9, "AIMDPM", 6, "AIMDPM", 6, "AIMDPM"},
        {3, "ANSI", 0, "NONE", 2, "NONE"},       {9, "XYZ", 0, "XYZ", 0, "XYZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + c.read);
        TearDown();
        SetUp();
        startCamera(c.level, {{"VERIFY", c.read}, {"XLIGHTCHANNELS", "10"}}, true);
        open();
        EXPECT_TRUE(child<nvforms::OptionButton>(("Verification(" + std::to_string(c.option) + ")").c_str())->Value());
        EXPECT_EQ(m_window->verifyWord(), c.word);
        EXPECT_EQ(zelkova::g_VerifyType, c.code);
        click("Light10Option(1)");
        const size_t from = logSize();
        pressApply();
        const std::vector<std::string> sent = sentSince(from);
        const std::string line = std::string("VERIFY ") + c.written;
        EXPECT_NE(std::find(sent.begin(), sent.end(), line), sent.end()) << line;
    }
}

}  // namespace

namespace {

// A query the camera does not answer: the read tells it in the window's error box and stops
// there; the controls still show what the window holds. During a DPM choice the box names the
// choice, and the choice stands.
TEST_F(SymbologyTest, AFailedQueryIsToldAndTheReadStops) {
    TEST_PRIVATE_NETWORK();
    startCamera(4, {{"VERIFY", "DPM"}, {"NUMBC", "0"}}, true);
    m_cam->setScriptedReply("VERIFY ?", {.lines = {}, .status = "ERROR busy"});
    m_prompts.expectMessage(nvforms::vbOK)
        .title("Calderwyn Zelkova: Error in Symbology m_conn_OnConnectionReset")
        .text("Symbology m_conn_OnConnectionReset: Found Error Number1 Hex(1)  described as Query Failed VERIFY");
    const size_t from = logSize();
    m_window = nvforms::Forms::get<zelkova::Symbology>(QStringLiteral("Symbology"));
    ASSERT_NE(m_window, nullptr);
    m_window->Show();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return m_prompts.remaining() == 0; }, zelkovatest::kBudgetMs));
    const std::vector<std::string> asked = sentSince(from);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "VERSTATUS ?"), 0);
    EXPECT_EQ(readsSeen(), 0u);
    // What was read before the failure is shown.
    EXPECT_EQ(child<nvforms::CheckBox>("EnableBarcodes")->Value(), nvforms::vbUnchecked);
    EXPECT_EQ(child<nvforms::CheckBox>("EnableMatrix")->Value(), nvforms::vbChecked);

    m_cam->clearScriptedReply("VERIFY ?");
    m_cam->setSetting("VERIFY", "AIM");
    ASSERT_EQ(m_command->BroadcastMessage(nvcom::Bstr("Test"), nvcom::Bstr("UNLEARN"), nvcom::Bstr("")), S_OK);
    ASSERT_TRUE(waitForRead(0));
    // The parameter queries ("VERENABLE CS ?") go unanswered.
    m_cam->setScriptedReply("VERENABLE", {.lines = {}, .status = "ERROR busy"});
    m_prompts.expectMessage(nvforms::vbOK)
        .title("Calderwyn Zelkova: Error in Symbology Verification_Click")
        .text("Symbology Verification_Click: Found Error Number1 Hex(1)  described as Query Failed VERENABLE CS");
    click("Verification(4)");
    EXPECT_EQ(m_prompts.remaining(), 0u);
    EXPECT_EQ(m_window->verifyWord(), "DPM");
    EXPECT_TRUE(child<nvforms::Frame>("DPMFrame")->Visible());
    EXPECT_TRUE(m_window->changed());
}

}  // namespace
