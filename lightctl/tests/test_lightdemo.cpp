// The demo host as it starts: the lighting options dialog's activation leaves the boxes, the order
// and the events as that dialog expects them; its switches then drive the control.
#include <QPointer>

#include "forms/tests/forms_testing.h"
#include "lightctl/demo/lightdemoform.h"
#include "lightctl/tests/lightctl_testing.h"

namespace {

using namespace lightctltest;
using lightctl::demo::LightDemoForm;

// Tops of the light rows: the first lies at 720 and each next one 540 lower, so row 9 starts at
// 5580. The same formula gives the automatic height tested below: with three rows shown the
// control ends where row 3 would start, at 2340.
constexpr int rowTop(int r) { return 720 + 540 * r; }

// A missing list gives an empty result instead of a crash, so the comparison with the expected
// lines fails in the test itself.
std::vector<std::string> eventLines(nvforms::Form* form) {
    auto* list = form->findChild<nvforms::ListBox*>("lstEvents");
    std::vector<std::string> lines;
    for (int i = 0; list && i < list->ListCount(); ++i) lines.push_back(list->List(i).toStdString());
    return lines;
}

class LightDemo : public ::testing::Test {
protected:
    // The form is fetched by name, so it has to be registered with its stored values before the
    // lookup.
    void start(const lightctl::demo::StoredLights& stored) {
        lightctl::demo::RegisterLightDemoForm(stored);
        form = nvforms::Forms::get(QString::fromLatin1(lightctl::demo::kDemoFormName));
        ASSERT_TRUE(form);
        form->Show();
        light = form->findChild<lightctl::ctlZkLightControl*>("ctlZkLightControl");
        ASSERT_TRUE(light);
    }
    void TearDown() override {
        if (form) form->Unload();
    }
    // Turns null by itself when the form is destroyed, so TearDown cannot unload a form that has
    // already gone.
    QPointer<nvforms::Form> form;
    lightctl::ctlZkLightControl* light = nullptr;
};

TEST_F(LightDemo, ActivationLoadsTheStoredChoice) {
    lightctl::demo::StoredLights stored;
    stored.selectedLight = 2;
    // Bit n of the mask stands for light n: 5 is 1 + 4, hence boxes 0 and 2 ticked.
    stored.lightsEnabled = 5;
    // The index is the row and the value the light in it, so light 9 goes to the top row and light
    // 0 to the last.
    stored.order = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    start(stored);
    EXPECT_EQ(checkedLights(light), (std::vector<int>{0, 2}));
    EXPECT_EQ(light->CheckBoxOrderString(), "9,8,7,6,5,4,3,2,1,0");
    EXPECT_EQ(boxOf(light, 9)->Top(), rowTop(0));
    EXPECT_EQ(boxOf(light, 0)->Top(), rowTop(9));
    // Two mask events are expected: 1023, which is all ten bits, and then the stored 5. Applying
    // the stored order must leave no LightOrderChanged line.
    EXPECT_EQ(eventLines(form), (std::vector<std::string>{"LightEnableChanged 1023", "LightEnableChanged 5"}));
    EXPECT_EQ(light->Caption(), "Lights Enabled");
    EXPECT_EQ(light->SelectedLight(), 2);
    EXPECT_EQ(light->BehaviorMode(), lightctl::eModeMulti);
    for (int b = 0; b < 18; ++b) EXPECT_FALSE(arrowOf(light, b)->Visible()) << "arrow " << b;
    for (int n = 0; n < 10; ++n) EXPECT_TRUE(boxOf(light, n)->Visible()) << "box " << n;
    formstest::shot(form, "lightctl_demo.png");

    // The user: shows the arrows, moves the top row down, ticks another light.
    userClick(form->findChild<nvforms::CheckBox*>("chkArrows"));
    for (int b = 0; b < 18; ++b) EXPECT_TRUE(arrowOf(light, b)->Visible()) << "arrow " << b;
    userClick(arrowOf(light, 0));
    userClick(boxOf(light, 9));
    // The arrow swaps lights 9 and 8 in the first two rows. The box then clicked is still light 9,
    // now in row 1, and adds bit 9: 5 + 512 = 517.
    EXPECT_EQ(eventLines(form), (std::vector<std::string>{"LightEnableChanged 1023", "LightEnableChanged 5",
                                                          "LightOrderChanged 8,9,7,6,5,4,3,2,1,0",
                                                          "LightEnableChanged 517"}));
    EXPECT_EQ(boxOf(light, 8)->Top(), rowTop(0));
    formstest::shot(form, "lightctl_demo_arrows.png");
}

// The switches for the rows shown, automatic sizing and the mode.
TEST_F(LightDemo, SwitchesDriveTheControl) {
    start({});
    EXPECT_EQ(checkedLights(light), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    auto* shown = form->findChild<nvforms::ComboBox*>("cboShown");
    auto* mode = form->findChild<nvforms::ComboBox*>("cboMode");
    EXPECT_EQ(shown->Text(), "10");
    EXPECT_EQ(mode->ListIndex(), lightctl::eModeMulti);
    // The list starts at one light, so index 2 means three.
    shown->setListIndex(2);
    EXPECT_EQ(light->NumberLightsShown(), 3);
    userClick(form->findChild<nvforms::CheckBox*>("chkAutoSize"));
    EXPECT_TRUE(light->AutomaticSizing());
    EXPECT_EQ(light->Height(), rowTop(3));
    EXPECT_EQ(light->Width(), 1455);
    mode->setListIndex(lightctl::eModeSingle);
    // Going from ten ticked lights to single selection leaves just light 0.
    EXPECT_EQ(checkedLights(light), std::vector<int>{0});
    formstest::shot(form, "lightctl_demo_single.png");
}

}  // namespace
