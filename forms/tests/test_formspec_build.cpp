// Windows built from their tables offscreen: what each row becomes (place, font, caption from the
// string table, start state, container, tab order), handlers bound by name (an array's handler
// gets the element's index, an event's by-reference argument reaches back), and every wiring
// mistake stopping the build with the window, the control and the event named. Design-time
// settings run with the members bound and before any handler is.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "forms/buttons.h"
#include "forms/core/twips.h"
#include "forms/form.h"
#include "forms/formbuilder.h"
#include "forms/labels.h"
#include "forms/lists.h"
#include "forms/progressbar.h"
#include "forms/textbox.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "test_strings.h"

namespace {

using nvforms::FormSpec;
using nvforms::Placed;

// Both form classes below build from this one table, and the expected error messages quote its
// names and kinds, so renaming a row changes those texts too. Opt(0) and Opt(1) form one control
// array, bound under the bare name Opt. The txtPass row stands before cmdOK but has tab index 1
// against 0, so a focus chain that merely followed the row order would fail the tab check.
const FormSpec kSample{
    .name = "frmSample",
    .caption = "Sample",
    .clientWidth = 4800,
    .clientHeight = 3000,
    .font = {.name = "Microsoft Sans Serif", .size = 8.25},
    .strings = "test_strings",
    .rows = {
        {.name = "fraBox", .kind = "Frame", .text = "Box", .rect = {120, 120, 3000, 1500}, .placed = Placed::Spec},
        {.name = "lblIP", .kind = "Label", .captionId = 705, .rect = {120, 300, 2700, 255}, .container = "fraBox",
         .font = {.name = "MS Sans Serif", .size = 8.25, .bold = true, .italic = true, .underline = true},
         .foreColor = 0x000000FF},
        {.name = "Opt(0)", .kind = "OptionButton", .text = "One", .rect = {120, 600, 1200, 255}, .container = "fraBox",
         .value = 1},
        {.name = "Opt(1)", .kind = "OptionButton", .text = "Two", .rect = {120, 900, 1200, 255}, .container = "fraBox",
         .enabled = false},
        {.name = "txtPass", .kind = "TextBox", .rect = {3240, 120, 1400, 315}, .maxLength = 8, .tabIndex = 1,
         .passwordChar = "*"},
        {.name = "cmbList", .kind = "ComboBox", .rect = {3240, 540, 1400, 315}, .style = nvforms::vbComboDropdownList,
         .items = {"a", "b"}},
        {.name = "cmdOK", .kind = "CommandButton", .captionId = 51, .rect = {3240, 2400, 1400, 375}, .tabIndex = 0,
         .defaultButton = true},
        {.name = "cmdHidden", .kind = "CommandButton", .text = "Hidden", .rect = {120, 2400, 1400, 375},
         .visible = false, .toolTip = "Never seen"},
        {.name = "prog", .kind = "ProgressBar", .rect = {120, 1800, 3000, 300}, .value = 40, .min = 0, .max = 80},
        {.name = "tmrTick", .kind = "Timer", .hasRect = false, .enabled = false, .interval = 250},
    }};

// Binds itself to kSample in its constructor. The handlers do no more than log their names, so a
// test can compare which ones ran, in what order and with which index.
class SampleForm : public nvforms::Form {
public:
    // Filled by the handlers in the order they run. It must still be empty after construction,
    // because the design step raises a click before the handlers are bound.
    std::vector<std::string> events;
    // The pointers start as null and are filled by BuildForm under the names given in the wiring
    // list, so a member that was not bound shows up as null in the tests.
    nvforms::CommandButton* cmdOK = nullptr;
    // One slot for each element of the array: Opt(0) goes to Opt[0] and Opt(1) to Opt[1].
    nvforms::OptionButton* Opt[2] = {};
    nvforms::TimerControl* tmrTick = nullptr;
    // The answer txtPass_Validate writes into the event's argument. A test sets it to true while
    // its own variable starts as false, so only a real reference can carry the change back.
    bool cancelValidate = false;
    bool designSawMembers = false;

