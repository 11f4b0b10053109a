// BSTR, VARIANT and SAFEARRAY behaviour that the automation interfaces rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/com/errorinfo.h"
#include "platform/com/textarray.h"
#include "platform/com/variant.h"

using nvcom::Bstr;
using nvcom::Variant;

// Pins down how text, variant, array and thread error values behave when they are converted,
// copied and handed between owners. The conversion tests are table driven: a row gives an input
// and the expected result code and value, and one loop runs them all. The ownership tests change
// or destroy the source before reading the copy, so shared storage would show up as a wrong text.
// Call order matters in the array tests, since a locked array must be unlocked before it can be
// destroyed and a taken array is gone afterwards.
TEST(Bstr, NullAndEmptyStayApartAndBytesTravelUnchanged) {
    Bstr null;
    Bstr empty("");
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.length(), 0u);

    // The explicit length keeps the zero byte and what follows it; built from the literal alone,
    // the string would end after "a".
    const std::string raw("a\0b\xE9\xFF", 5);
    Bstr b(raw);
    EXPECT_EQ(b.length(), 5u);
    EXPECT_EQ(b.str(), raw);
    Bstr copy = b;
    EXPECT_NE(copy.get(), b.get());
    EXPECT_EQ(copy.str(), raw);
    EXPECT_EQ(b.get()[5], '\0') << "terminated so it can be read as a C string";
}

// One conversion and its outcome. When hr is a failure the loop never reads expect, so such rows
// leave it as an empty Variant.
struct ChangeCase {
    const char* name;
    Variant in;
    VARTYPE to;
    HRESULT hr;
    Variant expect;
};

