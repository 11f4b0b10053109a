// TIFF files: the writer's layout, round trips, and files of other writers.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "imgtest.h"

using imgtest::Image;
using imgtest::LE16;
using imgtest::LE32;
using imgtest::ReadResult;
using testsupport::TempDir;

namespace {

// One 12-byte directory entry as Parse reads it: tag at byte 0, type at 2, count at 4 and the
// value field at 8. When the values need more than 4 bytes, `value` is the file offset where they
// are stored.
struct Entry {
    uint16_t tag, type;
    uint32_t count;
    uint32_t value;  // the 4-byte field as a number (values of 4 bytes or fewer: the first value)
};

// The first directory of a little-endian TIFF file we wrote.
struct Parsed {
    uint32_t dirOffset = 0;
    std::vector<Entry> entries;
    // Starts at 1 so that the 0 a test expects for "no further directory" can only have come from
    // the file.
    uint32_t nextDir = 1;
    // Linear search that gives the first entry with the tag, or null when there is none. The
    // pointer goes into `entries`, so it is good only while this Parsed lives and the vector is
    // unchanged.
    const Entry* find(uint16_t tag) const {
        for (const Entry& e : entries)
            if (e.tag == tag) return &e;
        return nullptr;
    }
};

// Reads the 8-byte header, follows its offset to the directory and collects the entries in file
// order. The header checks are EXPECTs, so a wrong header is reported but parsing goes on with
// whatever numbers are there.
Parsed Parse(const std::string& f) {
    Parsed p;
    EXPECT_EQ(f.substr(0, 2), "II");
    EXPECT_EQ(LE16(f, 2), 42);
    p.dirOffset = LE32(f, 4);
    const uint16_t n = LE16(f, p.dirOffset);
    for (uint16_t i = 0; i < n; ++i) {
        // The entries start after the 2-byte entry count. With the directory at 307208, entry 0 is
        // at 307210 and entry 1 at 307222.
        const size_t e = p.dirOffset + 2 + 12u * i;
        Entry en{LE16(f, e), LE16(f, e + 2), LE32(f, e + 4), 0};
        // A single SHORT (type 3) fills only the first two bytes of the field, so only those are
        // read. Everything else is taken as 32 bits: a LONG value, or the offset of an array.
        en.value = en.type == 3 && en.count == 1 ? LE16(f, e + 8) : LE32(f, e + 8);
        p.entries.push_back(en);
    }
    // The offset of the next directory comes directly behind the last entry, which is why its
    // place depends on the entry count.
    p.nextDir = LE32(f, p.dirOffset + 2 + 12u * n);
    return p;
}

// The picture as width * height bytes, top row first. Walking x only up to the width keeps any
// extra bytes between width and pitch out, so the result can be compared with file contents and
// with Pixels.
std::string Gray(const Image& img) {
    std::string s;
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) s.push_back(static_cast<char>(img.at(x, y)));
    return s;
}

// The counterpart of Gray for an image read from a file. The size comes from what the reader
// reported, so a wrong width or height shows up as a different string too.
std::string Pixels(const ReadResult& r) {
    std::string s;
    for (uint32_t y = 0; y < r.info.height; ++y)
        for (uint32_t x = 0; x < r.info.width; ++x) s.push_back(static_cast<char>(r.at(x, y)));
    return s;
}

// Any failure of stat counts as "not there". It follows links, so a link whose target is missing
// does not exist for this function.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

