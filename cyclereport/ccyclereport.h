// The cycle record of one read cycle and the reference-counted holder it travels in.
//
// CYCLEREPORT_WIRE is the record exactly as it lies on the wire and in files: 720 bytes of the
// current revision (104600000), every field at its fixed offset. Four fields of it are buffer
// slots: 4 bytes wide everywhere, carrying nothing. A 64-bit process cannot keep a reference in
// 4 bytes, so CYCLEREPORT keeps the wire bytes as they are and holds the four buffers the record
// owns beside them; the slots stay 0 in memory. Code that copies "the 720 record bytes" copies
// the CYCLEREPORT_WIRE part (Wire()/WireBytes()).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "cyclereport/verifyreport.h"
#include "local/sema.h"
#include "platform/wintypes.h"

#if __has_include("platform/com/hresult.h")
#include "platform/com/hresult.h"
#else
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
#endif

// Revision number of the record definition this code writes (text "$Revision: 1.46 $").
constexpr ULONG lCycleReportRevision = 104600000;
constexpr size_t kCycleReportSize = 720;

// Limits a received record must keep before anything is allocated for it. A camera's texts are
// a few kilobytes and its images a few megapixels; a record beyond these is out of step or
// hostile and is refused as a wrong size.
constexpr int64_t kMaxDecodeDataLen = 1 << 20;       // each of the two texts
constexpr int64_t kMaxImageSide = 32768;             // Width and Height
constexpr int64_t kMaxImageBytes = int64_t{1} << 26; // Width x Height (64 MiB)

// ---- the parts of the record ----

struct TSystemInfo {           // 48..191
    LONG CountCycle;           // 48
    LONG CountPassed;          // 52
    LONG CountLocated;         // 56
    LONG CountLocatedFail;     // 60
    LONG CountDecodes;         // 64
    LONG CountDecodeFail;      // 68
    LONG CountMatches;         // 72
    LONG CountMatchFail;       // 76
    float ReadRate;            // 80
    LONG ReadsPerMin;          // 84
    float ReadRateWorst;       // 88
    LONG ReadsPerMinWorst;     // 92
    LONG CountAlarms;          // 96
    LONG CountOverrunTrigger;  // 100
    LONG CountOverrunDecode;   // 104
    LONG CountTimeoutAcq;      // 108
    LONG TimeCycle;            // 112
    LONG TimeCycleSum;         // 116
    LONG TimeCycleMax;         // 120
    LONG TimeProcessing;       // 124
    LONG TimeProcessingSum;    // 128
    LONG TimeProcessingMax;    // 132
    LONG TimeDecode;           // 136
    LONG TimeDecodeSum;        // 140
    LONG TimeDecodeMax;        // 144
    LONG TimeAcq;              // 148
    LONG TimeAcqSum;           // 152
    LONG TimeAcqMax;           // 156
    LONG MemAvail;             // 160
    LONG MemContig;            // 164
    LONG MemFragments;         // 168
    LONG PartQActive;          // 172
    LONG PartQMax;             // 176
    LONG PartQCurrentCount;    // 180
    LONG AcqQueueMax;          // 184
    LONG AcqQueueAvail;        // 188
};

struct SEARCHROI {
    LONG SearchLeft;
    LONG SearchTop;
    LONG SearchRight;
    LONG SearchBottom;
};

struct SYMBOLLOCATION {
    LONG X0, Y0, X1, Y1, X2, Y2, X3, Y3;
};

// The older verification values carried inside the decode part.
struct VERIFYDATA_AIM {
    LONG OverallGrade;
    LONG GradeContrast;
    LONG Contrast;
    LONG GradeAxialNu;
    LONG AIMAxialNonuniformity;
    LONG GradePrintGrowth;
    LONG AIMPrintGrowthX;
    LONG AIMPrintGrowthY;
    LONG GradeErrorCorrection;
    LONG NumErrorBits;
    LONG UECValue;
};

