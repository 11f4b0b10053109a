// The zkmsgwnd server frame: the ZKMSGWNDLib type library, its class table and its interfaces.
// The message scroll control is a widget of the library, not a class of the table; the debug
// messenger is its one creatable class.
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
