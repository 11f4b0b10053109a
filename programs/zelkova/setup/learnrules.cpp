/*
 * Turns an option number into the words stored, the command lines sent and the status text shown.
 * Nothing here keeps state, so the calls need no order; what ties them together is the option
 * numbering, which kWords, the two Wants tests and the undo switches must share.
 */
#include "programs/zelkova/setup/learnrules.h"

#include <cmath>
#include <cstdint>

namespace zelkova::learn {
namespace {

constexpr const char* kWords[kOptionCount] = {"PHOTO", "DECODER", "BOTH"};

// A corner coordinate as the camera takes it: to nearest, a half to the even neighbour, held to
// a 16-bit number.
std::string coordinate(double v) {
    double r = std::nearbyint(v);
    // Needed before the clamp, where fmin would turn a NaN into 32767. Finite values follow the
    // rule above: 2.5 gives 2, 3.5 gives 4 and 40000 gives 32767.
    if (!std::isfinite(r)) r = 0;
    r = std::fmax(-32768.0, std::fmin(32767.0, r));
    return std::to_string(static_cast<int16_t>(r));
}

}  // namespace

bool WantsPhotometry(int option) { return option == 0 || option == 2; }
bool WantsDecoder(int option) { return option == 1 || option == 2; }

int OptionOfWord(const std::string& word) {
    for (int i = 0; i < kOptionCount; ++i)
        if (word == kWords[i]) return i;
    return 0;
}

std::string WordOfOption(int option) { return option >= 0 && option < kOptionCount ? kWords[option] : kWords[0]; }

std::string LearnLine(int option) {
    // Option 0 gives "LEARNEX NONE PHOTO", 1 gives "LEARNEX BOTH NONE" and 2 gives "LEARNEX BOTH
    // PHOTO".
    return std::string("LEARNEX") + (WantsDecoder(option) ? " BOTH" : " NONE") +
           (WantsPhotometry(option) ? " PHOTO" : " NONE");
}

std::string AssistLine(const std::array<Corner, 4>& corners, const std::string& rows, const std::string& cols,
                       bool darkOnLight) {
    std::string line = "LEARNASSIST";
    for (const Corner& c : corners) line += " " + coordinate(c.x) + " " + coordinate(c.y);
    line += " " + rows + " " + cols + (darkOnLight ? " DL" : " LD");
    return line;
}

std::vector<UndoStep> UndoSteps(int option) {
    switch (option) {
    case 0: return {{"PHOTO AUTO", "UPDATEPHOTO"}};
    case 1: return {{"UNLEARN", "UNLEARN"}};
    default: return {{"PHOTO AUTO", "UPDATEPHOTO"}, {"UNLEARN", "UNLEARN"}};
    }
}

std::string UndoStatus(int option, const std::string& commandSent) {
    switch (option) {
    case 0: return "PHOTO AUTO " + commandSent;
    case 1: return "UNLEARN " + commandSent;
    // Shown in the reverse of the order in which UndoSteps sends them.
    default: return "UNLEARN " + commandSent + "\r\nPHOTO AUTO " + commandSent;
    }
}

}  // namespace zelkova::learn
