// The grade and measurement value objects: each keeps its own copy of one field group of a
// verification block and turns its bytes into numbers.
#include <cmath>

#include "tamsyn/IDvReportValues.h"
#include "tamsyn/tests/tamsyn_reports_testing.h"

using namespace tamsyntest;

namespace {

// Copies the value in the machine's own byte order through memcpy, so p may point at any byte of a
// group without having to be aligned for a LONG.
void putLong(BYTE* p, LONG v) { std::memcpy(p, &v, 4); }

// Unpacks a one-dimensional SAFEARRAY after checking its element type and its bounds 0 to 9. The
// checks are EXPECTs because a function that returns a value cannot use ASSERT.
template <class T>
std::vector<T> arrayOf(const VARIANT& v, VARTYPE expected) {
    EXPECT_EQ(v.vt, VT_ARRAY | expected);
    // On a wrong type parray may not be an array at all, so nothing below may touch it. The caller
    // gets an empty vector, and the test has already been marked as failed above.
    if (v.vt != (VT_ARRAY | expected)) return {};
    EXPECT_EQ(SafeArrayGetDim(v.parray), 1u);
    // Both start at -1, a value neither check accepts, so a bounds call that fails without writing
    // cannot pass for a good one.
    LONG lb = -1, ub = -1;
    SafeArrayGetLBound(v.parray, 1, &lb);
    SafeArrayGetUBound(v.parray, 1, &ub);
    EXPECT_EQ(lb, 0);
    EXPECT_EQ(ub, 9);
    return elements<T>(v.parray);
}

class ReportsValues : public Registered {};

}  // namespace

// The layout tested: byte 0 is the grade, byte 1 the average in tenths, five LONG counts start at
// offset 4, and bytes 24 to 26 hold the range test settings.
TEST_F(ReportsValues, DistributionGroupReadsSignedBytesAndCounts) {
    BYTE g[28] = {};
    g[0] = 0xFF;  // grade -1
    g[1] = 0xFF;  // average -0.1
    // Each count differs from the others, so a getter reading a neighbour's offset is caught: i =
    // 1 puts 2001 at offset 8, which BCount must return.
    for (int i = 0; i < 5; ++i) putLong(g + 4 + 4 * i, 1000 * (i + 1) + i);
    g[24] = 1;
    // 0x80 is -128 as a signed byte; read as unsigned it would come out as 128.
    g[25] = 0x80;
    g[26] = 2;
    ComPtr<IDistributionValue> d;
    ASSERT_EQ(tamsyn::MakeDistributionValue(g, d.put()), S_OK);
    ASSERT_TRUE(d);
    LONG l = 0;
    double avg = 0;
    ASSERT_EQ(d->get_Grade(&l), S_OK);
    EXPECT_EQ(l, -1);
    ASSERT_EQ(d->get_Average(&avg), S_OK);
    EXPECT_DOUBLE_EQ(avg, -1 * 0.1);
    d->get_ACount(&l);
    EXPECT_EQ(l, 1000);
    d->get_BCount(&l);
    EXPECT_EQ(l, 2001);
    d->get_CCount(&l);
    EXPECT_EQ(l, 3002);
    d->get_DCount(&l);
    EXPECT_EQ(l, 4003);
    d->get_FCount(&l);
    EXPECT_EQ(l, 5004);
    d->get_RangeTestEnabled(&l);
    EXPECT_EQ(l, 1);
    d->get_LowGoodRange(&l);
    EXPECT_EQ(l, -128);
    d->get_LowFairRange(&l);
    EXPECT_EQ(l, 2);

    // Changing the buffer alone does not reach the object; the new average, 3.5, arrives only with
    // the fill that follows, which takes the buffer's address as an integer.
    g[1] = 35;
    ASSERT_EQ(d->_SetFromData(reinterpret_cast<LONG_PTR>(g)), S_OK) << "the last fill wins";
    d->get_Average(&avg);
    EXPECT_DOUBLE_EQ(avg, 35 * 0.1);
    EXPECT_EQ(d->_SetFromData(0), E_POINTER);
    d->get_Average(&avg);
    EXPECT_DOUBLE_EQ(avg, 35 * 0.1) << "a refused fill keeps the copy";
}

