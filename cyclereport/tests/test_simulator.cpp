// Records made by the camera simulator, whose encoder shares nothing with this library: every
// revision it can send, in every byte order the record format allows, decoded here and compared
// field by field with what the simulator was told to send. Then the same over a real report link
// with the simulator misbehaving.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "cyclereport/xfer_report.h"
#include "fixture.h"
#include "local/socks.h"
#include "platform/registry/registry.h"
#include "sim/camera.h"
#include "sim/record.h"
#include "testsupport/testsupport.h"

namespace {

using camsim::CycleRecord;
using camsim::WireOptions;

// The comparisons treat this revision apart from the others: its record bytes end at 684, no
// verification block is expected with it, and variants() adds a second size for it.
constexpr uint32_t kLegacy = camsim::kRevisionLegacy;

// What the reader writes into Version for a revision the simulator sends.
uint32_t stampOf(uint32_t rev) { return rev == 103100000 ? 103000000 : rev; }

// Gives every 32-bit field of the record a value of its own whose four bytes all differ, so a
// field read from the wrong offset or in the wrong byte order cannot pass.
CycleRecord distinctRecord(int32_t type, int32_t width, int32_t height, uint32_t seed) {
    // sampleRecord supplies what the list below leaves out: Width, Height, the verification flag
    // and type, and the two text lengths. Those decide how much data follows the record, so a
    // pattern value in one of them would describe a different report instead of testing a field.
    CycleRecord r = camsim::sampleRecord(type, width, height);
    int32_t* fields[] = {&r.CountTrigger, &r.PID, &r.Passed, &r.Version, &r.Reserved16, &r.Reserved20,
                         &r.LearnStatus, &r.LiveData, &r.CountRetries, &r.Reserved36[0], &r.Reserved36[1],
                         &r.Reserved36[2], &r.CountCycle, &r.CountPassed, &r.CountLocated, &r.CountLocatedFail,
                         &r.CountDecodes, &r.CountDecodeFail, &r.CountMatches, &r.CountMatchFail, &r.ReadsPerMin,
                         &r.ReadsPerMinWorst, &r.CountAlarms, &r.CountOverrunTrigger, &r.CountOverrunDecode,
                         &r.CountTimeoutAcq, &r.TimeCycle, &r.TimeCycleSum, &r.TimeCycleMax, &r.TimeProcessing,
                         &r.TimeProcessingSum, &r.TimeProcessingMax, &r.TimeDecode, &r.TimeDecodeSum,
                         &r.TimeDecodeMax, &r.TimeAcq, &r.TimeAcqSum, &r.TimeAcqMax, &r.MemAvail, &r.MemContig,
                         &r.MemFragments, &r.PartQActive, &r.PartQMax, &r.PartQCurrentCount, &r.AcqQueueMax,
                         &r.AcqQueueAvail, &r.DecodePassed, &r.Located, &r.Decoded, &r.MatchState, &r.SearchLeft,
                         &r.SearchTop, &r.SearchRight, &r.SearchBottom, &r.VerificationType, &r.OverallGrade,
                         &r.GradeContrast, &r.Contrast, &r.GradeAxialNu, &r.AIMAxialNonuniformity,
                         &r.GradePrintGrowth, &r.AIMPrintGrowthX, &r.AIMPrintGrowthY, &r.GradeErrorCorrection,
                         &r.NumErrorBits, &r.UECValue, &r.DecodeDataSize, &r.FormattedOutputEnabled,
                         &r.DecodeDataFormattedSize, &r.DecodeFailCode, &r.AutoPhotometryUsed, &r.Gain, &r.Exposure,
                         &r.TimeStamp, &r.SecureCamera, &r.SelectedLight, &r.XLightChannels};
    // The seed moves the starting value, so two records made with different seeds differ as well.
    // With seed 1, CountTrigger gets 0x01030304 and PID, one step later, 0x05060505.
    uint32_t v = 0x01020304u + seed * 0x00010000u;
    for (int32_t* f : fields) {
        *f = static_cast<int32_t>(v);
        // The arithmetic is unsigned, so passing 0xFFFFFFFF wraps in a defined way. The step is
        // odd, so no value comes back within the list; two fields swapped by the reader therefore
        // show up as a mismatch.
        v += 0x04030201u;
    }
    // The eight corners differ in the low byte, from 0x11223300 to 0x11223307, which is enough to
    // catch a corner stored in its neighbour's place.
    for (int i = 0; i < 8; ++i) r.SymbolCorners[i] = 0x11223300 + i;
    // Quarter and half fractions have exact binary forms at these magnitudes, so compareRecord can
    // demand equality of the floats without a tolerance. The other rate is negative, which puts
    // the sign bit to the test too.
    r.ReadRate = 97.25f + static_cast<float>(seed);
    r.ReadRateWorst = -3.5f;
    // The slots carry garbage from the camera's memory; a reader must ignore it.
    r.DecodeDataPtr = 0xDEADBEEF;
    r.DecodeDataFormattedPtr = 0xFEEDF00D;
    r.ImagePtr = 0xCAFEBABE;
    r.VerifyBlockPtr = 0x8BADF00D;
    r.DecodeFailString = "decoder said no " + std::to_string(seed);
    r.ImageFileName = "frame" + std::to_string(seed) + ".bmp";
    r.SelectedLightName = "DOME" + std::to_string(seed % 10);
    r.setDecodeData("SIM data " + std::to_string(seed));      // odd and even lengths over the seeds
    // Odd seeds send a formatted text and even seeds send none, so a run over consecutive seeds
    // takes both branches of the buffer check in compareImageAndTail.
    r.setFormattedData(seed % 2 ? "<fmt>" : "");
    // Without a verification type, the header words must be zero as well, because compareAll
    // decides from VerifyFlag whether a block has to be there.
    if (type == camsim::kVerifyNone) {
        r.VerifyFlag = 0;
        r.VerifyType = 0;
    }
    return r;
}

// ---- comparison of a decoded record with what the simulator sent ----

struct Ctx {
    uint32_t rev;
    bool bigEndian;
    size_t extent;  // record bytes the form carries
};

size_t extentOf(uint32_t rev, uint32_t legacySize) {
    // For the legacy form, the 64 bytes of ImageFileName at offset 620 end at exactly 684 and are
    // still compared, while VerifyFlag at 684 would need 688 and is expected to be 0.
    if (rev == kLegacy) return 684;  // the 676-byte form also fills bytes up to 683
    return camsim::recordSize(rev);
}

// A word the reader converts: the value sent, when the form carries it.
void word(const Ctx& c, const char* name, int32_t got, int32_t sent, size_t off) {
    // A field counts as carried when its last byte lies inside the extent. XLightChannels at 716
    // needs 720 bytes: a 720-byte record must deliver the value sent, a 704-byte one must leave 0.
    // This also proves that the reader clears what the camera did not send.
    int32_t want = off + 4 <= c.extent ? sent : 0;
    EXPECT_EQ(got, want) << name << " (offset " << off << ")";
}
// A word taken as received: raw bytes, so byte-reversed when the camera is big-endian.
void rawWord(const Ctx& c, const char* name, int32_t got, int32_t sent, size_t off) {
    // The expected value is reversed here, before word() applies the extent rule. For a big-endian
    // camera, 0x01030304 is expected to come out as 0x04030301, so a reader that converted this
    // field like the rest would fail.
    int32_t v = c.bigEndian ? static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(sent))) : sent;
    word(c, name, got, v, off);
}
void text(const Ctx& c, const char* name, const char* got, size_t width, const std::string& sent, size_t off) {
    // The text is carried whole or not at all, unlike a verification group, which may be cut. A
    // field of 12 bytes holds at most 11 characters and the NUL, so longer names are expected to
    // be shortened to that.
    std::string want = off + width <= c.extent ? sent.substr(0, width - 1) : "";
    // strnlen keeps the read inside the field if the NUL is missing. Such a field yields all of
    // its width characters, one more than the longest expected text, and so fails the comparison.
    EXPECT_EQ(std::string(got, strnlen(got, width)), want) << name;
}

