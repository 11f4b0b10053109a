// The verification block that may follow a cycle record: the print-quality grades and
// measurements of one verification standard. The block is a grade part (36 bytes) and a detail
// part (660 bytes); the record's VerifyType picks which record of each part the bytes hold.
//
// Everything here is the byte layout the camera sends, so every struct is checked against its
// wire size and offsets below. Longs are little-endian once received (SwapVerificationBlock turns
// a big-endian block around).
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/wintypes.h"

// EVerificationType: the standard whose layout the block holds.
enum EVerificationType : LONG {
    // Outside the 1 to 6 range, so VerifyLayoutEnd returns 0 for it and SwapVerificationBlock
    // leaves the block untouched. Entry 0 of the layout table stays empty.
    VERTYPE_NONE = 0,
    VERTYPE_AIM = 1,
    VERTYPE_ANSI = 2,
    VERTYPE_IAQG = 3,
    VERTYPE_DPM = 4,
    // Same value as VERTYPE_DPM, so both names select one table entry and one detail record. A
    // switch cannot have a case label for each of them.
    VERTYPE_QELS = 4,
    VERTYPE_ISO = 5,
    // Upper bound of the type checks in VerifyLayoutEnd and SwapVerificationBlock. A type 7 would
    // need those checks raised, a larger layout table and an entry in it.
    VERTYPE_ISOAIM = 6,
};

// ---- group records ----

struct DISTRIBUTION_VALUE {
    // The first four bytes of the group are single-byte data, which is why Layout::distribution
    // starts its words at offset + 4.
    signed char Grade;        // 0
    signed char Average;      // 1
    BYTE reserved1[2];        // 2
    // CountA to CountF are the five words that get byte-reversed. For the group at block offset 56
    // these are the words at 60, 64, 68, 72 and 76.
    LONG CountA;              // 4
    LONG CountB;              // 8
    LONG CountC;              // 12
    LONG CountD;              // 16
    LONG CountF;              // 20
    // From here to the end of the group the fields are single bytes again, so the swap stops just
    // before them: for the group at 56 the last word ends at 80, which is 56 + 24.
    BYTE RangeTest;           // 24
    BYTE LowGoodRange;        // 25
    BYTE LowFairRange;        // 26
    // Brings the group to 28 bytes, a multiple of four, so a group that follows directly has its
    // longs aligned without compiler padding.
    BYTE reserved2;           // 27
};

// Only Value and Average are byte-reversed; Scale is one byte. In a group at block offset 112 the
// swapped words are at 116 and 120, and the next group starts at 124.
struct SCALED_VALUE {
    signed char Scale;        // 0
    BYTE reserved[3];         // 1
    LONG Value;               // 4
    LONG Average;             // 8
};

// Made up of longs only, so unlike the other groups its swapped words begin at the group offset
// itself: 36, 40, 44, 48 and 52 in a detail record.
struct STATUS_VALUE {
    LONG CurrentStatus;       // 0
    LONG Total;               // 4
    LONG Good;                // 8
    LONG Fair;                // 12
    LONG Poor;                // 16
};

// Holds single bytes only, so it has no entry in the swap layout. Its size of 13 is not a multiple
// of four, so the ANSI detail record needs explicit reserved bytes before the next group that
// contains longs.
struct ANSI_GRADE_VALUE {
    signed char ScanGrade[10];  // 0: grade of each scan
    BYTE RangeTest;             // 10
    BYTE LowGoodRange;          // 11
    BYTE LowFairRange;          // 12
};

// One long per scan after a four-byte head, 44 bytes in all. A group at 124 has its swapped words
// at 128 to 164, and the next one can start at 168.
struct ANSI_SCALED_VALUE {
    signed char Scale;        // 0
    BYTE reserved[3];         // 1
    LONG ScanValue[10];       // 4: value of each scan
};

// These checks also pin LONG to four bytes. With an 8-byte LONG the counts would move and the wire
// layout would no longer match.
static_assert(sizeof(DISTRIBUTION_VALUE) == 28 && offsetof(DISTRIBUTION_VALUE, CountA) == 4 &&
              offsetof(DISTRIBUTION_VALUE, CountF) == 20 && offsetof(DISTRIBUTION_VALUE, RangeTest) == 24);
static_assert(sizeof(SCALED_VALUE) == 12 && offsetof(SCALED_VALUE, Value) == 4 &&
              offsetof(SCALED_VALUE, Average) == 8);
