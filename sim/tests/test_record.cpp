// The record encoder against the layouts: tag and size per revision, byte orders, buffer form
// with its pad byte, the verification block per standard and revision.
#include "sim/record.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace camsim;

namespace {
uint32_t le(const std::vector<uint8_t>& b, size_t off) { return getLE32(b.data() + off); }
uint32_t be(const std::vector<uint8_t>& b, size_t off) { return getBE32(b.data() + off); }
}  // namespace

// The worked example: VerifyFlag 1, DecodeDataLen 5, no formatted output gives
// 4 + 4 + 720 + 696 + 5 = 1429 bytes and a zero pad byte.
TEST(CamsimRecordEncoder, BufferFormOfWorkedExample) {
    CycleRecord r;
    r.VerifyFlag = 1;
    r.VerifyType = kVerifyAIM;
    r.setDecodeData("ABCDE");
    std::vector<uint8_t> out;
    appendBufferForm(out, r, WireOptions{});
    ASSERT_EQ(out.size(), 1430u);
    EXPECT_EQ(le(out, 0), 104600000u);
    EXPECT_EQ(le(out, 4), 720u);
    EXPECT_EQ(le(out, 8 + 684), 1u);          // VerifyFlag
    EXPECT_EQ(le(out, 8 + 304), 5u);          // DecodeDataLen
    EXPECT_EQ(std::memcmp(&out[1424], "ABCDE", 5), 0);
    EXPECT_EQ(out[1429], 0);
    // The stream form is the same bytes when there is no image.
    EXPECT_EQ(encodeStream(r, WireOptions{}).flat(), out);
}

TEST(CamsimRecordEncoder, RevisionText) {
    EXPECT_EQ(revisionFromText("$Revision: 1.46 $"), 104600000u);
    EXPECT_EQ(revisionFromText("$Revision: 1.30 $"), 103000000u);
    EXPECT_EQ(revisionFromText("$Revision: 1.41.2.3 $"), 104102003u);
}

struct SizeCase { uint32_t revision; uint32_t record; uint32_t block; };

TEST(CamsimRecordEncoder, TagSizeAndBlockPerRevision) {
    const SizeCase cases[] = {{103000000, 696, 532}, {103100000, 696, 532}, {103200000, 696, 576},
                              {103300000, 696, 612}, {103400000, 696, 612}, {103500000, 696, 656},
                              {103600000, 696, 656}, {103700000, 696, 656}, {103800000, 696, 660},
                              {103900000, 696, 660}, {104000000, 696, 664}, {104100000, 704, 672},
                              {104200000, 720, 676}, {104300000, 720, 696}, {104600000, 720, 696}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.revision);
        CycleRecord r;
        r.VerifyFlag = 1;
        r.VerifyType = kVerifyDPM;
        r.setDecodeData("X");
        r.setImage(3, 3, nullptr);
        WireOptions opt;
        opt.revision = c.revision;
        EncodedReport e = encodeStream(r, opt);
        EXPECT_EQ(le(e.head, 0), c.revision);
        EXPECT_EQ(le(e.head, 4), c.record);
        size_t unpadded = 8 + c.record + c.block + 1;
        EXPECT_EQ(e.head.size(), unpadded + unpadded % 2);
        EXPECT_EQ(e.imageLen, 9u);
        if (bigEndianAllowed(c.revision)) {
            opt.bigEndian = true;
            EncodedReport b = encodeStream(r, opt);
            EXPECT_EQ(be(b.head, 0), c.revision + 2);
            EXPECT_EQ(be(b.head, 4), c.record);
            EXPECT_EQ(b.head.size(), e.head.size());
        }
    }
}

