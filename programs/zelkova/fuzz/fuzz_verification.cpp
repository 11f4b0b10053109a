// The Symbology window's rules over the camera's replies: the symbology mask ("BARCODE 0x1F"), the
// verification word ("VERIFY ISOAIM"), the quality ranges ("Y B D") and the light channels
// ("XLIGHTCHANNELS 10", "LIGHT_CTL 45Q", "WAVELENGTH 660", an alias name). The input's first byte
// is the camera's level, every further line a reply's parameter text, read by each rule. What the
// window writes back is the mask it read, a light name of A-Z, digits, "-" and "_", a wavelength of
// 280 to 880, and a verification word the window can show again.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "forms/core/runtimeerror.h"
#include "programs/zelkova/verification/graderange.h"
#include "programs/zelkova/verification/lightrules.h"
#include "programs/zelkova/verification/symbologyrules.h"
#include "testsupport/fuzzsupport.h"

namespace {

using fuzzsupport::linesOf;
using fuzzsupport::check;

void symbologyRules(const std::string& text, int level) {
    using namespace zelkova;
    // The mask: a text the run time cannot read as a number raises its error, as in the window.
    try {
        const std::int32_t mask = ParseBarcodeMask(text);
        check(ParseBarcodeMask(FormatBarcodeMask(mask)) == mask);
        std::vector<bool> selected;
        for (int i = 0; i < BarcodeItemCount(level); ++i) selected.push_back(BarcodeItemSelected(mask, i));
        check(MaskWithSelection(mask, selected) == mask);
    } catch (const nvforms::RuntimeError&) {
    }
    const VerifyRead read = ReadVerifyWord(text, level);
    const std::string written = WrittenVerifyWord(read.word, level);
    check(ReadVerifyWord(written, level).word == read.word);
    if (const std::optional<int> option = OptionOfVerifyWord(read.word, level)) {
        check(*option >= 0 && *option <= 6);
        check(OptionOfVerifyWord(WordOfOption(*option, level), level) == option);
    }
    const VerifyDisplay shown = DisplayOfVerifyWord(read.word, level);
    check(shown.option >= 0 && shown.option <= 6);
    QualityRangeShownFor(shown.option, level);
    VerificationBroadcast(level, text);

    if (const std::optional<RangeColours> colours = ColoursOfRange(text)) check(RangeOfColours(*colours) == text);
    const ParameterText parameter = ParseParameterText(text);
    check(parameter.range.size() <= 3);
    if (const std::optional<RangeColours> colours = ColoursOfRange(parameter.range))
        check(GradeRangeText(1, parameter.reported, *colours) == (parameter.reported ? "Y " : "N ") + parameter.range);
}

void lightRules(const std::string& text, int level) {
    using namespace zelkova;
    Light10OptionOfWord(text);
    Light1OptionOfWord(text);
    for (const int channel : {0, 1}) {
        const std::string name = ValidAliasName(text, channel);
        check(!name.empty() || !text.empty());
        check(name.size() <= 11);
        for (const char c : name) check((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
        check(CleanAliasName(name) == name || text.empty());
    }
    const std::string wavelength = ValidWavelength(text);
    const long nm = std::strtol(wavelength.c_str(), nullptr, 10);
    check(nm >= 280 && nm <= 880 && std::to_string(nm) == wavelength);
    for (const std::int32_t channels : {0, 1, 10}) {
        check(IsLightFrameCount(channels));
        const std::string command = LightCommandAfterRead(channels, text, text);
        check(command.empty() || command == "LIGHT_CTL OFF" || command == "ILLUM OFF");
    }
    LightValues values;
    values.channels = static_cast<std::int32_t>(text.size() % 3 == 0 ? 0 : text.size() % 3 == 1 ? 1 : 10);
    values.light1Option = Light1OptionOfWord(text);
    values.light10Option = Light10OptionOfWord(text);
    values.wavelength0 = values.wavelength1 = wavelength;
    values.aliasName0 = ValidAliasName(text, 0);
    values.aliasName1 = ValidAliasName(text, 1);
    for (const ParamWrite& write : LightWrites(values)) check(write.value.find('\n') == std::string::npos);
    for (int key = 0; key < 256; key += 1 + static_cast<int>(text.size() % 7)) {
        FilterLightKey(LightBox::Wavelength, key, static_cast<int>(text.size()));
        FilterLightKey(LightBox::AliasName, key, static_cast<int>(text.size()));
    }
    (void)level;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int level = data[0] % 12;
    const std::vector<std::string> lines = linesOf(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    zelkova::SymbologyValues values;
    values.level = level;
    for (size_t i = 0; i < lines.size(); ++i) {
        symbologyRules(lines[i], level);
        lightRules(lines[i], level);
        if (i < 10) values.parameterTexts[i] = lines[i];
    }
    values.verify = lines.empty() ? std::string("NONE") : lines.back();
    values.globalRange = lines.front();
    const zelkova::WriteBack back = zelkova::SymbologyWriteBack(values);
    for (const zelkova::ParamWrite& write : back.writes) check(write.value.find('\n') == std::string::npos);
    return 0;
}
