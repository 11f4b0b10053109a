// What the Symbology window decides without a display: the barcode types of its list and the
// BARCODE ENABLE mask, the verification words by firmware level, which option and frames a word
// shows, and the settings one write-back sets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "programs/zelkova/verification/lightrules.h"

namespace zelkova {

// ---- Symbologies ----

// The barcode types of the list, item i standing for bit i of the mask.
inline constexpr const char* kBarcodeTypes[18] = {
    "Code 128",       "Code 39",         "Code 93",        "Code 2 of 5",          "Codabar",
    "UPC-A / EAN",    "UPC-E",           "UPS Supplemental", "PDF417",             "BC412",
    "Postnet",        "Pharma",          "GS1 DataBar 14", "GS1 DataBar Limited",  "GS1 DataBar Expanded",
    "GS1 DataBar Stacked", "GS1 DataBar Composite", "QR Code/Micro QR Code"};

// How many of those the list holds at a firmware level: twelve, eighteen from level 4.
int BarcodeItemCount(int level);
// The BARCODE ENABLE parameter as a mask: every "0x" removed, the rest hexadecimal. A parameter
// that is no hexadecimal number raises the run time's type mismatch (nvforms::RuntimeError 13).
std::int32_t ParseBarcodeMask(const std::string& parameter);
// "0x" and the mask in upper-case hexadecimal without leading zeros ("0x0" for none).
std::string FormatBarcodeMask(std::int32_t mask);
// Whether item i's bit is set.
bool BarcodeItemSelected(std::int32_t mask, int item);
// The mask with the bits of the listed items set or cleared by selected (one entry per item);
// every other bit keeps its value.
std::int32_t MaskWithSelection(std::int32_t mask, const std::vector<bool>& selected);

// ---- Verification words ----

// The word of each option, option 6 by level: "ISOAIM" below 9, "AIMDPM" from 9.
std::string WordOfOption(int option, int level);

// VERIFY as read: the code comes from the camera's word; the window's word is the camera's with
// "QELS" taken as "DPM" below level 7 and "ISOAIM" as "AIMDPM" below level 8.
struct VerifyRead {
    std::string word;
    std::int32_t code = 0;
};
VerifyRead ReadVerifyWord(const std::string& parameter, int level);
// The word written back: "QELS" for "DPM" below 7, "ISOAIM" for "AIMDPM" below 8, else the word.
std::string WrittenVerifyWord(const std::string& word, int level);

// The option that shows a word, none for a word no option stands for. Below level 9 option 6
// stands for "ISOAIM" (the word it writes there); from 9 for "AIMDPM".
std::optional<int> OptionOfVerifyWord(const std::string& word, int level);

// What the read shows for the word it read: the option, whether the DPM frame shows (its ten
// parameters are then read), and whether the word is one the level does not offer and so falls
// back to "NONE" (set in the cache, so it is written back). An unknown word shows option 0 and is
// kept.
struct VerifyDisplay {
    int option = 0;
    bool dpm = false;
    bool fallback = false;
};
VerifyDisplay DisplayOfVerifyWord(const std::string& word, int level);

// The frames a chosen option shows: the global range from level 4 for options 0 and 1, always for
// the others; the DPM parameters only with option 4.
bool QualityRangeShownFor(int option, int level);
bool DpmFrameShownFor(int option);

// The broadcast after every read.
const char* VerificationBroadcast(int level, const std::string& verify);
// The broadcasts after every write-back, in order.
std::vector<std::string> WriteBackBroadcasts(int level);

// ---- Errors ----

// The box of a procedure that failed: titled "Calderwyn Zelkova: Error in <window> <procedure>",
// its text the window and procedure, the error's number in decimal and hexadecimal and its
// description.
std::string GuardedErrorTitle(const std::string& window, const std::string& procedure);
std::string GuardedErrorText(const std::string& window, const std::string& procedure, std::int32_t number,
                             const std::string& description);

// ---- DPM parameters ----

// The VERENABLE command of each DPM parameter group 1-10 (index group-1).
inline constexpr const char* kVerEnableCommands[10] = {
    "VERENABLE CS", "VERENABLE CO", "VERENABLE SO", "VERENABLE CM", "VERENABLE BM",
    "VERENABLE SC", "VERENABLE AN", "VERENABLE PG", "VERENABLE UEC", "VERENABLE AD"};

// ---- Write-back ----

// Everything one write-back reads from the window.
struct SymbologyValues {
    int level = 0;
    std::int32_t numDM = 0;  // as read, or 1/0 after a click on its box
    std::int32_t numBC = 0;
    std::int32_t mask = 0;
    std::string verify = "NONE";
    std::string globalRange;                      // GetGradeRange(0), "B D"
    std::array<std::string, 10> parameterTexts;   // GetGradeRange(1..10), "Y B D"
    LightValues light;
};

// The settings a write-back sets, in the window's order; the verification code it stores
// program-wide from level 8 (none below).
struct WriteBack {
    std::vector<ParamWrite> writes;
    std::optional<std::int32_t> verifyType;
};
WriteBack SymbologyWriteBack(const SymbologyValues& v);

}  // namespace zelkova
