#include "cyclereport/xfer_report.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <new>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

#include "cyclereport/crdebug.h"
#include "local/socks.h"
#include "local/talfile.h"

#include "platform/registry/registry.h"

using cyclereport::DebugMsg;
using cyclereport::kMsgSerious;

// ---------------------------------------------------------------------------------------------
// Revision numbers

ULONG ParseRevision(const char* text) {
    if (!text) return 0;
    const char* p = std::strchr(text, ':');
    if (!p) p = text + std::strlen(text);
    ULONG field[4] = {0, 0, 0, 0};
    for (int f = 0; f < 4; ++f) {
        if (f > 0 && *p) ++p;  // step over the separator
        int digits = 0;
        while (*p && digits < 7) {
            if (*p == '.' || (f > 0 && *p == '$')) break;
            if (*p >= '0' && *p <= '9') {
                field[f] = field[f] * 10 + static_cast<ULONG>(*p - '0');
                ++digits;
            }
            ++p;
        }
    }
    return ((field[0] * 1000 + field[1]) * 100 + field[2]) * 1000 + field[3];
}

// ---------------------------------------------------------------------------------------------
// Report time-out

namespace {

constexpr unsigned long kDefaultReportTimeout = 64000;
std::atomic<unsigned long> g_reportTimeout{kDefaultReportTimeout};

// Read once when the module is loaded.
const bool g_timeoutLoaded = (LoadReportTimeout(), true);

}  // namespace

unsigned long ReportTimeout() { return g_reportTimeout.load(std::memory_order_relaxed); }

