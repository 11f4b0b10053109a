#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

#include "forms/core/format.h"
#include "forms/core/lang.h"
#include "forms/tests/forms_testing.h"

namespace {

using formstest::SeparatorScope;

struct PatternCase {
    double value;
    const char* pattern;
    const char* point;  // with '.' as the decimal separator
    const char* comma;  // with ','
};

// Every pattern the windows use, with ties, negatives, zero and values wider than the pattern.
TEST(FormatPattern, ShowsValuesThroughPatternsInBothLocales) {
    const PatternCase cases[] = {
        // "####.000": no integer digit when the integer part is 0
        {0.5, "####.000", ".500", ",500"},
        {0, "####.000", ".000", ",000"},
        {12.3456, "####.000", "12.346", "12,346"},
        {-0.5, "####.000", "-.500", "-,500"},
        {123456.5, "####.000", "123456.500", "123456,500"},
        // "#0.00", "###0.00": at least one integer digit, two decimals, no grouping
        {99.5, "#0.00", "99.50", "99,50"},
        {100, "#0.00", "100.00", "100,00"},
        {0, "###0.00", "0.00", "0,00"},
        {0.5, "###0.00", "0.50", "0,50"},
        {1234.567, "###0.00", "1234.57", "1234,57"},
        {12345678.9, "###0.00", "12345678.90", "12345678,90"},
        // halves away from zero, at the value's 15 significant digits
        {0.125, "###0.00", "0.13", "0,13"},
        {-0.125, "###0.00", "-0.13", "-0,13"},
        {1.005, "###0.00", "1.01", "1,01"},
        {2.675, "###0.00", "2.68", "2,68"},
        {0.995, "###0.00", "1.00", "1,00"},
        // a negative value rounding to zero keeps its minus sign, as the language's Format does
        {-0.004, "###0.00", "-0.00", "-0,00"},
        {-0.4, "#0", "-0", "-0"},
        // "##0.0", "#0.0"
        {12.45, "##0.0", "12.5", "12,5"},
        {0.04, "##0.0", "0.0", "0,0"},
        {12.5, "#0.0", "12.5", "12,5"},
        // "#0": whole numbers, halves away from zero (unlike CLng)
        {2.5, "#0", "3", "3"},
        {-2.5, "#0", "-3", "-3"},
        {3.5, "#0", "4", "4"},
        {0.4, "#0", "0", "0"},
        // leading zeros: "00", "000", "000000", "000000000"
        {5, "00", "05", "05"},
        {12, "00", "12", "12"},
        {125, "00", "125", "125"},
        {4.5, "00", "05", "05"},
        {-5, "00", "-05", "-05"},
        {7, "000", "007", "007"},
        {255, "000000", "000255", "000255"},
        {42, "000000000", "000000042", "000000042"},
        {1234567890, "000000000", "1234567890", "1234567890"},
        {-42, "000000000", "-000000042", "-000000042"},
        // grouping with the locale's thousands separator; text after the number shows as it is
        {0, "#,##0 seconds", "0 seconds", "0 seconds"},
        {12, "#,##0 seconds", "12 seconds", "12 seconds"},
        {1234, "#,##0 seconds", "1,234 seconds", "1.234 seconds"},
        {1234567, "#,##0 seconds", "1,234,567 seconds", "1.234.567 seconds"},
        {-1234.5, "#,##0.0", "-1,234.5", "-1.234,5"},
        // "#" places vanish when not significant; the point stays
        {0, "#", "", ""},
        {5, "#.##", "5.", "5,"},
        {1.5, "0.0#", "1.5", "1,5"},
        {1.25, "0.0#", "1.25", "1,25"},
        {1, "0.0#", "1.0", "1,0"},
        {0.5, ".00", ".50", ",50"},
        {12.5, ".00", "12.50", "12,50"},
        // escaped and quoted text
        {50, "0\\%", "50%", "50%"},
        {5, "\"No. \"0", "No. 5", "No. 5"},
        // values far wider than the pattern: beyond 15 digits they are zeros
        {1e20, "0.00", "100000000000000000000.00", "100000000000000000000,00"},
        {123456789012345678.0, "0", "123456789012346000", "123456789012346000"},
        {1e-20, "0.00", "0.00", "0,00"},
    };
    for (const auto& c : cases) {
        {
            SeparatorScope scope('.');
            EXPECT_EQ(nvforms::Format(c.value, c.pattern), c.point) << c.value << " \"" << c.pattern << "\"";
        }
        {
            SeparatorScope scope(',');
            EXPECT_EQ(nvforms::Format(c.value, c.pattern), c.comma) << c.value << " \"" << c.pattern << "\"";
        }
    }
}

TEST(FormatPattern, NonFiniteValuesShowNothing) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (double v : values) {
        EXPECT_EQ(nvforms::Format(v, "###0.00"), "") << v;
        EXPECT_EQ(nvforms::Format(v), "") << v;
        EXPECT_EQ(nvforms::CStr(v), "") << v;
        EXPECT_EQ(nvforms::Str(v), "") << v;
    }
}

