// The cell helpers' colour rule and writes, and the band texts, in both decimal separators.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "kit/tests/support/verifygrid_fakes.h"
#include "kit/verifygrid_cells.h"
#include "forms/core/format.h"

namespace {

using namespace zelkit;
using vgtest::ReadLog;

// A page of 11 columns with its own limits, written through a PageWriter.
struct Page {
    nvforms::GridModel grid;
    GradeLimits limits;
    PageWriter writer;
    // The fakes built on this log record their member reads here, so a test can tell what a helper
    // read and make a chosen read fail.
    std::shared_ptr<ReadLog> log = std::make_shared<ReadLog>();
    // The writer is given the grid and limits declared before it, which are therefore already
    // constructed. Tests change the limits after construction and expect the writer to follow, so
    // it has to see this object's limits and not a copy.
    explicit Page(int index) : writer(grid, index, limits) { writer.setShape(13, 11, 3, 1); }
    OleColor back(int r, int c) const { return grid.effectiveBackColor(r, c); }
};

class DecimalSeparators : public ::testing::TestWithParam<char> {
protected:
    void SetUp() override { nvforms::SetDecimalSeparator(GetParam()); }
    // The separator outlives a test, and the other tests here type their numbers with a point, so
    // a comma left behind would break them.
    void TearDown() override { nvforms::SetDecimalSeparator(0); }
    // Turns an expected text typed with a point into the separator under test: with a comma,
    // "12.34" becomes "12,34". Texts without a decimal part are compared directly.
    std::string dec(std::string text) const {
        for (char& ch : text)
            if (ch == '.') ch = GetParam();
        return text;
    }
};

// Grades and limits compare as text: up to the good limit is good, up to the fair limit is fair,
// anything later is poor. With "B" and "C", grade "C" lies past "B" but not past "C", so it is
// fair; an empty grade sorts before both and is good.
TEST(VerifyGridCells, ColourRuleAgainstThePageLimits) {
    const OleColor N = 0;  // stands for the page's own background
    const struct {
        const char* good;
        const char* fair;
        const char* grade;
        OleColor colour;
    } cases[] = {
        {"B", "C", "A", kGoodColor}, {"B", "C", "B", kGoodColor}, {"B", "C", "C", kFairColor},
        {"B", "C", "D", kPoorColor}, {"B", "C", "F", kPoorColor}, {"B", "C", "N", kPoorColor},
        {"B", "C", "a", kPoorColor},  // lower case sorts after every upper-case letter
        {"C", "C", "C", kGoodColor}, {"C", "C", "D", kPoorColor},  // equal limits: no fair grade
        {"", "", "A", kPoorColor},   {"", "B", "B", kFairColor},   // an empty limit sorts first
        {"B", "C", "", kGoodColor},  {"B", "C", "\xC3\x83", kPoorColor},  // code 0xC3
        {"\xC3\x83", "\xC3\x83", "F", kGoodColor},
    };
    for (const auto& c : cases) {
        Page p(0);
        p.limits.m_goodGrade = c.good;
        p.limits.m_fairGrade = c.fair;
        EXPECT_EQ(p.writer.gradeColor(c.grade, 0), c.colour == N ? p.grid.BackColor() : c.colour)
            << "limits " << c.good << "/" << c.fair << " grade " << c.grade;
    }
}

// On the DPM page each parameter has its own limits; "N" switches the colour off.
TEST(VerifyGridCells, DpmPageColoursByEachParametersOwnLimits) {
    Page p(kDpmPage);
    p.limits.m_goodGrade = "F";  // the page-wide limits do not count there
    p.limits.m_fairGrade = "F";
    p.limits.m_dpmRangeTest[0] = "Y";
    p.limits.m_dpmGoodGrade[0] = "A";
    p.limits.m_dpmFairGrade[0] = "B";
    p.limits.m_dpmRangeTest[1] = "N";
    p.limits.m_dpmGoodGrade[1] = "A";
    p.limits.m_dpmFairGrade[1] = "A";
    // "B" is past this parameter's good limit "A" but within its fair limit "B". The page-wide "F"
    // limits would have made it good.
    p.writer.SetGradeCell(3, 1, 'B', 0);
    // "F" is past both of parameter 1's limits and would be poor, so the plain background can only
    // come from the "N".
    p.writer.SetGradeCell(4, 1, 'F', 1);
    EXPECT_EQ(p.back(3, 1), kFairColor);
    EXPECT_EQ(p.back(4, 1), p.grid.BackColor());
    // Index 11 is never filled: empty limits make every grade poor.
    p.writer.SetGradeCell(5, 1, 'A', 11);
    EXPECT_EQ(p.back(5, 1), kPoorColor);
    // Outside 0..11 the letter is written, then the helper fails before colouring.
    for (int index : {12, -1}) {
        p.grid.setRow(6);
        p.grid.setCol(1);
        // A colour no helper uses is put on the cell first; finding it unchanged afterwards shows
        // that the failure came before any colouring.
        p.grid.setCellBackColor(0x123456);
        try {
            p.writer.SetGradeCell(6, 1, 'C', index);
            ADD_FAILURE() << "index " << index << " accepted";
        } catch (const nvforms::RuntimeError& e) {
            // The error is caught by hand because its number matters, not just that something was
            // thrown.
            EXPECT_EQ(e.number(), nvforms::kErrSubscriptOutOfRange);
        }
        EXPECT_EQ(p.grid.TextMatrix(6, 1), "C");
        EXPECT_EQ(p.back(6, 1), 0x123456u);
    }
    // Other pages ignore the index.
    Page aim(0);
    aim.limits.m_goodGrade = "B";
    aim.limits.m_fairGrade = "C";
    aim.writer.SetGradeCell(3, 1, 'A', 99);
    EXPECT_EQ(aim.back(3, 1), kGoodColor);
}

// The code is turned into a character before the cell is touched, so a bad code keeps the old
// text. A bad DPM index differs: there the new letter is already written. The codes -1 and 256 lie
// just outside what one byte holds.
TEST(VerifyGridCells, GradeCodesOutsideTheCharactersFailBeforeTheText) {
    for (std::int32_t code : {-1, -128, 256}) {
        Page p(0);
        p.grid.setTextMatrix(3, 1, "old");
        EXPECT_THROW(p.writer.SetGradeCell(3, 1, code, 0), nvforms::RuntimeError) << code;
        EXPECT_EQ(p.grid.TextMatrix(3, 1), "old") << code;
    }
    Page p(0);
    p.writer.SetGradeCell(3, 1, 0xC3, 0);
    // Code 0xC3 is one character but takes two bytes, because cell texts are UTF-8.
    EXPECT_EQ(p.grid.TextMatrix(3, 1), "\xC3\x83");
}

TEST(VerifyGridCells, DistributionCellsWithAndWithoutTheErrorFlag) {
    vgtest::DistributionSetup d;
    d.grade = 'D';
    d.average = 0.5;
    d.counts[0] = 0;
    d.counts[1] = 17;
    d.counts[2] = 2;
    d.counts[3] = 3;
    d.counts[4] = 4;
    for (bool isError : {false, true}) {
        Page p(0);
        p.limits.m_goodGrade = "B";
        p.limits.m_fairGrade = "C";
        auto dist = vgtest::MakeFakeDistribution(d, p.log);
        p.writer.SetDistributionCells(isError, dist.get(), 4, 0);
        // The error flag replaces only the letter. The average and the five counts are still read
        // and shown, and a count of zero appears as "0", not as an empty cell.
        EXPECT_EQ(p.grid.TextMatrix(4, 1), isError ? "<error>" : "D");
        EXPECT_EQ(p.back(4, 1), kPoorColor);
        EXPECT_EQ(p.grid.TextMatrix(4, 2), "0.50");
        const char* counts[] = {"0", "17", "2", "3", "4"};
        // The count columns take the colours their letters A, B, C, D and F have under the limits
        // "B" and "C".
        const OleColor legend[] = {kGoodColor, kGoodColor, kFairColor, kPoorColor, kPoorColor};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(p.grid.TextMatrix(4, 3 + i), counts[i]) << i;
            EXPECT_EQ(p.back(4, 3 + i), legend[i]) << i;
        }
        const bool gradeRead = std::find(p.log->reads.begin(), p.log->reads.end(), "Distribution.Grade") !=
                               p.log->reads.end();
        EXPECT_EQ(gradeRead, !isError);
    }
}

