// Helpers of the image file tests: images in memory, little parsers for the bytes we write, and
// the real peers (libtiff tools, ImageMagick, Pillow) run on them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imgfile2/imagefile.h"
#include "testsupport/testsupport.h"

namespace imgtest {

// An 8-bit image of width x height with rows pitch bytes apart (pitch >= width).
struct Image {
    uint32_t width = 0, height = 0, pitch = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(uint32_t x, uint32_t y) const { return pixels[static_cast<size_t>(y) * pitch + x]; }
    tagBASEIMGINFO info(uint32_t bits = 8) {
        tagBASEIMGINFO i{};
        i.height = height;
        i.width = width;
        i.pitch = pitch;
        i.bitsPerPixel = bits;
        i.dataSize = static_cast<DWORD>(pixels.size());
        i.pixels = pixels.data();
        return i;
    }
};

// Pattern images: a gradient with some texture, and noise that compresses poorly.
inline Image Pattern(uint32_t w, uint32_t h, uint32_t pitch = 0, int kind = 0) {
    Image img;
    img.width = w;
    img.height = h;
    img.pitch = pitch ? pitch : w;
    img.pixels.assign(static_cast<size_t>(img.pitch) * h, 0xEE);  // padding is never written out
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t v;
            if (kind == 0) {
                v = static_cast<uint8_t>((x * 3 + y * 5 + ((x / 7) ^ (y / 5))) & 0xFF);
            } else {
                seed = seed * 1103515245u + 12345u;
                v = static_cast<uint8_t>(seed >> 16);
            }
            img.pixels[static_cast<size_t>(y) * img.pitch + x] = v;
        }
    return img;
}

// Owns a pixel buffer handed out by the reading functions.
struct ReadResult {
    tagBASEIMGINFO info{};
    long hr = 0;
    ~ReadResult() { std::free(info.pixels); }
    uint8_t at(uint32_t x, uint32_t y) const { return info.pixels[static_cast<size_t>(y) * info.pitch + x]; }
};

inline uint16_t LE16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}
inline uint32_t LE32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(LE16(s, at)) | (static_cast<uint32_t>(LE16(s, at + 2)) << 16);
}

// The raw pixels of an image as a peer decodes them: Pillow converted to 8-bit grey ("L") or
// left in its own mode when keepMode is set. Empty when the peer fails; size w*h otherwise.
inline std::string PillowPixels(const std::string& path, bool keepMode = false) {
    std::string out;
    std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; im=Image.open(sys.argv[1]); ";
    cmd += keepMode ? "" : "im=im.convert('L'); ";
    cmd += "sys.stdout.buffer.write(im.tobytes())\" '" + path + "'";
    if (testsupport::run(cmd, &out) != 0) return {};
    return out;
}

inline bool HavePillow() {
    return testsupport::run("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}

// Runs a Python program with Pillow; returns its exit status.
inline int RunPython(const testsupport::TempDir& dir, const std::string& program, const std::string& args,
                     std::string* out = nullptr) {
    const std::string script = dir.file("script.py");
    testsupport::writeFile(script, program);
    return testsupport::run("/usr/bin/python3 " + script + " " + args + " 2>&1", out);
}

}  // namespace imgtest
