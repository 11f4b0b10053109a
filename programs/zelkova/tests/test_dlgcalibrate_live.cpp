// The calibration dialog with the main window: live images with the calibration target boxes on
// the main window's image view while the dialog is open, both gone after Close.
#include <gtest/gtest.h>

#include <QImage>

#include "forms/form.h"
#include "forms/tests/forms_testing.h"
#include "imageview/DvImageView.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/tests/mainwindow_state_testing.h"
#include "programs/zelkova/verification/dlgcalibrate.h"
#include "sim/camera.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;

// Follows the dialog through two effects of being open: the orange boxes in a shot of the main
// window's image view, and the camera's image stream with its TRIG setting. Control is taken first
// over the image connection, then the dialog is shown, checked, closed by its button and checked
// again. TRIG reads "c" while the dialog is open and "t" after Close.
TEST(CalibrateDialogLive, BoxesAndLiveImagesWhileOpenGoneAfterClose) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ProgramSession session;
    camsim::CameraConfig cfg = imageCamera();
    cfg.level = 9;
    ASSERT_TRUE(session.startProgram(cfg));
    ASSERT_TRUE(session.focusNetwork());
    camsim::Camera& cam = *session.cam;
    Program& program = *session.program;
    _ImageConnection* iconn = program.main().imageConnection();
    ASSERT_EQ(iconn->CommandSend(nvcom::Bstr("CONTROL"), 500), S_OK);
    tamsynui::DvImageView* view = imageView(program);
    ASSERT_NE(view, nullptr);
    const QColor orange(255, 128, 0);
    // A baseline: orange already in the view would let the check after Show pass without boxes.
    EXPECT_FALSE(hasColour(formstest::shot(view), orange));

    auto* dlg = nvforms::Forms::LoadNew<zelkova::dlgCalibrate>(QStringLiteral("dlgCalibrate"));
    dlg->Show();
    EXPECT_TRUE(hasColour(formstest::shot(view, "calibrate_boxes.png"), orange)) << "the target boxes";
    // The stream starts in its own time, so it is polled for up to kBudgetMs, and TRIG is read
    // after that wait.
    EXPECT_TRUE(cam.waitFor([&] { return cam.streamState(camsim::Link::Image).live; }, kBudgetMs));
    EXPECT_EQ(cam.setting("TRIG"), "c");

    dlg->findChild<nvforms::CommandButton*>(QStringLiteral("CloseButton"))->press();
    EXPECT_FALSE(hasColour(formstest::shot(view), orange));
    EXPECT_TRUE(cam.waitFor([&] { return !cam.streamState(camsim::Link::Image).live; }, kBudgetMs));
    EXPECT_EQ(cam.setting("TRIG"), "t");
    dlg->Unload();
}

}  // namespace
