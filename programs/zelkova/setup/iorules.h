// The camera's I/O assignments without a window: its seven output lines, the tags a line can carry
// and which of them a camera of each software level offers, the criteria types with their two
// arguments, the rules that correct a typed argument, the parameters a criteria setting is written
// with, and whether GPIO_OUT1 may carry a tag while external lighting could be in use. Everything
// here is a function of the texts, positions and level handed to it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelkova {

// ---- output lines ----

inline constexpr int kIoLineCount = 7;
inline constexpr int kFirstGpioLine = 3;  // positions 0-2 opto lines, 3-6 GPIO lines

// The camera's word for the line at position p ("OPTO_OUT1" ... "GPIO_OUT4").
const char* IoLineWord(int line);
bool IsGPIOLine(int line);
// The number the camera gives a GPIO line in "ASSIGNEX" (3-6); the opto input is 2.
inline constexpr int kOptoInputAssignEx = 2;
int AssignExNumber(int line);
// "OPTO_OUT" + (p + 1) on an opto line, "GPIO_IN" + (p - 2) on a GPIO line carrying an input tag,
// "GPIO_OUT" + (p - 2) otherwise.
std::string IoLineCaption(int line, bool inputTag);

// ---- tags ----

inline constexpr int kTagCount = 29;  // the empty entry and the 28 tags
// The tag at position t (0: the empty entry, ""); "" outside 0-28.
const char* TagWord(int tag);
// The last tag position a camera of this level offers: 28 at 8 or higher, 24 at 7, 20 at 6, 19 below.
int LastTagPosition(int level);
// The position of an exact, case-sensitive tag word among all 28; 0 for any other word.
int TagPosition(const std::string& word);
bool IsInputTag(int tag);  // positions 13-20

// ---- criteria types ----

inline constexpr int kTypeCount = 7;
enum CriteriaType { kBool = 0, kMask = 1, kNominalDev = 2, kMaxMin = 3, kInputPos = 4, kInputNeg = 5, kInputBoth = 6 };
const char* TypeWord(int type);
// The position of an exact type word; -1 for any other word.
int TypePosition(const std::string& word);
bool IsInputType(int type);  // positions 4-6

// How a type shows its arguments: each box shown or hidden, and its label.
struct ArgumentFace {
    bool shown = false;
    const char* label = "";
};
struct TypeFace {
    ArgumentFace arg1, arg2;
};
TypeFace FaceOfType(int type);

// What choosing a tag sets on its line: its type, then each argument's text (none: left as it
// is), box and label.
struct TagDefaults {
    int type = kBool;
    std::optional<std::string> arg1Text, arg2Text;
    TypeFace face;
};
TagDefaults DefaultsOfTag(int tag);

// ---- values ----

// A text read as a number: blanks, tabs and line feeds ignored anywhere; the longest leading
// decimal number (sign, digits, point, exponent), or "&H"/"&O" and its hexadecimal or octal
// digits; 0 when there is none; rounded to a whole number, halves to the even neighbour.
long long ReadNumber(const std::string& text);

// A new text for each argument; the other argument's text only when a rule moved it.
struct ArgumentTexts {
    std::string edited;
    std::optional<std::string> other;
};
// The text argument 1 becomes when its box is left, on a line of that tag and type.
ArgumentTexts Argument1Rule(int tag, int type, const std::string& arg1, const std::string& arg2);
// The text argument 2 becomes when its box is left.
ArgumentTexts Argument2Rule(int tag, int type, const std::string& arg1, const std::string& arg2);
// A mask as "0x" and upper-case hexadecimal digits, 0 to 0x7FFFFFFF.
std::string MaskText(const std::string& text);
// The opto input's delay or latch: a whole number 0-10000.
std::string OptoInputText(const std::string& text);

// The parameters of "SET_CRITERIA <tag>" as written, from the type box's text and the two
// argument texts; a type text that is none of the seven gives the type alone.
std::vector<std::string> CriteriaParams(const std::string& type, const std::string& arg1, const std::string& arg2);

// ---- GPIO_OUT1 and external lighting ----

// The application mode dialog's texts the rule may need, asked only when it gets that far.
struct LightingChoices {
    std::function<std::string()> retryMode, retryLighting, lighting;
};
// Whether GPIO_OUT1 may carry a tag, from "ILLUM" parameter 0, the "RETRYEX" parameters and, when
// neither decides, the dialog's choices. A "RETRYEX" too short for the parameter it tests does not
// block: the dialog's choices decide.
bool Gpio1AssignmentAllowed(const std::string& illum, const std::vector<std::string>& retryEx,
                            const LightingChoices& choices);

// ---- messages ----

// The box of a load whose query failed (exclamation icon): the text for the error's description,
// and the title.
std::string IoQueryFailedText(const std::string& description);
inline constexpr const char* kIoQueryFailedTitle = "Query Error";

inline constexpr const char* kInputsOnGpioOnly = "Inputs may only be assigned to GPIO_OUT1 through GPIO_OUT4";
inline constexpr const char* kGpio1Blocked = "GPIO 1 Assignment is not allowed while External Lighting is in use";
// An input type chosen for an output tag: the type's text, then this.
std::string InputTypeRefused(const std::string& type, int level);
// An output type chosen for an input tag.
std::string OutputTypeRefused(int level);

}  // namespace zelkova
