// What the bitmap and TIFF code share about files: the read cache's size, the padded row of a
// bitmap, and how many pieces one gathered write takes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace imgfile2 {

// Bytes the file cache keeps.
constexpr long kCacheSize = 32000;
// Pieces handed to one gathered write (the system's limit of pieces per call).
constexpr size_t kPiecesPerWrite = 1024;

// Bytes in one bitmap row of `width` pixels at `bits` per pixel: rows are padded to whole 32-bit words.
constexpr uint64_t PaddedRow(uint64_t bits, uint64_t width) { return ((bits * width + 31) / 32) * 4; }

}  // namespace imgfile2