static_assert(sizeof(STATUS_VALUE) == 20);
// Alignment 1 lets these groups sit back to back at odd offsets such as 97; a stricter alignment
// would make the compiler insert padding between them.
static_assert(sizeof(ANSI_GRADE_VALUE) == 13 && alignof(ANSI_GRADE_VALUE) == 1 &&
              offsetof(ANSI_GRADE_VALUE, RangeTest) == 10);
static_assert(sizeof(ANSI_SCALED_VALUE) == 44 && offsetof(ANSI_SCALED_VALUE, ScanValue) == 4);

// ---- the settings group that ends every detail record ----

// First part: eleven longs, present from revision 103500000.
struct VERI_SETTINGS_BASE {
    // The eleven longs carry revision 103500000 in the swap table. The oldest revision with a
    // big-endian form is 103900000, so whenever a block is converted this whole part is converted
    // too.
    LONG ContrastMin;
    LONG ContrastMax;
    LONG ContrastReport;
    LONG CellUnit;
    LONG CellUnitReport;
    LONG Aperture;
    LONG TargetCalibContrast;
    LONG ECCLevel;
    LONG Height;
    LONG Width;
    LONG Calibrated;
};

// Second part: appended field by field by later revisions (comments give the first revision).
struct VERI_SETTINGS_EXT {
    // Each field is swapped only if the record's revision is at least the one given beside it. In
    // an AIM block, where this part starts at 300, the layout ends at 304 for revision 103900000,
    // at 308 for 104000000 and at 340 from 104300000.
    LONG Angle;                   // 103800000
    LONG TargetCalibReflectance;  // 104000000
    // Two longs arrive together here, which matches the growth of the block from 664 to 672 bytes
    // in VerifyBlockSize.
    LONG XDimensionMin;           // 104100000
    LONG XDimensionMax;           // 104100000
    LONG Wavelength;              // 104200000
    // This and the next four longs share one revision and account for the growth of the block from
    // 676 to 696 bytes.
    LONG CalMeanLight;            // 104300000
    LONG CalExposure;             // 104300000
    LONG CalGain;                 // 104300000
    LONG CalBlackOffset;          // 104300000
    LONG AperturePercentage;      // 104300000
};
// The swap table places what follows these parts by fixed offsets, so a field added to either
// struct shifts the records away from the table. New fields need a matching change in
// Layout::settingsBase or Layout::settingsExt.
static_assert(sizeof(VERI_SETTINGS_BASE) == 44 && sizeof(VERI_SETTINGS_EXT) == 40);

// Quality20Z of the ISO layouts: a signed byte and three reserved bytes.
struct VERI_QUALITY20Z {
    // A one-byte value that must stay in the first byte. Reversing the four bytes as a word would
    // move it into the last reserved byte, so the ISO layouts skip this word.
    signed char Quality20Z;
    BYTE reserved[3];
};
static_assert(sizeof(VERI_QUALITY20Z) == 4);

// ---- grade records (36-byte grade part) ----

struct VERI_GRADE_AIM { signed char CurrentGrade; };
// The one-byte grade records have nothing to swap, so their layouts start at block offset 36 with
// the status group.
struct VERI_GRADE_IAQG { signed char CurrentGrade; };
struct VERI_GRADE_DPM { signed char CurrentGrade; };
struct VERI_GRADE_ISO { signed char CurrentGrade; };
struct VERI_GRADE_ISOAIM { signed char CurrentGrade; };

// The only grade record with longs. The ANSI layout therefore adds five words at block offsets 4
// to 20 before the detail part, and the record fills the 36 bytes completely.
struct VERI_GRADE_ANSI {
    signed char FinalGrade;       // 0
    BYTE reserved1[3];            // 1
    // A stored 35 stands for 3.5.
    LONG Score;                   // 4, tenths
    LONG OneXDim;                 // 8, tenths
    LONG Ratio[3];                // 12, tenths
    // Single bytes, so left as received. The ten grades end at 34 and the two reserved bytes
    // complete the part to 36.
    signed char ScanGrades[10];   // 24
    BYTE reserved2[2];            // 34
};
static_assert(sizeof(VERI_GRADE_ANSI) == 36 && offsetof(VERI_GRADE_ANSI, Score) == 4 &&
              offsetof(VERI_GRADE_ANSI, Ratio) == 12 && offsetof(VERI_GRADE_ANSI, ScanGrades) == 24);