// Pins down the uncompressed layout byte by byte: 8 header bytes, 307200 pixel bytes, the
// directory at 307208, the strip offsets at 307358, the byte counts at 307486 and the end of the
// file at 307614.
TEST(TiffWriter, LayoutOf640x480) {
    TempDir dir;
    Image img = imgtest::Pattern(640, 480, 644);
    tagBASEIMGINFO info = img.info();
    // The writer takes a non-const pointer, so a copy is kept to show that the caller's structure
    // comes back unchanged.
    const tagBASEIMGINFO before = info;
    const std::string path = dir.file("vga.tif");
    ASSERT_EQ(ImageFileWrite(path.c_str(), &info), 0);
    EXPECT_EQ(std::memcmp(&before, &info, sizeof info), 0);
    const std::string f = testsupport::readFile(path);
    const Parsed p = Parse(f);
    EXPECT_EQ(p.dirOffset, 8u + 640u * 480u);
    // TIFF requires the entries in ascending tag order, so the position of each tag is checked and
    // not just its presence. The size is asserted first because the loop indexes `entries` by this
    // list.
    const std::vector<uint16_t> tags = {254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 284, 317};
    ASSERT_EQ(p.entries.size(), tags.size());
    for (size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(p.entries[i].tag, tags[i]);
    // Tag to type and value, for the entries that hold their single value themselves. 273 and 279
    // are left out because with 32 strips they hold the offsets of arrays. RowsPerStrip is 15: 15
    // rows of 640 bytes make 9600 bytes, and 480 / 15 gives 32 strips.
    const std::map<uint16_t, std::pair<uint16_t, uint32_t>> inline_values = {
        {254, {4, 0}}, {256, {4, 640}}, {257, {4, 480}}, {258, {3, 8}}, {259, {3, 1}},
        {262, {3, 1}}, {277, {3, 1}},   {278, {4, 15}},  {284, {3, 1}}, {317, {3, 1}}};
    for (const auto& [tag, tv] : inline_values) {
        SCOPED_TRACE(tag);
        // Asserted, because the checks below dereference the result.
        ASSERT_NE(p.find(tag), nullptr);
        EXPECT_EQ(p.find(tag)->type, tv.first);
        EXPECT_EQ(p.find(tag)->count, 1u);
        EXPECT_EQ(p.find(tag)->value, tv.second);
    }
    EXPECT_EQ(p.nextDir, 0u);
    // The two arrays follow the directory: 32 offsets, then 32 byte counts.
    const Entry* offsets = p.find(273);
    const Entry* counts = p.find(279);
    ASSERT_TRUE(offsets && counts);
    EXPECT_EQ(offsets->count, 32u);
    EXPECT_EQ(counts->count, 32u);
    // The directory takes 2 bytes of count, twelve entries of 12 bytes and 4 bytes of
    // next-directory offset, 150 in all, and the first array starts right behind it.
    EXPECT_EQ(offsets->value, p.dirOffset + 2 + 12 * 12 + 4);
    // 32 offsets of 4 bytes each fill the 128 bytes between the two arrays.
    EXPECT_EQ(counts->value, offsets->value + 128);
    EXPECT_EQ(f.size(), counts->value + 128u);
    // The strips lie back to back from byte 8. The last one starts at 8 + 9600 * 31 = 297608 and
    // ends at 307208, exactly where the directory begins.
    for (uint32_t s = 0; s < 32; ++s) {
        EXPECT_EQ(LE32(f, offsets->value + 4 * s), 8 + 9600 * s);
        EXPECT_EQ(LE32(f, counts->value + 4 * s), 9600u);
    }
    // The strips hold the rows, top row first.
    EXPECT_EQ(f.substr(8, 640u * 480u), Gray(img));
}

// The expected rows per strip agree with 10000 divided by the row's bytes, but at least 1: 10
// bytes a row give 1000, the 640 of the layout test give 15, and 20000 give 0, raised to 1.
TEST(TiffWriter, StripSizesFollowTheRowLength) {
    TempDir dir;
    {
        Image wide = imgtest::Pattern(20000, 2);
        tagBASEIMGINFO info = wide.info();
        const std::string path = dir.file("wide.tif");
        ASSERT_EQ(ImageFileWrite(path.c_str(), &info), 0);
        const Parsed p = Parse(testsupport::readFile(path));
        // A row of 20000 bytes gets a strip of its own, so two rows make two strips. The file is
        // also read back, since no other test here has rows this long.
        EXPECT_EQ(p.find(278)->value, 1u);
        EXPECT_EQ(p.find(273)->count, 2u);
        ReadResult r;
        ASSERT_EQ(ImageFileRead(path.c_str(), &r.info), 0);
        EXPECT_EQ(Pixels(r), Gray(wide));
    }
    {
        Image small = imgtest::Pattern(10, 3);
        tagBASEIMGINFO info = small.info();
        const std::string path = dir.file("small.tif");
        ASSERT_EQ(ImageFileWrite(path.c_str(), &info), 0);
        const std::string f = testsupport::readFile(path);
        const Parsed p = Parse(f);
        // RowsPerStrip may exceed the height. The picture has only 3 rows, so there is one strip,
        // and its byte count is the real 30 and not 10000.
        EXPECT_EQ(p.find(278)->value, 1000u);
        EXPECT_EQ(p.find(273)->count, 1u);
        // With a count of 1 the LONG fits into the entry, so this is the strip's own offset, right
        // behind the header, and not the offset of an array as in the 640x480 file.
        EXPECT_EQ(p.find(273)->value, 8u);  // in the entry itself
        EXPECT_EQ(p.find(279)->count, 1u);
        EXPECT_EQ(p.find(279)->value, 30u);
        // 188 bytes: header, pixels, entry count, twelve entries and the next-directory offset.
        // One strip needs no offset or byte count arrays.
        EXPECT_EQ(f.size(), 8u + 30u + 2u + 12u * 12u + 4u);  // nothing behind the directory
    }
    // Rows wider than the strip buffer can hold are refused.
    Image tooWide = imgtest::Pattern(32001, 1);
    // The picture has a single row, so it is the row length alone that causes the refusal.
    tagBASEIMGINFO info = tooWide.info();
    EXPECT_EQ(ImageFileWrite(dir.file("toowide.tif").c_str(), &info), TIFF_E_NOSTRIPBUFFER);
    EXPECT_FALSE(Exists(dir.file("toowide.tif")));
}

// Each bad request must give its own error code and must not leave even an empty file under the
// name.
TEST(TiffWriter, RefusedRequestsLeaveNoFile) {
    TempDir dir;
    Image img = imgtest::Pattern(16, 16);
    struct Case {
        const char* what;
        int compression, predictor;
        uint32_t bits;
        long expect;
    };
    // Each case spoils one setting and keeps the others valid, so the code returned can be put
    // down to that setting. Too many bits and no bits have separate codes.
    const Case cases[] = {
        {"PackBits is not written", 32773, 1, 8, TIFF_E_COMPRESSION},
        {"CCITT is not written", 2, 1, 8, TIFF_E_COMPRESSION},
        {"unknown predictor", 5, 3, 8, TIFF_E_PREDICTOR},
        {"more than 8 bits", 1, 1, 9, TIFF_E_BITSPERSAMPLE},
        {"no bits", 1, 1, 0, TIFF_E_BITDEPTH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share this name. A file left behind by one of them would also fail the ones
        // after it.
        const std::string path = dir.file("refused.tif");
        tagBASEIMGINFO info = img.info(c.bits);
        EXPECT_EQ(TiffFileWrite(path.c_str(), &info, c.compression, c.predictor), c.expect);
        EXPECT_FALSE(Exists(path));
    }
    tagBASEIMGINFO empty = img.info();
    // Only the width in the structure is cleared; the other fields still describe the 16x16
    // picture.
    empty.width = 0;
    EXPECT_EQ(ImageFileWrite(dir.file("empty.tif").c_str(), &empty), TIFF_E_REGION);
    tagBASEIMGINFO info = img.info();
    // Missing folders are not created. The request itself is valid, so the failure is the general
    // one and not one of the TIFF codes.
    EXPECT_EQ(ImageFileWrite(dir.file("no/such/folder/x.tif").c_str(), &info), E_FAIL);
}

// Writes and reads back 40 combinations: two kinds of picture, five depths and four pairs of
// compression and predictor. The predictor is also used without compression, so differencing is
// covered apart from LZW.
TEST(TiffWriter, RoundTripsOfEveryCompressionPredictorAndDepth) {
    TempDir dir;
    for (int kind : {0, 1}) {
        Image img = imgtest::Pattern(333, 97, 340, kind);
        for (uint32_t bits : {1u, 2u, 4u, 7u, 8u}) {
            for (auto [compression, predictor] : {std::pair{1, 1}, {5, 1}, {5, 2}, {1, 2}}) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << " bits " << bits << " compression "
                                                << compression << " predictor " << predictor);
                const std::string path = dir.file("rt.tif");
                tagBASEIMGINFO info = img.info(bits);
                ASSERT_EQ(TiffFileWrite(path.c_str(), &info, compression, predictor), 0);
                ReadResult r;
                ASSERT_EQ(ImageFileRead(path.c_str(), &r.info), 0);
                EXPECT_EQ(r.info.bitsPerPixel, bits);
                // The source was made with 340 as its third argument, yet the image read back has
                // rows of exactly 333 bytes: the reader sets its own pitch and takes nothing over
                // from the writer's.
                EXPECT_EQ(r.info.pitch, 333u);
                EXPECT_EQ(r.info.dataSize, 333u * 97u);
                // Factors that spread a sample of the given depth over 0 to 255, which is 255 /
                // (2^bits - 1) rounded down; entry 0 is not used. A pixel of 200 at 4 bits is
                // stored as 12 and expected back as 12 * 17 = 204. At 7 bits white becomes 127 * 2
                // = 254, so full white does not survive that depth.
                static const int mul[9] = {0, 255, 85, 36, 17, 8, 4, 2, 1};
                std::string expect;
                for (uint32_t y = 0; y < img.height; ++y)
                    for (uint32_t x = 0; x < img.width; ++x)
                        expect.push_back(static_cast<char>((img.at(x, y) >> (8 - bits)) * mul[bits]));
                ASSERT_EQ(Pixels(r), expect);
            }
        }
    }
}

