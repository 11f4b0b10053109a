// What the TAMSYNLib type library adds to the class table and the dispatch tables: the members
// of the three event interfaces, which no class here implements, and the enumerations.
#pragma once
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/typelib.h"

namespace tamsyn {

const nvcom::DispatchTable& CoordinatorEventTable();
const nvcom::DispatchTable& DeviceEventTable();
const nvcom::DispatchTable& ConnectionEventTable();

// The enumerations of the library with their constants, in the library's order.
std::vector<nvcom::EnumInfo> EnumerationTable();

}  // namespace tamsyn
