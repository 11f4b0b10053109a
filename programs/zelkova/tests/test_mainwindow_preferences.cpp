// The preferences window as the main window keeps it: one instance for the program's life, which a
// camera button's click (closing the setup dialogs) puts out of sight but never unloads, so
// File > Preferences... opens it at every click and what it holds reaches the image that is saved.
#include <gtest/gtest.h>

#include <QDir>

#include <string>

#include "forms/buttons.h"
#include "forms/menus.h"
#include "forms/textbox.h"
#include "forms/toolbar.h"
#include "programs/zelkova/mainwindow/frmoptions.h"
#include "programs/zelkova/tests/mainwindow_state_testing.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;

// The user's click on the camera button captioned with the camera's address; it ends pressed (the
// camera is connected again through the button).
bool clickCameraButton(ProgramSession& s, const char* address) {
    auto* bar = s.main().findChild<nvforms::Toolbar*>(QStringLiteral("CamToolbar"));
    for (int i = 1; i <= bar->Buttons().Count(); ++i) {
        nvforms::Button* b = bar->Buttons(i);
        if (b->Caption() != QLatin1String(address)) continue;
        b->setValue(nvforms::tbrUnpressed);
        bar->pressed(b);
        return b->Value() == nvforms::tbrPressed;
    }
    return false;
}

// The main window's reset of a camera ends with this query.
size_t verifyQueries(const camsim::Camera& cam) {
    size_t n = 0;
    for (const std::string& l : cam.commandLog()) n += l == "VERIFY ?" ? 1 : 0;
    return n;
}

TEST(MainWindowPreferences, OpenAfterACameraClickAndTheirImageFolderTakesTheSavedImage) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ProgramSession s;
    storeValues("Cameras", {{"NumCameras", "1"}, {"1", "127.0.0.2"}});
    camsim::CameraConfig cfg = imageCamera();
    cfg.record = camsim::sampleRecord(camsim::kVerifyNone, 64, 48);  // each record with its image
    ASSERT_TRUE(s.startProgram(cfg));
    nvforms::Form* kept = s.main().options();
    ASSERT_NE(kept, nullptr);
    testsupport::TempDir pictures;
    for (int click = 1; click <= 2; ++click) {
        SCOPED_TRACE(click);
        const size_t resets = verifyQueries(*s.cam);
        ASSERT_TRUE(clickCameraButton(s, "127.0.0.2"));
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return verifyQueries(*s.cam) > resets; }, kBudgetMs))
            << "the camera connected again: its reset ran";
        EXPECT_EQ(s.main().options(), kept) << "the one instance, kept";
        bool opened = false;
        nvforms::onModal(
            QStringLiteral("frmOptions"),
            [&](nvforms::Form& options) {
                opened = true;
                options.findChild<nvforms::TextBox*>(QStringLiteral("txtImgDirectory"))
                    ->setText(QString::fromStdString(pictures.file("cam" + std::to_string(click))));
                options.findChild<nvforms::CommandButton*>(QStringLiteral("cmdOK"))->press();
            },
            kBudgetMs, [](const QString& name) { ADD_FAILURE() << name.toStdString() << " stayed open"; });
        s.main().menu("Preferences")->Click();
        EXPECT_TRUE(opened) << "File > Preferences... opened nothing";
        nvforms::clearModalHandlers();
    }
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(pictures.file("cam2"))));
    const long before = newestCycle(*s.program);
    s.cam->trigger();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return newestCycle(*s.program) > before; }, kBudgetMs));
    s.main().menu("SaveCurrentImage")->Click();
    const QStringList saved = QDir(QString::fromStdString(pictures.file("cam2"))).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1) << "the image went to the folder of the preferences; told: "
                               << fieldText(*s.program, "Info2");
    EXPECT_EQ(fieldText(*s.program, "Info2"),
              " Image saved as " + pictures.file("cam2") + "/" + saved.front().toStdString());
}

}  // namespace
