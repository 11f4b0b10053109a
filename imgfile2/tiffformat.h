// What the parts of the TIFF reader and writer share about the format: field types, the tags this
// code reads and writes, and the limits that keep a hostile file from costing more than its size.
#pragma once
#include <cstdint>

#include "imgfile2/filelimits.h"
#include "platform/wintypes.h"

namespace imgfile2 {

// The most a strip buffer holds.
constexpr uint64_t kStripBufferMax = 32000;
// The largest image a reader allocates (256 M pixels); larger ones are refused for memory.
constexpr uint64_t kMaxPixels = 1ull << 28;
// How many output bytes one input byte can give at most, per compression; a file that claims
// more pixels than its bytes can give is short, and is refused before anything is allocated.
constexpr uint64_t kPackBitsRatio = 64;
constexpr uint64_t kLzwRatio = 4096;

// Compression values.
constexpr DWORD kCompressionNone = 1, kCompressionCcitt = 2, kCompressionLzw = 5, kCompressionPackBits = 32773;
// Predictor values.
constexpr DWORD kPredictorNone = 1, kPredictorHorizontal = 2;

constexpr WORD TIFF_BYTE = 1, TIFF_ASCII = 2, TIFF_SHORT = 3, TIFF_LONG = 4, TIFF_RATIONAL = 5;

constexpr WORD TAG_NEWSUBFILETYPE = 254, TAG_IMAGEWIDTH = 256, TAG_IMAGELENGTH = 257, TAG_BITSPERSAMPLE = 258,
               TAG_COMPRESSION = 259, TAG_PHOTOMETRIC = 262, TAG_STRIPOFFSETS = 273, TAG_SAMPLESPERPIXEL = 277,
               TAG_ROWSPERSTRIP = 278, TAG_STRIPBYTECOUNTS = 279, TAG_PLANARCONFIG = 284, TAG_PREDICTOR = 317,
               TAG_COLORMAP = 320;

// Size of one value of a field type; 0 for types this code does not know.
inline int TypeSize(WORD type) {
    switch (type) {
    case TIFF_BYTE:
    case TIFF_ASCII: return 1;
    case TIFF_SHORT: return 2;
    case TIFF_LONG: return 4;
    case TIFF_RATIONAL: return 8;
    default: return 0;
    }
}

}  // namespace imgfile2
