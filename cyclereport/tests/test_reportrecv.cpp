// Reception of the socket stream: every revision in both byte orders, the refusals, the pad byte,
// hostile lengths, closed links and the report time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "local/socks.h"
#include "cyclereport/xfer_report.h"
#include "fixture.h"

#include "platform/registry/registry.h"

namespace {

using fixture::Stream;
using Clock = std::chrono::steady_clock;

// Both ends of a connected stream socket; the writer side sends from its own thread, since a
// report can be larger than the socket's buffer.
class Link {
public:
    Link() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        m_reader = std::make_unique<tal_tcp_socket>(static_cast<unsigned>(fds[0]));
        m_writer = fds[1];
    }
    ~Link() {
        // A test that stopped reading early must not leave the sender blocked on a full socket.
        m_reader->shutdown(SHUT_RDWR);
        if (m_sender.joinable()) m_sender.join();
        ::close(m_writer);
    }
    tal_tcp_socket& reader() { return *m_reader; }
    // Sends bytes in pieces of at most piece bytes each (0: as many as the socket takes).
    void Send(std::vector<uint8_t> bytes, bool closeAfter, size_t piece = 0) {
        if (m_sender.joinable()) m_sender.join();
        m_sender = std::thread([this, b = std::move(bytes), closeAfter, piece] {
            size_t done = 0;
            while (done < b.size()) {
                const size_t len = piece ? std::min(piece, b.size() - done) : b.size() - done;
                ssize_t n = ::send(m_writer, b.data() + done, len, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            if (closeAfter) ::shutdown(m_writer, SHUT_WR);
        });
    }
    void Wait() {
        if (m_sender.joinable()) m_sender.join();
    }

private:
    std::unique_ptr<tal_tcp_socket> m_reader;
    int m_writer = -1;
    std::thread m_sender;
};

// A second, small report that must read cleanly after the first: proof that the first one was
// consumed to its last byte, no more and no less.
Stream follower() {
    Stream s;
    s.version = 104600000;
    s.FillPattern();
    s.Set32(4, 0x0BADCAFE);  // PID
    s.SetText("Z");
    return s;
}

void expectRecord(const Stream& s, const CYCLEREPORT& r, uint32_t stamp) {
    const BYTE* w = r.WireBytes();
    for (size_t off = 0; off < kCycleReportSize; off += 4)
        ASSERT_EQ(fixture::Le32(w + off), fixture::ExpectedWord(s, off, stamp)) << "record offset " << off;
    ASSERT_EQ(r.DecodeReport.DecodeDataLen, static_cast<LONG>(s.text.size()));
    if (s.text.empty()) {
        EXPECT_FALSE(r.DecodeDataBuf);
    } else {
        ASSERT_TRUE(r.DecodeDataBuf);
        EXPECT_EQ(r.DecodeDataBuf.size(), s.text.size() + 1);
        EXPECT_EQ(std::string(r.DecodeData()), s.text);
    }
    if (s.formatted.empty()) {
        EXPECT_FALSE(r.DecodeDataFormattedBuf);
    } else {
        ASSERT_TRUE(r.DecodeDataFormattedBuf);
        EXPECT_EQ(std::string(r.DecodeDataFormatted()), s.formatted);
    }
    if (s.image.empty()) {
        EXPECT_FALSE(r.ImageBuf);
    } else {
        ASSERT_TRUE(r.ImageBuf);
        ASSERT_EQ(r.ImageBuf.size(), s.image.size());
        EXPECT_EQ(0, std::memcmp(r.Image(), s.image.data(), s.image.size()));
    }
}

struct Revision {
    uint32_t tag;
    uint32_t recordSize;
    size_t blockSize;
    uint32_t stamp;
    bool bigEndianForm;
};

const Revision kRevisions[] = {
    {103000000, 696, 532, 103000000, false}, {103100000, 696, 532, 103000000, false},
    {103200000, 696, 576, 103200000, false}, {103300000, 696, 612, 103300000, false},
    {103400000, 696, 612, 103400000, false}, {103500000, 696, 656, 103500000, false},
    {103600000, 696, 656, 103600000, false}, {103700000, 696, 656, 103700000, false},
    {103800000, 696, 660, 103800000, false}, {103900000, 696, 660, 103900000, true},
    {104000000, 696, 664, 104000000, true},  {104100000, 704, 672, 104100000, true},
    {104200000, 720, 676, 104200000, true},  {104300000, 720, 696, 104300000, true},
    {104600000, 720, 696, 104600000, true},
};

Stream makeStream(const Revision& rev, bool bigEndian, int type) {
    Stream s;
    s.version = rev.tag;
    s.bigEndian = bigEndian;
    s.recordSize = rev.recordSize;
    s.FillPattern();
    s.SetText("ABC");           // odd: the pad byte depends on it
    s.SetFormatted("hello!");
    s.SetImage(5, 3);
    s.SetBlock(rev.blockSize, type);
    return s;
}

TEST(cyclereport_Recv, RevisionTextsGiveTheirNumbers) {
    const std::pair<const char*, ULONG> cases[] = {
        {"$Revision: 1.46 $", 104600000},   {"$Revision: 1.30 $", 103000000},
        {"$Revision: 1.2.3.4 $", 100203004}, {"$Revision: 1.4x6 $", 104600000},  // non-digits skipped
        {"1.46", 0},                          // no colon: nothing to read
        {"$Revision: $", 0},                  {"", 0},
    };
    for (auto [text, number] : cases) EXPECT_EQ(ParseRevision(text), number) << text;
}

TEST(cyclereport_Recv, EveryRevisionLittleEndianOverASocket) {
    for (const Revision& rev : kRevisions) {
        SCOPED_TRACE(rev.tag);
        Stream s = makeStream(rev, false, VERTYPE_ANSI);
        std::vector<uint8_t> bytes = s.Bytes();
        std::vector<uint8_t> next = follower().Bytes();
        bytes.insert(bytes.end(), next.begin(), next.end());
        Link link;
        link.Send(bytes, true);
        CYCLEREPORT r;
        ASSERT_EQ(ReportRecv(link.reader(), &r), REPORT_OK);
        expectRecord(s, r, rev.stamp);
        ASSERT_TRUE(r.VerifyBlockBuf);
        ASSERT_EQ(r.VerifyBlockBuf.size(), kVerifyReportSize);
        EXPECT_EQ(0, std::memcmp(r.VerifyBlockBuf.data(), s.block.data(), rev.blockSize));
        for (size_t i = rev.blockSize; i < kVerifyReportSize; ++i) ASSERT_EQ(r.VerifyBlockBuf.data()[i], 0) << i;

        CYCLEREPORT second;
        ASSERT_EQ(ReportRecv(link.reader(), &second), REPORT_OK);
        EXPECT_EQ(second.PID, 0x0BADCAFE);
        EXPECT_STREQ(second.DecodeData(), "Z");
    }
}

// A report that comes in pieces of any size reads the same, part for part (a part that spans
// pieces is filled across them, the legacy record's gaps stay where they are), and the report
// behind it stays whole.
TEST(cyclereport_Recv, ReportInPiecesOfAnySizeReadsWhole) {
    Stream legacy;
    legacy.legacy = true;
    legacy.recordSize = 676;
    legacy.FillPattern();
    legacy.SetText("LEGACY1");
    legacy.SetImage(4, 2);
    const struct {
        Stream stream;
        uint32_t stamp;
    } reports[] = {
        {makeStream(kRevisions[14], false, VERTYPE_AIM), 104600000},
        {makeStream(kRevisions[14], true, VERTYPE_AIM), 104600000},
        {makeStream(kRevisions[0], false, VERTYPE_ANSI), 103000000},
        {legacy, 100100000},
    };
    for (const auto& [s, stamp] : reports) {
        std::vector<uint8_t> bytes = s.Bytes();
        const std::vector<uint8_t> next = follower().Bytes();
        bytes.insert(bytes.end(), next.begin(), next.end());
        for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{729}}) {
            SCOPED_TRACE(testing::Message() << s.version << (s.bigEndian ? " big-endian" : "") << ", pieces of "
                                            << piece);
            Link link;
            link.Send(bytes, true, piece);
            CYCLEREPORT r;
            ASSERT_EQ(ReportRecv(link.reader(), &r), REPORT_OK);
            expectRecord(s, r, stamp);
            EXPECT_EQ(r.Version, static_cast<LONG>(stamp));
            EXPECT_EQ(std::string(r.DecodeData()), s.text);
            if (!s.block.empty()) {
                ASSERT_TRUE(r.VerifyBlockBuf);
                if (!s.bigEndian) EXPECT_EQ(0, std::memcmp(r.VerifyBlockBuf.data(), s.block.data(), s.block.size()));
            }
            ASSERT_EQ(r.ImageBuf.size(), s.image.size());
            EXPECT_EQ(0, std::memcmp(r.Image(), s.image.data(), s.image.size()));
            CYCLEREPORT second;
            ASSERT_EQ(ReportRecv(link.reader(), &second), REPORT_OK);
            EXPECT_EQ(second.PID, 0x0BADCAFE);
            EXPECT_STREQ(second.DecodeData(), "Z");
        }
    }
}

