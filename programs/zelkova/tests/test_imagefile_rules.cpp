// Image files without a window: the paths an open dialog's answer stands for, the names that may
// not go to the camera, the order of commands and flags, and the text of a failed transfer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/zelkova/mainwindow/imagefilerules.h"

namespace {

using namespace zelkova;
using Paths = std::vector<std::string>;
using namespace std::string_literals;

TEST(ImageFileRules, DialogAnswerBecomesTheListInTheDialogsOrder) {
    const struct {
        std::string answer;
        Paths list;
    } table[] = {
        {"/img\0c.tif\0a.bmp\0b.bmp"s, {"/img/c.tif", "/img/a.bmp", "/img/b.bmp"}},
        {"/\0a.bmp\0b.tif"s, {"/a.bmp", "/b.tif"}},  // the root already ends with its separator
        {"/img/\0a.bmp\0b.tif"s, {"/img/a.bmp", "/img/b.tif"}},
        {"/img/one picture.bmp", {"/img/one picture.bmp"}},
        {"", {}},
    };
    for (const auto& row : table) EXPECT_EQ(ImageFileList(row.answer), row.list) << testing::PrintToString(row.answer);
}

TEST(ImageFileRules, NamesThatWouldChangeTheUploadAreRefused) {
    const struct {
        Paths paths;
        bool refused;
    } table[] = {
        {{"/img/a.bmp", "/img/b c.tif", "/we\"ird dir/d.bmp"}, false},  // only the names go to the camera
        {{"/img/a.bmp", "/img/b\r\nDRIVEDELETE FILES.bmp"}, true},
        {{"/img/tab\there.bmp"}, true},
        {{"/img/del\x7f.bmp"}, true},
        {{"/img/say \"cheese\".bmp"}, true},
        {{"/img/it's.tif"}, true},
        {{"/img/*.bmp"}, true},
        {{"/img/a?.bmp"}, true},
        {{"/img/"}, true},
        {{}, true},
    };
    for (const auto& row : table) {
        const std::optional<std::string> why = RefusedImageFiles(row.paths);
        EXPECT_EQ(why.has_value(), row.refused) << testing::PrintToString(row.paths);
        if (why) {
            EXPECT_EQ(why->find_first_of("\r\n\t\x7f"), std::string::npos) << "the message shows no control character";
        }
    }
    // The message names the file, its control characters by their codes.
    EXPECT_EQ(RefusedImageFiles({"/img/b\r.bmp"}).value_or(""),
              "The image file \"b\\x0D.bmp\" cannot be sent to the camera: its name holds a quote, a wildcard (* or "
              "?) or a control character. Rename the file and choose it again.");
}

std::vector<std::string> namesOf(std::span<const ImageStep> steps) {
    std::vector<std::string> out;
    for (ImageStep s : steps) {
        if (const char* command = ImageStepCommand(s)) {
            out.push_back(command);
            continue;
        }
        switch (s) {
        case ImageStep::SendingOn: out.push_back("sending on"); break;
        case ImageStep::SendingOff: out.push_back("sending off"); break;
        case ImageStep::Upload: out.push_back("upload"); break;
        case ImageStep::UsingFilesOn: out.push_back("using files on"); break;
        case ImageStep::UsingFilesOff: out.push_back("using files off"); break;
        case ImageStep::BroadcastPhoto: out.push_back("UPDATEPHOTO"); break;
        default: out.push_back("?"); break;
        }
    }
    return out;
}

TEST(ImageFileRules, StepsInOrder) {
    EXPECT_EQ(namesOf(LoadImageFilesSteps()),
              (std::vector<std::string>{"CAPTURE CAMERA", "sending on", "upload", "sending off", "CAPTURE FILES",
                                        "using files on", "UPDATEPHOTO"}));
    EXPECT_EQ(namesOf(CameraAcquisitionSteps()),
              (std::vector<std::string>{"CAPTURE CAMERA", "DRIVEDELETE FILES", "using files off", "UPDATEPHOTO"}));
}

TEST(ImageFileRules, TransferErrorTextCarriesTheNumberInHexadecimal) {
    const struct {
        std::int32_t number;
        const char* text;
    } table[] = {
        {-2147467259, "Error transferring files to camera:  80004005 - why"},
        {91, "Error transferring files to camera:  5B - why"},
        {0, "Error transferring files to camera:  0 - why"},
        {-1, "Error transferring files to camera:  FFFFFFFF - why"},
    };
    for (const auto& row : table)
        EXPECT_EQ(TransferErrorText("Error transferring files to camera: ", row.number, "why"), row.text);
}

// Only a failure that found nothing on the camera's FTP port adds the words on the emptied drive
// and the simulated camera's remedy, naming the camsim it is given.
TEST(ImageFileRules, OnlyAMissingFtpReceiverIsToldAsAnEmptiedDrive) {
    const std::string told =
        "The camera has no FTP receiver, so it cannot take image files over the network. Its image drive was "
        "emptied when the upload began: the image files it held before are gone. A simulated camera has an FTP "
        "receiver only when it may open port 21: give it the right with \"sudo setcap cap_net_bind_service=+ep "
        "/opt/nv/bin/camsim\" (again each time that file is built or installed anew) and start it again.";
    const struct {
        const char* description;
        std::string text;
    } table[] = {
        {"Failed to connect FTP to CAM(10.0.0.5): nothing accepts connections on its FTP port 21 (no FTP receiver)",
         told},
        {"Failed to connect FTP to CAM(10.0.0.5): the login was refused", ""},
        {"RAM drive control command failed, transfer aborted: !drivecreate ERROR", ""},
        {"Failed to transfer file /tmp/a.bmp", ""},
        {"", ""},
    };
    for (const auto& row : table)
        EXPECT_EQ(NoFtpReceiverText(row.description, "/opt/nv/bin/camsim"), row.text) << row.description;
}

// A cancelled upload says what the camera may keep: the clause of the upload's description that
// names the file, when there is one.
TEST(ImageFileRules, ACancelledUploadTellsWhatMayRemainOnTheCamera) {
    const struct {
        const char* description;
        const char* text;
    } table[] = {
        {"Failed to transfer all files to the camera", "Image files not loaded: the upload was cancelled"},
        {"Failed to transfer all files to the camera; part of /filesd0/a.bmp may remain on the camera",
         "Image files not loaded: the upload was cancelled; part of /filesd0/a.bmp may remain on the camera"},
        {"", "Image files not loaded: the upload was cancelled"},
        {"part of  may remain on the camera", "Image files not loaded: the upload was cancelled"},
    };
    for (const auto& row : table) EXPECT_EQ(CancelledUploadText(row.description), row.text) << row.description;
}

}  // namespace
