// The one-dimensional run-length codes of ITU-T T.4 (modified Huffman), as TIFF compression 2
// uses them: terminating codes for runs of 0 to 63, make-up codes for multiples of 64 up to 1728
// per colour, and the extended make-up codes 1792 to 2560 shared by both colours.
#pragma once
#include <cstdint>

namespace imgfile2::ccitt {

constexpr int kMaxCodeLength = 13;

struct Code {
    int run;
    const char* bits;  // the code word, most significant bit first
};

extern const Code kWhiteCodes[];
extern const int kWhiteCodeCount;
extern const Code kBlackCodes[];
extern const int kBlackCodeCount;
extern const Code kExtendedCodes[];
extern const int kExtendedCodeCount;

// lookup[colour][(1 << length) | code] = run length, or -1 (colour 0 white, 1 black).
struct Tables {
    int16_t lookup[2][1 << (kMaxCodeLength + 1)];
};
const Tables& GetTables();

}  // namespace imgfile2::ccitt