void LoadReportTimeout() {
    unsigned long timeout = kDefaultReportTimeout;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD value = 0, type = 0, size = sizeof value;
        // The value is taken as a 4-byte number whatever its registry type.
        if (RegQueryValueEx(key, "CV_ReportTimeoutDefault", &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            value <= 60000)
            timeout = value;
        RegCloseKey(key);
    }
    g_reportTimeout.store(timeout, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Record forms

namespace {

struct RecordForm {
    ULONG stamp;       // Version written into the record
    LONG size;         // record size on the wire
    LONG altSize;      // the legacy form's second size, else 0
    size_t blockSize;  // verification block size, 0 when the form carries none
    bool bigEndianOk;
};

constexpr RecordForm kLegacyForm{100100000, 684, 676, 0, false};

const RecordForm* findForm(ULONG version, bool bigEndian) {
    static const struct {
        ULONG tag;
        RecordForm form;
    } table[] = {
        {kLegacyReportTag, kLegacyForm},
        {103000000, {103000000, 696, 0, 532, false}},
        {103100000, {103000000, 696, 0, 532, false}},
        {103200000, {103200000, 696, 0, 576, false}},
        {103300000, {103300000, 696, 0, 612, false}},
        {103400000, {103400000, 696, 0, 612, false}},
        {103500000, {103500000, 696, 0, 656, false}},
        {103600000, {103600000, 696, 0, 656, false}},
        {103700000, {103700000, 696, 0, 656, false}},
        {103800000, {103800000, 696, 0, 660, false}},
        {103900000, {103900000, 696, 0, 660, true}},
        {104000000, {104000000, 696, 0, 664, true}},
        {104100000, {104100000, 704, 0, 672, true}},
        {104200000, {104200000, 720, 0, 676, true}},
        {104300000, {104300000, 720, 0, 696, true}},
        {104600000, {104600000, 720, 0, 696, true}},
    };
    for (const auto& e : table)
        if (e.tag == version) return (!bigEndian || e.form.bigEndianOk) ? &e.form : nullptr;
    return nullptr;
}

// Record words converted when a report arrives big-endian, as [begin, end) byte ranges. The
// others (CountTrigger, CountRetries, the reserved words at 36, VerificationType, the texts and
// the buffer slots and size words the reader sets) are taken as received.
constexpr struct { unsigned begin, end; } kSwappedRanges[] = {
    {4, 12},     // PID, Passed
    {16, 32},    // reserved, LearnStatus, LiveData
    {48, 256},   // statistics, decode flags, search region, symbol corners
    {260, 308},  // older verification values, DecodeDataLen
    {316, 324},  // FormattedOutputEnabled, DecodeDataFormattedLen
    {332, 336},  // DecodeFailCode
    {592, 616},  // image part up to Height
    {684, 692},  // VerifyFlag, VerifyType
    {696, 704},  // SecureCamera, SelectedLight
    {716, 720},  // XLightChannels
};

void swapRecord(BYTE* bytes, unsigned size) {
    for (const auto& r : kSwappedRanges) {
        for (unsigned off = r.begin; off < r.end && off + 4 <= size; off += 4) {
            uint32_t x;
            std::memcpy(&x, bytes + off, 4);
            x = __builtin_bswap32(x);
            std::memcpy(bytes + off, &x, 4);
        }
    }
}

uint32_t loadLE(const BYTE* b) { return b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24); }
uint32_t loadBE(const BYTE* b) { return (uint32_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3]; }

// Where the common reader gets its bytes: the socket stream or a buffer. Both can look at the
// head (tag and record size) before taking it, read the tag alone (its wait has no limit), and
// read single parts and runs of parts.
class StreamSource {
public:
    explicit StreamSource(ReportReader& in) : m_in(in) {}
    static constexpr const char* kName = "ReportRecv";
    // Waits for the report's first bytes and copies up to 8 of those there; *seen says how many.
    long peekHead(BYTE (&head)[8], size_t* seen) { return tagResult(m_in.Peek(head, sizeof head, 0, seen)); }
    long readTag(BYTE (&head)[8]) { return tagResult(m_in.Read(head, 4, 0)); }
    long read(void* dst, size_t n) { return m_in.Read(dst, n, ReportTimeout()); }
    long readParts(const ReportPart* parts, size_t count) { return m_in.ReadParts(parts, count, ReportTimeout()); }
    bool padDue(uint64_t countSoFar) const { return countSoFar % 2 != 0; }

private:
    static long tagResult(long r) {
        if (r != 0) DebugMsg(kMsgSerious, "ReportRecv: Error %ld reading CYCLEREPORT tag", r);
        return r;
    }

    ReportReader& m_in;
};

class BufferSource {
public:
    BufferSource(const BYTE* data, size_t size, size_t& pos)
        : m_data(data), m_size(size), m_pos(pos), m_start(pos) {}
    static constexpr const char* kName = "BufferToReport";
    long peekHead(BYTE (&head)[8], size_t* seen) {
        *seen = m_pos < m_size ? std::min(sizeof head, m_size - m_pos) : 0;
        if (*seen) std::memcpy(head, m_data + m_pos, *seen);
        return REPORT_OK;
    }
    long readTag(BYTE (&head)[8]) { return read(head, 4); }
    long readParts(const ReportPart* parts, size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (long r = read(parts[i].data, parts[i].len); r != 0) return r;
        return REPORT_OK;
    }
    long read(void* dst, size_t n) {
        if (m_pos > m_size || n > m_size - m_pos) {
            // A read past the end is the buffer's error: no native code.
            DebugMsg(kMsgSerious, "BufferToReport: Exception reading buffer (native %d : %s)", 0, "end of buffer");
            return REPORT_CLOSED;
        }
        std::memcpy(dst, m_data + m_pos, n);
        m_pos += n;
        return REPORT_OK;
    }
    // The pad byte follows at an odd position of the buffer, counted from its start.
    bool padDue(uint64_t countSoFar) const { return (m_start + countSoFar) % 2 != 0; }

private:
    const BYTE* m_data;
    size_t m_size;
    size_t& m_pos;
    const size_t m_start;
};

// Refuses lengths and sizes a camera cannot have sent before anything is allocated for them; who
// names the reader in the message, none (a look ahead) says nothing.
long checkLimits(const CYCLEREPORT_WIRE& rec, const char* who) {
    const DECODEREPORT& d = rec.DecodeReport;
    for (auto [len, what] : {std::pair<LONG, const char*>{d.DecodeDataLen, "decode data length"},
                             {d.DecodeDataFormattedLen, "formatted output length"}}) {
        if (len > kMaxDecodeDataLen) {
            if (who)
                DebugMsg(kMsgSerious, "%s: reported %s %ld is beyond %lld, cannot resolve", who, what,
                         static_cast<long>(len), static_cast<long long>(kMaxDecodeDataLen));
            return REPORT_BAD_SIZE;
        }
    }
    const int64_t w = rec.ImgReport.Width, h = rec.ImgReport.Height;
    if (w * h >= 1 && (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImageBytes)) {
        if (who)
            DebugMsg(kMsgSerious, "%s: reported image size %lld x %lld is beyond %lld bytes, cannot resolve", who,
                     static_cast<long long>(w), static_cast<long long>(h), static_cast<long long>(kMaxImageBytes));
        return REPORT_BAD_SIZE;
    }
    return REPORT_OK;
}

// Where the record's bytes go in memory, as pieces in wire order (at most three): the short legacy
// form lacks the two text size words at 308 and 324.
size_t recordPieces(BYTE* bytes, LONG size, ReportPart* out) {
    if (size == 676) {
        out[0] = {bytes, 308};
        out[1] = {bytes + 312, 12};
        out[2] = {bytes + 328, 356};
        return 3;
    }
    out[0] = {bytes, static_cast<size_t>(size)};
    return 1;
}

// One variable part (after the pad byte, when given, in the same read): its buffer is made, the
// bytes are read straight into it, and it becomes the record's only once every byte arrived. A
// part cut short leaves its slot empty, so a record never shows bytes that were not received.
template <class Source>
long readPart(Source& src, RecordBuffer& buf, size_t alloc, bool zero, size_t len, BYTE* pad = nullptr) {
    if (!buf.allocate(alloc, zero)) {
        DebugMsg(kMsgSerious, "%s: out of memory", Source::kName);
        return REPORT_NO_MEMORY;
    }
    ReportPart parts[2];
    size_t n = 0;
    if (pad) parts[n++] = {pad, 1};
    parts[n++] = {buf.data(), len};
    if (long r = src.readParts(parts, n); r != 0) {
        buf.reset();
        return r;
    }
    return REPORT_OK;
}

// The slots and their size words name no buffer (the reader attaches each part as it arrives).
void clearSlots(CYCLEREPORT* rec) {
    DECODEREPORT& d = rec->DecodeReport;
    d.DecodeDataPtr = d.DecodeDataFormattedPtr = 0;
    d.DecodeDataSize = d.DecodeDataFormattedSize = 0;
    rec->ImgReport.ImagePtr = 0;
    rec->VerifyHeader.VerifyBlockPtr = 0;
    rec->DecodeDataBuf.reset();
    rec->DecodeDataFormattedBuf.reset();
    rec->ImageBuf.reset();
    rec->VerifyBlockBuf.reset();
}

// The record after the head: read straight into the record (head, when given, is taken off the
// source first, in the same read), converted and stamped, its slots cleared.
template <class Source>
long readRecord(Source& src, CYCLEREPORT* rec, const RecordForm& form, LONG size, bool bigEndian, BYTE* head) {
    BYTE* bytes = rec->WireBytes();
    std::memset(bytes, 0, static_cast<size_t>(size));
    ReportPart pieces[4];
    size_t n = 0;
    if (head) pieces[n++] = {head, 8};
    n += recordPieces(bytes, size, pieces + n);
    const long r = src.readParts(pieces, n);
    // The size words and slots a cut record received from the wire announce nothing either.
    clearSlots(rec);
    if (r != 0) return r;
    if (bigEndian) swapRecord(bytes, static_cast<unsigned>(size));

    rec->Version = static_cast<LONG>(form.stamp);
    if (form.blockSize == 0) {
        rec->VerifyHeader.VerifyFlag = 0;
        rec->VerifyHeader.VerifyType = 0;
    }
    return REPORT_OK;
}

// One report: everything up to and including the pad byte, and the pixels withImage (the stream
// form). When the source has the head at hand, tag and size are checked before anything is taken
// and the head comes off with the record in one read; else the tag, the size and the record are
// read in turn. Either way a refused report leaves what follows its tag (or its size) unread. The
// block, the texts and the pixels (with the pad byte before them) follow one by one, each
// attached once it arrived whole: after a failure the record holds exactly the parts received.
template <class Source>
long readReport(Source& src, CYCLEREPORT* rec, bool withImage) {
    BYTE head[8];  // the tag, then the record size
    size_t seen = 0;
    long r = src.peekHead(head, &seen);
    if (r != 0) return r;
    const bool atHand = seen == sizeof head;
    if (!atHand && (r = src.readTag(head)) != 0) return r;

    const uint32_t be = loadBE(head);
    const bool bigEndian = be % 10000 == 2;
    const ULONG version = bigEndian ? be - 2 : loadLE(head);
    const RecordForm* form = findForm(version, bigEndian);
    if (!form) {
        if (atHand) src.read(head, 4);  // the tag is taken, as when it is read alone
        DebugMsg(kMsgSerious, "ReportRecv: CYCLEREPORT tag recv-d, but unrecognizable version: %08lX",
                 static_cast<unsigned long>(loadLE(head)));
        return REPORT_BAD_VERSION;
    }
    if (!atHand && (r = src.read(head + 4, 4)) != 0) return r;
    const LONG size = static_cast<LONG>(bigEndian ? loadBE(head + 4) : loadLE(head + 4));
    if (size != form->size && (form->altSize == 0 || size != form->altSize)) {
        if (atHand) src.read(head, sizeof head);
        DebugMsg(kMsgSerious, "%s: reported size of CYCLREPORT is %d, expecting %d, cannot resolve", Source::kName,
                 static_cast<int>(size), static_cast<int>(form->size));
        return REPORT_BAD_SIZE;
    }
    if ((r = readRecord(src, rec, *form, size, bigEndian, atHand ? head : nullptr)) != 0) return r;
    if ((r = checkLimits(*rec, Source::kName)) != 0) return r;

    DECODEREPORT& d = rec->DecodeReport;
    uint64_t count = 8 + static_cast<uint64_t>(size);
    if (rec->VerifyHeader.VerifyFlag) {
        if ((r = readPart(src, rec->VerifyBlockBuf, kVerifyReportSize, true, form->blockSize)) != 0) return r;
        if (bigEndian) SwapVerificationBlock(form->stamp, rec->VerifyHeader.VerifyType, rec->VerifyBlockBuf.data());
        count += form->blockSize;
    }
    for (auto [buf, len, sizeWord] : {std::tuple<RecordBuffer*, LONG, LONG*>{&rec->DecodeDataBuf, d.DecodeDataLen,
                                                                               &d.DecodeDataSize},
                                      {&rec->DecodeDataFormattedBuf, d.DecodeDataFormattedLen,
                                       &d.DecodeDataFormattedSize}}) {
        if (len <= 0) continue;
        if ((r = readPart(src, *buf, static_cast<size_t>(len) + 1, true, static_cast<size_t>(len))) != 0) return r;
        *sizeWord = len + 1;
        count += static_cast<uint64_t>(len);
    }
    BYTE pad = 0;
    BYTE* padByte = src.padDue(count) ? &pad : nullptr;
    const int64_t pixels = withImage ? rec->ImageSize() : 0;
    if (pixels >= 1) return readPart(src, rec->ImageBuf, static_cast<size_t>(pixels), false, static_cast<size_t>(pixels), padByte);
    return padByte ? src.read(padByte, 1) : REPORT_OK;
}

// The buffer form of the current revision: the record bytes given, with the block and texts of
// parts. A part the record lacks is written as zero bytes, so the form stays what its header says.
bool writeForm(std::vector<BYTE>& buffer, const CYCLEREPORT_WIRE& record, const CYCLEREPORT& parts) {
    try {
        auto put32 = [&](uint32_t v) {
            BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
            buffer.insert(buffer.end(), b, b + 4);
        };
        put32(ParseRevision("$Revision: 1.46 $"));
        put32(kCycleReportSize);
        CYCLEREPORT_WIRE wire = record;  // the slots carry nothing on the wire
        wire.DecodeReport.DecodeDataPtr = wire.DecodeReport.DecodeDataFormattedPtr = 0;
        wire.ImgReport.ImagePtr = 0;
        wire.VerifyHeader.VerifyBlockPtr = 0;
        const BYTE* w = reinterpret_cast<const BYTE*>(&wire);
        buffer.insert(buffer.end(), w, w + kCycleReportSize);

        auto putPart = [&](const RecordBuffer& part, size_t n) {
            size_t at = buffer.size();
            buffer.resize(at + n, 0);
            if (part) std::memcpy(buffer.data() + at, part.data(), std::min(n, part.size()));
        };
        if (wire.VerifyHeader.VerifyFlag) putPart(parts.VerifyBlockBuf, kVerifyReportSize);
        if (wire.DecodeReport.DecodeDataLen > 0)
            putPart(parts.DecodeDataBuf, static_cast<size_t>(wire.DecodeReport.DecodeDataLen));
        if (wire.DecodeReport.DecodeDataFormattedLen > 0)
            putPart(parts.DecodeDataFormattedBuf, static_cast<size_t>(wire.DecodeReport.DecodeDataFormattedLen));
        if (buffer.size() % 2) buffer.push_back(0);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Length of a report on the stream

int64_t ReportStreamLength(const BYTE* data, size_t size) {
    if (size < 8) return 0;
    const uint32_t be = loadBE(data);
    const bool bigEndian = be % 10000 == 2;
    const RecordForm* form = findForm(bigEndian ? be - 2 : loadLE(data), bigEndian);
    if (!form) return -1;
    const LONG recordSize = static_cast<LONG>(bigEndian ? loadBE(data + 4) : loadLE(data + 4));
    if (recordSize != form->size && (form->altSize == 0 || recordSize != form->altSize)) return -1;
    if (size - 8 < static_cast<size_t>(recordSize)) return 0;
    CYCLEREPORT_WIRE rec{};
    BYTE* bytes = reinterpret_cast<BYTE*>(&rec);
    ReportPart pieces[3];
    const BYTE* from = data + 8;
    for (size_t i = 0, n = recordPieces(bytes, recordSize, pieces); i < n; ++i) {
        std::memcpy(pieces[i].data, from, pieces[i].len);
        from += pieces[i].len;
    }
    if (bigEndian) swapRecord(bytes, static_cast<unsigned>(recordSize));
    if (checkLimits(rec, nullptr) != REPORT_OK) return -1;
    const DECODEREPORT& d = rec.DecodeReport;
    int64_t length = 8 + int64_t{recordSize};
    if (form->blockSize != 0 && rec.VerifyHeader.VerifyFlag) length += static_cast<int64_t>(form->blockSize);
    length += std::max<int64_t>(0, d.DecodeDataLen) + std::max<int64_t>(0, d.DecodeDataFormattedLen);
    length += length % 2;  // the pad byte
    const int64_t pixels = int64_t{rec.ImgReport.Width} * rec.ImgReport.Height;
    return length + (pixels >= 1 ? pixels : 0);
}

// ---------------------------------------------------------------------------------------------
// Socket stream

long ReportReader::ReadParts(const ReportPart* parts, size_t count, unsigned long timeoutMs) {
    for (size_t i = 0; i < count; ++i)
        if (long r = Read(parts[i].data, parts[i].len, timeoutMs); r != 0) return r;
    return REPORT_OK;
}

long ReportReader::Peek(void*, size_t, unsigned long, size_t* got) {
    *got = 0;
    return REPORT_OK;
}

// Every length asked for here is bounded far below the range of a long.
long SocketReportReader::Read(void* buffer, size_t len, unsigned long timeoutMs) {
    return sock_read(m_socket, buffer, static_cast<long>(len), Wait(timeoutMs));
}

long SocketReportReader::ReadParts(const ReportPart* parts, size_t count, unsigned long timeoutMs) {
    if (count > static_cast<size_t>(kSockMaxParts)) return ReportReader::ReadParts(parts, count, timeoutMs);
    iovec v[kSockMaxParts];
    for (size_t i = 0; i < count; ++i) v[i] = {parts[i].data, parts[i].len};
    return sock_readv(m_socket, v, static_cast<int>(count), Wait(timeoutMs));
}

long SocketReportReader::Peek(void* buffer, size_t len, unsigned long timeoutMs, size_t* got) {
    long n = 0;
    const long r = sock_peek(m_socket, buffer, static_cast<long>(len), Wait(timeoutMs), &n);
    *got = static_cast<size_t>(n);
    return r;
}

long BufferedSocketReportReader::Fill(unsigned long timeoutMs, bool wait) {
    if (!m_data) {
        m_data.reset(new (std::nothrow) BYTE[m_capacity]);
        if (!m_data) return -1;
    }
    if (m_begin > 0) {
        std::memmove(m_data.get(), m_data.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    const size_t limit = m_largeReports ? kLargeFill : m_capacity;
    if (m_end >= limit) return REPORT_OK;
    const size_t room = limit - m_end;
    long got = 0;
    const long r = sock_recv(m_socket, m_data.get() + m_end, static_cast<long>(room), timeoutMs, &got, wait);
    if (got > 0) m_end += static_cast<size_t>(got);
    return r;
}

long BufferedSocketReportReader::Take(void* buffer, size_t len, unsigned long timeoutMs) {
    auto* dst = static_cast<BYTE*>(buffer);
    for (;;) {
        const size_t take = std::min(len, m_end - m_begin);
        if (take > 0) {
            std::memcpy(dst, m_data.get() + m_begin, take);
            m_begin += take;
            dst += take;
            len -= take;
        }
        if (len == 0) return REPORT_OK;
        // Every kept byte is used: a large part goes straight to its place.
        m_begin = m_end = 0;
        if (len >= m_capacity / 2) {
            m_largePart = true;
            return sock_read(m_socket, dst, static_cast<long>(len), timeoutMs);
        }
        if (long r = Fill(timeoutMs, true); r != 0) return r;
    }
}

bool BufferedSocketReportReader::NextReportWaiting() {
    auto inSocket = [this] {
        const int fd = m_socket.descriptor();
        int n = 0;
        return fd >= 0 && ::ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<uint64_t>(n) : uint64_t{0};
    };
    auto length = [this] { return m_data ? ReportStreamLength(m_data.get() + m_begin, Buffered()) : 0; };
    int64_t need = length();
    // The head is not all kept: what the socket holds joins it (a few kilobytes at least, more
    // than any report's head).
    if (need == 0 && inSocket() > 0 && Fill(0, false) == REPORT_OK) need = length();
    if (need <= 0) return false;
    const uint64_t kept = Buffered();
    return kept >= static_cast<uint64_t>(need) || inSocket() >= static_cast<uint64_t>(need) - kept;
}

long BufferedSocketReportReader::Peek(void* buffer, size_t len, unsigned long timeoutMs, size_t* got) {
    *got = 0;
    if (len == 0) return REPORT_OK;
    // A look at a head starts the next report: the receives follow the size of the last one.
    m_largeReports = m_largePart;
    m_largePart = false;
    if (m_end - m_begin < len) {
        // With some bytes kept, what else is there already joins them; with none, the wait is a
        // read's.
        const long r = Fill(Wait(timeoutMs), m_begin == m_end);
        if (r != 0 && m_begin == m_end) return r;
    }
    *got = std::min(len, m_end - m_begin);
    std::memcpy(buffer, m_data.get() + m_begin, *got);
    return REPORT_OK;
}

long MemoryReportReader::Read(void* buffer, size_t len, unsigned long) {
    if (len > m_size - m_pos) {
        m_pos = m_size;
        return REPORT_CLOSED;  // the peer closed
    }
    std::memcpy(buffer, m_data + m_pos, len);
    m_pos += len;
    return REPORT_OK;
}

long MemoryReportReader::Peek(void* buffer, size_t len, unsigned long, size_t* got) {
    *got = std::min(len, m_size - m_pos);
    if (*got == 0) return len == 0 ? REPORT_OK : REPORT_CLOSED;  // nothing more will come
    std::memcpy(buffer, m_data + m_pos, *got);
    return REPORT_OK;
}

long ReportRecv(ReportReader& in, CYCLEREPORT* record) {
    if (!record) return REPORT_NO_MEMORY;
    StreamSource src(in);
    return readReport(src, record, true);
}

long ReportRecv(tal_tcp_socket& socket, CYCLEREPORT* record) {
    SocketReportReader in(socket);
    return ReportRecv(in, record);
}

long ReportSend(tal_tcp_socket& socket, const CYCLEREPORT* record, std::vector<BYTE>& buffer, bool withImage) {
    if (!record) return REPORT_NO_MEMORY;
    buffer.clear();
    try {
        if (withImage) {
            if (!ReportToBuffer(buffer, record)) return REPORT_NO_MEMORY;
            const size_t pixels = std::min(static_cast<size_t>(record->ImageSize()), record->ImageBuf.size());
            buffer.insert(buffer.end(), record->ImageBuf.data(), record->ImageBuf.data() + pixels);
        } else {
            // The record bytes with the image taken out; texts and block as they are.
            CYCLEREPORT_WIRE wire = record->Wire();
            wire.ImgReport.Width = wire.ImgReport.Height = 0;
            wire.ImgReport.ImagePtr = 0;
            if (!writeForm(buffer, wire, *record)) return REPORT_NO_MEMORY;
        }
    } catch (const std::bad_alloc&) {
        return REPORT_NO_MEMORY;
    }
    if (!withImage && buffer.size() % 2 != 0) cyclereport::AssertReport("xfer_report", __LINE__, "(buf.tell() % 2) == 0");
    return sock_write(socket, buffer.data(), static_cast<long>(buffer.size()), ReportTimeout());
}

// ---------------------------------------------------------------------------------------------
// Buffer form and report files

bool ReportToBuffer(std::vector<BYTE>& buffer, const CYCLEREPORT* record) {
    return record && writeForm(buffer, record->Wire(), *record);
}

long BufferToReport(const BYTE* data, size_t size, size_t& pos, CYCLEREPORT* record) {
    if (!record) return REPORT_NO_MEMORY;
    if (!data) size = 0;
    BufferSource src(data, size, pos);
    return readReport(src, record, false);
}

bool ReportToFile(const char* path, const CYCLEREPORT* record) {
    if (!path || !*path) {
        DebugMsg(kMsgSerious, "ReportToFile: Missing file name");
        return false;
    }
    if (!record) return false;
    std::vector<BYTE> buffer;
    try {
        buffer.reserve(4096);
    } catch (const std::bad_alloc&) {
    }
    if (!ReportToBuffer(buffer, record)) {
        DebugMsg(kMsgSerious, "ReportToFile: Failed creating buffer from report, report not saved");
        return false;
    }
    try {
        const size_t pixels = std::min(static_cast<size_t>(record->ImageSize()), record->ImageBuf.size());
        if (pixels) buffer.insert(buffer.end(), record->ImageBuf.data(), record->ImageBuf.data() + pixels);
    } catch (const std::exception& e) {
        DebugMsg(kMsgSerious, "ReportToFile: Error writing image to buffer, report not logged (%s)", e.what());
        return false;
    }
    // A new file renamed over the name once it is written whole: a link planted under it is
    // replaced, not written through, and a write that fails leaves the older file there.
    CFileBasic file;
    if (file.Create(path) != 0) {
        DebugMsg(kMsgSerious, "Error writing report to file, report not logged (%s)", strerror(errno));
        return false;
    }
    size_t done = 0;
    while (done < buffer.size()) {
        const long n = file.Write(buffer.data() + done, static_cast<long>(buffer.size() - done));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const int writeErr = errno;
    if (done < buffer.size()) file.Discard();
    else if (file.Commit() != 0) done = 0;
    if (done < buffer.size()) {
        if (writeErr && writeErr != EINTR)
            DebugMsg(kMsgSerious, "Error writing report to file, report not logged (%s)", strerror(writeErr));
        DebugMsg(kMsgSerious, "ReportToFile: Failed to write %d bytes to %s", static_cast<int>(buffer.size()), path);
        return false;
    }
    return true;
}

bool FileToReport(const char* path, CYCLEREPORT* record) {
    if (!path || !*path) {
        DebugMsg(kMsgSerious, "FileToReport: Missing file name");
        return false;
    }
    if (!record) return false;
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        DebugMsg(kMsgSerious, "FileToReport: File %s does not exist", path);
        return false;
    }
    // No report file can be larger than its largest record with the largest image.
    constexpr int64_t kMaxFile = 8 + int64_t{kCycleReportSize} + int64_t{kVerifyReportSize} + 2 * kMaxDecodeDataLen + 1 +
                                 kMaxImageBytes;
    if (st.st_size > kMaxFile) {
        DebugMsg(kMsgSerious, "FileToReport: Error reading report file %s", path);
        return false;
    }
    std::vector<BYTE> buffer;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    try {
        buffer.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return false;
    }
    size_t got = 0;
    while (got < buffer.size()) {
        ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    buffer.resize(got);

    size_t pos = 0;
    if (BufferToReport(buffer.data(), buffer.size(), pos, record) != 0) {
        DebugMsg(kMsgSerious, "FileToReport: Error reading report file %s", path);
        return false;
    }
    const int64_t pixels = record->ImageSize();
    if (pixels > 0) {
        if (!record->ImageBuf.allocate(static_cast<size_t>(pixels), false)) {
            DebugMsg(kMsgSerious, "FileToReport: Out of memory");
            return false;
        }
        if (static_cast<size_t>(pixels) > buffer.size() - pos) {
            record->ImageBuf.reset();  // the file ends inside the image
            return false;
        }
        std::memcpy(record->ImageBuf.data(), buffer.data() + pos, static_cast<size_t>(pixels));
    }
    return true;
}
