// The part queue dialog's load offscreen against a simulated network camera: what it shows and
// which controls it enables for each queue mode, save method, software level and control, what it
// asks the camera, the capacity asked again at every save images choice, and the loads that fail.
#include <gtest/gtest.h>

#include <QPointer>

#include <string>
#include <vector>

#include "forms/tests/forms_testing.h"
#include "programs/zelkova/setup/dlgpartqueuesetup.h"
#include "programs/zelkova/tests/queuesetup_testing.h"
#include "testsupport/privatenet.h"

namespace {

using zelkova::dlgPartQueueSetup;

// These must match the dialog's list entries letter for letter, since checkShown compares the
// displayed text.
constexpr const char* kMemory = "Save in camera memory";
constexpr const char* kFtp = "Save on remote system (FTP)";

// One camera state of the table, and what the dialog shows and enables for it.
struct LoadCase {
    std::string mode;  // "N", "Y" (with the qualifier FAILED) or "R"
    bool ftp;          // an FTP host ("10.0.0.9", path "/queue", results Y, images N, 25 records)
    int level;
    bool control;
    std::string label() const {
        return mode + (ftp ? " ftp" : " memory") + " level " + std::to_string(level) + (control ? " control" : "");
    }
};

std::string ftpSetting(const LoadCase& c) {
    const std::string limit = c.level >= 7 ? (c.ftp ? " 25" : " 100") : "";
    return (c.ftp ? "\"10.0.0.9\" \"/queue\" Y N" : "\"\" \"\" N N") + limit;
}

class PartQueueLoad : public queuetest::PartQueueTest {
protected:
    // Derives the expected texts from the case alone, so the settings written by the test and the
    // rules here have to change together.
    void checkShown(QWidget* d, const LoadCase& c) {
        const bool on = c.mode != "N";
        // With FTP the choice comes from the setting's fourth parameter, which ftpSetting makes N.
        // In camera memory it comes from the queue mode: Y stores images, while R and N show "No".
        const std::string images = c.ftp ? "No" : (c.mode == "Y" ? "Yes" : "No");
        EXPECT_EQ(text(d, "cmbOnOff"), on ? "On" : "Off");
        // "Failed" goes with mode Y because the test sends the FAILED qualifier in that mode
        // alone.
        EXPECT_EQ(text(d, "cmbQualify"), c.mode == "Y" ? "Failed" : "All");
        EXPECT_EQ(text(d, "cmbQualFail"), "All");
        EXPECT_EQ(text(d, "txtSize"), "100");
        EXPECT_EQ(text(d, "cmbSaveImg"), images);
        EXPECT_EQ(text(d, "cmbSaveMethod"), c.ftp ? kFtp : kMemory);
        EXPECT_EQ(text(d, "cmbSaveResults"), c.ftp ? "Yes" : "");
        EXPECT_EQ(text(d, "txtHost"), c.ftp ? "10.0.0.9" : "");
        EXPECT_EQ(text(d, "txtPath"), c.ftp ? "/queue" : "");
        EXPECT_EQ(text(d, "txtFTPSize"), c.ftp && c.level >= 7 ? "25" : "0");
        // The capacity depends on whether images are saved, 100 with them and 500 without, and
        // stays empty below level 4.
        const std::string capacity = images == "Yes" ? "100" : "500";
        EXPECT_EQ(text(d, "capacityLabel"), c.level >= 4 ? "Capacity = ~ " + capacity : "");
    }
    // Input controls need control of the camera as well as a fitting mode. Most labels follow the
    // mode alone, so a dialog opened without control still reads normally.
    void checkEnabled(QWidget* d, const LoadCase& c) {
        const bool on = c.mode != "N";
        // Several rows depend on more than one choice. The failure list needs the queue on and the
        // qualifier Failed, which here means mode Y. Saving images is open with FTP even while the
        // queue is off. The FTP record limit needs level 7, and its label, unlike the others, also
        // needs control.
        const struct {
            const char* name;
            bool enabled;
        } states[] = {
            {"btnOK", c.control},
            {"btnCancel", true},
            {"cmbOnOff", c.control},
            {"cmbQualify", c.control && on},
            {"txtSize", c.control && on},
            {"cmbQualFail", c.control && on && c.mode == "Y"},
            {"cmbSaveMethod", c.control},
            {"txtHost", c.control && c.ftp},
            {"txtPath", c.control && c.ftp},
            {"cmbSaveResults", c.control && c.ftp},
            {"cmbSaveImg", c.control && (c.ftp || on)},
            {"txtFTPSize", c.control && c.ftp && c.level >= 7},
            {"lblMaxFTPRecords", c.control && c.ftp && c.level >= 7},
            {"lblHost", c.ftp},
            {"lblSavePath", c.ftp},
            {"lblSaveResults", c.ftp},
            {"lblSaveImgs", c.ftp || on},
            {"lblOnOff", true},
            {"lblQualifier", true},
            {"lblSpecificFailure", true},
            {"lblMaxRecords", true},
            {"lblSaveMethod", true},
        };
        for (const auto& s : states) EXPECT_EQ(enabled(d, s.name), s.enabled) << s.name;
    }
};

TEST_F(PartQueueLoad, ShowsAndEnablesWhatTheCameraAndControlAllow) {
    TEST_PRIVATE_NETWORK();
    // The levels sit on both sides of two thresholds: 3 and 4 for the capacity query, 6 and 7 for
    // the longer FTP setting. With two control states, three modes and two save methods this makes
    // 48 loads.
    for (const int level : {3, 4, 6, 7}) {
        for (const bool control : {false, true}) {
            // The pass without control must come first: it restarts the camera at the new level,
            // and the second pass takes control of that same camera.
            if (!control) restart(level, false);
            else takeControl();
            for (const char* mode : {"N", "Y", "R"}) {
                for (const bool ftp : {false, true}) {
                    const LoadCase c{mode, ftp, level, control};
                    SCOPED_TRACE(c.label());
                    // The settings must be in place before open(), because the dialog reads them
                    // while it loads.
                    m_cam->setSetting("PARTQ", c.mode + (c.mode == "Y" ? " FAILED 100" : " ALL 100"));
                    m_cam->setSetting(level >= 7 ? "PARTQFTPEX" : "PARTQFTP", ftpSetting(c));
                    // A guarded pointer, because the dialog may delete itself when it closes or
                    // fails to load.
                    QPointer<dlgPartQueueSetup> d = open();
                    ASSERT_TRUE(d && d->IsLoaded());
                    EXPECT_EQ(d->Caption(), "Configure Part Queue");
                    checkShown(d, c);
                    checkEnabled(d, c);
                    // The queries of the load, the capacity asked once per save images choice.
                    int capacity = 0;
                    const std::string ftpQuery = level >= 7 ? "PARTQFTPEX ?" : "PARTQFTP ?";
                    // Also fills the capacity counter that is compared below, so this call has to
                    // come before that comparison.
                    EXPECT_EQ(sentBesidesCapacity(&capacity),
                              (std::vector<std::string>{"PARTQ ?", "PARTQFAIL ?", ftpQuery}));
                    // Without this, a load that made no images choice would satisfy the next
                    // comparison as 0 equal to 0.
                    EXPECT_GT(m_imageChoices, 0);
                    EXPECT_EQ(capacity, level >= 4 ? m_imageChoices : 0);
                    // Shown after the checks, so they see the state the load alone produced. The
                    // picture's name carries the whole case, which keeps the 48 pictures from
                    // overwriting one another.
                    d->Show();
                    const std::string shot = "zelkova_dlgPartQueueSetup_" + c.mode + (ftp ? "_ftp" : "_memory") +
                                             "_level" + std::to_string(level) + (control ? "_control" : "") + ".png";
                    formstest::shot(d, shot.c_str());
                    d->Unload();
                }
            }
        }
    }
}

TEST_F(PartQueueLoad, EverySaveImagesChoiceAsksTheCapacityAgain) {
    TEST_PRIVATE_NETWORK();
    restart(4, true);
    // Mode Y in camera memory loads with images on, so the first choice below, index 1 for "No",
    // is a real change.
    m_cam->setSetting("PARTQ", "Y ALL 100");
    dlgPartQueueSetup* d = open();
    auto& images = ctl<nvforms::ComboBox>(d, "cmbSaveImg");
    const struct {
        int index;
        const char* capacity;
    } choices[] = {{1, "Capacity = ~ 500"}, {0, "Capacity = ~ 100"}, {1, "Capacity = ~ 500"}};
    for (const auto& choice : choices) {
        // Narrows sent() to the traffic of this one choice.
        mark();
        images.setListIndex(choice.index);
        EXPECT_EQ(sent(), std::vector<std::string>{"PARTQCAPACITY ?"});
        EXPECT_EQ(text(d, "capacityLabel"), choice.capacity);
    }
    // A capacity the camera cannot tell leaves the text empty.
    m_cam->setScriptedReply("PARTQCAPACITY ?", camsim::ScriptedReply{{}, "OK", 0});
    // The loop ended on index 1, so going to 0 is again a change and triggers the query that is
    // now scripted to return no value.
    images.setListIndex(0);
    EXPECT_EQ(text(d, "capacityLabel"), "");
}

TEST_F(PartQueueLoad, AQueueSettingTheCameraDoesNotTellClosesTheDialog) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        const char* name;
        const char* scripted;   // a query answered with its status alone
        const char* partq;      // the camera's "PARTQ"
        std::vector<std::string> asked;
        const char* told;
    };
    // The asked column shows where the load stops. An unanswered PARTQ ends it at once. A PARTQ
    // without its size is noticed after PARTQFAIL has been answered too. In no row is the FTP
    // setting asked for.
    const Case cases[] = {
        {"PARTQ unanswered", "PARTQ ?", "Y ALL 100", {"PARTQ ?"}, "1Query Failed PARTQ"},
        {"PARTQFAIL unanswered", "PARTQFAIL ?", "Y ALL 100", {"PARTQ ?", "PARTQFAIL ?"}, "1Query Failed PARTQFAIL"},
        {"PARTQ short", nullptr, "Y ALL", {"PARTQ ?", "PARTQFAIL ?"}, "1Query Failed PARTQ"},
    };
    restart(7, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The camera is started once for all rows, so the previous row's script has to go or its
        // query would stay unanswered.
        m_cam->clearScriptedReplies();
        if (c.scripted) m_cam->setScriptedReply(c.scripted, camsim::ScriptedReply{{}, "OK", 0});
        m_cam->setSetting("PARTQ", c.partq);
        // Queued before open(), because the message appears during the load.
        m_prompts.expectMessage(nvforms::vbOK)
            .text(std::string("Error reading TCP and serial settings from device! ") + c.told)
            .title("Communication Error")
            .style(nvforms::vbCritical);
        QPointer<dlgPartQueueSetup> d = open();
        EXPECT_TRUE(d.isNull() || !d->IsLoaded());
        EXPECT_EQ(sent(), c.asked);
        m_prompts.checkAllAsked();
    }
    // Handed no camera: there is no command link to read from.
    m_prompts.expectMessage(nvforms::vbOK)
        .text("Connection object not set in settings box! Exiting...")
        .title("Unexpected Error")
        .style(nvforms::vbCritical);
    auto* d = nvforms::Forms::LoadNew<dlgPartQueueSetup>(QStringLiteral("dlgPartQueueSetup"));
    // Taken before DeviceSet, which may close and delete the dialog and leave the raw pointer
    // dangling.
    QPointer<dlgPartQueueSetup> gone(d);
    mark();
    d->DeviceSet(nullptr);
    EXPECT_TRUE(gone.isNull() || !gone->IsLoaded());
    EXPECT_EQ(sent(), std::vector<std::string>{});
}