// Both macros pick up g, s and c from the function around them, so they work just where these
// names mean the report, the sent record and the Ctx. The report member comes first and the
// simulator's name second, as in reserved1[0] against Reserved16. Inside a loop the printed name
// stays reserved2[i], and the offset tells which element failed.
#define W(field, simField, off) word(c, #field, g.field, s.simField, off)
#define R(field, simField, off) rawWord(c, #field, g.field, s.simField, off)

// The decode part, record bytes 192 to 591.
void compareDecodePart(const CYCLEREPORT& g, const CycleRecord& s, const Ctx& c) {
    const DECODEREPORT& d = g.DecodeReport;
    word(c, "DecodePassed", d.DecodePassed, s.DecodePassed, 192);
    word(c, "Located", d.Located, s.Located, 196);
    word(c, "Decoded", d.Decoded, s.Decoded, 200);
    word(c, "MatchState", d.MatchState, s.MatchState, 204);
    word(c, "SearchLeft", d.SearchROI.SearchLeft, s.SearchLeft, 208);
    word(c, "SearchTop", d.SearchROI.SearchTop, s.SearchTop, 212);
    word(c, "SearchRight", d.SearchROI.SearchRight, s.SearchRight, 216);
    word(c, "SearchBottom", d.SearchROI.SearchBottom, s.SearchBottom, 220);
    // The corners are walked as an array from X0, which needs the eight LONGs to lie one behind
    // the other in the order the simulator sends them, at bytes 224 to 255. A member put between
    // them would shift every later comparison.
    const LONG* corners = &d.SymbolCorners.X0;
    for (int i = 0; i < 8; ++i) word(c, "SymbolCorners", corners[i], s.SymbolCorners[i], 224 + 4 * i);
    // This word is expected as received, in the camera's byte order, although its neighbours on
    // both sides are converted.
    rawWord(c, "VerificationType", d.VerificationType, s.VerificationType, 256);
    const LONG* aim = &d.VerifyDataAIM.OverallGrade;
    // The order of this list must follow the members of VerifyDataAIM, since both are walked with
    // one index. Entry 0 is record byte 260 and entry 10 is byte 300, right before DecodeDataLen
    // at 304.
    const int32_t sentAim[11] = {s.OverallGrade, s.GradeContrast, s.Contrast, s.GradeAxialNu,
                                 s.AIMAxialNonuniformity, s.GradePrintGrowth, s.AIMPrintGrowthX, s.AIMPrintGrowthY,
                                 s.GradeErrorCorrection, s.NumErrorBits, s.UECValue};
    for (int i = 0; i < 11; ++i) word(c, "VERIFYDATA_AIM", aim[i], sentAim[i], 260 + 4 * i);
    word(c, "DecodeDataLen", d.DecodeDataLen, s.DecodeDataLen, 304);
    // The size is not compared with the size sent, which distinctRecord filled with a pattern
    // value. The reader has to work it out from the length: 10 characters give 11 with the NUL,
    // and an empty text gives 0, not 1.
    EXPECT_EQ(d.DecodeDataSize, s.DecodeDataLen > 0 ? s.DecodeDataLen + 1 : 0);
    // An address from the camera's memory means nothing in this process, so the slot must come out
    // as zero. The text itself is reached through DecodeDataBuf, which compareImageAndTail checks.
    EXPECT_EQ(d.DecodeDataPtr, 0u);
    word(c, "FormattedOutputEnabled", d.FormattedOutputEnabled, s.FormattedOutputEnabled, 316);
    word(c, "DecodeDataFormattedLen", d.DecodeDataFormattedLen, s.DecodeDataFormattedLen, 320);
    EXPECT_EQ(d.DecodeDataFormattedSize, s.DecodeDataFormattedLen > 0 ? s.DecodeDataFormattedLen + 1 : 0);
    EXPECT_EQ(d.DecodeDataFormattedPtr, 0u);
    word(c, "DecodeFailCode", d.DecodeFailCode, s.DecodeFailCode, 332);
    // With 256 bytes from offset 336 the string ends at 592, where the image part takes over.
    text(c, "DecodeFailString", d.DecodeFailString, 256, s.DecodeFailString, 336);
}

// The image part, the verification header, the extension words and the texts.
void compareImageAndTail(const CYCLEREPORT& g, const CycleRecord& s, const Ctx& c) {
    const IMGREPORT& im = g.ImgReport;
    word(c, "AutoPhotometryUsed", im.AutoPhotometryUsed, s.AutoPhotometryUsed, 592);
    word(c, "Gain", im.Gain, s.Gain, 596);
    word(c, "Exposure", im.Exposure, s.Exposure, 600);
    word(c, "TimeStamp", im.TimeStamp, s.TimeStamp, 604);
    word(c, "Width", im.Width, s.Width, 608);
    word(c, "Height", im.Height, s.Height, 612);
    EXPECT_EQ(im.ImagePtr, 0u);
    text(c, "ImageFileName", im.ImageFileName, 64, s.ImageFileName, 620);

    const bool legacy = c.rev == kLegacy;
    // The legacy record may have been built with a verification type, but its form stops before
    // these words. Expecting 0 here matches compareAll, which then expects no block either.
    word(c, "VerifyFlag", g.VerifyHeader.VerifyFlag, legacy ? 0 : s.VerifyFlag, 684);
    word(c, "VerifyType", g.VerifyHeader.VerifyType, legacy ? 0 : s.VerifyType, 688);
    EXPECT_EQ(g.VerifyHeader.VerifyBlockPtr, 0u);
    word(c, "SecureCamera", g.SecureCamera, s.SecureCamera, 696);
    word(c, "SelectedLight", g.SelectedLight, s.SelectedLight, 700);
    text(c, "SelectedLightName", g.SelectedLightName, 12, s.SelectedLightName, 704);
    word(c, "XLightChannels", g.XLightChannels, s.XLightChannels, 716);

    // The texts, each in a buffer of its length and a NUL.
    if (s.DecodeDataLen > 0) {
        // A failed ASSERT leaves this function alone; the callers carry on with their own checks.
        // It has to come before the lines below, which would read through an empty buffer.
        ASSERT_TRUE(g.DecodeDataBuf);
        EXPECT_EQ(g.DecodeDataBuf.size(), static_cast<size_t>(s.DecodeDataLen) + 1);
        // The buffer is read as a C string, so this also proves that the reader put the NUL behind
        // the last character. A sent text with a NUL inside would not compare equal here.
        EXPECT_EQ(std::string(g.DecodeData()), s.decodeData);
    } else {
        EXPECT_FALSE(g.DecodeDataBuf);
    }
    if (s.DecodeDataFormattedLen > 0) {
        ASSERT_TRUE(g.DecodeDataFormattedBuf);
        EXPECT_EQ(std::string(g.DecodeDataFormatted()), s.formattedData);
    } else {
        EXPECT_FALSE(g.DecodeDataFormattedBuf);
    }
}