    // BuildForm is called in the body and not earlier, because the member initialisers have to run
    // first; they would otherwise reset the bound pointers to null.
    SampleForm() {
        // The list mixes two sorts of entry: three parts bind a handler to a control's event, two
        // parts bind a member pointer to a control. The lambda after it is the design step, which
        // runs between the binding of the members and that of the handlers.
        nvforms::BuildForm(*this, kSample,
                           {
                               {"cmdOK", "Click", &SampleForm::cmdOK_Click},
                               {"Opt", "Click", &SampleForm::Opt_Click},
                               {"txtPass", "Validate", &SampleForm::txtPass_Validate},
                               {"cmdOK", &SampleForm::cmdOK},
                               {"Opt", &SampleForm::Opt},
                               {"tmrTick", &SampleForm::tmrTick},
                           },
                           [this] {
                               // Design-time settings: the members are bound, no handler runs yet.
                               designSawMembers = cmdOK && Opt[1] && tmrTick;
                               // This click has a handler in the list above. Were the handlers
                               // connected before the design step, events would already hold
                               // "cmdOK_Click" when the constructor returns.
                               emit cmdOK->Click();
                           });
    }
    void cmdOK_Click() { events.push_back("cmdOK_Click"); }
    // A handler for a control array takes the element's index as its first parameter; for a click
    // on Opt(1) it logs "Opt_Click 1".
    void Opt_Click(int Index) { events.push_back("Opt_Click " + std::to_string(Index)); }
    // The parameter has to be bool& like the event's own; WiredForm declares int& instead and is
    // refused for it.
    void txtPass_Validate(bool& Cancel) {
        events.push_back("txtPass_Validate");
        Cancel = cancelValidate;
    }
};

TEST(FormBuilder, EachRowBecomesItsControlPlacedInTwipsWithItsState) {
    SampleForm f;
    EXPECT_EQ(f.Caption(), "Sample");
    EXPECT_EQ(f.objectName(), "frmSample");
    EXPECT_EQ(f.ScaleWidth(), 4800);
    EXPECT_EQ(f.ScaleHeight(), 3000);

    auto* frame = f.control<nvforms::Frame>("fraBox");
    ASSERT_NE(frame, nullptr);
    // The expected rectangle goes through the same twips conversion as the product code, so the
    // check does not depend on the resolution of the screen the test runs on.
    EXPECT_EQ(frame->geometry(), QRect(nvforms::TwipsToPixelsX(120), nvforms::TwipsToPixelsY(120),
                                       nvforms::TwipsToPixelsX(3000), nvforms::TwipsToPixelsY(1500)));
    auto* label = f.control<nvforms::Label>("lblIP");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Caption(), "Invalid IP address!");  // string id 705 of the window's table
    // A frame's children hang under its container widget, not under the frame itself, which is why
    // the two are compared this way.
    EXPECT_EQ(label->parentWidget(), frame->containerWidget());
    const QFont font = label->inner()->font();
    EXPECT_TRUE(font.bold());
    EXPECT_TRUE(font.italic());
    EXPECT_TRUE(font.underline());
    // The row asks for bold, italic and underline but not for this one, so the flags are shown to
    // be carried over separately.
    EXPECT_FALSE(font.strikeOut());
    EXPECT_EQ(label->ForeColor(), 0x000000FFu);

    ASSERT_NE(f.Opt[0], nullptr);
    ASSERT_NE(f.Opt[1], nullptr);
    EXPECT_TRUE(f.Opt[0]->Value());
    EXPECT_FALSE(f.Opt[1]->Enabled());
    // The index comes from the number in brackets in the row's name, here "Opt(1)".
    EXPECT_EQ(f.Opt[1]->Index(), 1);

