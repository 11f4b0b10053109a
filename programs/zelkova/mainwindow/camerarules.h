// What the main window decides about its camera buttons without a window: which names are serial
// ports, which are dotted addresses, the pictures of each kind, the camera list file an older
// installation left in the program's folder, the controller as shown, and the window captions
// that carry the focused camera's name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelkova {

// A serial camera is named by its port with a colon ("COM1:"): its first ":" stands at the second
// character or later. A name that begins with ":" is a network name.
bool IsSerialCameraName(std::string_view name);

// Four parts separated by ".", each a whole number 0 to 255 (blanks around a part allowed): the
// add-camera dialog's own address rule.
bool IsDottedIPAddress(std::string_view text);

// The picture keys of a camera button by the kind of its name.
struct CameraPictures {
    const char* disconnected;
    const char* connected;
    const char* control;
};
CameraPictures PicturesFor(std::string_view name);

// The most camera buttons a list can hold: their count is a 16-bit number. A stored or legacy
// "NumCameras" above it is read as this many, so a number like 9999999 does not keep the program
// at its start reading values.
inline constexpr int kMostCameras = 32767;
// A list's "NumCameras" as a count: its whole number limited to 0..kMostCameras.
int BoundedCameraCount(int numCameras);

// The camera list file of an older installation: "NumCameras" and "1".."N" of section [Cameras].
// Section and key names compare in any case; a value is taken without the blanks around it and
// without one pair of enclosing double quotes, at most 99 characters of it. Each key is looked up
// once, whatever the count.
struct LegacyCameraList {
    int count = 0;  // "NumCameras", 0..kMostCameras; 0 when missing or not a number
    // "1" up to the last of "1".."count" that the file holds (the names after it would all be
    // empty, and an empty name builds no button); a missing key gives an empty name.
    std::vector<std::string> names;
};
// Nothing when the file cannot be read.
std::optional<LegacyCameraList> ReadLegacyCameraList(const std::string& path);

// The controller of a camera as the toolbar shows it: a client name beginning with "COM" is the
// camera's serial line, shown as "SERIAL".
std::string ShownController(std::string_view controller);

// A window's own title: what follows the first "-" of its design caption; nothing for a caption
// without "-" (such a caption never carries a camera name).
std::optional<std::string> DesignTitle(std::string_view designCaption);
// The caption for the camera part: cameraPart, " -", then the window's own title. Taking the
// title from the design caption once keeps a camera name that holds "-" from eating into it.
std::string CaptionWithCamera(std::string_view cameraPart, std::string_view title);

}  // namespace zelkova
