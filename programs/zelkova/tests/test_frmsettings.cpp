// The camera settings listing offscreen against a simulated network camera: the three blocks read
// one after the other into their boxes, the acknowledgements left out, nothing asked without a
// camera, a new read at every change of the focused camera, a refused command told with the
// blocks already read kept, a camera that does not answer told at once, and the placement kept
// when the window closes.
#include <gtest/gtest.h>

#include <QPointer>

#include <string>
#include <vector>

#include "forms/tests/forms_testing.h"
#include "forms/textbox.h"
#include "programs/zelkova/setup/frmsettings.h"
#include "programs/zelkova/tests/queuesetup_testing.h"
#include "testsupport/privatenet.h"

namespace {

using zelkova::frmSettings;

// The simulated camera's listings.
const std::string kHardware =
    "SENSOR CMOS 640 480\r\nLENS 16MM F4\r\nLIGHT INTERNAL RED 660NM\r\nIO OPTO_OUT 3 GPIO 4 OPTO_IN 1";
const std::string kCustomer = "CUSTOMER NONE";
const std::string kManufacturing = "SERIAL SIM000001\r\nBUILT 2024-01-15\r\nBOARD REV C";
const std::vector<std::string> kCommands = {"SETTINGS_HARDWARE", "SETTINGS_CUSTOMER", "SETTINGS_MANUFACTURING"};

class SettingsListing : public queuetest::CameraWindowTest {
protected:
    frmSettings* open() {
        if (m_cam) mark();
        auto* w = nvforms::Forms::get<frmSettings>(QStringLiteral("frmSettings"));
        EXPECT_NE(w, nullptr);
        return w;
    }
    // The three boxes' texts, line breaks as CR LF whatever the box keeps.
    static std::vector<std::string> boxes(QWidget* w) {
        std::vector<std::string> out;
        for (const char* name : {"HardwareText", "CustomerText", "ManufacturingText"}) {
            QString text = ctl<nvforms::TextBox>(w, name).Text();
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
            out.push_back(text.toStdString());
        }
        return out;
    }
};

TEST_F(SettingsListing, TheThreeBlocksAreReadInOrderEachAfterThePreviousOne) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    follow(false);  // reading needs no control
    // A slow first reply: the next command waits until its lines are in.
    m_cam->setScriptedReply("SETTINGS_HARDWARE",
                            camsim::ScriptedReply{{"SENSOR CMOS 640 480", "LENS 16MM F4", "LIGHT INTERNAL RED 660NM",
                                                   "IO OPTO_OUT 3 GPIO 4 OPTO_IN 1"},
                                                  "OK", 300});
    frmSettings* w = open();
    EXPECT_EQ(w->Caption(), "Settings");
    EXPECT_EQ(sent(), kCommands);
    EXPECT_EQ(boxes(w), (std::vector<std::string>{kHardware, kCustomer, kManufacturing}));
    EXPECT_TRUE(ctl<nvforms::TextBox>(w, "HardwareText").MultiLine());
    EXPECT_EQ(ctl<nvforms::Frame>(w, "ManufacturingFrame").Caption(), "Manufacturing Data");
    w->Show();
    formstest::shot(w, "zelkova_frmSettings.png");
}

TEST_F(SettingsListing, AReplyOfTheAcknowledgementAloneLeavesItsBoxEmpty) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    follow(false);
    m_cam->setScriptedReply("SETTINGS_CUSTOMER", camsim::ScriptedReply{{}, "OK", 0});
    frmSettings* w = open();
    EXPECT_EQ(boxes(w), (std::vector<std::string>{kHardware, "", kManufacturing}));
}

TEST_F(SettingsListing, WithoutACameraNothingIsSentAndTheBoxesStayEmpty) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);  // running, but no camera has the focus
    frmSettings* w = open();
    EXPECT_EQ(boxes(w), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(sent(), std::vector<std::string>{});
}

TEST_F(SettingsListing, EveryChangeOfTheFocusedCameraReadsAgain) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    follow(false);
    frmSettings* w = open();
    ASSERT_EQ(boxes(w).front(), kHardware);
    // No camera in focus: the boxes are emptied and nothing is asked.
    mark();
    focus("");
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return boxes(w).front().empty(); }, zelkovatest::kBudgetMs));
    EXPECT_EQ(boxes(w), (std::vector<std::string>{"", "", ""}));
    // The camera back in focus: all three read again.
    m_cam->setScriptedReply("SETTINGS_CUSTOMER", camsim::ScriptedReply{{"CUSTOMER ACME"}, "OK", 0});
    focus(queuetest::kAddress);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !boxes(w).back().empty(); }, zelkovatest::kBudgetMs));
    EXPECT_EQ(boxes(w), (std::vector<std::string>{kHardware, "CUSTOMER ACME", kManufacturing}));
    EXPECT_EQ(sent(), kCommands);
}

TEST_F(SettingsListing, ARefusedCommandIsToldAndTheBlocksAlreadyReadStay) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    follow(false);
    m_cam->setScriptedReply("SETTINGS_CUSTOMER", camsim::ScriptedReply{{}, "ERROR", 0});
    m_prompts.expectMessage(nvforms::vbOK).title("Query Error").style(nvforms::vbExclamation);
    frmSettings* w = open();
    ASSERT_EQ(m_prompts.asked().size(), 1u);
    const std::string told = m_prompts.asked().front().text;
    EXPECT_EQ(told.rfind("Error reading camera settings (", 0), 0u) << told;
    EXPECT_EQ(told.back(), ')');
    EXPECT_EQ(sent(), (std::vector<std::string>{"SETTINGS_HARDWARE", "SETTINGS_CUSTOMER"}));
    EXPECT_EQ(boxes(w), (std::vector<std::string>{kHardware, "", ""}));
    EXPECT_TRUE(w->IsLoaded());
}

// A camera that sends nothing back holds the window for one command's wait only: the reading
// stops at the first block and says that the camera did not answer.
TEST_F(SettingsListing, ACameraThatDoesNotAnswerIsToldAtTheFirstBlock) {
    TEST_PRIVATE_NETWORK();
    startCamera(5);
    follow(false);
    m_cam->setScriptedReply("SETTINGS_HARDWARE", camsim::ScriptedReply{{}, "", 0});
    m_prompts.expectMessage(nvforms::vbOK)
        .text("Error reading camera settings (The camera did not answer SETTINGS_HARDWARE)")
        .title("Query Error")
        .style(nvforms::vbExclamation);
    frmSettings* w = open();
    m_prompts.checkAllAsked();
    EXPECT_EQ(sent(), std::vector<std::string>{"SETTINGS_HARDWARE"});
    EXPECT_EQ(boxes(w), (std::vector<std::string>{"", "", ""}));
    EXPECT_TRUE(w->IsLoaded());
}

TEST_F(SettingsListing, ClosingKeepsThePlacement) {
    std::vector<std::string> saved;
    const zelkova::PlacementSaver before =
        zelkova::SetPlacementSaver([&saved](nvforms::Form& f) { saved.push_back(f.Name().toStdString()); });
    QPointer<frmSettings> w = open();
    ASSERT_TRUE(w);
    w->Unload();
    zelkova::SetPlacementSaver(before);
    EXPECT_EQ(saved, std::vector<std::string>{"frmSettings"});
}

}  // namespace
