// Verification reports of every standard, made by cycle reports around records that the camera
// simulator encodes for every revision (and big-endian where a camera may send it): every member
// against the values the simulator was told to send, every revision gate at and below its
// revision, and the common members' offsets against a block of known words.
#include <cmath>
#include <functional>

#include "tamsyn/DvReportParts.h"
#include "tamsyn/IDvVerifyReport.h"
#include "tamsyn/tests/tamsyn_reports_testing.h"

using namespace tamsyntest;

namespace {

// The revision a reader writes into a record of this revision.
LONG stamped(uint32_t revision) { return revision == 103100000 ? 103000000 : static_cast<LONG>(revision); }

// What the fields of a group read as when the block of the revision ends before them: the
// simulator cuts every block to its revision's size, and 4-byte fields never straddle the cut.
struct Cut {
    size_t at;     // block offset of the group
    size_t limit;  // the revision's block size
    // A field counts as present only when its whole width lies inside the block. For a group at
    // 56, a 4-byte field at offset 4 ends at 64, so a limit of 64 keeps it and a limit of 60 makes
    // it read as zero.
    bool has(size_t offset, size_t width) const { return at + offset + width <= limit; }
};

// Works on a copy and zeroes the fields beyond the cut, so the caller's record keeps what was
// sent. The two leading bytes are followed by a gap, the five counts start at 4, 8, 12, 16 and 20,
// and the three range bytes sit at 24 to 26. The offsets here are relative to the group; Cut adds
// the group's place in the block.
camsim::DistributionValue cut(camsim::DistributionValue d, Cut c) {
    if (!c.has(0, 1)) d.grade = 0;
    if (!c.has(1, 1)) d.average10 = 0;
    // The pointers follow the order of the counts in the block, so index i stands for offset 4 + 4
    // * i. Reordering this list would zero the wrong count at a cut.
    int32_t* counts[5] = {&d.aCount, &d.bCount, &d.cCount, &d.dCount, &d.fCount};
    for (size_t i = 0; i < 5; ++i)
        if (!c.has(4 + 4 * i, 4)) *counts[i] = 0;
    if (!c.has(24, 1)) d.rangeTestEnabled = 0;
    if (!c.has(25, 1)) d.lowGoodRange = 0;
    if (!c.has(26, 1)) d.lowFairRange = 0;
    return d;
}
// The scale is one byte at 0 and the two numbers are longs at 4 and 8. A cut ahead of the scale
// leaves a scale of 0, which scaledExpect turns into NaN, while a cut just after the scale leaves
// a valid divisor and a number of 0.
camsim::ScaledValue cut(camsim::ScaledValue s, Cut c) {
    if (!c.has(0, 1)) s.scale = 0;
    if (!c.has(4, 4)) s.value = 0;
    if (!c.has(8, 4)) s.average = 0;
    return s;
}
// Five consecutive longs with no gap, 20 bytes in all, which is why a status group at 36 ends
// where the overall grade starts at 56.
camsim::StatusValue cut(camsim::StatusValue s, Cut c) {
    int32_t* f[5] = {&s.currentStatus, &s.totalCount, &s.goodCount, &s.fairCount, &s.poorCount};
    for (size_t i = 0; i < 5; ++i)
        if (!c.has(4 * i, 4)) *f[i] = 0;
    return s;
}
// One scale byte, a gap up to 4, then ten longs, one per scan. A block may end between two scans,
// so each is tested by itself: for a group at 524 and a limit of 536, scans 0 and 1 stay and the
// other eight become 0.
camsim::AnsiScaledValue cut(camsim::AnsiScaledValue s, Cut c) {
    if (!c.has(0, 1)) s.scale = 0;
    for (size_t i = 0; i < 10; ++i)
        if (!c.has(4 + 4 * i, 4)) s.value[i] = 0;
    return s;
}
// Thirteen single bytes without padding, so groups of this kind can follow each other at odd
// offsets, as the ANSI grades at 84, 97 and 110 do. Each byte is tested separately because the cut
// may fall at any of them.
camsim::AnsiGradeValue cut(camsim::AnsiGradeValue g, Cut c) {
    for (size_t i = 0; i < 10; ++i)
        if (!c.has(i, 1)) g.grade[i] = 0;
    if (!c.has(10, 1)) g.rangeTestEnabled = 0;
    if (!c.has(11, 1)) g.lowGoodRange = 0;
    if (!c.has(12, 1)) g.lowFairRange = 0;
    return g;
}

// The expected quotient, with NaN as the agreed answer for a zero divisor. The cast comes before
// the division so that the fraction is kept: -999 over 200 gives -4.995 and not -4.
double scaledExpect(int32_t value, int divisor) {
    return divisor == 0 ? std::nan("") : static_cast<double>(value) / divisor;
}
// NaN compares unequal to itself, so an expected NaN has to be tested with isnan; an equality
// check would fail even when the report answers correctly.
void expectNumber(double got, double want, const std::string& what) {
    if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << what;
    else EXPECT_DOUBLE_EQ(got, want) << what;
}

void expectValue(IDistributionValue* d, const camsim::DistributionValue& e, const std::string& what) {
    LONG l = 0;
    double avg = 0;
    d->get_Grade(&l);
    EXPECT_EQ(l, e.grade) << what;
    d->get_Average(&avg);
    // The record holds the average in tenths, so a sent -15 must read as -1.5.
    EXPECT_DOUBLE_EQ(avg, e.average10 * 0.1) << what;
    const int32_t counts[5] = {e.aCount, e.bCount, e.cCount, e.dCount, e.fCount};
    // The getters stand in the same order as the expected counts above, and the index in a failure
    // message names the pair: count 0 is A and count 4 is F.
    HRESULT (IDistributionValue::*getters[5])(LONG*) = {&IDistributionValue::get_ACount, &IDistributionValue::get_BCount,
                                                        &IDistributionValue::get_CCount, &IDistributionValue::get_DCount,
                                                        &IDistributionValue::get_FCount};
    for (int i = 0; i < 5; ++i) {
        (d->*getters[i])(&l);
        EXPECT_EQ(l, counts[i]) << what << " count " << i;
    }
    d->get_RangeTestEnabled(&l);
    EXPECT_EQ(l, e.rangeTestEnabled) << what;
    d->get_LowGoodRange(&l);
    EXPECT_EQ(l, e.lowGoodRange) << what;
    d->get_LowFairRange(&l);
    EXPECT_EQ(l, e.lowFairRange) << what;
}
// The divisor for both numbers is the scale times 100, so a scale of -2 divides by -200 and flips
// the sign. Value and average share that one scale, hence a zero scale makes both of them NaN.
void expectValue(IScaledValue* s, const camsim::ScaledValue& e, const std::string& what) {
    double v = 0, a = 0;
    s->get_Value(&v);
    s->get_Average(&a);
    expectNumber(v, scaledExpect(e.value, e.scale * 100), what + " value");
    expectNumber(a, scaledExpect(e.average, e.scale * 100), what + " average");
}
void expectValue(IStatusValue* s, const camsim::StatusValue& e, const std::string& what) {
    LONG l = 0;
    s->get_CurrentStatus(&l);
    EXPECT_EQ(l, e.currentStatus) << what;
    s->get_TotalCount(&l);
    EXPECT_EQ(l, e.totalCount) << what;
    s->get_GoodCount(&l);
    EXPECT_EQ(l, e.goodCount) << what;
    s->get_FairCount(&l);
    EXPECT_EQ(l, e.fairCount) << what;
    s->get_PoorCount(&l);
    EXPECT_EQ(l, e.poorCount) << what;
}
void expectValue(IANSIScaledValue* s, const camsim::AnsiScaledValue& e, const std::string& what) {
    Variant v;
    // A failed ASSERT leaves only this helper, not the test that called it. It is enough to keep
    // the array from being read when the variant does not hold one.
    ASSERT_EQ(s->get_Value(&v), S_OK);
    ASSERT_EQ(v.vt, VT_ARRAY | VT_R8) << what;
    const std::vector<double> got = elements<double>(v.parray);
    ASSERT_EQ(got.size(), 10u) << what;
    // Here the divisor is the scale itself, without the factor of 100 that IScaledValue has. A
    // scale of -5 turns a stored 10 into -2.
    for (int i = 0; i < 10; ++i) expectNumber(got[i], scaledExpect(e.value[i], e.scale), what + " scan " + std::to_string(i));
}
// The grades arrive as an array of longs although the record holds them as single bytes, so a
// negative grade such as -1 has to come through sign-extended and not as 255.
void expectValue(IANSIGradeValue* g, const camsim::AnsiGradeValue& e, const std::string& what) {
    Variant v;
    ASSERT_EQ(g->get_Grade(&v), S_OK);
    ASSERT_EQ(v.vt, VT_ARRAY | VT_I4) << what;
    const std::vector<LONG> got = elements<LONG>(v.parray);
    ASSERT_EQ(got.size(), 10u) << what;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], e.grade[i]) << what << " scan " << i;
    LONG l = 0;
    g->get_RangeTestEnabled(&l);
    EXPECT_EQ(l, e.rangeTestEnabled) << what;
    g->get_LowGoodRange(&l);
    EXPECT_EQ(l, e.lowGoodRange) << what;
    g->get_LowFairRange(&l);
    EXPECT_EQ(l, e.lowFairRange) << what;
}