struct DECODEREPORT {                     // 192..591 (record offsets)
    LONG DecodePassed;                    // 192
    LONG Located;                         // 196
    LONG Decoded;                         // 200
    LONG MatchState;                      // 204: 1 matched, 0 not, -1 not run
    SEARCHROI SearchROI;                  // 208
    SYMBOLLOCATION SymbolCorners;         // 224
    LONG VerificationType;                // 256
    VERIFYDATA_AIM VerifyDataAIM;         // 260
    LONG DecodeDataLen;                   // 304
    LONG DecodeDataSize;                  // 308: size of the owned text buffer (len + 1), 0 for none
    ULONG DecodeDataPtr;                  // 312: buffer slot, always 0
    LONG FormattedOutputEnabled;          // 316
    LONG DecodeDataFormattedLen;          // 320
    LONG DecodeDataFormattedSize;         // 324
    ULONG DecodeDataFormattedPtr;         // 328: buffer slot, always 0
    LONG DecodeFailCode;                  // 332
    char DecodeFailString[256];           // 336
};

struct IMGREPORT {                        // 592..683
    LONG AutoPhotometryUsed;              // 592
    LONG Gain;                            // 596
    LONG Exposure;                        // 600
    LONG TimeStamp;                       // 604: seconds since 1970 UTC; 0 or less = none
    LONG Width;                           // 608
    LONG Height;                          // 612
    ULONG ImagePtr;                       // 616: buffer slot, always 0
    char ImageFileName[64];               // 620
};

struct VERIFYREPORTHEADER {               // 684..695
    LONG VerifyFlag;                      // 684: non-zero when a block follows
    LONG VerifyType;                      // 688: EVerificationType of the block
    ULONG VerifyBlockPtr;                 // 692: buffer slot, always 0
};

struct CYCLEREPORT_WIRE {
    LONG CountTrigger;                    // 0
    LONG PID;                             // 4
    LONG Passed;                          // 8
    LONG Version;                         // 12: revision the record arrived in (set by the reader)
    LONG reserved1[2];                    // 16
    LONG LearnStatus;                     // 24
    LONG LiveData;                        // 28
    LONG CountRetries;                    // 32
    LONG reserved2[3];                    // 36
    TSystemInfo SystemInfo;               // 48
    DECODEREPORT DecodeReport;            // 192
    IMGREPORT ImgReport;                  // 592
    VERIFYREPORTHEADER VerifyHeader;      // 684
    LONG SecureCamera;                    // 696, from 104100000
    LONG SelectedLight;                   // 700, from 104100000
    char SelectedLightName[12];           // 704, from 104200000
    LONG XLightChannels;                  // 716, from 104200000
};

static_assert(std::is_standard_layout_v<CYCLEREPORT_WIRE> && std::is_trivially_copyable_v<CYCLEREPORT_WIRE>);
static_assert(sizeof(CYCLEREPORT_WIRE) == kCycleReportSize);
static_assert(sizeof(TSystemInfo) == 144 && offsetof(CYCLEREPORT_WIRE, SystemInfo) == 48);
static_assert(sizeof(DECODEREPORT) == 400 && offsetof(CYCLEREPORT_WIRE, DecodeReport) == 192);
static_assert(sizeof(IMGREPORT) == 92 && offsetof(CYCLEREPORT_WIRE, ImgReport) == 592);
static_assert(sizeof(VERIFYREPORTHEADER) == 12 && offsetof(CYCLEREPORT_WIRE, VerifyHeader) == 684);
static_assert(offsetof(CYCLEREPORT_WIRE, CountRetries) == 32 && offsetof(CYCLEREPORT_WIRE, LearnStatus) == 24);
static_assert(offsetof(CYCLEREPORT_WIRE, SecureCamera) == 696 && offsetof(CYCLEREPORT_WIRE, SelectedLightName) == 704);
static_assert(offsetof(CYCLEREPORT_WIRE, XLightChannels) == 716);
static_assert(offsetof(TSystemInfo, ReadRate) == 80 - 48 && offsetof(TSystemInfo, TimeCycle) == 112 - 48);
static_assert(offsetof(TSystemInfo, MemAvail) == 160 - 48 && offsetof(TSystemInfo, AcqQueueAvail) == 188 - 48);
static_assert(offsetof(DECODEREPORT, SearchROI) == 208 - 192 && offsetof(DECODEREPORT, SymbolCorners) == 224 - 192);
static_assert(offsetof(DECODEREPORT, VerificationType) == 256 - 192);
static_assert(offsetof(DECODEREPORT, VerifyDataAIM) == 260 - 192);
static_assert(offsetof(DECODEREPORT, DecodeDataLen) == 304 - 192 && offsetof(DECODEREPORT, DecodeDataPtr) == 312 - 192);
static_assert(offsetof(DECODEREPORT, DecodeDataFormattedLen) == 320 - 192);
static_assert(offsetof(DECODEREPORT, DecodeDataFormattedPtr) == 328 - 192);
static_assert(offsetof(DECODEREPORT, DecodeFailString) == 336 - 192);
static_assert(offsetof(IMGREPORT, Width) == 608 - 592 && offsetof(IMGREPORT, ImagePtr) == 616 - 592);
static_assert(offsetof(IMGREPORT, ImageFileName) == 620 - 592);

