// The application mode dialog's rules without a window: the lighting choices and the camera's
// illumination and retry-light words, the application mode a camera's settings amount to and what
// choosing a mode changes, the layout of the camera's retry line, the retry modes, what the retry
// area shows and says, and the corrections of the typed time-outs. Texts are string table ids; the
// window turns them into texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zelkova {

// ---- lighting ----

// One lighting choice: its text's id and the word written; whether it needs the GPIO_OUT1 check.
struct LightingChoice {
    int textId;
    const char* word;
    bool external;
};
inline constexpr int kExtendedLightingLevel = 4;
// The six choices below level 4, all ten from it.
std::vector<LightingChoice> LightingChoicesForLevel(int level);
// Whether choosing an external entry asks the GPIO_OUT1 check first (level 4 or more).
bool ExternalLightingChecked(int level);

// A camera word's list entry and summary line (std::nullopt: unknown word, nothing selected or said).
struct WordFace {
    int entry;
    int summaryId;
};
// "ILLUM" parameter 0 as the camera reports it (exact, case counting).
std::optional<WordFace> IlluminationFace(const std::string& word);
// The retry light word (parameter L of "RETRYEX"); it differs from the illumination words in its last.
std::optional<WordFace> RetryLightFace(const std::string& word);

// ---- application modes ----

inline constexpr const char* kModeDemo = "Demo";
inline constexpr const char* kModeMotion = "Motion";
inline constexpr const char* kModeStopAndScan = "Stop and Scan";
inline constexpr const char* kModeSupermarket = "Presentation / Supermarket";

// The mode the settings amount to (retry, trigger and photometry words; the first match wins).
const char* DerivedMode(const std::string& retry, const std::string& trig, const std::string& photo);

struct ModeValues {
    const char* trig;
    const char* photo;
    const char* retry;
    const char* illum;
};
// The values a mode writes (std::nullopt: not one of the four).
std::optional<ModeValues> ValuesOfMode(const std::string& mode);

// The current words a mode change compares with.
struct CurrentWords {
    std::string trig, photo, retry, illum;
};
// The lines of the confirmation (trigger, photometry, retry, illumination, each only when it
// changes; the retry line left out over a list retry).
std::vector<std::string> ModeChangeLines(const std::string& mode, const CurrentWords& now);
// Whether the mode writes the retry word over retry: always for the supermarket mode, for the
// others unless the camera retries through a list of parameter sets.
bool ModeWritesRetry(const std::string& mode, const std::string& retry);
inline constexpr const char* kConfirmLead = "Please confirm the following changes:";
inline constexpr const char* kConfirmTitle = "Confirm application mode changes";
inline constexpr const char* kExternalRefused = "External Lighting is not allowed while GPIO 1 is in use";

// ---- the retry line ----

// The layout a "RETRYEX" line of count parameters gives: the old format (exactly 4), the index of
// the light parameter L (7 for 5-10, 19 for 11 or more; the old value otherwise) and the list's
// number of entries. A line of 3 or fewer is taken as the old format: nothing lies at L then.
struct RetryLayout {
    bool oldFormat = false;
    int lightParam = 0;
};
RetryLayout LayoutOfRetryLine(size_t count, int previousLightParam);
// The number of parameter set entries with light parameter L (3, 15, else 0).
int ListEntries(int lightParam);

// The retry modes of the list: text id, word of parameter 0, and for the list entries the
// acquisition flag of parameter L + 2.
struct RetryModeEntry {
    int textId;
    const char* word;
    const char* acquire;  // nullptr: none written
};
std::vector<RetryModeEntry> RetryModesFor(bool oldFormat);

// What the retry area shows for the copy's parameters.
enum class RetryArea { None, Time, Count, Gpio, Supermarket, List, Light, Unknown };
RetryArea AreaOfRetryWord(const std::string& word);
// The RetryMode entry for a known word (List: 6 with "A" at L + 2, else 5).
int RetryModeEntryOf(RetryArea area, const std::string& acquireFlag);
// Whether an inter-symbol wait parameter means infinite (it reads as the number 0).
bool InfiniteWait(const std::string& p3);
// The parameter set list as the summary shows it (the parameters from 4 on, as reported).
std::string RetryListText(const std::vector<std::string>& params, int lightParam);
// Which parameter set boxes show: box 0 always, box i when box i-1 shows a text other than "0".
std::vector<bool> PidBoxesShown(const std::vector<std::string>& shownTexts);

// ---- typed numbers ----

// A camera parameter read as a whole number (0 when it is none).
long long ReadWhole(const std::string& text);

// A typed time-out: the whole number clamped to 0..top; std::nullopt when the text is no number.
std::optional<long long> ClampedTimeout(const std::string& text, long long top);
inline constexpr long long kReadTimeoutTop = 9999;
inline constexpr long long kDwellTop = 60;

// A typed retry time: 35..60000 (not a number counts as 0); refused tells that the box is due.
struct RetryTimeValue {
    long long value;
    bool refused;
};
RetryTimeValue RetryTimeRule(const std::string& text);
inline constexpr const char* kRetryTimeRange = "Value must be in range 35 - 60000";

}  // namespace zelkova
