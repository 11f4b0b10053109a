// The preferences without a window: which settings are read in which order with which defaults,
// what a stored text gives (a text that makes no sense gives the default), the rates the getters
// report for each list entry, and what OK writes, in its order, whatever the user's locale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/tests/forms_testing.h"
#include "programs/zelkova/mainwindow/optionsrules.h"

namespace {

using zelkova::OptionsValues;
using zelkova::ResultFontSpec;

// One request for a setting, copied into strings so the recorded list stays valid after
// ReadOptions returns. The defaulted comparison covers all three members, so a changed default
// fails a test just as a changed key or order does.
struct Read {
    std::string section, key, defaultText;
    bool operator==(const Read&) const = default;
};

// The store holds `stored` (section/key -> text); everything else answers with its default.
OptionsValues readWith(const std::vector<std::pair<std::string, std::string>>& stored, std::vector<Read>* reads = nullptr) {
    // ReadOptions calls this lambda once for each setting it wants. The request is recorded before
    // the lookup, so stored and defaulted settings both appear in `reads`, in the order they were
    // asked for.
    return zelkova::ReadOptions([&](const zelkova::OptionSetting& s) {
        if (reads) reads->push_back({s.section, s.key, s.defaultText});
        // The first match wins if a key is listed twice. A pair whose key no setting has is passed
        // over silently, so a misspelled key in a test looks like an empty store.
        for (const auto& [key, text] : stored)
            if (key == std::string(s.section) + "/" + s.key) return text;
        // The conversion is needed because the lambda declares no return type: both returns must
        // deduce std::string, as `text` does above.
        return std::string(s.defaultText);
    });
}

TEST(OptionsRules, AnEmptyStoreGivesTheDefaultsReadInTheWindowsOrder) {
    std::vector<Read> reads;
    const OptionsValues v = readWith({}, &reads);
    // Nine reads make up the full list. The save directory is not among them, although OK writes
    // it.
    const std::vector<Read> expected = {
        {"Connectivity", "ImageRate", "2"},        {"Connectivity", "ReportRate", "0"},
        {"Connectivity", "UseMaxInControl", "0"},  {"General", "ImageSaveFormat", "TIF"},
        {"Image Display", "PassColor", "65280"},   {"Image Display", "FailColor", "255"},
        {"Image Display", "FontColor", "1811194"}, {"Image Display", "TopTextMode", "0"},
        {"Image Display", "ResultFont", "Arial,19,0,0,0,0"},
    };
    // Comparing the whole vectors also checks the count, so one extra, missing or swapped read
    // fails.
    EXPECT_EQ(reads, expected);
    EXPECT_EQ(zelkova::ImageRateOf(v.imageRateIndex), 2);
    EXPECT_EQ(zelkova::ReportRateOf(v.reportRateIndex), 0);
    EXPECT_FALSE(v.maxInControl);
    EXPECT_FALSE(v.topTextMode);
    EXPECT_EQ(v.imageSaveFormat, "TIF");
    // Red sits in the low byte and blue in the third. The stored default 1811194 is 0x1BA2FA,
    // which splits into blue 0x1B = 27, green 0xA2 = 162 and red 0xFA = 250.
    EXPECT_EQ(v.passColor, 0x00FF00u);  // RGB(0, 255, 0)
    EXPECT_EQ(v.failColor, 0x0000FFu);  // RGB(255, 0, 0)
    EXPECT_EQ(v.fontColor, 0x1BA2FAu);  // RGB(250, 162, 27)
    EXPECT_EQ(v.resultFont, (ResultFontSpec{"Arial", 19, false, false, false, false}));
}

TEST(OptionsRules, EachRateEntryGivesItsListPlaceAndRate) {
    struct Case {
        const char* stored;
        int listIndex;
        int rate;
    };
    // Stored "-1" and "3" name the same entry: both give list place 3 and rate -1. The parsed
    // index itself may stay -1, so it has to pass through ImageRateListIndex before it can select
    // a row.
    const Case image[] = {{"-1", 3, -1}, {"0", 0, 0}, {"1", 1, 1}, {"2", 2, 2}, {"3", 3, -1}};
    for (const Case& c : image) {
        SCOPED_TRACE(c.stored);
        const std::int16_t index = zelkova::ParseImageRateIndex(c.stored);
        EXPECT_EQ(zelkova::ImageRateListIndex(index), c.listIndex);
        EXPECT_EQ(zelkova::ImageRateOf(index), c.rate);
    }
    // Here the parsed index is the list place itself, but not the rate: they agree up to 2, then
    // place 3 means 4 and place 4 means 8.
    const Case report[] = {{"0", 0, 0}, {"1", 1, 1}, {"2", 2, 2}, {"3", 3, 4}, {"4", 4, 8}};
    for (const Case& c : report) {
        SCOPED_TRACE(c.stored);
        const std::int16_t index = zelkova::ParseReportRateIndex(c.stored);
        EXPECT_EQ(index, c.listIndex);
        EXPECT_EQ(zelkova::ReportRateOf(index), c.rate);
    }
}

TEST(OptionsRules, StoredTextsAreReadAndBadOnesGiveTheirDefault) {
    struct Case {
        const char* key;
        const char* stored;
        OptionsValues expected;
    };
    // Builds an expected result from default values with one change. As whole structs are
    // compared, each case also proves that no other setting moved away from its default.
    const auto with = [](auto change) {
        OptionsValues v;
        change(v);
        return v;
    };
    // An expected `{}` means that the text gave the default. The rate cases probe both edges:
    // image indexes run from -1 to 3, so -2 and 4 are refused, and report indexes from 0 to 4, so
    // -1 and 5 are. 70000 does not fit the 16-bit index and must fall back too, not wrap to 4464.
    // For the flag, "yes" counts as set although it is no number.
    const Case cases[] = {
        {"Connectivity/ImageRate", "1", with([](OptionsValues& v) { v.imageRateIndex = 1; })},
        {"Connectivity/ImageRate", "-1", with([](OptionsValues& v) { v.imageRateIndex = -1; })},
        {"Connectivity/ImageRate", "4", {}},
        {"Connectivity/ImageRate", "-2", {}},
        {"Connectivity/ImageRate", "fast", {}},
        {"Connectivity/ImageRate", "70000", {}},
        {"Connectivity/ReportRate", "4", with([](OptionsValues& v) { v.reportRateIndex = 4; })},
        {"Connectivity/ReportRate", "5", {}},
        {"Connectivity/ReportRate", "-1", {}},
        {"Connectivity/ReportRate", "", {}},
        {"Connectivity/UseMaxInControl", "1", with([](OptionsValues& v) { v.maxInControl = true; })},
        {"Connectivity/UseMaxInControl", "yes", with([](OptionsValues& v) { v.maxInControl = true; })},
        {"Connectivity/UseMaxInControl", "0", {}},
        {"Image Display/TopTextMode", "1", with([](OptionsValues& v) { v.topTextMode = true; })},
        {"Image Display/TopTextMode", "0", {}},
        {"General/ImageSaveFormat", "bmp", with([](OptionsValues& v) { v.imageSaveFormat = "BMP"; })},
        {"General/ImageSaveFormat", "Tif", {}},
        {"General/ImageSaveFormat", "png", {}},
        {"Image Display/PassColor", "16711680", with([](OptionsValues& v) { v.passColor = 0xFF0000; })},
        // A system colour, stored as the signed number its 32 bits make.
        {"Image Display/PassColor", "-2147483633", with([](OptionsValues& v) { v.passColor = 0x8000000F; })},
        {"Image Display/PassColor", "green", {}},
        {"Image Display/FailColor", "-5", {}},  // 0xFFFFFFFB names no colour
        {"Image Display/FailColor", "16777216", {}},  // 0x01000000 neither
        {"Image Display/FontColor", "4294967295", {}},
    };
    for (const Case& c : cases) {
        // The quotes make an empty stored text visible in a failure message.
        SCOPED_TRACE(std::string(c.key) + " = \"" + c.stored + "\"");
        EXPECT_EQ(readWith({{c.key, c.stored}}), c.expected);
    }
}

TEST(OptionsRules, TheFontTextGivesEachFieldOrItsDefault) {
    // The fields are name, size and four flags, and each falls back alone: in
    // "Verdana,big,1,x,1,1" only the size and the second flag take defaults, while the flags
    // around them stay set. Any non-zero number sets a flag, as -1 does. A size written with a
    // decimal comma, "Verdana,8,25,0,0,0", reads as size 8 with 25 as the first flag, which is
    // therefore set.
    const std::pair<const char*, ResultFontSpec> cases[] = {
        {"Arial,19,0,0,0,0", {"Arial", 19, false, false, false, false}},
        {"Courier New,8.25,1,0,1,0", {"Courier New", 8.25, true, false, true, false}},
        {"Times New Roman,12,0,1,0,1", {"Times New Roman", 12, false, true, false, true}},
        {"Verdana,14,-1,0,0,0", {"Verdana", 14, true, false, false, false}},
        // Fewer than six fields: the missing ones take their defaults.
        {"Verdana,14", {"Verdana", 14, false, false, false, false}},
        {"Verdana", {"Verdana", 19, false, false, false, false}},
        {"", {"Arial", 19, false, false, false, false}},
        // Fields that are no number, and sizes no font has.
        {"Verdana,big,1,x,1,1", {"Verdana", 19, true, false, true, true}},
        {"Verdana,-3,0,0,0,0", {"Verdana", 19, false, false, false, false}},
        {"Verdana,0,0,0,0,0", {"Verdana", 19, false, false, false, false}},
        {"Verdana,1e9,0,0,0,0", {"Verdana", 19, false, false, false, false}},
        {"Verdana,8,25,0,0,0", {"Verdana", 8, true, false, false, false}},
        {",10,1,1,1,1", {"Arial", 10, true, true, true, true}},
    };
    for (const auto& [stored, font] : cases) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(zelkova::ParseResultFont(stored), font);
    }
}