// One member of a standard's interface: how to read it through the method table and by name, and
// what it must give for a record of a revision.
struct StandardMember {
    std::string name;
    // An identifier of 0 marks an entry that covers several members at once. The dispatch test
    // skips such entries, so their check has to look up the identifiers itself.
    DISPID id;
    // Called with the raw revision that was sent, not the one the reader stamps, because the size
    // of the block depends on what was sent.
    std::function<void(IUnknown* report, uint32_t revision)> check;
};

// Builds the check for a member that returns a value object. The type parameters come from the
// getter and the sent value, which also selects the matching cut and expectValue overloads. The
// lambda copies the sent value, so the entry stays usable after the record has changed or gone;
// the name is kept as a bare pointer and must therefore be a string literal.
template <class I, class V, class S>
StandardMember groupMember(const char* name, DISPID id, HRESULT (I::*get)(V**), size_t offset, const S& sent,
                   std::function<bool(uint32_t)> writtenFrom = nullptr) {
    return {name, id, [=](IUnknown* report, uint32_t revision) {
                const std::string what = std::string(name) + " @" + std::to_string(revision);
                // First the expectation is trimmed to what fits in the block of this revision,
                // then an optional predicate can replace it altogether. The second step is for a
                // group that is not written at some revisions, where the block's size alone would
                // not tell that its values are missing.
                S want = cut(sent, Cut{offset, camsim::verifyBlockSize(revision)});
                if (writtenFrom && !writtenFrom(revision)) want = S{};
                ComPtr<I> itf;
                ASSERT_EQ(report->QueryInterface(I::IID_, itf.putVoid()), S_OK) << what;
                ComPtr<V> byTable;
                ASSERT_EQ((itf.get()->*get)(byTable.put()), S_OK) << what;
                ASSERT_TRUE(byTable) << what;
                expectValue(byTable.get(), want, what);
                Variant byName;
                // The same member is read again through IDispatch, which checks that the
                // late-bound path reaches the same data as the method table. Both objects are held
                // at the same time, so the identity test that follows cannot be confused by a
                // reused address.
                ASSERT_EQ(nvcom::invokeByName(itf.get(), name, DISPATCH_PROPERTYGET, {}, &byName), S_OK) << what;
                ASSERT_EQ(byName.vt, VT_DISPATCH) << what;
                ComPtr<V> late;
                ASSERT_EQ(byName.pdispVal->QueryInterface(V::IID_, late.putVoid()), S_OK) << what;
                EXPECT_FALSE(nvcom::sameObject(late.get(), byTable.get())) << what << ": every read makes a new object";
                expectValue(late.get(), want, what + " (by name)");
            }};
}

// Builds the check for a single grade returned as a long. No cut is applied: the sent value is
// expected at every revision the check is run for.
template <class I>
StandardMember gradeMember(const char* name, DISPID id, HRESULT (I::*get)(LONG*), int8_t sent) {
    return {name, id, [=](IUnknown* report, uint32_t revision) {
                ComPtr<I> itf;
                ASSERT_EQ(report->QueryInterface(I::IID_, itf.putVoid()), S_OK);
                // A starting value that differs from the grade sent, so a getter that returns S_OK
                // without writing is noticed.
                LONG g = 99;
                ASSERT_EQ((itf.get()->*get)(&g), S_OK);
                EXPECT_EQ(g, sent) << name << " @" << revision;
                Variant v;
                ASSERT_EQ(nvcom::invokeByName(itf.get(), name, DISPATCH_PROPERTYGET, {}, &v), S_OK);
                EXPECT_EQ(v.vt, VT_I4);
                EXPECT_EQ(v.lVal, sent);
            }};
}

// Takes the dispatch name and the getter from one token, so the two cannot drift apart. It has no
// place for a predicate; members that need one call groupMember directly.
#define G(I, name, id, off, value) groupMember(#name, id, &I::get_##name, off, value)

// A record of the type with values of both signs in it.
camsim::CycleRecord recordOf(int32_t type) {
    // The sample supplies a full record of the type and the lines below override single fields.
    // The negative values show whether a reader extends the sign of bytes and longs, and -70000
    // and -123456 lie outside the 16-bit range, so a reader that takes only half of the long is
    // caught as well.
    camsim::CycleRecord rec = camsim::sampleRecord(type);
    camsim::VerifyFields& v = rec.verify;
    v.CurrentGrade = -1;
    v.Status.currentStatus = -3;
    v.OverallGrade.grade = -2;
    v.OverallGrade.average10 = -15;
    v.OverallGrade.lowGoodRange = -4;
    v.aim.Contrast.scale = -2;
    v.aim.PrintGrowthY.value = -70000;
    v.ansi.FinalGrade = -1;
    v.ansi.Score = 875;
    v.ansi.OneXDim = -33;
    v.ansi.Ratio[1] = -26;
    v.ansi.ScanGrades[2] = -1;
    v.ansi.GradeEdgeDeter.grade[4] = -1;
    v.ansi.Modulation.scale = -5;
    v.ansi.Defects.value[9] = -123456;
    v.iaqg.Ovality.scale = -1;
    v.dpm.AngleOfDistortion.average = -999;
    v.iso.Quality20Z = -1;
    v.iso.GradeReferenceDecode.grade = -1;
    v.isoaim.MeanLight.scale = 3;
    v.isoaim.CurrentMeanLight = -131;
    return rec;
}