TEST_F(PartQueueLoad, AnFtpSettingTheCameraDoesNotTellLeavesSavingAlone) {
    TEST_PRIVATE_NETWORK();
    struct Case {
        int level;
        const char* name;
        bool statusOnly;       // else a reply short of a parameter
        const char* setting;   // the camera's FTP setting
    };
    // The short replies each lack their last parameter: three of four for PARTQFTP and four of
    // five for PARTQFTPEX. Unlike a bad queue setting, neither these nor the empty reply stops the
    // load.
    const Case cases[] = {
        {7, "PARTQFTPEX", true, "\"10.0.0.9\" \"/queue\" Y N 25"},
        {6, "PARTQFTP", false, "\"10.0.0.9\" \"/queue\" Y"},
        {7, "PARTQFTPEX", false, "\"10.0.0.9\" \"/queue\" Y N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.statusOnly ? " unanswered" : " short"));
        restart(c.level, true);
        m_cam->setSetting("PARTQ", "Y ALL 100");
        m_cam->setSetting(c.name, c.setting);
        if (c.statusOnly) m_cam->setScriptedReply(std::string(c.name) + " ?", camsim::ScriptedReply{{}, "OK", 0});
        QPointer<dlgPartQueueSetup> d = open();
        ASSERT_TRUE(d && d->IsLoaded());
        // No save method is selected, rather than camera memory, so the dialog does not claim a
        // setting it could not read.
        EXPECT_EQ(ctl<nvforms::ComboBox>(d, "cmbSaveMethod").ListIndex(), -1);
        EXPECT_EQ(text(d, "txtHost"), "");
        EXPECT_EQ(text(d, "txtPath"), "");
        for (const char* name : {"cmbSaveMethod", "lblHost", "txtHost", "lblSavePath", "txtPath", "lblSaveResults",
                                 "cmbSaveResults", "lblSaveImgs", "cmbSaveImg", "lblMaxFTPRecords", "txtFTPSize"})
            EXPECT_FALSE(enabled(d, name)) << name;
        // OK writes the queue and leaves the FTP setting as the camera has it; the queue keeps
        // storing images.
        ctl<nvforms::TextBox>(d, "txtSize").setText(QStringLiteral("50"));
        mark();
        // The size goes from 100 to 50 and mode Y stays, because the disabled images list gives no
        // reason to switch to R. A PARTQFTPEX line here would overwrite a setting the user was not
        // shown.
        press(d, "btnOK");
        EXPECT_EQ(sent(), std::vector<std::string>{"PARTQ Y ALL 50"});
        EXPECT_TRUE(d.isNull() || !d->IsLoaded());
    }
}

}  // namespace