TEST(CamsimRecordEncoder, LegacyForms) {
    CycleRecord r;
    r.DecodeDataSize = 0x11111111;
    r.DecodeDataFormattedSize = 0x22222222;
    r.DecodeFailCode = 0x33;
    r.VerifyFlag = 1;  // the legacy form never carries a block
    WireOptions opt;
    opt.revision = kRevisionLegacy;
    std::vector<uint8_t> l684 = encodeStream(r, opt).flat();
    const uint8_t tag[4] = {0x00, 0x00, 0x79, 0x79};
    EXPECT_EQ(std::memcmp(l684.data(), tag, 4), 0);
    EXPECT_EQ(le(l684, 4), 684u);
    EXPECT_EQ(l684.size(), 8u + 684u);
    EXPECT_EQ(le(l684, 8 + 308), 0x11111111u);
    opt.legacySize = 676;
    std::vector<uint8_t> l676 = encodeStream(r, opt).flat();
    EXPECT_EQ(le(l676, 4), 676u);
    EXPECT_EQ(l676.size(), 8u + 676u);
    // 308 bytes, then 312..323, then 328..683: DecodeFailCode (332) lands at 308 + 12 + 4.
    EXPECT_EQ(le(l676, 8 + 308 + 12 + 4), 0x33u);
}

TEST(CamsimRecordEncoder, FieldOffsetsAndByteOrder) {
    CycleRecord r = sampleRecord(kVerifyNone, 4, 2);
    r.CountTrigger = 0x01020304;
    r.PID = 0x0A0B0C0D;
    r.ReadRate = 1.5f;
    r.DecodeFailString = "fail";
    r.ImageFileName = "img.bmp";
    r.SecureCamera = 9;
    r.SelectedLightName = "RING";
    r.XLightChannels = 0x77;
    for (bool big : {false, true}) {
        WireOptions opt;
        opt.bigEndian = big;
        std::vector<uint8_t> b = encodeRecordFixed(r, opt);
        auto rd = [&](size_t off) { return big ? be(b, 8 + off) : le(b, 8 + off); };
        EXPECT_EQ(rd(0), 0x01020304u);
        EXPECT_EQ(rd(4), 0x0A0B0C0Du);
        uint32_t bits;
        float f = 1.5f;
        std::memcpy(&bits, &f, 4);
        EXPECT_EQ(rd(80), bits);
        EXPECT_EQ(rd(608), 4u);
        EXPECT_EQ(rd(612), 2u);
        EXPECT_EQ(rd(696), 9u);
        EXPECT_EQ(rd(716), 0x77u);
        EXPECT_STREQ(reinterpret_cast<const char*>(&b[8 + 336]), "fail");
        EXPECT_STREQ(reinterpret_cast<const char*>(&b[8 + 620]), "img.bmp");
        EXPECT_STREQ(reinterpret_cast<const char*>(&b[8 + 704]), "RING");
    }
}

TEST(CamsimRecordEncoder, PadByteFollowsCountOfTexts) {
    // 8 + 720 + 696 + 3 is odd: one pad byte before the image.
    CycleRecord r;
    r.VerifyFlag = 1;
    r.VerifyType = kVerifyAIM;
    r.setDecodeData("abc");
    r.setPatternImage(2, 2);
    EncodedReport e = encodeStream(r, WireOptions{});
    EXPECT_EQ(e.head.size(), 8u + 720 + 696 + 3 + 1);
    EXPECT_EQ(e.size(), e.head.size() + 4);
    // Width 0 with Height 480: no image bytes.
    r.Width = 0;
    r.Height = 480;
    EXPECT_EQ(encodeStream(r, WireOptions{}).imageLen, 0u);
}

TEST(CamsimRecordEncoder, SerialRecordsPadByAbsolutePosition) {
    CycleRecord r;
    r.setDecodeData("abc");  // 8 + 720 + 3 = 731: pad to 732
    r.setPatternImage(3, 1); // odd image: the next record starts at an odd offset
    std::vector<uint8_t> out;
    appendSerialRecord(out, r, WireOptions{}, 0);
    ASSERT_EQ(out.size(), 732u + 4 + 3);
    EXPECT_EQ(le(out, 732), 3u);
    appendSerialRecord(out, r, WireOptions{}, 0);
    // second record from 739: 739 + 731 = 1470 is even, no pad
    EXPECT_EQ(out.size(), 739u + 731 + 4 + 3);
    EXPECT_EQ(le(out, 739 + 731), 3u);
}