// Each row gives the member's name, its dispatch identifier, the offset of its group in the block
// and the value sent. Identifiers follow the interface and not the layout, so a high one can
// belong to an early group: Status is 12 for AIM and lies at 36. The offsets serve only to work
// out what a cut removes; the report finds its fields by itself. The checks hold copies, so the
// list does not depend on v after the return.
std::vector<StandardMember> membersOf(int32_t type, const camsim::VerifyFields& v) {
    switch (type) {
    case camsim::kVerifyAIM: {
        using I = IDvVerifyReportAIM;
        const auto& a = v.aim;
        // The offsets follow from the group sizes: a grade group takes 28 bytes and a scaled value
        // 12. GradeContrast at 84 therefore ends at 112, where Contrast starts, and that ends at
        // 124, where the next grade starts.
        return {G(I, OverallGrade, 1, 56, v.OverallGrade),
                G(I, GradeContrast, 2, 84, a.GradeContrast),
                G(I, Contrast, 3, 112, a.Contrast),
                G(I, GradeAxialNonuniformity, 4, 124, a.GradeAxialNonuniformity),
                G(I, AxialNonuniformity, 5, 152, a.AxialNonuniformity),
                G(I, GradePrintGrowth, 6, 164, a.GradePrintGrowth),
                G(I, PrintGrowthX, 7, 192, a.PrintGrowthX),
                G(I, PrintGrowthY, 8, 204, a.PrintGrowthY),
                G(I, GradeUnusedErrorCorrection, 9, 216, a.GradeUnusedErrorCorrection),
                G(I, UnusedErrorCorrection, 10, 244, a.UnusedErrorCorrection),
                gradeMember("CurrentGrade", 11, &I::get_CurrentGrade, v.CurrentGrade),
                G(I, Status, 12, 36, v.Status)};
    }
    case camsim::kVerifyANSI: {
        using I = IDvVerifyReportANSI;
        const auto& a = v.ansi;
        // Identifiers 2, 3, 22 and 23 are absent from this list because their members return plain
        // numbers or arrays instead of value objects. The combined entry below covers them.
        std::vector<StandardMember> m = {
            gradeMember("FinalGrade", 1, &I::get_FinalGrade, a.FinalGrade),
            G(I, PctMaxReflectance, 4, 124, a.PctMaxReflectance),
            G(I, PctMinReflectance, 5, 168, a.PctMinReflectance),
            G(I, PctMinEdgeContrast, 6, 240, a.PctMinEdgeContrast),
            G(I, PctSymbolContrast, 7, 300, a.PctSymbolContrast),
            G(I, Modulation, 8, 360, a.Modulation),
            G(I, Defects, 9, 420, a.Defects),
            G(I, Decodability, 10, 480, a.Decodability),
            G(I, StartQuietZone, 11, 524, a.StartQuietZone),
            G(I, StopQuietZone, 12, 568, a.StopQuietZone),
            G(I, GradeScanOverall, 13, 84, a.GradeScanOverall),
            G(I, GradeEdgeDeter, 14, 97, a.GradeEdgeDeter),
            G(I, GradeMinReflect, 15, 110, a.GradeMinReflect),
            G(I, GradeRefDecode, 16, 212, a.GradeRefDecode),
            G(I, GradeMinEdgeContrast, 17, 225, a.GradeMinEdgeContrast),
            G(I, GradeSymbolContrast, 18, 284, a.GradeSymbolContrast),
            G(I, GradeModulation, 19, 344, a.GradeModulation),
            G(I, GradeDefects, 20, 404, a.GradeDefects),
            G(I, GradeDecodability, 21, 464, a.GradeDecodability),
            G(I, Status, 24, 36, v.Status),
            G(I, OverallGrade, 25, 56, v.OverallGrade),
        };
        // A copy for the lambda to own. Capturing the reference would tie the check to the
        // lifetime of the caller's record.
        const camsim::VerifyFields::Ansi sent = a;
        m.push_back({"Score/OneXDim/Ratio/ScanGrades", 0, [sent](IUnknown* report, uint32_t revision) {
                         ComPtr<I> r;
                         ASSERT_EQ(report->QueryInterface(I::IID_, r.putVoid()), S_OK);
                         double d = 0;
                         ASSERT_EQ(r->get_Score(&d), S_OK);
                         // Score, OneXDim and the three ratios are stored in tenths: 875 reads as
                         // 87.5, -33 as -3.3 and a ratio of -26 as -2.6.
                         EXPECT_DOUBLE_EQ(d, sent.Score * 0.1);
                         ASSERT_EQ(r->get_OneXDim(&d), S_OK);
                         EXPECT_DOUBLE_EQ(d, sent.OneXDim * 0.1);
                         Variant ratio, grades;
                         ASSERT_EQ(r->get_Ratio(&ratio), S_OK);
                         ASSERT_EQ(ratio.vt, VT_ARRAY | VT_R8);
                         const std::vector<double> rv = elements<double>(ratio.parray);
                         ASSERT_EQ(rv.size(), 3u);
                         // Started at -1 so that a failed call cannot pass for the expected lower
                         // bound of 0.
                         LONG lb = -1;
                         SafeArrayGetLBound(ratio.parray, 1, &lb);
                         EXPECT_EQ(lb, 0);
                         for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(rv[i], sent.Ratio[i] * 0.1) << i;
                         ASSERT_EQ(r->get_ScanGrades(&grades), S_OK);
                         ASSERT_EQ(grades.vt, VT_ARRAY | VT_I4);
                         const std::vector<LONG> gv = elements<LONG>(grades.parray);
                         ASSERT_EQ(gv.size(), 10u);
                         for (int i = 0; i < 10; ++i) EXPECT_EQ(gv[i], sent.ScanGrades[i]) << i;
                         // This entry carries identifier 0, so the four names are resolved here.
                         // Only the first pair spells out its type, which fixes the element type
                         // for the others.
                         for (auto [name, id] : {std::pair{"Score", 2}, {"OneXDim", 3}, {"Ratio", 22}, {"ScanGrades", 23}}) {
                             DISPID got = -99;
                             const char* n = name;
                             r->GetIDsOfNames(GUID_NULL, &n, 1, 0, &got);
                             EXPECT_EQ(got, id) << name;
                         }
                         Variant byName;
                         ASSERT_EQ(nvcom::invokeByName(r.get(), "Score", DISPATCH_PROPERTYGET, {}, &byName), S_OK);
                         EXPECT_DOUBLE_EQ(byName.dblVal, sent.Score * 0.1) << revision;
                     }});
        return m;
    }
    case camsim::kVerifyIAQG: {
        using I = IDvVerifyReportIAQG;
        const auto& a = v.iaqg;
        // The simulator writes the ovality insert with the settings group (from 103500000).
        auto withSettings = [](uint32_t rev) { return rev >= 103500000; };
        // The ovality pair sits between two runs of settings: GradeOvality takes 336 to 363 and
        // Ovality 364 to 375. The settings before it end with Calibrated at 332, and Angle follows
        // at 376. That is why these two rows need the predicate as well as their offsets.
        return {gradeMember("CurrentGrade", 1, &I::get_CurrentGrade, v.CurrentGrade),
                G(I, OverallGrade, 2, 56, v.OverallGrade),
                G(I, GradeCellSize, 3, 84, a.GradeCellSize),
                G(I, CellSize, 4, 112, a.CellSize),
                G(I, GradeDotSize, 5, 124, a.GradeDotSize),
                G(I, DotSizeOffset1, 6, 152, a.DotSizeOffset1),
                G(I, DotSizeOffset2, 7, 164, a.DotSizeOffset2),
                G(I, GradeDotCenter, 8, 176, a.GradeDotCenter),
                G(I, DotCenterOffset1, 9, 204, a.DotCenterOffset1),
                G(I, DotCenterOffset2, 10, 216, a.DotCenterOffset2),
                G(I, GradeAngleOfDistortion, 11, 228, a.GradeAngleOfDistortion),
                G(I, AngleOfDistortion, 12, 256, a.AngleOfDistortion),
                G(I, CellFillX, 13, 268, a.CellFillX),
                G(I, CellFillY, 14, 280, a.CellFillY),
                G(I, Status, 15, 36, v.Status),
                groupMember("GradeOvality", 16, &I::get_GradeOvality, 336, a.GradeOvality, withSettings),
                groupMember("Ovality", 17, &I::get_Ovality, 364, a.Ovality, withSettings)};
    }
    case camsim::kVerifyDPM: {
        using I = IDvVerifyReportQELS;
        const auto& a = v.dpm;
        // The members are read through the QELS interface although the test asks this type's
        // report for the DPM one. The dispatch test then looks the same names up through DPM, so
        // both interfaces must agree on these identifiers.
        return {G(I, OverallGrade, 1, 56, v.OverallGrade),
                G(I, GradeCellSize, 2, 84, a.GradeCellSize),
                G(I, GradeCenterOffset, 3, 124, a.GradeCenterOffset),
                G(I, GradeSizeOffset, 4, 164, a.GradeSizeOffset),
                G(I, GradeCellModulation, 5, 204, a.GradeCellModulation),
                gradeMember("CurrentGrade", 6, &I::get_CurrentGrade, v.CurrentGrade),
                G(I, GradeBorderMatch, 7, 256, a.GradeBorderMatch),
                G(I, GradeContrast, 8, 296, a.GradeContrast),
                G(I, GradeAxialNonuniformity, 9, 336, a.GradeAxialNonuniformity),
                G(I, GradePrintGrowth, 10, 376, a.GradePrintGrowth),
                G(I, GradeUnusedErrorCorrection, 11, 428, a.GradeUnusedErrorCorrection),
                G(I, GradeAngleOfDistortion, 12, 468, a.GradeAngleOfDistortion),
                G(I, CellSize, 13, 112, a.CellSize),
                G(I, CenterOffset, 14, 152, a.CenterOffset),
                G(I, SizeOffset, 15, 192, a.SizeOffset),
                G(I, CellModulation1, 16, 232, a.CellModulation1),
                G(I, CellModulation2, 17, 244, a.CellModulation2),
                G(I, BorderMatch, 18, 284, a.BorderMatch),
                G(I, Contrast, 19, 324, a.Contrast),
                G(I, AxialNonuniformity, 20, 364, a.AxialNonuniformity),
                G(I, PrintGrowthX, 21, 404, a.PrintGrowthX),
                G(I, PrintGrowthY, 22, 416, a.PrintGrowthY),
                G(I, UnusedErrorCorrection, 23, 456, a.UnusedErrorCorrection),
                G(I, AngleOfDistortion, 24, 496, a.AngleOfDistortion),
                G(I, Status, 25, 36, v.Status)};
    }
    case camsim::kVerifyISO:
    case camsim::kVerifyISOAIM: {
        const auto& a = v.iso;
        // ISO and ISO/AIM share these seventeen members, with the same identifiers and offsets,
        // and differ only in the interface. The argument is a null pointer that merely carries the
        // interface type and is not dereferenced.
        auto iso = [&](auto* tag) {
            using I = std::remove_pointer_t<decltype(tag)>;
            return std::vector<StandardMember>{G(I, Status, 1, 36, v.Status),
                                       gradeMember("CurrentGrade", 2, &I::get_CurrentGrade, v.CurrentGrade),
                                       G(I, OverallGrade, 3, 56, v.OverallGrade),
                                       G(I, GradeContrast, 4, 84, a.GradeContrast),
                                       G(I, Contrast, 5, 112, a.Contrast),
                                       G(I, GradeAxialNonuniformity, 6, 124, a.GradeAxialNonuniformity),
                                       G(I, AxialNonuniformity, 7, 152, a.AxialNonuniformity),
                                       G(I, GradeGridNonuniformity, 8, 164, a.GradeGridNonuniformity),
                                       G(I, GridNonuniformity, 9, 192, a.GridNonuniformity),
                                       G(I, GradeUnusedErrorCorrection, 10, 204, a.GradeUnusedErrorCorrection),
                                       G(I, UnusedErrorCorrection, 11, 232, a.UnusedErrorCorrection),
                                       G(I, GradeFixedPatternDamage, 12, 244, a.GradeFixedPatternDamage),
                                       G(I, GradeModulation, 13, 272, a.GradeModulation),
                                       G(I, PrintGrowthX, 14, 300, a.PrintGrowthX),
                                       G(I, PrintGrowthY, 15, 312, a.PrintGrowthY),
                                       G(I, CellSize, 16, 324, a.CellSize),
                                       G(I, GradeReferenceDecode, 17, 336, a.GradeReferenceDecode)};
        };
        if (type == camsim::kVerifyISO) return iso(static_cast<IDvVerifyReportISO*>(nullptr));
        using I = IDvVerifyReportISOAIM;
        std::vector<StandardMember> m = iso(static_cast<I*>(nullptr));
        // Gated members: a value from their revision on, E_FAIL with the out value untouched before.
        struct Gate {
            const char* name;
            DISPID id;
            // Tested against the raw revision. The two reflectance members open at 104300000 and
            // stay open, whereas MeanLight compares for equality and is expected at that one
            // revision only: at 104600000 it has to fail again.
            std::function<bool(uint32_t)> open;
            // The getters return different interface types, so the out pointer travels as void**
            // to let one table hold them all. The expect function asks the object for its real
            // interface again before reading it.
            std::function<HRESULT(I*, void**)> call;
            std::function<void(IUnknown*, const std::string&)> expect;
        };
        const camsim::VerifyFields::IsoAim sent = v.isoaim;
        const Gate gates[] = {
            {"GradeMinReflectance", 18, [](uint32_t r) { return r >= 104300000; },
             [](I* r, void** o) { return r->get_GradeMinReflectance(reinterpret_cast<IDistributionValue**>(o)); },
             [sent](IUnknown* o, const std::string& w) {
                 ComPtr<IDistributionValue> d;
                 o->QueryInterface(IDistributionValue::IID_, d.putVoid());
                 expectValue(d.get(), sent.GradeMinReflectance, w);
             }},
            {"MinReflectance", 19, [](uint32_t r) { return r >= 104300000; },
             [](I* r, void** o) { return r->get_MinReflectance(reinterpret_cast<IScaledValue**>(o)); },
             [sent](IUnknown* o, const std::string& w) {
                 ComPtr<IScaledValue> s;
                 o->QueryInterface(IScaledValue::IID_, s.putVoid());
                 expectValue(s.get(), sent.MinReflectance, w);
             }},
            {"MeanLight", 20, [](uint32_t r) { return r == 104300000; },
             [](I* r, void** o) { return r->get_MeanLight(reinterpret_cast<IScaledValue**>(o)); },
             [sent](IUnknown* o, const std::string& w) {
                 ComPtr<IScaledValue> s;
                 o->QueryInterface(IScaledValue::IID_, s.putVoid());
                 expectValue(s.get(), sent.MeanLight, w);
             }},
        };
        for (const Gate& g : gates) {
            // Captures the gate by value, because the gates array is local to this call and is
            // gone by the time the checks run. The sent values inside it are copies too, compared
            // without a cut, so an open gate also means that the whole group must be in the block.
            m.push_back({g.name, g.id, [g](IUnknown* report, uint32_t revision) {
                             const std::string what = std::string(g.name) + " @" + std::to_string(revision);
                             ComPtr<I> r;
                             ASSERT_EQ(report->QueryInterface(I::IID_, r.putVoid()), S_OK);
                             // A marker address that is only compared and not followed. It tells a
                             // getter that leaves the out value alone from one that clears it to
                             // null.
                             void* out = reinterpret_cast<void*>(0x1234);
                             const HRESULT hr = g.call(r.get(), &out);
                             if (!g.open(revision)) {
                                 EXPECT_EQ(hr, E_FAIL) << what;
                                 EXPECT_EQ(out, reinterpret_cast<void*>(0x1234)) << what;
                                 Variant v;
                                 EXPECT_EQ(nvcom::invokeByName(r.get(), g.name, DISPATCH_PROPERTYGET, {}, &v), E_FAIL);
                                 // Leaves before the release below, which would otherwise be
                                 // called on the marker address.
                                 return;
                             }
                             ASSERT_EQ(hr, S_OK) << what;
                             ASSERT_NE(out, nullptr);
                             g.expect(static_cast<IUnknown*>(out), what);
                             // The getter handed over a reference in a raw pointer, and no ComPtr
                             // owns it, so it is released by hand once the expectations have run.
                             static_cast<IUnknown*>(out)->Release();
                         }});
        }
        return m;
    }
    // An unknown type yields an empty list, and the parameterised test asserts against that, so a
    // newly added type cannot pass without any member being checked.
    default: return {};
    }
}

