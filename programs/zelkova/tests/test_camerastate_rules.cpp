// What the main window derives from the camera's settings without a window.
#include <gtest/gtest.h>

#include <string>

#include "forms/core/runtimeerror.h"
#include "programs/zelkova/mainwindow/camerastate_rules.h"

namespace {

using namespace zelkova;

struct LevelCase {
    const char* version;
    int level;
};

TEST(CameraStateRules, LevelOfVersion) {
    // The level does not rise with the version: 2.0.1 gives 5 but 2.0.2 gives 4, and 2.5.0 falls
    // back to 4 after 9 for 2.4.5. Code that compares levels must not take a higher one for newer
    // firmware. Major 0 gives 99 and major 3 gives 10 even when nothing follows, a fourth part
    // changes nothing, and blanks around the parts are allowed.
    const LevelCase table[] = {
        {"0.9.3", 99}, {"0", 99},      {"1.0.0", 0},  {"1.0.1", 2},   {"1.1.7", 3},  {"1.3.0", 3},
        {"1.4.0", 0},  {"2.0.1", 5},   {"2.0.2", 4},  {"2.1.0", 6},   {"2.3.0", 8},  {"2.4.5", 9},
        {"2.5.0", 4},  {"3.9", 10},    {"3", 10},     {"4.0.0", 0},   {"5.4.0.12", 0}, {" 2 . 4 . 0", 9},
    };
    for (const LevelCase& c : table) EXPECT_EQ(FirmwareLevelOf(c.version), c.level) << c.version;
}

struct BadVersionCase {
    const char* version;
    int error;
};

// Only a part the level needs must be there and be a number.
TEST(CameraStateRules, LevelOfUnreadableVersionRaises) {
    // The error tells what was wrong with the part: missing is subscript out of range, not a
    // number is type mismatch, too large is overflow. "2" fails here although "3" is fine above,
    // since major 2 needs the later parts to pick a level. The empty version counts as unreadable,
    // not as missing.
    const BadVersionCase table[] = {
        {"", nvforms::kErrTypeMismatch},  {"x.1.0", nvforms::kErrTypeMismatch}, {"2", nvforms::kErrSubscriptOutOfRange},
        {"1.0", nvforms::kErrSubscriptOutOfRange}, {"2.a.1", nvforms::kErrTypeMismatch},
        {"2.0.1b", nvforms::kErrTypeMismatch},     {"70000.1.1", nvforms::kErrOverflow},
    };
    for (const BadVersionCase& c : table) {
        try {
            FirmwareLevelOf(c.version);
            // Reached only when nothing was raised; without it a version that wrongly yields a
            // level would pass unnoticed.
            ADD_FAILURE() << c.version << " gave a level";
        } catch (const nvforms::RuntimeError& e) {
            EXPECT_EQ(e.number(), c.error) << c.version;
        }
    }
}

TEST(CameraStateRules, LaserEntryOfExactWords) {
    EXPECT_EQ(TargetLaserEntryOf("OFF"), 0);
    EXPECT_EQ(TargetLaserEntryOf("ON"), 1);
    EXPECT_EQ(TargetLaserEntryOf("T"), 2);
    // Neither case nor blanks are forgiven: "t" and "T " give no entry at all, which differs from
    // entry 0 for "OFF".
    for (const char* other : {"t", "on", "", "T "}) EXPECT_FALSE(TargetLaserEntryOf(other).has_value()) << other;
}

TEST(CameraStateRules, TriggerToolTip) {
    EXPECT_EQ(TriggerToolTipText("ABC"), "Send Virtual Trigger \"ABC\"");
    // With no trigger text set, the tip names "VT 2" in its place.
    EXPECT_EQ(TriggerToolTipText(""), "Send Virtual Trigger \"VT 2\"");
}

struct DropCase {
    int level;
    int verifyType;
    bool triggered;
    bool drop;
};

TEST(CameraStateRules, DropWhenBusy) {
    // In these rows a trigger is kept only when three things meet: level 9 or more, verify type 6
    // and triggered. Changing any one of them, as in {8, 6, true}, {9, 1, true} or {9, 6, false},
    // turns the answer back to dropping.
    const DropCase table[] = {{8, 6, true, true}, {9, 6, true, false}, {10, 6, true, false},
                              {9, 6, false, true}, {9, 1, true, true}, {99, 6, true, false}};
    for (const DropCase& c : table)
        EXPECT_EQ(DropWhenBusyFor(static_cast<int16_t>(c.level), c.verifyType, c.triggered), c.drop)
            << c.level << " " << c.verifyType << " " << c.triggered;
}

struct RequestCase {
    const char* compression;
    bool image;
    const char* filter;
    const char* line;
};

TEST(CameraStateRules, ReportRequestLine) {
    // The compression text picks the first number (8:1 gives 4, 32:1 gives 27, none gives 255) and
    // the image flag follows as 0 or 1. With an empty compression that number is left out, so the
    // 1 in the last row is the image flag. The two blanks after the word are part of the expected
    // line.
    const RequestCase table[] = {
        {"32:1 Compression", false, "All", "REPORTREQ  27 0"},
        {"No Compression", true, "Failures", "REPORTREQ  255 1 NEXTFAIL"},
        {"8:1 Compression", false, "All", "REPORTREQ  4 0"},
        {"8:1 Compression", true, "Failures", "REPORTREQ  4 1 NEXTFAIL"},
        {"4:1 Compression", false, "", "REPORTREQ  1 0"},
        {"16:1 Compression", false, "failures", "REPORTREQ  26 0"},
        {"", true, "All", "REPORTREQ  1"},
    };
    for (const RequestCase& c : table) EXPECT_EQ(ReportRequestLine(c.compression, c.image, c.filter), c.line);
}

// A request counts as taken only when the camera acknowledged that very word.
TEST(CameraStateRules, AcknowledgementOfACommandWord) {
    // The line is a std::string so that a row can hold a NUL byte: the one with length 14 would
    // end at its first byte if it were a plain character pointer.
    const struct {
        std::string line;
        bool taken;
    } table[] = {
        {"!REPORTREQ OK", true},   {"!reportreq OK", true},     {"!REPORTREQ", false},  // no status: the link waits on
        {"!REPORTREQ ERROR", true},  // an acknowledgement all the same; its status is the send's to judge
        {"REPORTREQ OK", false},   {"!REPORTREQX OK", false},   {"!REPORT OK", false},
        {"!REPORTCANCEL OK", false}, {"", false},                 {"!", false},
        {"\x06!REPORTREQ OK", true},  {std::string("\0!REPORTREQ OK", 14), true}, {"\xff!REPORTREQ OK", true},
        {"x!REPORTREQ OK", false},
    };
    // The word is compared whole and without regard to case, so REPORTREQX and REPORT are both
    // refused. A stray unprintable byte in front of the "!" is passed over, but a printable "x"
    // there is not.
    for (const auto& row : table) EXPECT_EQ(IsAcknowledgementOf(row.line, "REPORTREQ"), row.taken) << row.line;
    // A line whose word is empty: the camera answers "! OK".
    EXPECT_TRUE(IsAcknowledgementOf("! OK", ""));
    // The blank right after "!" ends the empty word, and any status may follow. In "!OK" the word
    // is "OK", so it does not match, and "!" alone has no status.
    EXPECT_TRUE(IsAcknowledgementOf("! ERROR bad", ""));
    EXPECT_FALSE(IsAcknowledgementOf("!OK", ""));
    EXPECT_FALSE(IsAcknowledgementOf("!", ""));
    EXPECT_FALSE(IsAcknowledgementOf("!APERTURE OK", ""));
}

}  // namespace