// Checks our files through three independent views: tiffinfo for the meaning of the tags, tiffdump
// for the raw directory, and tiffcp for the strip data. Without all three programs the test is
// skipped.
TEST(TiffPeers, LibtiffReadsOurFilesWithTheTagsLaidOut) {
    if (!testsupport::haveProgram("tiffinfo") || !testsupport::haveProgram("tiffdump") ||
        !testsupport::haveProgram("tiffcp"))
        GTEST_SKIP() << "libtiff tools are not installed";
    TempDir dir;
    // Noise in strips of 10 rows of 1000 bytes: the LZW table fills, so each strip carries Clear
    // codes in the middle.
    Image noise = imgtest::Pattern(1000, 95, 0, 1);
    Image smooth = imgtest::Pattern(777, 301, 780, 0);
    for (Image* img : {&noise, &smooth}) {
        for (auto [compression, predictor] : {std::pair{1, 1}, {5, 1}, {5, 2}}) {
            SCOPED_TRACE(testing::Message() << img->width << " compression " << compression << " predictor "
                                            << predictor);
            const std::string ours = dir.file("ours.tif");
            tagBASEIMGINFO info = img->info();
            ASSERT_EQ(TiffFileWrite(ours.c_str(), &info, compression, predictor), 0);
            std::string out;
            // The error stream is merged into the output because that is where libtiff puts its
            // warnings, which are searched for below.
            ASSERT_EQ(testsupport::run("tiffinfo '" + ours + "' 2>&1", &out), 0) << out;
            // The only remark: an uncompressed file carries a Predictor tag, which libtiff knows
            // only for compressed ones.
            const size_t warning = out.find("Warning");
            // For uncompressed files the search starts behind the text "tag 317", so the expected
            // remark is passed over and a later warning still fails. If that text is absent, npos
            // + 1 wraps to 0 and the whole output is searched.
            if (compression == 1)
                EXPECT_EQ(out.find("Warning", out.find("tag 317") + 1), std::string::npos) << out;
            else
                EXPECT_EQ(warning, std::string::npos) << out;
            EXPECT_NE(out.find("Image Width: " + std::to_string(img->width) + " Image Length: " +
                               std::to_string(img->height)),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find("Bits/Sample: 8"), std::string::npos) << out;
            EXPECT_NE(out.find(compression == 5 ? "Compression Scheme: LZW" : "Compression Scheme: None"),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find("Photometric Interpretation: min-is-black"), std::string::npos) << out;
            EXPECT_NE(out.find("Planar Configuration: single image plane"), std::string::npos) << out;
            ASSERT_EQ(testsupport::run("tiffdump '" + ours + "' 2>&1", &out), 0) << out;
            EXPECT_NE(out.find("Magic: 0x4949 <little-endian> Version: 0x2a"), std::string::npos) << out;
            // The space after the number keeps an offset from matching as the beginning of a
            // longer one.
            EXPECT_NE(out.find("Directory 0: offset " + std::to_string(Parse(testsupport::readFile(ours)).dirOffset) +
                               " "),
                      std::string::npos)
                << out;
            size_t entries = 0;
            // Each pattern ends where the value begins to depend on the picture or the settings.
            // For the strip arrays even the count varies, so those two stop before it.
            for (const char* tag : {"SubFileType (254) LONG (4) 1<0>", "ImageWidth (256) LONG (4) 1<",
                                    "ImageLength (257) LONG (4) 1<", "BitsPerSample (258) SHORT (3) 1<8>",
                                    "Compression (259) SHORT (3) 1<", "Photometric (262) SHORT (3) 1<1>",
                                    "StripOffsets (273) LONG (4) ", "SamplesPerPixel (277) SHORT (3) 1<1>",
                                    "RowsPerStrip (278) LONG (4) 1<", "StripByteCounts (279) LONG (4) ",
                                    "PlanarConfig (284) SHORT (3) 1<1>", "Predictor (317) SHORT (3) 1<"})
                entries += out.find(tag) != std::string::npos;
            EXPECT_EQ(entries, 12u) << out;
            // And nothing else: one line per directory entry.
            std::istringstream lines(out);
            // Counts the lines that look like "Name (number) TYPE (". Together with the 12 known
            // tags found above, a total of 12 leaves no room for an unexpected entry.
            size_t tagLines = 0;
            for (std::string line; std::getline(lines, line);)
                tagLines += std::regex_search(line, std::regex("^[A-Za-z]+ \\([0-9]+\\) [A-Z]+ \\("));
            EXPECT_EQ(tagLines, 12u) << out;
            EXPECT_NE(out.find("Predictor (317) SHORT (3) 1<" + std::to_string(predictor) + ">"), std::string::npos)
                << out;
            // libtiff decodes every strip; its uncompressed copy holds our pixels.
            const std::string plain = dir.file("plain.tif");
            ASSERT_EQ(testsupport::run("tiffcp -c none '" + ours + "' '" + plain + "' 2>&1", &out), 0) << out;
            // Matches both "Error" and "error", in case tiffcp reports a problem but still ends
            // with 0.
            EXPECT_EQ(out.find("rror"), std::string::npos) << out;
            ReadResult r;
            // The copy is uncompressed, so our own LZW decoder takes no part here: a mistake
            // shared by our encoder and decoder cannot hide.
            ASSERT_EQ(ImageFileRead(plain.c_str(), &r.info), 0);
            EXPECT_EQ(Pixels(r), Gray(*img));
            if (imgtest::HavePillow()) { EXPECT_EQ(imgtest::PillowPixels(ours), Gray(*img)); }
        }
    }
    if (testsupport::haveProgram("identify")) {
        const std::string ours = dir.file("magick.tif");
        tagBASEIMGINFO info = smooth.info();
        ASSERT_EQ(TiffFileWrite(ours.c_str(), &info, 5, 2), 0);
        std::string out;
        // The pixels themselves arrive on standard output, so messages are thrown away here and
        // not merged in as above; a single warning would spoil the comparison.
        ASSERT_EQ(testsupport::run("/usr/bin/convert '" + ours + "' -depth 8 gray:- 2>/dev/null", &out), 0);
        EXPECT_EQ(out, Gray(smooth));
    }
}

