// The tamsynui server frame: the TAMSYNUILib type library, its class table (registration,
// unregistration and lookup order) and its interfaces with their member tables. The image view
// and the time plot are controls: the library describes them (their interfaces are the members
// their facades serve), they are not registered and have no factory.
#pragma once
#include <vector>

#include "platform/com/server.h"

namespace tamsynui {

// "TamsynUI": the first part of every ProgID of the library.
extern const char* const kLibraryName;

// The type library: identifier, version, help string and name.
nvcom::TypeLibInfo TypeLib();

// The classes in table order, the controls last. A creatable class joins by giving its row a
// factory; a row without one registers but creates nothing (CLASS_E_CLASSNOTAVAILABLE).
std::vector<nvcom::CoClassEntry> ClassTable();

// The interfaces the type library describes and registers; the event interface and the controls'
// interfaces are dispatch-only.
std::vector<nvcom::InterfaceInfo> InterfaceTable();

// The server of this module (class table, cached factories).
nvcom::ComServer& Server();

}  // namespace tamsynui