// A refused report leaves on the link what follows its tag (unknown version) or its size (wrong
// size), whether its head came in one piece or the tag came alone; a refused tag is refused
// without waiting for more.
TEST(cyclereport_Recv, RefusedReportLeavesWhatFollowsOnTheLink) {
    Stream wrongSize;
    wrongSize.announcedSize = 704;
    wrongSize.FillPattern();
    std::vector<uint8_t> unknownTag = {0x80, 0x27, 0x37, 0x06};  // 104400000: no such revision
    unknownTag.resize(800, 0x5A);
    const struct {
        std::vector<uint8_t> bytes;
        long result;
        size_t taken;
        bool tagAlone;
    } cases[] = {
        {unknownTag, REPORT_BAD_VERSION, 4, false},
        {unknownTag, REPORT_BAD_VERSION, 4, true},
        {wrongSize.Bytes(), REPORT_BAD_SIZE, 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.result << (c.tagAlone ? ", tag alone" : ""));
        Link link;
        link.Send(std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + (c.tagAlone ? 4 : 64)), false);
        link.Wait();
        auto result = std::async(std::launch::async, [&] {
            CYCLEREPORT r;
            return ReportRecv(link.reader(), &r);
        });
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(result.get(), c.result);
        if (c.tagAlone) {
            link.Send(std::vector<uint8_t>(c.bytes.begin() + 4, c.bytes.begin() + 64), false);
            link.Wait();
        }
        std::vector<uint8_t> left(64 - c.taken);
        ASSERT_EQ(sock_read(link.reader(), left.data(), static_cast<long>(left.size()), 5000), 0);
        EXPECT_TRUE(std::equal(left.begin(), left.end(), c.bytes.begin() + static_cast<std::ptrdiff_t>(c.taken)));
    }
}

