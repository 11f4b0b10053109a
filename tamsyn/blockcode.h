// The 8x8 block image code a serial camera may use for the image of a record (any image code of
// the transfer announcement but 0 and 255). An 8-bit grey image is cut into blocks of 8 x 8
// pixels; each block goes through an integer 8-point DCT-II in both directions, its coefficients
// are divided by a quantisation table scaled by one level number, read in zigzag order and
// written as variable-length tokens with runs of zeros.
//
// Stream: the level (8 bits), then per block (block rows top to bottom, blocks left to right)
// its 64 quantised coefficients in zigzag order as tokens, bits packed most significant first:
//   00 nnnn            a run of n + 1 zeros (a run may go on into the following blocks)
//   01 s  v(s+1)       a coefficient of bit size 1 or 2
//   10 ss v(ss+3)      bit size 3 to 6
//   11 ss v(ss+7)      bit size 7 to 10
// A value v of n bits with its top bit set is the coefficient itself, else v - 2^n + 1. The
// writer ends with the coefficient 1 (flushing a pending run) and zero bits to the byte.
// Quantisation for level L: q[i][j] = 1 + (1 + i + j) x L.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/wintypes.h"

namespace tamsyn {

// Decodes codedSize bytes into a width x height image, one byte a pixel, rows packed. Never
// fails: a stream that ends early reads as zero coefficients (flat blocks), and nothing beyond
// codedSize is read; pixels of edge blocks outside the image are dropped. Any level 0-255 in the
// stream is used as it is. Sums are 64-bit, so no stream can overflow them.
void BlockImageDecode(const BYTE* source, size_t codedSize, int width, int height, BYTE* destination);

// Encodes a width x height image; returns the number of bytes written to output (which is
// replaced), also through written when given. Levels outside 0-25 become 25. Edge blocks are
// completed by repeating the last column and row; a quotient beyond +-1023 (possible at level 0)
// is clamped to it, since the tokens carry no larger magnitude.
size_t BlockImageEncode(int level, const BYTE* source, int width, int height, std::vector<BYTE>& output,
                        size_t* written = nullptr);

// The parts of the code, for tests.
namespace blockcode {
// C[i][j] = round(512 c(i) cos((2j + 1) i pi / 16)), c(0) = sqrt(1/8), c(i > 0) = sqrt(2/8).
const int (&TransformMatrix())[8][8];
// The zigzag order of JPEG: entry k is (row, column) of the k-th coefficient.
const uint8_t (&Zigzag())[64][2];
int Quant(int level, int row, int column);
// The token layer alone: the level byte and the coefficients as the stream carries them (the
// writer's closing coefficient 1 included), and back (count coefficients after the level).
std::vector<BYTE> EncodeCoefficients(int level, const std::vector<int>& coefficients);
std::vector<int> DecodeCoefficients(const std::vector<BYTE>& stream, size_t count, int* level);
}  // namespace blockcode

}  // namespace tamsyn