TEST(VerifyGridCells, ScaledCellsKeepTheErrorTextWhenTheValueFails) {
    Page p(0);
    auto scaled = vgtest::MakeFakeScaled({1234.567, 0}, p.log);
    p.writer.SetScaledCells(true, scaled.get(), 5);
    EXPECT_EQ(p.grid.TextMatrix(5, 8), "<error>");
    EXPECT_EQ(p.back(5, 8), kPoorColor);
    EXPECT_EQ(p.grid.TextMatrix(5, 9), "0.00");
    // Writing the same row again without the flag must also remove the poor colour the error left.
    p.writer.SetScaledCells(false, scaled.get(), 5);
    EXPECT_EQ(p.grid.TextMatrix(5, 8), "1234.57");
    EXPECT_EQ(p.back(5, 8), p.grid.BackColor());
    // A failing Value leaves "<error>" on the page's background.
    p.log->reads.clear();
    // With the log emptied, read 1 is the Value of the next call. The error text is written before
    // that read and replaced only when it succeeds.
    p.log->failAt = 1;
    EXPECT_THROW(p.writer.SetScaledCells(false, scaled.get(), 6), nvforms::RuntimeError);
    EXPECT_EQ(p.grid.TextMatrix(6, 8), "<error>");
    EXPECT_EQ(p.back(6, 8), p.grid.BackColor());
    // A value without a number (scale byte 0) shows nothing.
    auto nan = vgtest::MakeFakeScaled({std::numeric_limits<double>::quiet_NaN(), 1}, p.log);
    p.log->failAt = 0;
    p.writer.SetScaledCells(false, nan.get(), 7);
    EXPECT_EQ(p.grid.TextMatrix(7, 8), "");
}