// A big-endian report gives the same values as the same report sent little-endian: every swapped
// field converted, the as-received fields raw, the block converted for its type.
TEST(cyclereport_Recv, EveryBigEndianRevisionMatchesItsLittleEndianTwin) {
    for (const Revision& rev : kRevisions) {
        if (!rev.bigEndianForm) continue;
        for (int type = VERTYPE_AIM; type <= VERTYPE_ISOAIM; ++type) {
            SCOPED_TRACE(testing::Message() << rev.tag << " type " << type);
            Stream le = makeStream(rev, false, type);
            Stream be = makeStream(rev, true, type);
            // The big-endian camera sends the block in its own order.
            std::vector<uint8_t> beBlock = le.block;
            beBlock.resize(kVerifyReportSize);
            SwapVerificationBlock(rev.stamp, type, beBlock.data());
            beBlock.resize(rev.blockSize);
            be.block = beBlock;

            Link link;
            link.Send(be.Bytes(), true);
            CYCLEREPORT r;
            ASSERT_EQ(ReportRecv(link.reader(), &r), REPORT_OK);
            expectRecord(be, r, rev.stamp);
            EXPECT_EQ(r.VerifyHeader.VerifyType, type);
            ASSERT_TRUE(r.VerifyBlockBuf);
            EXPECT_EQ(0, std::memcmp(r.VerifyBlockBuf.data(), le.block.data(), rev.blockSize));

            CYCLEREPORT twin;
            std::vector<uint8_t> leBytes = le.Bytes();
            MemoryReportReader leIn(leBytes.data(), leBytes.size());
            ASSERT_EQ(ReportRecv(leIn, &twin), REPORT_OK);
            // Fields the table converts read the same in both orders.
            for (size_t off = 0; off < rev.recordSize; off += 4) {
                if (fixture::RuleAt(off) != fixture::WordRule::AsReceived) {
                    ASSERT_EQ(fixture::Le32(r.WireBytes() + off), fixture::Le32(twin.WireBytes() + off)) << off;
                }
            }
            EXPECT_EQ(0, std::memcmp(r.VerifyBlockBuf.data(), twin.VerifyBlockBuf.data(), kVerifyReportSize));
        }
    }
}

