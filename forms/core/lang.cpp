/*
 * Turns texts into numbers and numbers into texts. On the way in, a scanner for radix or decimal
 * digits fills a Scan; Val accepts a leading number, while the whole-text path also demands that
 * nothing is left over. The Try functions turn a failed scan into an empty optional, and their
 * raising counterparts turn it into a run-time error. Whole-number results pass through one
 * half-to-even rounding before their range is checked. On the way out, DecomposeMagnitude yields
 * digits and a decimal exponent, from which GeneralNumberText lays out the text that CStr and Str
 * return.
 */
#include "forms/core/lang.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "forms/core/format.h"
#include "forms/core/runtimeerror.h"

namespace nvforms {
namespace {

// Texts up to this exponent (and down to its negative) are written without an exponent.
constexpr int kPositionalExponentLimit = 15;
// A double holds any decimal of 15 significant digits faithfully; more would show binary residue,
// so 0.1 + 0.2 reads 0.3 here rather than 0.30000000000000004.
constexpr int kSignificantDigits = 15;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The 99 for a non-digit lies above every base, so the single test "less than base" in scanRadix
// ends the number both at a foreign character and at a digit too large, such as 8 in octal.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// What a text held as a number, and how far it was read.
struct Scan {
    bool ok = false;        // a number was read
    bool overflow = false;  // ... but it does not fit
    double value = 0;
    size_t end = 0;         // index after the last character taken
};

// "&H" or "&O" digits from s[0]. Up to 16 bits the value is a signed 16-bit number, above that a
// signed 32-bit one; more than 32 bits is an overflow.
Scan scanRadix(std::string_view s) {
    Scan r;
    if (s.size() < 2 || s[0] != '&') return r;
    // Setting bit 0x20 folds an ASCII capital to lower case, so "&H" and "&h" are alike.
    const char kind = static_cast<char>(s[1] | 0x20);
    const int base = kind == 'h' ? 16 : kind == 'o' ? 8 : 0;
    if (base == 0) return r;
    std::uint64_t v = 0;
    size_t i = 2;
    for (; i < s.size() && digitValue(s[i]) < base; ++i) {
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(digitValue(s[i]));
        // The flag stays set and the loop goes on, so end still covers all the digits. From here
        // on the value means nothing, and callers must test overflow before using it.
        if (v > 0xFFFFFFFFu) r.overflow = true;
    }
    // A bare "&H" counts as read, with value 0 and end 2. Val accepts that; scanWholeText turns it
    // down.
    r.ok = true;
    r.end = i;
    // The size of the value decides the width, not the number of digits typed: "&H8000" and
    // "&H00008000" are both -32768, while "&H18000" is 98304.
    if (v <= 0xFFFFu)
        r.value = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
    else
        r.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return r;
}

// A decimal number from s[0]: sign, digits, the decimal separator, digits, exponent (E or D with an
// optional sign; taken only when digits follow). At least one mantissa digit is needed.
Scan scanDecimal(std::string_view s, char separator) {
    Scan r;
    std::string text;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) text.push_back(s[i++]);
    size_t digits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i, ++digits) text.push_back(s[i]);
    // The separator is rewritten as '.', the only decimal point from_chars understands.
    if (i < s.size() && s[i] == separator) {
        text.push_back('.');
        for (++i; i < s.size() && isDigit(s[i]); ++i, ++digits) text.push_back(s[i]);
    }
    // Digits on both sides of the separator count together, so ".5" and "5." pass while "-" and
    // "." do not.
    if (digits == 0) return r;
    r.end = i;
    bool negativeExponent = false;
    if (i < s.size() && std::string_view("EeDd").find(s[i]) != std::string_view::npos) {
        size_t j = i + 1;
        // from_chars knows no D exponent, so either letter becomes "e". The exponent is gathered
        // apart and joined only once a digit is found: "1E+" reads as 1 with end still before the
        // E.
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            negativeExponent = s[j] == '-';
            exponent.push_back(s[j++]);
        }
        const size_t first = j;
        for (; j < s.size() && isDigit(s[j]); ++j) exponent.push_back(s[j]);
        if (j > first) {
            text += exponent;
            r.end = j;
        }
    }
    // from_chars rejects a leading '+', so it is stepped over; a '-' is left for it to read.
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    const auto res = std::from_chars(begin, text.data() + text.size(), r.value);
    r.ok = true;
    if (res.ec == std::errc::result_out_of_range) {
        // Too small to hold is zero; too large is an overflow.
        if (negativeExponent)
            r.value = 0;
        else
            r.overflow = true;
    }
    return r;
}

