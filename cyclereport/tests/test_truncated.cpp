// A report cut short, at every part of it, through each of the three readers (the socket stream,
// the buffer form and the report file): the failed read leaves the record holding exactly the
// parts that arrived whole, each with its size word, and nothing for bytes never received.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "cyclereport/xfer_report.h"
#include "fixture.h"
#include "local/socks.h"
#include "testsupport/testsupport.h"

namespace {

using fixture::Stream;

enum class Reader { Socket, Buffer, File };

// A report with every part: a block, both texts, a pad byte and a 5 x 3 image. The text size
// words carry a value on the wire, which a reader must never take as its own.
Stream fullReport() {
    Stream s;
    s.FillPattern();
    s.SetBlock(696, VERTYPE_AIM);
    s.SetText("ABC");
    s.SetFormatted("hello!");
    s.SetImage(5, 3);
    s.Set32(fixture::kDecodeDataSize, 0x7777);
    s.Set32(fixture::kFormattedSize, 0x7777);
    return s;
}

// Where each part ends in the stream of fullReport.
constexpr size_t kRecordEnd = 8 + 720;
constexpr size_t kBlockEnd = kRecordEnd + 696;
constexpr size_t kTextEnd = kBlockEnd + 3;
constexpr size_t kFormattedEnd = kTextEnd + 6;  // odd: the pad byte follows
constexpr size_t kPadEnd = kFormattedEnd + 1;   // the end of the buffer form

// Reads the first cut bytes of the report with reader into r; true when it claimed success.
bool readCut(Reader reader, const std::vector<uint8_t>& bytes, size_t cut, CYCLEREPORT* r) {
    switch (reader) {
        case Reader::Socket: {
            int fds[2];
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
            tal_tcp_socket in(static_cast<unsigned>(fds[0]));
            // A report of this size fits the socket's buffer: sent whole, then the peer is gone.
            EXPECT_EQ(::send(fds[1], bytes.data(), cut, MSG_NOSIGNAL), static_cast<ssize_t>(cut));
            ::shutdown(fds[1], SHUT_WR);
            const long result = ReportRecv(in, r);
            ::close(fds[1]);
            return result == REPORT_OK;
        }
        case Reader::Buffer: {
            size_t pos = 0;
            return BufferToReport(bytes.data(), cut, pos, r) == REPORT_OK;
        }
        case Reader::File: {
            testsupport::TempDir dir;
            const std::string path = dir.file("cut.rep");
            testsupport::writeFile(path, std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
            return FileToReport(path.c_str(), r);
        }
    }
    return false;
}

class TruncatedReport : public ::testing::TestWithParam<Reader> {};

}  // namespace

TEST_P(TruncatedReport, HoldsTheWholePartsBeforeTheCutAndNothingAfter) {
    const Stream s = fullReport();
    const std::vector<uint8_t> bytes = s.Bytes(true);
    ASSERT_EQ(bytes.size(), kPadEnd + 15);
    struct Cut {
        const char* where;
        size_t at;
        bool block, text, formatted;
    };
    const Cut cuts[] = {
        {"inside the record, past its size words", kRecordEnd - 100, false, false, false},
        {"right after the record", kRecordEnd, false, false, false},
        {"inside the block", kRecordEnd + 100, false, false, false},
        {"right after the block", kBlockEnd, true, false, false},
        {"inside the decode data", kBlockEnd + 2, true, false, false},
        {"inside the formatted output", kTextEnd + 3, true, true, false},
        {"before the pad byte", kFormattedEnd, true, true, true},
        {"before the image", kPadEnd, true, true, true},
        {"inside the image", kPadEnd + 7, true, true, true},
    };
    for (const Cut& c : cuts) {
        // The buffer form ends at the pad byte: a cut there is a whole form.
        if (GetParam() == Reader::Buffer && c.at >= kPadEnd) continue;
        SCOPED_TRACE(c.where);
        fixture::Messages quiet;
        CYCLEREPORT r;
        EXPECT_FALSE(readCut(GetParam(), bytes, c.at, &r));
        EXPECT_EQ(static_cast<bool>(r.VerifyBlockBuf), c.block);
        if (c.block) {
            EXPECT_EQ(0, std::memcmp(r.VerifyBlockBuf.data(), s.block.data(), s.block.size()));
        }
        EXPECT_EQ(static_cast<bool>(r.DecodeDataBuf), c.text);
        EXPECT_EQ(r.DecodeReport.DecodeDataSize, c.text ? 4 : 0);
        if (c.text) {
            EXPECT_STREQ(r.DecodeData(), "ABC");
        }
        EXPECT_EQ(static_cast<bool>(r.DecodeDataFormattedBuf), c.formatted);
        EXPECT_EQ(r.DecodeReport.DecodeDataFormattedSize, c.formatted ? 7 : 0);
        if (c.formatted) {
            EXPECT_STREQ(r.DecodeDataFormatted(), "hello!");
        }
        EXPECT_FALSE(r.ImageBuf) << "no image of pixels never received";
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, TruncatedReport, ::testing::Values(Reader::Socket, Reader::Buffer, Reader::File),
                         [](const ::testing::TestParamInfo<Reader>& i) {
                             return std::string(i.param == Reader::Socket   ? "Socket"
                                                : i.param == Reader::Buffer ? "Buffer"
                                                                            : "File");
                         });
