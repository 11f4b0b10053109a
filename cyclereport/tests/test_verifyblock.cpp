// The verification block: sizes by revision and the big-endian conversion of every standard.
// The expected conversions come from a second, field-by-field description of each layout kept
// here, so a wrong or missing field in the library's tables shows up.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cyclereport/verifyreport.h"

namespace {

// How a named field behaves under conversion. Long is one 32-bit word. Dist is a 28-byte grade
// group with five counts, and Status is five plain words. Scaled is 12 bytes with two words, and
// AnsiScaled is 44 bytes with ten, both after four leading bytes that stay put. AnsiGrade (13
// bytes) and Byte hold nothing to reverse.
enum Kind { Long, Dist, Scaled, Status, AnsiGrade, AnsiScaled, Byte };
// One named piece of a layout. The name only documents the tables; the expected result is computed
// from the other three members.
struct Field {
    const char* name;
    // Counted in bytes from the start of the block, not from the start of the Detail part.
    unsigned offset;
    Kind kind;
    // First revision in which the field counts as part of the layout. In earlier revisions its
    // bytes must come through the conversion unchanged.
    ULONG since;  // 0: every revision
};

// Byte offsets (inside a group) of the 32-bit words of each kind.
std::vector<unsigned> wordsOf(Kind k) {
    // Offsets start at 4 wherever a group opens with byte-sized or reserved content. A Dist at 56
    // therefore gives words 60, 64, 68, 72 and 76, leaving 56..59 and its last four bytes 80..83
    // alone. AnsiGrade and Byte fall to the default and add no words.
    switch (k) {
    case Long: return {0};
    case Dist: return {4, 8, 12, 16, 20};
    case Scaled: return {4, 8};
    case Status: return {0, 4, 8, 12, 16};
    case AnsiScaled: return {4, 8, 12, 16, 20, 24, 28, 32, 36, 40};
    default: return {};
    }
}
// Appends the settings fields shared by all six layouts. The eleven basic longs take 44 bytes from
// base. The extension has its own offset because some layouts place other fields between the two:
// with base 364 the basic part ends at 408, but the extension starts at 412, after Quality20Z.
void addSettings(std::vector<Field>& f, unsigned base, unsigned ext) {
    const char* names[] = {"ContrastMin", "ContrastMax", "ContrastReport", "CellUnit", "CellUnitReport", "Aperture",
                           "TargetCalibContrast", "ECCLevel", "Height", "Width", "Calibrated"};
    for (unsigned i = 0; i < 11; ++i) f.push_back({names[i], base + 4 * i, Long, 103500000});
    // The extension grew revision by revision, so each entry carries its own starting revision.
    // This growth is what moves the end of a layout: with ext 300, it ends at 304 for 103900000
    // and at 340 from 104300000 on.
    f.push_back({"Angle", ext, Long, 103800000});
    f.push_back({"TargetCalibReflectance", ext + 4, Long, 104000000});
    f.push_back({"XDimensionMin", ext + 8, Long, 104100000});
    f.push_back({"XDimensionMax", ext + 12, Long, 104100000});
    f.push_back({"Wavelength", ext + 16, Long, 104200000});
    f.push_back({"CalMeanLight", ext + 20, Long, 104300000});
    f.push_back({"CalExposure", ext + 24, Long, 104300000});
    f.push_back({"CalGain", ext + 28, Long, 104300000});
    f.push_back({"CalBlackOffset", ext + 32, Long, 104300000});
    f.push_back({"AperturePercentage", ext + 36, Long, 104300000});
}

// The opening that every layout except the ANSI one shares: a grade byte, five status words at
// 36..55 and the overall grade group at 56..83. Detail fields therefore start at 84.
std::vector<Field> head() {
    return {{"CurrentGrade", 0, Byte, 0}, {"Status", 36, Status, 0}, {"OverallGrade", 56, Dist, 0}};
}

// Builds the reference tables, keyed by the type number 1 to 6 that the conversion takes. They
// must stay independent of the library's own tables: copying offsets from there would make both
// sides repeat the same mistake.
std::map<int, std::vector<Field>> layoutsBySpec() {
    std::map<int, std::vector<Field>> m;
    {
        auto f = head();
        f.insert(f.end(), {{"GradeContrast", 84, Dist, 0}, {"Contrast", 112, Scaled, 0},
                           {"GradeAxialNonuniformity", 124, Dist, 0}, {"AxialNonuniformity", 152, Scaled, 0},
                           {"GradePrintGrowth", 164, Dist, 0}, {"PrintGrowthX", 192, Scaled, 0},
                           {"PrintGrowthY", 204, Scaled, 0}, {"GradeUnusedErrorCorrection", 216, Dist, 0},
                           {"UnusedErrorCorrection", 244, Scaled, 0}});
        addSettings(f, 256, 300);
        m[1] = f;
    }
    {
        // The ANSI layout does not use head(), because its bytes 4..35 hold Score, OneXDim, Ratio
        // and ScanGrades. Its 13-byte grade groups may start at odd offsets such as 97, which is
        // harmless as they contain no words; the AnsiScaled groups after them start again on a
        // multiple of four, as 110 + 13 = 123 is followed by 124.
        std::vector<Field> f = {{"FinalGrade", 0, Byte, 0}, {"Score", 4, Long, 0}, {"OneXDim", 8, Long, 0},
                                {"Ratio0", 12, Long, 0}, {"Ratio1", 16, Long, 0}, {"Ratio2", 20, Long, 0},
                                {"Status", 36, Status, 0}, {"OverallGrade", 56, Dist, 0},
                                {"GradeScanOverall", 84, AnsiGrade, 0}, {"GradeEdgeDeter", 97, AnsiGrade, 0},
                                {"GradeMinReflect", 110, AnsiGrade, 0}, {"PctMaxReflectance", 124, AnsiScaled, 0},
                                {"PctMinReflectance", 168, AnsiScaled, 0}, {"GradeRefDecode", 212, AnsiGrade, 0},
                                {"GradeMinEdgeContrast", 225, AnsiGrade, 0}, {"PctMinEdgeContrast", 240, AnsiScaled, 0},
                                {"GradeSymbolContrast", 284, AnsiGrade, 0}, {"PctSymbolContrast", 300, AnsiScaled, 0},
                                {"GradeModulation", 344, AnsiGrade, 0}, {"Modulation", 360, AnsiScaled, 0},
                                {"GradeDefects", 404, AnsiGrade, 0}, {"Defects", 420, AnsiScaled, 0},
                                {"GradeDecodability", 464, AnsiGrade, 0}, {"Decodability", 480, AnsiScaled, 0},
                                {"StartQuietZone", 524, AnsiScaled, 0}, {"StopQuietZone", 568, AnsiScaled, 0}};
        // Ten single bytes at 24..33, listed for completeness; as Byte fields they add nothing to
        // the expected words.
        for (unsigned i = 0; i < 10; ++i) f.push_back({"ScanGrades", 24 + i, Byte, 0});
        addSettings(f, 612, 656);
        m[2] = f;
    }
    {
        auto f = head();
        f.insert(f.end(), {{"GradeCellSize", 84, Dist, 0}, {"CellSize", 112, Scaled, 0},
                           {"GradeDotSize", 124, Dist, 0}, {"DotSizeOffset1", 152, Scaled, 0},
                           {"DotSizeOffset2", 164, Scaled, 0}, {"GradeDotCenter", 176, Dist, 0},
                           {"DotCenterOffset1", 204, Scaled, 0}, {"DotCenterOffset2", 216, Scaled, 0},
                           {"GradeAngleOfDistortion", 228, Dist, 0}, {"AngleOfDistortion", 256, Scaled, 0},
                           {"CellFillX", 268, Scaled, 0}, {"CellFillY", 280, Scaled, 0},
                           {"GradeOvality", 336, Dist, 0}, {"Ovality", 364, Scaled, 0}});
        // The ovality group sits between the two settings parts: the basic longs end at 292 + 44 =
        // 336, GradeOvality and Ovality take 28 + 12 bytes, and the extension follows at 376.
        addSettings(f, 292, 376);
        m[3] = f;
    }
    {
        auto f = head();
        f.insert(f.end(), {{"GradeCellSize", 84, Dist, 0}, {"CellSize", 112, Scaled, 0},
                           {"GradeCenterOffset", 124, Dist, 0}, {"CenterOffset", 152, Scaled, 0},
                           {"GradeSizeOffset", 164, Dist, 0}, {"SizeOffset", 192, Scaled, 0},
                           {"GradeCellModulation", 204, Dist, 0}, {"CellModulation1", 232, Scaled, 0},
                           {"CellModulation2", 244, Scaled, 0}, {"GradeBorderMatch", 256, Dist, 0},
                           {"BorderMatch", 284, Scaled, 0}, {"GradeContrast", 296, Dist, 0},
                           {"Contrast", 324, Scaled, 0}, {"GradeAxialNonuniformity", 336, Dist, 0},
                           {"AxialNonuniformity", 364, Scaled, 0}, {"GradePrintGrowth", 376, Dist, 0},
                           {"PrintGrowthX", 404, Scaled, 0}, {"PrintGrowthY", 416, Scaled, 0},
                           {"GradeUnusedErrorCorrection", 428, Dist, 0}, {"UnusedErrorCorrection", 456, Scaled, 0},
                           {"GradeAngleOfDistortion", 468, Dist, 0}, {"AngleOfDistortion", 496, Scaled, 0}});
        addSettings(f, 508, 552);
        m[4] = f;
    }
    // Common to types 5 and 6, which agree up to byte 364 and differ only in what follows.
    std::vector<Field> iso = head();
    iso.insert(iso.end(), {{"GradeContrast", 84, Dist, 0}, {"Contrast", 112, Scaled, 0},
                           {"GradeAxialNonuniformity", 124, Dist, 0}, {"AxialNonuniformity", 152, Scaled, 0},
                           {"GradeGridNonuniformity", 164, Dist, 0}, {"GridNonuniformity", 192, Scaled, 0},
                           {"GradeUnusedErrorCorrection", 204, Dist, 0}, {"UnusedErrorCorrection", 232, Scaled, 0},
                           {"GradeFixedPatternDamage", 244, Dist, 0}, {"GradeModulation", 272, Dist, 0},
                           {"PrintGrowthX", 300, Scaled, 0}, {"PrintGrowthY", 312, Scaled, 0},
                           {"CellSize", 324, Scaled, 0}, {"GradeReferenceDecode", 336, Dist, 0}});
    {
        auto f = iso;
        f.push_back({"Quality20Z", 408, Byte, 103500000});
        addSettings(f, 364, 412);
        m[5] = f;
    }
    {
        auto f = iso;
        // These fields fill 364..419, ahead of the settings at 420. The settings keep that offset
        // in older revisions too, where the gap is simply left unconverted. CurrentMeanLight came
        // later than its neighbours, so word 416 is converted only from 104600000 on.
        f.insert(f.end(), {{"GradeMinReflectance", 364, Dist, 104300000}, {"MinReflectance", 392, Scaled, 104300000},
                           {"MeanLight", 404, Scaled, 104300000}, {"CurrentMeanLight", 416, Long, 104600000},
                           {"Quality20Z", 464, Byte, 103500000}});
        addSettings(f, 420, 468);
        m[6] = f;
    }
    return m;
}

// The revisions whose blocks need converting, oldest first. The order matters: the rows of ends in
// the layout test are matched to it by index. All are later than 103500000, so fields carrying
// that starting revision are present in each.
const ULONG kBigEndianRevisions[] = {103900000, 104000000, 104100000, 104200000, 104300000, 104600000};

// Offsets of the words the conversion must reverse for one type and revision.
std::set<unsigned> expectedWords(int type, ULONG rev) {
    // Built once, on the first call. The lookup with at() throws for a type outside 1 to 6, so
    // callers must stay in that range.
    static const std::map<int, std::vector<Field>> layouts = layoutsBySpec();
    std::set<unsigned> s;
    for (const Field& f : layouts.at(type))
        if (f.since <= rev)
            for (unsigned w : wordsOf(f.kind)) s.insert(f.offset + w);
    return s;
}

// Fills a block so that a missed or misplaced reversal shows. Neighbouring bytes differ by 37, so
// the first word is 11, 48, 85, 122 and reversing any aligned word changes all four of its bytes.
// The i >> 8 term keeps the pattern from repeating every 256 bytes: byte 256 is 12, not 11.
std::vector<BYTE> patternBlock() {
    std::vector<BYTE> b(kVerifyReportSize);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>(i * 37 + 11 + (i >> 8));
    return b;
}

TEST(cyclereport_VerifyBlock, SizeByRevision) {
    // Several revisions share a size, so a size does not identify a revision. Unknown ones give 0
    // rather than the size of a neighbour: 104400000 lies between two 696-byte revisions and still
    // yields 0.
    const std::pair<ULONG, size_t> table[] = {
        {103000000, 532}, {103200000, 576}, {103300000, 612}, {103400000, 612}, {103500000, 656},
        {103600000, 656}, {103700000, 656}, {103800000, 660}, {103900000, 660}, {104000000, 664},
        {104100000, 672}, {104200000, 676}, {104300000, 696}, {104600000, 696}, {100100000, 0},
        {104400000, 0}};
    for (auto [rev, size] : table) EXPECT_EQ(VerifyBlockSize(rev), size) << rev;
}

TEST(cyclereport_VerifyBlock, LayoutEndsMatchTheTableAndStayInsideTheBlock) {
    // Rows follow kBigEndianRevisions, columns are types 1 to 6. The second column equals the
    // block size in every row, so the ANSI layout is the one that fills the block and leaves no
    // room for a longer one.
    const size_t ends[6][6] = {
        {304, 660, 380, 556, 416, 472}, {308, 664, 384, 560, 420, 476}, {316, 672, 392, 568, 428, 484},
        {320, 676, 396, 572, 432, 488}, {340, 696, 416, 592, 452, 508}, {340, 696, 416, 592, 452, 508}};
    for (int r = 0; r < 6; ++r)
        for (int t = 1; t <= 6; ++t) {
            ULONG rev = kBigEndianRevisions[r];
            EXPECT_EQ(VerifyLayoutEnd(rev, t), ends[r][t - 1]) << rev << " type " << t;
            EXPECT_LE(VerifyLayoutEnd(rev, t), VerifyBlockSize(rev));
            // Checks the reference tables against the same numbers. The set is sorted, so its last
            // element is the highest word, and four bytes on is the end: for type 1 in 103900000
            // that is Angle at 300, giving 304.
            EXPECT_EQ(*expectedWords(t, rev).rbegin() + 4, ends[r][t - 1]) << rev << " type " << t;
        }
}

// Every type in every big-endian revision: exactly the words of the layout are reversed, every
// other byte (byte fields, ANSI grade groups, reserved bytes, bytes past the layout) stays.
TEST(cyclereport_VerifyBlock, ConversionTouchesExactlyTheLayoutsWords) {
    const std::vector<BYTE> in = patternBlock();
    for (ULONG rev : kBigEndianRevisions) {
        for (int type = 1; type <= 6; ++type) {
            std::vector<BYTE> out = in;
            SwapVerificationBlock(rev, type, out.data());
            const std::set<unsigned> words = expectedWords(type, rev);
            for (unsigned off = 0; off < kVerifyReportSize; ++off) {
                // Rounds down to the start of the aligned word, which works because every word in
                // the reference tables lies on a multiple of four.
                unsigned word = off & ~3u;
                // Inside a reversed word the byte comes from the mirrored position: offset 41 lies
                // in word 40, so it must hold in[40 + 3 - 1], which is in[42].
                BYTE want = words.count(word) ? in[word + 3 - (off - word)] : in[off];
                ASSERT_EQ(out[off], want) << "revision " << rev << " type " << type << " byte " << off;
            }
        }
    }
}

// A type or revision without a conversion must leave the caller's bytes exactly as they were, not
// half converted.
TEST(cyclereport_VerifyBlock, TypesOutsideTheStandardsAndOldRevisionsAreLeftAlone) {
    const std::vector<BYTE> in = patternBlock();
    for (int type : {0, 7, -1, 1000}) {
        std::vector<BYTE> out = in;
        SwapVerificationBlock(104600000, type, out.data());
        EXPECT_EQ(out, in) << type;
    }
    // Having a known size does not imply a conversion: 103000000 and 103800000 have sizes but are
    // not converted. 104400000 is newer than several converted revisions, so a plain "at least
    // 103900000" test would wrongly include it.
    for (ULONG rev : {103000000ul, 103800000ul, 104400000ul}) {
        std::vector<BYTE> out = in;
        SwapVerificationBlock(rev, VERTYPE_AIM, out.data());
        EXPECT_EQ(out, in) << rev;
    }
}

// Spells out single offsets by hand, so that these spots do not depend on the reference tables
// above.
TEST(cyclereport_VerifyBlock, NamedEdgeCases) {
    const std::vector<BYTE> in = patternBlock();
    // Starts from a fresh copy each time, since converting the same buffer twice would undo the
    // first reversal.
    auto conv = [&](ULONG rev, int type) {
        std::vector<BYTE> out = in;
        SwapVerificationBlock(rev, type, out.data());
        return out;
    };
    // The range is half open: to is the first byte not compared.
    auto same = [&](const std::vector<BYTE>& out, unsigned from, unsigned to) {
        return std::equal(out.begin() + from, out.begin() + to, in.begin() + from);
    };
    auto reversed = [&](const std::vector<BYTE>& out, unsigned off) {
        return out[off] == in[off + 3] && out[off + 1] == in[off + 2] && out[off + 3] == in[off];
    };
    // DPM: the settings group 508..591 converted, nothing from 592 on.
    auto dpm = conv(104600000, VERTYPE_DPM);
    // Eleven basic and ten extension longs, 21 words or 84 bytes, the last one starting at 588.
    for (unsigned off = 508; off < 592; off += 4) EXPECT_TRUE(reversed(dpm, off)) << off;
    EXPECT_TRUE(same(dpm, 592, 696));
    // The leading grade byte keeps its value in every layout.
    for (int t = 1; t <= 6; ++t) EXPECT_EQ(conv(104600000, t)[0], in[0]) << t;
    // IAQG: settings longs before and after the ovality insert, the insert by the group rule.
    auto iaqg = conv(104600000, VERTYPE_IAQG);
    EXPECT_TRUE(reversed(iaqg, 332));          // Calibrated
    EXPECT_TRUE(same(iaqg, 336, 340));         // GradeOvality grade/average/reserved
    EXPECT_TRUE(reversed(iaqg, 340));          // GradeOvality A count
    EXPECT_TRUE(same(iaqg, 360, 364));         // its range bytes
    EXPECT_TRUE(reversed(iaqg, 368));          // Ovality value
    EXPECT_TRUE(reversed(iaqg, 376));          // Angle
    // ISO/AIM: 364..419 untouched in 104200000; group rule in 104300000 with 416 left; all in 104600000.
    auto isoaim42 = conv(104200000, VERTYPE_ISOAIM);
    // The fields here start at 104300000, so in this revision even the words between converted
    // neighbours stay as received.
    EXPECT_TRUE(same(isoaim42, 364, 420));
    auto isoaim43 = conv(104300000, VERTYPE_ISOAIM);
    EXPECT_TRUE(reversed(isoaim43, 368));
    EXPECT_TRUE(reversed(isoaim43, 408));
    EXPECT_TRUE(same(isoaim43, 416, 420));
    EXPECT_TRUE(reversed(conv(104600000, VERTYPE_ISOAIM), 416));
    // Quality20Z and its reserved bytes never change.
    EXPECT_TRUE(same(conv(104600000, VERTYPE_ISO), 408, 412));
    EXPECT_TRUE(same(conv(104600000, VERTYPE_ISOAIM), 464, 468));
    // ANSI: Score, OneXDim and Ratio reversed; ScanGrades and the grade groups not.
    auto ansi = conv(104600000, VERTYPE_ANSI);
    // Five words: Score at 4, OneXDim at 8 and the three Ratio entries at 12, 16 and 20.
    for (unsigned off = 4; off < 24; off += 4) EXPECT_TRUE(reversed(ansi, off)) << off;
    // The ten ScanGrades bytes and the two bytes that fill up to Status at 36.
    EXPECT_TRUE(same(ansi, 24, 36));
    // Three 13-byte grade groups, ending at 123, and one filler byte before the next word-aligned
    // group.
    EXPECT_TRUE(same(ansi, 84, 124));
    EXPECT_TRUE(same(ansi, 212, 240));
}

// The named fields of the structs sit where the conversion expects them: a block written through
// the structs in big-endian order reads back through the structs after the conversion.
TEST(cyclereport_VerifyBlock, StructFieldsAgreeWithTheConversion) {
    VERIFYREPORT v{};
    // Swaps the bytes of a value so that one reversal by the conversion restores it. The cast to
    // unsigned keeps the bit pattern of negative values: -70000 is 0xFFFEEE90 and becomes
    // 0x90EEFEFF.
    auto be = [](LONG x) { return static_cast<LONG>(__builtin_bswap32(static_cast<uint32_t>(x))); };
    // Byte-sized fields are written without be(), here and below, because the conversion must not
    // move them.
    v.Grade.Ansi.FinalGrade = 3;
    v.Grade.Ansi.Score = be(812);
    v.Grade.Ansi.Ratio[2] = be(25);
    v.Grade.Ansi.ScanGrades[9] = 4;
    v.Detail.Ansi.Status.Poor = be(6);
    v.Detail.Ansi.OverallGrade.CountF = be(99);
    v.Detail.Ansi.GradeDecodability.ScanGrade[3] = 2;
    v.Detail.Ansi.Decodability.ScanValue[9] = be(-70000);
    v.Detail.Ansi.StopQuietZone.ScanValue[0] = be(12);
    v.Detail.Ansi.Settings.Calibrated = be(1);
    // The last word of the longest layout, at 656 + 36 = 692, so this also covers the very end of
    // the 696-byte block.
    v.Detail.Ansi.SettingsExt.AperturePercentage = be(80);
    SwapVerificationBlock(104600000, VERTYPE_ANSI, &v);
    EXPECT_EQ(v.Grade.Ansi.FinalGrade, 3);
    EXPECT_EQ(v.Grade.Ansi.Score, 812);
    EXPECT_EQ(v.Grade.Ansi.Ratio[2], 25);
    EXPECT_EQ(v.Grade.Ansi.ScanGrades[9], 4);
    EXPECT_EQ(v.Detail.Ansi.Status.Poor, 6);
    EXPECT_EQ(v.Detail.Ansi.OverallGrade.CountF, 99);
    EXPECT_EQ(v.Detail.Ansi.GradeDecodability.ScanGrade[3], 2);
    EXPECT_EQ(v.Detail.Ansi.Decodability.ScanValue[9], -70000);
    EXPECT_EQ(v.Detail.Ansi.StopQuietZone.ScanValue[0], 12);
    EXPECT_EQ(v.Detail.Ansi.Settings.Calibrated, 1);
    EXPECT_EQ(v.Detail.Ansi.SettingsExt.AperturePercentage, 80);

    // A fresh zeroed record for each standard, because one call converts the block for a single
    // type.
    VERIFYREPORT w{};
    w.Grade.IsoAim.CurrentGrade = 2;
    w.Detail.IsoAim.MeanLight.Average = be(140);
    // Needs revision 104600000: in 104300000 word 416 is left alone and the value would read back
    // still swapped.
    w.Detail.IsoAim.CurrentMeanLight = be(141);
    w.Detail.IsoAim.Quality20Z.Quality20Z = -1;
    w.Detail.IsoAim.SettingsExt.Wavelength = be(630);
    SwapVerificationBlock(104600000, VERTYPE_ISOAIM, &w);
    EXPECT_EQ(w.Grade.IsoAim.CurrentGrade, 2);
    EXPECT_EQ(w.Detail.IsoAim.MeanLight.Average, 140);
    EXPECT_EQ(w.Detail.IsoAim.CurrentMeanLight, 141);
    EXPECT_EQ(w.Detail.IsoAim.Quality20Z.Quality20Z, -1);
    EXPECT_EQ(w.Detail.IsoAim.SettingsExt.Wavelength, 630);

    VERIFYREPORT d{};
    // A negative value shows that the sign survives the round trip.
    d.Detail.Dpm.AngleOfDistortion.Average = be(-3);
    d.Detail.Dpm.Settings.ContrastMin = be(15);
    SwapVerificationBlock(104600000, VERTYPE_DPM, &d);
    EXPECT_EQ(d.Detail.Dpm.AngleOfDistortion.Average, -3);
    EXPECT_EQ(d.Detail.Dpm.Settings.ContrastMin, 15);
}

}  // namespace