// One source picture is rewritten by tiffcp in many ways, and each version must read back to the
// same pixels.
TEST(TiffPeers, LibtiffFilesOfEveryCompressionAndByteOrder) {
    if (!testsupport::haveProgram("tiffcp")) GTEST_SKIP() << "tiffcp is not installed";
    TempDir dir;
    Image img = imgtest::Pattern(401, 203, 0, 0);
    tagBASEIMGINFO info = img.info();
    const std::string source = dir.file("source.tif");
    ASSERT_EQ(ImageFileWrite(source.c_str(), &info), 0);
    // `-B` writes big-endian files, `lzw:2` adds horizontal differencing and `-r` sets the rows
    // per strip. With `-r 64` the 203 rows make three full strips and a last one of 11 rows, so
    // the reader also meets a short final strip.
    const char* const options[] = {"-c lzw",          "-c lzw:2",      "-c packbits",    "-B -c none",
                                   "-B -c lzw:2",     "-B -c packbits", "-c lzw -r 7",   "-c none -r 1",
                                   "-c packbits -s -r 64"};
    for (const char* option : options) {
        SCOPED_TRACE(option);
        const std::string theirs = dir.file("theirs.tif");
        std::string out;
        ASSERT_EQ(testsupport::run(std::string("tiffcp ") + option + " '" + source + "' '" + theirs + "' 2>&1", &out), 0)
            << out;
        ReadResult r;
        ASSERT_EQ(ImageFileRead(theirs.c_str(), &r.info), 0);
        EXPECT_EQ(r.info.width, 401u);
        EXPECT_EQ(r.info.height, 203u);
        EXPECT_EQ(Pixels(r), Gray(img));
    }
    // Tiles and separate planes are layouts this reader does not take.
    const std::string tiled = dir.file("tiled.tif");
    ASSERT_EQ(testsupport::run("tiffcp -t -w 64 -l 64 '" + source + "' '" + tiled + "' 2>&1"), 0);
    ReadResult t;
    // A tiled file carries tile offsets and tile byte counts in place of the strip tags, so the
    // reader reports a missing tag and not a special code for tiles.
    EXPECT_EQ(ImageFileRead(tiled.c_str(), &t.info), TIFF_E_TAGMISSING);
}