[[noreturn]] void raiseOverflow() { Raise(kErrOverflow); }

// The whole text as a number of the current locale, or nothing; overflow is reported in the scan.
Scan scanWholeText(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    Scan r = text.size() >= 2 && text[0] == '&' ? scanRadix(text) : scanDecimal(text, DecimalSeparator());
    // Leftover characters make the text no number, even after an overflow: "1E400x" is a type
    // mismatch in CDbl, not an overflow.
    if (r.ok && (r.end != text.size() || (text[0] == '&' && r.end == 2))) r.ok = false;
    return r;
}

void appendExponent(std::string& out, int exponent) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += buf;
}

}  // namespace

double Val(std::string_view text) {
    std::string compact;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n') compact.push_back(c);
    const Scan r = compact.size() >= 2 && compact[0] == '&' ? scanRadix(compact) : scanDecimal(compact, '.');
    if (!r.ok) return 0;
    if (r.overflow) raiseOverflow();
    return r.value;
}

double RoundHalfEven(double value) {
    double r = std::round(value);
    // std::round takes halves away from zero, so an exact half is redone on the halved value: 10.5
    // first gives 11, then 2 * round(5.25) = 10; 11.5 gives 2 * round(5.75) = 12.
    if (std::fabs(r - value) == 0.5) r = 2.0 * std::round(value / 2.0);
    return r;
}