// Under a locale that writes decimals with a comma, the font's size is written and read with a
// point, so its six fields still split as written.
TEST(OptionsRules, FontSizesKeepTheirPointUnderACommaLocale) {
    // Both separators must give identical texts, so the expectations are not varied by the loop.
    for (const char separator : {',', '.'}) {
        SCOPED_TRACE(separator);
        // Declared inside the loop body so that it lives through all the checks of its own round
        // and ends before the next one begins.
        formstest::SeparatorScope locale(separator);
        const ResultFontSpec font{"Arial", 8.25, false, true, false, false};
        // With a decimal comma the text would be "Arial,8,25,0,1,0,0": seven fields, read back as
        // size 8 and with every flag shifted by one place.
        EXPECT_EQ(zelkova::ResultFontText(font), "Arial,8.25,0,1,0,0");
        EXPECT_EQ(zelkova::ParseResultFont("Arial,8.25,0,1,0,0"), font);
        // A whole size is written without a decimal part, 19 and not 19.0.
        EXPECT_EQ(zelkova::ResultFontText({"Arial", 19, true, false, true, true}), "Arial,19,1,0,1,1");
        EXPECT_EQ(readWith({{"Image Display/ResultFont", "Arial,8.25,0,1,0,0"}}).resultFont, font);
    }
}