// Goes through the record in the order of its bytes, with the offset given beside each word, and
// hands over to the two functions for the decode part and the image part. An offset here does not
// steer where the reader looks; it decides whether a value or 0 is expected, and it names the
// place in a failure.
void compareRecord(const CYCLEREPORT& g, const CycleRecord& s, const Ctx& c) {
    R(CountTrigger, CountTrigger, 0);
    W(PID, PID, 4);
    W(Passed, Passed, 8);
    // What the record itself had in Version does not matter, and distinctRecord puts a pattern
    // value there. The reader must show the revision stamp instead, so a camera sending 103100000
    // is seen as 103000000.
    EXPECT_EQ(g.Version, static_cast<LONG>(stampOf(c.rev)));
    W(reserved1[0], Reserved16, 16);
    W(reserved1[1], Reserved20, 20);
    W(LearnStatus, LearnStatus, 24);
    W(LiveData, LiveData, 28);
    R(CountRetries, CountRetries, 32);
    // The three reserved words at 36, 40 and 44 are expected unconverted, like the two counters
    // read with R, while the reserved words at 16 and 20 are converted.
    for (int i = 0; i < 3; ++i) R(reserved2[i], Reserved36[i], 36 + 4 * i);
    const TSystemInfo& si = g.SystemInfo;
    word(c, "CountCycle", si.CountCycle, s.CountCycle, 48);
    word(c, "CountPassed", si.CountPassed, s.CountPassed, 52);
    word(c, "CountLocated", si.CountLocated, s.CountLocated, 56);
    word(c, "CountLocatedFail", si.CountLocatedFail, s.CountLocatedFail, 60);
    word(c, "CountDecodes", si.CountDecodes, s.CountDecodes, 64);
    word(c, "CountDecodeFail", si.CountDecodeFail, s.CountDecodeFail, 68);
    word(c, "CountMatches", si.CountMatches, s.CountMatches, 72);
    word(c, "CountMatchFail", si.CountMatchFail, s.CountMatchFail, 76);
    // The two rates are floats at bytes 80 and 88, between the integer words. They are compared as
    // floats because word() takes integers and would cut off the fraction. There is no extent
    // check, since these bytes lie far in front of the end of the legacy form.
    EXPECT_EQ(si.ReadRate, s.ReadRate);
    word(c, "ReadsPerMin", si.ReadsPerMin, s.ReadsPerMin, 84);
    EXPECT_EQ(si.ReadRateWorst, s.ReadRateWorst);
    word(c, "ReadsPerMinWorst", si.ReadsPerMinWorst, s.ReadsPerMinWorst, 92);
    word(c, "CountAlarms", si.CountAlarms, s.CountAlarms, 96);
    word(c, "CountOverrunTrigger", si.CountOverrunTrigger, s.CountOverrunTrigger, 100);
    word(c, "CountOverrunDecode", si.CountOverrunDecode, s.CountOverrunDecode, 104);
    word(c, "CountTimeoutAcq", si.CountTimeoutAcq, s.CountTimeoutAcq, 108);
    word(c, "TimeCycle", si.TimeCycle, s.TimeCycle, 112);
    word(c, "TimeCycleSum", si.TimeCycleSum, s.TimeCycleSum, 116);
    word(c, "TimeCycleMax", si.TimeCycleMax, s.TimeCycleMax, 120);
    word(c, "TimeProcessing", si.TimeProcessing, s.TimeProcessing, 124);
    word(c, "TimeProcessingSum", si.TimeProcessingSum, s.TimeProcessingSum, 128);
    word(c, "TimeProcessingMax", si.TimeProcessingMax, s.TimeProcessingMax, 132);
    word(c, "TimeDecode", si.TimeDecode, s.TimeDecode, 136);
    word(c, "TimeDecodeSum", si.TimeDecodeSum, s.TimeDecodeSum, 140);
    word(c, "TimeDecodeMax", si.TimeDecodeMax, s.TimeDecodeMax, 144);
    word(c, "TimeAcq", si.TimeAcq, s.TimeAcq, 148);
    word(c, "TimeAcqSum", si.TimeAcqSum, s.TimeAcqSum, 152);
    word(c, "TimeAcqMax", si.TimeAcqMax, s.TimeAcqMax, 156);
    word(c, "MemAvail", si.MemAvail, s.MemAvail, 160);
    word(c, "MemContig", si.MemContig, s.MemContig, 164);
    word(c, "MemFragments", si.MemFragments, s.MemFragments, 168);
    word(c, "PartQActive", si.PartQActive, s.PartQActive, 172);
    word(c, "PartQMax", si.PartQMax, s.PartQMax, 176);
    word(c, "PartQCurrentCount", si.PartQCurrentCount, s.PartQCurrentCount, 180);
    word(c, "AcqQueueMax", si.AcqQueueMax, s.AcqQueueMax, 184);
    word(c, "AcqQueueAvail", si.AcqQueueAvail, s.AcqQueueAvail, 188);
    compareDecodePart(g, s, c);
    compareImageAndTail(g, s, c);
}

// ---- the verification block ----

// Revisions at which verification fields appear.
constexpr uint32_t k35 = 103500000, k43 = 104300000, k46 = 104600000;

// Compares the fields of one verification block with the values sent. A field's offset comes from
// its address inside the received block, so the callers name no offsets. Revision and block size
// then decide between the value sent and 0. It keeps a reference to the block, which must outlive
// it.
class BlockCompare {
public:
    // The size is looked up by the stamp and not by the raw revision, so 103100000 is measured as
    // 103000000, the same as in the version tests of present().
    BlockCompare(const VERIFYREPORT& got, uint32_t rev) : m_got(got), m_rev(rev), m_size(VerifyBlockSize(stampOf(rev))) {}