// ---- detail records (offsets in the comments are block offsets) ----

struct VERI_DETAIL_AIM {
    // Each detail record begins with this group and OverallGrade at the same offsets, so
    // Layout::detailHead can describe both once for all types.
    STATUS_VALUE Status;                                    // 36
    DISTRIBUTION_VALUE OverallGrade;                        // 56
    DISTRIBUTION_VALUE GradeContrast;                       // 84
    SCALED_VALUE Contrast;                                  // 112
    DISTRIBUTION_VALUE GradeAxialNonuniformity;             // 124
    SCALED_VALUE AxialNonuniformity;                        // 152
    DISTRIBUTION_VALUE GradePrintGrowth;                    // 164
    // One grade covers two measured values here, so two scaled groups follow a single distribution
    // group.
    SCALED_VALUE PrintGrowthX;                              // 192
    SCALED_VALUE PrintGrowthY;                              // 204
    DISTRIBUTION_VALUE GradeUnusedErrorCorrection;          // 216
    SCALED_VALUE UnusedErrorCorrection;                     // 244
    VERI_SETTINGS_BASE Settings;                            // 256
    VERI_SETTINGS_EXT SettingsExt;                          // 300
};

// The longest detail record: its 660 bytes set the size of the detail part. Its settings also end
// where the block ends, for example at 660 in revision 103900000 and at 696 from 104300000.
struct VERI_DETAIL_ANSI {
    STATUS_VALUE Status;                                    // 36
    DISTRIBUTION_VALUE OverallGrade;                        // 56
    ANSI_GRADE_VALUE GradeScanOverall;                      // 84
    ANSI_GRADE_VALUE GradeEdgeDeter;                        // 97
    ANSI_GRADE_VALUE GradeMinReflect;                       // 110
    // The third 13-byte grade ends at 110 + 13 = 123, so one byte is needed to bring the next
    // longs group to 124.
    BYTE reserved1[1];                                      // 123
    ANSI_SCALED_VALUE PctMaxReflectance;                    // 124
    ANSI_SCALED_VALUE PctMinReflectance;                    // 168
    ANSI_GRADE_VALUE GradeRefDecode;                        // 212
    ANSI_GRADE_VALUE GradeMinEdgeContrast;                  // 225
    // Two grades from 212 end at 238, and two bytes bring the next group to 240. After a single
    // grade the gap is three bytes, as in 284 + 13 = 297, padded to 300.
    BYTE reserved2[2];                                      // 238
    ANSI_SCALED_VALUE PctMinEdgeContrast;                   // 240
    ANSI_GRADE_VALUE GradeSymbolContrast;                   // 284
    BYTE reserved3[3];                                      // 297
    ANSI_SCALED_VALUE PctSymbolContrast;                    // 300
    ANSI_GRADE_VALUE GradeModulation;                       // 344
    BYTE reserved4[3];                                      // 357
    ANSI_SCALED_VALUE Modulation;                           // 360
    ANSI_GRADE_VALUE GradeDefects;                          // 404
    BYTE reserved5[3];                                      // 417
    ANSI_SCALED_VALUE Defects;                              // 420
    ANSI_GRADE_VALUE GradeDecodability;                     // 464
    BYTE reserved6[3];                                      // 477
    ANSI_SCALED_VALUE Decodability;                         // 480
    // The two quiet zones have no grade group of their own, so they follow the previous values
    // directly, 44 bytes apart.
    ANSI_SCALED_VALUE StartQuietZone;                       // 524
    ANSI_SCALED_VALUE StopQuietZone;                        // 568
    // Blocks of revisions 103300000 and 103400000 are 612 bytes long and end exactly here, so they
    // carry no settings for this type.
    VERI_SETTINGS_BASE Settings;                            // 612
    VERI_SETTINGS_EXT SettingsExt;                          // 656
};

