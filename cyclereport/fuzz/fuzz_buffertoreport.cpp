// Fuzz target: the buffer form, as the serial link hands it over after a transfer. Reads reports
// one after another from the buffer until one is refused.
#include <cstddef>
#include <cstdint>

#include "cyclereport/xfer_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t pos = 0;
    for (int i = 0; i < 16 && pos < size; ++i) {
        CYCLEREPORT record;
        size_t before = pos;
        if (BufferToReport(data, size, pos, &record) != 0 || pos == before) break;
    }
    return 0;
}