struct GeneralCase {
    double value;
    const char* point;
    const char* comma;
};

// The general number text: what Format without a pattern and CStr give; Str always has '.' and a
// leading blank when not negative.
TEST(GeneralNumber, WritesAtMostFifteenDigitsWithoutTrailingZeros) {
    const GeneralCase cases[] = {
        {0, "0", "0"},
        {-0.0, "0", "0"},
        {0.1 + 0.2, "0.3", "0,3"},
        {1234 / 100.0, "12.34", "12,34"},
        {1230 / 100.0, "12.3", "12,3"},
        {1200 / 100.0, "12", "12"},
        {5 / 100.0, "0.05", "0,05"},
        {-5 / 100.0, "-0.05", "-0,05"},
        {-150 / 100.0, "-1.5", "-1,5"},
        {2147483647 / 100.0, "21474836.47", "21474836,47"},
        {1.0 / 3, "0.333333333333333", "0,333333333333333"},
        {2.0 / 3, "0.666666666666667", "0,666666666666667"},
        {123456789.123456789, "123456789.123457", "123456789,123457"},
        {999999999999999, "999999999999999", "999999999999999"},
        {1e15, "1E+15", "1E+15"},
        {1e16, "1E+16", "1E+16"},
        {-2.5e100, "-2.5E+100", "-2,5E+100"},
        {0.00001, "0.00001", "0,00001"},
        {1e-15, "0.000000000000001", "0,000000000000001"},
        {1e-16, "1E-16", "1E-16"},
        {1.5e-20, "1.5E-20", "1,5E-20"},
    };
    for (const auto& c : cases) {
        {
            SeparatorScope scope('.');
            EXPECT_EQ(nvforms::Format(c.value), c.point) << c.point;
            EXPECT_EQ(nvforms::CStr(c.value), c.point) << c.point;
        }
        {
            SeparatorScope scope(',');
            EXPECT_EQ(nvforms::CStr(c.value), c.comma) << c.comma;
            const std::string str = nvforms::Str(c.value);
            EXPECT_EQ(str, c.value < 0 ? std::string(c.point) : " " + std::string(c.point)) << c.point;
        }
    }
}

TEST(DecimalSeparator, ComesFromTheEnvironmentUntilSet) {
    const char fromLocale = nvforms::DecimalSeparator();
    EXPECT_TRUE(fromLocale == '.' || fromLocale == ',') << fromLocale;
    EXPECT_NE(nvforms::ThousandsSeparator(), fromLocale);
    {
        SeparatorScope scope(',');
        EXPECT_EQ(nvforms::DecimalSeparator(), ',');
        EXPECT_EQ(nvforms::ThousandsSeparator(), '.');
    }
    EXPECT_EQ(nvforms::DecimalSeparator(), fromLocale);
}

struct DateCase {
    const char* pattern;
    const char* expected;
};

TEST(FormatDateTime, ShowsTheFieldsOfADatePattern) {
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 5;
    when.tm_wday = 5;  // a Friday
    when.tm_hour = 13;
    when.tm_min = 7;
    when.tm_sec = 9;
    const DateCase cases[] = {
        {"MMMM DD YYYY  hh:mm:ss", "January 05 2024  13:07:09"},
        {"M/D/YY h:n:s", "1/5/24 13:7:9"},
        {"mmm dd yyyy", "Jan 05 2024"},
        {"mm:ss", "07:09"},  // before seconds "mm" is minutes
        {"MM", "01"},
        {"dddd", "Friday"},
    };
    for (const auto& c : cases) EXPECT_EQ(nvforms::FormatDateTime(when, c.pattern), c.expected) << c.pattern;
}

}  // namespace
