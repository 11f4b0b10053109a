// The name of a saved image from a camera's name: the input's first line is the cycle count and the
// format ("42 tif"), its second the image folder, and the rest the camera's name as a camera or a
// discovery datagram gives it (any bytes). Whatever the name, the image stays one file inside its
// folder: the part after the folder holds no "/", no "\", no ":", no ".." and no control
// character, and is the camera part, "_", at least nine digits and the extension.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "programs/zelkova/base/shellrules.h"
#include "testsupport/fuzzsupport.h"

namespace {

using fuzzsupport::check;

// The text up to the next LF (or the end), and the position after it.
std::string lineAt(const std::string& text, size_t* pos) {
    const size_t end = text.find('\n', *pos);
    const std::string line = text.substr(*pos, end == std::string::npos ? std::string::npos : end - *pos);
    *pos = end == std::string::npos ? text.size() : end + 1;
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t pos = 0;
    const std::string head = lineAt(text, &pos);
    const std::string folder = lineAt(text, &pos);
    const std::string camera = text.substr(pos);
    const int32_t count = static_cast<int32_t>(std::strtoll(head.c_str(), nullptr, 10));
    const bool tif = head.find("tif") != std::string::npos;

    const std::string name = zelkova::MakeImageFileName(folder, camera, count, tif);
    std::string dir = folder.empty() ? std::string(".") : folder;
    if (dir.back() != '/') dir += '/';
    check(name.compare(0, dir.size(), dir) == 0);
    const std::string file = name.substr(dir.size());
    check(file.find('/') == std::string::npos && file.find('\\') == std::string::npos);
    check(file.find(':') == std::string::npos && file.find("..") == std::string::npos);
    for (const char c : file) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    const std::string ext = tif ? ".tif" : ".bmp";
    check(file.size() > ext.size() && file.compare(file.size() - ext.size(), ext.size(), ext) == 0);
    const size_t underscore = file.rfind('_');
    check(underscore != std::string::npos);
    std::string digits = file.substr(underscore + 1, file.size() - ext.size() - underscore - 1);
    if (!digits.empty() && digits[0] == '-') digits.erase(0, 1);
    check(digits.size() >= 9 && digits.find_first_not_of("0123456789") == std::string::npos);
    return 0;
}