// Both numbers are the stored LONG divided by (scale * 100), with the scale a signed byte at
// offset 0, the value at offset 4 and the average at offset 8. Scale 10 with 12345 gives 12345 /
// 1000 = 12.345.
TEST_F(ReportsValues, MeasurementDividesByScaleTimesHundredAndScaleZeroIsNaN) {
    struct Case {
        signed char scale;
        LONG value, average;
        double expValue, expAverage;
    };
    // The rows cover both ends of the scale and of LONG. A negative scale flips the sign: -250 /
    // -100 = 2.5. EXPECT_DOUBLE_EQ treats -0.0 and 0.0 as equal, so the sign of the zero average
    // is not checked.
    const Case cases[] = {
        {1, 250, 12345, 2.5, 123.45},    {-1, 250, -250, -2.5, 2.5},          {10, 12345, 7, 12.345, 0.007},
        {-128, 128, 0, -0.01, -0.0},     {127, 0x7FFFFFFF, -0x7FFFFFFF - 1, 2147483647.0 / 12700, -2147483648.0 / 12700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << int(c.scale) << " value " << c.value);
        BYTE g[12] = {};
        g[0] = static_cast<BYTE>(c.scale);
        g[1] = g[2] = g[3] = 0xEE;  // reserved bytes are not read
        putLong(g + 4, c.value);
        putLong(g + 8, c.average);
        ComPtr<IScaledValue> s;
        ASSERT_EQ(tamsyn::MakeScaledValue(g, s.put()), S_OK);
        double v = 0, a = 0;
        ASSERT_EQ(s->get_Value(&v), S_OK);
        ASSERT_EQ(s->get_Average(&a), S_OK);
        EXPECT_DOUBLE_EQ(v, c.expValue);
        EXPECT_DOUBLE_EQ(a, c.expAverage);
    }
    // No scale: no value, and no division fault either.
    for (LONG value : {0, 5, -5}) {
        // The nonzero values matter here: plain floating-point division of 5 by zero would give
        // infinity, and only 0 / 0 gives NaN, yet NaN is expected for all three.
        BYTE g[12] = {};
        putLong(g + 4, value);
        putLong(g + 8, value);
        ComPtr<IScaledValue> s;
        ASSERT_EQ(tamsyn::MakeScaledValue(g, s.put()), S_OK);
        double v = 0, a = 0;
        ASSERT_EQ(s->get_Value(&v), S_OK);
        ASSERT_EQ(s->get_Average(&a), S_OK);
        EXPECT_TRUE(std::isnan(v)) << value;
        EXPECT_TRUE(std::isnan(a)) << value;
    }
}

