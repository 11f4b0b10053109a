// The buffer form, report files and the reference sender.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cyclereport/xfer_report.h"
#include "fixture.h"
#include "local/socks.h"
#include "testsupport/testsupport.h"

namespace {

using fixture::Stream;

// The in-memory record that a current-form stream describes (little-endian, slots empty).
void fillRecord(const Stream& s, CYCLEREPORT& r) {
    // The bytes go in without swapping or moving fields, so the stream must be the 720-byte
    // little-endian form. The texts, block and image live outside these bytes and are attached
    // below when present.
    std::memcpy(r.WireBytes(), s.record.data(), kCycleReportSize);
    if (!s.text.empty()) {
        // One zero-filled byte beyond the text serves as its terminator, since the copy below
        // brings the characters alone.
        ASSERT_TRUE(r.DecodeDataBuf.allocate(s.text.size() + 1, true));
        std::memcpy(r.DecodeDataBuf.data(), s.text.data(), s.text.size());
    }
    if (!s.formatted.empty()) {
        ASSERT_TRUE(r.DecodeDataFormattedBuf.allocate(s.formatted.size() + 1, true));
        std::memcpy(r.DecodeDataFormattedBuf.data(), s.formatted.data(), s.formatted.size());
    }
    if (!s.block.empty()) {
        // The buffer has the full block size whatever the stream carries, so a shorter block keeps
        // a zero tail; a block longer than kVerifyReportSize must not be passed in.
        ASSERT_TRUE(r.VerifyBlockBuf.allocate(kVerifyReportSize, true));
        std::memcpy(r.VerifyBlockBuf.data(), s.block.data(), s.block.size());
    }
    if (!s.image.empty()) {
        ASSERT_TRUE(r.ImageBuf.allocate(s.image.size(), false));
        std::memcpy(r.ImageBuf.data(), s.image.data(), s.image.size());
    }
}

// A current-form report as a PC holds it: pattern fields, Version stamped, size words set.
Stream currentStream() {
    Stream s;
    s.FillPattern();
    // FillPattern leaves pattern values in the four pointer slots. A held record has zeros there,
    // and the tests that compare whole records or buffers need both sides to agree.
    for (size_t off : {fixture::kDecodeDataPtr, fixture::kFormattedPtr, fixture::kImagePtr, fixture::kVerifyBlockPtr})
        s.Set32(off, 0);
    s.Set32(fixture::kVersion, 104600000);
    s.Set32(fixture::kDecodeDataSize, 0);
    s.Set32(fixture::kFormattedSize, 0);
    // ReportToBuffer pads with zero, whereas a Stream pads with 0xEE unless told otherwise, which
    // would break the byte comparison.
    s.padValue = 0;
    return s;
}

TEST(cyclereport_Buffer, WorkedExampleLaysOutTheBytes) {
    // VerifyFlag 1, DecodeDataLen 5, DecodeDataFormattedLen 0: 4 + 4 + 720 + 696 + 5 = 1429, then a
    // zero pad byte.
    Stream s = currentStream();
    s.SetBlock(696, VERTYPE_AIM);
    s.SetText("abcde");
    // SetText writes the length word and leaves the size word alone, so the size, five characters
    // plus the terminator, is set by hand before the record is copied.
    s.Set32(fixture::kDecodeDataSize, 6);
    CYCLEREPORT r;
    fillRecord(s, r);

    std::vector<BYTE> buf;
    ASSERT_TRUE(ReportToBuffer(buf, &r));
    ASSERT_EQ(buf.size(), 1430u);
    EXPECT_EQ(buf[1429], 0);
    const std::vector<uint8_t> expected = s.Bytes(false);
    ASSERT_EQ(expected.size(), 1430u);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.end()), expected);
    // Tag 104600000 and size 720, little-endian.
    EXPECT_EQ(fixture::Le32(&buf[0]), 104600000u);
    EXPECT_EQ(fixture::Le32(&buf[4]), 720u);
}