// Settings-group offsets by type, read by the properties at these block offsets.
TEST(CamsimVerifyBlock, SettingsGroupOffsets) {
    struct Case { int32_t type; size_t contrastMin, calibrated, angle, xmin, xmax, aperturePct; };
    const Case cases[] = {{kVerifyAIM, 256, 296, 300, 308, 312, 336},  {kVerifyANSI, 612, 652, 656, 664, 668, 692},
                          {kVerifyIAQG, 292, 332, 376, 384, 388, 412}, {kVerifyDPM, 508, 548, 552, 560, 564, 588},
                          {kVerifyISO, 364, 404, 412, 420, 424, 448},  {kVerifyISOAIM, 420, 460, 468, 476, 480, 504}};
    VerifyFields v;
    v.settings.ContrastMin = 11;
    v.settings.Calibrated = 12;
    v.settings.Angle = 13;
    v.settings.XDimensionMin = 14;
    v.settings.XDimensionMax = 15;
    v.settings.AperturePercentage = 16;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<uint8_t> b = encodeVerifyBlock(v, c.type, 104600000, false);
        ASSERT_EQ(b.size(), 696u);
        EXPECT_EQ(le(b, c.contrastMin), 11u);
        EXPECT_EQ(le(b, c.calibrated), 12u);
        EXPECT_EQ(le(b, c.angle), 13u);
        EXPECT_EQ(le(b, c.xmin), 14u);
        EXPECT_EQ(le(b, c.xmax), 15u);
        EXPECT_EQ(le(b, c.aperturePct), 16u);
        // an older revision leaves out the later settings
        std::vector<uint8_t> old = encodeVerifyBlock(v, c.type, 103800000, false);
        ASSERT_EQ(old.size(), 660u);
        EXPECT_EQ(le(old, c.angle), 13u);
        if (c.xmin + 4 <= old.size()) {
            EXPECT_EQ(le(old, c.xmin), 0u);
        }
    }
}

// Big-endian blocks reverse exactly the 32-bit fields of the layout; byte fields keep their place.
TEST(CamsimVerifyBlock, BigEndianReversesOnlyWords) {
    CycleRecord r = sampleRecord(kVerifyANSI);
    std::vector<uint8_t> l = encodeVerifyBlock(r.verify, kVerifyANSI, 104600000, false);
    std::vector<uint8_t> b = encodeVerifyBlock(r.verify, kVerifyANSI, 104600000, true);
    EXPECT_EQ(b[0], 4);                 // FinalGrade
    EXPECT_EQ(be(b, 4), 875u);          // Score
    EXPECT_EQ(le(l, 4), 875u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b[24 + i], l[24 + i]);  // ScanGrades
    for (int i = 0; i < 13; ++i) EXPECT_EQ(b[84 + i], l[84 + i]);  // ANSI_GRADE_VALUE
    EXPECT_EQ(be(b, 124 + 4), le(l, 124 + 4));                      // first scan of PctMaxReflectance

    CycleRecord iso = sampleRecord(kVerifyISOAIM);
    std::vector<uint8_t> o42 = encodeVerifyBlock(iso.verify, kVerifyISOAIM, 104200000, true);
    for (size_t i = 364; i < 420; ++i) EXPECT_EQ(o42[i], 0) << i;  // no field there yet
    std::vector<uint8_t> o46 = encodeVerifyBlock(iso.verify, kVerifyISOAIM, 104600000, true);
    EXPECT_EQ(be(o46, 416), 131u);                                 // CurrentMeanLight
    EXPECT_EQ(o46[464], 1);                                        // Quality20Z is a byte
    std::vector<uint8_t> o43 = encodeVerifyBlock(iso.verify, kVerifyISOAIM, 104300000, true);
    EXPECT_EQ(be(o43, 416), 0u);
}

