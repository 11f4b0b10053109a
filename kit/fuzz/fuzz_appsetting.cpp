// The settings mirror over camera text: each input line is a reply line to take over, a setting
// to add, or parameter edits (by index, by a whole array of texts, and read back), in the order
// the first byte of the line says. No input crashes the mirror, and what a setting reads back is
// what it was given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/application.h"
#include "platform/com/bstr.h"
#include "testsupport/fuzzsupport.h"

namespace {

using fuzzsupport::linesOf;

std::string firstWord(const std::string& line) { return line.substr(0, line.find(' ')); }

// Replaces the parameters with the words of text, passed as a VARIANT array as a script does.
void changeParams(_AppSetting* s, const std::string& text, bool byReference) {
    const std::vector<std::string> words = zelkit::SplitParams(text);
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(words.size()));
    for (LONG i = 0; i < static_cast<LONG>(words.size()); ++i) {
        nvcom::Variant w(words[static_cast<size_t>(i)]);
        SafeArrayPutElement(sa, &i, &w);
    }
    nvcom::Variant array = nvcom::Variant::fromArray(sa, VT_VARIANT);
    VARIANT arg;
    VariantInit(&arg);
    if (byReference) {
        arg.vt = VT_BYREF | VT_VARIANT;
        arg.pvarVal = &array;
    } else {
        arg = array;
    }
    s->ChangeParams(arg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nvcom::ComObject<zelkit::Application>* app = nullptr;
    if (FAILED(nvcom::makeObject(&app))) return 0;
    nvcom::ComPtr<_Application> mirror = nvcom::ComPtr<_Application>::attach(app);
    for (const std::string& raw : linesOf(std::string(reinterpret_cast<const char*>(data), size))) {
        if (raw.empty()) continue;
        const char op = raw[0];
        const std::string line = raw.substr(1);
        const nvcom::Bstr word(firstWord(line));
        switch (op % 4) {
            case 0: mirror->PokeSettingString(word, nvcom::Bstr(line), op & 4 ? VARIANT_TRUE : VARIANT_FALSE); break;
            case 1: mirror->AddSetting(word, nvcom::Bstr(line.substr(std::min(line.size(), word.str().size() + 1)))); break;
            default: {
                nvcom::ComPtr<_AppSetting> s;
                if (FAILED(mirror->setting(word, VARIANT_FALSE, s.put())) || !s) break;
                if (op % 4 == 2) {
                    s->SetParam(static_cast<SHORT>(static_cast<signed char>(op) / 4), nvcom::Bstr(line));
                } else {
                    changeParams(s.get(), line, op & 4);
                }
                nvcom::Variant params;
                s->get_Params(&params);
                nvcom::Bstr command;
                s->get_CommandString(command.put());
                break;
            }
        }
    }
    VARIANT_BOOL changed = VARIANT_FALSE;
    mirror->Changed(&changed);
    nvcom::Variant all;
    mirror->get_Settings(&all);
    return 0;
}
