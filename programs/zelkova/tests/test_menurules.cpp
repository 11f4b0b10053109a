// The view toolbar's centred captions and the choice of the output settings window by the
// camera's software version.
#include <gtest/gtest.h>

#include <string>

#include "programs/zelkova/mainwindow/menurules.h"

namespace {

using zelkova::CenterText;
using zelkova::OutputWindow;
using zelkova::OutputWindowFor;

TEST(MenuRules, CenterTextPadsBothSidesWithHalvesRoundedToEven) {
    struct Case {
        const char* text;
        int width;
        const char* expected;
    };
    const Case cases[] = {
        {"Terminal", 14, "   Terminal   "},
        {"Charts", 14, "    Charts    "},
        {"Advanced", 14, "   Advanced   "},
        // 3.5 rounds to 4: four blanks each side give 15 characters, and no blank is added.
        {"Reports", 14, "    Reports    "},
        // 2.5 rounds to 2: two blanks each side, then one more to reach the width.
        {"Network", 12, "  Network   "},
        {"Filmstrip", 14, "  Filmstrip   "},
        {"", 4, "    "},
        {"Fourteen chars", 14, "Fourteen chars"},
        {"A text longer than the width", 14, "A text longer than the width"},
        {"X", 0, "X"},
        {"X", -6, "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " to " + std::to_string(c.width));
        EXPECT_EQ(CenterText(c.text, c.width), c.expected);
    }
}

TEST(MenuRules, CenterTextCountsCharactersNotBytes) {
    // "Zelkova™" is eight characters in ten bytes of UTF-8.
    EXPECT_EQ(CenterText("Zelkova\u2122", 14), "   Zelkova\u2122   ");
}

TEST(MenuRules, OutputWindowFollowsTheSoftwareVersion) {
    struct Case {
        const char* version;
        OutputWindow expected;
    };
    const Case cases[] = {
        {"1.0.3", OutputWindow::Basic},    {"1.0", OutputWindow::Basic},
        {"1.-1.0", OutputWindow::Basic},   {"1.1.0", OutputWindow::Current},
        {"2.0.1", OutputWindow::Current},  {"0.9.0", OutputWindow::Current},
        {"10.0.0", OutputWindow::Current}, {"2", OutputWindow::None},
        {"", OutputWindow::None},          {"1.x.0", OutputWindow::None},
        {"a.0.0", OutputWindow::None},     {"1..0", OutputWindow::None},
        {".1", OutputWindow::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(OutputWindowFor(c.version), c.expected);
    }
}

}  // namespace