#undef G

// The common settings of the block: each field against what the simulator sent, from its first
// revision on; E_FAIL with the out value untouched before.
struct SettingsField {
    const char* name;
    DISPID id;
    // Compared with the version the report states and not with the revision that was sent; the two
    // differ for 103100000, which is stamped 103000000.
    LONG firstVersion;
    HRESULT (IDvVerifyReport::*get)(LONG*);
    // Ties the getter to the field of the simulator's settings it must return, so loops over the
    // table can compare the two without naming any field.
    int32_t camsim::VerifySettings::*sent;
};
// The order of the rows decides the number each field gets in distinctSettings. Identifiers 1014
// to 1016 and 1027 are missing because those members follow other rules than a plain first
// version; checkCommon handles them one by one.
const SettingsField kSettings[] = {
    {"TargetCalibContrast", 1003, 103500000, &IDvVerifyReport::get_TargetCalibContrast, &camsim::VerifySettings::TargetCalibContrast},
    {"Aperture", 1004, 103500000, &IDvVerifyReport::get_Aperture, &camsim::VerifySettings::Aperture},
    {"Calibrated", 1005, 103500000, &IDvVerifyReport::get_Calibrated, &camsim::VerifySettings::Calibrated},
    {"CellUnit", 1006, 103500000, &IDvVerifyReport::get_CellUnit, &camsim::VerifySettings::CellUnit},
    {"CellUnitReport", 1007, 103500000, &IDvVerifyReport::get_CellUnitReport, &camsim::VerifySettings::CellUnitReport},
    {"ContrastMax", 1008, 103500000, &IDvVerifyReport::get_ContrastMax, &camsim::VerifySettings::ContrastMax},
    {"ContrastMin", 1009, 103500000, &IDvVerifyReport::get_ContrastMin, &camsim::VerifySettings::ContrastMin},
    {"ContrastReport", 1010, 103500000, &IDvVerifyReport::get_ContrastReport, &camsim::VerifySettings::ContrastReport},
    {"ECCLevel", 1011, 103500000, &IDvVerifyReport::get_ECCLevel, &camsim::VerifySettings::ECCLevel},
    {"Height", 1012, 103500000, &IDvVerifyReport::get_Height, &camsim::VerifySettings::Height},
    {"Width", 1013, 103500000, &IDvVerifyReport::get_Width, &camsim::VerifySettings::Width},
    {"Angle", 1017, 103800000, &IDvVerifyReport::get_Angle, &camsim::VerifySettings::Angle},
    {"TargetCalibReflectance", 1018, 104000000, &IDvVerifyReport::get_TargetCalibReflectance, &camsim::VerifySettings::TargetCalibReflectance},
    {"XDimensionMax", 1019, 104100000, &IDvVerifyReport::get_XDimensionMax, &camsim::VerifySettings::XDimensionMax},
    {"XDimensionMin", 1020, 104100000, &IDvVerifyReport::get_XDimensionMin, &camsim::VerifySettings::XDimensionMin},
    {"Wavelength", 1021, 104200000, &IDvVerifyReport::get_Wavelength, &camsim::VerifySettings::Wavelength},
    {"CalMeanLight", 1022, 104300000, &IDvVerifyReport::get_CalMeanLight, &camsim::VerifySettings::CalMeanLight},
    {"CalExposure", 1023, 104300000, &IDvVerifyReport::get_CalExposure, &camsim::VerifySettings::CalExposure},
    {"CalGain", 1024, 104300000, &IDvVerifyReport::get_CalGain, &camsim::VerifySettings::CalGain},
    {"CalBlackOffset", 1025, 104300000, &IDvVerifyReport::get_CalBlackOffset, &camsim::VerifySettings::CalBlackOffset},
    {"AperturePercentage", 1026, 104300000, &IDvVerifyReport::get_AperturePercentage, &camsim::VerifySettings::AperturePercentage},
};

