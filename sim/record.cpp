/*
 * Encodes a cycle record into the byte layouts a camera sends: a fixed part whose length depends
 * on the revision, an optional verify block, two texts, a pad byte and the pixels.
 * encodeRecordFixed and encodeVerifyBlock fill the largest layout through a Writer and then cut it
 * to the revision's size. appendHead joins the parts; the stream, buffer, serial and file forms
 * differ in how they pad and attach the image. The lengths in the record, not the sizes of its
 * strings, decide how many text bytes go out. sampleRecord and MoveWithCycle make and advance
 * sample content.
 */
#include "sim/record.h"

#include "sim/blockcode.h"

#include <algorithm>
#include <cstring>

namespace camsim {

// Shifts instead of a copy of the word, so the result is the same on any host and p needs no
// alignment; p must have four writable bytes.
void putLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
void putBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
uint32_t getLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t getBE32(const uint8_t* p) {
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

const std::vector<uint32_t>& allRevisions() {
    static const std::vector<uint32_t> revs = {kRevisionLegacy, 103000000, 103100000, 103200000, 103300000,
                                               103400000, 103500000, 103600000, 103700000, 103800000,
                                               103900000, 104000000, 104100000, 104200000, 104300000,
                                               104600000};
    return revs;
}

// Packs up to four numbers after the first colon. "Rev: 1.42 $" gives the fields 1, 42, 0 and 0,
// and ((1 * 1000 + 42) * 100 + 0) * 1000 + 0 = 104200000. Without a colon all fields stay 0, and
// so does the result.
uint32_t revisionFromText(const std::string& text) {
    size_t i = text.find(':');
    i = (i == std::string::npos) ? text.size() : i;
    uint32_t f[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        int digits = 0;
        while (i < text.size() && digits < 7) {
            char c = text[i];
            if (c == '.' || (k > 0 && c == '$')) break;
            if (c >= '0' && c <= '9') { f[k] = f[k] * 10 + uint32_t(c - '0'); ++digits; }
            ++i;
        }
        if (i < text.size()) ++i;  // step over the separator
    }
    return ((f[0] * 1000 + f[1]) * 100 + f[2]) * 1000 + f[3];
}

// The sizes are prefixes of the one layout in encodeRecordFixed: 696 ends after VerifyBlockPtr,
// 704 adds SecureCamera and SelectedLight, 720 the light's name and XLightChannels. The tests run
// from the newest down, so a new size belongs above the older ones.
uint32_t recordSize(uint32_t rev) {
    if (rev == kRevisionLegacy) return 684;
    if (rev >= 104200000) return 720;
    if (rev >= 104100000) return 704;
    return 696;
}

// From 103500000 on, the size is the end of the ANSI layout, the longest: its settings start at
// 612, eleven words take 44 bytes, and each late word the revision knows adds 4. For 104200000
// that is 612 + 44 + 5 * 4 = 676. A change here must go with the table in writeSettings.
uint32_t verifyBlockSize(uint32_t rev) {
    if (rev == kRevisionLegacy) return 0;
    if (rev >= 104300000) return 696;
    if (rev >= 104200000) return 676;
    if (rev >= 104100000) return 672;
    if (rev >= 104000000) return 664;
    if (rev >= 103800000) return 660;
    if (rev >= 103500000) return 656;
    if (rev >= 103300000) return 612;
    if (rev >= 103200000) return 576;
    return 532;
}

// The encoders below follow opt.bigEndian without asking this, so whoever fills WireOptions must.
bool bigEndianAllowed(uint32_t rev) { return rev >= 103900000 && rev != kRevisionLegacy; }

namespace {

// Writes 32-bit words and bytes at fixed offsets in the chosen byte order.
struct Writer {
    // Not owned and not bounds-checked: the buffer must outlive the Writer, reach past the highest
    // offset used and start zeroed, since the gaps between fields are not written.
    uint8_t* base;
    bool big;
    void l(size_t off, int32_t v) const {
        if (big) putBE32(base + off, uint32_t(v)); else putLE32(base + off, uint32_t(v));
    }
    void u(size_t off, uint32_t v) const { l(off, int32_t(v)); }
    void f(size_t off, float v) const { uint32_t b; std::memcpy(&b, &v, 4); u(off, b); }
    void b(size_t off, int8_t v) const { base[off] = uint8_t(v); }
    void s(size_t off, size_t width, const std::string& text) const {
        std::memset(base + off, 0, width);
        // At most width - 1 characters, so a terminating zero remains: a 12-byte field keeps 11.
        // The width must be at least 1, or the subtraction wraps.
        std::memcpy(base + off, text.data(), std::min(text.size(), width - 1));
    }
    // Takes 27 bytes in a slot of 28: bytes 2 and 3 and the last one are gaps that keep the words
    // on multiples of 4.
    void dist(size_t off, const DistributionValue& d) const {
        b(off, d.grade); b(off + 1, d.average10);
        l(off + 4, d.aCount); l(off + 8, d.bCount); l(off + 12, d.cCount); l(off + 16, d.dCount);
        l(off + 20, d.fCount);
        b(off + 24, d.rangeTestEnabled); b(off + 25, d.lowGoodRange); b(off + 26, d.lowFairRange);
    }
    void scaled(size_t off, const ScaledValue& s) const { b(off, s.scale); l(off + 4, s.value); l(off + 8, s.average); }
    void status(size_t off, const StatusValue& s) const {
        l(off, s.currentStatus); l(off + 4, s.totalCount); l(off + 8, s.goodCount); l(off + 12, s.fairCount);
        l(off + 16, s.poorCount);
    }
    void ansiGrade(size_t off, const AnsiGradeValue& g) const {
        for (int i = 0; i < 10; ++i) b(off + i, g.grade[i]);
        b(off + 10, g.rangeTestEnabled); b(off + 11, g.lowGoodRange); b(off + 12, g.lowFairRange);
    }
    void ansiScaled(size_t off, const AnsiScaledValue& s) const {
        b(off, s.scale);
        for (int i = 0; i < 10; ++i) l(off + 4 + 4 * i, s.value[i]);
    }
};

// Where the settings group of each type begins, and how long its insert is.
size_t settingsStart(int32_t type) {
    // Each start is where the type's last measurement group ends: AIM's last scaled value at 244
    // takes 12 bytes, giving 256; DPM's at 496 gives 508. ISOAIM counts its word at 416 even for
    // revisions that leave it zero, so the start does not depend on the revision.
    switch (type) {
    case kVerifyAIM: return 256;
    case kVerifyANSI: return 612;
    case kVerifyIAQG: return 292;
    case kVerifyDPM: return 508;
    case kVerifyISO: return 364;
    case kVerifyISOAIM: return 420;
    default: return 0;
    }
}
size_t insertLength(int32_t type) {
    if (type == kVerifyIAQG) return 40;
    if (type == kVerifyISO || type == kVerifyISOAIM) return 4;
    return 0;
}

void writeSettings(const Writer& w, const VerifyFields& v, int32_t type, uint32_t rev) {
    // Older revisions have no settings: their blocks are 612 bytes or less, and ANSI's settings
    // would start just there.
    if (rev < 103500000) return;
    const VerifySettings& s = v.settings;
    size_t o = settingsStart(type);
    const int32_t first[11] = {s.ContrastMin, s.ContrastMax, s.ContrastReport, s.CellUnit, s.CellUnitReport,
                               s.Aperture, s.TargetCalibContrast, s.ECCLevel, s.Height, s.Width, s.Calibrated};
    for (int i = 0; i < 11; ++i) w.l(o + 4 * i, first[i]);
    // The insert splits the settings. For ISO they start at 364, the eleven words end at 408, the
    // quality byte sits there and the late words begin at 412. AIM, ANSI and DPM have no insert,
    // so their late words follow directly.
    size_t ins = o + 44;
    if (type == kVerifyIAQG) {
        w.dist(ins, v.iaqg.GradeOvality);
        w.scaled(ins + 28, v.iaqg.Ovality);
    } else if (type == kVerifyISO || type == kVerifyISOAIM) {
        w.b(ins, v.iso.Quality20Z);
    }
    size_t o2 = ins + insertLength(type);
    struct Late { int32_t value; uint32_t from; };
    // Slots are fixed and stay zero for a revision older than the second number. Those numbers
    // never fall along the table, so what is written is a run from the front: at 104100000, the
    // first four words.
    const Late late[10] = {{s.Angle, 103800000},        {s.TargetCalibReflectance, 104000000},
                           {s.XDimensionMin, 104100000}, {s.XDimensionMax, 104100000},
                           {s.Wavelength, 104200000},    {s.CalMeanLight, 104300000},
                           {s.CalExposure, 104300000},   {s.CalGain, 104300000},
                           {s.CalBlackOffset, 104300000}, {s.AperturePercentage, 104300000}};
    for (int i = 0; i < 10; ++i)
        if (rev >= late[i].from) w.l(o2 + 4 * i, late[i].value);
}

// The measurement groups of each type, from offset 84 on.
void writeAim(const Writer& w, const VerifyFields::Aim& a) {
    w.dist(84, a.GradeContrast); w.scaled(112, a.Contrast);
    w.dist(124, a.GradeAxialNonuniformity); w.scaled(152, a.AxialNonuniformity);
    w.dist(164, a.GradePrintGrowth); w.scaled(192, a.PrintGrowthX); w.scaled(204, a.PrintGrowthY);
    w.dist(216, a.GradeUnusedErrorCorrection); w.scaled(244, a.UnusedErrorCorrection);
}

void writeAnsi(const Writer& w, const VerifyFields::Ansi& a) {
    // A grade takes 13 bytes with no gap, so the three end at 123 and the scaled values start at
    // 124 to stand on a multiple of 4; later gaps come about the same way.
    w.ansiGrade(84, a.GradeScanOverall); w.ansiGrade(97, a.GradeEdgeDeter);
    w.ansiGrade(110, a.GradeMinReflect);
    w.ansiScaled(124, a.PctMaxReflectance); w.ansiScaled(168, a.PctMinReflectance);
    w.ansiGrade(212, a.GradeRefDecode); w.ansiGrade(225, a.GradeMinEdgeContrast);
    w.ansiScaled(240, a.PctMinEdgeContrast);
    w.ansiGrade(284, a.GradeSymbolContrast); w.ansiScaled(300, a.PctSymbolContrast);
    w.ansiGrade(344, a.GradeModulation); w.ansiScaled(360, a.Modulation);
    w.ansiGrade(404, a.GradeDefects); w.ansiScaled(420, a.Defects);
    w.ansiGrade(464, a.GradeDecodability); w.ansiScaled(480, a.Decodability);
    w.ansiScaled(524, a.StartQuietZone); w.ansiScaled(568, a.StopQuietZone);
}

void writeIaqg(const Writer& w, const VerifyFields::Iaqg& a) {
    // Ovality is not here: its grade and value travel in the insert that writeSettings places
    // after the first eleven words.
    w.dist(84, a.GradeCellSize); w.scaled(112, a.CellSize);
    w.dist(124, a.GradeDotSize); w.scaled(152, a.DotSizeOffset1); w.scaled(164, a.DotSizeOffset2);
    w.dist(176, a.GradeDotCenter); w.scaled(204, a.DotCenterOffset1); w.scaled(216, a.DotCenterOffset2);
    w.dist(228, a.GradeAngleOfDistortion); w.scaled(256, a.AngleOfDistortion);
    w.scaled(268, a.CellFillX); w.scaled(280, a.CellFillY);
}

void writeDpm(const Writer& w, const VerifyFields::Dpm& a) {
    w.dist(84, a.GradeCellSize); w.scaled(112, a.CellSize);
    w.dist(124, a.GradeCenterOffset); w.scaled(152, a.CenterOffset);
    w.dist(164, a.GradeSizeOffset); w.scaled(192, a.SizeOffset);
    w.dist(204, a.GradeCellModulation); w.scaled(232, a.CellModulation1); w.scaled(244, a.CellModulation2);
    w.dist(256, a.GradeBorderMatch); w.scaled(284, a.BorderMatch);
    w.dist(296, a.GradeContrast); w.scaled(324, a.Contrast);
    w.dist(336, a.GradeAxialNonuniformity); w.scaled(364, a.AxialNonuniformity);
    w.dist(376, a.GradePrintGrowth); w.scaled(404, a.PrintGrowthX); w.scaled(416, a.PrintGrowthY);
    w.dist(428, a.GradeUnusedErrorCorrection); w.scaled(456, a.UnusedErrorCorrection);
    w.dist(468, a.GradeAngleOfDistortion); w.scaled(496, a.AngleOfDistortion);
}

void writeIso(const Writer& w, const VerifyFields& v, bool withAim, uint32_t rev) {
    const auto& a = v.iso;
    w.dist(84, a.GradeContrast); w.scaled(112, a.Contrast);
    w.dist(124, a.GradeAxialNonuniformity); w.scaled(152, a.AxialNonuniformity);
    w.dist(164, a.GradeGridNonuniformity); w.scaled(192, a.GridNonuniformity);
    w.dist(204, a.GradeUnusedErrorCorrection); w.scaled(232, a.UnusedErrorCorrection);
    w.dist(244, a.GradeFixedPatternDamage);
    w.dist(272, a.GradeModulation);
    w.scaled(300, a.PrintGrowthX); w.scaled(312, a.PrintGrowthY); w.scaled(324, a.CellSize);
    w.dist(336, a.GradeReferenceDecode);
    if (!withAim) return;
    // These additions begin at 364, where plain ISO puts its settings; ISOAIM's settings start at
    // 420 to make room. A revision too old for a group leaves its bytes zero.
    if (rev >= 104300000) {
        w.dist(364, v.isoaim.GradeMinReflectance);
        w.scaled(392, v.isoaim.MinReflectance);
        w.scaled(404, v.isoaim.MeanLight);
    }
    if (rev >= 104600000) w.l(416, v.isoaim.CurrentMeanLight);
}

}  // namespace

std::vector<uint8_t> encodeVerifyBlock(const VerifyFields& v, int32_t type, uint32_t rev, bool big) {
    // Filled at full length first, because most measurement groups are written whatever the
    // revision, even past an older block's end; the resize at the bottom cuts them. The maximum
    // must hold ANSI's 696 bytes.
    std::vector<uint8_t> block(kVerifyBlockMax, 0);
    Writer w{block.data(), big};
    // Another type leaves the block all zero but still of the revision's size, so what follows it
    // in a report stays in place.
    if (type >= kVerifyAIM && type <= kVerifyISOAIM) {
        // ANSI uses the first 34 bytes for its scores and scan grades; the other types fill only
        // byte 0. All share the status at 36 and the overall grade at 56.
        if (type == kVerifyANSI) {
            const auto& a = v.ansi;
            w.b(0, a.FinalGrade);
            w.l(4, a.Score); w.l(8, a.OneXDim);
            for (int i = 0; i < 3; ++i) w.l(12 + 4 * i, a.Ratio[i]);
            for (int i = 0; i < 10; ++i) w.b(24 + i, a.ScanGrades[i]);
        } else {
            w.b(0, v.CurrentGrade);
        }
        w.status(36, v.Status);
        w.dist(56, v.OverallGrade);
        switch (type) {
        case kVerifyAIM: writeAim(w, v.aim); break;
        case kVerifyANSI: writeAnsi(w, v.ansi); break;
        case kVerifyIAQG: writeIaqg(w, v.iaqg); break;
        case kVerifyDPM: writeDpm(w, v.dpm); break;
        case kVerifyISO:
        case kVerifyISOAIM: writeIso(w, v, type == kVerifyISOAIM, rev); break;
        default: break;
        }
        writeSettings(w, v, type, rev);
    }
    block.resize(verifyBlockSize(rev));
    return block;
}

std::vector<uint8_t> encodeVerifyBlock(const CycleRecord& rec, uint32_t rev, bool big) {
    // Raw bytes win over the fields and go out in the order they are stored, whatever big says;
    // they are cut or filled with zeros to the revision's size.
    if (rec.verifyBlockRaw) {
        std::vector<uint8_t> block = *rec.verifyBlockRaw;
        block.resize(verifyBlockSize(rev), 0);
        return block;
    }
    return encodeVerifyBlock(rec.verify, rec.VerifyType, rev, big);
}

// Every field is placed as in the newest layout, whatever the revision; the end of the method
// picks the part to send. The result is 8 header bytes, tag and size, and then the body; the size
// does not count the header.
std::vector<uint8_t> encodeRecordFixed(const CycleRecord& r, const WireOptions& opt) {
    uint8_t rec[720];
    std::memset(rec, 0, sizeof rec);
    const bool big = opt.bigEndian;
    Writer w{rec, big};
    w.l(0, r.CountTrigger); w.l(4, r.PID); w.l(8, r.Passed); w.l(12, r.Version);
    w.l(16, r.Reserved16); w.l(20, r.Reserved20); w.l(24, r.LearnStatus); w.l(28, r.LiveData);
    w.l(32, r.CountRetries);
    for (int i = 0; i < 3; ++i) w.l(36 + 4 * i, r.Reserved36[i]);
    const int32_t stats1[8] = {r.CountCycle, r.CountPassed, r.CountLocated, r.CountLocatedFail, r.CountDecodes,
                               r.CountDecodeFail, r.CountMatches, r.CountMatchFail};
    for (int i = 0; i < 8; ++i) w.l(48 + 4 * i, stats1[i]);
    w.f(80, r.ReadRate); w.l(84, r.ReadsPerMin); w.f(88, r.ReadRateWorst); w.l(92, r.ReadsPerMinWorst);
    const int32_t stats2[24] = {r.CountAlarms, r.CountOverrunTrigger, r.CountOverrunDecode, r.CountTimeoutAcq,
                                r.TimeCycle, r.TimeCycleSum, r.TimeCycleMax, r.TimeProcessing,
                                r.TimeProcessingSum, r.TimeProcessingMax, r.TimeDecode, r.TimeDecodeSum,
                                r.TimeDecodeMax, r.TimeAcq, r.TimeAcqSum, r.TimeAcqMax, r.MemAvail, r.MemContig,
                                r.MemFragments, r.PartQActive, r.PartQMax, r.PartQCurrentCount, r.AcqQueueMax,
                                r.AcqQueueAvail};
    for (int i = 0; i < 24; ++i) w.l(96 + 4 * i, stats2[i]);
    w.l(192, r.DecodePassed); w.l(196, r.Located); w.l(200, r.Decoded); w.l(204, r.MatchState);
    w.l(208, r.SearchLeft); w.l(212, r.SearchTop); w.l(216, r.SearchRight); w.l(220, r.SearchBottom);
    for (int i = 0; i < 8; ++i) w.l(224 + 4 * i, r.SymbolCorners[i]);
    w.l(256, r.VerificationType);
    const int32_t aim[11] = {r.OverallGrade, r.GradeContrast, r.Contrast, r.GradeAxialNu, r.AIMAxialNonuniformity,
                             r.GradePrintGrowth, r.AIMPrintGrowthX, r.AIMPrintGrowthY, r.GradeErrorCorrection,
                             r.NumErrorBits, r.UECValue};
    for (int i = 0; i < 11; ++i) w.l(260 + 4 * i, aim[i]);
    w.l(304, r.DecodeDataLen); w.l(308, r.DecodeDataSize); w.u(312, r.DecodeDataPtr);
    w.l(316, r.FormattedOutputEnabled); w.l(320, r.DecodeDataFormattedLen); w.l(324, r.DecodeDataFormattedSize);
    w.u(328, r.DecodeDataFormattedPtr); w.l(332, r.DecodeFailCode);
    w.s(336, 256, r.DecodeFailString);
    w.l(592, r.AutoPhotometryUsed); w.l(596, r.Gain); w.l(600, r.Exposure); w.l(604, r.TimeStamp);
    w.l(608, opt.withImage ? r.Width : 0); w.l(612, opt.withImage ? r.Height : 0);
    w.u(616, opt.withImage ? r.ImagePtr : 0);
    w.s(620, 64, r.ImageFileName);
    w.l(684, r.VerifyFlag); w.l(688, r.VerifyType); w.u(692, r.VerifyBlockPtr);
    w.l(696, r.SecureCamera); w.l(700, r.SelectedLight);
    w.s(704, 12, r.SelectedLightName);
    w.l(716, r.XLightChannels);

    std::vector<uint8_t> out;
    if (opt.revision == kRevisionLegacy) {
        // The 676-byte form leaves out two words, DecodeDataSize at 308 and
        // DecodeDataFormattedSize at 324: 308 + 12 + 356 = 676.
        const bool shortForm = opt.legacySize == 676;
        out.resize(8);
        // The legacy header is little-endian whatever opt.bigEndian says, so header and body agree
        // only when that option is false.
        putLE32(out.data(), kLegacyTag);
        putLE32(out.data() + 4, shortForm ? 676 : 684);
        if (shortForm) {
            out.insert(out.end(), rec, rec + 308);
            out.insert(out.end(), rec + 312, rec + 324);
            out.insert(out.end(), rec + 328, rec + 684);
        } else {
            out.insert(out.end(), rec, rec + 684);
        }
        return out;
    }
    const uint32_t size = recordSize(opt.revision);
    out.resize(8);
    if (big) {
        // The big-endian form shows in the tag: 104200000 goes out as 104200002, itself in
        // big-endian order.
        putBE32(out.data(), opt.revision + 2);
        putBE32(out.data() + 4, size);
    } else {
        putLE32(out.data(), opt.revision);
        putLE32(out.data() + 4, size);
    }
    out.insert(out.end(), rec, rec + size);
    return out;
}

namespace {

// Sends exactly len bytes, because the record already states that length: a longer text is cut, a
// shorter one filled with zeros. "SIM-0001" with len 10 gives eight characters and two zeros.
void appendText(std::vector<uint8_t>& out, const std::string& text, int32_t len) {
    if (len <= 0) return;
    size_t n = std::min<size_t>(text.size(), size_t(len));
    out.insert(out.end(), text.begin(), text.begin() + long(n));
    out.insert(out.end(), size_t(len) - n, 0);
}

// Head of a report up to the texts; the caller adds the pad byte by its own count.
void appendHead(std::vector<uint8_t>& out, const CycleRecord& rec, const WireOptions& opt) {
    std::vector<uint8_t> fixed = encodeRecordFixed(rec, opt);
    out.insert(out.end(), fixed.begin(), fixed.end());
    if (opt.revision != kRevisionLegacy && rec.VerifyFlag != 0) {
        std::vector<uint8_t> block = encodeVerifyBlock(rec, opt.revision, opt.bigEndian);
        out.insert(out.end(), block.begin(), block.end());
    }
    appendText(out, rec.decodeData, rec.DecodeDataLen);
    appendText(out, rec.formattedData, rec.DecodeDataFormattedLen);
}

size_t pixelCount(const CycleRecord& rec, const WireOptions& opt) {
    if (!opt.withImage) return 0;
    // The product is taken in 64 bits, since two large 32-bit sides would overflow an int.
    int64_t n = int64_t(rec.Width) * int64_t(rec.Height);
    if (rec.Width <= 0 || rec.Height <= 0 || n < 1) return 0;
    return size_t(n);
}

// Shares the record's image when it is long enough, without a copy; otherwise builds n bytes with
// the missing ones 0. The result may hold more than n, so callers use only the first n.
std::shared_ptr<const std::vector<uint8_t>> pixelsOf(const CycleRecord& rec, size_t n) {
    if (rec.image && rec.image->size() >= n) return rec.image;
    auto padded = std::make_shared<std::vector<uint8_t>>(n, 0);
    if (rec.image) std::copy(rec.image->begin(), rec.image->end(), padded->begin());
    return padded;
}

}  // namespace

std::vector<uint8_t> EncodedReport::flat() const {
    std::vector<uint8_t> all = head;
    if (imageLen) all.insert(all.end(), image->begin(), image->begin() + long(imageLen));
    return all;
}

EncodedReport encodeStream(const CycleRecord& rec, const WireOptions& opt) {
    EncodedReport r;
    appendHead(r.head, rec, opt);
    // The head started empty, so the pad makes the report's own length even before the pixels: 8 +
    // 720 + 9 text bytes = 737 becomes 738.
    if (r.head.size() % 2) r.head.push_back(0);
    r.imageLen = pixelCount(rec, opt);
    if (r.imageLen) r.image = pixelsOf(rec, r.imageLen);
    return r;
}

void appendBufferForm(std::vector<uint8_t>& out, const CycleRecord& rec, const WireOptions& opt) {
    appendHead(out, rec, opt);
    // Counts all of out, including what stood there before: a head of 736 bytes after 3 others
    // makes 739 and gets a pad, though alone it would not.
    if (out.size() % 2) out.push_back(0);
}

void appendSerialRecord(std::vector<uint8_t>& out, const CycleRecord& rec, const WireOptions& opt, int imageCode) {
    appendBufferForm(out, rec, opt);
    size_t n = pixelCount(rec, opt);
    uint8_t sz[4];
    // A record without an image still sends its size word, 0. The word is little-endian even when
    // the record is not.
    if (n == 0) {
        putLE32(sz, 0);
        out.insert(out.end(), sz, sz + 4);
        return;
    }
    auto pixels = pixelsOf(rec, n);
    // Codes 0 and 255 send the pixels as they are. Others go through blockImageEncode with 25 as
    // the highest code, and the size word then counts coded bytes, so the coding has to come
    // before it.
    if (imageCode == 0 || imageCode == 255) {
        putLE32(sz, uint32_t(n));
        out.insert(out.end(), sz, sz + 4);
        out.insert(out.end(), pixels->begin(), pixels->begin() + long(n));
    } else {
        std::vector<uint8_t> coded = blockImageEncode(std::min(imageCode, 25), pixels->data(), rec.Width, rec.Height);
        putLE32(sz, uint32_t(coded.size()));
        out.insert(out.end(), sz, sz + 4);
        out.insert(out.end(), coded.begin(), coded.end());
    }
}

// The buffer form with default options and the pixels right behind it; unlike the serial form, no
// size word stands between them.
std::vector<uint8_t> encodeReportFile(const CycleRecord& rec) {
    WireOptions opt;
    std::vector<uint8_t> out;
    appendBufferForm(out, rec, opt);
    size_t n = pixelCount(rec, opt);
    if (n) {
        auto pixels = pixelsOf(rec, n);
        out.insert(out.end(), pixels->begin(), pixels->begin() + long(n));
    }
    return out;
}

// Needs 24 readable bytes and takes them as little-endian; the tag is handed on unchecked, so the
// caller has to judge it.
ControlRecord decodeControlRecord(const uint8_t* b) {
    ControlRecord c;
    c.tag = getLE32(b);
    c.code = int32_t(getLE32(b + 4));
    c.arg1 = int32_t(getLE32(b + 8));
    c.arg2 = int32_t(getLE32(b + 12));
    c.arg3 = int32_t(getLE32(b + 16));
    c.arg4 = int32_t(getLE32(b + 20));
    return c;
}

std::vector<uint8_t> encodeControlRecord(const ControlRecord& c) {
    std::vector<uint8_t> b(24);
    putLE32(&b[0], c.tag); putLE32(&b[4], uint32_t(c.code)); putLE32(&b[8], uint32_t(c.arg1));
    putLE32(&b[12], uint32_t(c.arg2)); putLE32(&b[16], uint32_t(c.arg3)); putLE32(&b[20], uint32_t(c.arg4));
    return b;
}

// Text and length are set together because appendText goes by the length; assigning decodeData
// alone would leave the text cut or padded.
void CycleRecord::setDecodeData(const std::string& text) {
    decodeData = text;
    DecodeDataLen = int32_t(text.size());
}
void CycleRecord::setFormattedData(const std::string& text) {
    formattedData = text;
    DecodeDataFormattedLen = int32_t(text.size());
}
// Takes a share in the pixels and checks nothing; a buffer too short for width times height is
// filled up with zeros later, in pixelsOf.
void CycleRecord::setImage(int32_t width, int32_t height, std::shared_ptr<const std::vector<uint8_t>> pixels) {
    Width = width;
    Height = height;
    image = std::move(pixels);
}
void CycleRecord::setPatternImage(int32_t width, int32_t height, uint32_t seed) {
    size_t n = (width > 0 && height > 0) ? size_t(width) * size_t(height) : 0;
    auto px = std::make_shared<std::vector<uint8_t>>(n);
    // Blocks of 8 by 8 pixels over a slope, kept to the low 8 bits. With seed 0, x = 8 and y = 0
    // give (1 ^ 0) * 16 + 8 = 24.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            (*px)[size_t(y) * size_t(width) + size_t(x)] = uint8_t(((x / 8) ^ (y / 8)) * 16 + x + y + seed);
    setImage(width, height, std::move(px));
}

}  // namespace camsim

namespace camsim {
namespace {
// Grades and limits travel as letters, as a camera writes them.
DistributionValue sampleDist(int k) {
    DistributionValue d;
    // k picks the letter in turn, so 7 gives 'C'; it must not be negative. The counts change with
    // k, so groups made with different k can be told apart in the bytes.
    d.grade = "ABCDF"[k % 5];
    d.average10 = int8_t(10 + k);
    d.aCount = 100 + k; d.bCount = 200 + k; d.cCount = 300 + k; d.dCount = 400 + k; d.fCount = 500 + k;
    d.rangeTestEnabled = 'Y'; d.lowGoodRange = 'B'; d.lowFairRange = 'C';
    return d;
}
ScaledValue sampleScaled(int k) { return ScaledValue{int8_t(1 + k % 3), 1000 + 7 * k, 900 + 5 * k}; }
AnsiGradeValue sampleAnsiGrade(int k) {
    AnsiGradeValue g;
    // These grades are numbers from 0 to 4, not letters.
    for (int i = 0; i < 10; ++i) g.grade[i] = int8_t((i + k) % 5);
    g.rangeTestEnabled = 1; g.lowGoodRange = 3; g.lowFairRange = 2;
    return g;
}
AnsiScaledValue sampleAnsiScaled(int k) {
    AnsiScaledValue s;
    s.scale = 10;
    for (int i = 0; i < 10; ++i) s.value[i] = 500 + 10 * k + i;
    return s;
}
}  // namespace

// Replaces the digits right before the last dot, or at the end when there is none, and keeps at
// least their width: with 12, "SIM-0001" becomes "SIM-0012" and "img9.bmp" becomes "img12.bmp".
// Text with no digits there comes back unchanged, and a negative n counts as 0.
std::string RenumberedText(const std::string& text, int32_t n) {
    const size_t dot = text.rfind('.');
    const size_t end = dot == std::string::npos || dot == 0 ? text.size() : dot;
    size_t begin = end;
    while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9') --begin;
    if (begin == end) return text;
    std::string digits = std::to_string(n < 0 ? 0 : n);
    if (digits.size() < end - begin) digits.insert(0, end - begin - digits.size(), '0');
    return text.substr(0, begin) + digits + text.substr(end);
}

// Wants a fresh copy of the template on each call: the counts are overwritten, and a failure count
// that became 0 would stay 0 the next time. CountCycle and CountPassed are left to the caller.
void MoveWithCycle(CycleRecord& r, int32_t cycle, int32_t passed) {
    const int32_t failed = cycle > passed ? cycle - passed : 0;
    // A count of 0 in the template stays 0, so a stage it does not use stays unused.
    for (int32_t* count : {&r.CountLocated, &r.CountDecodes, &r.CountMatches})
        if (*count > 0) *count = passed;
    for (int32_t* count : {&r.CountLocatedFail, &r.CountDecodeFail, &r.CountMatchFail})
        if (*count > 0) *count = failed;
    StatusValue& st = r.verify.Status;
    const int32_t per = st.goodCount + st.fairCount + st.poorCount;
    if (r.VerifyFlag != 0 && per > 0 && st.goodCount >= 0 && st.fairCount >= 0 && st.poorCount >= 0) {
        // Whole turns of the template's proportions, then the rest of a turn: good first, then fair.
        const int32_t turns = cycle / per, rest = cycle % per;
        // With 7 good, 2 fair and 1 poor, cycle 28 is 2 turns and a rest of 8: good 14 + 7 = 21,
        // fair 4 + 1 = 5, and poor takes the remaining 2.
        const int32_t good = turns * st.goodCount + std::min(rest, st.goodCount);
        const int32_t fair = turns * st.fairCount + std::min(std::max(rest - st.goodCount, 0), st.fairCount);
        st.goodCount = good;
        st.fairCount = fair;
        st.poorCount = cycle - good - fair;
        st.totalCount = cycle;
    }
    // Goes through the setter, since a number that outgrows its digits lengthens the text.
    if (!r.decodeData.empty()) r.setDecodeData(RenumberedText(r.decodeData, cycle));
    r.ImageFileName = RenumberedText(r.ImageFileName, cycle);
}

// Within the verify range, the type changes only VerifyType: the fields of all types are filled,
// and encodeVerifyBlock picks those it needs. A type outside the range leaves the verify part at
// its defaults.
CycleRecord sampleRecord(int32_t verifyType, int32_t width, int32_t height) {
    CycleRecord r;
    r.CountTrigger = 1; r.PID = 7; r.Passed = 1; r.CountCycle = 1; r.CountPassed = 1; r.CountLocated = 1;
    r.CountDecodes = 1; r.ReadRate = 100.0f; r.ReadsPerMin = 600; r.ReadRateWorst = 98.5f; r.ReadsPerMinWorst = 550;
    r.TimeCycle = 40; r.TimeCycleSum = 40; r.TimeCycleMax = 40; r.TimeProcessing = 25; r.TimeProcessingSum = 25;
    r.TimeProcessingMax = 25; r.TimeDecode = 12; r.TimeDecodeSum = 12; r.TimeDecodeMax = 12; r.TimeAcq = 8;
    r.TimeAcqSum = 8; r.TimeAcqMax = 8; r.MemAvail = 8 << 20; r.MemContig = 4 << 20; r.MemFragments = 3;
    r.AcqQueueMax = 4; r.AcqQueueAvail = 4;
    r.SearchRight = width; r.SearchBottom = height;
    const int32_t corners[8] = {100, 100, 200, 100, 200, 200, 100, 200};
    std::copy(corners, corners + 8, r.SymbolCorners);
    r.setDecodeData("SIM-0001");
    r.Gain = 250; r.Exposure = 10500; r.AutoPhotometryUsed = 1;
    r.SelectedLight = 1; r.SelectedLightName = "RING"; r.XLightChannels = 2;
    if (width > 0 && height > 0) r.setPatternImage(width, height);
    if (verifyType >= kVerifyAIM && verifyType <= kVerifyISOAIM) {
        // Any value but 0 makes appendHead add the verify block for a revision that is not legacy.
        r.VerifyFlag = 2;
        r.VerifyType = verifyType;
        VerifyFields& v = r.verify;
        v.CurrentGrade = 3;
        v.Status = StatusValue{1, 10, 7, 2, 1};
        v.OverallGrade = sampleDist(1);
        VerifySettings& s = v.settings;
        s.ContrastMin = 20; s.ContrastMax = 90; s.ContrastReport = 1; s.CellUnit = 10; s.CellUnitReport = 1;
        s.Aperture = 0; s.TargetCalibContrast = 75; s.ECCLevel = 26; s.Height = 16; s.Width = 16; s.Calibrated = 1;
        s.Angle = 12; s.TargetCalibReflectance = 80; s.XDimensionMin = 5; s.XDimensionMax = 25; s.Wavelength = 660;
        s.CalMeanLight = 128; s.CalExposure = 10500; s.CalGain = 250; s.CalBlackOffset = 4; s.AperturePercentage = 80;
        auto& a = v.aim;
        a.GradeContrast = sampleDist(2); a.Contrast = sampleScaled(2);
        a.GradeAxialNonuniformity = sampleDist(3); a.AxialNonuniformity = sampleScaled(3);
        a.GradePrintGrowth = sampleDist(4); a.PrintGrowthX = sampleScaled(4); a.PrintGrowthY = sampleScaled(5);
        a.GradeUnusedErrorCorrection = sampleDist(5); a.UnusedErrorCorrection = sampleScaled(6);
        auto& n = v.ansi;
        n.FinalGrade = 4; n.Score = 875; n.OneXDim = 100; n.Ratio[0] = 25; n.Ratio[1] = 26; n.Ratio[2] = 27;
        for (int i = 0; i < 10; ++i) n.ScanGrades[i] = int8_t(i % 5);
        n.GradeScanOverall = sampleAnsiGrade(1); n.GradeEdgeDeter = sampleAnsiGrade(2);
        n.GradeMinReflect = sampleAnsiGrade(3); n.PctMaxReflectance = sampleAnsiScaled(1);
        n.PctMinReflectance = sampleAnsiScaled(2); n.GradeRefDecode = sampleAnsiGrade(4);
        n.GradeMinEdgeContrast = sampleAnsiGrade(5); n.PctMinEdgeContrast = sampleAnsiScaled(3);
        n.GradeSymbolContrast = sampleAnsiGrade(6); n.PctSymbolContrast = sampleAnsiScaled(4);
        n.GradeModulation = sampleAnsiGrade(7); n.Modulation = sampleAnsiScaled(5);
        n.GradeDefects = sampleAnsiGrade(8); n.Defects = sampleAnsiScaled(6);
        n.GradeDecodability = sampleAnsiGrade(9); n.Decodability = sampleAnsiScaled(7);
        n.StartQuietZone = sampleAnsiScaled(8); n.StopQuietZone = sampleAnsiScaled(9);
        auto& q = v.iaqg;
        q.GradeCellSize = sampleDist(6); q.CellSize = sampleScaled(7); q.GradeDotSize = sampleDist(7);
        q.DotSizeOffset1 = sampleScaled(8); q.DotSizeOffset2 = sampleScaled(9); q.GradeDotCenter = sampleDist(8);
        q.DotCenterOffset1 = sampleScaled(10); q.DotCenterOffset2 = sampleScaled(11);
        q.GradeAngleOfDistortion = sampleDist(9); q.AngleOfDistortion = sampleScaled(12);
        q.CellFillX = sampleScaled(13); q.CellFillY = sampleScaled(14); q.GradeOvality = sampleDist(10);
        q.Ovality = sampleScaled(15);
        auto& d = v.dpm;
        d.GradeCellSize = sampleDist(11); d.CellSize = sampleScaled(16); d.GradeCenterOffset = sampleDist(12);
        d.CenterOffset = sampleScaled(17); d.GradeSizeOffset = sampleDist(13); d.SizeOffset = sampleScaled(18);
        d.GradeCellModulation = sampleDist(14); d.CellModulation1 = sampleScaled(19);
        d.CellModulation2 = sampleScaled(20); d.GradeBorderMatch = sampleDist(15); d.BorderMatch = sampleScaled(21);
        d.GradeContrast = sampleDist(16); d.Contrast = sampleScaled(22); d.GradeAxialNonuniformity = sampleDist(17);
        d.AxialNonuniformity = sampleScaled(23); d.GradePrintGrowth = sampleDist(18);
        d.PrintGrowthX = sampleScaled(24); d.PrintGrowthY = sampleScaled(25);
        d.GradeUnusedErrorCorrection = sampleDist(19); d.UnusedErrorCorrection = sampleScaled(26);
        d.GradeAngleOfDistortion = sampleDist(20); d.AngleOfDistortion = sampleScaled(27);
        // These fields serve both kVerifyISO and kVerifyISOAIM; the isoaim ones at the end go out
        // for the second alone.
        auto& o = v.iso;
        o.GradeContrast = sampleDist(21); o.Contrast = sampleScaled(28); o.GradeAxialNonuniformity = sampleDist(22);
        o.AxialNonuniformity = sampleScaled(29); o.GradeGridNonuniformity = sampleDist(23);
        o.GridNonuniformity = sampleScaled(30); o.GradeUnusedErrorCorrection = sampleDist(24);
        o.UnusedErrorCorrection = sampleScaled(31); o.GradeFixedPatternDamage = sampleDist(25);
        o.GradeModulation = sampleDist(26); o.PrintGrowthX = sampleScaled(32); o.PrintGrowthY = sampleScaled(33);
        o.CellSize = sampleScaled(34); o.GradeReferenceDecode = sampleDist(27); o.Quality20Z = 1;
        v.isoaim.GradeMinReflectance = sampleDist(28); v.isoaim.MinReflectance = sampleScaled(35);
        v.isoaim.MeanLight = sampleScaled(36); v.isoaim.CurrentMeanLight = 131;
    }
    return r;
}

}  // namespace camsim
