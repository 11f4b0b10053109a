// The object model's English string table (ids 100-180).
#pragma once
#include "platform/wintypes.h"

namespace tamsyn {

constexpr UINT IDS_FIRST = 100;
constexpr UINT IDS_LAST = 180;

// The text of a string id, or null when the table lacks it.
const char* LoadTamsynString(UINT id);

}  // namespace tamsyn
