// Image files without a window: the texts of the open dialog and the information messages, the
// list of paths an open dialog's answer stands for, which names may go to the camera, the order of
// commands and flags that hands the acquisition to image files and back to the sensor, and the
// text of a failed transfer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zelkova {

inline constexpr const char* kImageFilesTitle = "Select Images";
inline constexpr const char* kImageFilesFilter = "Images (*.bmp;*.tif)|*.bmp;*.tif";
inline constexpr const char* kImageSavedLead = "Image saved as ";
inline constexpr const char* kNoImageToSave = "No image to save";
// Shown when the user stopped an upload of image files (no box: the user knows why).
inline constexpr const char* kImageUploadCancelled = "Image files not loaded: the upload was cancelled";

// What the user is told of an upload stopped by its Cancel, from the upload's error description:
// that the files were not loaded and, when the description says the camera may keep part of a
// file (it did not confirm its delete), that clause too.
std::string CancelledUploadText(const std::string& description);

// The full paths an open dialog's file name stands for, in the order given: several files of one
// folder come as the folder and the names separated by characters of code 0 (the folder gets a
// "/" unless it ends with one); a name without such a separator is the one full path; "" none.
std::vector<std::string> ImageFileList(const std::string& dialogFileName);

// Why a list of image files cannot go to the camera, or nothing when it can. A file's name (the
// part after the last "/") reaches the camera inside an upload command: a name holding a control
// character, a quote, or "*" / "?" (which the upload would widen into other files) is refused
// before anything is sent, as is a list with no name or an empty name.
std::optional<std::string> RefusedImageFiles(const std::vector<std::string>& paths);

// One step of switching the camera's acquisition.
enum class ImageStep {
    CaptureCamera,   // "CAPTURE CAMERA": acquire from the sensor
    CaptureFiles,    // "CAPTURE FILES": acquire from the image files on the RAM drive
    DeleteFiles,     // "DRIVEDELETE FILES": the RAM drive's image files go
    SendingOn,       // the window marks that image files are on their way
    Upload,          // the listed files go to the RAM drive of the focused camera
    SendingOff,
    UsingFilesOn,    // the program knows the camera acquires from image files
    UsingFilesOff,
    BroadcastPhoto,  // "UPDATEPHOTO" to every window, so photometry settings are read again
};

// Loading image files into the camera, and going back to the sensor, step by step.
std::span<const ImageStep> LoadImageFilesSteps();
std::span<const ImageStep> CameraAcquisitionSteps();
// The command line of a command step; nullptr for the other steps.
const char* ImageStepCommand(ImageStep step);

// An error number as upper-case hexadecimal digits without leading zeros (a negative number as
// its 32-bit pattern: -2147467259 reads "80004005").
std::string HexErrorNumber(std::int32_t number);
// lead, a blank, the number in hexadecimal, " - " and the description.
std::string TransferErrorText(const std::string& lead, std::int32_t number, const std::string& description);

// What a failed upload's box says after its error when the description tells that nothing
// accepts connections on the camera's FTP port: the camera was told to prepare its image drive
// before the files went, which emptied it, so the images it held are gone; and how a simulated
// camera (the program camsim, by its path) gets a receiver. "" for every other failure.
std::string NoFtpReceiverText(const std::string& description, const std::string& camsim);

}  // namespace zelkova
