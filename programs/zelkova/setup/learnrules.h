// The learn window's decisions without a window: the learn option and its stored word, the learn
// command line, the text of a learn result and the undo commands.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace zelkova::learn {

// 0 photometry only, 1 decoder only, 2 both.
inline constexpr int kOptionCount = 3;
inline constexpr const char* kOptionSection = "Learn Options";
inline constexpr const char* kOptionValue = "LearnSelect";
inline constexpr const char* kDefaultOptionWord = "DECODER";

bool WantsPhotometry(int option);
bool WantsDecoder(int option);

// The option of a stored word (exact case; any other word gives 0) and the word of an option.
int OptionOfWord(const std::string& word);
std::string WordOfOption(int option);

// The plain learn line for an option.
std::string LearnLine(int option);

// A corner of the learn region in image pixels.
struct Corner {
    double x = 0;
    double y = 0;
};

// The assisted learn line: the four corners (each rounded half to even to a 16-bit number), the
// rows, the columns and the polarity word ("DL" for dark on light, "LD" otherwise).
std::string AssistLine(const std::array<Corner, 4>& corners, const std::string& rows, const std::string& cols,
                       bool darkOnLight);

// The texts a result is told with, taken from the program's string table by the window.
struct StatusTexts {
    std::string failed, ok1d, ok2d, photometryLearned, barcodeType;
};
inline constexpr const char* kDecoderStatusLead = "Decoder Learn Status = ";

// The text of learn status `status` with `option` selected now; barcodeName is asked only for a
// one-dimensional result.
template <class NameFn>
std::string FormatLearnStatus(int status, int option, const StatusTexts& texts, NameFn barcodeName);

// One undo step: the command, what the status says of it, the broadcast after it.
struct UndoStep {
    std::string command;
    std::string broadcast;
};
// The commands of an undo in the order they are sent, and the status lines in the order shown.
std::vector<UndoStep> UndoSteps(int option);
std::string UndoStatus(int option, const std::string& commandSent);

// ---- template definition ----

template <class NameFn>
std::string FormatLearnStatus(int status, int option, const StatusTexts& texts, NameFn barcodeName) {
    const bool photometry = status >= 4;
    const int decoder = photometry ? status - 4 : status;
    std::string out;
    if (option != 0) {
        out += kDecoderStatusLead;
        switch (decoder) {
        case 0: out += texts.failed; break;
        case 1: out += texts.ok1d + "\r\n" + texts.barcodeType + " " + barcodeName(); break;
        case 2: out += texts.ok2d; break;
        default: break;
        }
        out += "\r\n";
    }
    if (photometry) out += texts.photometryLearned;
    return out;
}

}  // namespace zelkova::learn
