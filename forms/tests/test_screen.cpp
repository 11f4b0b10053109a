#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "forms/core/twips.h"
#include "forms/screen.h"

namespace {

// The offscreen platform reports a logical density; the runtime's scale follows it.
TEST(Screen, ScaleFollowsThePrimaryScreen) {
    nvforms::SetTwipsPerPixel(1, 1);
    nvforms::InitScreenScale();
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
    EXPECT_DOUBLE_EQ(nvforms::TwipsPerPixelX(), 1440.0 / dpi);
}

}  // namespace
