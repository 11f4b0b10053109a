// BMP files and the image file entry points.
#include <sys/stat.h>

#include <cstring>

#include "imgtest.h"

using imgtest::Image;
using imgtest::LE16;
using imgtest::LE32;
using imgtest::ReadResult;
using testsupport::TempDir;

// Each name is written and then read back, so both directions must agree on which extensions
// count.
TEST(ImageFileNames, ExtensionChoosesTheFormat) {
    TempDir dir;
    Image img = imgtest::Pattern(5, 4);
    tagBASEIMGINFO info = img.info();
    struct Case {
        std::string name;
        long expect;
        const char* magic;  // first bytes of the file, or null when none may be made
    };
    // "d.tiff" shows that the whole ending must match and not just its first four characters, and
    // "folder.tif/name" that an ending on a folder does not count.
    const Case cases[] = {
        {"a.Tif", 0, "II"},
        {"b.bmp", 0, "BM"},
        {"c.BMP", 0, "BM"},
        {"d.tiff", E_UNEXPECTED, nullptr},
        {"noextension", E_UNEXPECTED, nullptr},
        {"folder.tif/name", E_UNEXPECTED, nullptr},
        {"e.png", E_UNEXPECTED, nullptr},
    };
    // The folder has to exist, or the write into it could fail for lack of a directory and not
    // because of the name.
    ASSERT_EQ(mkdir(dir.file("folder.tif").c_str(), 0700), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        EXPECT_EQ(ImageFileWrite(path.c_str(), &info), c.expect);
        struct stat st;
        if (c.magic) {
            EXPECT_EQ(testsupport::readFile(path).substr(0, 2), c.magic);
        } else {
            // A refused name must leave no file behind, not even an empty one.
            EXPECT_NE(stat(path.c_str(), &st), 0);
        }
        ReadResult r;
        // No file exists under the refused names, yet the result is E_UNEXPECTED and not
        // IMG_E_FILENOTFOUND: the name is judged before the file is looked for.
        EXPECT_EQ(ImageFileRead(path.c_str(), &r.info), c.magic ? 0 : E_UNEXPECTED);
    }
    // Compression 1 and predictor 1 are valid values, which leaves the name as the only reason for
    // refusal.
    EXPECT_EQ(TiffFileWrite(dir.file("x.bmp").c_str(), &info, 1, 1), E_UNEXPECTED);
}

