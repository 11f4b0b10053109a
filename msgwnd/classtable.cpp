#include "msgwnd/classtable.h"

#include "msgwnd/messenger.h"
#include "msgwnd/zkmsgwnd_ids.h"

namespace zkmsgwnd {

const char* const kLibraryName = "ZkMsgWnd";

nvcom::TypeLibInfo TypeLib() { return {&LIBID_ZKMSGWNDLib, "1.0", "ZKMSGWNDLib"}; }

std::vector<nvcom::CoClassEntry> ClassTable() {
    return {
        {&CLSID_ZkDebugMessenger, "ZkDebugMessenger", "Apartment", &nvcom::makeCachedFactory<ZkDebugMessenger>},
    };
}

std::vector<nvcom::InterfaceInfo> InterfaceTable() {
    return {
        {&IID_IZkDebugMessenger, "IZkDebugMessenger", false},
        {&DIID__DZkMsgWnd, "_DZkMsgWnd", true},
        {&DIID__DZkMsgWndEvents, "_DZkMsgWndEvents", true},
    };
}

nvcom::ComServer& Server() {
    static nvcom::ComServer server(kLibraryName, TypeLib(), ClassTable(), InterfaceTable());
    return server;
}

}  // namespace zkmsgwnd