TEST(Variant, ChangeTypeFollowsAutomationRules) {
    const ChangeCase cases[] = {
        {"text to long", Variant("12"), VT_I4, S_OK, Variant(12)},
        {"padded text to long", Variant(" -7 "), VT_I4, S_OK, Variant(-7)},
        {"half rounds to even (down)", Variant(2.5), VT_I4, S_OK, Variant(2)},
        {"half rounds to even (up)", Variant(3.5), VT_I4, S_OK, Variant(4)},
        {"negative half", Variant(-2.5), VT_I4, S_OK, Variant(-2)},
        {"word text", Variant("abc"), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
        {"too big for short", Variant(70000), VT_I2, DISP_E_OVERFLOW, Variant()},
        {"long to text", Variant(-42), VT_BSTR, S_OK, Variant("-42")},
        {"double to text", Variant(0.25), VT_BSTR, S_OK, Variant("0.25")},
        {"bool to text", Variant(true), VT_BSTR, S_OK, Variant("True")},
        {"empty to text", Variant(), VT_BSTR, S_OK, Variant("")},
        {"empty to long", Variant(), VT_I4, S_OK, Variant(0)},
        {"text to bool", Variant("false"), VT_BOOL, S_OK, Variant(false)},
        {"number to bool", Variant(5), VT_BOOL, S_OK, Variant(true)},
        {"text to double", Variant("1e3"), VT_R8, S_OK, Variant(1000.0)},
    };
    for (const ChangeCase& c : cases) {
        Variant out;
        HRESULT hr = VariantChangeType(&out, &c.in, 0, c.to);
        EXPECT_EQ(hr, c.hr) << c.name;
        if (FAILED(hr)) continue;
        // The type must be checked before the texts: a long 12 and the text "12" both read as
        // "12", so the comparison below could not tell them apart.
        ASSERT_EQ(out.vt, c.to) << c.name;
        std::string got, want;
        ASSERT_TRUE(nvcom::variantToString(out, &got));
        ASSERT_TRUE(nvcom::variantToString(c.expect, &want));
        EXPECT_EQ(got, want) << c.name;
    }
}

// A date holding days since 1899-12-30 and the time of day as the fraction.
Variant dateValue(double days) {
    Variant v;
    v.vt = VT_DATE;
    v.date = days;
    return v;
}

TEST(Variant, DateToTextWritesMonthDayYearAndTwelveHourTime) {
    // 25805 seconds of 86400, about 0.2987 of a day; adding 0.5 moves it twelve hours on, to
    // 7:10:05 PM.
    constexpr double kSevenTenFive = (7 * 3600 + 10 * 60 + 5) / 86400.0;
    // For a negative date the whole part picks the day and the size of the fraction the time:
    // -1.25 is day -1 (12/29/1899) plus a quarter of a day, 6:00 AM. Times round to whole seconds
    // before the day is settled, so 86399.6 seconds becomes 86400 and carries into the next date,
    // which then prints without a time.
    const struct {
        const char* name;
        double days;
        HRESULT hr;
        const char* text;
    } cases[] = {
        {"date and morning time", 46370 + kSevenTenFive, S_OK, "12/14/2026 7:10:05 AM"},
        {"afternoon", 46370 + kSevenTenFive + 0.5, S_OK, "12/14/2026 7:10:05 PM"},
        {"midnight gives the date alone", 46370, S_OK, "12/14/2026"},
        {"noon is 12 PM", 36585.5, S_OK, "2/29/2000 12:00:00 PM"},
        {"a second after midnight is 12 AM", 2 + 1 / 86400.0, S_OK, "1/1/1900 12:00:01 AM"},
        {"day 0 gives the time alone", kSevenTenFive, S_OK, "7:10:05 AM"},
        {"zero is midnight", 0, S_OK, "12:00:00 AM"},
        {"half a second rounds up to the next day", 46370 + (86400 - 0.4) / 86400.0, S_OK, "12/15/2026"},
        {"before the epoch the fraction still counts forward", -1.25, S_OK, "12/29/1899 6:00:00 AM"},
        {"first day", -657434, S_OK, "1/1/100"},
        {"last day", 2958465, S_OK, "12/31/9999"},
        {"after the last day", 2958466, E_INVALIDARG, nullptr},
        {"before the first day", -657435.5, E_INVALIDARG, nullptr},
        {"not a number", std::nan(""), E_INVALIDARG, nullptr},
    };
    for (const auto& c : cases) {
        Variant out;
        const Variant in = dateValue(c.days);
        EXPECT_EQ(VariantChangeType(&out, &in, 0, VT_BSTR), c.hr) << c.name;
        // Rows that expect a failure have no text, and out holds nothing to compare for them.
        if (!c.text) continue;
        ASSERT_EQ(out.vt, VT_BSTR) << c.name;
        EXPECT_EQ(nvcom::toString(out.bstrVal), c.text) << c.name;
    }
}

TEST(Variant, CopyOwnsItsTextAndByRefIsFollowed) {
    Variant a("camera");
    Variant b = a;
    ASSERT_EQ(b.vt, VT_BSTR);
    EXPECT_NE(a.bstrVal, b.bstrVal);
    // Clearing the source first means b can only still read "camera" if it holds its own text.
    a.clear();
    EXPECT_EQ(nvcom::toString(b.bstrVal), "camera");

    LONG target = 31;
    VARIANT ref;
    VariantInit(&ref);
    // With VT_BYREF the variant stores only the address of target, so target must outlive it and
    // ref has nothing to free.
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &target;
    Variant copy;
    ASSERT_EQ(VariantCopyInd(&copy, &ref), S_OK);
    EXPECT_EQ(copy.vt, VT_I4);
    EXPECT_EQ(copy.lVal, 31);
}

TEST(SafeArray, TwoDimensionsAreColumnMajorWithTheirBounds) {
    SAFEARRAYBOUND b[2] = {{3, 1}, {2, 0}};  // first dimension 1..3, second 0..1
    SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, b);
    ASSERT_NE(psa, nullptr);
    for (LONG j = 0; j <= 1; ++j)
        for (LONG i = 1; i <= 3; ++i) {
            LONG idx[2] = {i, j};
            // The value spells out its indices, so 21 is the element at i = 2, j = 1.
            LONG v = i * 10 + j;
            ASSERT_EQ(SafeArrayPutElement(psa, idx, &v), S_OK);
        }
    LONG* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
    // The first index varies fastest, so the offset is (i - 1) + 3 * j: element (2, 1) lies at 1 +
    // 3 = 4, where 21 is expected.
    const LONG expected[6] = {10, 20, 30, 11, 21, 31};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(data[k], expected[k]) << k;
    // The refused call must leave the array intact, because the rest of the test goes on using it.
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED) << "a locked array must not go";
    SafeArrayUnaccessData(psa);

    LONG lb, ub;
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lb), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
    EXPECT_EQ(lb, 1);
    EXPECT_EQ(ub, 3);
    // Dimensions are numbered from 1, so 3 is one past the last of this array.
    EXPECT_EQ(SafeArrayGetUBound(psa, 3, &ub), DISP_E_BADINDEX);
    // The first index is 0 while that dimension starts at 1; the second index is in range.
    LONG outside[2] = {0, 0};
    LONG v = 0;
    EXPECT_EQ(SafeArrayGetElement(psa, outside, &v), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, TextElementsAreCopiedInAndOut) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(psa, nullptr);
    Bstr first("first");
    LONG i0 = 0;
    // For a text element the BSTR itself is passed, not the address of a variable holding it as
    // with the numbers above.
    ASSERT_EQ(SafeArrayPutElement(psa, &i0, first.get()), S_OK);
    first = Bstr("changed");
    BSTR out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(psa, &i0, &out), S_OK);
    EXPECT_EQ(nvcom::toString(out), "first");
    // Each text read from the array is a fresh copy that the caller has to free.
    SysFreeString(out);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    // Destroying the original before reading shows that SafeArrayCopy duplicated the texts and not
    // just their pointers.
    SafeArrayDestroy(psa);
    ASSERT_EQ(SafeArrayGetElement(copy, &i0, &out), S_OK);
    EXPECT_EQ(nvcom::toString(out), "first");
    SysFreeString(out);
    LONG i1 = 1;
    ASSERT_EQ(SafeArrayGetElement(copy, &i1, &out), S_OK);
    EXPECT_EQ(out, nullptr) << "an unset text element is null";
    SafeArrayDestroy(copy);
}

