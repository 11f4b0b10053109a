/*
 * Works out, without a window, what loading image files into a camera needs: the paths behind a
 * dialog's answer, the names an upload may carry, the order of the steps and the texts for a
 * stopped or failed transfer. ImageFileList builds full paths in the form RefusedImageFiles
 * checks, and ImageStepCommand gives the command text for steps of the two step lists. The
 * functions keep no state between calls, and the lists are constant arrays, so a span to one stays
 * valid.
 */
#include "programs/zelkova/mainwindow/imagefilerules.h"

#include <cstdio>

namespace zelkova {
namespace {

// The order matters: the camera is on its sensor before the upload starts, and CaptureFiles
// follows only once the files have gone. SendingOn and SendingOff enclose Upload alone.
constexpr ImageStep kLoadSteps[] = {
    ImageStep::CaptureCamera, ImageStep::SendingOn,    ImageStep::Upload,         ImageStep::SendingOff,
    ImageStep::CaptureFiles,  ImageStep::UsingFilesOn, ImageStep::BroadcastPhoto,
};
constexpr ImageStep kCameraSteps[] = {
    ImageStep::CaptureCamera,
    ImageStep::DeleteFiles,
    ImageStep::UsingFilesOff,
    ImageStep::BroadcastPhoto,
};

// A path ending in "/" gives "", which RefusedImageFiles turns down.
std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Bytes from 0x80 up pass, so names with UTF-8 letters are accepted.
bool refusedCharacter(unsigned char c) { return c < 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '*' || c == '?'; }

// The name as a message can show it: a control character as its code ("\x0A").
std::string shown(const std::string& name) {
    std::string out;
    // The unsigned type matters: as negative chars, UTF-8 bytes would test below 0x20 and be
    // written as codes.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(c));
            out += code;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace

std::string CancelledUploadText(const std::string& description) {
    static const std::string kLead = "part of ";
    static const std::string kEnd = " may remain on the camera";
    const size_t lead = description.find(kLead);
    const size_t end = description.rfind(kEnd);
    // The clause counts only with something between its two ends. "part of a.bmp may remain on the
    // camera" is appended after "; ", while a text with nothing between the two phrases gives the
    // plain message.
    if (lead == std::string::npos || end == std::string::npos || end <= lead + kLead.size())
        return kImageUploadCancelled;
    return std::string(kImageUploadCancelled) + "; " + description.substr(lead, end + kEnd.size() - lead);
}

std::vector<std::string> ImageFileList(const std::string& dialogFileName) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t nul = dialogFileName.find('\0', start);
        parts.push_back(dialogFileName.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
        if (nul == std::string::npos) break;
        start = nul + 1;
    }
    // One part is a full path already. Otherwise the first part is the folder: "/img", "a.bmp" and
    // "b.bmp" give "/img/a.bmp" and "/img/b.bmp".
    if (parts.size() == 1) return parts.front().empty() ? std::vector<std::string>{} : parts;
    std::string folder = parts.front();
    // The empty test comes first because back() on an empty string is undefined.
    if (folder.empty() || folder.back() != '/') folder += '/';
    std::vector<std::string> list;
    for (size_t i = 1; i < parts.size(); ++i) list.push_back(folder + parts[i]);
    return list;
}

// Stops at the first file it refuses. Only the name is checked, so "/tmp/a*.bmp" is refused but a
// quote in a folder's name is not.
std::optional<std::string> RefusedImageFiles(const std::vector<std::string>& paths) {
    if (paths.empty()) return std::string("No image file was chosen.");
    for (const std::string& path : paths) {
        const std::string name = baseName(path);
        if (name.empty()) return "\"" + shown(path) + "\" names no image file.";
        for (unsigned char c : name)
            if (refusedCharacter(c))
                return "The image file \"" + shown(name) +
                       "\" cannot be sent to the camera: its name holds a quote, a wildcard (* or ?) or a "
                       "control character. Rename the file and choose it again.";
    }
    return std::nullopt;
}

std::span<const ImageStep> LoadImageFilesSteps() { return kLoadSteps; }
std::span<const ImageStep> CameraAcquisitionSteps() { return kCameraSteps; }

// Flag, upload and broadcast steps give nullptr, so test the result before making a string of it.
const char* ImageStepCommand(ImageStep step) {
    switch (step) {
    case ImageStep::CaptureCamera: return "CAPTURE CAMERA";
    case ImageStep::CaptureFiles: return "CAPTURE FILES";
    case ImageStep::DeleteFiles: return "DRIVEDELETE FILES";
    default: return nullptr;
    }
}

std::string HexErrorNumber(std::int32_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(static_cast<std::uint32_t>(number)));
    return text;
}

std::string TransferErrorText(const std::string& lead, std::int32_t number, const std::string& description) {
    return lead + " " + HexErrorNumber(number) + " - " + description;
}

// The choice rests on the marker text alone, so its wording must stay equal to the one in the
// error description.
std::string NoFtpReceiverText(const std::string& description, const std::string& camsim) {
    // How the object model tells an FTP port that nothing listens on.
    if (description.find("(no FTP receiver)") == std::string::npos) return {};
    return "The camera has no FTP receiver, so it cannot take image files over the network. Its image drive was "
           "emptied when the upload began: the image files it held before are gone. A simulated camera has an FTP "
           "receiver only when it may open port 21: give it the right with \"sudo setcap cap_net_bind_service=+ep " +
           camsim + "\" (again each time that file is built or installed anew) and start it again.";
}

}  // namespace zelkova
