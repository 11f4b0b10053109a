// What the main window's files have in common: how long a command waits for the camera's answer,
// the tag of a guest login, the view toolbar's width, and the small text and button helpers.
#pragma once

#include <QString>

#include <string>

#include "forms/toolbar.h"
#include "programs/zelkova/base/strings.h"

namespace zelkova {

inline constexpr long kCommandTimeoutMs = 500;
inline constexpr const char* kGuestTag = "guest";
inline constexpr int kViewToolbarWidth = 1170;  // twips

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline QString text(StringId id) { return QString::fromStdString(LoadString(id)); }
inline bool pressed(nvforms::Button* b) { return b && b->Value() == nvforms::tbrPressed; }

}  // namespace zelkova
