// Shared part of the image file fuzz targets: the readers take file names, so each input is
// written to one temporary file of the process (with the extension that picks the reader) and
// read from there.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imgfile2/imagefile.h"

namespace fuzzimg {

// The file of this process, in $TMPDIR (else /tmp); removed when the process ends normally.
inline const std::string& TempPath(const char* extension) {
    static std::string path = [extension] {
        const char* dir = std::getenv("TMPDIR");
        std::string templ = std::string(dir && *dir ? dir : "/tmp") + "/imgfuzz-XXXXXX" + extension;
        int fd = mkstemps(templ.data(), static_cast<int>(std::strlen(extension)));
        if (fd < 0) std::abort();
        close(fd);
        return templ;
    }();
    static const bool removeAtExit = [] {
        std::atexit([] { unlink(path.c_str()); });
        return true;
    }();
    (void)removeAtExit;
    return path;
}

inline void ReadOne(const uint8_t* data, size_t size, const char* extension) {
    const std::string& path = TempPath(extension);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    tagBASEIMGINFO info{};
    const long hr = ImageFileRead(path.c_str(), &info);
    if (hr >= 0) {
        // What a reader hands out must hold the rows it claims.
        const uint64_t need = static_cast<uint64_t>(info.pitch) * (info.height ? info.height - 1 : 0) + info.width;
        if (!info.pixels || need > info.dataSize) std::abort();
        volatile uint8_t sink = 0;
        for (uint32_t y = 0; y < info.height; ++y) sink = sink ^ info.pixels[static_cast<uint64_t>(y) * info.pitch];
        (void)sink;
    } else if (info.pixels) {
        std::abort();  // a failure hands out nothing
    }
    std::free(info.pixels);
}

}  // namespace fuzzimg
