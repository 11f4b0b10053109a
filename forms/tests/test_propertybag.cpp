#include <gtest/gtest.h>

#include "forms/propertybag.h"

using namespace nvforms;
using nvcom::Variant;

namespace {

Variant dateOf(double day) {
    Variant v;
    v.vt = VT_DATE;
    v.date = day;
    return v;
}

Variant nullValue() {
    Variant v;
    v.vt = VT_NULL;
    return v;
}

TEST(PropertyBag, AValueEqualToItsDefaultIsNotStored) {
    struct Case {
        const char* name;
        Variant value, defaultValue;
        bool stored;
    } cases[] = {
        {"True against default True", Variant(true), Variant(true), false},
        {"False against default True", Variant(false), Variant(true), true},
        {"text equal", Variant("abc"), Variant("abc"), false},
        {"text differs by case", Variant("ABC"), Variant("abc"), true},
        {"empty text against empty default text", Variant(""), Variant(""), false},
        {"number of another kind, same value", Variant(SHORT(7)), Variant(7.0), false},
        {"True against -1", Variant(true), Variant(LONG(-1)), false},
        {"number against text", Variant(LONG(1)), Variant("1"), true},
        {"no default given", Variant(LONG(0)), Variant(), true},
        {"empty against no default", Variant(), Variant(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyBag bag;
        ASSERT_EQ(bag.WriteProperty("Prop", c.value, c.defaultValue), S_OK);
        EXPECT_EQ(bag.contains("Prop"), c.stored);
        const Variant back = bag.ReadProperty("Prop", c.defaultValue);
        EXPECT_TRUE(PropertyBag::sameValue(back, c.value));
    }
}

TEST(PropertyBag, WritingTheDefaultForgetsAStoredValue) {
    PropertyBag bag;
    bag.WriteProperty("ShowSentLines", Variant(false), Variant(true));
    EXPECT_EQ(bag.ReadProperty("showsentlines", Variant(true)).boolVal, VARIANT_FALSE);  // names fold case
    bag.WriteProperty("SHOWSENTLINES", Variant(true), Variant(true));
    EXPECT_FALSE(bag.contains("ShowSentLines"));
    EXPECT_EQ(bag.count(), 0);
}

TEST(PropertyBag, RefusesValuesTheSavedFormCannotHold) {
    PropertyBag bag;
    Variant array = Variant::fromArray(SafeArrayCreateVector(VT_I4, 0, 2), VT_I4);
    EXPECT_EQ(bag.WriteProperty("Arr", array), E_INVALIDARG);
    EXPECT_EQ(bag.WriteProperty("", Variant(LONG(1))), E_INVALIDARG);
    EXPECT_EQ(bag.count(), 0);
}

TEST(PropertyBag, SavedTextLoadsBackEveryKindAndEveryByte) {
    const std::string awkward("a=b\\c\r\nd\x01\x7F\xE9 \0end", 17);
    Variant one;
    one.vt = VT_UI1;
    one.bVal = 200;
    Variant single;
    single.vt = VT_R4;
    single.fltVal = 0.1f;
    struct Case {
        const char* name;
        Variant value;
    } cases[] = {
        {"Caption", Variant(std::string_view(awkward))},
        {"Odd=Name\\x", Variant("plain")},
        {"Count", Variant(LONG(-2147483647 - 1))},
        {"Small", Variant(SHORT(-32768))},
        {"Byte", one},
        {"Single", single},
        {"Ratio", Variant(0.1 + 0.2)},
        {"Tiny", Variant(5e-324)},
        {"When", dateOf(45000.75)},
        {"Flag", Variant(true)},
        {"Nothing", nullValue()},
        {"EmptyText", Variant("")},
    };
    PropertyBag bag;
    for (const Case& c : cases) ASSERT_EQ(bag.WriteProperty(c.name, c.value), S_OK) << c.name;
    const std::string text = bag.save();
    PropertyBag back;
    ASSERT_TRUE(back.load(text)) << text;
    EXPECT_EQ(back.count(), bag.count());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Variant v = back.ReadProperty(c.name);
        EXPECT_EQ(v.vt, c.value.vt);
        EXPECT_TRUE(PropertyBag::sameValue(v, c.value));
    }
    EXPECT_EQ(back.save(), text);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(std::size(cases)));
}

TEST(PropertyBag, MalformedTextIsRefusedAndLeavesTheBagAsItWas) {
    const char* bad[] = {
        "NoSeparator\n",
        "=I4:1\n",
        "Name=I9:1\n",
        "Name=I4:12x\n",
        "Name=I2:40000\n",
        "Name=BOOL:1\n",
        "Name=BSTR:bad\\q\n",
        "Name=BSTR:cut\\x4\n",
        "Name=EMPTY:x\n",
        "Name=R8:\n",
        "A=I4:1\na=I4:2\n",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        PropertyBag bag;
        bag.WriteProperty("Keep", Variant(LONG(5)));
        EXPECT_FALSE(bag.load(text));
        EXPECT_EQ(bag.count(), 1);
        EXPECT_EQ(bag.ReadProperty("Keep").lVal, 5);
    }
    PropertyBag bag;
    EXPECT_TRUE(bag.load("# saved by hand\r\n\r\nResultsMode=BOOL:-1\r\n"));
    EXPECT_EQ(bag.ReadProperty("ResultsMode", Variant(false)).boolVal, VARIANT_TRUE);
}

}  // namespace
