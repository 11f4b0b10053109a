// The verification calibration's rules without a display.
#include "programs/zelkova/verification/calibrationrules.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "programs/zelkova/verification/lightrules.h"

namespace zelkova {

const char* CalItemQuery(CalItem item) {
    // The four enumerators each return from the switch, so the empty string after it is reached
    // only by a value outside CalItem.
    switch (item) {
        case CalItem::Trig: return "TRIG";
        case CalItem::NumBC: return "NUMBC";
        case CalItem::NumDM: return "NUMDM";
        case CalItem::Verify: return "VERIFY";
    }
    return "";
}

// Words are compared exactly, case included, and an unexpected word yields no change just as a
// correct one does. Each restore names the word that was read, so putting it back returns the
// camera to where it started.
std::optional<TempChange> TemporaryChangeFor(CalItem item, std::string_view word1) {
    switch (item) {
        case CalItem::Trig:
            if (word1 == "C") return TempChange{"TRIG T", "TRIG C"};
            break;
        case CalItem::NumBC:
            if (word1 == "1") return TempChange{"NUMBC 0", "NUMBC 1"};
            break;
        case CalItem::NumDM:
            if (word1 == "0") return TempChange{"NUMDM 1", "NUMDM 0"};
            break;
        case CalItem::Verify:
            // Two starting words lead to the same setting, so the restore is built from word1:
            // "ANSI" gives "VERIFY AIM" with "VERIFY ANSI" to undo it.
            if (word1 == "NONE" || word1 == "ANSI") return TempChange{"VERIFY AIM", "VERIFY " + std::string(word1)};
            break;
    }
    return std::nullopt;
}

std::vector<std::string> RestoresOf(const std::vector<TempChange>& made) {
    std::vector<std::string> restores;
    // Walking backwards undoes the changes like a stack: changes made for TRIG and then NUMBC come
    // back as "NUMBC 1", "TRIG C".
    for (auto it = made.rbegin(); it != made.rend(); ++it) restores.push_back(it->restore);
    return restores;
}

std::string XLightName(int light, bool useAlias, std::string_view alias) {
    if (light == 0) return useAlias ? std::string(alias) : "INTERNAL";
    if (light == 1) return useAlias ? std::string(alias) : kLightWords[1];
    // The alias is ignored from light 2 up. The range test also keeps the index into kLightWords
    // within 2..10.
    if (light >= 2 && light <= 10) return kLightWords[light];
    return "OFF";
}

namespace {

struct CodeText {
    std::int32_t code;
    const char* text;
};

constexpr CodeText kVerificationErrors[] = {
    {4650, "Verification contrast calibration failure"},
    {4651, "Verification cellunit calibration failure"},
    {4700, "Verification process error"},
    {4701, "Verification unsupported"},
    {4702, "Verification timeout"},
    {4709, "ISO Verification mean light bad"},
    {4710, "ISO Verification ECC200 required"},
    {4711, "ISO Verification aperture too small. Cell Size is out of spec > .025 inches"},
    {4712, "ISO Verification aperture too large. Cell Size is out of spec < .005 inches"},
    {4713, "ISO Verification insufficient space"},
    {4714, "ISO Verification failed RDA STEP F 1"},
    {4715, "ISO Verification failed RDA STEP F 2"},
    {4716, "ISO Verification failed RDA STEP F 3"},
    {4717, "ISO Verification failed RDA STEP A E"},
    {4718, "ISO Verification failed RDA final image adjustment"},
    {4719, "ISO Verification failed RDA error correction"},
    {4720, "ISO Verification size too large"},
    {4721, "ISO Verification cell size smaller than Min X"},
    {4722, "ISO Verification cell size greater than Max X"},
};

// A light that did not pass keeps no measured values but these.
void markFailed(CalEntry& entry, std::string errorText) {
    // Exposure and gain are not touched, so they survive a failure. The contrast pair is set to
    // the full span 0..255 rather than to zeros.
    entry.statusText.clear();
    entry.errorText = std::move(errorText);
    entry.reflectance = 0;
    entry.contrastMin = 0;
    entry.contrastMax = 255;
    entry.cellUnit = 100;
}

bool hasStatus(std::int32_t reportType) {
    // Type 2 falls in the gap between 1 and 3 and has no status, as do 0 and anything above 6.
    return reportType == 1 || (reportType >= 3 && reportType <= 6);
}

// Numeric as a person types it: blanks around, a sign, digits with one decimal point, an
// exponent.
bool isNumericText(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // One forward scan that must end exactly at the end of the text. "5." and ".5" pass, "." fails
    // for want of a digit, and "1.2.3" stops at the second point and fails the last test. Words
    // such as "inf" or "0x10" fail too, so strtod in CalTargetValue never gets them.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(s[i]))) digits = true;
        else if (s[i] == '.' && !point) point = true;
        else break;
    }
    if (!digits) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        bool expDigits = false;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) { ++i; expDigits = true; }
        // An exponent mark needs at least one digit after it, so "5e" and "5e+" are refused.
        if (!expDigits) return false;
    }
    return i == s.size();
}

