// Moving cycle reports in and out: the socket stream of the report and image links, the buffer
// form of a serial transfer, and report files.
//
// A report is: the version tag, the record size, the record, the verification block when
// VerifyFlag is set, the decode data, the formatted output, a pad byte to an even length, and
// (stream and file only) the Width x Height pixels. Every record revision from the legacy form to
// 104600000 is accepted; revisions from 103900000 on may come in big-endian order (tag =
// revision + 2 sent big-endian).
//
// Result codes of the readers: 0 success, -2 out of memory, -3 unknown version, -4 record size
// not that of the version (also a text length or image size beyond the limits of
// ccyclereport.h), -1000 the report time-out passed, -1 the link was closed or failed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cyclereport/ccyclereport.h"
#include "local/socks.h"

class tal_tcp_socket;

// The readers' result codes by name.
constexpr long REPORT_OK = 0;
constexpr long REPORT_NO_MEMORY = -2;
constexpr long REPORT_BAD_VERSION = -3;
constexpr long REPORT_BAD_SIZE = -4;
constexpr long REPORT_TIMEOUT = SOCK_TIMEOUT;  // -1000, the socket functions' own time-out
constexpr long REPORT_CLOSED = -1;

// Turns a revision text ("$Revision: 1.46 $") into its number ((a*1000+b)*100+c)*1000+d.
ULONG ParseRevision(const char* text);

// Legacy tag: the bytes 00 00 79 79, read little-endian.
constexpr ULONG kLegacyReportTag = 0x79790000;

// ---- report time-out ----

// Milliseconds every read of a report after its tag waits at most for data (0: no limit).
unsigned long ReportTimeout();
// Reads "CV_ReportTimeoutDefault" from HKEY_LOCAL_MACHINE "SOFTWARE\Norvale": a value from 0 to
// 60000 is taken, anything else (or none) leaves 64000. Done once when the module is loaded.
void LoadReportTimeout();

// ---- the socket stream ----

// One destination of a read of several parts.
struct ReportPart {
    void* data;
    size_t len;
};

// Where ReportRecv reads from: exact-length reads with the socket functions' result codes
// (0, -1000 when no data came within timeoutMs, -1 closed or failed; timeoutMs 0 waits without
// limit).
class ReportReader {
public:
    virtual ~ReportReader() = default;
    virtual long Read(void* buffer, size_t len, unsigned long timeoutMs) = 0;
    // Reads the parts one after the other, as Read of each in turn would (a stream may take them
    // in fewer calls). At most kSockMaxParts parts.
    virtual long ReadParts(const ReportPart* parts, size_t count, unsigned long timeoutMs);
    // Waits as Read does until bytes are there, then copies up to len of them without taking
    // them (the next read gets them again); *got is the number copied. A reader that cannot look
    // ahead copies none and returns 0.
    virtual long Peek(void* buffer, size_t len, unsigned long timeoutMs, size_t* got);
};

// A connected stream socket, read with the socket functions. Another thread ends a blocked read
// by closing or shutting down the socket. A read asked to wait without limit (timeoutMs 0, the
// wait for a report's first bytes) waits at most firstReadMs when that is not 0.
class SocketReportReader final : public ReportReader {
public:
    explicit SocketReportReader(tal_tcp_socket& socket, unsigned long firstReadMs = 0)
        : m_socket(socket), m_firstReadMs(firstReadMs) {}
    long Read(void* buffer, size_t len, unsigned long timeoutMs) override;
    long ReadParts(const ReportPart* parts, size_t count, unsigned long timeoutMs) override;
    long Peek(void* buffer, size_t len, unsigned long timeoutMs, size_t* got) override;

private:
    unsigned long Wait(unsigned long timeoutMs) const { return timeoutMs == 0 ? m_firstReadMs : timeoutMs; }

    tal_tcp_socket& m_socket;
    unsigned long m_firstReadMs;
};

