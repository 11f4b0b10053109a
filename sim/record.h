// Cycle record, verification block and their wire forms, as a camera writes them.
//
// Everything here is written from the camera's side: a plain struct holds every field of a
// cycle record and of its verification block, and the encoders lay them out for any record
// revision in either byte order. Nothing is shared with the PC-side readers, so the two
// check each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace camsim {

// Record revisions: ((a x 1000 + b) x 100 + c) x 1000 + d for revision a.b.c.d.
constexpr uint32_t kRevisionLegacy = 100100000;  // sent with the tag bytes 00 00 79 79
constexpr uint32_t kLegacyTag = 0x79790000;
constexpr uint32_t kRevisionCurrent = 104600000;
constexpr uint32_t kVerifyBlockMax = 696;

// Every revision a camera may send (103100000 is sent as its own tag; a reader treats it as 103000000).
const std::vector<uint32_t>& allRevisions();

// The revision number of an RCS keyword text such as "$Revision: 1.46 $".
uint32_t revisionFromText(const std::string& text);

// Sizes by revision. recordSize of the legacy form is 684 (or 676, see WireOptions).
uint32_t recordSize(uint32_t revision);
uint32_t verifyBlockSize(uint32_t revision);  // 0 for the legacy form
// Whether a big-endian camera may send this revision (103900000 and later).
bool bigEndianAllowed(uint32_t revision);

// Verification types.
enum VerifyType : int32_t {
    kVerifyNone = 0, kVerifyAIM = 1, kVerifyANSI = 2, kVerifyIAQG = 3, kVerifyDPM = 4, kVerifyISO = 5,
    kVerifyISOAIM = 6
};

// Field groups of the verification block.
struct DistributionValue {   // 28 bytes
    int8_t grade = 0;
    int8_t average10 = 0;     // average grade times 10
    int32_t aCount = 0, bCount = 0, cCount = 0, dCount = 0, fCount = 0;
    int8_t rangeTestEnabled = 0, lowGoodRange = 0, lowFairRange = 0;
};
struct ScaledValue {         // 12 bytes
    int8_t scale = 0;
    int32_t value = 0, average = 0;
};
struct StatusValue {         // 20 bytes
    int32_t currentStatus = 0, totalCount = 0, goodCount = 0, fairCount = 0, poorCount = 0;
};
struct AnsiGradeValue {      // 13 bytes
    int8_t grade[10] = {};
    int8_t rangeTestEnabled = 0, lowGoodRange = 0, lowFairRange = 0;
};
struct AnsiScaledValue {     // 44 bytes
    int8_t scale = 0;
    int32_t value[10] = {};
};

// The settings group that ends every detail record; which fields go out depends on the revision.
struct VerifySettings {
    int32_t ContrastMin = 0, ContrastMax = 0, ContrastReport = 0, CellUnit = 0, CellUnitReport = 0,
            Aperture = 0, TargetCalibContrast = 0, ECCLevel = 0, Height = 0, Width = 0, Calibrated = 0;
    int32_t Angle = 0, TargetCalibReflectance = 0, XDimensionMin = 0, XDimensionMax = 0, Wavelength = 0,
            CalMeanLight = 0, CalExposure = 0, CalGain = 0, CalBlackOffset = 0, AperturePercentage = 0;
};

// All verification fields of every standard. The encoder writes the part that the record's
// VerifyType selects.
struct VerifyFields {
    int8_t CurrentGrade = 0;          // grade record of every standard but ANSI
    StatusValue Status;               // block offset 36
    DistributionValue OverallGrade;   // block offset 56
    VerifySettings settings;

