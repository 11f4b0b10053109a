// The forms runtime's own kinds for the builder: the intrinsic controls ("Label", "Frame",
// "PictureBox", "CommandButton", "CheckBox", "OptionButton", "TextBox", "ListBox", "ComboBox",
// "DriveListBox", "DirListBox", "Timer") and the common controls ("Toolbar", "ProgressBar",
// "Slider", "TabStrip", "GridView", "TerminalPane", "ImageList").
#pragma once

#include <functional>
#include <map>
#include <string>

#include "forms/formbuilder.h"

namespace nvforms {

void registerRuntimeKinds(std::map<std::string, KindFactory, std::less<>>& table);

}  // namespace nvforms