TEST(cyclereport_Recv, BigEndianFormsOfOlderRevisionsAndUnknownTagsAreRefused) {
    for (const Revision& rev : kRevisions) {
        if (rev.bigEndianForm) continue;
        Stream s = makeStream(rev, true, VERTYPE_AIM);
        fixture::Messages msgs;
        std::vector<uint8_t> bytes = s.Bytes();
        MemoryReportReader in(bytes.data(), bytes.size());
        CYCLEREPORT r;
        EXPECT_EQ(ReportRecv(in, &r), REPORT_BAD_VERSION) << rev.tag;
        EXPECT_TRUE(msgs.Contains("ReportRecv: CYCLEREPORT tag recv-d, but unrecognizable version: "));
        EXPECT_EQ(in.Position(), 4u);  // nothing read behind the tag
    }
    // Tags that name no revision, in either reading.
    const std::pair<std::vector<uint8_t>, const char*> tags[] = {
        {{0x00, 0x00, 0x00, 0x00}, "00000000"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "FFFFFFFF"},
        {{0x00, 0x9A, 0x1C, 0x06}, "061C9A00"},  // 102800000 little-endian: too old
        {{0x80, 0x27, 0x37, 0x06}, "06372780"},  // 104400000: no such revision
        {{0x42, 0x0A, 0x3C, 0x06}, "063C0A42"},  // 104600002 sent little-endian
        {{0x79, 0x79, 0x00, 0x00}, "00007979"},  // the legacy tag bytes the wrong way round
    };
    for (const auto& [tag, hex] : tags) {
        fixture::Messages msgs;
        std::vector<uint8_t> bytes = tag;
        bytes.resize(800, 0);
        MemoryReportReader in(bytes.data(), bytes.size());
        CYCLEREPORT r;
        EXPECT_EQ(ReportRecv(in, &r), REPORT_BAD_VERSION) << hex;
        EXPECT_TRUE(msgs.Contains(std::string("unrecognizable version: ") + hex)) << hex;
    }
}

TEST(cyclereport_Recv, LegacyFormsOf676And684Bytes) {
    for (uint32_t size : {684u, 676u}) {
        SCOPED_TRACE(size);
        Stream s;
        s.legacy = true;
        s.recordSize = size;
        s.FillPattern();
        s.SetText("LEGACY1");
        s.SetFormatted("F");
        s.SetImage(4, 2);
        // A flag in the record would announce a block; the legacy form never carries one.
        s.Set32(fixture::kVerifyFlag, 1);
        std::vector<uint8_t> bytes = s.Bytes();
        std::vector<uint8_t> next = follower().Bytes();
        bytes.insert(bytes.end(), next.begin(), next.end());
        MemoryReportReader in(bytes.data(), bytes.size());
        CYCLEREPORT r;
        ASSERT_EQ(ReportRecv(in, &r), REPORT_OK);
        expectRecord(s, r, 100100000);
        EXPECT_EQ(r.Version, 100100000);
        EXPECT_EQ(r.VerifyHeader.VerifyFlag, 0);
        EXPECT_EQ(r.VerifyHeader.VerifyType, 0);
        EXPECT_FALSE(r.VerifyBlockBuf);
        EXPECT_EQ(r.SecureCamera, 0);
        CYCLEREPORT second;
        ASSERT_EQ(ReportRecv(in, &second), REPORT_OK);
        EXPECT_EQ(second.PID, 0x0BADCAFE);
    }
}

TEST(cyclereport_Recv, WrongRecordSizeIsRefusedWithTheExpectedSize) {
    const std::tuple<uint32_t, bool, uint32_t, int64_t, int> cases[] = {
        // revision, legacy, real size, announced size, expected in the message
        {104600000, false, 720, 704, 720}, {104100000, false, 704, 720, 704},
        {103000000, false, 696, 720, 696}, {0, true, 684, 696, 684},
        {0, true, 684, 0, 684},            {104600000, false, 720, -1 - 0x7FFFFFFFLL, 720},
    };
    for (auto [rev, legacy, size, announced, expected] : cases) {
        Stream s;
        s.version = rev;
        s.legacy = legacy;
        s.recordSize = size;
        s.announcedSize = announced & 0xFFFFFFFF;
        s.FillPattern();
        fixture::Messages msgs;
        std::vector<uint8_t> bytes = s.Bytes();
        MemoryReportReader in(bytes.data(), bytes.size());
        CYCLEREPORT r;
        EXPECT_EQ(ReportRecv(in, &r), REPORT_BAD_SIZE) << rev << " " << announced;
        char text[128];
        std::snprintf(text, sizeof text, "ReportRecv: reported size of CYCLREPORT is %d, expecting %d, cannot resolve",
                      static_cast<int>(announced), expected);
        EXPECT_TRUE(msgs.Contains(text)) << text;
        EXPECT_EQ(in.Position(), 8u);
    }
}