    struct Aim {
        DistributionValue GradeContrast; ScaledValue Contrast;
        DistributionValue GradeAxialNonuniformity; ScaledValue AxialNonuniformity;
        DistributionValue GradePrintGrowth; ScaledValue PrintGrowthX, PrintGrowthY;
        DistributionValue GradeUnusedErrorCorrection; ScaledValue UnusedErrorCorrection;
    } aim;
    struct Ansi {
        int8_t FinalGrade = 0;
        int32_t Score = 0, OneXDim = 0;   // tenths
        int32_t Ratio[3] = {};            // tenths
        int8_t ScanGrades[10] = {};
        AnsiGradeValue GradeScanOverall, GradeEdgeDeter, GradeMinReflect;
        AnsiScaledValue PctMaxReflectance, PctMinReflectance;
        AnsiGradeValue GradeRefDecode, GradeMinEdgeContrast;
        AnsiScaledValue PctMinEdgeContrast;
        AnsiGradeValue GradeSymbolContrast; AnsiScaledValue PctSymbolContrast;
        AnsiGradeValue GradeModulation; AnsiScaledValue Modulation;
        AnsiGradeValue GradeDefects; AnsiScaledValue Defects;
        AnsiGradeValue GradeDecodability; AnsiScaledValue Decodability;
        AnsiScaledValue StartQuietZone, StopQuietZone;
    } ansi;
    struct Iaqg {
        DistributionValue GradeCellSize; ScaledValue CellSize;
        DistributionValue GradeDotSize; ScaledValue DotSizeOffset1, DotSizeOffset2;
        DistributionValue GradeDotCenter; ScaledValue DotCenterOffset1, DotCenterOffset2;
        DistributionValue GradeAngleOfDistortion; ScaledValue AngleOfDistortion;
        ScaledValue CellFillX, CellFillY;
        DistributionValue GradeOvality; ScaledValue Ovality;
    } iaqg;
    struct Dpm {
        DistributionValue GradeCellSize; ScaledValue CellSize;
        DistributionValue GradeCenterOffset; ScaledValue CenterOffset;
        DistributionValue GradeSizeOffset; ScaledValue SizeOffset;
        DistributionValue GradeCellModulation; ScaledValue CellModulation1, CellModulation2;
        DistributionValue GradeBorderMatch; ScaledValue BorderMatch;
        DistributionValue GradeContrast; ScaledValue Contrast;
        DistributionValue GradeAxialNonuniformity; ScaledValue AxialNonuniformity;
        DistributionValue GradePrintGrowth; ScaledValue PrintGrowthX, PrintGrowthY;
        DistributionValue GradeUnusedErrorCorrection; ScaledValue UnusedErrorCorrection;
        DistributionValue GradeAngleOfDistortion; ScaledValue AngleOfDistortion;
    } dpm;
    struct Iso {   // ISO and ISO/AIM share these
        DistributionValue GradeContrast; ScaledValue Contrast;
        DistributionValue GradeAxialNonuniformity; ScaledValue AxialNonuniformity;
        DistributionValue GradeGridNonuniformity; ScaledValue GridNonuniformity;
        DistributionValue GradeUnusedErrorCorrection; ScaledValue UnusedErrorCorrection;
        DistributionValue GradeFixedPatternDamage;
        DistributionValue GradeModulation;
        ScaledValue PrintGrowthX, PrintGrowthY, CellSize;
        DistributionValue GradeReferenceDecode;
        int8_t Quality20Z = 0;
    } iso;
    struct IsoAim {  // ISO/AIM only, after the shared ISO part
        DistributionValue GradeMinReflectance;  // from 104300000
        ScaledValue MinReflectance;              // from 104300000
        ScaledValue MeanLight;                   // from 104300000
        int32_t CurrentMeanLight = 0;            // from 104600000
    } isoaim;
};

