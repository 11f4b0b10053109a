// The fixed overlays: what they ask of the drawing context, and the cross as the image view
// shows it.
#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "forms/tests/forms_testing.h"
#include "imageview/DvImageView.h"
#include "programs/zelkova/controls/overlays.h"
#include "programs/zelkova/tests/zelkova_drawing_testing.h"

namespace {

// Draws into a recording context that keeps each call as one string, so pictures can be compared
// without pixels. The list is returned as a copy because the context goes away with this function.
std::vector<std::string> drawn(const nvcom::ComPtr<IDvDrawObj>& obj) {
    auto dc = zelkovatest::makeRecordingDC();
    EXPECT_EQ(obj->Draw(dc.get()), S_OK);
    return dc->calls;
}

}  // namespace

TEST(CrosshairsPicture, RedLinesThroughTheFrameCentre) {
    // The frame spans 660 by 494, which puts the horizontal line at 494 / 2 = 247, while the
    // vertical one stands at 329.5 and not at 330.
    const std::vector<std::string> expected = {"SetPen 0 1 FF", "MoveTo 329.5 0", "LineTo 329.5 494", "MoveTo 0 247",
                                               "LineTo 660 247"};
    EXPECT_EQ(drawn(zelkova::Crosshairs::Create()), expected);
}

// At scale 1 without offsets the context rounds 329.5 onto column 330.
TEST(CrosshairsPicture, OnScreenColumn330AndRow247InTheImageView) {
    tamsynui::DvImageView view;
    // Larger than the frame on both sides, so that row 505 exists in the picture and can show
    // where the vertical line stops.
    view.resize(700, 520);
    view.setBackColor(0x000000);
    view.DrawObjAdd(nvforms::ComRef(zelkova::Crosshairs::Create().get()), "Crosshairs");
    const QImage img = formstest::shot(&view, "crosshairs.png");
    const QColor red(255, 0, 0);
    auto isRed = [&](int x, int y) { return img.pixelColor(x, y) == red; };
    // The sampled rows avoid 247, where the horizontal line would turn the neighbouring columns
    // red. Clean neighbours on both sides prove the line is one pixel wide.
    for (int y : {10, 100, 400, 490}) {
        EXPECT_TRUE(isRed(330, y)) << y;
        EXPECT_FALSE(isRed(329, y)) << y;
        EXPECT_FALSE(isRed(331, y)) << y;
    }
    for (int x : {10, 200, 500, 650}) {
        EXPECT_TRUE(isRed(x, 247)) << x;
        EXPECT_FALSE(isRed(x, 246)) << x;
        EXPECT_FALSE(isRed(x, 248)) << x;
    }
    EXPECT_FALSE(isRed(330, 505)) << "the cross ends at the frame";
}

TEST(BoxesPicture, SeventeenAlternatingSquaresAndTheInstruction) {
    std::vector<std::string> expected;
    // Square i reaches 15 * i from the centre (330, 247). The first has no extent, and the last,
    // with d = 240, runs from 90 to 570 across and from 7 to 487 down. Five calls trace the closed
    // outline after the pen is set.
    for (int i = 0; i < 17; ++i) {
        const int d = 15 * i;
        const std::string lo = std::to_string(330 - d), hi = std::to_string(330 + d);
        const std::string top = std::to_string(247 - d), bottom = std::to_string(247 + d);
        expected.push_back(i % 2 == 0 ? "SetPen 0 1 80FF" : "SetPen 0 1 80C0FF");
        expected.push_back("MoveTo " + lo + " " + top);
        expected.push_back("LineTo " + lo + " " + bottom);
        expected.push_back("LineTo " + hi + " " + bottom);
        expected.push_back("LineTo " + hi + " " + top);
        expected.push_back("LineTo " + lo + " " + top);
    }
    expected.push_back("SetTextColor FFFF00");
    // The text position is a sixteenth of the frame: 660 / 16 = 41.25 and 494 / 16 = 30.875.
    expected.push_back("TextOut 41.25 30.875 Align Matrix to Boxes");
    const std::vector<std::string> calls = drawn(zelkova::Boxes::Create());
    EXPECT_EQ(calls, expected);
    // Each square records six calls, so 6 * 16 + 1 = 97 is the MoveTo just after the last square's
    // SetPen.
    EXPECT_EQ(calls.at(6 * 16 + 1), "MoveTo 90 7") << "the largest square stays inside the frame";
}
