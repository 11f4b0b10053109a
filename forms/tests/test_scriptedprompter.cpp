// The scripted prompter is what every user-interface test relies on to catch a box it did not
// expect: these tests prove it fails a test for each kind of surprise and answers as listed.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "forms/prompter.h"
#include "forms/testing/scriptedprompter.h"

namespace {

using nvforms::PromptKind;
using nvforms::PromptStatus;
using nvforms::ScriptedPrompter;

// Expectations form a queue: the prompts below must be asked in the order they are listed here,
// and the indexes into asked() further down follow the same order.
TEST(ScriptedPrompter, AnswersEachPromptAsListedAndRecordsWhatWasAsked) {
    // The program title is shared state outside the prompter. The first box and the cancelled
    // input box pass no title and are checked for "Zelkova", so it has to be set before they are
    // asked.
    nvforms::setProgramTitle("Zelkova");
    ScriptedPrompter prompts;
    // The argument is the answer to give back; title and style are checks on the box. The style is
    // compared as one combined value, buttons and icon together.
    prompts.expectMessage(nvforms::vbNo).title("Zelkova").style(nvforms::vbYesNo | nvforms::vbQuestion);
    prompts.expectInput("s3cret").title("ZelkovaPassword").text("Enter Password");
    // The 2 is the filter index to answer with. The request below opens with 1, so reading 2 back
    // shows that it came from the script.
    prompts.expectOpenFile("/tmp/a.ccf", 2);
    prompts.expectSaveFile("/tmp/b.txt");
    prompts.expectFolder("/tmp");
    prompts.expectColor(0x00FF00);
    prompts.expectFont({"DejaVu Sans", 19, true, false, false, true});
    prompts.expectPrinter("Office", 2);
    // A cancel names its kind because there is no answer from which the kind could be told.
    prompts.expectCancel(PromptKind::Input);
    prompts.expectCancel(PromptKind::Message);

    EXPECT_EQ(nvforms::MsgBox("Reset?", nvforms::vbYesNo | nvforms::vbQuestion), nvforms::vbNo);
    // The last argument marks the entry as a password, which asked[1] records; the later askInput
    // call leaves it out and is recorded as false.
    const nvforms::InputAnswer password = nvforms::askInput("Enter Password", "ZelkovaPassword", "", true);
    EXPECT_EQ(password.status, PromptStatus::Accepted);
    EXPECT_EQ(password.text, "s3cret");
    nvforms::FileRequest open;
    open.filter = "Text (*.txt)|*.txt|Configuration (*.ccf)|*.ccf";
    open.filterIndex = 1;
    const nvforms::FileAnswer opened = nvforms::prompter().openFile(open);
    EXPECT_EQ(opened.fileName, "/tmp/a.ccf");
    EXPECT_EQ(opened.filterIndex, 2);
    nvforms::FileRequest save;
    save.filterIndex = 3;
    const nvforms::FileAnswer saved = nvforms::prompter().saveFile(save);
    EXPECT_EQ(saved.fileName, "/tmp/b.txt");
    EXPECT_EQ(saved.filterIndex, 3);  // not chosen: the one it opened with
    EXPECT_EQ(nvforms::prompter().chooseFolder({"Folder", "/"}).path, "/tmp");
    const nvforms::ColorAnswer colour = nvforms::prompter().chooseColor({0x0000FF});
    EXPECT_EQ(colour.status, PromptStatus::Accepted);
    EXPECT_EQ(colour.color, 0x00FF00u);
    const nvforms::FontAnswer font = nvforms::prompter().chooseFont({{"Arial", 19}});
    EXPECT_EQ(font.font, (nvforms::FontChoice{"DejaVu Sans", 19, true, false, false, true}));
    const nvforms::PrinterAnswer printer = nvforms::prompter().choosePrinter({});
    EXPECT_EQ(printer.printerName, "Office");
    EXPECT_EQ(printer.copies, 2);
    // std::nullopt means no title given, so the program's title is recorded. The default text
    // "old" is recorded too, but a cancelled box answers with empty text, not with the default.
    const nvforms::InputAnswer cancelled = nvforms::askInput("Name", std::nullopt, "old");
    EXPECT_EQ(cancelled.status, PromptStatus::Cancelled);
    EXPECT_EQ(cancelled.text, "");
    // This box has a Cancel button, so cancelling answers vbCancel.
    EXPECT_EQ(nvforms::MsgBox("Quit?", nvforms::vbYesNoCancel), nvforms::vbCancel);
    // Ten prompts listed and ten asked. Anything left here would also be reported as a failure
    // when the prompter is destroyed.
    EXPECT_EQ(prompts.remaining(), 0u);

    const auto& asked = prompts.asked();
    ASSERT_EQ(asked.size(), 10u);
    EXPECT_EQ(asked[0].kind, PromptKind::Message);
    EXPECT_EQ(asked[0].text, "Reset?");
    // The style passed as one number is recorded in parts: vbYesNo as the buttons, vbQuestion as
    // the icon and 0 as the default button, since the style names none.
    EXPECT_EQ(asked[0].buttons, nvforms::vbYesNo);
    EXPECT_EQ(asked[0].icon, nvforms::vbQuestion);
    EXPECT_EQ(asked[0].defaultButton, 0);
    EXPECT_TRUE(asked[1].password);
    EXPECT_EQ(asked[2].file.filter, open.filter);
    EXPECT_EQ(asked[4].folder.initDir, "/");
    EXPECT_EQ(asked[5].color.color, 0x0000FFu);
    EXPECT_EQ(asked[6].font.font.name, "Arial");
    EXPECT_EQ(asked[8].title, "Zelkova");
    EXPECT_EQ(asked[8].defaultText, "old");
    EXPECT_FALSE(asked[8].password);
    EXPECT_EQ(asked[9].buttons, nvforms::vbYesNoCancel);
}

// One way of asking for a box, and the title it has to show. The string returned by ask only gives
// the lambdas a common signature; the test ignores it.
struct TitleCase {
    const char* what;
    PromptKind kind;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    std::string (*ask)();
    std::string shown;
};

// A box without a title of its own carries the title of the module that asks.
TEST(ScriptedPrompter, BoxWithoutTitleCarriesItsModulesTitle) {
    // Static, so that the lambdas without captures can still use these two objects.
    static const nvforms::ModulePrompts kit("ZelkovaKit");
    // Built without a title of its own, it falls back to the program's title.
    static const nvforms::ModulePrompts programsOwn;
    const TitleCase cases[] = {
        {"program box", PromptKind::Message, [] { nvforms::MsgBox("x"); return std::string(); }, "Zelkova"},
        {"program box with title", PromptKind::Message,
         [] { nvforms::MsgBox("x", nvforms::vbOKOnly, "IP Error"); return std::string(); }, "IP Error"},
        {"program box, empty title", PromptKind::Message,
         [] { nvforms::MsgBox("x", nvforms::vbOKOnly, ""); return std::string(); }, ""},
        {"program input box", PromptKind::Input, [] { return nvforms::InputBox("Name"); }, "Zelkova"},
        {"library box", PromptKind::Message, [] { kit.MsgBox("x"); return std::string(); }, "ZelkovaKit"},
        {"library box with title", PromptKind::Message,
         [] { kit.MsgBox("x", nvforms::vbOKOnly, "Communication Error"); return std::string(); },
         "Communication Error"},
        {"library input box", PromptKind::Input, [] { return kit.askInput("Name").text; }, "ZelkovaKit"},
        {"box of a library that takes the program's title", PromptKind::Message,
         [] { programsOwn.MsgBox("x"); return std::string(); }, "Zelkova"},
        {"input box of a library that takes the program's title", PromptKind::Input,
         [] { return programsOwn.askInput("Name").text; }, "Zelkova"},
    };
    // Set after the ModulePrompts objects exist, so programsOwn has to look the title up when it
    // asks, not when it is built.
    nvforms::setProgramTitle("Zelkova");
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new prompter for each case: its destructor reports a box that was not shown before the
        // next case begins.
        ScriptedPrompter prompts;
        if (c.kind == PromptKind::Input) prompts.expectInput("a").title(c.shown);
        else prompts.expectMessage(nvforms::vbOK).title(c.shown);
        // There is no assertion here because the prompter compares the title while the box is
        // asked and fails the test itself.
        c.ask();
    }
}