TEST_F(ReportsValues, StatusGroupReadsItsFiveCounts) {
    // Needs no initializer, since the five LONGs fill all 20 bytes.
    BYTE g[20];
    const LONG want[5] = {-1, 10, 7, 2, 1};
    for (int i = 0; i < 5; ++i) putLong(g + 4 * i, want[i]);
    ComPtr<IStatusValue> s;
    ASSERT_EQ(tamsyn::MakeStatusValue(g, s.put()), S_OK);
    LONG got[5] = {};
    s->get_CurrentStatus(&got[0]);
    s->get_TotalCount(&got[1]);
    s->get_GoodCount(&got[2]);
    s->get_FairCount(&got[3]);
    s->get_PoorCount(&got[4]);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

TEST_F(ReportsValues, ScanGroupsAlwaysHoldTenElementsFromIndexZero) {
    BYTE grade[16];
    // Scan 3 holds 0xFF and must read as -1, while every other scan holds its own index, which
    // shows up any shift or swap.
    for (int i = 0; i < 10; ++i) grade[i] = static_cast<BYTE>(i == 3 ? 0xFF : i);
    grade[10] = 1;
    grade[11] = 0xFE;
    grade[12] = 3;
    // Filler behind the last field; no expected value below depends on it.
    grade[13] = grade[14] = grade[15] = 0x77;
    ComPtr<IANSIGradeValue> g;
    ASSERT_EQ(tamsyn::MakeANSIGradeValue(grade, g.put()), S_OK);
    Variant gv;
    ASSERT_EQ(g->get_Grade(&gv), S_OK);
    const std::vector<LONG> grades = arrayOf<LONG>(gv, VT_I4);
    EXPECT_EQ(grades, (std::vector<LONG>{0, 1, 2, -1, 4, 5, 6, 7, 8, 9}));
    LONG l = 0;
    g->get_RangeTestEnabled(&l);
    EXPECT_EQ(l, 1);
    g->get_LowGoodRange(&l);
    EXPECT_EQ(l, -2);
    g->get_LowFairRange(&l);
    EXPECT_EQ(l, 3);

    struct Case {
        signed char scale;
        std::vector<double> want;
    };
    // Unlike the single measurement, the scan values are divided by the scale alone, without the
    // factor 100: 503 with scale 10 is 50.3, and with scale -1 it is -503.
    std::vector<double> tenths, negated;
    for (int i = 0; i < 10; ++i) {
        tenths.push_back((500 + i) / 10.0);
        negated.push_back(-(500 + i) / 1.0);
    }
    for (const Case& c : {Case{10, tenths}, Case{-1, negated}}) {
        BYTE s[44] = {};
        s[0] = static_cast<BYTE>(c.scale);
        for (int i = 0; i < 10; ++i) putLong(s + 4 + 4 * i, 500 + i);
        ComPtr<IANSIScaledValue> a;
        ASSERT_EQ(tamsyn::MakeANSIScaledValue(s, a.put()), S_OK);
        Variant v;
        ASSERT_EQ(a->get_Value(&v), S_OK);
        const std::vector<double> got = arrayOf<double>(v, VT_R8);
        // Has to stop the test here, because arrayOf may return an empty vector and the loop below
        // indexes ten elements.
        ASSERT_EQ(got.size(), 10u);
        for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(got[i], c.want[i]) << "scale " << int(c.scale) << " scan " << i;
    }
    // The scale stays 0 and only scan 1, at offset 8, is nonzero; all ten elements must still be
    // NaN.
    BYTE noScale[44] = {};
    putLong(noScale + 8, 7);
    ComPtr<IANSIScaledValue> a;
    ASSERT_EQ(tamsyn::MakeANSIScaledValue(noScale, a.put()), S_OK);
    Variant v;
    ASSERT_EQ(a->get_Value(&v), S_OK);
    for (double d : arrayOf<double>(v, VT_R8)) EXPECT_TRUE(std::isnan(d));
}

TEST_F(ReportsValues, EachObjectKeepsItsOwnCopyOfTheGroup) {
    BYTE g[28] = {};
    g[0] = 2;
    ComPtr<IDistributionValue> a, b;
    ASSERT_EQ(tamsyn::MakeDistributionValue(g, a.put()), S_OK);
    g[0] = 4;  // the group changes after the first object was made
    ASSERT_EQ(tamsyn::MakeDistributionValue(g, b.put()), S_OK);
    // An object that had kept the pointer instead of the bytes would now report grade 0x55, which
    // is 85.
    std::memset(g, 0x55, sizeof g);
    EXPECT_FALSE(nvcom::sameObject(a.get(), b.get()));
    // Releasing the first object must leave the second one's data intact.
    a.reset();
    LONG grade = 0;
    ASSERT_EQ(b->get_Grade(&grade), S_OK);
    EXPECT_EQ(grade, 4);
}

// Uses plain TEST rather than the Registered fixture. The factories report S_OK even when they
// make nothing, so a caller has to check the returned pointer as well as the HRESULT.
TEST(ReportsValuesUnregistered, AFactoryWhoseObjectCannotBeMadeGivesNoObjectAndNoFailure) {
    // 44 bytes is the size of the largest group, so one buffer is long enough for all five
    // factories.
    const BYTE g[44] = {};
    // The pointer starts as a non-null dummy that is never dereferenced, so the null checked
    // afterwards must have been written by the factory.
    IDistributionValue* d = reinterpret_cast<IDistributionValue*>(1);
    EXPECT_EQ(tamsyn::MakeDistributionValue(g, &d), S_OK);
    EXPECT_EQ(d, nullptr);
    IScaledValue* s = reinterpret_cast<IScaledValue*>(1);
    EXPECT_EQ(tamsyn::MakeScaledValue(g, &s), S_OK);
    EXPECT_EQ(s, nullptr);
    IStatusValue* st = reinterpret_cast<IStatusValue*>(1);
    EXPECT_EQ(tamsyn::MakeStatusValue(g, &st), S_OK);
    EXPECT_EQ(st, nullptr);
    IANSIScaledValue* as = reinterpret_cast<IANSIScaledValue*>(1);
    EXPECT_EQ(tamsyn::MakeANSIScaledValue(g, &as), S_OK);
    EXPECT_EQ(as, nullptr);
    IANSIGradeValue* ag = reinterpret_cast<IANSIGradeValue*>(1);
    EXPECT_EQ(tamsyn::MakeANSIGradeValue(g, &ag), S_OK);
    EXPECT_EQ(ag, nullptr);
}

TEST_F(ReportsValues, DispatchIdentifiersAndInterfacesOfEveryClass) {
    struct Member {
        const char* name;
        DISPID id;
    };
    struct Class {
        CLSID clsid;
        IID iid;
        std::vector<Member> members;
    };
    // The identifiers are set per class, not shared by name: _SetFromData is 8, 3 or 1 depending
    // on the class. Clients that bind by number depend on them staying as they are.
    const Class classes[] = {
        {CLSID_DistributionValue, IID_IDistributionValue,
         {{"Grade", 1}, {"Average", 2}, {"ACount", 3}, {"BCount", 4}, {"CCount", 5}, {"DCount", 6}, {"FCount", 7},
          {"_SetFromData", 8}, {"RangeTestEnabled", 9}, {"LowGoodRange", 10}, {"LowFairRange", 11}}},
        {CLSID_ScaledValue, IID_IScaledValue, {{"Value", 1}, {"Average", 2}, {"_SetFromData", 3}}},
        {CLSID_StatusValue, IID_IStatusValue,
         {{"_SetFromData", 1}, {"CurrentStatus", 2}, {"TotalCount", 3}, {"GoodCount", 4}, {"FairCount", 5},
          {"PoorCount", 6}}},
        {CLSID_ANSIScaledValue, IID_IANSIScaledValue, {{"_SetFromData", 1}, {"Value", 2}}},
        {CLSID_ANSIGradeValue, IID_IANSIGradeValue,
         {{"_SetFromData", 1}, {"Grade", 2}, {"RangeTestEnabled", 3}, {"LowGoodRange", 4}, {"LowFairRange", 5}}},
    };
    for (const Class& c : classes) {
        ComPtr<IDispatch> d = create<IDispatch>(c.clsid);
        ASSERT_TRUE(d);
        for (const Member& m : c.members) {
            // -99 is no identifier in the table, so a lookup that leaves id unwritten fails the
            // comparison.
            DISPID id = -99;
            const char* name = m.name;
            EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK) << m.name;
            EXPECT_EQ(id, m.id) << m.name;
        }
        ComPtr<IUnknown> own, other;
        EXPECT_EQ(d->QueryInterface(c.iid, own.putVoid()), S_OK);
        EXPECT_EQ(d->QueryInterface(ISupportErrorInfo::IID_, other.putVoid()), E_NOINTERFACE)
            << "value objects carry no error information";
    }
    // A late-bound read gives what the table gives.
    BYTE g[12] = {1, 0, 0, 0};
    putLong(g + 4, 250);
    ComPtr<IScaledValue> s;
    ASSERT_EQ(tamsyn::MakeScaledValue(g, s.put()), S_OK);
    Variant v;
    // Goes through the name lookup and Invoke instead of the getter, and must deliver the same 250
    // / (1 * 100) = 2.5 as a VT_R8.
    ASSERT_EQ(nvcom::invokeByName(s.get(), "Value", DISPATCH_PROPERTYGET, {}, &v), S_OK);
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_DOUBLE_EQ(v.dblVal, 2.5);
}
