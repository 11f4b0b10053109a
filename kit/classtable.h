// The zelkit server frame: the ZelkovaKit type library, its class table (registration,
// unregistration and lookup order) and its interfaces.
#pragma once
#include <vector>

#include "platform/com/server.h"

namespace zelkit {

// "ZelkovaKit": the first part of every ProgID of the library.
extern const char* const kLibraryName;

// The type library: identifier, version, help string, name and the controls' enumeration.
nvcom::TypeLibInfo TypeLib();

// The creatable classes in table order, then the controls (described only). A class joins by
// giving its row a factory; a row without one registers but creates nothing
// (CLASS_E_CLASSNOTAVAILABLE).
std::vector<nvcom::CoClassEntry> ClassTable();

// The interfaces the type library registers; the event interfaces and the controls' interfaces
// (served by their facades) are dispatch-only.
std::vector<nvcom::InterfaceInfo> InterfaceTable();

// The server of this module (class table, cached factories).
nvcom::ComServer& Server();

}  // namespace zelkit