// Distinct settings, so a field read at its neighbour's offset shows.
camsim::VerifySettings distinctSettings() {
    camsim::VerifySettings s;
    int k = 0;
    // Numbers the fields by table row: 7000 for TargetCalibContrast, 7013 for Aperture, up to 7260
    // for AperturePercentage.
    for (const SettingsField& f : kSettings) s.*(f.sent) = 7000 + 13 * k++;
    // Overrides the 7182 given by the loop, so that one setting is negative and its sign is tested
    // too.
    s.XDimensionMin = -5;
    return s;
}

// Checks the members that the reports of all standards share. Expectations are worked out from the
// stamped version, so a record sent as 103100000 is judged by the rules for 103000000. The record
// must be the one the report was made from, including its current VerifyFlag.
void checkCommon(IDvVerifyReport* r, int32_t type, uint32_t revision, const camsim::CycleRecord& rec) {
    const std::string at = " @" + std::to_string(revision);
    const LONG version = stamped(revision);
    LONG l = -7;
    ASSERT_EQ(r->get_ReportType(&l), S_OK);
    EXPECT_EQ(l, type) << at;
    ASSERT_EQ(r->get_CycleReportVersion(&l), S_OK);
    EXPECT_EQ(l, version) << at;
    // Before 103600000 any non-zero flag word means enabled; from then on bit 1 does, bit 0 the UID.
    const LONG flags = rec.VerifyFlag;
    ASSERT_EQ(r->get_Enabled(&l), S_OK);
    // With flags of 1, an older version answers enabled and no UID, while from 103600000 on the
    // same word means not enabled but with UID. Flags of 2 answer enabled and no UID in both
    // ranges.
    EXPECT_EQ(l, version >= 103600000 ? (flags >> 1) & 1 : (flags != 0)) << "flags " << flags << at;
    ASSERT_EQ(r->get_UIDEnabled(&l), S_OK);
    EXPECT_EQ(l, version >= 103600000 ? flags & 1 : 0) << "flags " << flags << at;
    for (const SettingsField& f : kSettings) {
        // Set anew for each field, so a refused getter that writes anyway is reported under its
        // own name.
        LONG got = -12345;
        const HRESULT hr = (r->*f.get)(&got);
        if (version >= f.firstVersion) {
            EXPECT_EQ(hr, S_OK) << f.name << at;
            EXPECT_EQ(got, rec.verify.settings.*(f.sent)) << f.name << at;
        } else {
            EXPECT_EQ(hr, E_FAIL) << f.name << at;
            EXPECT_EQ(got, -12345) << f.name << at;
        }
    }
    LONG q = -12345;
    const HRESULT hq = r->get_Quality20Z(&q);
    // Quality20Z depends on the type as well as the version. Both ISO types take it from the iso
    // part of the record, and the other four types have to refuse it at any version.
    if ((type == camsim::kVerifyISO || type == camsim::kVerifyISOAIM) && version >= 103500000) {
        EXPECT_EQ(hq, S_OK) << at;
        EXPECT_EQ(q, rec.verify.iso.Quality20Z) << at;
    } else {
        EXPECT_EQ(hq, E_FAIL) << at;
        EXPECT_EQ(q, -12345) << at;
    }
    LONG m = -12345;
    const HRESULT hm = r->get_CurrentMeanLight(&m);
    // The narrowest of the common members: only ISO/AIM has it, and only from 104600000. At
    // 104500000 or for plain ISO the call must fail and leave the marker in place.
    if (type == camsim::kVerifyISOAIM && version >= 104600000) {
        EXPECT_EQ(hm, S_OK) << at;
        EXPECT_EQ(m, rec.verify.isoaim.CurrentMeanLight) << at;
    } else {
        EXPECT_EQ(hm, E_FAIL) << at;
        EXPECT_EQ(m, -12345) << at;
    }
}