TEST(cyclereport_Buffer, RoundTripGivesTheRecordBack) {
    Stream s = currentStream();
    s.SetBlock(696, VERTYPE_DPM);
    s.SetText("0123456789");
    s.SetFormatted("formatted");
    s.SetImage(6, 5);
    CYCLEREPORT r;
    fillRecord(s, r);
    // These are the sizes the reader works out for itself, 10 + 1 and 9 + 1. Set here, they let
    // the word-by-word comparison below cover the size words too.
    r.DecodeReport.DecodeDataSize = 11;
    r.DecodeReport.DecodeDataFormattedSize = 10;
    r.Version = 103000000;  // as held: the reader writes its own

    std::vector<BYTE> buf;
    ASSERT_TRUE(ReportToBuffer(buf, &r));
    CYCLEREPORT back;
    size_t pos = 0;
    ASSERT_EQ(BufferToReport(buf.data(), buf.size(), pos, &back), REPORT_OK);
    EXPECT_EQ(pos, buf.size());
    EXPECT_EQ(back.Version, 104600000);
    for (size_t off = 0; off < kCycleReportSize; off += 4) {
        // Version was given another value on purpose and has its own check above.
        if (off == fixture::kVersion) continue;
        ASSERT_EQ(fixture::Le32(back.WireBytes() + off), fixture::Le32(r.WireBytes() + off)) << off;
    }
    EXPECT_STREQ(back.DecodeData(), "0123456789");
    EXPECT_STREQ(back.DecodeDataFormatted(), "formatted");
    EXPECT_EQ(0, std::memcmp(back.VerifyBlockBuf.data(), r.VerifyBlockBuf.data(), kVerifyReportSize));
    EXPECT_FALSE(back.ImageBuf);  // the image is not part of the buffer form
    // The dimensions travel in the record even though the pixels do not, so a non-zero Width is no
    // proof that ImageBuf is filled.
    EXPECT_EQ(back.ImgReport.Width, 6);
}

TEST(cyclereport_Buffer, EveryRevisionInBothOrdersReadsLikeTheStream) {
    // Each row holds the revision, its record size, the size of its block on the wire, and whether
    // a big-endian sender of that revision is accepted. The big-endian form is expected to be read
    // from 103900000 on and refused with REPORT_BAD_VERSION before that.
    const std::tuple<uint32_t, uint32_t, size_t, bool> revs[] = {
        {103000000, 696, 532, false}, {103200000, 696, 576, false}, {103500000, 696, 656, false},
        {103800000, 696, 660, false}, {103900000, 696, 660, true},  {104000000, 696, 664, true},
        {104100000, 704, 672, true},  {104200000, 720, 676, true},  {104300000, 720, 696, true},
        {104600000, 720, 696, true}};
    for (auto [rev, size, block, beOk] : revs) {
        for (bool be : {false, true}) {
            SCOPED_TRACE(testing::Message() << rev << (be ? " big-endian" : ""));
            Stream s;
            s.version = rev;
            s.bigEndian = be;
            s.recordSize = size;
            // Has to come before the setters below: it rewrites the whole record and clears the
            // length, dimension and flag words they write.
            s.FillPattern();
            s.SetBlock(block, VERTYPE_IAQG);
            // The two texts add five bytes to an otherwise even count, so a pad byte is needed in
            // each row. For the first one, 8 + 696 + 532 + 5 = 1241 is padded to 1242. The pad
            // stays 0xEE, so the reader has to accept a pad that is not zero.
            s.SetText("xy");
            s.SetFormatted("odd");
            s.SetImage(3, 3);
            std::vector<uint8_t> form = s.Bytes(false);
            form.push_back(0x55);  // whatever follows the report stays unread
            CYCLEREPORT fromBuffer;
            size_t pos = 0;
            long result = BufferToReport(form.data(), form.size(), pos, &fromBuffer);
            if (be && !beOk) {
                EXPECT_EQ(result, REPORT_BAD_VERSION);
                continue;
            }
            ASSERT_EQ(result, REPORT_OK);
            EXPECT_EQ(pos, form.size() - 1);
            std::vector<uint8_t> stream = s.Bytes(true);
            MemoryReportReader in(stream.data(), stream.size());
            CYCLEREPORT fromStream;
            ASSERT_EQ(ReportRecv(in, &fromStream), REPORT_OK);
            // Comparing the whole record, Version included, makes both readers agree on stamping,
            // swapping and the bytes that a shorter record does not supply.
            EXPECT_EQ(0, std::memcmp(fromBuffer.WireBytes(), fromStream.WireBytes(), kCycleReportSize));
            // The full block size is compared even where the revision sends less, so the part that
            // was not sent must come out the same from both readers.
            EXPECT_EQ(0, std::memcmp(fromBuffer.VerifyBlockBuf.data(), fromStream.VerifyBlockBuf.data(), kVerifyReportSize));
            EXPECT_STREQ(fromBuffer.DecodeDataFormatted(), "odd");
        }
    }
}

