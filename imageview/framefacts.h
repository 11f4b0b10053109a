// What the image view reads from a cycle report to paint one frame: the picture and its size, the
// search region and symbol corners, the verification status and pass flag that pick the overlay
// colour, the secure-camera word, the result text and the acquisition time. A report missing a
// part gives what it has: without a picture the frame is 660 x 494 and nothing is blitted.
#pragma once
#include <string>

#include "platform/com/picture.h"
#include "tamsyn/IDvCycleReport.h"

namespace tamsynui {

constexpr LONG kFullWidth = 660;
constexpr LONG kFullHeight = 494;

struct FrameFacts {
    nvcom::ComPtr<IPictureDisp> picture;  // keeps the bitmap's bits alive while painting
    bool hasBitmap = false;
    nvcom::DibSectionInfo dib;
    LONG width = kFullWidth;
    LONG height = kFullHeight;
    bool hasDecode = false;
    LONG roi[4] = {};          // left, top, right, bottom
    bool hasCorners = false;
    LONG corners[4][2] = {};   // x, y of corners 0 to 3
    LONG status = 0;           // the verification status (0 when none)
    bool passed = false;
    LONG secure = 0;
    std::string resultText;    // lines separated by "\r\n"
};

// The facts of report for painting.
void ReadFrameFacts(IDvCycleReport* report, FrameFacts* out);

// The current status of the report's verification by its standard, when decoded and verified;
// else 0.
LONG VerificationStatus(IDvCycleReport* report, IDvDecodeReport* decode);

// The result text of a decode report: decode data and formatted output by decoded, match executed
// and matched; with the failure text when not decoded.
std::string ResultText(IDvDecodeReport* decode);

// The acquisition time of the report's image as the standard variant conversion writes it; empty
// when there is none.
std::string AcquisitionTimeText(IDvCycleReport* report);

}  // namespace tamsynui