    size_t offsetOf(const void* field) const {
        // This is the distance in bytes from the start of the block and has meaning just for a
        // field inside m_got. A field of some other report would give an unrelated number, and one
        // lying before the block would wrap to a huge one.
        return static_cast<size_t>(static_cast<const BYTE*>(field) - reinterpret_cast<const BYTE*>(&m_got));
    }
    // Sent when the revision has the field and the block is long enough to hold it.
    bool present(const void* field, size_t width, uint32_t since) const {
        // Both conditions are needed. For a camera of 103100000, a field that came with 103500000
        // is expected to be 0 even where its offset lies inside the block. The other way round, a
        // LONG that starts two bytes before the end of the block is not complete and is expected
        // to be 0 too.
        return stampOf(m_rev) >= since && offsetOf(field) + width <= m_size;
    }
    // One field: the value sent when the revision has it and the block is long enough to hold
    // it (a group may be cut in the middle by a short block), else 0.
    void l(const char* name, const LONG& g, int32_t s, uint32_t since = 0) const {
        // The field arrives by reference because its address is what gives the offset. Passing a
        // copy, or a member of another type that has to be converted first, would hand over the
        // address of a temporary and make present() decide on nonsense.
        EXPECT_EQ(g, present(&g, 4, since) ? s : 0) << name << " at " << offsetOf(&g);
    }
    void b(const char* name, const signed char& g, int8_t s, uint32_t since = 0) const {
        EXPECT_EQ(g, present(&g, 1, since) ? s : 0) << name << " at " << offsetOf(&g);
    }
    void u(const char* name, const BYTE& g, int8_t s, uint32_t since = 0) const {
        // The simulator holds these as signed bytes and the report as unsigned ones. Without the
        // cast, a sent -1 would be compared as -1 with a received 255 and fail although the bits
        // agree.
        EXPECT_EQ(g, present(&g, 1, since) ? static_cast<BYTE>(s) : 0) << name << " at " << offsetOf(&g);
    }
    // Each member is judged by its own address, so padding between the bytes and the LONGs needs
    // no care here, and a block ending inside the group is handled member by member. The same name
    // is printed for all ten, and the offset in the message tells them apart.
    void dist(const char* name, const DISTRIBUTION_VALUE& g, const camsim::DistributionValue& s,
              uint32_t since = 0) const {
        b(name, g.Grade, s.grade, since);
        b(name, g.Average, s.average10, since);
        l(name, g.CountA, s.aCount, since);
        l(name, g.CountB, s.bCount, since);
        l(name, g.CountC, s.cCount, since);
        l(name, g.CountD, s.dCount, since);
        l(name, g.CountF, s.fCount, since);
        u(name, g.RangeTest, s.rangeTestEnabled, since);
        u(name, g.LowGoodRange, s.lowGoodRange, since);
        u(name, g.LowFairRange, s.lowFairRange, since);
    }
    void scaled(const char* name, const SCALED_VALUE& g, const camsim::ScaledValue& s, uint32_t since = 0) const {
        b(name, g.Scale, s.scale, since);
        l(name, g.Value, s.value, since);
        l(name, g.Average, s.average, since);
    }
    // No first revision is passed on, so the default 0 applies and the status counts are expected
    // from every revision whose block reaches them.
    void status(const STATUS_VALUE& g, const camsim::StatusValue& s) const {
        l("CurrentStatus", g.CurrentStatus, s.currentStatus);
        l("Total", g.Total, s.totalCount);
        l("Good", g.Good, s.goodCount);
        l("Fair", g.Fair, s.fairCount);
        l("Poor", g.Poor, s.poorCount);
    }
    // The ten grades belong to ten scans and are followed by one set of range flags for them all,
    // where dist() has a single grade with its counts.
    void ansiGrade(const char* name, const ANSI_GRADE_VALUE& g, const camsim::AnsiGradeValue& s) const {
        for (int i = 0; i < 10; ++i) b(name, g.ScanGrade[i], s.grade[i]);
        u(name, g.RangeTest, s.rangeTestEnabled);
        u(name, g.LowGoodRange, s.lowGoodRange);
        u(name, g.LowFairRange, s.lowFairRange);
    }
    void ansiScaled(const char* name, const ANSI_SCALED_VALUE& g, const camsim::AnsiScaledValue& s) const {
        b(name, g.Scale, s.scale);
        for (int i = 0; i < 10; ++i) l(name, g.ScanValue[i], s.value[i]);
    }
    // The simulator keeps all settings in one structure, while the report splits them into a base
    // and an extension. The base came as a whole with 103500000; the extension grew field by
    // field. A camera of 104100000 is expected to send the angle, the calibration reflectance and
    // both X dimension limits, with 0 from Wavelength on.
    void settings(const VERI_SETTINGS_BASE& g, const VERI_SETTINGS_EXT& e, const camsim::VerifySettings& s) const {
        l("ContrastMin", g.ContrastMin, s.ContrastMin, k35);
        l("ContrastMax", g.ContrastMax, s.ContrastMax, k35);
        l("ContrastReport", g.ContrastReport, s.ContrastReport, k35);
        l("CellUnit", g.CellUnit, s.CellUnit, k35);
        l("CellUnitReport", g.CellUnitReport, s.CellUnitReport, k35);
        l("Aperture", g.Aperture, s.Aperture, k35);
        l("TargetCalibContrast", g.TargetCalibContrast, s.TargetCalibContrast, k35);
        l("ECCLevel", g.ECCLevel, s.ECCLevel, k35);
        l("Height", g.Height, s.Height, k35);
        l("Width", g.Width, s.Width, k35);
        l("Calibrated", g.Calibrated, s.Calibrated, k35);
        l("Angle", e.Angle, s.Angle, 103800000);
        l("TargetCalibReflectance", e.TargetCalibReflectance, s.TargetCalibReflectance, 104000000);
        l("XDimensionMin", e.XDimensionMin, s.XDimensionMin, 104100000);
        l("XDimensionMax", e.XDimensionMax, s.XDimensionMax, 104100000);
        l("Wavelength", e.Wavelength, s.Wavelength, 104200000);
        l("CalMeanLight", e.CalMeanLight, s.CalMeanLight, 104300000);
        l("CalExposure", e.CalExposure, s.CalExposure, 104300000);
        l("CalGain", e.CalGain, s.CalGain, 104300000);
        l("CalBlackOffset", e.CalBlackOffset, s.CalBlackOffset, 104300000);
        l("AperturePercentage", e.AperturePercentage, s.AperturePercentage, 104300000);
    }

private:
    const VERIFYREPORT& m_got;
    uint32_t m_rev;
    // Fixed at construction, so that present() uses one size for all fields of a block.
    size_t m_size;
};

// The grade, status, overall grade and settings are kept by the simulator outside the part for a
// single type, so they come from v itself and the rest from v.aim. The functions for the other
// types follow this pattern and share the signature, whether or not they need the type and the
// revision.
void compareBlockAIM(BlockCompare& c, const VERIFYREPORT& g, const camsim::VerifyFields& v, [[maybe_unused]] int32_t type,
                    [[maybe_unused]] uint32_t rev) {
    const auto& d = g.Detail.Aim;
    const auto& a = v.aim;
    c.b("CurrentGrade", g.Grade.Aim.CurrentGrade, v.CurrentGrade);
    c.status(d.Status, v.Status);
    c.dist("OverallGrade", d.OverallGrade, v.OverallGrade);
    c.dist("GradeContrast", d.GradeContrast, a.GradeContrast);
    c.scaled("Contrast", d.Contrast, a.Contrast);
    c.dist("GradeAxialNonuniformity", d.GradeAxialNonuniformity, a.GradeAxialNonuniformity);
    c.scaled("AxialNonuniformity", d.AxialNonuniformity, a.AxialNonuniformity);
    c.dist("GradePrintGrowth", d.GradePrintGrowth, a.GradePrintGrowth);
    c.scaled("PrintGrowthX", d.PrintGrowthX, a.PrintGrowthX);
    c.scaled("PrintGrowthY", d.PrintGrowthY, a.PrintGrowthY);
    c.dist("GradeUnusedErrorCorrection", d.GradeUnusedErrorCorrection, a.GradeUnusedErrorCorrection);
    c.scaled("UnusedErrorCorrection", d.UnusedErrorCorrection, a.UnusedErrorCorrection);
    c.settings(d.Settings, d.SettingsExt, v.settings);
}

