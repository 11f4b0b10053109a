/*
 * Turns numbers and dates into text by display patterns. For a number, tokenize splits the
 * pattern, shapeOf sorts the tokens into a whole and a fraction side and counts their places,
 * fixedDigits rounds the value to that many decimals, and emitWhole and emitFraction pour the
 * digits into the places. Dates take a separate path, one loop over runs of field letters. The
 * separators come from the environment's locale, read once, unless SetDecimalSeparator has stored
 * an override.
 */
#include "forms/core/format.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "forms/core/lang.h"

namespace nvforms {
namespace {

// --- separators ------------------------------------------------------------------------------

struct Separators {
    char decimal = '.';
    char thousands = ',';
};

char otherSeparator(char decimal) { return decimal == ',' ? '.' : ','; }

// LC_NUMERIC of the environment, read through a locale object of its own so the process's
// locale (and every other thread's formatting) stays as it is.
Separators environmentSeparators() {
    Separators s;
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return s;
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    // Each separator is a single char, so one that takes several bytes, such as a no-break space
    // in UTF-8, is passed over. With a decimal comma and no usable group character, the thousands
    // separator becomes a point.
    if (radix && std::strlen(radix) == 1) s.decimal = radix[0];
    const char* group = nl_langinfo_l(THOUSEP, loc);
    s.thousands = group && std::strlen(group) == 1 && group[0] != s.decimal ? group[0] : otherSeparator(s.decimal);
    freelocale(loc);
    return s;
}

const Separators& localeSeparators() {
    static const Separators s = environmentSeparators();
    return s;
}

// 0 means no override. Otherwise both separators follow from this one char: ',' here gives '.' for
// thousands, whatever the locale says.
std::atomic<char> g_decimalOverride{0};

// --- display patterns ------------------------------------------------------------------------

enum class Kind { Zero, Hash, Point, Comma, Literal };

struct Token {
    Kind kind;
    std::string text;  // of a literal
};

// Only the first '.' becomes the decimal point; later ones are literals. A backslash makes the
// next character literal, and one at the very end stands for itself. Quoted text without a closing
// quote runs to the end of the pattern.
std::vector<Token> tokenize(std::string_view pattern) {
    std::vector<Token> out;
    bool seenPoint = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '0') {
            out.push_back({Kind::Zero, {}});
        } else if (c == '#') {
            out.push_back({Kind::Hash, {}});
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
            out.push_back({Kind::Point, {}});
        } else if (c == ',') {
            out.push_back({Kind::Comma, {}});
        } else if (c == '\\' && i + 1 < pattern.size()) {
            out.push_back({Kind::Literal, std::string(1, pattern[++i])});
        } else if (c == '"') {
            const size_t close = pattern.find('"', i + 1);
            const size_t end = close == std::string_view::npos ? pattern.size() : close;
            out.push_back({Kind::Literal, std::string(pattern.substr(i + 1, end - i - 1))});
            i = end;
        } else {
            out.push_back({Kind::Literal, std::string(1, c)});
        }
    }
    return out;
}

bool isPlace(const Token& t) { return t.kind == Kind::Zero || t.kind == Kind::Hash; }