// Every field of a cycle record (current layout; older revisions send a prefix of it).
struct CycleRecord {
    int32_t CountTrigger = 0, PID = 0, Passed = 1;
    int32_t Version = 0;                 // the receiver overwrites it; sent as given
    int32_t Reserved16 = 0, Reserved20 = 0;
    int32_t LearnStatus = -1, LiveData = 0, CountRetries = 0;
    int32_t Reserved36[3] = {};
    int32_t CountCycle = 0, CountPassed = 0, CountLocated = 0, CountLocatedFail = 0, CountDecodes = 0,
            CountDecodeFail = 0, CountMatches = 0, CountMatchFail = 0;
    float ReadRate = 0.0f;
    int32_t ReadsPerMin = 0;
    float ReadRateWorst = 0.0f;
    int32_t ReadsPerMinWorst = 0, CountAlarms = 0, CountOverrunTrigger = 0, CountOverrunDecode = 0,
            CountTimeoutAcq = 0;
    int32_t TimeCycle = 0, TimeCycleSum = 0, TimeCycleMax = 0, TimeProcessing = 0, TimeProcessingSum = 0,
            TimeProcessingMax = 0, TimeDecode = 0, TimeDecodeSum = 0, TimeDecodeMax = 0, TimeAcq = 0,
            TimeAcqSum = 0, TimeAcqMax = 0;
    int32_t MemAvail = 0, MemContig = 0, MemFragments = 0;
    int32_t PartQActive = 0, PartQMax = 0, PartQCurrentCount = 0, AcqQueueMax = 0, AcqQueueAvail = 0;
    // decode part
    int32_t DecodePassed = 1, Located = 1, Decoded = 1, MatchState = -1;
    int32_t SearchLeft = 0, SearchTop = 0, SearchRight = 0, SearchBottom = 0;
    int32_t SymbolCorners[8] = {};
    int32_t VerificationType = 0;
    int32_t OverallGrade = 0, GradeContrast = 0, Contrast = 0, GradeAxialNu = 0, AIMAxialNonuniformity = 0,
            GradePrintGrowth = 0, AIMPrintGrowthX = 0, AIMPrintGrowthY = 0, GradeErrorCorrection = 0,
            NumErrorBits = 0, UECValue = 0;
    int32_t DecodeDataLen = 0;
    int32_t DecodeDataSize = 0;          // carries nothing on the wire; sent as given
    uint32_t DecodeDataPtr = 0;          // buffer slot: sent as given, a reader ignores it
    int32_t FormattedOutputEnabled = 0;
    int32_t DecodeDataFormattedLen = 0;
    int32_t DecodeDataFormattedSize = 0;
    uint32_t DecodeDataFormattedPtr = 0;
    int32_t DecodeFailCode = 0;
    std::string DecodeFailString;        // up to 255 characters (256 with the NUL)
    // image part
    int32_t AutoPhotometryUsed = 0, Gain = 0, Exposure = 0, TimeStamp = 0, Width = 0, Height = 0;
    uint32_t ImagePtr = 0;
    std::string ImageFileName;           // up to 63 characters
    // verification header and extension
    int32_t VerifyFlag = 0, VerifyType = 0;
    uint32_t VerifyBlockPtr = 0;
    int32_t SecureCamera = 0, SelectedLight = 0;
    std::string SelectedLightName;       // up to 11 characters
    int32_t XLightChannels = 0;

    VerifyFields verify;
    // When set, sent instead of the encoded verification block (cut or zero-filled to the block size).
    std::optional<std::vector<uint8_t>> verifyBlockRaw;

    // Variable parts: exactly DecodeDataLen / DecodeDataFormattedLen / Width x Height bytes go out,
    // taken from these (zero-filled when shorter).
    std::string decodeData, formattedData;
    std::shared_ptr<const std::vector<uint8_t>> image;

    // Convenience: set the texts and their lengths together.
    void setDecodeData(const std::string& text);
    void setFormattedData(const std::string& text);
    // Width, Height and a pixel buffer together; pattern() fills a recognisable test picture.
    void setImage(int32_t width, int32_t height, std::shared_ptr<const std::vector<uint8_t>> pixels);
    void setPatternImage(int32_t width, int32_t height, uint32_t seed = 0);
};

