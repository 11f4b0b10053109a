/*
 * Checks the OLE colour functions against tables of known values, in both directions where there
 * are two. Each value to translate goes through the call that returns nothing for a non-colour and
 * through the one that throws, so the two must agree. The packing table turns three components
 * into one number and takes them out again.
 */
#include <gtest/gtest.h>

#include <optional>

#include "forms/core/olecolor.h"
#include "forms/core/runtimeerror.h"

namespace {

using nvforms::OleColor;

struct ColorCase {
    OleColor ole;
    std::optional<OleColor> rgb;  // nothing: not a colour
};

TEST(OleColor, TranslatesSystemColoursToTheClassicPalette) {
    // In 0x8000000F the high byte marks a system colour and the low byte is its index; 0x18 is
    // still taken, 0x19 is not. A high byte of 0x02 is dropped, while 0x01 and 0x7F are refused.
    const ColorCase cases[] = {
        {0x8000000Fu, 0xC0C0C0u},  // button face: light grey
        {0x80000012u, 0x000000u},  // button text: black
        {0x80000005u, 0xFFFFFFu},  // window background: white
        {0x80000008u, 0x000000u},  // window text
        {0x80000007u, 0x000000u},  // menu text
        {0x8000000Du, 0x800000u},  // highlight: dark blue
        {0x8000000Eu, 0xFFFFFFu},  // highlight text
        {0x80000010u, 0x808080u},  // button shadow
        {0x80000018u, 0xE1FFFFu},  // tool tip background
        {0x80000000u, 0xC0C0C0u},  // scroll bar
        {0x0000FFu, 0x0000FFu},    // plain colours stay as they are
        {0x8080FFu, 0x8080FFu},
        {0x02FF0000u, 0xFF0000u},  // palette-relative
        {0x80000019u, std::nullopt},
        {0x800000FFu, std::nullopt},
        {0x01000005u, std::nullopt},
        {0x7F000000u, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nvforms::TryTranslateColor(c.ole), c.rgb) << std::hex << c.ole;
        if (c.rgb) {
            EXPECT_EQ(nvforms::TranslateColor(c.ole), *c.rgb) << std::hex << c.ole;
            continue;
        }
        // Caught by hand because the error's number matters as well as its type.
        try {
            nvforms::TranslateColor(c.ole);
            ADD_FAILURE() << "no error for " << std::hex << c.ole;
        } catch (const nvforms::RuntimeError& e) {
            EXPECT_EQ(e.number(), nvforms::kErrInvalidPropertyValue);
        }
    }
    EXPECT_EQ(nvforms::SystemColor(nvforms::kSysButtonFace), 0x8000000Fu);
    EXPECT_TRUE(nvforms::IsSystemColor(0x80000012u));
    EXPECT_FALSE(nvforms::IsSystemColor(0x8080FFu));
}

struct RgbCase {
    int red, green, blue;
    OleColor ole;
};

TEST(OleColor, PacksRedInTheLowestByte) {
    // The decimal row works out as 27 * 65536 + 162 * 256 + 250 = 1811194.
    const RgbCase cases[] = {
        {255, 0, 0, 0x0000FFu},
        {0, 0, 255, 0xFF0000u},
        {255, 128, 0, 0x0080FFu},
        {250, 162, 27, 1811194u},
        {140, 140, 140, 140u * 0x010101u},
        {0, 255, 0, 65280u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nvforms::RGB(c.red, c.green, c.blue), c.ole) << c.red << "," << c.green << "," << c.blue;
        EXPECT_EQ(nvforms::RedOf(c.ole), c.red);
        EXPECT_EQ(nvforms::GreenOf(c.ole), c.green);
        EXPECT_EQ(nvforms::BlueOf(c.ole), c.blue);
    }
    // 261 is 0x105 and keeps 0x05; -1 keeps 0xFF.
    EXPECT_EQ(nvforms::RGB(256 + 5, -1, 0), 0x00FF05u);  // components keep their low byte
}

}  // namespace