void compareBlockANSI(BlockCompare& c, const VERIFYREPORT& g, const camsim::VerifyFields& v, [[maybe_unused]] int32_t type,
                    [[maybe_unused]] uint32_t rev) {
    const auto& gr = g.Grade.Ansi;
    const auto& d = g.Detail.Ansi;
    const auto& a = v.ansi;
    // For this type the grade part holds more than a single current grade: a score, the X
    // dimension, three ratios and ten scan grades. They come from the ANSI fields and not from
    // v.CurrentGrade.
    c.b("FinalGrade", gr.FinalGrade, a.FinalGrade);
    c.l("Score", gr.Score, a.Score);
    c.l("OneXDim", gr.OneXDim, a.OneXDim);
    for (int i = 0; i < 3; ++i) c.l("Ratio", gr.Ratio[i], a.Ratio[i]);
    for (int i = 0; i < 10; ++i) c.b("ScanGrades", gr.ScanGrades[i], a.ScanGrades[i]);
    c.status(d.Status, v.Status);
    c.dist("OverallGrade", d.OverallGrade, v.OverallGrade);
    c.ansiGrade("GradeScanOverall", d.GradeScanOverall, a.GradeScanOverall);
    c.ansiGrade("GradeEdgeDeter", d.GradeEdgeDeter, a.GradeEdgeDeter);
    c.ansiGrade("GradeMinReflect", d.GradeMinReflect, a.GradeMinReflect);
    c.ansiScaled("PctMaxReflectance", d.PctMaxReflectance, a.PctMaxReflectance);
    c.ansiScaled("PctMinReflectance", d.PctMinReflectance, a.PctMinReflectance);
    c.ansiGrade("GradeRefDecode", d.GradeRefDecode, a.GradeRefDecode);
    c.ansiGrade("GradeMinEdgeContrast", d.GradeMinEdgeContrast, a.GradeMinEdgeContrast);
    c.ansiScaled("PctMinEdgeContrast", d.PctMinEdgeContrast, a.PctMinEdgeContrast);
    c.ansiGrade("GradeSymbolContrast", d.GradeSymbolContrast, a.GradeSymbolContrast);
    c.ansiScaled("PctSymbolContrast", d.PctSymbolContrast, a.PctSymbolContrast);
    c.ansiGrade("GradeModulation", d.GradeModulation, a.GradeModulation);
    c.ansiScaled("Modulation", d.Modulation, a.Modulation);
    c.ansiGrade("GradeDefects", d.GradeDefects, a.GradeDefects);
    c.ansiScaled("Defects", d.Defects, a.Defects);
    c.ansiGrade("GradeDecodability", d.GradeDecodability, a.GradeDecodability);
    c.ansiScaled("Decodability", d.Decodability, a.Decodability);
    c.ansiScaled("StartQuietZone", d.StartQuietZone, a.StartQuietZone);
    c.ansiScaled("StopQuietZone", d.StopQuietZone, a.StopQuietZone);
    c.settings(d.Settings, d.SettingsExt, v.settings);
}

void compareBlockIAQG(BlockCompare& c, const VERIFYREPORT& g, const camsim::VerifyFields& v, [[maybe_unused]] int32_t type,
                    [[maybe_unused]] uint32_t rev) {
    const auto& d = g.Detail.Iaqg;
    const auto& a = v.iaqg;
    c.b("CurrentGrade", g.Grade.Iaqg.CurrentGrade, v.CurrentGrade);
    c.status(d.Status, v.Status);
    c.dist("OverallGrade", d.OverallGrade, v.OverallGrade);
    c.dist("GradeCellSize", d.GradeCellSize, a.GradeCellSize);
    c.scaled("CellSize", d.CellSize, a.CellSize);
    c.dist("GradeDotSize", d.GradeDotSize, a.GradeDotSize);
    c.scaled("DotSizeOffset1", d.DotSizeOffset1, a.DotSizeOffset1);
    c.scaled("DotSizeOffset2", d.DotSizeOffset2, a.DotSizeOffset2);
    c.dist("GradeDotCenter", d.GradeDotCenter, a.GradeDotCenter);
    c.scaled("DotCenterOffset1", d.DotCenterOffset1, a.DotCenterOffset1);
    c.scaled("DotCenterOffset2", d.DotCenterOffset2, a.DotCenterOffset2);
    c.dist("GradeAngleOfDistortion", d.GradeAngleOfDistortion, a.GradeAngleOfDistortion);
    c.scaled("AngleOfDistortion", d.AngleOfDistortion, a.AngleOfDistortion);
    c.scaled("CellFillX", d.CellFillX, a.CellFillX);
    c.scaled("CellFillY", d.CellFillY, a.CellFillY);
    // Ovality came with 103500000, later than the fields around it. For an older camera the reader
    // must leave it 0, whatever the record held on the simulator's side.
    c.dist("GradeOvality", d.GradeOvality, a.GradeOvality, k35);
    c.scaled("Ovality", d.Ovality, a.Ovality, k35);
    c.settings(d.Settings, d.SettingsExt, v.settings);
}

void compareBlockDPM(BlockCompare& c, const VERIFYREPORT& g, const camsim::VerifyFields& v, [[maybe_unused]] int32_t type,
                    [[maybe_unused]] uint32_t rev) {
    // Apart from the settings, no field here has a first revision of its own, so just the length
    // of the block can turn an expected value into 0.
    const auto& d = g.Detail.Dpm;
    const auto& a = v.dpm;
    c.b("CurrentGrade", g.Grade.Dpm.CurrentGrade, v.CurrentGrade);
    c.status(d.Status, v.Status);
    c.dist("OverallGrade", d.OverallGrade, v.OverallGrade);
    c.dist("GradeCellSize", d.GradeCellSize, a.GradeCellSize);
    c.scaled("CellSize", d.CellSize, a.CellSize);
    c.dist("GradeCenterOffset", d.GradeCenterOffset, a.GradeCenterOffset);
    c.scaled("CenterOffset", d.CenterOffset, a.CenterOffset);
    c.dist("GradeSizeOffset", d.GradeSizeOffset, a.GradeSizeOffset);
    c.scaled("SizeOffset", d.SizeOffset, a.SizeOffset);
    c.dist("GradeCellModulation", d.GradeCellModulation, a.GradeCellModulation);
    c.scaled("CellModulation1", d.CellModulation1, a.CellModulation1);
    c.scaled("CellModulation2", d.CellModulation2, a.CellModulation2);
    c.dist("GradeBorderMatch", d.GradeBorderMatch, a.GradeBorderMatch);
    c.scaled("BorderMatch", d.BorderMatch, a.BorderMatch);
    c.dist("GradeContrast", d.GradeContrast, a.GradeContrast);
    c.scaled("Contrast", d.Contrast, a.Contrast);
    c.dist("GradeAxialNonuniformity", d.GradeAxialNonuniformity, a.GradeAxialNonuniformity);
    c.scaled("AxialNonuniformity", d.AxialNonuniformity, a.AxialNonuniformity);
    c.dist("GradePrintGrowth", d.GradePrintGrowth, a.GradePrintGrowth);
    c.scaled("PrintGrowthX", d.PrintGrowthX, a.PrintGrowthX);
    c.scaled("PrintGrowthY", d.PrintGrowthY, a.PrintGrowthY);
    c.dist("GradeUnusedErrorCorrection", d.GradeUnusedErrorCorrection, a.GradeUnusedErrorCorrection);
    c.scaled("UnusedErrorCorrection", d.UnusedErrorCorrection, a.UnusedErrorCorrection);
    c.dist("GradeAngleOfDistortion", d.GradeAngleOfDistortion, a.GradeAngleOfDistortion);
    c.scaled("AngleOfDistortion", d.AngleOfDistortion, a.AngleOfDistortion);
    c.settings(d.Settings, d.SettingsExt, v.settings);
}

