// Fuzz target of the BMP reader.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzimg::ReadOne(data, size, ".bmp");
    return 0;
}
