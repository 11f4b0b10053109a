// Fuzz target: the socket stream reader, fed from memory as if a camera sent these bytes and then
// closed the link. Reads reports one after another until one is refused or the bytes run out.
#include <cstddef>
#include <cstdint>

#include "cyclereport/xfer_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryReportReader in(data, size);
    for (int i = 0; i < 16; ++i) {
        CCycleReport* holder = new CCycleReport(true);
        long r = holder->AllocRecord() ? ReportRecv(in, holder->Record()) : -2;
        holder->Release();
        if (r != 0) break;
    }
    return 0;
}