void compareBlockISO(BlockCompare& c, const VERIFYREPORT& g, const camsim::VerifyFields& v, [[maybe_unused]] int32_t type,
                    [[maybe_unused]] uint32_t rev) {
    // The type decides which view is used behind the shared bytes. Reading an ISOAIM block further
    // through the ISO view would take the reflectance fields for the quality byte and the
    // settings.
    const bool isoaim = type == camsim::kVerifyISOAIM;
    // The two layouts share their first 364 bytes; read them through the ISO view.
    const auto& d = g.Detail.Iso;
    const auto& a = v.iso;
    c.b("CurrentGrade", g.Grade.Iso.CurrentGrade, v.CurrentGrade);
    c.status(d.Status, v.Status);
    c.dist("OverallGrade", d.OverallGrade, v.OverallGrade);
    c.dist("GradeContrast", d.GradeContrast, a.GradeContrast);
    c.scaled("Contrast", d.Contrast, a.Contrast);
    c.dist("GradeAxialNonuniformity", d.GradeAxialNonuniformity, a.GradeAxialNonuniformity);
    c.scaled("AxialNonuniformity", d.AxialNonuniformity, a.AxialNonuniformity);
    c.dist("GradeGridNonuniformity", d.GradeGridNonuniformity, a.GradeGridNonuniformity);
    c.scaled("GridNonuniformity", d.GridNonuniformity, a.GridNonuniformity);
    c.dist("GradeUnusedErrorCorrection", d.GradeUnusedErrorCorrection, a.GradeUnusedErrorCorrection);
    c.scaled("UnusedErrorCorrection", d.UnusedErrorCorrection, a.UnusedErrorCorrection);
    c.dist("GradeFixedPatternDamage", d.GradeFixedPatternDamage, a.GradeFixedPatternDamage);
    c.dist("GradeModulation", d.GradeModulation, a.GradeModulation);
    c.scaled("PrintGrowthX", d.PrintGrowthX, a.PrintGrowthX);
    c.scaled("PrintGrowthY", d.PrintGrowthY, a.PrintGrowthY);
    c.scaled("CellSize", d.CellSize, a.CellSize);
    c.dist("GradeReferenceDecode", d.GradeReferenceDecode, a.GradeReferenceDecode);
    if (!isoaim) {
        c.b("Quality20Z", d.Quality20Z.Quality20Z, a.Quality20Z, k35);
        c.settings(d.Settings, d.SettingsExt, v.settings);
    } else {
        const auto& x = g.Detail.IsoAim;
        // These fields are newer than the quality byte and the settings compared after them. At
        // 103500000 the reflectance group must be 0 while Quality20Z is expected; at 104300000 the
        // group is expected, but CurrentMeanLight stays 0 until 104600000.
        c.dist("GradeMinReflectance", x.GradeMinReflectance, v.isoaim.GradeMinReflectance, k43);
        c.scaled("MinReflectance", x.MinReflectance, v.isoaim.MinReflectance, k43);
        c.scaled("MeanLight", x.MeanLight, v.isoaim.MeanLight, k43);
        c.l("CurrentMeanLight", x.CurrentMeanLight, v.isoaim.CurrentMeanLight, k46);
        // The value sent comes from the ISO fields for both types, but here it is looked for in
        // the ISOAIM layout.
        c.b("Quality20Z", x.Quality20Z.Quality20Z, a.Quality20Z, k35);
        c.settings(x.Settings, x.SettingsExt, v.settings);
    }
}