struct VERI_DETAIL_IAQG {
    STATUS_VALUE Status;                                    // 36
    DISTRIBUTION_VALUE OverallGrade;                        // 56
    DISTRIBUTION_VALUE GradeCellSize;                       // 84
    SCALED_VALUE CellSize;                                  // 112
    DISTRIBUTION_VALUE GradeDotSize;                        // 124
    SCALED_VALUE DotSizeOffset1;                            // 152
    SCALED_VALUE DotSizeOffset2;                            // 164
    DISTRIBUTION_VALUE GradeDotCenter;                      // 176
    SCALED_VALUE DotCenterOffset1;                          // 204
    SCALED_VALUE DotCenterOffset2;                          // 216
    DISTRIBUTION_VALUE GradeAngleOfDistortion;              // 228
    SCALED_VALUE AngleOfDistortion;                         // 256
    SCALED_VALUE CellFillX;                                 // 268
    SCALED_VALUE CellFillY;                                 // 280
    VERI_SETTINGS_BASE Settings;                            // 292
    // The ovality group separates the two settings parts, so they cannot be treated as one run of
    // longs in this record: the first part ends at 292 + 44 = 336 and the second starts only at
    // 376.
    DISTRIBUTION_VALUE GradeOvality;                        // 336
    SCALED_VALUE Ovality;                                   // 364
    VERI_SETTINGS_EXT SettingsExt;                          // 376
};

struct VERI_DETAIL_DPM {
    STATUS_VALUE Status;                                    // 36
    DISTRIBUTION_VALUE OverallGrade;                        // 56
    DISTRIBUTION_VALUE GradeCellSize;                       // 84
    SCALED_VALUE CellSize;                                  // 112
    DISTRIBUTION_VALUE GradeCenterOffset;                   // 124
    SCALED_VALUE CenterOffset;                              // 152
    DISTRIBUTION_VALUE GradeSizeOffset;                     // 164
    SCALED_VALUE SizeOffset;                                // 192
    DISTRIBUTION_VALUE GradeCellModulation;                 // 204
    // Both modulation values belong to the one grade before them, as the two print growth values
    // further down do.
    SCALED_VALUE CellModulation1;                           // 232
    SCALED_VALUE CellModulation2;                           // 244
    DISTRIBUTION_VALUE GradeBorderMatch;                    // 256
    SCALED_VALUE BorderMatch;                               // 284
    DISTRIBUTION_VALUE GradeContrast;                       // 296
    SCALED_VALUE Contrast;                                  // 324
    DISTRIBUTION_VALUE GradeAxialNonuniformity;             // 336
    SCALED_VALUE AxialNonuniformity;                        // 364
    DISTRIBUTION_VALUE GradePrintGrowth;                    // 376
    SCALED_VALUE PrintGrowthX;                              // 404
    SCALED_VALUE PrintGrowthY;                              // 416
    DISTRIBUTION_VALUE GradeUnusedErrorCorrection;          // 428
    SCALED_VALUE UnusedErrorCorrection;                     // 456
    DISTRIBUTION_VALUE GradeAngleOfDistortion;              // 468
    SCALED_VALUE AngleOfDistortion;                         // 496
    VERI_SETTINGS_BASE Settings;                            // 508
    VERI_SETTINGS_EXT SettingsExt;                          // 552
};

// ISO and ISO/AIM share their first 364 bytes.
struct VERI_DETAIL_ISO {
    STATUS_VALUE Status;                                    // 36
    DISTRIBUTION_VALUE OverallGrade;                        // 56
    DISTRIBUTION_VALUE GradeContrast;                       // 84
    SCALED_VALUE Contrast;                                  // 112
    DISTRIBUTION_VALUE GradeAxialNonuniformity;             // 124
    SCALED_VALUE AxialNonuniformity;                        // 152
    DISTRIBUTION_VALUE GradeGridNonuniformity;              // 164
    SCALED_VALUE GridNonuniformity;                         // 192
    DISTRIBUTION_VALUE GradeUnusedErrorCorrection;          // 204
    SCALED_VALUE UnusedErrorCorrection;                     // 232
    // This grade and the modulation grade after it have no scaled value, so the two 28-byte groups
    // are adjacent: 244, 272, then 300.
    DISTRIBUTION_VALUE GradeFixedPatternDamage;             // 244
    DISTRIBUTION_VALUE GradeModulation;                     // 272
    SCALED_VALUE PrintGrowthX;                              // 300
    SCALED_VALUE PrintGrowthY;                              // 312
    SCALED_VALUE CellSize;                                  // 324
    DISTRIBUTION_VALUE GradeReferenceDecode;                // 336
    // In VERI_DETAIL_ISOAIM offset 364 holds a grade group instead, so from here on the bytes can
    // be read only once the verification type is known.
    VERI_SETTINGS_BASE Settings;                            // 364
    VERI_QUALITY20Z Quality20Z;                             // 408
    VERI_SETTINGS_EXT SettingsExt;                          // 412
};