TEST(cyclereport_Recv, PadByteFollowsTheOddCountBeforeTheImage) {
    // 8 + 720 + 696 + 3 is odd: one pad byte precedes the image.
    Stream s;
    s.FillPattern();
    s.SetBlock(696, VERTYPE_ISO);
    s.SetText("abc");
    s.SetImage(4, 4, 0x40);
    s.padValue = 0xEE;
    std::vector<uint8_t> bytes = s.Bytes();
    ASSERT_EQ(bytes.size(), 8u + 720 + 696 + 3 + 1 + 16);
    ASSERT_EQ(bytes[8 + 720 + 696 + 3], 0xEE);
    MemoryReportReader in(bytes.data(), bytes.size());
    CYCLEREPORT r;
    ASSERT_EQ(ReportRecv(in, &r), REPORT_OK);
    EXPECT_EQ(r.Image()[0], s.image[0]);
    EXPECT_EQ(0, std::memcmp(r.Image(), s.image.data(), 16));
    EXPECT_EQ(in.Position(), bytes.size());
}

TEST(cyclereport_Recv, NoImageUnlessWidthTimesHeightIsPositive) {
    for (auto [w, h] : {std::pair{0, 480}, std::pair{640, 0}, std::pair{-5, 10}}) {
        Stream s;
        s.FillPattern();
        s.Set32(fixture::kWidth, static_cast<uint32_t>(w));
        s.Set32(fixture::kHeight, static_cast<uint32_t>(h));
        std::vector<uint8_t> bytes = s.Bytes();
        std::vector<uint8_t> next = follower().Bytes();
        bytes.insert(bytes.end(), next.begin(), next.end());
        MemoryReportReader in(bytes.data(), bytes.size());
        CYCLEREPORT r;
        ASSERT_EQ(ReportRecv(in, &r), REPORT_OK);
        EXPECT_FALSE(r.ImageBuf);
        EXPECT_EQ(r.ImgReport.Width, w);
        CYCLEREPORT second;
        ASSERT_EQ(ReportRecv(in, &second), REPORT_OK) << w << "x" << h;
        EXPECT_EQ(second.PID, 0x0BADCAFE);
    }
}

TEST(cyclereport_Recv, NegativeTextLengthsCarryNoText) {
    Stream s;
    s.FillPattern();
    s.Set32(fixture::kDecodeDataLen, static_cast<uint32_t>(-7));
    s.Set32(fixture::kFormattedLen, 0x80000000u);
    std::vector<uint8_t> bytes = s.Bytes();
    MemoryReportReader in(bytes.data(), bytes.size());
    CYCLEREPORT r;
    ASSERT_EQ(ReportRecv(in, &r), REPORT_OK);
    EXPECT_FALSE(r.DecodeDataBuf);
    EXPECT_FALSE(r.DecodeDataFormattedBuf);
    EXPECT_EQ(r.DecodeReport.DecodeDataSize, 0);
    EXPECT_EQ(in.Position(), bytes.size());
}

