// Font objects: the description a control's Font property carries, read and written early-bound
// and late-bound, copied by Clone, and refused when it cannot describe a font.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/com/olefont.h"

namespace {

// A failed creation is recorded with EXPECT, because gtest's ASSERT macros cannot stand in a
// function that returns a value. The caller then still gets the pointer as the call left it.
nvcom::ComPtr<IFontDisp> makeFont(const char* name, double size, SHORT weight) {
    nvcom::FONTDESC desc;
    desc.lpstrName = name;
    desc.sizePoints = size;
    desc.sWeight = weight;
    nvcom::ComPtr<IFontDisp> font;
    EXPECT_EQ(nvcom::OleCreateFontIndirect(&desc, IFontDisp::IID_, font.putVoid()), S_OK);
    return font;
}

}  // namespace

TEST(OleFont, DescriptionReadsBackByNameAndByDispatchId) {
    nvcom::FONTDESC desc;
    desc.lpstrName = "ARIAL";
    // Six decimals go in so that the rounding shows: scaled by 10000 this is 191234.56, which
    // rounds to 191235 and reads back as 19.1235. Cutting off the rest instead would give 19.1234.
    desc.sizePoints = 19.123456;
    desc.sWeight = nvcom::FW_BOLD;
    desc.fItalic = TRUE;
    desc.sCharset = 2;
    nvcom::ComPtr<IDispatch> disp;
    ASSERT_EQ(nvcom::OleCreateFontIndirect(&desc, IDispatch::IID_, disp.putVoid()), S_OK);

    const struct {
        DISPID id;
        nvcom::Variant want;
    } props[] = {
        {0, nvcom::Variant("ARIAL")},
        {2, nvcom::Variant(19.1235)},  // four decimals kept
        {3, nvcom::Variant(true)},
        {4, nvcom::Variant(true)},
        {5, nvcom::Variant(false)},
        {6, nvcom::Variant(false)},
        {7, nvcom::Variant(static_cast<SHORT>(700))},
        {8, nvcom::Variant(static_cast<SHORT>(2))},
    };
    for (const auto& p : props) {
        nvcom::Variant got;
        ASSERT_EQ(nvcom::invokeById(disp.get(), p.id, DISPATCH_PROPERTYGET, {}, &got), S_OK) << p.id;
        // Both sides are turned into text, so one comparison serves strings, numbers and Booleans,
        // and the types inside the two variants need not be the same.
        std::string g, w;
        ASSERT_TRUE(nvcom::variantToString(got, &g));
        ASSERT_TRUE(nvcom::variantToString(p.want, &w));
        EXPECT_EQ(g, w) << "dispatch id " << p.id;
    }
    // A late-bound put reaches the same object.
    ASSERT_EQ(nvcom::invokeByName(disp.get(), "Bold", DISPATCH_PROPERTYPUT, {nvcom::Variant(false)}, nullptr), S_OK);
    nvcom::ComPtr<IFontDisp> font;
    ASSERT_EQ(disp->QueryInterface(IFontDisp::IID_, font.putVoid()), S_OK);
    nvcom::FontInfo info;
    ASSERT_TRUE(nvcom::GetFontInfo(font.get(), &info));
    // Clearing Bold moved the weight from 700 to normal and left the italic setting as it was.
    EXPECT_EQ(info.weight, nvcom::FW_NORMAL);
    EXPECT_TRUE(info.italic);
}

// Bold is no separate setting but a reading of the weight. The limit lies between 550 and 551, so
// the cases take both of its sides.
TEST(OleFont, BoldFollowsTheWeightBothWays) {
    const struct {
        SHORT weight;
        bool bold;
    } cases[] = {{400, false}, {550, false}, {551, true}, {700, true}, {900, true}};
    for (const auto& c : cases) {
        auto font = makeFont("Verdana", 9, c.weight);
        VARIANT_BOOL bold = VARIANT_FALSE;
        ASSERT_EQ(font->get_Bold(&bold), S_OK);
        EXPECT_EQ(bold != VARIANT_FALSE, c.bold) << c.weight;
    }
    // Setting Bold overwrites the weight and does not remember the earlier one: 300 becomes 700,
    // and clearing Bold then gives 400, not 300 again.
    auto font = makeFont("Verdana", 9, 300);
    SHORT weight = 0;
    font->put_Bold(VARIANT_TRUE);
    font->get_Weight(&weight);
    EXPECT_EQ(weight, 700);
    font->put_Bold(VARIANT_FALSE);
    font->get_Weight(&weight);
    EXPECT_EQ(weight, 400);
}

TEST(OleFont, CloneIsAnIndependentCopy) {
    auto font = makeFont("ARIAL", 19, 700);
    font->put_Underline(VARIANT_TRUE);
    nvcom::ComPtr<IFontDisp> copy;
    ASSERT_EQ(font->Clone(copy.put()), S_OK);
    ASSERT_NE(copy.get(), font.get());
    // Only the copy is resized, after cloning, so a size shared by the two objects would show as 9
    // in the original as well.
    copy->put_Size(9);
    nvcom::FontInfo original, cloned;
    ASSERT_TRUE(nvcom::GetFontInfo(font.get(), &original));
    ASSERT_TRUE(nvcom::GetFontInfo(copy.get(), &cloned));
    EXPECT_EQ(original.sizePoints, 19);
    EXPECT_EQ(cloned.sizePoints, 9);
    EXPECT_EQ(cloned.name, "ARIAL");
    EXPECT_TRUE(cloned.underline);
    EXPECT_EQ(cloned.weight, 700);
}

TEST(OleFont, ImpossibleDescriptionsAreRefused) {
    nvcom::FONTDESC wrongSize;
    wrongSize.cbSizeofstruct = 4;
    nvcom::FONTDESC negative;
    negative.sizePoints = -1;
    nvcom::FONTDESC infinite;
    infinite.sizePoints = INFINITY;
    nvcom::FONTDESC overflowing;  // finite, but not once scaled to four decimals
    overflowing.sizePoints = 1e308;
    nvcom::FONTDESC heavy;
    heavy.sWeight = 1001;
    for (const nvcom::FONTDESC* d : {&wrongSize, &negative, &infinite, &overflowing, &heavy}) {
        // The pointer starts non-null, so the null check below shows that a refused call clears
        // its output.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(nvcom::OleCreateFontIndirect(d, IFontDisp::IID_, &p), E_INVALIDARG);
        EXPECT_EQ(p, nullptr);
    }
    auto font = makeFont("", 10, 400);
    EXPECT_EQ(font->put_Size(NAN), E_INVALIDARG);
    // Scaled by 10000 this would be 1e312, past the largest double of about 1.8e308.
    EXPECT_EQ(font->put_Size(1e308), E_INVALIDARG);
    EXPECT_EQ(font->put_Weight(-1), E_INVALIDARG);
    double size = 0;
    font->get_Size(&size);
    EXPECT_EQ(size, 10) << "a refused size leaves the old one";
}