// A plausible record: decode data, counters, a verification block of the given type with
// non-zero values in every group, and a pattern image of width x height (0 x 0: none). Its image
// comes from the sensor, so it names no image file.
CycleRecord sampleRecord(int32_t verifyType = kVerifyNone, int32_t width = 0, int32_t height = 0);

// A record as a camera's cycle `cycle` (from 1) with `passed` passed cycles so far makes it from the
// template r: the located, decode and match counts the template keeps (non-zero) count the passed
// cycles and their fail counts the others; a verification block's grade counts count every cycle,
// good, fair and poor in the template's proportions (its counts for its total, repeated); the digits
// that end the read text and the image file name (before its extension) become the cycle's number
// in at least as many digits.
void MoveWithCycle(CycleRecord& r, int32_t cycle, int32_t passed);
// The text with the digits that end it (before a file name's extension) replaced by n, as wide as
// they were or wider; a text not ending in digits stays.
std::string RenumberedText(const std::string& text, int32_t n);

// How a record goes out.
struct WireOptions {
    uint32_t revision = kRevisionCurrent;
    bool bigEndian = false;        // the tag is revision + 2, every 32-bit field big-endian
    uint32_t legacySize = 684;     // legacy form only: 684 or 676
    bool withImage = true;
};

// 8-byte tag and size words and the fixed record, in the form of the revision.
std::vector<uint8_t> encodeRecordFixed(const CycleRecord& rec, const WireOptions& opt);
// The verification block of the revision's size for rec.VerifyType.
std::vector<uint8_t> encodeVerifyBlock(const CycleRecord& rec, uint32_t revision, bool bigEndian);
// The same with the fields given directly.
std::vector<uint8_t> encodeVerifyBlock(const VerifyFields& v, int32_t type, uint32_t revision, bool bigEndian);

// A report in the stream form: head = tag, size, record, block, texts, pad byte; then the image.
struct EncodedReport {
    std::vector<uint8_t> head;
    std::shared_ptr<const std::vector<uint8_t>> image;  // may hold more than imageLen bytes
    size_t imageLen = 0;
    size_t size() const { return head.size() + imageLen; }
    std::vector<uint8_t> flat() const;  // head and image in one buffer
};
EncodedReport encodeStream(const CycleRecord& rec, const WireOptions& opt);

// Buffer form appended to out (no image); the pad byte follows the parity of out's total size,
// as a reader of a buffer counts its position from the buffer's start.
void appendBufferForm(std::vector<uint8_t>& out, const CycleRecord& rec, const WireOptions& opt);

// Serial record (the payload of an XMODEM record transfer): buffer form, 32-bit little-endian coded
// image size, then the image raw (image code 0 or 255) or in the 8x8 block code (any other code,
// whose value is the block code's level when it is 1 to 25). Appended to out.
void appendSerialRecord(std::vector<uint8_t>& out, const CycleRecord& rec, const WireOptions& opt,
                        int imageCode);

// A report file: the buffer form of the current revision followed by the pixels.
std::vector<uint8_t> encodeReportFile(const CycleRecord& rec);

// The 24-byte control record a PC sends on a report or image link.
constexpr uint32_t kReportControlTag = 0x43430000;
struct ControlRecord {
    uint32_t tag = 0;
    int32_t code = 0, arg1 = 0, arg2 = 0, arg3 = 0, arg4 = 0;
};
enum ReportRequest : int32_t {
    REPREQ_MAX_RATE = 100, REPREQ_FREEZE_MODE = 101, REPREQ_LIVE_START = 102, REPREQ_LIVE_STOP = 103,
    REPREQ_DROP_WHEN_BUSY = 104
};
ControlRecord decodeControlRecord(const uint8_t* bytes24);
std::vector<uint8_t> encodeControlRecord(const ControlRecord& c);

// Byte helpers.
void putLE32(uint8_t* p, uint32_t v);
void putBE32(uint8_t* p, uint32_t v);
uint32_t getLE32(const uint8_t* p);
uint32_t getBE32(const uint8_t* p);

}  // namespace camsim