// EXPECT_NONFATAL_FAILURE wants exactly one failure containing the given text. The prompter lives
// inside the statement, so its destructor runs there too and must add no second failure.
TEST(ScriptedPrompter, UnexpectedBoxFailsTheTestAndIsDismissed) {
    // 0 is not the value of a button, so the vbNo checked below must have come from the dismissed
    // box.
    int answer = 0;
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedPrompter prompts;
            answer = nvforms::MsgBox("Connection Dropped Unexpectedly", nvforms::vbYesNo, "Connection Error");
        },
        "unexpected message box titled \"Connection Error\" saying \"Connection Dropped Unexpectedly\"");
    // A Yes/No box has no Cancel button, so dismissing it answers vbNo.
    EXPECT_EQ(answer, nvforms::vbNo);
    // Starts as accepted, so that Cancelled can only come from the call.
    nvforms::InputAnswer input{PromptStatus::Accepted, "x"};
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedPrompter prompts;
            input = nvforms::askInput("Enter Password", "ZelkovaPassword");
        },
        "unexpected input box");
    EXPECT_EQ(input.status, PromptStatus::Cancelled);
}

TEST(ScriptedPrompter, PromptOfAnotherKindThanExpectedFails) {
    // Declared outside the failure macro, because the expectation has to outlive the wrong box to
    // be checked afterwards.
    ScriptedPrompter prompts;
    prompts.expectInput("x");
    int answer = 0;
    EXPECT_NONFATAL_FAILURE(answer = nvforms::MsgBox("x", nvforms::vbOKCancel),
                            "the next expected prompt is a input box");
    // With OK and Cancel buttons the dismissal answers vbCancel.
    EXPECT_EQ(answer, nvforms::vbCancel);
    // A box of the wrong kind does not use up the expectation.
    EXPECT_EQ(prompts.remaining(), 1u);  // still waiting for its input box
    // This makes the check for leftovers early, where the failure can be caught. The destructor
    // must not report the same prompt again, or the test would fail after the macro has ended.
    EXPECT_NONFATAL_FAILURE(prompts.checkAllAsked(), "expected input box was never shown");
}