// Adds one to a string of decimal digits.
void incrementDigits(std::string& digits) {
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

// The magnitude rounded to `decimals` places, exact halves away from zero, at its first 15
// significant digits: whole digits without leading zeros (empty for 0) and exactly `decimals`
// fraction digits.
void fixedDigits(double magnitude, int decimals, std::string* whole, std::string* fraction) {
    const SignificantDigits d = DecomposeMagnitude(magnitude);
    // The exponent is the power of ten of the first digit. For 2.675 to 2 decimals the digits are
    // 2675 and the exponent is 0, so keep is 3: 267 stays, the next digit 5 rounds it up, and 268
    // splits into 2 and 68.
    const int keep = d.exponent + decimals + 1;  // digits down to the last place shown
    const int available = static_cast<int>(d.digits.size());
    std::string n;
    if (keep <= 0) {
        // At keep 0 the first digit lies just below the last place shown and alone decides: 0.006
        // to 2 decimals gives 1, which is padded below to 001 and leaves 01 as the fraction. With
        // keep below 0 the value is too small to round up.
        n = keep == 0 && d.digits[0] >= '5' ? "1" : "0";
    } else if (keep >= available) {
        n = d.digits + std::string(static_cast<size_t>(keep - available), '0');
    } else {
        n = d.digits.substr(0, static_cast<size_t>(keep));
        if (d.digits[static_cast<size_t>(keep)] >= '5') incrementDigits(n);
    }
    // At least one digit has to stand before the split, or n would be too short to cut.
    if (n.size() < static_cast<size_t>(decimals) + 1) n.insert(0, static_cast<size_t>(decimals) + 1 - n.size(), '0');
    const size_t split = n.size() - static_cast<size_t>(decimals);
    *fraction = n.substr(split);
    // When n is all zeros this is npos, which is not below split, so whole comes out empty.
    const size_t firstNonZero = n.find_first_not_of('0');
    *whole = firstNonZero < split ? n.substr(firstNonZero, split - firstNonZero) : std::string();
}

struct PatternShape {
    std::vector<Token> whole;     // before the decimal point, grouping commas removed
    std::vector<Token> fraction;  // after it
    bool hasPoint = false;
    bool grouping = false;
    int wholePlaces = 0;
    int minWholeDigits = 0;  // places from the first "0" on
    int decimals = 0;
    int minDecimals = 0;     // places up to the last "0"
};

// For "#,##0.00" this gives grouping, 4 whole places with at least 1 digit shown, and 2 decimals,
// both required.
PatternShape shapeOf(const std::vector<Token>& tokens) {
    PatternShape s;
    size_t point = tokens.size();
    for (size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].kind == Kind::Point) point = i;
    s.hasPoint = point < tokens.size();
    for (size_t i = 0; i < point; ++i) {
        const Token& t = tokens[i];
        if (t.kind == Kind::Comma) {
            // A comma groups only when it has a place on both sides before the point; elsewhere,
            // as in "0,", it is printed as text.
            bool placeBefore = false, placeAfter = false;
            for (size_t j = 0; j < i; ++j) placeBefore = placeBefore || isPlace(tokens[j]);
            for (size_t j = i + 1; j < point; ++j) placeAfter = placeAfter || isPlace(tokens[j]);
            if (placeBefore && placeAfter) {
                s.grouping = true;
                continue;
            }
            s.whole.push_back({Kind::Literal, ","});
            continue;
        }
        s.whole.push_back(t);
    }
    bool zeroSeen = false;
    for (const Token& t : s.whole) {
        if (!isPlace(t)) continue;
        ++s.wholePlaces;
        zeroSeen = zeroSeen || t.kind == Kind::Zero;
        if (zeroSeen) ++s.minWholeDigits;
    }
    // Without a decimal point, point equals tokens.size() and this loop does not run.
    for (size_t i = point + 1; i < tokens.size(); ++i) {
        Token t = tokens[i];
        if (t.kind == Kind::Comma || t.kind == Kind::Point) t = {Kind::Literal, t.kind == Kind::Comma ? "," : "."};
        s.fraction.push_back(t);
        if (!isPlace(t)) continue;
        ++s.decimals;
        if (t.kind == Kind::Zero) s.minDecimals = s.decimals;
    }
    return s;
}

// The whole digits into the places, right to left; the first place takes every digit left over.
void emitWhole(const PatternShape& s, std::string digits, std::string& out) {
    if (digits.size() < static_cast<size_t>(s.minWholeDigits))
        digits.insert(0, static_cast<size_t>(s.minWholeDigits) - digits.size(), '0');
    const int length = static_cast<int>(digits.size());
    const char group = ThousandsSeparator();
    auto emitDigit = [&](int index) {
        out.push_back(digits[static_cast<size_t>(index)]);
        const int weight = length - 1 - index;
        if (s.grouping && weight > 0 && weight % 3 == 0) out.push_back(group);
    };
    if (s.wholePlaces == 0) {  // no places: the digits stand just before the decimal point
        for (const Token& t : s.whole) out += t.text;
        for (int i = 0; i < length; ++i) emitDigit(i);
        return;
    }
    int place = 0;
    for (const Token& t : s.whole) {
        if (!isPlace(t)) {
            out += t.text;
            continue;
        }
        // Lines up the last digit with the last place. For 1234567 in "#,##0", 7 digits and 4
        // places give index 3 at the first place, which writes digits 0 to 3 as "1,234,"; the
        // other places take one digit each. For 5 the index stays negative until the last place,
        // and the places before it print nothing.
        const int index = length - s.wholePlaces + place;
        if (place == 0) {
            for (int i = 0; i <= index; ++i) emitDigit(i);
        } else if (index >= 0) {
            emitDigit(index);
        }
        ++place;
    }
}