// A connected stream socket read through a buffer of its own, for a link that reads one report
// after another: one receive takes what the socket holds (up to the buffer's size), so small
// reports cost one system call for several of them instead of one for each of their parts, and
// the look at a report's head takes nothing from the socket. A part of at least half the buffer is
// read straight into its place once the buffered bytes are used up; after a report with such a
// part a receive takes only kLargeFill bytes (the next head and texts), so large images are not
// copied twice. The bytes kept belong to what follows: the reader lives as long as its link, and
// every read of the link goes through it (Take for reads that are not a report's). Time-outs and
// results are SocketReportReader's.
class BufferedSocketReportReader final : public ReportReader {
public:
    static constexpr size_t kDefaultCapacity = 64 * 1024;
    static constexpr size_t kLargeFill = 4 * 1024;
    explicit BufferedSocketReportReader(tal_tcp_socket& socket, size_t capacity = kDefaultCapacity)
        : m_socket(socket), m_capacity(capacity < 2 * kLargeFill ? 2 * kLargeFill : capacity) {}
    // How long a read asked to wait without limit waits (0: without limit).
    void SetFirstReadMs(unsigned long ms) { m_firstReadMs = ms; }
    long Read(void* buffer, size_t len, unsigned long timeoutMs) override { return Take(buffer, len, Wait(timeoutMs)); }
    long Peek(void* buffer, size_t len, unsigned long timeoutMs, size_t* got) override;
    // Reads exactly len bytes as sock_read does (timeoutMs 0: without limit), the bytes kept first.
    long Take(void* buffer, size_t len, unsigned long timeoutMs);
    // Bytes taken from the socket and not yet read.
    size_t Buffered() const { return m_end - m_begin; }
    // True when the next report lies whole in the bytes kept and those the socket holds, so
    // reading it waits for nothing. Never waits: when the bytes kept do not show the report's
    // length, what the socket holds joins them first.
    bool NextReportWaiting();
    // Forgets the bytes kept (a new connection starts with none).
    void Clear() { m_begin = m_end = 0; }

private:
    unsigned long Wait(unsigned long timeoutMs) const { return timeoutMs == 0 ? m_firstReadMs : timeoutMs; }
    // Moves the bytes kept to the start and takes more behind them, waiting (timeoutMs as
    // sock_read's) for at least one byte when wait is set; 0 or a socket result.
    long Fill(unsigned long timeoutMs, bool wait);

    tal_tcp_socket& m_socket;
    const size_t m_capacity;
    std::unique_ptr<BYTE[]> m_data;  // made at the first fill
    size_t m_begin = 0, m_end = 0;   // the bytes kept: m_data[m_begin, m_end)
    unsigned long m_firstReadMs = 0;
    bool m_largePart = false;        // the report being read has a part read straight into place
    bool m_largeReports = false;     // so had the last report: receives take kLargeFill
};

// Bytes in memory read like a stream whose peer closes after the last byte.
class MemoryReportReader final : public ReportReader {
public:
    MemoryReportReader(const void* data, size_t size) : m_data(static_cast<const BYTE*>(data)), m_size(size) {}
    long Read(void* buffer, size_t len, unsigned long timeoutMs) override;
    long Peek(void* buffer, size_t len, unsigned long timeoutMs, size_t* got) override;
    size_t Position() const { return m_pos; }

private:
    const BYTE* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The length of the report whose first size bytes are data, in the stream form (with its pad
// byte and its pixels): 0 when those bytes do not show it yet (the record is not all there), -1
// when they are no report the readers take (unknown tag, wrong record size, a length beyond the
// limits).
int64_t ReportStreamLength(const BYTE* data, size_t size);

// Reads one report into record (allocated and zero-filled by the caller, CCycleReport::
// AllocRecord). The wait for the tag has no time-out; every later read is bounded by
// ReportTimeout(). On failure the record holds what was read so far; every buffer it has is its
// own.
long ReportRecv(ReportReader& in, CYCLEREPORT* record);
long ReportRecv(tal_tcp_socket& socket, CYCLEREPORT* record);

// Sends one report of the current form (tag 104600000, size 720, little-endian), with its pixels
// when withImage, in one sock_write. buffer is scratch space that the call fills from its start.
long ReportSend(tal_tcp_socket& socket, const CYCLEREPORT* record, std::vector<BYTE>& buffer, bool withImage);

// ---- buffer form and report files ----

// Appends the buffer form of the current revision (no image) at the end of buffer (its position)
// and a zero pad byte when the buffer's length is then odd. False when the buffer could not grow.
bool ReportToBuffer(std::vector<BYTE>& buffer, const CYCLEREPORT* record);

// Reads one report of any accepted revision from data[pos...] into record (allocated and
// zero-filled by the caller); pos ends just behind the pad byte. The pad byte is read when pos,
// counted from data, is odd after the texts. A read past size gives -1.
long BufferToReport(const BYTE* data, size_t size, size_t& pos, CYCLEREPORT* record);

// A report file: the buffer form followed by the pixels.
bool ReportToFile(const char* path, const CYCLEREPORT* record);
bool FileToReport(const char* path, CYCLEREPORT* record);