TEST(CamsimVerifyBlock, TypeOutsideRangeIsEmpty) {
    CycleRecord r = sampleRecord(kVerifyAIM);
    for (int32_t t : {0, 7}) {
        std::vector<uint8_t> b = encodeVerifyBlock(r.verify, t, 104600000, true);
        EXPECT_EQ(b, std::vector<uint8_t>(696, 0));
    }
}

TEST(CamsimControlRecord, RoundTrip) {
    ControlRecord c{kReportControlTag, REPREQ_DROP_WHEN_BUSY, -1, 0, 0, 0};
    std::vector<uint8_t> b = encodeControlRecord(c);
    ASSERT_EQ(b.size(), 24u);
    EXPECT_EQ(le(b, 0), 0x43430000u);
    EXPECT_EQ(le(b, 8), 0xFFFFFFFFu);
    ControlRecord d = decodeControlRecord(b.data());
    EXPECT_EQ(d.code, 104);
    EXPECT_EQ(d.arg1, -1);
}

// A camera's record moves with its cycles: the counts the template keeps count the passed and the
// failed cycles, the grade counts every cycle in the template's proportions (7 good, 2 fair, 1
// poor in ten), and the number that ends the read text and the image name (of a template whose
// image was read from a file) is the cycle's.
TEST(CamsimMovingRecord, CountsGradesAndNamesFollowTheCycle) {
    struct Case {
        int32_t cycle, passed;
        int32_t decodes, decodeFails, good, fair, poor;
        const char* text;
        const char* image;
    } const cases[] = {
        {1, 1, 1, 0, 1, 0, 0, "SIM-0001", "image0001.bmp"},
        {8, 8, 8, 0, 7, 1, 0, "SIM-0008", "image0008.bmp"},
        {10, 9, 9, 1, 7, 2, 1, "SIM-0010", "image0010.bmp"},
        {23, 20, 20, 3, 17, 4, 2, "SIM-0023", "image0023.bmp"},
        {12345, 12345, 12345, 0, 8643, 2468, 1234, "SIM-12345", "image12345.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cycle);
        CycleRecord r = sampleRecord(kVerifyAIM, 0, 0);
        r.CountDecodeFail = 1;  // a template that counts failed decodes too
        r.ImageFileName = "image0001.bmp";
        MoveWithCycle(r, c.cycle, c.passed);
        EXPECT_EQ(r.CountLocated, c.decodes);
        EXPECT_EQ(r.CountDecodes, c.decodes);
        EXPECT_EQ(r.CountDecodeFail, c.decodeFails);
        EXPECT_EQ(r.CountMatches, 0) << "a count the template does not keep stays 0";
        EXPECT_EQ(r.verify.Status.totalCount, c.cycle);
        EXPECT_EQ(r.verify.Status.goodCount, c.good);
        EXPECT_EQ(r.verify.Status.fairCount, c.fair);
        EXPECT_EQ(r.verify.Status.poorCount, c.poor);
        EXPECT_EQ(r.decodeData, c.text);
        EXPECT_EQ(r.DecodeDataLen, static_cast<int32_t>(std::strlen(c.text)));
        EXPECT_EQ(r.ImageFileName, c.image);
    }
    const std::pair<const char*, const char*> texts[] = {
        {"HELLO", "HELLO"}, {"", ""}, {"run7", "run42"}, {"a.b.12.tif", "a.b.42.tif"}, {".bmp", ".bmp"}};
    for (const auto& [text, renumbered] : texts) EXPECT_EQ(RenumberedText(text, 42), renumbered) << text;
}