// Lengths no camera sends are refused before anything is allocated: the stream below holds only
// the record, so a reader that trusted them would allocate and then fail on the missing bytes.
TEST(cyclereport_Recv, HostileLengthsAreRefusedBeforeAllocating) {
    struct Case {
        size_t offset;
        uint32_t value;
        size_t offset2;
        uint32_t value2;
        const char* what;
    };
    const Case cases[] = {
        {fixture::kDecodeDataLen, 0x7FFFFFFF, 0, 0, "decode data length"},
        {fixture::kDecodeDataLen, (1u << 20) + 1, 0, 0, "decode data length"},
        {fixture::kFormattedLen, 0x40000000, 0, 0, "formatted output length"},
        {fixture::kWidth, 65536, fixture::kHeight, 65536, "image size"},        // 2^32: 0 in 32 bits
        {fixture::kWidth, 0x7FFFFFFF, fixture::kHeight, 0x7FFFFFFF, "image size"},
        {fixture::kWidth, 40000, fixture::kHeight, 2, "image size"},            // a side beyond the limit
        {fixture::kWidth, 8192, fixture::kHeight, 8193, "image size"},          // beyond 64 MiB
        {fixture::kWidth, static_cast<uint32_t>(-640), fixture::kHeight, static_cast<uint32_t>(-480), "image size"},
    };
    for (const Case& c : cases) {
        for (bool be : {false, true}) {
            Stream s;
            s.bigEndian = be;
            s.FillPattern();
            s.Set32(c.offset, c.value);
            if (c.offset2) s.Set32(c.offset2, c.value2);
            std::vector<uint8_t> bytes = s.Bytes(false);
            bytes.resize(8 + 720);
            fixture::Messages msgs;
            MemoryReportReader in(bytes.data(), bytes.size());
            CYCLEREPORT r;
            EXPECT_EQ(ReportRecv(in, &r), REPORT_BAD_SIZE) << c.what << " " << c.value;
            EXPECT_TRUE(msgs.Contains(std::string("ReportRecv: reported ") + c.what)) << c.what;
            EXPECT_FALSE(r.DecodeDataBuf || r.DecodeDataFormattedBuf || r.ImageBuf || r.VerifyBlockBuf);
        }
    }
    // The largest image within the limits still arrives.
    Stream s;
    s.FillPattern();
    s.SetImage(8192, 8192);
    std::vector<uint8_t> bytes = s.Bytes();
    MemoryReportReader in(bytes.data(), bytes.size());
    CYCLEREPORT r;
    ASSERT_EQ(ReportRecv(in, &r), REPORT_OK);
    EXPECT_EQ(r.ImageBuf.size(), size_t{8192} * 8192);
}

TEST(cyclereport_Recv, ClosedLinkAtEveryPointGivesMinusOne) {
    Stream s = makeStream(kRevisions[14], false, VERTYPE_AIM);
    const std::vector<uint8_t> full = s.Bytes();
    // Cut points: in the tag, in the size, in the record, in the block, in each text, at the pad,
    // in the image.
    const size_t cuts[] = {0, 2, 5, 100, 8 + 720 + 10, 8 + 720 + 696 + 1, 8 + 720 + 696 + 3 + 2,
                           8 + 720 + 696 + 9, full.size() - 1};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        Link link;
        link.Send(std::vector<uint8_t>(full.begin(), full.begin() + cut), true);
        fixture::Messages msgs;
        CYCLEREPORT r;
        EXPECT_EQ(ReportRecv(link.reader(), &r), REPORT_CLOSED);
        EXPECT_EQ(msgs.Contains("ReportRecv: Error -1 reading CYCLEREPORT tag"), cut < 4);
    }
}

// The wait for the next report has no limit, but whoever owns the link can always end it.
TEST(cyclereport_Recv, TagWaitHasNoTimeOutButEndsWhenTheSocketIsClosed) {
    for (bool shutDown : {true, false}) {
        Link link;
        auto result = std::async(std::launch::async, [&] {
            CYCLEREPORT r;
            return ReportRecv(link.reader(), &r);
        });
        // Still waiting well past any short report time-out the registry could hold.
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        if (shutDown) {
            link.reader().shutdown(SHUT_RDWR);
        } else {
            link.reader().close();
        }
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(result.get(), REPORT_CLOSED) << (shutDown ? "shutdown" : "close");
    }
}

