// Fuzz target: the 8x8 block image decoder with any stream and any image size. The first four
// bytes give width and height (1 to 700 and 1 to 520); the rest is the stream. The image buffer
// is exactly width x height, so a write outside it is found by the address checker.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tamsyn/blockcode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int width = 1 + ((data[0] | data[1] << 8) % 700);
    const int height = 1 + ((data[2] | data[3] << 8) % 520);
    // The stream in a buffer of its own size, so a read past it is found too.
    std::vector<uint8_t> stream(data + 4, data + size);
    std::vector<uint8_t> image(size_t(width) * size_t(height));
    tamsyn::BlockImageDecode(stream.data(), stream.size(), width, height, image.data());
    return 0;
}