// The interface each report must answer for its type. The default case serves ISO/AIM, so a type
// outside the list would also be asked for that interface.
const IID& ownInterfaceOf(int32_t type) {
    switch (type) {
    case camsim::kVerifyAIM: return IID_IDvVerifyReportAIM;
    case camsim::kVerifyANSI: return IID_IDvVerifyReportANSI;
    case camsim::kVerifyIAQG: return IID_IDvVerifyReportIAQG;
    case camsim::kVerifyDPM: return IID_IDvVerifyReportDPM;
    case camsim::kVerifyISO: return IID_IDvVerifyReportISO;
    default: return IID_IDvVerifyReportISOAIM;
    }
}

class ReportsVerifyStandard : public Registered, public ::testing::WithParamInterface<int32_t> {};

std::string standardName(const ::testing::TestParamInfo<int32_t>& info) {
    // Indexed directly by the type number, with the empty entry filling the unused slot 0.
    // GoogleTest accepts only letters, digits and underscores in these names, hence ISOAIM without
    // a slash. A new type needs an entry here before it joins the instantiation.
    static const char* const names[] = {"", "AIM", "ANSI", "IAQG", "DPM", "ISO", "ISOAIM"};
    return names[info.param];
}

}  // namespace

// Every revision a camera sends a block in, little-endian, and big-endian where it may be.
TEST_P(ReportsVerifyStandard, EveryMemberOfEveryRevisionReadsWhatTheCameraSent) {
    const int32_t type = GetParam();
    camsim::CycleRecord rec = recordOf(type);
    rec.verify.settings = distinctSettings();
    const std::vector<StandardMember> members = membersOf(type, rec.verify);
    ASSERT_FALSE(members.empty());
    int flagIndex = 0;
    for (uint32_t revision : camsim::allRevisions()) {
        if (revision == camsim::kRevisionLegacy) continue;
        for (bool big : {false, true}) {
            if (big && !camsim::bigEndianAllowed(revision)) continue;
            SCOPED_TRACE(testing::Message() << "revision " << revision << (big ? " big-endian" : ""));
            // Cycles the flag word through 1, 2 and 3 from one record to the next, counting
            // big-endian records too, so both meanings of the word meet different bit patterns.
            // Zero does not occur here; the flag word test below covers it.
            rec.VerifyFlag = 1 + flagIndex++ % 3;
            // Big-endian records take the stream road and little-endian ones the buffer road, so
            // the two byte orders also exercise different ways into the reader.
            ComPtr<IDvCycleReport> cycle = reportOf(rec, wire(revision, big), big ? Road::Stream : Road::Buffer);
            ASSERT_TRUE(cycle);
            ComPtr<IDvVerifyReport> report;
            ASSERT_EQ(cycle->get_VerifyReport(report.put()), S_OK);
            ASSERT_TRUE(report);
            ComPtr<IUnknown> own;
            ASSERT_EQ(report->QueryInterface(ownInterfaceOf(type), own.putVoid()), S_OK);
            checkCommon(report.get(), type, revision, rec);
            cycle.reset();  // the verification report keeps its own block
            // The list was built once before the loop. That works because the checks own their
            // expected values and only VerifyFlag changes between rounds, which checkCommon reads
            // from the record itself.
            for (const StandardMember& m : members) m.check(report.get(), revision);
        }
    }
}

TEST_P(ReportsVerifyStandard, DispatchIdentifiersOfTheStandardsMembersAndTheCommonOnes) {
    const int32_t type = GetParam();
    camsim::CycleRecord rec = recordOf(type);
    ComPtr<IDvCycleReport> cycle = reportOf(rec);
    ASSERT_TRUE(cycle);
    ComPtr<IDvVerifyReport> report;
    ASSERT_EQ(cycle->get_VerifyReport(report.put()), S_OK);
    ComPtr<IDispatch> own;
    ASSERT_EQ(report->QueryInterface(ownInterfaceOf(type), own.putVoid()), S_OK);
    for (const StandardMember& m : membersOf(type, rec.verify)) {
        if (m.id == 0) continue;
        DISPID id = -99;
        const char* name = m.name.c_str();
        EXPECT_EQ(own->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK) << m.name;
        EXPECT_EQ(id, m.id) << m.name;
    }
    const std::pair<const char*, DISPID> common[] = {
        {"Enabled", 1000}, {"ReportType", 1001}, {"_SetFromData", 1002}, {"CycleReportVersion", 1014},
        {"Quality20Z", 1015}, {"UIDEnabled", 1016}, {"CurrentMeanLight", 1027}};
    // The common names are resolved through the standard's own interface, so this shows that it
    // offers the inherited members under unchanged identifiers.
    for (auto [n, want] : common) {
        DISPID id = -99;
        const char* name = n;
        EXPECT_EQ(own->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK) << n;
        EXPECT_EQ(id, want) << n;
    }
    for (const SettingsField& f : kSettings) {
        DISPID id = -99;
        const char* name = f.name;
        EXPECT_EQ(own->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK) << f.name;
        EXPECT_EQ(id, f.id) << f.name;
        Variant v;
        // Success is expected for every settings field, so this relies on reportOf using a
        // revision of at least 104300000 when none is given, the highest first version in the
        // table.
        EXPECT_EQ(nvcom::invokeByName(own.get(), f.name, DISPATCH_PROPERTYGET, {}, &v), S_OK) << f.name;
        EXPECT_EQ(v.lVal, rec.verify.settings.*(f.sent)) << f.name;
    }
    ComPtr<IUnknown> none;
    // The report does not offer ISupportErrorInfo, so a caller has to work from the returned
    // HRESULT alone.
    EXPECT_EQ(report->QueryInterface(ISupportErrorInfo::IID_, none.putVoid()), E_NOINTERFACE);
}

INSTANTIATE_TEST_SUITE_P(AllStandards, ReportsVerifyStandard,
                         ::testing::Values(camsim::kVerifyAIM, camsim::kVerifyANSI, camsim::kVerifyIAQG,
                                           camsim::kVerifyDPM, camsim::kVerifyISO, camsim::kVerifyISOAIM),
                         standardName);

