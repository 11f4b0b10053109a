// The main program's shared rules that need no window: bit tests, the verification standard's
// code, the name of the camera's one enabled linear symbology, the image format preference,
// clamping a placement to the work area and the names of saved images.
#pragma once

#include <cstdint>
#include <string>

namespace zelkova {

// True when bit AND mask, taken as a signed 32-bit number, is greater than 0 (so the top bit
// never counts as set).
bool BitIsSet(int32_t bit, int32_t mask);

// The code of a verification standard word of the camera's verification setting (exact and
// case-sensitive): "NONE" 0, "AIM" 1, "ANSI" 2, "IAQG" 3, "DPM"/"QELS" 4, "ISO" 5,
// "ISOAIM"/"AIMDPM" 6, anything else 0.
int32_t GetVerifyTypeCode(const std::string& word);

// The name of the one enabled linear symbology of a "BARCODE ENABLE" mask parameter (hexadecimal,
// with or without "0x"): the bit's name with its trailing blank, "MULTIPLE" for more than one,
// "NONE" for none. Bits above 2048 are not named. A parameter that is no hexadecimal number
// raises the run time's type mismatch (nvforms::RuntimeError 13).
std::string BarcodeTypeNameOfMask(const std::string& parameter);

// The "ImageSaveFormat" preference: saved images are TIFF when it reads "TIF" in any case.
bool IsTifImageFormat(const std::string& imageSaveFormat);

// Clamps a placement in twips to a rectangle at the screen origin with the work area's size.
// True when nothing had to change.
bool ClampToWorkArea(int32_t& left, int32_t& top, int32_t& width, int32_t& height, int32_t workWidth,
                     int32_t workHeight);

// The name of a saved image: <folder>/<camera>_<count>.<tif|bmp>. An empty folder stands for the
// current directory; a "/" is added unless the folder ends with one. The camera part is the
// device name without its trailing ":" and with every "/", "\", "..", ":" and control character
// removed, so a camera's name can never lead the file elsewhere. The count has at least nine
// digits (a negative count keeps its sign before them).
std::string MakeImageFileName(const std::string& folder, const std::string& deviceName, int32_t countCycle, bool tif);

}  // namespace zelkova