bool isLettersOnly(std::string_view s) {
    // Without this test an empty word would pass, since the loop would find nothing to object to.
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

std::string VerificationErrorText(std::int32_t code) {
    for (const CodeText& e : kVerificationErrors)
        if (e.code == code) return e.text;
    return "Unknown error = " + std::to_string(code);
}

CalRecordUse ApplyCalRecord(const CalRecord& record, std::string_view now, CalEntry& entry) {
    if (!record.learnExecuted) return CalRecordUse::Ignored;
    // A record that was not decoded, or was decoded with verification off, counts as a failure of
    // its light whatever its report type. The report type and status matter only once this is
    // true.
    const bool verified = record.decoded && record.verifyEnabled != 0;
    if (verified && !hasStatus(record.reportType)) return CalRecordUse::Ignored;
    // The caller must pass the entry that belongs to selectedLight, as nothing here compares the
    // two. Both early outcomes, Ignored and OutOfRange, leave the entry unchanged.
    if (!IsCalLight(record.selectedLight)) return CalRecordUse::OutOfRange;
    if (!verified) {
        markFailed(entry, record.decodeFailString);
    } else if (record.status != 0) {
        markFailed(entry, VerificationErrorText(record.status));
    } else {
        entry.statusText = std::string(now);
        entry.errorText.clear();
        entry.reflectance = record.calMeanLight;
        entry.contrastMin = record.contrastMin;
        entry.contrastMax = record.contrastMax;
        entry.cellUnit = record.cellUnit;
    }
    return CalRecordUse::Stored;
}

void ReadCalEntry(std::string_view flag, std::string_view stored, bool named, CalEntry& entry) {
    if (flag == "FALSE") {
        entry.statusText.clear();
        // Only a named read takes an empty text as a reset camera and clears the reflectance.
        // Otherwise the stored text, even an empty one, becomes the error text and the numbers
        // stay.
        if (named && stored.empty()) {
            entry.errorText = "Recalibrate - Camera was Reset";
            entry.reflectance = 0;
        } else {
            entry.errorText = std::string(stored);
        }
    } else {
        entry.statusText = stored.empty() ? std::string("Calibrated, Date Unknown") : std::string(stored);
        entry.errorText.clear();
    }
}

std::optional<std::string> StoredCalText(std::string_view reply, std::string_view item) {
    // The cut goes by position alone; neither the item nor the quotes are compared. For
    // CALIBRATED_STRING "ok" the item has 17 characters, so k is 18, the rest is the quoted word
    // of 4 characters, and the middle 2 are returned.
    const std::size_t k = item.size() + 1;
    if (reply.size() < k + 2) return std::nullopt;
    const std::string_view rest = reply.substr(k);
    return std::string(rest.substr(1, rest.size() - 2));
}

std::optional<int> CalTargetValue(std::string_view text) {
    if (!isNumericText(text)) return std::nullopt;
    // strtod needs a terminated string, which a string_view does not promise.
    const std::string s(text);
    const double value = std::strtod(s.c_str(), nullptr);
    // Numeric text can still overflow: "1e999" becomes infinity and is refused here.
    if (!std::isfinite(value)) return std::nullopt;
    // Halves go to the even neighbour (the default rounding mode).
    const double rounded = std::nearbyint(value);
    // The range is tested after rounding, so 0.5 becomes 0 and is refused, 0.6 gives 1, 99.4 gives
    // 99 and 99.5 becomes 100 and is refused. It also keeps the cast to int within range.
    if (rounded <= 0 || rounded >= 100) return std::nullopt;
    return static_cast<int>(rounded);
}

std::string CalDateText(const std::tm& t) {
    static constexpr const char* kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};
    // A month outside 0..11 is written as January, which keeps the table index valid.
    const int month = (t.tm_mon >= 0 && t.tm_mon < 12) ? t.tm_mon : 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %02d %04d  %02d:%02d:%02d", kMonths[month], t.tm_mday, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string PresentCalDateText() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return CalDateText(local);
}