// libtiff's own LZW strips, whose strings run from single bytes (full noise, the table filling
// and starting again) through a few bytes (a camera-like gradient with faint noise) to hundreds
// (a flat picture), over narrow and wide rows so strings end inside rows, at their ends and
// across them, in strips of one row, of seven rows and of the whole image.
TEST(TiffPeers, LibtiffLzwStripsOfEveryStringLength) {
    if (!testsupport::haveProgram("tiffcp")) GTEST_SKIP() << "tiffcp is not installed";
    TempDir dir;
    struct Picture {
        uint32_t width, height;
        uint32_t noise;  // pixels vary by up to this much around a gradient; 256: all noise
    };
    // Two widths, each with full noise, faint noise and none. 13 pixels are short enough for a
    // string to span several rows; 1001 leave room for long strings within one row.
    const Picture pictures[] = {{13, 40, 256}, {13, 40, 3}, {13, 40, 0}, {1001, 37, 256}, {1001, 37, 5}, {1001, 37, 0}};
    for (const Picture& pic : pictures) {
        // Pattern only supplies an image of the right size; the loops below overwrite all its
        // pixels.
        Image img = imgtest::Pattern(pic.width, pic.height);
        // A fixed seed gives the same picture on every run, so a failure can be repeated.
        uint32_t seed = 99;
        for (uint32_t y = 0; y < pic.height; ++y)
            for (uint32_t x = 0; x < pic.width; ++x) {
                // A linear congruential generator that relies on unsigned wrap-around. Its low
                // bits repeat after short periods, so the wobble is taken from bit 16 upwards.
                seed = seed * 1103515245u + 12345u;
                // The test for 0 avoids a division by zero for the flat pictures. A noise of 3
                // gives wobbles of 0, 1 or 2.
                const uint32_t wobble = pic.noise ? (seed >> 16) % pic.noise : 0;
                // The sum wraps at 256. For x = 20, y = 5 and a wobble of 2 the pixel is 2 + 5 + 2
                // = 9. Without noise, nine neighbours at a time share a value, which lets LZW
                // build long strings.
                img.pixels[static_cast<size_t>(y) * img.pitch + x] = static_cast<uint8_t>(x / 9 + y + wobble);
            }
        tagBASEIMGINFO info = img.info();
        const std::string source = dir.file("source.tif");
        ASSERT_EQ(ImageFileWrite(source.c_str(), &info), 0);
        // 1000 rows exceed both heights, so the last option puts the whole picture into one strip.
        // Strips of 7 rows leave 5 rows over for height 40 and 2 for height 37.
        for (const char* option : {"-c lzw -r 1", "-c lzw -r 7", "-c lzw:2 -r 7", "-c lzw -r 1000"}) {
            SCOPED_TRACE(testing::Message() << pic.width << "x" << pic.height << " noise " << pic.noise << " "
                                            << option);
            const std::string theirs = dir.file("theirs.tif");
            std::string out;
            ASSERT_EQ(testsupport::run(std::string("tiffcp ") + option + " '" + source + "' '" + theirs + "' 2>&1",
                                       &out),
                      0)
                << out;
            ReadResult r;
            ASSERT_EQ(ImageFileRead(theirs.c_str(), &r.info), 0);
            EXPECT_EQ(Pixels(r), Gray(img));
        }
    }
}