// Drops trailing zeros down to the required decimals: 1.5 in "0.0##" arrives as 500 and is written
// as 5. A place left without a digit prints nothing, but literals are still written.
void emitFraction(const PatternShape& s, std::string digits, std::string& out) {
    while (digits.size() > static_cast<size_t>(s.minDecimals) && digits.back() == '0') digits.pop_back();
    size_t place = 0;
    for (const Token& t : s.fraction) {
        if (!isPlace(t)) {
            out += t.text;
            continue;
        }
        if (place < digits.size()) out.push_back(digits[place]);
        ++place;
    }
}

// --- dates -----------------------------------------------------------------------------------

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

void appendNumber(std::string& out, int value, int minDigits) {
    std::string digits = std::to_string(value);
    if (digits.size() < static_cast<size_t>(minDigits)) digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
    out += digits;
}

// The letter of the next date field after position i ('\0' when none).
char nextField(std::string_view pattern, size_t i) {
    for (; i < pattern.size(); ++i) {
        const char c = lowerAscii(pattern[i]);
        if (std::strchr("mdyhns", c)) return c;
    }
    return '\0';
}

}  // namespace

char DecimalSeparator() {
    const char o = g_decimalOverride.load();
    return o ? o : localeSeparators().decimal;
}

char ThousandsSeparator() {
    const char o = g_decimalOverride.load();
    return o ? otherSeparator(o) : localeSeparators().thousands;
}

void SetDecimalSeparator(char separator) { g_decimalOverride.store(separator); }

std::string Format(double value, std::string_view pattern) {
    if (!std::isfinite(value)) return {};
    if (pattern.empty()) return Format(value);
    const PatternShape shape = shapeOf(tokenize(pattern));
    std::string whole, fraction;
    fixedDigits(std::fabs(value), shape.decimals, &whole, &fraction);
    // The sign goes ahead of everything, literals included: -5 in "$0" gives "-$5".
    std::string out = value < 0 ? "-" : "";
    emitWhole(shape, whole, out);
    if (shape.hasPoint) out.push_back(DecimalSeparator());
    emitFraction(shape, fraction, out);
    return out;
}

std::string Format(double value) { return CStr(value); }

// Field letters match in either case and are taken as fields wherever they stand, since date
// patterns have no quoting or escapes here.
std::string FormatDateTime(const std::tm& when, std::string_view pattern) {
    std::string out;
    bool afterHour = false;
    for (size_t i = 0; i < pattern.size();) {
        const char c = lowerAscii(pattern[i]);
        if (!std::strchr("mdyhns", c)) {
            out.push_back(pattern[i++]);
            continue;
        }
        size_t run = 1;
        while (i + run < pattern.size() && lowerAscii(pattern[i + run]) == c) ++run;
        const int width = run >= 2 ? 2 : 1;
        // One or two m's mean minutes when the field before was the hour or the next one is the
        // seconds: "hh:mm" and "mm:ss" give minutes, "mm/dd" gives the month. Three or more always
        // give a month name.
        const bool minutes = c == 'n' || (c == 'm' && run <= 2 && (afterHour || nextField(pattern, i + run) == 's'));
        if (minutes) {
            appendNumber(out, when.tm_min, width);
        } else if (c == 'm') {
            // Wrapping keeps the index inside the name table whatever tm_mon holds: -1 becomes 11,
            // December.
            const int month = (when.tm_mon % 12 + 12) % 12;
            if (run >= 4) out += kMonthNames[month];
            else if (run == 3) out += std::string(kMonthNames[month], 3);
            else appendNumber(out, month + 1, width);
        } else if (c == 'd') {
            const int day = (when.tm_wday % 7 + 7) % 7;
            if (run >= 4) out += kDayNames[day];
            else if (run == 3) out += std::string(kDayNames[day], 3);
            else appendNumber(out, when.tm_mday, width);
        } else if (c == 'y') {
            const int year = when.tm_year + 1900;
            if (run >= 3) appendNumber(out, year, 4);
            else appendNumber(out, year % 100, 2);
        } else if (c == 'h') {
            appendNumber(out, when.tm_hour, width);
        } else {
            appendNumber(out, when.tm_sec, width);
        }
        // Literal text does not reach this line, so the hour is still remembered across the ':' in
        // "hh:mm".
        afterHour = c == 'h';
        i += run;
    }
    return out;
}

}  // namespace nvforms
