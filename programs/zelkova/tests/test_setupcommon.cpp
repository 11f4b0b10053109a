// The setup dialogs' shared rules without a camera: quoting of free-text parameters, typed texts
// that may go into a command line, the lines of a stored parameter set listing, and the text of
// the box that tells of a failed query.
#include <gtest/gtest.h>

#include <string>

#include "programs/zelkova/base/setupcommon.h"

namespace {

using namespace zelkova;

// Checks the setup dialogs' text helpers by tables of input and expected result, with no camera or
// window involved. Each test walks its own table and puts the row's text in the trace, so a
// failure names the row. The quoting test also runs Quote and Unquote as a round trip. No state
// passes between tests, so rows can be added or reordered freely.
TEST(SetupQuotes, UnquoteAndStripQuotes) {
    struct Case {
        std::string text;
        std::string unquoted;
        std::string stripped;
    };
    // The rows tell the two apart: Unquote drops the first and last quote mark wherever they
    // stand, so ab"c gives abc, while StripQuotes cuts one character off each end whatever it is,
    // giving b". Texts under two characters strip to empty.
    const Case cases[] = {
        {"\"abc\"", "abc", "abc"},
        {"ab\"c", "abc", "b\""},
        {"\"ab", "ab", "a"},
        {"\"a\"b\"", "a\"b", "a\"b"},
        {"\"\"", "", ""},
        {"\"", "", ""},
        {"x", "x", ""},
        {"", "", ""},
        {"abcd", "abcd", "bc"},
        {"'a b'", "'a b'", "a b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Unquote(c.text), c.unquoted);
        EXPECT_EQ(StripQuotes(c.text), c.stripped);
    }
    // What Quote makes, Unquote gives back as it went in.
    for (const std::string text : {"abc", "", "a \"b\" c", "\""}) {
        EXPECT_EQ(Quote(text), "\"" + text + "\"");
        EXPECT_EQ(Unquote(Quote(text)), text);
    }
}

TEST(SetupTypedText, QuotesAndControlCharactersAreRefused) {
    struct Case {
        std::string text;
        bool ok;
    };
    // Bytes above 0x7F must pass, so a signed comparison against the space would wrongly refuse
    // the é. The NUL row gives its length, 5, because a plain literal would end at "nul" and be
    // accepted.
    const Case cases[] = {
        {"", true},
        {"plant 3 / line-A", true},
        {"caf\xc3\xa9~", true},
        {"a\"b", false},
        {"\"", false},
        {"line\r", false},
        {"two\nlines", false},
        {"tab\there", false},
        {std::string("nul\0x", 5), false},
        {"\x1f", false},
        {" ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CameraTextOk(c.text), c.ok);
    }
}

TEST(SetupPidListing, LinesGiveTheirNumbersOrNothing) {
    struct Case {
        std::string line;
        int pid;  // -1: the line gives nothing
        bool ends;
    };
    // Numbers must fit int16_t: 32767 is taken, 32768 gives nothing instead of wrapping negative.
    // Any line beginning with DIR ends the listing, so DIRECTORY does and !DIR OK does not.
    const Case cases[] = {
        {"PID1: 12 settings", 1, false},
        {"PID12:", 12, false},
        {"PID0: empty", 0, false},
        {"PID32767:", 32767, false},
        {"PID32768:", -1, false},
        {"PID99999999999:", -1, false},
        {"PID:", -1, false},
        {"PID5", -1, false},
        {"PIDx:", -1, false},
        {"PID 5:", -1, false},
        {"PID-1:", -1, false},
        {"pid3:", -1, false},
        {" PID3:", -1, false},
        {"!DIR OK", -1, false},
        {"DIR", -1, true},
        {"DIRECTORY", -1, true},
        {"", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int16_t pid = -1;
        EXPECT_EQ(PidOfListingLine(c.line, &pid), c.pid >= 0);
        if (c.pid >= 0) {
            EXPECT_EQ(pid, c.pid);
        }
        EXPECT_EQ(EndsPidListing(c.line), c.ends);
    }
}

TEST(SetupFailureBox, TextOfEachNumberForm) {
    const nvforms::RuntimeError queryFailed(1, "Query Failed MACADDR", "Application.Query");
    // As a signed 32-bit number this is -2147218320, the value the Decimal row expects.
    const nvforms::RuntimeError linkError(static_cast<int32_t>(0x80040C70), "Link closed");
    struct Case {
        ErrorNumberForm form;
        const nvforms::RuntimeError* error;
        std::string text;
    };
    const std::string lead = "Error reading TCP and serial settings from device! ";
    // Number and description follow the lead with no separator; None leaves out both.
    const Case cases[] = {
        {ErrorNumberForm::Decimal, &queryFailed, lead + "1Query Failed MACADDR"},
        {ErrorNumberForm::Decimal, &linkError, lead + "-2147218320Link closed"},
        {ErrorNumberForm::Hex, &queryFailed, lead + "1Query Failed MACADDR"},
        {ErrorNumberForm::Hex, &linkError, lead + "80040C70Link closed"},
        {ErrorNumberForm::None, &linkError, lead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FailureBoxText(FailureBox{lead, c.form, 16, "Communication Error"}, *c.error), c.text);
    }
}

}  // namespace