struct VERI_DETAIL_ISOAIM {
    STATUS_VALUE Status;                                    // 36
    DISTRIBUTION_VALUE OverallGrade;                        // 56
    DISTRIBUTION_VALUE GradeContrast;                       // 84
    SCALED_VALUE Contrast;                                  // 112
    DISTRIBUTION_VALUE GradeAxialNonuniformity;             // 124
    SCALED_VALUE AxialNonuniformity;                        // 152
    DISTRIBUTION_VALUE GradeGridNonuniformity;              // 164
    SCALED_VALUE GridNonuniformity;                         // 192
    DISTRIBUTION_VALUE GradeUnusedErrorCorrection;          // 204
    SCALED_VALUE UnusedErrorCorrection;                     // 232
    DISTRIBUTION_VALUE GradeFixedPatternDamage;             // 244
    DISTRIBUTION_VALUE GradeModulation;                     // 272
    SCALED_VALUE PrintGrowthX;                              // 300
    SCALED_VALUE PrintGrowthY;                              // 312
    SCALED_VALUE CellSize;                                  // 324
    DISTRIBUTION_VALUE GradeReferenceDecode;                // 336
    // Older revisions keep this space but the swap skips it. For revision 104200000 the words from
    // 368 to 412 stay as received, while Settings at 420 is converted.
    DISTRIBUTION_VALUE GradeMinReflectance;                 // 364, from 104300000
    SCALED_VALUE MinReflectance;                            // 392, from 104300000
    SCALED_VALUE MeanLight;                                 // 404, from 104300000
    // Swapped only from 104600000. Revision 104300000 has the same block size of 696, so the size
    // alone does not tell whether this field is present.
    LONG CurrentMeanLight;                                  // 416, from 104600000
    VERI_SETTINGS_BASE Settings;                            // 420
    VERI_QUALITY20Z Quality20Z;                             // 464
    VERI_SETTINGS_EXT SettingsExt;                          // 468
};

// The whole block: 696 bytes in the current revisions.
struct VERIFYREPORT {
    // The record's VerifyType selects the member here and the member of the same name in Detail;
    // the two must be chosen together.
    union {
        VERI_GRADE_AIM Aim;
        VERI_GRADE_ANSI Ansi;
        VERI_GRADE_IAQG Iaqg;
        VERI_GRADE_DPM Dpm;
        VERI_GRADE_ISO Iso;
        VERI_GRADE_ISOAIM IsoAim;
        BYTE bytes[36];
    } Grade;
    union {
        VERI_DETAIL_AIM Aim;
        VERI_DETAIL_ANSI Ansi;
        VERI_DETAIL_IAQG Iaqg;
        VERI_DETAIL_DPM Dpm;
        VERI_DETAIL_ISO Iso;
        VERI_DETAIL_ISOAIM IsoAim;
        // Equals the size of the ANSI record, the largest member. Shorter records leave the tail
        // unused; an AIM record takes 304 of the 660 bytes.
        BYTE bytes[660];
    } Detail;
};

// The size for the newest revisions, not for each record. A block of revision 103000000 has 532
// bytes, so the number of bytes to read has to come from VerifyBlockSize.
constexpr size_t kVerifyReportSize = 696;
// Difference between a block offset, as used in the swap table, and an offset inside a detail
// record: OverallGrade is at 56 in the block and at 20 in the record.
constexpr size_t kVerifyGradePartSize = 36;