// A few buffers of the size a link uses, kept for its next records. A buffer handed back is
// always kept (at the limit, one of another size, else the one kept longest, gives way to it), and
// the one handed back last is handed out first: a stream of records of one size reuses the same
// pages, those most likely still in the processor's caches, instead of having the allocator map
// and fault them in again for every record. The limit is keep buffers, or more as long as all of
// them together stay within keepBytes (a link that lets many small records wait keeps as many).
// Buffers are plain malloc blocks: std::free is always a valid way to end one. Any thread; shared
// by the link and every buffer it handed out.
class RecordBufferPool {
public:
    static constexpr size_t kDefaultKeep = 6;
    explicit RecordBufferPool(size_t keep = kDefaultKeep, size_t keepBytes = 0)
        : m_keep(keep), m_keepBytes(keepBytes) {
        m_kept.reserve(keep);
    }
    ~RecordBufferPool();
    RecordBufferPool(const RecordBufferPool&) = delete;
    RecordBufferPool& operator=(const RecordBufferPool&) = delete;

    // n bytes: a kept buffer of exactly that size, else a fresh one; null when memory is short.
    BYTE* take(size_t n);
    // Takes a buffer of n bytes back: kept when there is room, else freed.
    void give(BYTE* data, size_t n);
    // Buffers allocated because none of the size asked for was kept.
    size_t freshAllocations() const;
    size_t kept() const;

private:
    struct Kept {
        BYTE* data;
        size_t size;
    };
    mutable std::mutex m_lock;
    std::vector<Kept> m_kept;  // guarded by m_lock
    const size_t m_keep;
    const size_t m_keepBytes;
    size_t m_keptBytes = 0;    // guarded by m_lock
    size_t m_fresh = 0;        // guarded by m_lock
};

// A buffer owned by a record: allocated without throwing, freed with its owner, handed on by
// moving it (each buffer has exactly one owner at a time). A buffer that names a pool takes its
// bytes from it and hands them back to it.
class RecordBuffer {
public:
    RecordBuffer() = default;
    ~RecordBuffer() { reset(); }
    RecordBuffer(RecordBuffer&& o) noexcept
        : m_data(o.m_data), m_size(o.m_size), m_pool(std::move(o.m_pool)) {
        o.m_data = nullptr;
        o.m_size = 0;
    }
    RecordBuffer& operator=(RecordBuffer&& o) noexcept {
        if (this != &o) {
            reset();
            m_data = o.m_data;
            m_size = o.m_size;
            m_pool = std::move(o.m_pool);
            o.m_data = nullptr;
            o.m_size = 0;
        }
        return *this;
    }
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;

    // Where this buffer's bytes come from and go back to from now on (null: malloc and free).
    void usePool(std::shared_ptr<RecordBufferPool> pool) { m_pool = std::move(pool); }
    const std::shared_ptr<RecordBufferPool>& pool() const { return m_pool; }

    // Replaces the buffer with n fresh bytes (zero-filled when asked). False when the memory is
    // not there; the buffer is then empty.
    bool allocate(size_t n, bool zeroFill);
    void reset();
    // Gives the bytes away; the caller frees them with std::free or gives them to pool().
    BYTE* release() { BYTE* p = m_data; m_data = nullptr; m_size = 0; return p; }

    BYTE* data() const { return m_data; }
    size_t size() const { return m_size; }
    explicit operator bool() const { return m_data != nullptr; }

private:
    BYTE* m_data = nullptr;
    size_t m_size = 0;
    std::shared_ptr<RecordBufferPool> m_pool;
};

