// The camera list file of an older installation ("Zelkova.INI") and the camera name rules over the
// names it gives: the input is the file. Whatever it holds, the count stays within the longest list
// a camera toolbar holds and gives at most that many names, each a line's value of at most 99
// characters; a name's kind and pictures agree; a caption keeps the window's own title after the
// camera part.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "programs/zelkova/mainwindow/camerarules.h"
#include "testsupport/fuzzsupport.h"

namespace {

using fuzzsupport::check;

// A file of this process under $TMPDIR (the reader takes a path), removed after each input.
std::string scratchFile() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/zelkova_fuzz_" + std::to_string(::getpid()) + ".INI";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zelkova;
    static const std::string path = scratchFile();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) return 0;
    }
    const std::optional<LegacyCameraList> list = ReadLegacyCameraList(path);
    std::remove(path.c_str());
    check(list.has_value());
    check(list->count >= 0 && list->count <= kMostCameras);
    check(list->names.size() <= static_cast<size_t>(list->count));
    check(BoundedCameraCount(list->count) == list->count);
    const std::string title = " - Zelkova";
    for (const std::string& name : list->names) {
        check(name.size() <= 99 && name.find('\n') == std::string::npos);
        if (name.empty()) continue;
        const bool serial = IsSerialCameraName(name);
        check(std::string(PicturesFor(name).disconnected) == (serial ? "serialdisconnected" : "netdisconnected"));
        if (IsDottedIPAddress(name)) check(!serial);
        check(CaptionWithCamera(name, *DesignTitle(title)) == name + title);
        (void)ShownController(name);
    }
    return 0;
}