TEST(ImageFileNames, NullArgumentsAreRefused) {
    Image img = imgtest::Pattern(2, 2);
    tagBASEIMGINFO info = img.info();
    tagBASEIMGINFO out{};
    os_buffer buffer;
    EXPECT_EQ(ImageFileRead(nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(ImageFileRead("x.bmp", nullptr), E_INVALIDARG);
    EXPECT_EQ(ImageFileWrite(static_cast<const char*>(nullptr), &info), E_INVALIDARG);
    EXPECT_EQ(ImageFileWrite("x.bmp", nullptr), E_INVALIDARG);
    EXPECT_EQ(ImageFileWrite(&buffer, IMGDEF_BMP, nullptr), E_INVALIDARG);
    EXPECT_EQ(TiffFileWrite(nullptr, &info, 1, 1), E_INVALIDARG);
    EXPECT_EQ(ImageFileReadIntoSize(nullptr, &out, nullptr, 4, 4), E_INVALIDARG);
    // No x.bmp is created here. The size check comes before the read, so a zero width or negative
    // height gives E_INVALIDARG whether or not the file exists.
    EXPECT_EQ(ImageFileReadIntoSize("x.bmp", &out, nullptr, 0, 4), E_INVALIDARG);
    EXPECT_EQ(ImageFileReadIntoSize("x.bmp", &out, nullptr, 4, -1), E_INVALIDARG);
    // A descriptor without pixels has nothing to write.
    tagBASEIMGINFO empty = info;
    // Only the pointer is cleared; width, height and dataSize still describe a 2x2 image, so the
    // refusal must come from the missing pixels.
    empty.pixels = nullptr;
    TempDir dir;
    EXPECT_EQ(ImageFileWrite(dir.file("n.bmp").c_str(), &empty), E_INVALIDARG);
    EXPECT_EQ(ImageFileWrite(dir.file("n.tif").c_str(), &empty), E_INVALIDARG);
    ReadResult missing;
    // With valid names the failure comes from opening the file, and both formats report it with
    // the same code.
    EXPECT_EQ(ImageFileRead(dir.file("missing.bmp").c_str(), &missing.info), IMG_E_FILENOTFOUND);
    EXPECT_EQ(ImageFileRead(dir.file("missing.tif").c_str(), &missing.info), IMG_E_FILENOTFOUND);
}

TEST(BmpFiles, ThreeByTwoLayoutAndReadBack) {
    TempDir dir;
    Image img = imgtest::Pattern(3, 2, 8);  // pitch wider than the row
    const std::string path = dir.file("small.bmp");
    tagBASEIMGINFO info = img.info();
    // Kept to show that writing changes nothing in the caller's descriptor.
    const tagBASEIMGINFO before = info;
    ASSERT_EQ(ImageFileWrite(path.c_str(), &info), 0);
    EXPECT_EQ(std::memcmp(&before, &info, sizeof info), 0);
    const std::string f = testsupport::readFile(path);
    // 14 bytes of file header, 40 of information header, 256 * 4 = 1024 of colour table and two
    // rows of 4 bytes make 1086. The pixels therefore start at 1086 - 8 = 1078.
    ASSERT_EQ(f.size(), 1086u);
    EXPECT_EQ(f.substr(0, 2), "BM");
    EXPECT_EQ(LE32(f, 2), 1086u);
    EXPECT_EQ(LE32(f, 10), 1078u);
    EXPECT_EQ(LE32(f, 14), 40u);
    EXPECT_EQ(LE32(f, 18), 3u);
    EXPECT_EQ(LE32(f, 22), 2u);
    EXPECT_EQ(LE16(f, 26), 1u);
    EXPECT_EQ(LE16(f, 28), 8u);
    EXPECT_EQ(LE32(f, 30), 0u);
    // The image size counts padded rows, 2 * 4 = 8, and not the six pixels.
    EXPECT_EQ(LE32(f, 34), 8u);
    EXPECT_EQ(LE32(f, 46), 256u);
    // Steps of 51 visit entries 0, 51, 102, 153, 204 and 255, which includes both ends of the
    // table.
    for (int i = 0; i < 256; i += 51) {  // grey colour table: blue, green, red, 0
        EXPECT_EQ(static_cast<uint8_t>(f[54 + 4 * i]), i);
        EXPECT_EQ(static_cast<uint8_t>(f[54 + 4 * i + 2]), i);
        EXPECT_EQ(static_cast<uint8_t>(f[54 + 4 * i + 3]), 0);
    }
    // Bottom row first, three pixels and one zero byte each.
    const std::string rows = f.substr(1078);
    // The pattern gives row 0 as 0, 3, 6 and row 1 as 5, 8, 11, so the file must hold 5 8 11 0 and
    // then 0 3 6 0. In memory the byte after each third pixel is 0xEE, so a writer copying four
    // bytes from the source row would fail here.
    const std::string expect = {static_cast<char>(img.at(0, 1)), static_cast<char>(img.at(1, 1)),
                                static_cast<char>(img.at(2, 1)), 0,
                                static_cast<char>(img.at(0, 0)), static_cast<char>(img.at(1, 0)),
                                static_cast<char>(img.at(2, 0)), 0};
    EXPECT_EQ(rows, expect);

    ReadResult r;
    ASSERT_EQ(ImageFileRead(path.c_str(), &r.info), 0);
    EXPECT_EQ(r.info.width, 3u);
    EXPECT_EQ(r.info.height, 2u);
    // The pitch of 8 used for writing is not stored in the file; the reader returns its own padded
    // row length of 4.
    EXPECT_EQ(r.info.pitch, 4u);
    EXPECT_EQ(r.info.dataSize, 8u);
    EXPECT_EQ(r.info.bitsPerPixel, 8u);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(r.at(x, y), img.at(x, y));
}

TEST(BmpFiles, OwnPaletteBecomesTheColourTable) {
    TempDir dir;
    Image img = imgtest::Pattern(4, 4);
    ImgPalette pal;
    pal.entryCount = 16;
    // The three channels differ, so a swapped order shows: entry 3 has red 48, green 3 and blue 7,
    // and must appear in the file as 7, 3, 48.
    for (int i = 0; i < 16; ++i) pal.entries[i] = ImgPaletteEntry{static_cast<BYTE>(i * 16), static_cast<BYTE>(i), 7, 0};
    tagBASEIMGINFO info = img.info();
    info.palette = &pal;
    const std::string path = dir.file("pal.bmp");
    ASSERT_EQ(ImageFileWrite(path.c_str(), &info), 0);
    const std::string f = testsupport::readFile(path);
    // The table shrinks with the palette: 16 entries take 64 bytes, so the pixels start at 118 and
    // not at 1078.
    EXPECT_EQ(LE32(f, 10), 54u + 64u);
    EXPECT_EQ(LE32(f, 46), 16u);
    EXPECT_EQ(f.size(), 54u + 64u + 16u);
    EXPECT_EQ(static_cast<uint8_t>(f[54 + 4 * 3]), 7);      // blue
    EXPECT_EQ(static_cast<uint8_t>(f[54 + 4 * 3 + 1]), 3);  // green
    EXPECT_EQ(static_cast<uint8_t>(f[54 + 4 * 3 + 2]), 48); // red
    // An empty palette is an error and is not replaced by the grey one; only a null palette
    // pointer selects that.
    pal.entryCount = 0;
    EXPECT_EQ(ImageFileWrite(path.c_str(), &info), E_INVALIDARG);
}

TEST(BmpFiles, BufferWritesMatchFileWrites) {
    TempDir dir;
    Image img = imgtest::Pattern(13, 7, 16);
    tagBASEIMGINFO info = img.info();
    for (int kind : {IMGDEF_BMP, IMGDEF_TIFF}) {
        SCOPED_TRACE(kind);
        const std::string path = dir.file(kind == IMGDEF_BMP ? "f.bmp" : "f.tif");
        ASSERT_EQ(ImageFileWrite(path.c_str(), &info), 0);
        // The buffer already holds six bytes and stands at its end, so the image has to be added
        // behind them without disturbing them.
        os_buffer buffer("prefix", 6);
        ASSERT_EQ(buffer.seek(0, 2), 6);
        ASSERT_EQ(ImageFileWrite(&buffer, kind, &info), 0);
        EXPECT_EQ(buffer.tell(), buffer.size());
        // Equality with the file also means that offsets inside the image data count from the
        // start of the image and not of the buffer: the BMP still says 1078 although it begins at
        // byte 6.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()),
                  "prefix" + testsupport::readFile(path));
    }
    os_buffer untouched;
    // Kind 2 is neither format, and the refusal must come before anything is written.
    EXPECT_EQ(ImageFileWrite(&untouched, 2, &info), E_UNEXPECTED);
    EXPECT_EQ(untouched.size(), 0u);
}

TEST(BmpFiles, ReadIntoSizeCutsAndPads) {
    TempDir dir;
    Image img = imgtest::Pattern(4, 4);
    tagBASEIMGINFO info = img.info();
    for (const char* name : {"four.bmp", "four.tif"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        ASSERT_EQ(ImageFileWrite(path.c_str(), &info), 0);
        ReadResult r;
        // One call tests both directions: the height is cut from 4 to 2 while the width is padded
        // from 4 to 8. The target row is (64 + 31) / 32 * 4 = 8 bytes, which gives 16 in all.
        ASSERT_EQ(ImageFileReadIntoSize(path.c_str(), &r.info, nullptr, 8, 2), 0);
        EXPECT_EQ(r.info.width, 8u);
        EXPECT_EQ(r.info.height, 2u);
        EXPECT_EQ(r.info.pitch, 8u);
        EXPECT_EQ(r.info.dataSize, 16u);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(r.at(x, y), x < 4 ? img.at(x, y) : 0) << x << "," << y;
    }
    // A TIFF image whose width is no multiple of 4 into the same size and into caller memory:
    // rows follow the file's pitch, the target rows are padded.
    Image odd = imgtest::Pattern(5, 3);
    tagBASEIMGINFO oddInfo = odd.info();
    const std::string path = dir.file("odd.tif");
    ASSERT_EQ(ImageFileWrite(path.c_str(), &oddInfo), 0);
    // Filled with 0xAA so that padding bytes the call leaves alone differ from padding it sets to
    // zero.
    std::vector<uint8_t> dst(8 * 3, 0xAA);
    // A plain descriptor and not a ReadResult, whose destructor would call free on memory that
    // belongs to the vector.
    tagBASEIMGINFO got{};
    ASSERT_EQ(ImageFileReadIntoSize(path.c_str(), &got, dst.data(), 5, 3), 0);
    EXPECT_EQ(got.pixels, dst.data());
    EXPECT_EQ(got.pitch, 8u);
    // Source rows lie 5 bytes apart and target rows 8. Copying the data as one block would shift
    // row 1 by three bytes.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(dst[y * 8 + x], x < 5 ? odd.at(x, y) : 0);
    // Taller than the file: the missing rows are zero.
    ReadResult tall;
    // Rows 0 to 2 come from the file and rows 3 and 4 have no source, so the checks take the last
    // real row and the last missing one.
    ASSERT_EQ(ImageFileReadIntoSize(path.c_str(), &tall.info, nullptr, 5, 5), 0);
    for (uint32_t x = 0; x < 5; ++x) {
        EXPECT_EQ(tall.at(x, 2), odd.at(x, 2));
        EXPECT_EQ(tall.at(x, 4), 0);
    }
}

namespace {

// A BMP file made by hand: header fields, then `rows` bytes of pixel data.
std::string MakeBmp(int32_t width, int32_t height, uint16_t planes, uint16_t bits, uint32_t compression,
                    uint32_t offBits, size_t pixelBytes) {
    // Room for the two headers, 14 + 40 bytes. Fields not set below stay zero, among them the file
    // size at 2 and the image size at 34.
    std::string f(54, '\0');
    // Stores the low byte first, as BMP fields are laid out; put32 builds on it and writes the low
    // half first.
    auto put16 = [&](size_t at, uint16_t v) { f[at] = static_cast<char>(v); f[at + 1] = static_cast<char>(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, static_cast<uint16_t>(v)); put16(at + 2, static_cast<uint16_t>(v >> 16)); };
    f[0] = 'B';
    f[1] = 'M';
    put32(10, offBits);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    put16(26, planes);
    put16(28, bits);
    put32(30, compression);
    // Fills the gap up to the pixels with a zeroed colour table. The upper bound keeps the case
    // that claims offset 0xFFFFFFF0 from allocating almost 4 GB here.
    if (offBits > 54 && offBits <= 1078) f.resize(offBits, '\0');
    f.append(pixelBytes, '\x11');
    return f;
}

}  // namespace

TEST(BmpFiles, DamagedAndForeignFilesGiveTheirCodes) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string bytes;
        long expect;
    };
    // Most cases are right except for one thing, so that the code points at its cause. The 24-bit
    // file has all 16 bytes of its two 8-byte rows, while "rows missing" needs 3 * 4 = 12 bytes
    // and has 8. The huge size must end as a short read and not as a failed allocation.
    const Case cases[] = {
        {"empty file", "", IMG_E_READ},
        {"not BM", "PK" + std::string(100, '\0'), IMG_E_NOTBMP},
        {"cut in the header", "BM" + std::string(20, '\0'), IMG_E_READ},
        {"24 bits per pixel", MakeBmp(2, 2, 1, 24, 0, 54, 16), IMG_E_BMPFORMAT},
        {"two planes", MakeBmp(2, 2, 2, 8, 0, 1078, 8), IMG_E_BMPFORMAT},
        {"top row first", MakeBmp(4, -2, 1, 8, 0, 1078, 8), IMG_E_BMPFORMAT},
        {"run-length coded", MakeBmp(4, 2, 1, 8, 1, 1078, 8), IMG_E_BMPFORMAT},
        {"zero width", MakeBmp(0, 2, 1, 8, 0, 1078, 8), IMG_E_BMPFORMAT},
        {"rows missing", MakeBmp(4, 3, 1, 8, 0, 1078, 8), IMG_E_READ},
        {"pixel offset past the end", MakeBmp(4, 2, 1, 8, 0, 0xFFFFFFF0u, 0), IMG_E_READ},
        {"huge size claimed", MakeBmp(0x7FFFFFFF, 0x7FFFFFFF, 1, 8, 0, 1078, 8), IMG_E_READ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("bad.bmp");
        testsupport::writeFile(path, c.bytes);
        ReadResult r;
        EXPECT_EQ(ImageFileRead(path.c_str(), &r.info), c.expect);
        // A failed read hands out nothing: the descriptor stays zeroed, which also lets the
        // destructor of r free a null pointer.
        EXPECT_EQ(r.info.pixels, nullptr);
        EXPECT_EQ(r.info.width, 0u);
    }
}

TEST(BmpPeers, ImageMagickAndPillowReadOurPixels) {
    const bool magick = testsupport::haveProgram("identify") && testsupport::haveProgram("/usr/bin/convert");
    // One peer is enough to run the test; each is then used only if it is present.
    if (!magick && !imgtest::HavePillow()) GTEST_SKIP() << "neither ImageMagick nor Pillow is installed";
    TempDir dir;
    // Width 37 needs three padding bytes per row in the file, and noise makes a shifted or swapped
    // row show up.
    Image img = imgtest::Pattern(37, 11, 40, 1);
    tagBASEIMGINFO info = img.info();
    const std::string path = dir.file("ours.bmp");
    ASSERT_EQ(ImageFileWrite(path.c_str(), &info), 0);
    std::string expect;
    // Peers deliver rows top first and without padding, so 37 bytes per row are collected and the
    // rest of the 40-byte pitch is left out.
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) expect.push_back(static_cast<char>(img.at(x, y)));
    if (magick) {
        std::string out;
        ASSERT_EQ(testsupport::run("identify -format '%w %h %[bit-depth]' '" + path + "'", &out), 0);
        EXPECT_EQ(out, "37 11 8");
        ASSERT_EQ(testsupport::run("/usr/bin/convert '" + path + "' -depth 8 gray:-", &out), 0);
        EXPECT_EQ(out, expect);
    }
    if (imgtest::HavePillow()) { EXPECT_EQ(imgtest::PillowPixels(path), expect); }
}