// The inner braces end the prompter's life inside the macro, so the failure raised by its
// destructor is the one caught.
TEST(ScriptedPrompter, LeftOverPromptFailsWhenThePrompterGoes) {
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedPrompter prompts;
            prompts.expectMessage(nvforms::vbOK).title("Upgrade Firmware");
        },
        "expected message box titled \"Upgrade Firmware\" was never shown");
}

// An expectation that differs from the box in a single point, and a part of the failure text it
// must cause.
struct MismatchCase {
    const char* what;
    void (*expect)(ScriptedPrompter&);
    const char* failure;
};

// Three cases use vbYes, which the Yes/No box can answer, so only the title, text or style is
// wrong. The style case expects 4 for vbYesNo alone, while the box adds vbQuestion. The last case
// scripts vbOK, value 1, for a box without an OK button.
TEST(ScriptedPrompter, ExpectedPromptShownDifferentlyFails) {
    const MismatchCase cases[] = {
        {"title", [](ScriptedPrompter& p) { p.expectMessage(nvforms::vbYes).title("Warning"); },
         "expected the title \"Warning\""},
        {"text", [](ScriptedPrompter& p) { p.expectMessage(nvforms::vbYes).text("Invalid Password"); },
         "expected the text \"Invalid Password\""},
        {"style", [](ScriptedPrompter& p) { p.expectMessage(nvforms::vbYes).style(nvforms::vbYesNo); },
         "expected the style 4"},
        {"answer no button gives", [](ScriptedPrompter& p) { p.expectMessage(nvforms::vbOK); },
         "has no button that answers 1"},
    };
    for (const MismatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives outside the macro, so a mismatched expectation must still count as asked;
        // otherwise the destructor would raise a further, uncaught failure.
        ScriptedPrompter prompts;
        c.expect(prompts);
        EXPECT_NONFATAL_FAILURE(
            nvforms::MsgBox("Do you wish to control the camera cam1?", nvforms::vbYesNo | nvforms::vbQuestion,
                            "Zelkova"),
            c.failure);
    }
}

