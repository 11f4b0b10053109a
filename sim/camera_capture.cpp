// Where a cycle's image comes from, as its record tells: after "CAPTURE FILES" each cycle the
// camera makes takes the next file of the RAM drive "files" in turn (in the drive's name order,
// starting again after the last) and carries that file's name as the record's image file name;
// after "CAPTURE CAMERA" the name is empty, as for an image from the sensor. Until the first
// "CAPTURE" the records keep the template's name; records pushed exactly as given are left alone.
#include "sim/camera_internal.h"

namespace camsim {

namespace {

constexpr size_t kImageFileNameMax = 63;  // the record's field holds 64 bytes with its end
constexpr const char* kFilesFolder = "/filesd0/";

}  // namespace

void Camera::captureChosen(const std::string& source) {
    m_captureChosen = true;
    if (source == "FILES") m_captureTurn = 0;
}

void Camera::nameCapturedImage(CycleRecord& rec) {
    if (!m_captureChosen) return;
    rec.ImageFileName.clear();
    if (m_captureSource != "FILES") return;
    const std::string folder = kFilesFolder;
    std::vector<std::string> names;
    for (const auto& [path, bytes] : m_files)
        if (path.rfind(folder, 0) == 0) names.push_back(path.substr(folder.size()));
    if (names.empty()) return;
    rec.ImageFileName = names[m_captureTurn % names.size()].substr(0, kImageFileNameMax);
    ++m_captureTurn;
}

}  // namespace camsim
