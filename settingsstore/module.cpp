// The ZkTalRegHelper in-process server: one creatable class, CRegHelper.
#include "platform/com/object.h"
#include "platform/com/server.h"
#include "settingsstore/reghelper.h"

namespace {

nvcom::ComServer& server() {
    static nvcom::ComServer s("ZkTalRegHelper", {&LIBID_ZkTalRegHelper, "1.0", "ZkTalRegHelper"},
                              {{&CLSID_CRegHelper, "CRegHelper", "Apartment", &nvcom::makeCachedFactory<zkreg::CRegHelper>}},
                              {{&IID__CRegHelper, "_CRegHelper", false}, {&IID__Collection, "_Collection", false}});
    return s;
}

}  // namespace

NV_IMPLEMENT_SERVER_ENTRY_POINTS(server())