TEST(cyclereport_Buffer, PadByteFollowsThePositionInTheBuffer) {
    // The report starts at an odd position: its own count is even, its end position odd, so the
    // buffer form carries a pad byte that a stream of the same report would not.
    Stream s;
    s.FillPattern();
    s.SetText("ab");
    std::vector<uint8_t> buf = {0x99};
    std::vector<uint8_t> form = s.Bytes(false);
    ASSERT_EQ(form.size() % 2, 0u);
    buf.insert(buf.end(), form.begin(), form.end());
    buf.push_back(0);  // pad
    buf.push_back(0x42);
    CYCLEREPORT r;
    // The report covers positions 1 to 730, as 8 + 720 + 2 = 730 bytes. It ends at the odd
    // position 731, where the pad is taken, and pos stops at 732, on the 0x42.
    size_t pos = 1;
    ASSERT_EQ(BufferToReport(buf.data(), buf.size(), pos, &r), REPORT_OK);
    EXPECT_EQ(pos, buf.size() - 1);
    EXPECT_STREQ(r.DecodeData(), "ab");
}

TEST(cyclereport_Buffer, RefusalsAndShortBuffers) {
    {
        Stream s;
        s.FillPattern();
        // Changes the size word alone; the record still goes out with 720 bytes. 704 is a valid
        // size for revision 104100000 but not for this one, so the check must go by the tag.
        s.announcedSize = 704;
        std::vector<uint8_t> form = s.Bytes(false);
        fixture::Messages msgs;
        CYCLEREPORT r;
        size_t pos = 0;
        EXPECT_EQ(BufferToReport(form.data(), form.size(), pos, &r), REPORT_BAD_SIZE);
        EXPECT_TRUE(msgs.Contains("BufferToReport: reported size of CYCLREPORT is 704, expecting 720, cannot resolve"));
    }
    {
        // The size word is zero as well, so the expected REPORT_BAD_VERSION shows that the tag is
        // judged before the size. The message prints the tag as read little-endian, hence
        // 04030201.
        std::vector<uint8_t> form = {0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0};
        fixture::Messages msgs;
        CYCLEREPORT r;
        size_t pos = 0;
        EXPECT_EQ(BufferToReport(form.data(), form.size(), pos, &r), REPORT_BAD_VERSION);
        EXPECT_TRUE(msgs.Contains("ReportRecv: CYCLEREPORT tag recv-d, but unrecognizable version: 04030201"));
    }
    {
        Stream s;
        s.FillPattern();
        // Announces 268435456 bytes of text in a form of 728 bytes. The answer must be
        // REPORT_BAD_SIZE and not REPORT_CLOSED, so the length has to be judged before the reader
        // tries to fetch the text.
        s.Set32(fixture::kDecodeDataLen, 0x10000000);
        std::vector<uint8_t> form = s.Bytes(false);
        fixture::Messages msgs;
        CYCLEREPORT r;
        size_t pos = 0;
        EXPECT_EQ(BufferToReport(form.data(), form.size(), pos, &r), REPORT_BAD_SIZE);
        EXPECT_TRUE(msgs.Contains("BufferToReport: reported decode data length"));
    }
    // A buffer that ends early, anywhere: the exception message and -1; inside the record nothing
    // is attached.
    Stream s;
    s.FillPattern();
    s.SetBlock(696, VERTYPE_AIM);
    s.SetText("abc");
    s.SetFormatted("de");
    const std::vector<uint8_t> form = s.Bytes(false);
    // The whole form has 8 + 720 + 696 + 3 + 2 = 1429 bytes and a pad, 1430. The cuts fall before
    // and inside the tag, inside the size word, the record and the block, right after "abc", and
    // before the pad. The last one shows that a missing pad byte alone makes the report
    // incomplete.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{7}, size_t{400}, size_t{8 + 720 + 300}, form.size() - 3,
                       form.size() - 1}) {
        fixture::Messages msgs;
        CYCLEREPORT r;
        size_t pos = 0;
        EXPECT_EQ(BufferToReport(form.data(), cut, pos, &r), REPORT_CLOSED) << cut;
        EXPECT_TRUE(msgs.Contains("BufferToReport: Exception reading buffer (native 0 : ")) << cut;
        if (cut < 8 + 720) {
            EXPECT_FALSE(r.VerifyBlockBuf || r.DecodeDataBuf || r.DecodeDataFormattedBuf);
        }
    }
    CYCLEREPORT r;
    size_t pos = 0;
    // A null buffer must be refused even when the length claims 100 bytes.
    EXPECT_EQ(BufferToReport(nullptr, 100, pos, &r), REPORT_CLOSED);
}

