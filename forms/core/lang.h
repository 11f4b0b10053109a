// Conversions between numbers and texts as window code writes them: Val, the whole-number
// conversions that round halves to the even neighbour, the text of a number, Hex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nvforms {

// The leading number of a text. Blanks, tabs and line feeds are skipped wherever they stand; then
// an optional sign, digits with '.' as the decimal point whatever the locale, and an exponent
// (E or D, optional sign) are read up to the first character that cannot continue the number.
// "&H" / "&O" read hexadecimal / octal digits: up to 16 bits they are a signed 16-bit number
// ("&HFFFF" is -1), above that a signed 32-bit number ("&HFFFFFFFF" is -1, "&H10000" 65536).
// No number gives 0. A number beyond the double range or a hexadecimal/octal one beyond 32 bits
// raises run-time error 6 (overflow), as the language does.
double Val(std::string_view text);

// To the nearest whole number, an exact half to the even neighbour (10.5 gives 10, 11.5 gives 12,
// -2.5 gives -2).
double RoundHalfEven(double value);

// Whole-number conversions rounding halves to the even neighbour. A result outside the range
// (32-bit for CLng, 16-bit for CInt) or a value that is not a number raises run-time error 6.
std::int32_t CLng(double value);
std::int16_t CInt(double value);
// The same without raising: nothing when the value does not fit.
std::optional<std::int32_t> TryCLng(double value);
std::optional<std::int16_t> TryCInt(double value);

// A whole text read as a number of the current locale: blanks around it, an optional sign,
// digits with the locale's decimal separator, an optional exponent (E or D), or "&H"/"&O" digits.
// Digit grouping is not accepted. Anything else raises run-time error 13 (type mismatch); a
// number beyond the range raises 6.
double CDbl(std::string_view text);
std::int32_t CLng(std::string_view text);
std::int16_t CInt(std::string_view text);
// The same without raising: nothing when the text is no number or the value does not fit.
std::optional<double> TryCDbl(std::string_view text);
std::optional<std::int32_t> TryCLng(std::string_view text);
std::optional<std::int16_t> TryCInt(std::string_view text);
// Keeps literals from choosing the text overloads by accident.
std::int32_t CLng(const char* text);
std::int16_t CInt(const char* text);

// A value read back from a settings store, which a person may have edited by hand: how its text
// reads as a number, and the whole number it gives.
enum class StoredForm {
    Leading,  // the leading number as Val reads it ("12ab" is 12, "abc" 0)
    Whole,    // the whole text as CDbl reads it ("12ab" and "abc" are no number)
};
// The stored text's number in that form; nothing when it holds none, or one beyond any range
// ("1E400").
std::optional<double> StoredNumber(std::string_view text, StoredForm form);
// The stored text as a whole number (halves to the even neighbour) of lowest..highest; nothing
// when the text holds no number of that form, a number beyond any range ("1E400") or one outside
// those bounds. Every reader of a stored number takes its default then: no stored text raises.
std::optional<std::int32_t> StoredWhole(std::string_view text, StoredForm form, std::int32_t lowest,
                                        std::int32_t highest);

// The general text of a number with the given decimal separator: at most 15 significant digits,
// no trailing zeros, no decimal separator when whole, a leading "-" when negative, no grouping.
// From 1E+15 up, and below 1E-15, the exponent form ("1E+16", "1.5E-20"). A value that is not
// finite gives the empty text.
std::string GeneralNumberText(double value, char decimalSeparator);
// The general number text with the locale's decimal separator (the language's CStr of a number).
std::string CStr(double value);
// The general number text with '.' and a leading blank when not negative (the language's Str).
std::string Str(double value);

// The first 15 significant decimal digits of a magnitude: value = d[0].d[1]d[2]... x 10^exponent
// (all zeros and exponent 0 for 0). The one decomposition behind every number text and pattern.
struct SignificantDigits {
    std::string digits;  // exactly 15 digits
    int exponent = 0;
};
SignificantDigits DecomposeMagnitude(double value);

// Upper-case hexadecimal digits without leading zeros ("0" for 0); a negative number gives the
// eight digits of its 32-bit two's complement (-1 gives "FFFFFFFF").
std::string Hex(std::int32_t value);

}  // namespace nvforms