// The Python script writes the TIFF files and, beside them, the raw bytes Pillow sees in each
// picture. The reader is checked against those bytes, so the expected values do not depend on our
// own code.
TEST(TiffPeers, PillowFilesOfEveryKind) {
    if (!imgtest::HavePillow()) GTEST_SKIP() << "Pillow is not installed";
    TempDir dir;
    // Pillow writes each kind; the script prints, per file, what the picture looks like in grey.
    const std::string program = R"PY(
import sys, os
from PIL import Image
out = sys.argv[1]
# Bilevel rows: row k has a white run of k, a black run of 2600 - k and white behind, so runs of
# every length from 0 to 2600 occur in both colours; the last rows are all white and all black.
from PIL import ImageDraw
w, h = 3000, 2603
bil = Image.new('1', (w, h), 1)
draw = ImageDraw.Draw(bil)
for k in range(2601):
    if 2600 - k > 0:
        draw.line([(k, k), (2599, k)], fill=0)
draw.line([(0, h - 1), (w - 1, h - 1)], fill=0)
for c in ('tiff_ccitt', 'group3', 'group4'):
    bil.save(os.path.join(out, 'bilevel_%s.tif' % c), compression=c)
open(os.path.join(out, 'bilevel.gray'), 'wb').write(bil.convert('L').tobytes())
bil.save(os.path.join(out, 'bilevel_raw.tif'))
# Grey, LZW and PackBits.
g = Image.linear_gradient('L').resize((300, 77)).rotate(17)
g.save(os.path.join(out, 'grey_lzw.tif'), compression='tiff_lzw')
g.save(os.path.join(out, 'grey_packbits.tif'), compression='packbits')
open(os.path.join(out, 'grey.gray'), 'wb').write(g.tobytes())
# Palette: grey entries in a shuffled order, and a few colours.
p = Image.new('P', (64, 20))
pal = []
for i in range(256):
    v = (i * 37) % 256
    pal += [v, v, v]
pal[0:3] = [255, 0, 0]
pal[3:6] = [10, 20, 30]
p.putpalette(pal)
pp = p.load()
for yy in range(20):
    for xx in range(64):
        pp[xx, yy] = (xx * 5 + yy * 11) % 256
p.save(os.path.join(out, 'palette.tif'))
open(os.path.join(out, 'palette.idx'), 'wb').write(p.tobytes())
# RGB, uncompressed and LZW.
rgb = Image.merge('RGB', (g, g.rotate(90), g.transpose(Image.FLIP_LEFT_RIGHT)))
rgb.save(os.path.join(out, 'rgb.tif'))
rgb.save(os.path.join(out, 'rgb_lzw.tif'), compression='tiff_lzw')
open(os.path.join(out, 'rgb.red'), 'wb').write(rgb.getchannel('R').tobytes())
)PY";
    std::string out;
    // The folder is passed on as the script's argument, so its output lands where the reads below
    // look for it. The script's messages are shown if it fails.
    ASSERT_EQ(imgtest::RunPython(dir, program, dir.path(), &out), 0) << out;

    const std::string bilevel = testsupport::readFile(dir.file("bilevel.gray"));
    // Row 100 is 100 white, 2500 black and 400 white pixels. Row 0 begins with black, which CCITT
    // codes as a white run of length 0. Runs beyond 2560 need more than one make-up code or a
    // make-up and a terminating code: the black last row of 3000 is 2560 + 384 + 56. The raw file
    // shows the same picture without that decoding.
    for (const char* name : {"bilevel_tiff_ccitt.tif", "bilevel_raw.tif"}) {
        SCOPED_TRACE(name);
        ReadResult r;
        ASSERT_EQ(ImageFileRead(dir.file(name).c_str(), &r.info), 0);
        EXPECT_EQ(r.info.bitsPerPixel, 1u);
        EXPECT_EQ(Pixels(r), bilevel);
    }
    // Group 3 and Group 4 are compressions of their own, apart from the row-by-row CCITT form
    // above, and the reader refuses them.
    for (const char* name : {"bilevel_group3.tif", "bilevel_group4.tif"}) {
        SCOPED_TRACE(name);
        ReadResult r;
        EXPECT_EQ(ImageFileRead(dir.file(name).c_str(), &r.info), TIFF_E_COMPRESSION);
        // After a refusal the caller gets no pixel buffer.
        EXPECT_EQ(r.info.pixels, nullptr);
    }
    const std::string grey = testsupport::readFile(dir.file("grey.gray"));
    for (const char* name : {"grey_lzw.tif", "grey_packbits.tif"}) {
        SCOPED_TRACE(name);
        ReadResult r;
        ASSERT_EQ(ImageFileRead(dir.file(name).c_str(), &r.info), 0);
        EXPECT_EQ(Pixels(r), grey);
    }
    {
        // Each index becomes the intensity of its colour: the mean of red, green and blue.
        const std::string idx = testsupport::readFile(dir.file("palette.idx"));
        std::string expect;
        for (char c : idx) {
            const uint8_t i = static_cast<uint8_t>(c);
            // The script set entry 0 to (255, 0, 0), whose mean is 85, and entry 1 to (10, 20,
            // 30), whose mean is 20. The others are grey with (i * 37) % 256, so index 7 gives 259
            // % 256 = 3.
            expect.push_back(static_cast<char>(i == 0 ? 85 : i == 1 ? 20 : (i * 37) % 256));
        }
        ReadResult r;
        ASSERT_EQ(ImageFileRead(dir.file("palette.tif").c_str(), &r.info), 0);
        EXPECT_EQ(Pixels(r), expect);
    }
    // For RGB files the expected pixel is the red sample alone, unlike palette colours, which are
    // averaged. The script builds the three channels from differently turned copies of the
    // gradient, so a mix-up of channels shows.
    const std::string red = testsupport::readFile(dir.file("rgb.red"));
    for (const char* name : {"rgb.tif", "rgb_lzw.tif"}) {
        SCOPED_TRACE(name);
        ReadResult r;
        ASSERT_EQ(ImageFileRead(dir.file(name).c_str(), &r.info), 0);
        // The depth reported is that of the file, 24 bits, although the comparison below has one
        // byte per pixel.
        EXPECT_EQ(r.info.bitsPerPixel, 24u);
        EXPECT_EQ(Pixels(r), red);
    }
}

