// The zkmsgwnd server frame: the ZKMSGWNDLib type library (its enumeration, classes and
// interfaces with their member tables). The debug messenger is the one creatable class; the
// message scroll control is a widget, which the library describes (its interface is the members
// its facade serves) but which is neither registered nor made by a factory.
#pragma once
#include <vector>

#include "platform/com/server.h"

namespace zkmsgwnd {

// "ZkMsgWnd": the first part of every ProgID of the library.
extern const char* const kLibraryName;

nvcom::TypeLibInfo TypeLib();
std::vector<nvcom::CoClassEntry> ClassTable();
std::vector<nvcom::InterfaceInfo> InterfaceTable();
nvcom::ComServer& Server();

}  // namespace zkmsgwnd