std::string CalStringCommand(std::string_view text) {
    std::string clean;
    for (char c : text) {
        // The unsigned value keeps bytes from 0x80 up; as a negative char they would compare below
        // 0x20 and be dropped.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || u < 0x20 || u == 0x7f) continue;
        // Dropped characters do not count towards the 255, because the filter runs first.
        if (clean.size() == 255) break;
        clean.push_back(c);
    }
    return "CALIBRATED_STRING \"" + clean + "\"";
}

// A run of blanks separates like a single one and leading blanks are skipped, so word 1 of "TRIG
// T" is "T". Only the blank separates; a tab stays inside its word. A negative n matches nothing.
std::optional<std::string> ReplyWord(std::string_view reply, int n) {
    std::size_t pos = 0;
    int index = 0;
    while (pos < reply.size()) {
        while (pos < reply.size() && reply[pos] == ' ') ++pos;
        if (pos >= reply.size()) break;
        std::size_t end = reply.find(' ', pos);
        if (end == std::string_view::npos) end = reply.size();
        if (index == n) return std::string(reply.substr(pos, end - pos));
        ++index;
        pos = end;
    }
    return std::nullopt;
}

std::string RestoreFailureText(const std::string& restore, const std::string& why, const std::string& leftWith) {
    std::string text = "The camera was not put back with " + restore;
    if (!why.empty()) text += " (" + why + ")";
    text += ". ";
    if (leftWith.empty()) return text + "It keeps the setting the calibration gave it.";
    return text + "It is left with " + leftWith + ".";
}

std::optional<std::string> TrigRestoreCommand(std::string_view reply) {
    const auto word = ReplyWord(reply, 1);
    // Digits or punctuation in the word mean no command, so a malformed reply is not echoed to the
    // camera.
    if (!word || !isLettersOnly(*word)) return std::nullopt;
    return "TRIG " + *word;
}

std::optional<std::string> LightCtlRestoreCommand(std::string_view reply) {
    const auto word = ReplyWord(reply, 1);
    if (!word || !Light10OptionOfWord(*word)) return std::nullopt;
    return "LIGHT_CTL " + *word;
}

PrintSize PrintSizeOf(int windowWidth, int windowHeight, int pageWidth) {
    // The width test also keeps zero out of the division below.
    if (pageWidth >= windowWidth || windowWidth <= 0) return {windowWidth, windowHeight};
    // Working in double keeps the fraction that integer division would lose: a 12000 by 9000
    // window on a page 9000 wide scales by 0.75 to 9000 by 6750.
    const double height = static_cast<double>(pageWidth) / windowWidth * windowHeight;
    return {pageWidth, static_cast<int>(std::lround(height))};
}

}  // namespace zelkova