TEST(cyclereport_File, RoundTripWithAndWithoutImage) {
    testsupport::TempDir dir;
    // The second pair has a height but no width: the product is 0, so no image bytes are written
    // and none may be expected when reading.
    for (auto [w, h] : {std::pair{16, 8}, std::pair{0, 480}}) {
        Stream s = currentStream();
        s.SetText("file text");
        s.SetBlock(696, VERTYPE_ANSI);
        s.SetImage(w, h);
        CYCLEREPORT r;
        fillRecord(s, r);
        r.DecodeReport.DecodeDataSize = 10;
        const std::string path = dir.file("report.bin");
        ASSERT_TRUE(ReportToFile(path.c_str(), &r));

        std::vector<BYTE> form;
        ASSERT_TRUE(ReportToBuffer(form, &r));
        const std::string bytes = testsupport::readFile(path);
        // The file is the buffer form with the image straight after it. For 16 x 8 that is 8 + 720
        // + 696 + 9 = 1433, padded to 1434, plus 128 image bytes, 1562 in all.
        ASSERT_EQ(bytes.size(), form.size() + s.image.size());  // nothing else in the file
        EXPECT_EQ(0, std::memcmp(bytes.data(), form.data(), form.size()));

        CYCLEREPORT back;
        ASSERT_TRUE(FileToReport(path.c_str(), &back));
        EXPECT_STREQ(back.DecodeData(), "file text");
        EXPECT_EQ(back.Version, 104600000);
        if (w > 0) {
            ASSERT_TRUE(back.ImageBuf);
            EXPECT_EQ(0, std::memcmp(back.Image(), s.image.data(), s.image.size()));
        } else {
            EXPECT_FALSE(back.ImageBuf);
        }
    }
}

TEST(cyclereport_File, ReadsAFileItDidNotWrite) {
    // The file form written here from the record table: a big-endian camera's record is never in
    // a file, so the current form in little-endian order.
    testsupport::TempDir dir;
    Stream s;
    // Unlike currentStream, this leaves pattern values in Version, the size words and the pointer
    // slots, so the reader meets contents that a record written by ReportToFile in these tests
    // does not have.
    s.FillPattern();
    s.SetFormatted("fmt");
    s.SetImage(7, 3, 0x21);
    std::vector<uint8_t> bytes = s.Bytes(true);
    const std::string path = dir.file("camera.rep");
    testsupport::writeFile(path, std::string(bytes.begin(), bytes.end()));
    CYCLEREPORT r;
    ASSERT_TRUE(FileToReport(path.c_str(), &r));
    EXPECT_STREQ(r.DecodeDataFormatted(), "fmt");
    ASSERT_TRUE(r.ImageBuf);
    EXPECT_EQ(0, std::memcmp(r.Image(), s.image.data(), s.image.size()));
    // A plain numeric word must arrive unswapped from a little-endian file; at offset 4 that is
    // 0x10C35A04.
    EXPECT_EQ(fixture::Le32(r.WireBytes() + 4), fixture::PatternWord(4));

    // The same file cut inside the image.
    testsupport::writeFile(path, std::string(bytes.begin(), bytes.end() - 1));
    // A fresh record, so that an image found in it could only come from the failed read.
    CYCLEREPORT cut;
    EXPECT_FALSE(FileToReport(path.c_str(), &cut));
    EXPECT_FALSE(cut.ImageBuf);
}

TEST(cyclereport_File, Failures) {
    testsupport::TempDir dir;
    CYCLEREPORT r;
    {
        fixture::Messages msgs;
        EXPECT_FALSE(FileToReport("", &r));
        EXPECT_FALSE(FileToReport(nullptr, &r));
        EXPECT_TRUE(msgs.Contains("FileToReport: Missing file name"));
        EXPECT_FALSE(ReportToFile("", &r));
        EXPECT_TRUE(msgs.Contains("ReportToFile: Missing file name"));
    }
    {
        fixture::Messages msgs;
        const std::string missing = dir.file("none.rep");
        EXPECT_FALSE(FileToReport(missing.c_str(), &r));
        EXPECT_TRUE(msgs.Contains("FileToReport: File " + missing + " does not exist"));
    }
    {
        fixture::Messages msgs;
        const std::string junk = dir.file("junk.rep");
        // The file exists and is longer than a bare 728-byte report, so this takes another path
        // than the missing file above, with its own message.
        testsupport::writeFile(junk, std::string(2000, 'x'));
        EXPECT_FALSE(FileToReport(junk.c_str(), &r));
        EXPECT_TRUE(msgs.Contains("FileToReport: Error reading report file " + junk));
    }
    {
        fixture::Messages msgs;
        const std::string target = dir.file("no/such/folder/r.rep");
        EXPECT_FALSE(ReportToFile(target.c_str(), &r));
        EXPECT_TRUE(msgs.Contains("Error writing report to file, report not logged ("));
    }
}