void compareBlock(const VERIFYREPORT& g, const camsim::VerifyFields& v, int32_t type, uint32_t rev) {
    BlockCompare c(g, rev);
    switch (type) {
    case camsim::kVerifyAIM: compareBlockAIM(c, g, v, type, rev); break;
    case camsim::kVerifyANSI: compareBlockANSI(c, g, v, type, rev); break;
    case camsim::kVerifyIAQG: compareBlockIAQG(c, g, v, type, rev); break;
    case camsim::kVerifyDPM: compareBlockDPM(c, g, v, type, rev); break;
    case camsim::kVerifyISO:
    case camsim::kVerifyISOAIM: compareBlockISO(c, g, v, type, rev); break;
    default: break;
    }
    // The block buffer is 696 bytes whatever the revision: zero behind what came.
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&g);
    // Reads on past the received block up to the full size, so the reader must have allocated and
    // cleared all of it, even for a short block. ASSERT stops at the first stray byte, since
    // leftover data would otherwise fill the output with hundreds of lines.
    for (size_t i = VerifyBlockSize(stampOf(rev)); i < kVerifyReportSize; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

// Checks one decoded report against the record it came from: first the fixed record, then the
// verification block, then the image. withImage says whether the form under test carries pixels;
// where it does not, an image buffer in the report counts as a failure.
void compareAll(const CYCLEREPORT& got, const CycleRecord& sent, const WireOptions& opt, bool withImage) {
    Ctx c{opt.revision, opt.bigEndian, extentOf(opt.revision, opt.legacySize)};
    compareRecord(got, sent, c);
    // A legacy camera sends no block even when the record has its flag set, so the flag alone does
    // not settle it.
    if (opt.revision != kLegacy && sent.VerifyFlag != 0) {
        ASSERT_TRUE(got.VerifyBlockBuf);
        compareBlock(*got.VerifyBlock(), sent.verify, sent.VerifyType, opt.revision);
    } else {
        EXPECT_FALSE(got.VerifyBlockBuf);
    }
    if (withImage && sent.Width > 0 && sent.Height > 0) {
        ASSERT_TRUE(got.ImageBuf);
        // One byte per pixel: 640 by 480 gives 307200. The width is widened before multiplying, so
        // the product is not formed in 32 bits. The size must be proven before memcmp, which takes
        // its length from the received buffer and reads as much from the sent image.
        ASSERT_EQ(got.ImageBuf.size(), static_cast<size_t>(sent.Width) * sent.Height);
        EXPECT_EQ(0, std::memcmp(got.Image(), sent.image->data(), got.ImageBuf.size()));
    } else {
        EXPECT_FALSE(got.ImageBuf);
    }
}

// Every revision and byte order the simulator can send, for every verification type.
struct Variant {
    WireOptions opt;
    std::string name;
};
std::vector<Variant> variants(bool withLegacy676 = true) {
    std::vector<Variant> v;
    for (uint32_t rev : camsim::allRevisions()) {
        for (bool big : {false, true}) {
            // A byte order that the format refuses is left out here, because the tests using this
            // list expect success. The refusals have a test of their own.
            if (big && !camsim::bigEndianAllowed(rev)) continue;
            // The options are built anew in every round, so the size 676 set below does not leak
            // into the next variant. The entry already stored is a copy and keeps the default
            // size.
            WireOptions o;
            o.revision = rev;
            o.bigEndian = big;
            v.push_back({o, std::to_string(rev) + (big ? " big-endian" : "")});
            if (rev == kLegacy && withLegacy676) {
                o.legacySize = 676;
                v.push_back({o, "legacy 676"});
            }
        }
    }
    return v;
}

TEST(cyclereport_Simulator, StreamOfEveryRevisionAndByteOrder) {
    uint32_t seed = 0;
    for (const Variant& var : variants()) {
        // Counting through the types relies on their constants being consecutive integers from
        // kVerifyNone to kVerifyISOAIM.
        for (int32_t type = camsim::kVerifyNone; type <= camsim::kVerifyISOAIM; ++type) {
            SCOPED_TRACE(testing::Message() << var.name << " type " << type);
            ++seed;
            // Width follows the type and height follows the seed, 5 to 7, so the pixel count
            // changes between rounds and a fixed or swapped size in the reader would be noticed.
            CycleRecord rec = distinctRecord(type, 21 + type, 5 + static_cast<int32_t>(seed % 3), seed);
            std::vector<uint8_t> bytes = camsim::encodeStream(rec, var.opt).flat();
            // A second report behind it proves the first was consumed exactly.
            CycleRecord next = distinctRecord(camsim::kVerifyNone, 0, 0, 999);
            std::vector<uint8_t> tail = camsim::encodeStream(next, var.opt).flat();
            bytes.insert(bytes.end(), tail.begin(), tail.end());
            MemoryReportReader in(bytes.data(), bytes.size());
            CYCLEREPORT got;
            ASSERT_EQ(ReportRecv(in, &got), REPORT_OK);
            compareAll(got, rec, var.opt, true);
            CYCLEREPORT second;
            ASSERT_EQ(ReportRecv(in, &second), REPORT_OK);
            compareAll(second, next, var.opt, true);
            // Both reports together must use up the stream to the last byte; comparing the fields
            // alone would not show a byte left behind by the second.
            EXPECT_EQ(in.Position(), bytes.size());
        }
    }
}

TEST(cyclereport_Simulator, BufferFormOfEveryRevisionAndByteOrder) {
    uint32_t seed = 100;
    for (const Variant& var : variants()) {
        for (int32_t type = camsim::kVerifyNone; type <= camsim::kVerifyISOAIM; ++type) {
            SCOPED_TRACE(testing::Message() << var.name << " type " << type);
            // The first seed is 101. Its oddness puts one byte in front of the report, and the
            // next seed puts none, so both alignments are met in turn.
            CycleRecord rec = distinctRecord(type, 9, 9, ++seed);
            // Something before the report in the buffer shifts the pad byte's parity.
            std::vector<uint8_t> buf(seed % 2, 0x77);
            const size_t start = buf.size();
            camsim::appendBufferForm(buf, rec, var.opt);
            const size_t end = buf.size();
            buf.push_back(0xAB);  // what follows stays unread
            CYCLEREPORT got;
            size_t pos = start;
            // pos goes in as the start of the report and comes out behind it. The buffer handed
            // over is one byte longer than the report, so a reader that simply ran to the end
            // would stop at end + 1.
            ASSERT_EQ(BufferToReport(buf.data(), buf.size(), pos, &got), REPORT_OK);
            EXPECT_EQ(pos, end);
            // The buffer form is compared without pixels: Width and Height are still 9, yet no
            // image buffer may appear.
            compareAll(got, rec, var.opt, false);
        }
    }
}

TEST(cyclereport_Simulator, ReportFilesTheSimulatorWrote) {
    testsupport::TempDir dir;
    for (int32_t type = camsim::kVerifyNone; type <= camsim::kVerifyISOAIM; ++type) {
        // Each type is written once with an image and once with a size of zero, where the report
        // must come back without an image buffer. Both rounds use the same file name, so the file
        // has to be read before the next one is written.
        for (auto [w, h] : {std::pair{640, 480}, std::pair{0, 0}}) {
            CycleRecord rec = distinctRecord(type, w, h, 40 + type);
            std::vector<uint8_t> bytes = camsim::encodeReportFile(rec);
            const std::string path = dir.file("sim" + std::to_string(type) + ".rep");
            testsupport::writeFile(path, std::string(bytes.begin(), bytes.end()));
            CYCLEREPORT got;
            ASSERT_TRUE(FileToReport(path.c_str(), &got)) << type;
            // encodeReportFile takes no wire options, so the file is judged by the default
            // revision and byte order.
            compareAll(got, rec, WireOptions{}, true);
        }
    }
}

TEST(cyclereport_Simulator, BigEndianWhereTheFormatRefusesItAndWrongSizes) {
    for (uint32_t rev : camsim::allRevisions()) {
        // The revisions left are those that must not come in big-endian order. The simulator
        // encodes them all the same, and both readers have to refuse them by the version word.
        if (rev == kLegacy || camsim::bigEndianAllowed(rev)) continue;
        WireOptions o;
        o.revision = rev;
        o.bigEndian = true;
        std::vector<uint8_t> bytes = camsim::encodeStream(distinctRecord(camsim::kVerifyAIM, 4, 4, 1), o).flat();
        MemoryReportReader in(bytes.data(), bytes.size());
        CYCLEREPORT got;
        EXPECT_EQ(ReportRecv(in, &got), REPORT_BAD_VERSION) << rev;
        size_t pos = 0;
        CYCLEREPORT fromBuffer;
        EXPECT_EQ(BufferToReport(bytes.data(), bytes.size(), pos, &fromBuffer), REPORT_BAD_VERSION) << rev;
    }
    // The size word of another revision.
    for (const Variant& var : variants(false)) {
        std::vector<uint8_t> bytes = camsim::encodeStream(distinctRecord(camsim::kVerifyDPM, 4, 4, 2), var.opt).flat();
        // Picks a size that does not belong to the revision: 704 for a record of 720 bytes, 720
        // for any other, and 696 for the legacy form.
        const uint32_t wrong = var.opt.revision == kLegacy ? 696 : (camsim::recordSize(var.opt.revision) == 720 ? 704 : 720);
        // The size word stands behind the four-byte tag, at bytes 4 to 7. It is written in the
        // record's own byte order, so the reader sees exactly this number, and everything else in
        // the report stays as it was. The refusal can thus come from the size alone.
        if (var.opt.bigEndian) camsim::putBE32(&bytes[4], wrong); else camsim::putLE32(&bytes[4], wrong);
        MemoryReportReader in(bytes.data(), bytes.size());
        CYCLEREPORT got;
        EXPECT_EQ(ReportRecv(in, &got), REPORT_BAD_SIZE) << var.name;
    }
}

// ---- over a real report link ----

class cyclereport_SimulatorLink : public ::testing::Test {
protected:
    void SetUp() override {
        camsim::CameraConfig cfg;
        cfg.address = "127.0.0.2";
        cfg.queryPort = cfg.commandPort = cfg.imagePort = -1;
        cfg.reportPort = 0;
        cfg.udp = false;
        cfg.announceIntervalMs = 0;
        // The tests compare counters such as CountTrigger with what distinctRecord put there, so
        // the camera must not count by itself.
        cfg.autoCounters = false;
        cam = std::make_unique<camsim::Camera>(cfg);
        std::string error;
        ASSERT_TRUE(cam->start(&error)) << error;
        // The configured report port is 0, so the number actually in use has to be asked from the
        // camera, after it has started.
        link = connectTo(cfg.address, cam->port(camsim::Link::Report));
        ASSERT_TRUE(link && link->good());
        // connect() can return before the camera has accepted the connection. A record pushed in
        // that gap might find no link to go to, so the test waits until the camera counts one.
        ASSERT_TRUE(cam->waitFor([&] { return cam->connections(camsim::Link::Report) == 1; }, 3000));
    }
    void TearDown() override {
        // The client side goes first, so the camera is still running when its peer disconnects.
        link.reset();
        cam.reset();
    }
    // A fresh link: the camera has let the old one go before the new one is counted, so a record
    // pushed afterwards reaches the new link.
    void reconnect() {
        link.reset();
        // Without this wait the old connection could still be counted, and the later wait for one
        // connection would be satisfied by the link just dropped.
        ASSERT_TRUE(cam->waitFor([&] { return cam->connections(camsim::Link::Report) == 0; }, 3000));
        link = connectTo("127.0.0.2", cam->port(camsim::Link::Report));
        ASSERT_TRUE(link && link->good());
        ASSERT_TRUE(cam->waitFor([&] { return cam->connections(camsim::Link::Report) == 1; }, 3000));
    }
    static std::unique_ptr<tal_tcp_socket> connectTo(const std::string& addr, int port) {
        // A failed socket() needs no check of its own: connect() on -1 fails as well, and the
        // caller gets a null pointer, which SetUp and reconnect both assert against.
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(s);
            return nullptr;
        }
        return std::make_unique<tal_tcp_socket>(static_cast<unsigned>(s));
    }
    static void setReportTimeout(DWORD ms) {
        ASSERT_EQ(nvreg::setDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale", "CV_ReportTimeoutDefault", ms), ERROR_SUCCESS);
        // The value in force changes when it is loaded again, so the load must follow the write.
        // The last check makes sure the test runs with this timeout and does not wait for some
        // longer one.
        LoadReportTimeout();
        ASSERT_EQ(ReportTimeout(), ms);
    }

    std::unique_ptr<camsim::Camera> cam;
    std::unique_ptr<tal_tcp_socket> link;
};

TEST_F(cyclereport_SimulatorLink, RecordsOfEveryByteOrderArriveWhole) {
    uint32_t seed = 500;
    for (uint32_t rev : {104600000u, 104300000u, 104100000u, 103900000u, 103500000u}) {
        for (bool big : {false, true}) {
            if (big && !camsim::bigEndianAllowed(rev)) continue;
            WireOptions o;
            o.revision = rev;
            o.bigEndian = big;
            // The wire options must be set before the push, since they decide how the camera
            // encodes the record.
            cam->setWire(o);
            // An image of 307200 bytes does not normally arrive in a single receive, so the reader
            // has to put the report together from pieces, which the memory reader does not test.
            CycleRecord rec = distinctRecord(camsim::kVerifyISOAIM, 640, 480, ++seed);
            cam->pushRecord(rec);
            CYCLEREPORT got;
            ASSERT_EQ(ReportRecv(*link, &got), REPORT_OK) << rev << (big ? " big-endian" : "");
            compareAll(got, rec, o, true);
        }
    }
}

TEST_F(cyclereport_SimulatorLink, WrongTagAndWrongSizeAreRefused) {
    camsim::Fault tag;
    tag.kind = camsim::FaultKind::WrongTag;
    tag.value = 104400000;
    cam->setFault(camsim::Link::Report, tag);
    cam->pushRecord(distinctRecord(camsim::kVerifyAIM, 8, 8, 1));
    CYCLEREPORT a;
    EXPECT_EQ(ReportRecv(*link, &a), REPORT_BAD_VERSION);

    // The link is out of step after a refusal; a new connection starts clean.
    reconnect();
    camsim::Fault size;
    size.kind = camsim::FaultKind::WrongSize;
    size.value = 704;
    cam->setFault(camsim::Link::Report, size);
    cam->pushRecord(distinctRecord(camsim::kVerifyAIM, 8, 8, 2));
    CYCLEREPORT b;
    EXPECT_EQ(ReportRecv(*link, &b), REPORT_BAD_SIZE);
}

TEST_F(cyclereport_SimulatorLink, StallInsideARecordTimesOutAndADropGivesMinusOne) {
    setReportTimeout(300);
    camsim::Fault stall;
    stall.kind = camsim::FaultKind::StallMidRecord;
    // This is byte 828. The verification block begins at 728, behind 8 bytes of tag and size and
    // the 720-byte record, so the reader has a complete record and is waiting for the rest of the
    // block.
    stall.atByte = 8 + 720 + 100;  // inside the verification block
    stall.stallMs = -1;
    cam->setFault(camsim::Link::Report, stall);
    cam->pushRecord(distinctRecord(camsim::kVerifyANSI, 64, 64, 3));
    CYCLEREPORT a;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReportRecv(*link, &a), REPORT_TIMEOUT);
    // The bound lies 10 ms under the timeout to allow for rounding in the timers. It proves that
    // the reader waited instead of giving up at once; there is no upper bound, so a busy machine
    // does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    // The fault is removed and the link replaced, because the old connection stopped in the middle
    // of a report and cannot be read on from there.
    cam->clearFault(camsim::Link::Report);

    reconnect();
    camsim::Fault drop;
    drop.kind = camsim::FaultKind::CloseLink;
    // This is byte 1426, two bytes behind the start of the text at 1424. A connection that ends
    // inside a report must give REPORT_CLOSED, neither a timeout nor a shortened text.
    drop.atByte = 8 + 720 + 696 + 2;  // inside the decode data
    cam->setFault(camsim::Link::Report, drop);
    cam->pushRecord(distinctRecord(camsim::kVerifyANSI, 64, 64, 4));
    CYCLEREPORT b;
    EXPECT_EQ(ReportRecv(*link, &b), REPORT_CLOSED);
}

}  // namespace
