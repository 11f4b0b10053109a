// Fuzz target: the report file reader, on a file holding the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "cyclereport/xfer_report.h"

namespace {

// An empty TMPDIR counts as unset, and the process id in the name keeps fuzz processes that run
// side by side from overwriting each other's input.
std::string filePath() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/cyclereport-fuzz-" + std::to_string(::getpid()) + ".rep";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = filePath();
    // Mode "wb" cuts the file to nothing first, so no bytes of an earlier, longer input can
    // remain.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    CYCLEREPORT record;
    FileToReport(path.c_str(), &record);
    ::unlink(path.c_str());
    return 0;
}