    auto* pass = f.control<nvforms::TextBox>("txtPass");
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->PasswordChar(), "*");
    EXPECT_EQ(pass->MaxLength(), 8);
    auto* list = f.control<nvforms::ComboBox>("cmbList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ListCount(), 2);
    // List counts from 0, so entry 1 is the second of the two items "a" and "b".
    EXPECT_EQ(list->List(1), "b");

    ASSERT_NE(f.cmdOK, nullptr);
    EXPECT_EQ(f.cmdOK->Caption(), "OK");  // string id 51
    EXPECT_TRUE(f.cmdOK->Default());
    auto* hidden = f.control<nvforms::CommandButton>("cmdHidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->Visible());
    EXPECT_EQ(hidden->ToolTipText(), "Never seen");

    // Qt's own lookup by object name finds the bar, which shows that the row's name was given to
    // the widget as well.
    auto* prog = f.findChild<nvforms::ProgressBar*>("prog");
    ASSERT_NE(prog, nullptr);
    EXPECT_EQ(prog->Max(), 80);
    EXPECT_EQ(prog->Value(), 40);
    EXPECT_EQ(prog->geometry().width(), nvforms::TwipsToPixelsX(3000));

    ASSERT_NE(f.tmrTick, nullptr);
    EXPECT_EQ(f.tmrTick->Interval(), 250);
    EXPECT_FALSE(f.tmrTick->Enabled());
    // The timer has no rectangle and is no visible child, but the form is still its parent, so Qt
    // deletes it together with the form.
    EXPECT_EQ(f.tmrTick->parent(), &f);

    // tab indexes: cmdOK (0) before txtPass (1)
    EXPECT_EQ(f.cmdOK->inner()->nextInFocusChain(), pass->inner());
}

TEST(FormBuilder, HandlersRunForTheirControlsAnArraysHandlerGetsTheIndex) {
    SampleForm f;
    EXPECT_TRUE(f.designSawMembers);
    EXPECT_TRUE(f.events.empty());  // the click the design step raised reached no handler
    // Clicking the inner Qt button tests the path from the widget to the control's Click event;
    // the lines after it raise the events on the controls directly.
    qobject_cast<QPushButton*>(f.cmdOK->inner())->click();
    // Element 1 goes before element 0, so an index that merely counted the calls would give the
    // wrong log.
    emit f.Opt[1]->Click();
    emit f.Opt[0]->Click();
    bool cancel = false;
    f.cancelValidate = true;
    emit f.control<nvforms::TextBox>("txtPass")->Validate(cancel);
    EXPECT_TRUE(cancel);  // set by the handler through the event's reference
    const std::vector<std::string> expected = {"cmdOK_Click", "Opt_Click 1", "Opt_Click 0", "txtPass_Validate"};
    // Comparing the whole log also shows that no handler ran twice and that none answered for
    // another control.
    EXPECT_EQ(f.events, expected);
}

// A window whose wiring list is given by the test.
class WiredForm : public nvforms::Form {
public:
    // Each variant from 0 to 6 makes one wiring mistake, so BuildForm throws and the exception
    // leaves the constructor.
    explicit WiredForm(int variant);
    void cmdOK_Click() {}
    void Opt_Click(int Index) { (void)Index; }
    void cmdOK_Clack() {}
    // Takes int& where the event passes bool&; variant 3 needs this mismatch.
    void txtPass_Validate(int& Cancel) { (void)Cancel; }
    // A text box pointer that variant 5 binds to the button cmdOK, so the types cannot fit.
    nvforms::TextBox* notAButton = nullptr;
    // Variant 6 binds this to the array Opt; the message then names the first element, Opt(0), and
    // its kind.
    nvforms::TimerControl* tmr = nullptr;
};

WiredForm::WiredForm(int variant) {
    using W = WiredForm;
    switch (variant) {
    // Control names are matched with their case: "cmdOk" does not find the row "cmdOK".
    case 0: nvforms::BuildForm(*this, kSample, {{"cmdOk", "Click", &W::cmdOK_Click}}); break;
    case 1:
        // The second entry names a different handler, yet the same control and event, and that
        // alone counts as bound twice.
        nvforms::BuildForm(*this, kSample, {{"cmdOK", "Click", &W::cmdOK_Click}, {"cmdOK", "Click", &W::cmdOK_Clack}});
        break;
    case 2: nvforms::BuildForm(*this, kSample, {{"cmdOK", "Clack", &W::cmdOK_Clack}}); break;
    case 3: nvforms::BuildForm(*this, kSample, {{"txtPass", "Validate", &W::txtPass_Validate}}); break;
    // cmdOK_Click has no parameters, so it suits a single button but not an array, whose handler
    // must take the index.
    case 4: nvforms::BuildForm(*this, kSample, {{"Opt", "Click", &W::cmdOK_Click}}); break;
    case 5: nvforms::BuildForm(*this, kSample, {{"cmdOK", &W::notAButton}}); break;
    case 6: nvforms::BuildForm(*this, kSample, {{"Opt", &W::tmr}}); break;
    // An unknown variant builds nothing and throws nothing, so the test would report it as built.
    default: break;
    }
}

TEST(FormBuilder, AWiringMistakeStopsTheBuildNamingWindowControlAndEvent) {
    struct Case {
        int variant;
        const char* message;
    };
    // The messages are compared in full, so a change of wording in the builder has to be repeated
    // here.
    const Case cases[] = {
        {0, "form frmSample: no control 'cmdOk' to bind"},
        {1, "form frmSample: control 'cmdOK', event 'Click': bound twice"},
        {2, "form frmSample: control 'cmdOK' (CommandButton), event 'Clack': the control raises no such event"},
        {3, "form frmSample: control 'txtPass' (TextBox), event 'Validate': "
            "the handler's parameters do not match the event's"},
        {4, "form frmSample: control array 'Opt', event 'Click': the handler does not take the index first"},
        {5, "form frmSample: control 'cmdOK' (CommandButton) does not fit the member bound to 'cmdOK'"},
        {6, "form frmSample: control 'Opt(0)' (OptionButton) does not fit the member bound to 'Opt'"},
    };
    for (const Case& c : cases) {
        try {
            WiredForm f(c.variant);
            // Reached only when the constructor did not throw. ADD_FAILURE does not end the test,
            // so the remaining variants are still tried.
            ADD_FAILURE() << "variant " << c.variant << " was built";
        } catch (const nvforms::FormSpecError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << "variant " << c.variant;
        }
    }
}

TEST(FormBuilder, ATableThatCannotBeBuiltStopsTheBuild) {
    struct Case {
        FormSpec spec;
        const char* message;
    };
    // Each table holds one mistake and leaves its other fields at their defaults. In frmIds, for
    // instance, the row uses a string id although the window names no string table.
    const Case cases[] = {
        {{.name = "frmKind", .rows = {{.name = "x", .kind = "NoSuchKind"}}},
         "form frmKind: control 'x': no kind 'NoSuchKind' is registered"},
        {{.name = "frmTwice", .rows = {{.name = "x", .kind = "Label"}, {.name = "x", .kind = "Label"}}},
         "form frmTwice: control 'x': the name is given twice"},
        {{.name = "frmIds", .rows = {{.name = "x", .kind = "Label", .captionId = 705}}},
         "form frmIds: no string table '' for string id 705"},
        {{.name = "frmColour", .rows = {{.name = "bar", .kind = "ProgressBar", .backColor = 0x00FF00}}},
         "form frmColour: control 'bar' (ProgressBar): the kind has no colours"},
        {{.name = "frmTimer",
          .rows = {{.name = "t", .kind = "Timer"}, {.name = "x", .kind = "Label", .container = "t"}}},
         "form frmTimer: control 'x': its container 't' holds no controls"},
    };
    for (const Case& c : cases) {
        try {
            // A fresh form for each case keeps whatever a stopped build left behind away from the
            // next one.
            nvforms::Form f;
            nvforms::BuildForm(f, c.spec);
            ADD_FAILURE() << c.spec.name << " was built";
        } catch (const nvforms::FormSpecError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(FormBuilder, ALibraryRegistersItsOwnKindAndAControlBuildsItsChildSet) {
    // The brackets round the caption prove that this factory made the control: "new" from the row
    // must come out as "[new]".
    nvforms::RegisterKind("TestBadge", [](const nvforms::KindContext& k) -> QObject* {
        auto* l = new nvforms::Label(k.host, k.name, "[" + k.caption + "]");
        return l;
    });
    EXPECT_TRUE(nvforms::IsKindRegistered("TestBadge"));
    const std::vector<std::string> kinds = nvforms::RegisteredKinds();
    // The built-in kinds are looked up together with the new one, so registering a kind must not
    // push the others out.
    for (const char* k : {"Label", "Frame", "PictureBox", "CommandButton", "CheckBox", "OptionButton", "TextBox",
                          "ListBox", "ComboBox", "Timer", "Toolbar", "ProgressBar", "Slider", "TabStrip", "GridView",
                          "TerminalPane", "ImageList", "TestBadge"})
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), k), kinds.end()) << k;

    static const FormSpec children{.name = "ctlBadges",
                                   .rows = {{.name = "bar", .kind = "Toolbar", .rect = {0, 0, 3000, 450}},
                                            {.name = "badge", .kind = "TestBadge", .text = "new",
                                             .rect = {60, 60, 900, 255}, .container = "bar"}}};
    QWidget host;
    // The pointers are bound on this object while the widgets go under host, so the two roles are
    // kept apart. Naming &Owner::badge needs a real class, which is why it is not a plain
    // variable.
    struct Owner : QObject {
        nvforms::Label* badge = nullptr;
    } owner;
    nvforms::BuildControls(owner, host, children, {{"badge", &Owner::badge}});
    ASSERT_NE(owner.badge, nullptr);
    EXPECT_EQ(owner.badge->Caption(), "[new]");
    // A toolbar is itself the parent of the controls placed in it, unlike the frame above with its
    // separate container widget.
    EXPECT_EQ(owner.badge->parentWidget(), host.findChild<nvforms::Toolbar*>("bar"));
}

}  // namespace
