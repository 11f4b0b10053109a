/*
 * Checks the conversions between text and numbers: lenient reading of a leading number, strict
 * reading of a whole text, rounding to 32-bit and 16-bit whole numbers, hexadecimal output and the
 * reading of stored values. The tests are mostly tables of input and expected result, walked by
 * one loop that prints the failing row. Where a conversion raises instead of returning,
 * raisedNumber turns the error into a number that can be compared. Rows that depend on the decimal
 * separator run inside a SeparatorScope.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "forms/tests/forms_testing.h"

namespace {

using formstest::SeparatorScope;

// The run-time error number fn raises, 0 when it raises none.
std::int32_t raisedNumber(const std::function<void()>& fn) {
    // Only RuntimeError is turned into a number; an exception of another type passes through and
    // fails the test that called.
    try {
        fn();
    } catch (const nvforms::RuntimeError& e) {
        return e.number();
    }
    return 0;
}

// Results are compared with exact equality, not within a tolerance.
struct ValCase {
    const char* text;
    double expected;
};

// Val reads the leading number with '.' whatever the locale, so the table holds under both.
TEST(Val, ReadsTheLeadingNumberOfAText) {
    // The 16-bit rows wrap by value, not by digit count: &HFFFF and &O177777 are both 65535, and
    // 65535 - 65536 = -1, while &H10000 no longer fits 16 bits and stays 65536. In "--7" the
    // second sign is no digit, so nothing is read and the result is 0.
    const ValCase cases[] = {
        {"", 0},
        {"abc", 0},
        {"  12  ", 12},
        {"1 2 3", 123},         // blanks inside are skipped
        {"\t\n42", 42},         // so are tabs and line feeds
        {"4\r2", 4},            // but a carriage return ends the number
        {"12abc", 12},
        {"1.5.3", 1.5},
        {"1,5", 1},             // a comma is never a decimal point here
        {"-3.5", -3.5},
        {"+7", 7},
        {"- 7", -7},
        {"--7", 0},
        {".5", 0.5},
        {"5.", 5},
        {"1e3", 1000},
        {"1D2", 100},
        {"2.5E-1", 0.25},
        {"1e", 1},              // an exponent without digits is not taken
        {"1e+x", 1},
        {"1e-400", 0},          // too small to hold
        {"0x1F", 0},
        {"&HFF", 255},
        {"&hff", 255},
        {"& H 1 0", 16},
        {"&HFFFF", -1},         // up to 16 bits: a 16-bit number
        {"&H8000", -32768},
        {"&H10000", 65536},     // above: a 32-bit number
        {"&HFFFFFFFF", -1},
        {"&H7FFFFFFF", 2147483647},
        {"&H1Fz", 31},
        {"&O17", 15},
        {"&O177777", -1},
        {"&O8", 0},
        {"&H", 0},
        {"&X1", 0},
    };
    for (char separator : {'.', ','}) {
        SeparatorScope scope(separator);
        for (const auto& c : cases) EXPECT_EQ(nvforms::Val(c.text), c.expected) << '"' << c.text << "\" " << separator;
    }
}

TEST(Val, NumbersBeyondTheirRangeOverflow) {
    // &H100000000 is 2^32, the first value that needs 33 bits, and eleven octal sevens also fill
    // 33 bits. Too large a number raises, while one too small, such as 1e-400 in the table above,
    // quietly gives 0.
    for (const char* text : {"1e400", "-1e400", "&H100000000", "&O77777777777"})
        EXPECT_EQ(raisedNumber([&] { nvforms::Val(text); }), nvforms::kErrOverflow) << text;
}

struct WholeCase {
    double value;
    std::optional<std::int32_t> asLong;     // nothing: overflow
    std::optional<std::int16_t> asInteger;  // nothing: overflow
};

// Halves go to the even neighbour; a result outside the type's range, or NaN, is an overflow.
TEST(WholeNumber, RoundsHalvesToEvenAndOverflowsOutsideTheRange) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The range applies to the rounded value: 2147483647.4 rounds down and fits, 2147483647.5 goes
    // to the even 2147483648 and does not. On the negative side -32768.5 goes to the even -32768,
    // which still fits 16 bits.
    const WholeCase cases[] = {
        {10.5, 10, 10},
        {11.5, 12, 12},
        {-2.5, -2, -2},
        {-3.5, -4, -4},
        {0.5, 0, 0},
        {-0.5, 0, 0},
        {2.4999, 2, 2},
        {2.5000001, 3, 3},
        {2502.5, 2502, 2502},   // column widths: 1001 x 2.5
        {329.5, 330, 330},      // 659 / 2
        {32766.5, 32766, 32766},
        {32767.5, 32768, std::nullopt},
        {-32768.5, -32768, -32768},
        {-32769, -32769, std::nullopt},
        {2147483647.4, 2147483647, std::nullopt},
        {2147483647.5, std::nullopt, std::nullopt},
        {-2147483648.5, -2147483647 - 1, std::nullopt},
        {-2147483649.0, std::nullopt, std::nullopt},
        {kNaN, std::nullopt, std::nullopt},
        {kInf, std::nullopt, std::nullopt},
        {-kInf, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // An empty optional equals only another empty one, so a clamped or wrapped result fails an
        // overflow row.
        EXPECT_EQ(nvforms::TryCLng(c.value), c.asLong) << c.value;
        EXPECT_EQ(nvforms::TryCInt(c.value), c.asInteger) << c.value;
        // The raising form must agree with the Try form on each row; the expected value is
        // dereferenced only when there is one.
        if (c.asLong) EXPECT_EQ(nvforms::CLng(c.value), *c.asLong) << c.value;
        else EXPECT_EQ(raisedNumber([&] { nvforms::CLng(c.value); }), nvforms::kErrOverflow) << c.value;
        if (c.asInteger) EXPECT_EQ(nvforms::CInt(c.value), *c.asInteger) << c.value;
        else EXPECT_EQ(raisedNumber([&] { nvforms::CInt(c.value); }), nvforms::kErrOverflow) << c.value;
    }
}

struct TextCase {
    const char* text;
    char separator;
    std::optional<double> number;  // nothing: type mismatch
};

// Texts read as numbers of the current locale: the whole text must be a number.
TEST(TextToNumber, ReadsTheWholeTextInTheCurrentLocale) {
    // Blanks and tabs are accepted around the number but not inside it: " 42 " is 42, "1 2" is
    // nothing. Val reads 12 from "12abc"; here the leftover letters reject the whole text.
    const TextCase cases[] = {
        {"12.5", '.', 12.5},
        {"12,5", ',', 12.5},
        {"12.5", ',', std::nullopt},
        {"12,5", '.', std::nullopt},
        {"1,234", '.', std::nullopt},  // no digit grouping
        {" 42 ", '.', 42},
        {"\t-7", ',', -7},
        {"+3", '.', 3},
        {"1e3", ',', 1000},
        {"2,5E-1", ',', 0.25},
        {".5", '.', 0.5},
        {"&H10", '.', 16},
        {"&HFFFF", ',', -1},
        {"", '.', std::nullopt},
        {"  ", '.', std::nullopt},
        {"abc", '.', std::nullopt},
        {"12abc", '.', std::nullopt},
        {"1 2", '.', std::nullopt},
        {"1e", '.', std::nullopt},
        {"&H", '.', std::nullopt},
        {"&HFG", '.', std::nullopt},
        {"-", '.', std::nullopt},
    };
    for (const auto& c : cases) {
        SeparatorScope scope(c.separator);
        EXPECT_EQ(nvforms::TryCDbl(c.text), c.number) << '"' << c.text << "\" " << c.separator;
        // Rows without a number must all be type mismatches; a number too large for a double
        // raises overflow instead, so it is tested apart from this table.
        if (c.number) EXPECT_EQ(nvforms::CDbl(c.text), *c.number) << c.text;
        else EXPECT_EQ(raisedNumber([&] { nvforms::CDbl(c.text); }), nvforms::kErrTypeMismatch) << c.text;
    }
}

// The Try forms give nothing both for "40000" as a 16-bit number and for "x"; only the raising
// forms tell overflow from type mismatch.
TEST(TextToNumber, WholeNumbersRoundHalvesToEvenAndReportOverflow) {
    SeparatorScope scope('.');
    EXPECT_EQ(nvforms::CLng("12.5"), 12);
    EXPECT_EQ(nvforms::CInt(" 13.5 "), 14);
    EXPECT_EQ(nvforms::TryCInt("32767"), std::optional<std::int16_t>(32767));
    EXPECT_EQ(nvforms::TryCInt("40000"), std::nullopt);
    EXPECT_EQ(nvforms::TryCLng("x"), std::nullopt);
    EXPECT_EQ(raisedNumber([] { nvforms::CInt("40000"); }), nvforms::kErrOverflow);
    EXPECT_EQ(raisedNumber([] { nvforms::CLng("1e10"); }), nvforms::kErrOverflow);
    EXPECT_EQ(raisedNumber([] { nvforms::CDbl("1e400"); }), nvforms::kErrOverflow);
    EXPECT_EQ(raisedNumber([] { nvforms::CLng("x"); }), nvforms::kErrTypeMismatch);
}

struct HexCase {
    std::int32_t value;
    const char* expected;
};

TEST(Hex, WritesUpperCaseDigitsAndNegativesAsTwosComplement) {
    // No leading zeros are written, so 0x805 gives three digits, while negatives fill all eight:
    // -1 is FFFFFFFF.
    const HexCase cases[] = {
        {0, "0"},
        {26, "1A"},
        {255, "FF"},
        {0x805, "805"},
        {2147483647, "7FFFFFFF"},
        {-1, "FFFFFFFF"},
        {-2147483647 - 1, "80000000"},
        {static_cast<std::int32_t>(0x80040C70u), "80040C70"},
    };
    for (const auto& c : cases) EXPECT_EQ(nvforms::Hex(c.value), c.expected) << c.value;
}


struct StoredCase {
    const char* text;
    nvforms::StoredForm form;
    std::optional<std::int32_t> expected;  // within 0..1000
};

TEST(StoredWhole, ATextThatIsNoNumberOrOutOfRangeGivesNothingAndNeverRaises) {
    using nvforms::StoredForm;
    // Leading accepts what Whole refuses: "12ab" gives 12 and "abc" or an empty text gives 0.
    // Rounding comes before the range check, so 1000.4 becomes 1000 and is still inside 0..1000.
    const StoredCase cases[] = {
        {"250", StoredForm::Whole, 250},
        {" 12.5 ", StoredForm::Whole, 12},
        {"1E400", StoredForm::Whole, std::nullopt},
        {"1E400", StoredForm::Leading, std::nullopt},
        {"abc", StoredForm::Whole, std::nullopt},
        {"abc", StoredForm::Leading, 0},
        {"12ab", StoredForm::Whole, std::nullopt},
        {"12ab", StoredForm::Leading, 12},
        {"99999999999", StoredForm::Whole, std::nullopt},
        {"99999999999", StoredForm::Leading, std::nullopt},
        {"-1", StoredForm::Leading, std::nullopt},
        {"1000.4", StoredForm::Leading, 1000},
        {"", StoredForm::Whole, std::nullopt},
        {"", StoredForm::Leading, 0},
        {"&HFFFFFFFFF", StoredForm::Leading, std::nullopt},
    };
    for (const auto& c : cases) {
        // Declared outside the macro so that it outlives the guarded statement. After a throw it
        // stays empty, which would match a row expecting nothing, so the no-throw check is what
        // catches that case.
        std::optional<std::int32_t> got;
        EXPECT_NO_THROW(got = nvforms::StoredWhole(c.text, c.form, 0, 1000)) << c.text;
        EXPECT_EQ(got, c.expected) << c.text << " form " << static_cast<int>(c.form);
    }
    // Both limits are inclusive: the lowest 32-bit number is accepted when it is itself the lower
    // bound.
    EXPECT_EQ(nvforms::StoredWhole("-2147483648", nvforms::StoredForm::Whole, INT32_MIN, INT32_MAX), INT32_MIN);
    // StoredNumber takes no range, so a value far above 32 bits comes back intact; only one too
    // large for a double gives nothing.
    EXPECT_EQ(nvforms::StoredNumber("99999999999", nvforms::StoredForm::Whole), 99999999999.0);
    EXPECT_EQ(nvforms::StoredNumber("1E400", nvforms::StoredForm::Leading), std::nullopt);
}

}  // namespace
