// The light channels' rules: the LIGHT_CTL options, the key filters and validation of the light
// boxes, what a read switches off at once and what a write-back sets by channel count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/zelkova/verification/lightrules.h"

namespace {

using zelkova::LightBox;
using zelkova::ParamWrite;

TEST(LightWords, OptionsOfEachFrame) {
    // An option is the index of its word in kLightWords, so reordering that table changes what
    // each number selects.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(zelkova::Light10OptionOfWord(zelkova::kLightWords[i]), i);
    EXPECT_EQ(zelkova::Light10OptionOfWord("30S_W"), 10);
    // Unknown or lower-case words give an empty optional, which keeps them apart from option 0.
    EXPECT_FALSE(zelkova::Light10OptionOfWord("30s_w").has_value());
    EXPECT_FALSE(zelkova::Light10OptionOfWord("ON").has_value());
    EXPECT_EQ(zelkova::Light1OptionOfWord("OFF"), 0);
    EXPECT_EQ(zelkova::Light1OptionOfWord("90"), 1);
    EXPECT_FALSE(zelkova::Light1OptionOfWord("D").has_value());
}

// Typing into a box holding length characters: the key that reaches the box (0 refused).
TEST(LightKeys, FiltersByBoxAndLength) {
    struct Case {
        LightBox box;
        int key;
        int length;
        int result;
    };
    // The length is counted before the key is added, so a wavelength takes its fourth digit at
    // length 3 and refuses a fifth at 4. An alias takes its ninth character at length 8 and
    // refuses at 9. Backspace (8) passes even in a full box, or the text could not be shortened;
    // key 16 is refused once the wavelength box is full.
    const Case cases[] = {
        {LightBox::Wavelength, '5', 0, '5'},   {LightBox::Wavelength, '5', 3, '5'},
        {LightBox::Wavelength, '5', 4, 0},     {LightBox::Wavelength, 8, 4, 8},
        {LightBox::Wavelength, 16, 0, 16},     {LightBox::Wavelength, 16, 4, 0},
        {LightBox::Wavelength, 'a', 0, 0},     {LightBox::Wavelength, '.', 0, 0},
        {LightBox::AliasName, 'a', 0, 'A'},    {LightBox::AliasName, 'z', 8, 'Z'},
        {LightBox::AliasName, 'Q', 0, 'Q'},    {LightBox::AliasName, '7', 0, '7'},
        {LightBox::AliasName, '-', 0, 0},      {LightBox::AliasName, ' ', 0, 0},
        {LightBox::AliasName, 'a', 9, 0},      {LightBox::AliasName, 8, 12, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " at " + std::to_string(c.length));
        EXPECT_EQ(zelkova::FilterLightKey(c.box, c.key, c.length), c.result);
    }
}

TEST(LightBoxes, ValidationOnLeaving) {
    struct Case {
        const char* text;
        const char* wavelength;
    };
    // Numbers are held to 280 through 880, and halves round to even: 500.5 gives 500, 501.5 gives
    // 502. Text without a number falls to 280. So does 99999999999, which is too big for a 32-bit
    // int, although 1234 goes to the upper limit.
    const Case wavelengths[] = {{"1234", "880"}, {"", "280"},    {"abc", "280"}, {"640", "640"},
                                {"280", "280"},  {"880", "880"}, {"279", "280"}, {"500.5", "500"},
                                {"501.5", "502"}, {"99999999999", "280"}};
    for (const Case& c : wavelengths) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zelkova::ValidWavelength(c.text), c.wavelength);
    }
    struct Alias {
        const char* text;
        int channel;
        const char* shown;
    };
    // The text is cut to 11 characters before the dots and blanks are dropped: "ab-c_d.e fgh"
    // loses its h first, then shrinks to the nine of "AB-C_DEFG". The channel's default replaces
    // only text that was empty to begin with, so "..." ends up empty and not as INTERNAL.
    const Alias aliases[] = {{"ab-c_d.e fgh", 0, "AB-C_DEFG"}, {"", 0, "INTERNAL"}, {"", 1, "90"},
                             {"30Q", 1, "30Q"},              {"...", 0, ""},       {"light_0123456", 0, "LIGHT_01234"}};
    for (const Alias& a : aliases) {
        SCOPED_TRACE(a.text);
        EXPECT_EQ(zelkova::ValidAliasName(a.text, a.channel), a.shown);
    }
}

TEST(LightRead, CommandSentAtOnceByChannelCount) {
    struct Case {
        int channels;
        const char* light;
        const char* illum;
        const char* command;
    };
    // With no channels only the light word decides, and OFF needs no command. With one channel
    // only the illum word decides, and an empty word still sends ILLUM OFF. Counts 5 and 10 send
    // nothing.
    const Case cases[] = {
        {0, "90", "", "LIGHT_CTL OFF"}, {0, "OFF", "ON", ""}, {1, "90", "", "ILLUM OFF"},
        {1, "OFF", "ON", "ILLUM OFF"},  {1, "90", "OFF", ""}, {10, "90", "ON", ""}, {5, "90", "ON", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " " + c.light + " " + c.illum);
        EXPECT_EQ(zelkova::LightCommandAfterRead(c.channels, c.light, c.illum), c.command);
    }
}

TEST(LightWriteBack, SettingsByChannelCount) {
    // One value set serves all the cases. The two channels hold different texts, so a write taken
    // from the wrong channel shows up.
    zelkova::LightValues v;
    v.wavelength0 = "640";
    v.aliasName0 = "INTERNAL";
    v.wavelength1 = "700";
    v.aliasName1 = "90";
    struct Case {
        int channels;
        std::optional<int> light1;
        std::optional<int> light10;
        std::vector<ParamWrite> writes;
    };
    // An empty option leaves out the LIGHT_CTL write but not the others. With one channel,
    // WAVELENGTH carries the second channel's 700 under the same key that carries 640 with none.
    // Ten channels write only the light word, from light10Option, so 10 gives 30S_W and the
    // light1Option of 1 is ignored.
    const Case cases[] = {
        {0, 1, 3, {{"WAVELENGTH", 0, "640"}, {"XLIGHTCHANNEL_0_ALIASNAME", 0, "INTERNAL"}}},
        {1, 1, {}, {{"LIGHT_CTL", 0, "90"}, {"WAVELENGTH", 0, "700"}, {"XLIGHTCHANNEL_1_ALIASNAME", 0, "90"}}},
        {1, 0, {}, {{"LIGHT_CTL", 0, "OFF"}, {"WAVELENGTH", 0, "700"}, {"XLIGHTCHANNEL_1_ALIASNAME", 0, "90"}}},
        {1, {}, {}, {{"WAVELENGTH", 0, "700"}, {"XLIGHTCHANNEL_1_ALIASNAME", 0, "90"}}},
        {10, 1, 10, {{"LIGHT_CTL", 0, "30S_W"}}},
        {10, 1, {}, {}},
        {7, 1, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        // The count and both options are set anew on each pass, so no choice carries over from the
        // row before.
        v.channels = c.channels;
        v.light1Option = c.light1;
        v.light10Option = c.light10;
        // Comparing vectors checks order as well as content, so LIGHT_CTL has to come ahead of the
        // wavelength and alias.
        EXPECT_EQ(zelkova::LightWrites(v), c.writes);
    }
}

}  // namespace