TEST(OptionsRules, OkWritesEveryValueInItsOrder) {
    struct Case {
        const char* name;
        zelkova::OptionsChoice choice;
        std::vector<std::string> written;  // section/key=value, in order
    };
    // A choice holds list places, not the stored values: image rate place 3 is written as -1, and
    // format places 0 and 1 as TIF and BMP. Colours are written as signed 32-bit decimals, so
    // 0x123456 becomes 1193046 but 0x8000000F becomes -2147483633. Members a case leaves out keep
    // their defaults, which is where the first case gets its font and its two cleared flags.
    const Case cases[] = {
        {"the defaults",
         {.imageRateListIndex = 2, .reportRateListIndex = 0, .imageFormatListIndex = 0, .imageSaveDirectory = "",
          .passColor = 65280, .failColor = 255, .fontColor = 1811194},
         {"Connectivity/ImageRate=2", "Connectivity/ReportRate=0", "Connectivity/UseMaxInControl=0",
          "General/ImageSaveFormat=TIF", "General/ImageSaveDirectory=", "Image Display/PassColor=65280",
          "Image Display/FailColor=255", "Image Display/FontColor=1811194", "Image Display/TopTextMode=0",
          "Image Display/ResultFont=Arial,19,0,0,0,0"}},
        {"every value changed, \"None\" for the image rate",
         {.imageRateListIndex = 3, .reportRateListIndex = 4, .maxInControl = true, .imageFormatListIndex = 1,
          .imageSaveDirectory = "/data/images", .passColor = 0x123456, .failColor = 0x8000000F,
          .fontColor = 0, .topTextMode = true, .resultFont = {"Courier New", 8.25, true, true, true, true}},
         {"Connectivity/ImageRate=-1", "Connectivity/ReportRate=4", "Connectivity/UseMaxInControl=1",
          "General/ImageSaveFormat=BMP", "General/ImageSaveDirectory=/data/images",
          "Image Display/PassColor=1193046", "Image Display/FailColor=-2147483633", "Image Display/FontColor=0",
          "Image Display/TopTextMode=1", "Image Display/ResultFont=Courier New,8.25,1,1,1,1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comma locale is in force while the texts are made, so the 8.25 of the second case
        // would show a localised size.
        formstest::SeparatorScope locale(',');
        std::vector<std::string> written;
        for (const zelkova::OptionWrite& w : zelkova::OptionsToWrite(c.choice))
            written.push_back(std::string(w.setting->section) + "/" + w.setting->key + "=" + w.value);
        // Order counts here as well: the ten entries must come out exactly in the listed sequence.
        EXPECT_EQ(written, c.written);
    }
}

// What OK wrote reads back as the values the window keeps after OK.
TEST(OptionsRules, WhatOkWritesReadsBackAsWhatTheWindowKeeps) {
    // The values are picked to survive only if writing and reading agree: image rate place 3 goes
    // out as "-1" and comes back as index -1, so ValuesOf must give -1 too and not 3. The colour
    // 0x8000000F has to pass through a negative number.
    const zelkova::OptionsChoice choices[] = {
        {.imageRateListIndex = 3, .reportRateListIndex = 4, .maxInControl = true, .imageFormatListIndex = 1,
         .passColor = 0x8000000F, .failColor = 0x0000FF, .fontColor = 0xFFFFFF, .topTextMode = true,
         .resultFont = {"Courier New", 8.25, true, false, true, false}},
        {.imageRateListIndex = 0, .reportRateListIndex = 1, .imageFormatListIndex = 0, .passColor = 0,
         .failColor = 0x00FF00, .fontColor = 0x1BA2FA, .resultFont = {"Arial", 72, false, true, false, true}},
    };
    for (const zelkova::OptionsChoice& c : choices) {
        std::vector<std::pair<std::string, std::string>> stored;
        // The save directory is stored along with the rest, but ReadOptions never asks for it, so
        // it has no effect on the comparison.
        for (const zelkova::OptionWrite& w : zelkova::OptionsToWrite(c))
            stored.emplace_back(std::string(w.setting->section) + "/" + w.setting->key, w.value);
        EXPECT_EQ(readWith(stored), zelkova::ValuesOf(c));
    }
}

}  // namespace