namespace {

// A verification report filled directly with a block whose every long holds its own offset.
ComPtr<IDvVerifyReport> reportWithOffsetBlock(REFCLSID clsid, LONG version, LONG type, LONG flags) {
    ComPtr<IDvVerifyReport> r = create<IDvVerifyReport>(clsid);
    if (!r) return r;
    DvVerifyHeaderPart part;
    part.fields.VerifyFlag = flags;
    part.fields.VerifyType = type;
    part.blockSize = kVerifyReportSize;
    part.block = static_cast<BYTE*>(std::malloc(kVerifyReportSize));
    // Each long gets its own offset as its value in the host's byte order, so a getter's answer is
    // the offset it read from: 280 means bytes 280 to 283. The steps of 4 need kVerifyReportSize
    // to be a multiple of 4.
    for (LONG off = 0; off < static_cast<LONG>(kVerifyReportSize); off += 4) std::memcpy(part.block + off, &off, 4);
    // The part goes in by address. On success the report keeps the block and clears the pointer in
    // the part, so FreePart below finds no block that the report still uses.
    EXPECT_EQ(r->_SetFromData(version, reinterpret_cast<LONG_PTR>(&part)), S_OK);
    EXPECT_EQ(part.block, nullptr) << "the report takes the block over";
    FreePart(part);
    return r;
}

class ReportsVerifyCommon : public Registered {};

}  // namespace

// The block offset of every settings field for every type, as the layouts place them.
TEST_F(ReportsVerifyCommon, SettingsFieldsLieAtTheirLayoutsOffsets) {
    struct Row {
        const char* name;
        HRESULT (IDvVerifyReport::*get)(LONG*);
        // Indexed by type - 1.
        LONG offsets[6];  // AIM, ANSI, IAQG, QELS, ISO, ISO/AIM
    };
    // Compared with AIM, ANSI lies 356 bytes further on and QELS 252 throughout. The other types
    // shift twice because something is inserted after Calibrated: IAQG goes from 36 to 76 for the
    // 40 bytes of ovality, ISO from 108 to 112 and ISO/AIM from 164 to 168 for the long that holds
    // Quality20Z. An insertion in a layout has to move every later row of its column.
    const Row rows[] = {
        {"TargetCalibContrast", &IDvVerifyReport::get_TargetCalibContrast, {280, 636, 316, 532, 388, 444}},
        {"Aperture", &IDvVerifyReport::get_Aperture, {276, 632, 312, 528, 384, 440}},
        {"Calibrated", &IDvVerifyReport::get_Calibrated, {296, 652, 332, 548, 404, 460}},
        {"CellUnit", &IDvVerifyReport::get_CellUnit, {268, 624, 304, 520, 376, 432}},
        {"CellUnitReport", &IDvVerifyReport::get_CellUnitReport, {272, 628, 308, 524, 380, 436}},
        {"ContrastMax", &IDvVerifyReport::get_ContrastMax, {260, 616, 296, 512, 368, 424}},
        {"ContrastMin", &IDvVerifyReport::get_ContrastMin, {256, 612, 292, 508, 364, 420}},
        {"ContrastReport", &IDvVerifyReport::get_ContrastReport, {264, 620, 300, 516, 372, 428}},
        {"ECCLevel", &IDvVerifyReport::get_ECCLevel, {284, 640, 320, 536, 392, 448}},
        {"Height", &IDvVerifyReport::get_Height, {288, 644, 324, 540, 396, 452}},
        {"Width", &IDvVerifyReport::get_Width, {292, 648, 328, 544, 400, 456}},
        {"Angle", &IDvVerifyReport::get_Angle, {300, 656, 376, 552, 412, 468}},
        {"TargetCalibReflectance", &IDvVerifyReport::get_TargetCalibReflectance, {304, 660, 380, 556, 416, 472}},
        {"XDimensionMax", &IDvVerifyReport::get_XDimensionMax, {312, 668, 388, 564, 424, 480}},
        {"XDimensionMin", &IDvVerifyReport::get_XDimensionMin, {308, 664, 384, 560, 420, 476}},
        {"Wavelength", &IDvVerifyReport::get_Wavelength, {316, 672, 392, 568, 428, 484}},
        {"CalMeanLight", &IDvVerifyReport::get_CalMeanLight, {320, 676, 396, 572, 432, 488}},
        {"CalExposure", &IDvVerifyReport::get_CalExposure, {324, 680, 400, 576, 436, 492}},
        {"CalGain", &IDvVerifyReport::get_CalGain, {328, 684, 404, 580, 440, 496}},
        {"CalBlackOffset", &IDvVerifyReport::get_CalBlackOffset, {332, 688, 408, 584, 444, 500}},
        {"AperturePercentage", &IDvVerifyReport::get_AperturePercentage, {336, 692, 412, 588, 448, 504}},
    };
    // The generic class reads by whatever type the record named, as each standard's class does.
    const CLSID classes[] = {CLSID_DvVerifyReport, CLSID_DvVerifyReportAIM, CLSID_DvVerifyReportISOAIM};
    for (const CLSID& clsid : classes) {
        for (LONG type = 1; type <= 6; ++type) {
            // Version 104600000 lies past the first version of each field, so no gate can hide a
            // wrong offset.
            ComPtr<IDvVerifyReport> r = reportWithOffsetBlock(clsid, 104600000, type, 2);
            ASSERT_TRUE(r);
            for (const Row& row : rows) {
                LONG got = -1;
                ASSERT_EQ((r.get()->*row.get)(&got), S_OK) << row.name << " type " << type;
                EXPECT_EQ(got, row.offsets[type - 1]) << row.name << " type " << type;
            }
            LONG q = 0;
            if (type == 5 || type == 6) {
                ASSERT_EQ(r->get_Quality20Z(&q), S_OK);
                // 408 is 0x198, whose low byte 0x98 reads as -104 when signed; 464 is 0x1D0, whose
                // low byte 0xD0 reads as -48. A getter that took the whole long would answer 408
                // or 464 instead.
                EXPECT_EQ(q, static_cast<signed char>(type == 5 ? 408 : 464)) << "the low byte of the word at its offset, signed";
            }
        }
        // Types on either side of the known range have no layout to read by. The version would
        // open all the fields, so the refusal can come only from the type.
        for (LONG type : {0, 7, -1}) {
            ComPtr<IDvVerifyReport> r = reportWithOffsetBlock(clsid, 104600000, type, 2);
            // Declared outside the row loop, so the -1 has to survive all the refused calls.
            LONG got = -1;
            for (const Row& row : rows) EXPECT_EQ((r.get()->*row.get)(&got), E_FAIL) << row.name << " type " << type;
            EXPECT_EQ(got, -1);
            LONG t = 0;
            r->get_ReportType(&t);
            EXPECT_EQ(t, type) << "the type is kept whatever its value";
        }
    }
    ComPtr<IDvVerifyReport> isoaim = reportWithOffsetBlock(CLSID_DvVerifyReportISOAIM, 104600000, 6, 2);
    LONG mean = 0;
    ASSERT_EQ(isoaim->get_CurrentMeanLight(&mean), S_OK);
    // The long directly before this type's settings, which start with ContrastMin at 420.
    EXPECT_EQ(mean, 416);
}

