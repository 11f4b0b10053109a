// The 8x8 block image code a serial camera may use for the image of a record: an integer
// DCT per 8x8 block, a quantisation table scaled by one level, zigzag order and run tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace camsim {

// Encodes a width x height 8-bit image (rows packed). Levels outside 0..25 become 25.
// Edge blocks are filled by repeating the last column and row; quotients beyond +-1023 are
// clamped, since the token table carries no larger magnitude.
std::vector<uint8_t> blockImageEncode(int level, const uint8_t* pixels, int width, int height);

// Decodes a stream into width x height pixels; a short stream reads as zero coefficients.
std::vector<uint8_t> blockImageDecode(const uint8_t* data, size_t size, int width, int height);

}  // namespace camsim