TEST(TiffPeers, ImageMagickFourBitGreyAndPalette) {
    if (!testsupport::haveProgram("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    // 16 grey levels, 4 bits per sample: level k reads as k * 17.
    std::string levels;
    // Each row holds all 16 levels, shifted by one from the row above: row 0 starts with 0 and row
    // 1 with 17.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) levels.push_back(static_cast<char>(((x + y) % 16) * 17));
    // Raw grey bytes carry no header, which is why the size and depth are given to convert on its
    // command line.
    testsupport::writeFile(dir.file("levels.gray"), levels);
    const std::string grey4 = dir.file("grey4.tif");
    ASSERT_EQ(testsupport::run("/usr/bin/convert -size 16x4 -depth 8 gray:'" + dir.file("levels.gray") +
                               "' -depth 4 -compress none '" + grey4 + "'"),
              0);
    std::string out;
    testsupport::run("tiffinfo '" + grey4 + "' 2>&1", &out);
    // Makes sure convert really wrote 4 bits per sample; otherwise the reads below would not
    // exercise that depth.
    ASSERT_NE(out.find("Bits/Sample: 4"), std::string::npos) << out;
    ReadResult r;
    ASSERT_EQ(ImageFileRead(grey4.c_str(), &r.info), 0);
    EXPECT_EQ(r.info.bitsPerPixel, 4u);
    EXPECT_EQ(Pixels(r), levels);

    const std::string pal4 = dir.file("pal4.tif");
    ASSERT_EQ(testsupport::run("/usr/bin/convert -size 16x4 -depth 8 gray:'" + dir.file("levels.gray") +
                               "' -type Palette -depth 4 -compress lzw '" + pal4 + "'"),
              0);
    // Fetched only to be shown if one of the checks below fails.
    testsupport::run("tiffinfo '" + pal4 + "' 2>&1", &out);
    ReadResult p;
    ASSERT_EQ(ImageFileRead(pal4.c_str(), &p.info), 0) << out;
    // The palette's colours are all greys, so the mean of red, green and blue is the level itself
    // and the same bytes are expected as for the grey file.
    EXPECT_EQ(Pixels(p), levels) << out;
}

// A save over a link planted under the name replaces the link with the image; the file the link
// points to keeps its bytes.
TEST(ImageWriters, ASaveOverAPlantedLinkLeavesItsTargetUntouched) {
    TempDir dir;
    Image img = imgtest::Pattern(16, 8);
    const std::string target = dir.file("victim.txt");
    testsupport::writeFile(target, "precious");
    for (const char* name : {"saved.tif", "saved.bmp"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        // symlink fails if the name is taken, so each writer gets a name of its own in the fresh
        // folder.
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        tagBASEIMGINFO info = img.info();
        EXPECT_GE(ImageFileWrite(path.c_str(), &info), 0);
        EXPECT_EQ(testsupport::readFile(target), "precious");
        struct stat st;
        // lstat looks at the name itself. stat would follow a link and report the target, a
        // regular file, so the check would pass even if the link were still there.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        tagBASEIMGINFO back{};
        ASSERT_GE(ImageFileRead(path.c_str(), &back), 0);
        EXPECT_EQ(back.width, img.width);
        EXPECT_EQ(back.height, img.height);
        // `back` is a plain structure, so the buffer the reader allocated has to be freed here.
        std::free(back.pixels);
    }
}

// An image save the file system stops part way (here: past the process's file size limit, as on
// a full disk) fails with the write code and leaves an older image of that name as it was, or no
// file where there was none, and nothing beside it.
TEST(ImageWriters, AFailedSaveLeavesTheOlderImageAsItWas) {
    TempDir dir;
    Image older = imgtest::Pattern(40, 30);
    // Noise, because LZW cannot shrink it much: the 307200 pixels stay above the 64 KiB limit in
    // compressed form too, while the 1200 pixels of the older image are far below it.
    Image newer = imgtest::Pattern(640, 480, 0, 1);
    const struct {
        const char* name;
        int compression;  // 0: ImageFileWrite
        bool olderThere;
    } cases[] = {{"shot.bmp", 0, true}, {"shot.tif", 0, true}, {"lzw.tif", 5, true}, {"fresh.bmp", 0, false},
                 {"fresh.tif", 0, false}};
    // The names that should be in the folder. It grows over the cases because they share one
    // folder, and the images of earlier cases stay in it.
    std::set<std::string> kept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        std::string before;
        if (c.olderThere) {
            tagBASEIMGINFO info = older.info();
            ASSERT_EQ(ImageFileWrite(path.c_str(), &info), 0);
            before = testsupport::readFile(path);
        }
        tagBASEIMGINFO info = newer.info();
        {
            // The block ends the life of `limit` before the files are examined and before the next
            // case saves its older image.
            testsupport::FileSizeLimit limit(64 * 1024);
            // Without a working limit the save would simply succeed and the checks below would
            // fail for the wrong reason.
            ASSERT_TRUE(limit.active());
            // LZW needs the direct call, since ImageFileWrite stores TIFF files uncompressed.
            EXPECT_EQ(c.compression ? TiffFileWrite(path.c_str(), &info, c.compression, 1)
                                    : ImageFileWrite(path.c_str(), &info),
                      IMG_E_WRITE);
        }
        if (c.olderThere) {
            const std::string after = testsupport::readFile(path);
            EXPECT_EQ(after.size(), before.size());
            // Compared inside EXPECT_TRUE so that a mismatch does not print both files' bytes; the
            // size check above already gives readable numbers.
            EXPECT_TRUE(after == before) << "the older image's bytes";
            ReadResult r;
            ASSERT_EQ(ImageFileRead(path.c_str(), &r.info), 0);
            EXPECT_EQ(r.info.width, older.width);
        } else {
            EXPECT_FALSE(Exists(path));
        }
        if (c.olderThere) kept.insert(c.name);
        // Listing the whole folder also catches leftovers under names the test does not know, such
        // as a partly written temporary file. For the two fresh cases exactly the three older
        // images may be there.
        std::set<std::string> there;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) there.insert(e.path().filename().string());
        EXPECT_EQ(there, kept) << "only the images written before";
    }
}
