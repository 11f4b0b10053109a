// What the verification calibration decides without a display: the temporary camera state the
// Calibrate button sets up and puts back, light names, status code texts, what a calibration
// record stores for its light, the target boxes, the time text, the camera text that is sent back
// at the end, and how big the verification report's picture is printed.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelkova {

// The items the Calibrate button puts into the calibration state, in the order it asks them.
enum class CalItem { Trig, NumBC, NumDM, Verify };
inline constexpr CalItem kCalItems[4] = {CalItem::Trig, CalItem::NumBC, CalItem::NumDM, CalItem::Verify};

// The query word of an item ("TRIG", "NUMBC", "NUMDM", "VERIFY").
const char* CalItemQuery(CalItem item);

// One temporary change: the command that sets it and the one that puts it back.
struct TempChange {
    std::string command;
    std::string restore;
    bool operator==(const TempChange&) const = default;
};

// The words of a box for a restore that did not reach the camera: the restore, why (the link's or
// the camera's words), and what the camera is left with (its last command of that word; empty
// when none is known).
std::string RestoreFailureText(const std::string& restore, const std::string& why, const std::string& leftWith);

// The change an item needs given word 1 of its reply; none when the camera is already right.
std::optional<TempChange> TemporaryChangeFor(CalItem item, std::string_view word1);

// The restores of the changes made, in the order they go back (the last change first).
std::vector<std::string> RestoresOf(const std::vector<TempChange>& made);

// The camera's name of a light (0 the camera's own lighting, 1..10 the external channels); the
// alias stands for lights 0 and 1 when asked for. Any other number is "OFF".
std::string XLightName(int light, bool useAlias, std::string_view alias);

// The text of a verification status code ("Unknown error = n" for a code not in the table).
std::string VerificationErrorText(std::int32_t code);

// The fields of a calibration record that decide the outcome.
struct CalRecord {
    bool learnExecuted = false;
    std::int32_t selectedLight = 0;
    bool decoded = false;
    std::int32_t verifyEnabled = 0;
    std::int32_t reportType = 0;
    std::int32_t status = 0;       // CurrentStatus of the standard's report (types 1, 3..6)
    std::int32_t cellUnit = 0, contrastMax = 0, contrastMin = 0, calMeanLight = 0;
    std::string decodeFailString;
};

// One light's row of the calibration table.
struct CalEntry {
    std::string statusText;  // a calibrated light's text
    std::string errorText;   // why the light is not calibrated
    std::int32_t exposure = 0, gain = 0, cellUnit = 0, contrastMax = 0, contrastMin = 0, reflectance = 0;
    bool operator==(const CalEntry&) const = default;
};

// Lights 0..10 are kept; a record naming another light is not.
inline bool IsCalLight(std::int32_t light) { return light >= 0 && light <= 10; }

enum class CalRecordUse { Ignored, Stored, OutOfRange };
// Applies a record to its light's entry (the exposure and gain stay). `now` is the time text of a
// pass. Ignored: no learn, or a standard without a status (ANSI and others); OutOfRange: a light
// outside 0..10, nothing stored. On Stored the record's SelectedLight names the entry changed.
CalRecordUse ApplyCalRecord(const CalRecord& record, std::string_view now, CalEntry& entry);

// The light's entry from what the camera keeps: the flag word, the stored text and whether the
// light was read with the named queries (the ten-light scan).
void ReadCalEntry(std::string_view flag, std::string_view stored, bool named, CalEntry& entry);

// The text stored with a light from a "CALIBRATED_STRING" reply to `item`: the item and its blank
// dropped, then the two quotes. None for a reply too short for that.
std::optional<std::string> StoredCalText(std::string_view reply, std::string_view item);

// A target box's value: numeric text rounded half to even, taken when it lies in 1..99.
std::optional<int> CalTargetValue(std::string_view text);

// "MMMM DD YYYY  hh:mm:ss" (full English month name, 24-hour clock).
std::string CalDateText(const std::tm& t);
// The local time now, as CalDateText writes it.
std::string PresentCalDateText();

// The command that keeps a light's result text in the camera: the text loses double quotes and
// control characters and is cut at 255 characters, so one clean line goes out.
std::string CalStringCommand(std::string_view text);

// What the dialog sends back at the end from the replies it read at opening: "TRIG " + word 1
// when that is letters only, "LIGHT_CTL " + word 1 when that is a light word; none otherwise.
std::optional<std::string> TrigRestoreCommand(std::string_view reply);
std::optional<std::string> LightCtlRestoreCommand(std::string_view reply);

// Word n of a reply line (blank-separated, from 0); none past its end.
std::optional<std::string> ReplyWord(std::string_view reply, int n);

// The printed size of a window picture (twips): scaled to the page width, proportions kept and
// rounded, when the window is wider than the page; else its own size.
struct PrintSize {
    int width = 0, height = 0;
    bool operator==(const PrintSize&) const = default;
};
PrintSize PrintSizeOf(int windowWidth, int windowHeight, int pageWidth);

}  // namespace zelkova
