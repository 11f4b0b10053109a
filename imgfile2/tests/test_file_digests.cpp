// The bytes of written files and the pixels read back, pinned by digests taken from the writer
// and readers as they were checked in: a faster codec must give the same files and images.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "imgtest.h"

using imgtest::Image;
using imgtest::ReadResult;
using testsupport::TempDir;

namespace {

// 64-bit FNV-1a, in hex.
std::string Digest(const void* data, size_t n) {
    uint64_t h = 1469598103934665603ull;
    // Reading through unsigned char matters: a signed 0x80 would be sign-extended and flip the
    // upper 56 bits of h in the xor.
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    // Holds sixteen hex digits and the terminator. The zero padding keeps small values at full
    // width, as the pinned "0dce73a8cfe06b06" needs.
    char out[17];
    std::snprintf(out, sizeof out, "%016" PRIx64, h);
    return out;
}

// TiffDefault goes through ImageFileWrite, which is told the format by nothing but the .tif name,
// while Tiff calls TiffFileWrite with the compression and predictor of its row.
enum class Format { Bmp, TiffDefault, Tiff };
enum class Palette { Grey, Colours16, Colours256 };

struct FileCase {
    const char* name;
    Format format;
    uint32_t width, height, pitch;
    int kind;  // imgtest::Pattern: 0 gradient, 1 noise
    uint32_t bits;
    int compression, predictor;
    Palette palette;
    const char* fileDigest;
    const char* readDigest;  // of the rows read back (pitch bytes each)
};

// Each index gets its own colour: entry 1 becomes 7, 254, 91, 0. The product i * 7 wraps in its
// byte from entry 37 on, where 259 becomes 3. Grey also yields 256 entries here, but the test
// never attaches them.
ImgPalette MakePalette(Palette p) {
    ImgPalette pal;
    pal.entryCount = p == Palette::Colours16 ? 16 : 256;
    for (int i = 0; i < pal.entryCount; ++i)
        pal.entries[i] = ImgPaletteEntry{static_cast<BYTE>(i * 7), static_cast<BYTE>(255 - i),
                                         static_cast<BYTE>(i ^ 0x5A), 0};
    return pal;
}

// The same 640 x 480 noise is written as a 16-colour BMP, an uncompressed TIFF and an LZW TIFF,
// and all three rows carry the read digest dfc355bce8e7a53c: the pixels must come back alike
// whichever codec carried them.
const FileCase kCases[] = {
    {"bmp 1x1", Format::Bmp, 1, 1, 0, 0, 8, 0, 0, Palette::Grey,
     "eda674b48caef120", "315446a086a23133"},
    {"bmp 17x5 padded rows, wide pitch", Format::Bmp, 17, 5, 24, 0, 8, 0, 0, Palette::Grey,
     "37c37593115304cb", "fa3e3cda02f2a950"},
    {"bmp 640x480 16 colours", Format::Bmp, 640, 480, 0, 1, 8, 0, 0, Palette::Colours16,
     "272768669b4aa89d", "dfc355bce8e7a53c"},
    {"bmp 1283x1029 256 colours", Format::Bmp, 1283, 1029, 0, 0, 8, 0, 0, Palette::Colours256,
     "cdb9c3e5b1e7eb21", "796e5e726a610ca3"},
    {"tif default 33x9", Format::TiffDefault, 33, 9, 40, 0, 8, 0, 0, Palette::Grey,
     "b2919cd4514749d3", "3c70302bbbbc469d"},
    {"tif none 640x480", Format::Tiff, 640, 480, 0, 1, 8, 1, 1, Palette::Grey,
     "e6dc24f515a882e3", "dfc355bce8e7a53c"},
    {"tif lzw 1x1", Format::Tiff, 1, 1, 0, 0, 8, 5, 1, Palette::Grey,
     "1a98f34cf8cb6b00", "44bd2bd473ccf799"},
    {"tif lzw 17x5", Format::Tiff, 17, 5, 0, 0, 8, 5, 1, Palette::Grey,
     "c6ae1a5aaa73abd6", "331c649c3bb114a0"},
    {"tif lzw 640x480 gradient", Format::Tiff, 640, 480, 0, 0, 8, 5, 1, Palette::Grey,
     "4c5fd67f8269e463", "27af5e1b20882483"},
    {"tif lzw 640x480 noise", Format::Tiff, 640, 480, 0, 1, 8, 5, 1, Palette::Grey,
     "558351fa17a077e2", "dfc355bce8e7a53c"},
    {"tif lzw 1280x1024 noise, predictor", Format::Tiff, 1280, 1024, 0, 1, 8, 5, 2, Palette::Grey,
     "a9aa0fd0bd744f06", "d32fb87619c24d9b"},
    {"tif lzw 3001x7 gradient, predictor", Format::Tiff, 3001, 7, 0, 0, 8, 5, 2, Palette::Grey,
     "91fcf39b96556f13", "bd7c187f3013e1b2"},
    {"tif lzw 4-bit 99x77", Format::Tiff, 99, 77, 0, 1, 4, 5, 1, Palette::Grey,
     "e358d15bb288f918", "bed6843c5779edf7"},
    {"tif lzw 1-bit 301x50, predictor", Format::Tiff, 301, 50, 0, 0, 1, 5, 2, Palette::Grey,
     "8bf5fcd8d35ff8c0", "95b0af18938f495b"},
    {"tif none 2-bit 45x3", Format::Tiff, 45, 3, 0, 1, 2, 1, 1, Palette::Grey,
     "0dce73a8cfe06b06", "1bb8f1b1258c84d2"},
};

TEST(ImageFileDigests, WrittenFilesAndImagesReadBackStayTheSame) {
    TempDir dir;
    int n = 0;
    for (const FileCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Image img = imgtest::Pattern(c.width, c.height, c.pitch, c.kind);
        tagBASEIMGINFO info = img.info(c.bits);
        // Declared outside the if because info.palette keeps a pointer to it, which must stay
        // valid until the write below is done.
        ImgPalette pal = MakePalette(c.palette);
        if (c.palette != Palette::Grey) info.palette = &pal;
        const std::string path = dir.file("f" + std::to_string(n++) + (c.format == Format::Bmp ? ".bmp" : ".tif"));
        const long hr = c.format == Format::Tiff ? TiffFileWrite(path.c_str(), &info, c.compression, c.predictor)
                                                 : ImageFileWrite(path.c_str(), &info);
        // A failed write or read ends the whole test and skips the later cases; a wrong digest is
        // only recorded and the loop goes on.
        ASSERT_EQ(hr, 0);
        const std::string file = testsupport::readFile(path);
        EXPECT_EQ(Digest(file.data(), file.size()), c.fileDigest);
        ReadResult r;
        ASSERT_EQ(ImageFileRead(path.c_str(), &r.info), 0);
        EXPECT_EQ(r.info.width, c.width);
        EXPECT_EQ(r.info.height, c.height);
        // Widening the pitch first keeps the product out of 32-bit arithmetic. Bytes between the
        // width and the pitch are hashed too, so a reader must fill them the same way each time.
        EXPECT_EQ(Digest(r.info.pixels, static_cast<size_t>(r.info.pitch) * r.info.height), c.readDigest);
    }
}

}  // namespace