namespace {
// The whole number nearest to value (halves to even), when the type holds it.
template <class T>
std::optional<T> roundTo(double value) {
    // NaN compares false with both bounds below and would reach the cast, which is undefined for
    // it. Infinities are caught by the bounds.
    if (std::isnan(value)) return std::nullopt;
    const double r = RoundHalfEven(value);
    // The range applies to the rounded value: for 16 bits, -32768.5 becomes -32768 and fits, while
    // 32767.5 becomes 32768 and does not.
    if (r < std::numeric_limits<T>::min() || r > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(r);
}
}  // namespace

std::optional<std::int32_t> TryCLng(double value) { return roundTo<std::int32_t>(value); }

std::optional<std::int16_t> TryCInt(double value) { return roundTo<std::int16_t>(value); }

std::int32_t CLng(double value) {
    const auto r = TryCLng(value);
    if (!r) raiseOverflow();
    return *r;
}

std::int16_t CInt(double value) {
    const auto r = TryCInt(value);
    if (!r) raiseOverflow();
    return *r;
}

std::optional<double> TryCDbl(std::string_view text) {
    const Scan r = scanWholeText(text);
    if (!r.ok || r.overflow) return std::nullopt;
    return r.value;
}

std::optional<std::int32_t> TryCLng(std::string_view text) {
    const auto v = TryCDbl(text);
    return v ? TryCLng(*v) : std::nullopt;
}

std::optional<double> StoredNumber(std::string_view text, StoredForm form) {
    std::optional<double> value;
    if (form == StoredForm::Whole) {
        value = TryCDbl(text);
    } else {
        // Val signals overflow only by raising, so the error is caught here to keep stored texts
        // from raising.
        try {
            value = Val(text);
        } catch (const RuntimeError&) {
            return std::nullopt;  // beyond the range of a double
        }
    }
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<std::int32_t> StoredWhole(std::string_view text, StoredForm form, std::int32_t lowest,
                                        std::int32_t highest) {
    const std::optional<double> value = StoredNumber(text, form);
    if (!value) return std::nullopt;
    const double whole = RoundHalfEven(*value);
    // Bounds are checked after rounding: with highest 10, 10.5 is accepted as 10 and 10.6 is
    // refused as 11. Passing them also makes the cast below safe, as both are 32-bit.
    if (whole < lowest || whole > highest) return std::nullopt;
    return static_cast<std::int32_t>(whole);
}

std::optional<std::int16_t> TryCInt(std::string_view text) {
    const auto v = TryCDbl(text);
    return v ? TryCInt(*v) : std::nullopt;
}

double CDbl(std::string_view text) {
    // Scans directly instead of calling TryCDbl, whose empty result no longer tells a mismatch
    // from an overflow.
    const Scan r = scanWholeText(text);
    if (!r.ok) Raise(kErrTypeMismatch);
    if (r.overflow) raiseOverflow();
    return r.value;
}

std::int32_t CLng(std::string_view text) { return CLng(CDbl(text)); }
std::int16_t CInt(std::string_view text) { return CInt(CDbl(text)); }
// A null pointer is replaced first, since building a string_view from null is undefined.
std::int32_t CLng(const char* text) { return CLng(std::string_view(text ? text : "")); }
std::int16_t CInt(const char* text) { return CInt(std::string_view(text ? text : "")); }

// The value must be finite, because the parsing relies on an 'e' in the text. The sign is dropped,
// so callers add it themselves.
SignificantDigits DecomposeMagnitude(double value) {
    SignificantDigits out;
    char buf[64];
    // The precision counts digits after the point, hence one less than the total. Rounding may
    // carry into the exponent, which to_chars already reflects: 9.999999999999999 comes out as
    // 1.00000000000000e+01.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                                   kSignificantDigits - 1);
    const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
    const size_t e = text.find('e');
    for (size_t i = 0; i < e; ++i)
        if (isDigit(text[i])) out.digits.push_back(text[i]);
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), out.exponent);
    return out;
}

std::string GeneralNumberText(double value, char decimalSeparator) {
    if (!std::isfinite(value)) return {};
    SignificantDigits d = DecomposeMagnitude(value);
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    // Zero loses all its digits to the trimming above. Returning before the sign is chosen also
    // gives negative zero as plain "0".
    if (d.digits.empty()) return "0";
    std::string out = value < 0 ? "-" : "";
    const int e = d.exponent;
    if (e >= kPositionalExponentLimit || e < -kPositionalExponentLimit) {
        out.push_back(d.digits[0]);
        if (d.digits.size() > 1) out += decimalSeparator + d.digits.substr(1);
        appendExponent(out, e);
    } else if (e >= 0) {
        // The digits before the separator number exponent + 1. For 1200, "12" with exponent 3
        // needs 4 and is padded with two zeros; for 12.5, "125" with exponent 1 is split after 2.
        const size_t whole = static_cast<size_t>(e) + 1;
        if (d.digits.size() <= whole) {
            out += d.digits + std::string(whole - d.digits.size(), '0');
        } else {
            out += d.digits.substr(0, whole);
            out += decimalSeparator + d.digits.substr(whole);
        }
    } else {
        // The zeros after the separator number -exponent - 1: 0.05 has digit "5" and exponent -2,
        // so one zero goes before it.
        out += '0';
        out += decimalSeparator;
        out += std::string(static_cast<size_t>(-e - 1), '0') + d.digits;
    }
    return out;
}

std::string CStr(double value) { return GeneralNumberText(value, DecimalSeparator()); }

std::string Str(double value) {
    // Without this check the empty text of a non-finite value would come back as a lone blank.
    if (!std::isfinite(value)) return {};
    std::string text = GeneralNumberText(value, '.');
    return text[0] == '-' ? text : " " + text;
}

std::string Hex(std::int32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(static_cast<std::uint32_t>(value)));
    return buf;
}

}  // namespace nvforms