// Prompters nest like a stack: constructing one installs it, and destroying it puts back the one
// that was current before.
TEST(ScriptedPrompter, RestoresThePrompterItReplaced) {
    // Taken before a scripted prompter exists, to compare with at the end.
    nvforms::Prompter* qt = &nvforms::prompter();
    {
        ScriptedPrompter outer;
        {
            ScriptedPrompter inner;
            EXPECT_EQ(&nvforms::prompter(), &inner);
        }
        EXPECT_EQ(&nvforms::prompter(), &outer);
    }
    EXPECT_EQ(&nvforms::prompter(), qt);
}

// An open dialog that allows several files answers with the folder and the names, each after a
// character of code 0, as the image upload reads them; one file comes back as its path.
TEST(ScriptedPrompter, OpenDialogAnswersWithSeveralFiles) {
    using namespace std::string_literals;
    // The two expectations differ in the number of files and in the trailing slash of the folder.
    // Joining "/img/" and "only.bmp" must not double the slash.
    ScriptedPrompter prompts;
    prompts.expectOpenFiles("/img", {"a.bmp", "b.bmp", "c.tif"}).title("Select Images");
    prompts.expectOpenFiles("/img/", {"only.bmp"});
    nvforms::FileRequest request;
    request.title = "Select Images";
    request.filter = "Images (*.bmp;*.tif)|*.bmp;*.tif";
    // Without this flag a script that answers with several files fails, as the next test shows.
    request.flags = nvforms::cdlOFNAllowMultiselect;
    const nvforms::FileAnswer several = nvforms::ShowOpen(request);
    EXPECT_EQ(several.status, PromptStatus::Accepted);
    // The s suffix makes a std::string of the full length; a plain literal would end at the first
    // zero character, after "/img".
    EXPECT_EQ(several.fileName, "/img\0a.bmp\0b.bmp\0c.tif"s);
    EXPECT_EQ(prompts.asked().at(0).file.flags & nvforms::cdlOFNAllowMultiselect, nvforms::cdlOFNAllowMultiselect);
    EXPECT_EQ(nvforms::ShowOpen(request).fileName, "/img/only.bmp");
}

// The empty request does not ask for multiple selection, so the prompter refuses the scripted
// answer and cancels the dialog instead of handing over a list the caller could not expect.
TEST(ScriptedPrompter, SeveralFilesForADialogThatTakesOneFail) {
    ScriptedPrompter prompts;
    prompts.expectOpenFiles("/img", {"a.bmp", "b.bmp"});
    nvforms::FileAnswer answer;
    EXPECT_NONFATAL_FAILURE(answer = nvforms::ShowOpen({}), "does not allow multiple selection");
    EXPECT_EQ(answer.status, PromptStatus::Cancelled);
}

// Beeps are counted apart from prompts: they need no expectation, cause no failure and do not
// appear in asked().
TEST(ScriptedPrompter, CountsBeepsWithoutExpectingThem) {
    ScriptedPrompter prompts;
    nvforms::Beep();
    nvforms::Beep();
    EXPECT_EQ(prompts.beeps(), 2);
    EXPECT_TRUE(prompts.asked().empty());
}

}  // namespace
