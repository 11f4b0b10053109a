// Numbers shown to the user: display patterns such as "###0.00", "000000000" or "#,##0 seconds",
// the general number text, and the separators of the user's locale they use.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace nvforms {

// The decimal and thousands separators of the user's locale: read once from LC_NUMERIC of the
// environment (LC_ALL, LC_NUMERIC, LANG) without changing the process's own locale. A thousands
// separator that is not a single character falls back to ',' (or '.' when the decimal
// separator is ',').
char DecimalSeparator();
char ThousandsSeparator();
// Sets both process-wide (tests run "." and ","); the thousands separator follows as the other
// of '.' and ','. 0 goes back to the locale's.
void SetDecimalSeparator(char separator);

// The value through a display pattern:
// - "0" a digit always shown, "#" a digit shown only when significant ("####.000" shows 0.5 as
//   ".500"); digits beyond the pattern's integer places are all shown;
// - the first "." stands for the decimal separator, which is shown whenever the pattern has one
//   ("#.##" shows 5 as "5.");
// - a "," between integer places groups the integer digits by three with the thousands separator;
// - "\x" shows x, "..." quoted text shows as it is, any other character shows itself;
// - the value is rounded to the decimals shown, exact halves away from zero ("#0" shows 2.5 as
//   "3"), at the value's first 15 significant digits (so 1.005 with "0.00" is "1.01");
// - a negative value keeps its minus sign in front, also when it rounds to zero: -0.004 with
//   "0.00" gives "-0.00", as the language's Format does.
// A value that is not finite gives the empty text; an empty pattern gives the general number text.
std::string Format(double value, std::string_view pattern);
// The general number text (see GeneralNumberText in lang.h) with the locale's decimal separator.
std::string Format(double value);

// A date and time through a date pattern: "MMMM" full English month name, "MMM" its first three
// letters, "MM"/"M" month number, "DD"/"D" day, "YYYY"/"YY" year, "hh"/"h" hour (24-hour),
// "mm"/"m" after an hour minutes (else month), "nn"/"n" minutes, "ss"/"s" seconds; letters are
// taken without regard to case; anything else shows itself.
std::string FormatDateTime(const std::tm& when, std::string_view pattern);

}  // namespace nvforms