TEST(BmpPeers, ImageMagickFilesAreReadOrRefused) {
    if (!testsupport::haveProgram("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    // A grey picture of 256 levels as an 8-bit palette BMP: read, the palette indices as pixels.
    const std::string grey = dir.file("grey.bmp");
    // The gradient runs over 256 rows and so uses up to 256 grey levels, more than a 4-bit palette
    // can hold.
    ASSERT_EQ(testsupport::run("/usr/bin/convert -size 19x256 gradient:black-white -colorspace gray -type Palette "
                               "-depth 8 -compress none BMP3:'" + grey + "'"),
              0);
    std::string expect;
    ASSERT_EQ(testsupport::run("/usr/bin/convert '" + grey + "' -depth 8 gray:-", &expect), 0);
    ASSERT_EQ(expect.size(), 19u * 256u);
    ReadResult r;
    const std::string f = testsupport::readFile(grey);
    // Checks the peer's output first, so that a different depth chosen by ImageMagick is not
    // mistaken for a fault of the reader.
    ASSERT_EQ(LE16(f, 28), 8) << "ImageMagick did not write an 8-bit BMP";
    ASSERT_EQ(ImageFileRead(grey.c_str(), &r.info), 0);
    ASSERT_EQ(r.info.width, 19u);
    ASSERT_EQ(r.info.height, 256u);
    // Palette indices: map them through the file's colour table to compare grey levels.
    const uint32_t offTable = 14 + LE32(f, 14);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 19; ++x) {
            const uint8_t index = r.at(x, y);
            // Entries are stored blue, green, red, so + 2 picks red; in a grey table the three are
            // equal.
            EXPECT_EQ(static_cast<uint8_t>(f[offTable + 4 * index + 2]), static_cast<uint8_t>(expect[y * 19 + x]));
        }
    // Few colours give a 4-bit BMP, and colour a 24-bit one: both refused.
    const std::string four = dir.file("four.bmp");
    // Seven rows give at most seven grey levels, which fit a 4-bit palette. The depth is confirmed
    // from the file before the refusal is tested.
    ASSERT_EQ(testsupport::run("/usr/bin/convert -size 19x7 gradient:black-white -colorspace gray -type Palette "
                               "BMP3:'" + four + "'"),
              0);
    ASSERT_EQ(LE16(testsupport::readFile(four), 28), 4);
    ReadResult f4;
    EXPECT_EQ(ImageFileRead(four.c_str(), &f4.info), IMG_E_BMPFORMAT);
    // Its run-length coded form: refused.
    const std::string rle = dir.file("rle.bmp");
    ASSERT_EQ(testsupport::run("/usr/bin/convert '" + grey + "' -compress RLE BMP3:'" + rle + "'"), 0);
    // Offset 30 holds the compression field, where 1 means 8-bit run-length coding. Without this
    // check an uncompressed file would make the refusal below meaningless.
    ASSERT_EQ(LE32(testsupport::readFile(rle), 30), 1u);
    ReadResult fr;
    EXPECT_EQ(ImageFileRead(rle.c_str(), &fr.info), IMG_E_BMPFORMAT);
    // 24-bit colour: refused.
    const std::string colour = dir.file("colour.bmp");
    ASSERT_EQ(testsupport::run("/usr/bin/convert -size 8x8 xc:red -type TrueColor BMP3:'" + colour + "'"), 0);
    ReadResult c;
    EXPECT_EQ(ImageFileRead(colour.c_str(), &c.info), IMG_E_BMPFORMAT);
    EXPECT_EQ(c.info.pixels, nullptr);
}

// Tall pictures go out in several gathered calls: every row lands once, bottom row first, padded
// with zeros, whatever the row count and padding (heights around the pieces one call takes), and
// read back the same, into memory and into a file alike.
TEST(BmpFiles, TallPicturesAreWrittenAndReadRowByRow) {
    TempDir dir;
    // Heights lie just below, at and above the 1024 pieces of one call. Rows of width 8 need no
    // padding, so 1024 of them are 1024 pieces; at width 5, counting pixels and padding
    // separately, 512 rows reach the same number. A pitch of 0 means the width itself.
    const struct {
        uint32_t width, height, pitch;
    } cases[] = {{8, 1023, 0}, {8, 1024, 0}, {8, 1025, 0}, {8, 2049, 12}, {5, 511, 0}, {5, 512, 0}, {5, 513, 0},
                 {3, 1500, 7}, {1, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Image img = imgtest::Pattern(c.width, c.height, c.pitch, 1);
        tagBASEIMGINFO info = img.info();
        // Worked out apart from PaddedRow, so that a mistake there would show: 5 gives 8 / 4 * 4 =
        // 8, and 8 stays 8.
        const uint32_t row = (c.width + 3) / 4 * 4;
        std::string expect = "BM";
        auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) expect.push_back(static_cast<char>(v >> (8 * i)));
        };
        // The whole file is built by hand from here on, field by field in file order: size,
        // reserved words, pixel offset, then the information header.
        put32(1078 + row * c.height);
        put32(0);
        put32(1078);
        put32(40);
        put32(c.width);
        put32(c.height);
        // Two 16-bit fields in one call: one plane in the low half and 8 bits per pixel in the
        // high half, giving the bytes 01 00 08 00.
        put32(1 | (8u << 16));
        put32(0);
        put32(row * c.height);
        put32(0);
        put32(0);
        put32(256);
        put32(0);
        // Each grey entry is blue, green, red and a zero byte; i = 2 gives 02 02 02 00.
        for (uint32_t i = 0; i < 256; ++i) put32(i | (i << 8) | (i << 16));
        // Counts down from the last row to row 0. Testing before the decrement takes effect lets
        // an unsigned y stop at zero.
        for (uint32_t y = c.height; y-- > 0;) {
            for (uint32_t x = 0; x < c.width; ++x) expect.push_back(static_cast<char>(img.at(x, y)));
            expect.append(row - c.width, '\0');
        }
        const std::string path = dir.file("tall.bmp");
        ASSERT_EQ(ImageFileWrite(path.c_str(), &info), 0);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
        EXPECT_TRUE(testsupport::readFile(path) == expect);
        os_buffer buffer;
        ASSERT_EQ(ImageFileWrite(&buffer, IMGDEF_BMP, &info), 0);
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()) == expect);

        ReadResult r;
        ASSERT_EQ(ImageFileRead(path.c_str(), &r.info), 0);
        ASSERT_EQ(r.info.pitch, row);
        ASSERT_EQ(r.info.dataSize, row * c.height);
        std::string rows(reinterpret_cast<const char*>(r.info.pixels), r.info.dataSize), topDown;
        // Turns the expected file upside down: row y of the image is stored at 1078 + (height - 1
        // - y) * row, so with 1023 rows of 8 bytes row 0 starts at 9254.
        for (uint32_t y = 0; y < c.height; ++y) topDown += expect.substr(1078 + (c.height - 1 - y) * row, row);
        EXPECT_TRUE(rows == topDown) << "the rows read back, top row first, with their padding";
    }
}