// The record in memory: the wire bytes plus the four buffers it owns.
struct CYCLEREPORT : CYCLEREPORT_WIRE {
    RecordBuffer DecodeDataBuf;           // slot DecodeDataPtr: DecodeDataLen + 1 bytes, NUL-terminated
    RecordBuffer DecodeDataFormattedBuf;  // slot DecodeDataFormattedPtr: DecodeDataFormattedLen + 1 bytes
    RecordBuffer ImageBuf;                // slot ImagePtr: Width x Height 8-bit pixels, rows unpadded
    RecordBuffer VerifyBlockBuf;          // slot VerifyBlockPtr: 696 bytes (VERIFYREPORT)

    CYCLEREPORT() : CYCLEREPORT_WIRE{} {}
    CYCLEREPORT(const CYCLEREPORT&) = delete;
    CYCLEREPORT& operator=(const CYCLEREPORT&) = delete;

    CYCLEREPORT_WIRE& Wire() { return *this; }
    const CYCLEREPORT_WIRE& Wire() const { return *this; }
    BYTE* WireBytes() { return reinterpret_cast<BYTE*>(static_cast<CYCLEREPORT_WIRE*>(this)); }
    const BYTE* WireBytes() const { return reinterpret_cast<const BYTE*>(static_cast<const CYCLEREPORT_WIRE*>(this)); }

    const char* DecodeData() const { return reinterpret_cast<const char*>(DecodeDataBuf.data()); }
    const char* DecodeDataFormatted() const { return reinterpret_cast<const char*>(DecodeDataFormattedBuf.data()); }
    const BYTE* Image() const { return ImageBuf.data(); }
    VERIFYREPORT* VerifyBlock() const { return reinterpret_cast<VERIFYREPORT*>(VerifyBlockBuf.data()); }
    // The memory the record holds: itself and its four buffers.
    size_t HeldBytes() const {
        return sizeof(CYCLEREPORT) + DecodeDataBuf.size() + DecodeDataFormattedBuf.size() + ImageBuf.size() +
               VerifyBlockBuf.size();
    }
    // Width x Height in 64 bits; 0 when the product is below 1.
    int64_t ImageSize() const {
        int64_t n = int64_t{ImgReport.Width} * ImgReport.Height;
        return n < 1 ? 0 : n;
    }
};

// Frees the record and the buffers it owns; a missing record is ignored.
void FreeCycleRecord(CYCLEREPORT* record);

// Makes slot hold a copy of n source bytes followed by extra zero bytes; size is the slot's size
// word (the buffer is reused when it already equals n). n below 1 frees the slot (size 0).
HRESULT ReplaceBuffer(RecordBuffer& slot, int64_t& size, const void* source, int64_t n, int64_t extra);

// The holder in which a received record travels from the worker thread that read it to the report
// objects that present it. Shared by reference counting only; the count starts at 1.
class CCycleReport {
public:
    explicit CCycleReport(bool noImage);
    explicit CCycleReport(CYCLEREPORT* record);  // takes ownership
    virtual ~CCycleReport();
    CCycleReport(const CCycleReport&) = delete;
    CCycleReport& operator=(const CCycleReport&) = delete;

    // A zero-filled record for an empty holder; true when the holder has a record afterwards.
    bool AllocRecord();
    void AttachRecord(CYCLEREPORT* record);
    // Hands the record and its buffers to the caller and leaves the holder empty.
    CYCLEREPORT* DetachRecord();
    void FreeRecord();

    long AddRef();
    // Drops one reference; the last one frees the record and the holder.
    void Release();
    long RefCount();

    // The record becomes a copy of the source's record without its image.
    HRESULT CopyWithoutImage(CCycleReport* source);
    // The record becomes a full copy of the source's record; a source without image leaves this
    // record's own image in place.
    HRESULT CopyFrom(CCycleReport* source);

    CYCLEREPORT* Record() const { return m_record; }
    bool NoImage() const { return m_noImage; }

private:
    LONG m_refCount;
    Csema m_lock{CSEMA_MUTEX, 0};  // guards m_refCount
    bool m_noImage;
    CYCLEREPORT* m_record = nullptr;
};