void setTimeoutValue(DWORD ms) {
    ASSERT_EQ(nvreg::setDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale", "CV_ReportTimeoutDefault", ms), ERROR_SUCCESS);
    LoadReportTimeout();
}

TEST(cyclereport_Recv, TimeOutValueFromTheRegistry) {
    LoadReportTimeout();
    EXPECT_EQ(ReportTimeout(), 64000u);  // no value
    const std::pair<DWORD, unsigned long> cases[] = {
        {0, 0}, {1, 1}, {250, 250}, {60000, 60000}, {60001, 64000}, {0xFFFFFFFF, 64000}};
    for (auto [value, expected] : cases) {
        setTimeoutValue(value);
        EXPECT_EQ(ReportTimeout(), expected) << value;
    }
    // The type is not looked at: a short string value is taken as its first four bytes.
    ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale", "CV_ReportTimeoutDefault", "12"), ERROR_SUCCESS);
    LoadReportTimeout();
    EXPECT_EQ(ReportTimeout(), 0x3231u);
}

// A stall anywhere inside a report ends the read after the report time-out; the link stays open.
TEST(cyclereport_Recv, StallInsideARecordTimesOut) {
    setTimeoutValue(200);
    Stream s = makeStream(kRevisions[14], false, VERTYPE_AIM);
    const std::vector<uint8_t> full = s.Bytes();
    for (size_t cut : {size_t{4}, size_t{300}, size_t{8 + 720 + 100}, full.size() - 5}) {
        SCOPED_TRACE(cut);
        Link link;
        link.Send(std::vector<uint8_t>(full.begin(), full.begin() + cut), false);
        link.Wait();
        CYCLEREPORT r;
        auto start = Clock::now();
        EXPECT_EQ(ReportRecv(link.reader(), &r), REPORT_TIMEOUT);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The buffered reader of a link: one receive serves several reports and the parts between them.

namespace {

// A link's stream: reports of every size class one after the other (tiny, one whose image goes
// straight to its place, a big-endian one, an older revision), then a run of text behind them.
struct MixedStream {
    std::vector<Stream> reports;
    std::vector<uint8_t> bytes;
    const std::string tail = "OK\r\n";
    MixedStream() {
        Stream big = makeStream(kRevisions[14], false, VERTYPE_AIM);
        big.SetImage(300, 250, 9);  // larger than the buffer
        Stream middle = makeStream(kRevisions[14], false, VERTYPE_ISO);
        middle.SetImage(160, 120, 3);
        reports = {makeStream(kRevisions[14], false, VERTYPE_AIM), big, middle,
                   makeStream(kRevisions[14], true, VERTYPE_AIM), makeStream(kRevisions[0], false, VERTYPE_ANSI),
                   big, follower()};
        for (const Stream& s : reports) {
            const std::vector<uint8_t> b = s.Bytes();
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        bytes.insert(bytes.end(), tail.begin(), tail.end());
    }
};

}  // namespace

TEST(cyclereport_BufferedRecv, ReportsOfEverySizeComeWholeHoweverTheStreamIsCut) {
    const MixedStream stream;
    const uint32_t stamps[] = {104600000, 104600000, 104600000, 104600000, 103000000, 104600000, 104600000};
    for (size_t capacity : {size_t{1}, size_t{20000}, BufferedSocketReportReader::kDefaultCapacity}) {
        for (size_t piece : {size_t{0}, size_t{1}, size_t{7}, size_t{4096}, size_t{65536 + 13}}) {
            SCOPED_TRACE(testing::Message() << "buffer " << capacity << ", pieces of " << piece);
            Link link;
            link.Send(stream.bytes, true, piece);
            BufferedSocketReportReader in(link.reader(), capacity);
            for (size_t i = 0; i < stream.reports.size(); ++i) {
                SCOPED_TRACE(i);
                CYCLEREPORT r;
                ASSERT_EQ(ReportRecv(in, &r), REPORT_OK);
                expectRecord(stream.reports[i], r, stamps[i]);
            }
            // What follows the reports is read whole, then the end of the link.
            std::string tail(stream.tail.size(), '\0');
            ASSERT_EQ(in.Take(tail.data(), tail.size(), 5000), 0);
            EXPECT_EQ(tail, stream.tail);
            EXPECT_EQ(in.Buffered(), 0u);
            char more = 0;
            EXPECT_EQ(in.Take(&more, 1, 5000), REPORT_CLOSED);
        }
    }
}

// A report cut short times out at the report time-out, wherever the cut falls in the buffer; the
// wait for the next report's first bytes follows the reader's own limit.
TEST(cyclereport_BufferedRecv, StallInsideARecordTimesOutAndTheTagWaitFollowsItsLimit) {
    setTimeoutValue(200);
    const MixedStream stream;
    const size_t first = stream.reports[0].Bytes().size();
    for (size_t cut : {first + 4, first + 300, first + 8 + 720 + 100, first + 20000}) {
        SCOPED_TRACE(cut);
        Link link;
        link.Send(std::vector<uint8_t>(stream.bytes.begin(), stream.bytes.begin() + cut), false);
        link.Wait();
        BufferedSocketReportReader in(link.reader());
        CYCLEREPORT r;
        ASSERT_EQ(ReportRecv(in, &r), REPORT_OK);
        CYCLEREPORT cutShort;
        EXPECT_EQ(ReportRecv(in, &cutShort), REPORT_TIMEOUT);
    }
    Link link;
    BufferedSocketReportReader in(link.reader());
    in.SetFirstReadMs(200);
    CYCLEREPORT r;
    EXPECT_EQ(ReportRecv(in, &r), REPORT_TIMEOUT) << "nothing came within the reader's limit";
}

// ---------------------------------------------------------------------------------------------
// The length of the next report, from its first bytes: what tells a link whether the next report
// has arrived whole.

TEST(cyclereport_StreamLength, EveryFormGivesItsWholeLengthOnceTheRecordIsThere) {
    std::vector<std::pair<std::string, Stream>> forms;
    for (const Revision& rev : kRevisions)
        for (bool be : {false, true})
            if (!be || rev.bigEndianForm)
                forms.emplace_back(std::to_string(rev.tag) + (be ? " big-endian" : ""),
                                   makeStream(rev, be, VERTYPE_AIM));
    for (uint32_t size : {684u, 676u}) {
        Stream s;
        s.legacy = true;
        s.recordSize = size;
        s.FillPattern();
        s.SetText("LEGACY1");
        s.SetImage(4, 2);
        s.Set32(fixture::kVerifyFlag, 1);  // the legacy form carries no block whatever its flag says
        forms.emplace_back("legacy " + std::to_string(size), s);
    }
    Stream noBlock = follower();  // no flag: no block; an odd count before the pad
    forms.emplace_back("without block or image", noBlock);
    Stream negative;
    negative.FillPattern();
    negative.Set32(fixture::kDecodeDataLen, static_cast<uint32_t>(-5));
    forms.emplace_back("negative text length", negative);
    for (const auto& [what, s] : forms) {
        SCOPED_TRACE(what);
        const std::vector<uint8_t> bytes = s.Bytes();
        const size_t head = 8 + s.recordSize;
        EXPECT_EQ(ReportStreamLength(bytes.data(), bytes.size()), static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(ReportStreamLength(bytes.data(), head), static_cast<int64_t>(bytes.size()));
        for (size_t cut : {size_t{0}, size_t{4}, size_t{8}, head - 1})
            EXPECT_EQ(ReportStreamLength(bytes.data(), cut), 0) << "only " << cut << " bytes";
        // The same count the reader takes off the stream, to the byte.
        std::vector<uint8_t> two = bytes;
        const std::vector<uint8_t> next = follower().Bytes();
        two.insert(two.end(), next.begin(), next.end());
        MemoryReportReader in(two.data(), two.size());
        CYCLEREPORT r;
        ASSERT_EQ(ReportRecv(in, &r), REPORT_OK);
        EXPECT_EQ(in.Position(), bytes.size());
    }
}

TEST(cyclereport_StreamLength, WhatNoReaderTakesIsNoLength) {
    Stream wrongTag = follower();
    wrongTag.version = 104400000;
    Stream wrongSize = follower();
    wrongSize.announcedSize = 704;
    Stream longText = follower();
    longText.Set32(fixture::kDecodeDataLen, (1u << 20) + 1);
    Stream bigImage = follower();
    bigImage.Set32(fixture::kWidth, 8192);
    bigImage.Set32(fixture::kHeight, 8193);
    for (const Stream* s : {&wrongTag, &wrongSize, &longText, &bigImage}) {
        std::vector<uint8_t> bytes = s->Bytes(false);
        bytes.resize(8 + 720);
        fixture::Messages msgs;
        EXPECT_EQ(ReportStreamLength(bytes.data(), bytes.size()), -1);
        EXPECT_TRUE(msgs.All().empty()) << "a look ahead says nothing; the read that follows does";
    }
}

// After a report, the reader tells whether the next one is all there, without waiting and
// without taking it: not while a part of it is still on its way, whichever part that is.
TEST(cyclereport_BufferedRecv, TheNextReportIsWaitingOnlyOnceItArrivedWhole) {
    const Stream first = follower();
    Stream second = makeStream(kRevisions[14], false, VERTYPE_AIM);
    second.SetImage(300, 250, 5);  // larger than the buffer: its pixels wait in the socket
    const std::vector<uint8_t> a = first.Bytes(), b = second.Bytes();
    for (size_t sent : {size_t{0}, size_t{3}, size_t{8 + 700}, size_t{8 + 720 + 100}, b.size() - 1, b.size()}) {
        SCOPED_TRACE(sent);
        Link link;
        std::vector<uint8_t> bytes = a;
        bytes.insert(bytes.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(sent));
        link.Send(bytes, false);
        link.Wait();
        BufferedSocketReportReader in(link.reader());
        CYCLEREPORT r;
        ASSERT_EQ(ReportRecv(in, &r), REPORT_OK);
        EXPECT_EQ(in.NextReportWaiting(), sent == b.size());
        if (sent == b.size()) {
            CYCLEREPORT next;
            ASSERT_EQ(ReportRecv(in, &next), REPORT_OK);
            expectRecord(second, next, 104600000);
        }
    }
}