TEST(cyclereport_Send, WritesTheCurrentFormThatReportRecvReads) {
    Stream s = currentStream();
    s.SetBlock(696, VERTYPE_ISOAIM);
    s.SetText("sent");
    s.SetImage(9, 9);
    CYCLEREPORT r;
    fillRecord(s, r);
    for (bool withImage : {true, false}) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        tal_tcp_socket in(static_cast<unsigned>(fds[0])), out(static_cast<unsigned>(fds[1]));
        std::vector<BYTE> scratch;
        // A value the test does not expect from ReportSend, so a result that was not stored would
        // show.
        long sent = -99;
        // Sending blocks until the socket has taken the bytes, so it runs beside the reader
        // instead of before it. The shutdown afterwards marks the end of the stream: the recv at
        // the end of the round then returns 0 instead of waiting, and a report that came out short
        // ends the read.
        std::thread sender([&] { sent = ReportSend(out, &r, scratch, withImage); out.shutdown(SHUT_WR); });
        CYCLEREPORT back;
        // EXPECT and not ASSERT: an early return here would destroy a thread that has not been
        // joined, which ends the whole program.
        EXPECT_EQ(ReportRecv(in, &back), REPORT_OK);
        // The join must come before sent is read, as the other thread writes it without a lock.
        sender.join();
        EXPECT_EQ(sent, REPORT_OK);
        EXPECT_STREQ(back.DecodeData(), "sent");
        EXPECT_EQ(0, std::memcmp(back.VerifyBlockBuf.data(), r.VerifyBlockBuf.data(), kVerifyReportSize));
        if (withImage) {
            ASSERT_TRUE(back.ImageBuf);
            EXPECT_EQ(0, std::memcmp(back.Image(), s.image.data(), 81));
        } else {
            EXPECT_FALSE(back.ImageBuf);
            // The record being sent still has 9 x 9. The dimensions must reach the receiver as
            // zero, or they would announce 81 image bytes that do not follow.
            EXPECT_EQ(back.ImgReport.Width, 0);
            EXPECT_EQ(back.ImgReport.Height, 0);
        }
        BYTE extra;
        EXPECT_EQ(::recv(fds[0], &extra, 1, 0), 0);  // nothing after the report
    }
}

}  // namespace

namespace {

std::vector<std::string> seedFiles(const std::string& target) {
    std::vector<std::string> files;
    const std::filesystem::path dir = testsupport::sourceDir() + "/cyclereport/fuzz/seeds/" + target;
    // A missing folder makes the iterator throw, so the test fails instead of passing with nothing
    // read.
    for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path().string());
    // The order in which a directory is listed is unspecified; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// The fuzz seeds come from a third, separate writer of the formats; each is a whole report, so
// fuzzing starts from inputs that reach every part of the readers.
TEST(cyclereport_Seeds, EverySeedIsWhole) {
    for (const std::string& f : seedFiles("reportrecv")) {
        const std::string bytes = testsupport::readFile(f);
        MemoryReportReader in(bytes.data(), bytes.size());
        int reports = 0;
        // A stream seed may hold several reports back to back. The ASSERT inside also ends the
        // loop on a refusal, where Position might no longer move forward.
        while (in.Position() < bytes.size()) {
            CYCLEREPORT r;
            ASSERT_EQ(ReportRecv(in, &r), REPORT_OK) << f;
            ++reports;
        }
        EXPECT_GE(reports, 1) << f;
    }
    for (const std::string& f : seedFiles("buffertoreport")) {
        const std::string bytes = testsupport::readFile(f);
        CYCLEREPORT r;
        size_t pos = 0;
        ASSERT_EQ(BufferToReport(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), pos, &r), 0) << f;
        // A buffer seed holds exactly one report, so the reader has to end on the last byte, with
        // any pad consumed.
        EXPECT_EQ(pos, bytes.size()) << f;
    }
    for (const std::string& f : seedFiles("filetoreport")) {
        CYCLEREPORT r;
        EXPECT_TRUE(FileToReport(f.c_str(), &r)) << f;
    }
}

}  // namespace