TEST(VerifyGridCells, StatusCellsWriteOnlyTheFourCounts) {
    Page p(0);
    // The colour set here must survive, as the counts are written as text only.
    p.grid.setRow(0);
    p.grid.setCol(4);
    p.grid.setCellBackColor(kGoodColor);
    auto status = vgtest::MakeFakeStatus({4701, 10, 7, 2, 1}, p.log);
    p.writer.SetStatusCells(status.get(), 0);
    // The counts land in columns 2, 4, 6 and 8; the columns between them stay untouched, and the
    // status code 4701 is neither read nor shown.
    const char* expected[] = {"", "", "10", "", "7", "", "2", "", "1", "", ""};
    for (int c = 0; c < 11; ++c) EXPECT_EQ(p.grid.TextMatrix(0, c), expected[c]) << c;
    EXPECT_EQ(p.back(0, 4), kGoodColor);
    EXPECT_EQ(std::count(p.log->reads.begin(), p.log->reads.end(), "Status.CurrentStatus"), 0);
}

TEST_P(DecimalSeparators, BandTextsFromTheirExamples) {
    // The result is 100000 divided by the argument, without decimals: 100000 / 300 gives 333, and
    // 2.5 and 1562.5 give 2 and 1562. Zero gives an empty text instead of a division.
    EXPECT_EQ(PixelsPerInchText(300), "333");
    EXPECT_EQ(PixelsPerInchText(40000), "2");
    EXPECT_EQ(PixelsPerInchText(64), "1562");
    EXPECT_EQ(PixelsPerInchText(0), "");
    // The last number is hexadecimal with a "0" put before its digits, not padded to a width: 10
    // gives 0A, 300 gives 012C, and -1 gives nine digits.
    EXPECT_EQ(CalibrationText(1200, 4, 10), "1200  /  4  /  0x0A");
    EXPECT_EQ(CalibrationText(1200, 4, 300), "1200  /  4  /  0x012C");
    EXPECT_EQ(CalibrationText(1200, 4, 0), "1200  /  4  /  0x00");
    EXPECT_EQ(CalibrationText(-5, -6, -1), "-5  /  -6  /  0x0FFFFFFFF");
    EXPECT_EQ(HundredthsText(1234), dec("12.34"));
    // Whole results drop the decimals here, whereas FixedTwoText keeps two even for zero.
    EXPECT_EQ(HundredthsText(1200), "12");
    EXPECT_EQ(HundredthsText(-5), dec("-0.05"));
    EXPECT_EQ(FixedTwoText(0.5), dec("0.50"));
    EXPECT_EQ(FixedTwoText(1234.567), dec("1234.57"));
    EXPECT_EQ(FixedTwoText(0), dec("0.00"));
    EXPECT_EQ(FixedTwoText(12345678.9), dec("12345678.90"));
    EXPECT_EQ(FixedTwoText(std::numeric_limits<double>::infinity()), "");
    EXPECT_EQ(PercentText(73), "73%");
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest value has no
    // plain int literal.
    EXPECT_EQ(DecimalText(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(LightChannelCaption(10), "LightChan");
    EXPECT_EQ(LightChannelText(10, 3), "3 of 10");
    EXPECT_EQ(LightChannelCaption(1), "LightChan");
    // With a single channel the text is "1" whatever the second argument says.
    EXPECT_EQ(LightChannelText(1, 7), "1");
    EXPECT_EQ(LightChannelCaption(2), "");
    EXPECT_EQ(LightChannelText(2, 1), "");
    EXPECT_EQ(VerifierErrorText(0), "Verifier Error = 0");
    EXPECT_EQ(VerifierErrorText(-1), "Verifier Error = -1");
    // Exact halves go to the even neighbour: 1001 gives 2502.5 and so 2502, while 1003 gives
    // 2507.5 and so 2508.
    const struct {
        int col1, col0;
    } widths[] = {{1000, 2500}, {1001, 2502}, {1003, 2508}, {1, 2}, {3, 8}, {0, 0}};
    for (const auto& w : widths) EXPECT_EQ(Column0Width(w.col1), w.col0) << w.col1;
}

// Runs each DecimalSeparators test once per separator; without it gtest would have no parameter to
// run them with.
INSTANTIATE_TEST_SUITE_P(PointAndComma, DecimalSeparators, ::testing::Values('.', ','));

}  // namespace