TEST(SafeArray, TakenTextsComeInOrderAndOnlyFromATextVector) {
    SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 1, 3);
    ASSERT_NE(texts, nullptr);
    const Bstr com1("COM1"), com3("COM3");
    // The vector starts at 1, so its elements are 1 to 3; element 2 is left unset and must come
    // back as "".
    LONG at = 1;
    ASSERT_EQ(SafeArrayPutElement(texts, &at, com1.get()), S_OK);
    at = 3;
    ASSERT_EQ(SafeArrayPutElement(texts, &at, com3.get()), S_OK);
    // takeStrings destroys the array, so there is no SafeArrayDestroy here and texts must not be
    // used again.
    EXPECT_EQ(nvcom::takeStrings(texts), (std::vector<std::string>{"COM1", "", "COM3"}));
    EXPECT_TRUE(nvcom::takeStrings(nullptr).empty());
    EXPECT_TRUE(nvcom::takeStrings(SafeArrayCreateVector(VT_I4, 0, 2)).empty()) << "numbers are no texts";
}

TEST(SafeArray, ImpossibleSizesAreRefused) {
    // 0x10000 * 0x10000 is 2^32 elements, which wraps to 0 in a 32-bit count; an unchecked product
    // would look like a tiny array.
    SAFEARRAYBOUND huge[2] = {{0x10000, 0}, {0x10000, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 2, huge), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, huge), nullptr);
    // One dimension of 65536 elements is a possible size, so here it is the type code that gets
    // refused.
    EXPECT_EQ(SafeArrayCreate(static_cast<VARTYPE>(99), 1, huge), nullptr);
}

TEST(ErrorInfo, BelongsToTheThreadAndIsTakenOnce) {
    nvcom::ComPtr<ICreateErrorInfo> cei;
    ASSERT_EQ(CreateErrorInfo(cei.put()), S_OK);
    cei->SetDescription("Timed out waiting for 3 lines");
    cei->SetSource("Tamsyn.DvLineQueue.1");
    SetErrorInfo(0, cei.as<IErrorInfo>().get());

    // Starts as true so that the false checked below must have been written by the other thread.
    // That thread has to ask first: once this one has taken the error there would be nothing left
    // to see from anywhere.
    bool otherSaw = true;
    std::thread([&] { otherSaw = nvcom::takeErrorInfo(nullptr); }).join();
    EXPECT_FALSE(otherSaw);

    nvcom::ErrorDetails d;
    ASSERT_TRUE(nvcom::takeErrorInfo(&d));
    EXPECT_EQ(d.description, "Timed out waiting for 3 lines");
    EXPECT_EQ(d.source, "Tamsyn.DvLineQueue.1");
    EXPECT_FALSE(nvcom::takeErrorInfo(&d)) << "taking clears it";
}
