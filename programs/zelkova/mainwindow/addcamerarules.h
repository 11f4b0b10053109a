// What the add-camera dialog decides without a window: the entries of its camera list, which
// typed texts name a camera at a static address (and the name it gets), and what OK does with
// the entry chosen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelkova {

// The camera list as the dialog opens: the static-address entry first, then the serial ports the
// coordinator detected (only when it counts one or more), then the names of the cameras it has
// discovered, each in the coordinator's order.
std::vector<std::string> CameraListEntries(std::string_view staticEntry, int detectedPortCount,
                                           const std::vector<std::string>& detectedPorts,
                                           const std::vector<std::string>& cameraNames);

// A typed static address as the camera name it stands for: four parts separated by ".", each one
// to three digits once blanks (spaces, tabs) around it are dropped, each 0 to 255. The name is the
// parts without their blanks, joined by "."; nothing for any other text.
std::optional<std::string> StaticAddressName(std::string_view typed);

// What OK does with the list's selected entry and the typed address.
struct AddCameraOutcome {
    enum class Action {
        Raise,           // hand `name` to the main window and close
        InvalidAddress,  // the static entry with a text that is no address: tell the user, stay open
        Nothing,         // nothing chosen: stay open
    };
    Action action = Action::Nothing;
    std::string name;
};
AddCameraOutcome ChooseCamera(int selectedIndex, std::string_view selectedText, std::string_view typedAddress);

}  // namespace zelkova