TEST_F(ReportsVerifyCommon, ANewReportAnswersZerosAndRefusesEverySettingsField) {
    // QELS and DPM are listed separately because they are two classes, although they read the same
    // layout.
    const CLSID classes[] = {CLSID_DvVerifyReport,     CLSID_DvVerifyReportAIM, CLSID_DvVerifyReportANSI,
                             CLSID_DvVerifyReportIAQG, CLSID_DvVerifyReportQELS, CLSID_DvVerifyReportDPM,
                             CLSID_DvVerifyReportISO,  CLSID_DvVerifyReportISOAIM};
    for (const CLSID& clsid : classes) {
        ComPtr<IDvVerifyReport> r = create<IDvVerifyReport>(clsid);
        ASSERT_TRUE(r);
        LONG l = -1;
        EXPECT_EQ(r->get_Enabled(&l), S_OK);
        EXPECT_EQ(l, 0);
        EXPECT_EQ(r->get_ReportType(&l), S_OK);
        EXPECT_EQ(l, 0);
        EXPECT_EQ(r->get_CycleReportVersion(&l), S_OK);
        EXPECT_EQ(l, 0);
        EXPECT_EQ(r->get_UIDEnabled(&l), S_OK);
        EXPECT_EQ(l, 0);
        // The calls above left 0 here. With -1 put back, the last check shows that none of the
        // refused getters wrote to it.
        l = -1;
        for (const SettingsField& f : kSettings) EXPECT_EQ((r.get()->*f.get)(&l), E_FAIL) << f.name;
        EXPECT_EQ(r->get_Quality20Z(&l), E_FAIL);
        EXPECT_EQ(r->get_CurrentMeanLight(&l), E_FAIL);
        EXPECT_EQ(l, -1);
    }
}

TEST_F(ReportsVerifyCommon, FlagWordMeaningChangesAtItsRevision) {
    struct Case {
        LONG version, flags, enabled, uid;
    };
    // Flags of 2 count as enabled on both sides of the change, first for being non-zero and then
    // for bit 1. Flags of 1 lose that meaning at 103600000 and become the UID alone. In the last
    // row 4 has neither bit set, so it answers 0 twice although the word is not zero.
    const Case cases[] = {{103500000, 2, 1, 0}, {103500000, 1, 1, 0}, {103500000, 0, 0, 0}, {103600000, 1, 0, 1},
                          {103600000, 2, 1, 0}, {103600000, 3, 1, 1},  {104600000, 4, 0, 0}};
    for (const Case& c : cases) {
        ComPtr<IDvVerifyReport> r = reportWithOffsetBlock(CLSID_DvVerifyReportAIM, c.version, 1, c.flags);
        LONG e = -1, u = -1;
        r->get_Enabled(&e);
        r->get_UIDEnabled(&u);
        EXPECT_EQ(e, c.enabled) << c.version << " flags " << c.flags;
        EXPECT_EQ(u, c.uid) << c.version << " flags " << c.flags;
    }
}

TEST_F(ReportsVerifyCommon, ARecordWithoutBlockKeepsTheCopyItHad) {
    ComPtr<IDvVerifyReport> r = reportWithOffsetBlock(CLSID_DvVerifyReport, 104600000, 1, 2);
    // Depends on a default-made part having no block: only the type, the flags and the version are
    // replaced, and the offsets written for type 1 remain as the data.
    DvVerifyHeaderPart none;
    none.fields.VerifyFlag = 0;
    none.fields.VerifyType = 5;
    ASSERT_EQ(r->_SetFromData(103900000, reinterpret_cast<LONG_PTR>(&none)), S_OK);
    LONG l = 0;
    r->get_ReportType(&l);
    EXPECT_EQ(l, 5);
    r->get_CycleReportVersion(&l);
    EXPECT_EQ(l, 103900000);
    ASSERT_EQ(r->get_Width(&l), S_OK);
    // Type 1 would have answered 292, so 400 shows that the new type selects the layout even over
    // the older bytes.
    EXPECT_EQ(l, 400) << "type 5 reads the old copy at its own offset";
    EXPECT_EQ(r->get_Angle(&l), S_OK);
    // The old copy still holds bytes for this field, but it starts at 104000000 and the report now
    // states 103900000. Angle starts at 103800000 and therefore still answers.
    EXPECT_EQ(r->get_TargetCalibReflectance(&l), E_FAIL) << "the new revision gates";
    EXPECT_EQ(r->_SetFromData(104600000, 0), E_POINTER);
}

TEST_F(ReportsVerifyCommon, DirectPartMarkReportsAnswerBothInterfacesAlike) {
    camsim::CycleRecord rec = recordOf(camsim::kVerifyDPM);
    ComPtr<IDvCycleReport> cycle = reportOf(rec);
    ComPtr<IDvVerifyReport> r;
    ASSERT_EQ(cycle->get_VerifyReport(r.put()), S_OK);
    ComPtr<IDvVerifyReportDPM> dpm = r.as<IDvVerifyReportDPM>();
    ComPtr<IDvVerifyReportQELS> qels = r.as<IDvVerifyReportQELS>();
    // The report made from a record answers both interfaces, unlike the QELS class created
    // directly further down, which refuses DPM.
    ASSERT_TRUE(dpm && qels);
    ComPtr<IScaledValue> a, b;
    ASSERT_EQ(dpm->get_AngleOfDistortion(a.put()), S_OK);
    ASSERT_EQ(qels->get_AngleOfDistortion(b.put()), S_OK);
    expectValue(a.get(), rec.verify.dpm.AngleOfDistortion, "through DPM");
    expectValue(b.get(), rec.verify.dpm.AngleOfDistortion, "through QELS");
    Variant byName;
    // Goes through the dispatch side of the DPM interface, since the general member checks invoke
    // these names through QELS.
    ASSERT_EQ(nvcom::invokeByName(dpm.get(), "GradeBorderMatch", DISPATCH_PROPERTYGET, {}, &byName), S_OK);
    ComPtr<IDistributionValue> d;
    ASSERT_EQ(byName.pdispVal->QueryInterface(IDistributionValue::IID_, d.putVoid()), S_OK);
    expectValue(d.get(), rec.verify.dpm.GradeBorderMatch, "GradeBorderMatch by name through DPM");

    // The QELS class is made only by clients; it reads the same layout.
    ComPtr<IDvVerifyReport> q = create<IDvVerifyReport>(CLSID_DvVerifyReportQELS);
    ComPtr<IUnknown> none;
    EXPECT_EQ(q->QueryInterface(IID_IDvVerifyReportDPM, none.putVoid()), E_NOINTERFACE);
    EXPECT_EQ(q->QueryInterface(IID_IDvVerifyReportQELS, none.putVoid()), S_OK);
}

TEST_F(ReportsVerifyCommon, ValueObjectsOutliveTheReportThatMadeThem) {
    camsim::CycleRecord rec = recordOf(camsim::kVerifyAIM);
    ComPtr<IDvCycleReport> cycle = reportOf(rec);
    ComPtr<IDvVerifyReport> r;
    cycle->get_VerifyReport(r.put());
    ComPtr<IDvVerifyReportAIM> aim = r.as<IDvVerifyReportAIM>();
    ComPtr<IDistributionValue> first, second;
    ASSERT_EQ(aim->get_OverallGrade(first.put()), S_OK);
    ASSERT_EQ(aim->get_OverallGrade(second.put()), S_OK);
    EXPECT_FALSE(nvcom::sameObject(first.get(), second.get()));
    // All three pointers have to go, since each holds a reference of its own and the report could
    // otherwise still be alive when the values are read.
    cycle.reset();
    r.reset();
    aim.reset();
    expectValue(first.get(), rec.verify.OverallGrade, "first, report gone");
    // Releasing one value before reading the other shows that two reads of the same member do not
    // depend on each other's lifetime.
    first.reset();
    expectValue(second.get(), rec.verify.OverallGrade, "second, first gone");
}