// Standard layout is what makes the offsetof checks below well defined.
static_assert(sizeof(VERIFYREPORT) == kVerifyReportSize && std::is_standard_layout_v<VERIFYREPORT>);
static_assert(offsetof(VERIFYREPORT, Detail) == kVerifyGradePartSize);
// Each size is the end of the full layout minus 36. For AIM the last settings field ends at 340,
// which gives 304.
static_assert(sizeof(VERI_DETAIL_AIM) == 304);
static_assert(sizeof(VERI_DETAIL_ANSI) == 660);
static_assert(sizeof(VERI_DETAIL_IAQG) == 380);
static_assert(sizeof(VERI_DETAIL_DPM) == 556);
static_assert(sizeof(VERI_DETAIL_ISO) == 416);
static_assert(sizeof(VERI_DETAIL_ISOAIM) == 472);
// Block offsets of the groups that mark each layout (36 + offset inside the detail record).
static_assert(36 + offsetof(VERI_DETAIL_AIM, UnusedErrorCorrection) == 244);
// The swap table in the source file repeats these offsets as plain numbers. The checks tie only
// the structs to the numbers, so a moved group must be changed in the table by hand.
static_assert(36 + offsetof(VERI_DETAIL_AIM, Settings) == 256);
// Fails if padding appears between the 13-byte grades: 84 + 13 = 97 and 97 + 13 = 110.
static_assert(36 + offsetof(VERI_DETAIL_ANSI, GradeEdgeDeter) == 97);
static_assert(36 + offsetof(VERI_DETAIL_ANSI, GradeMinReflect) == 110);
static_assert(36 + offsetof(VERI_DETAIL_ANSI, PctMaxReflectance) == 124);
static_assert(36 + offsetof(VERI_DETAIL_ANSI, GradeMinEdgeContrast) == 225);
static_assert(36 + offsetof(VERI_DETAIL_ANSI, PctMinEdgeContrast) == 240);
static_assert(36 + offsetof(VERI_DETAIL_ANSI, GradeDecodability) == 464);
static_assert(36 + offsetof(VERI_DETAIL_ANSI, StopQuietZone) == 568);
static_assert(36 + offsetof(VERI_DETAIL_ANSI, Settings) == 612);
static_assert(36 + offsetof(VERI_DETAIL_IAQG, CellFillY) == 280);
static_assert(36 + offsetof(VERI_DETAIL_IAQG, Settings) == 292);
static_assert(36 + offsetof(VERI_DETAIL_IAQG, GradeOvality) == 336);
static_assert(36 + offsetof(VERI_DETAIL_IAQG, Ovality) == 364);
static_assert(36 + offsetof(VERI_DETAIL_IAQG, SettingsExt) == 376);
static_assert(36 + offsetof(VERI_DETAIL_DPM, AngleOfDistortion) == 496);
static_assert(36 + offsetof(VERI_DETAIL_DPM, Settings) == 508);
static_assert(36 + offsetof(VERI_DETAIL_DPM, SettingsExt) == 552);
static_assert(36 + offsetof(VERI_DETAIL_ISO, GradeReferenceDecode) == 336);
static_assert(36 + offsetof(VERI_DETAIL_ISO, Settings) == 364);
// Guards the four-byte gap between the settings parts: 364 + 44 = 408, and the second part resumes
// at 412.
static_assert(36 + offsetof(VERI_DETAIL_ISO, Quality20Z) == 408);
static_assert(36 + offsetof(VERI_DETAIL_ISO, SettingsExt) == 412);
static_assert(36 + offsetof(VERI_DETAIL_ISOAIM, GradeMinReflectance) == 364);
static_assert(36 + offsetof(VERI_DETAIL_ISOAIM, MeanLight) == 404);
static_assert(36 + offsetof(VERI_DETAIL_ISOAIM, CurrentMeanLight) == 416);
static_assert(36 + offsetof(VERI_DETAIL_ISOAIM, Settings) == 420);
static_assert(36 + offsetof(VERI_DETAIL_ISOAIM, Quality20Z) == 464);
static_assert(36 + offsetof(VERI_DETAIL_ISOAIM, SettingsExt) == 468);

// Size in bytes of the verification block that a record of this revision carries (the revision
// the reader writes into the record's Version); 0 for a revision that carries none.
size_t VerifyBlockSize(ULONG recordVersion);

// End of the layout of one verification type in one revision (the bytes a conversion may touch);
// 0 when the revision has no big-endian form or the type is outside 1 to 6.
size_t VerifyLayoutEnd(ULONG recordVersion, LONG verifyType);

// Turns a block that arrived in big-endian order into little-endian order, in place: every
// 32-bit field of the layout of verifyType in recordVersion has its bytes reversed; byte fields,
// reserved bytes and everything past the layout are left alone. A type outside 1 to 6, or a
// revision without a big-endian form, changes nothing. block holds at least
// VerifyBlockSize(recordVersion) bytes.
void SwapVerificationBlock(ULONG recordVersion, LONG verifyType, void* block);
