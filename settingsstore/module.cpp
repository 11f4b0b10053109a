// The ZkTalRegHelper in-process server: one creatable class, CRegHelper, and the library that
// describes it to late-bound callers.
#include "platform/com/object.h"
#include "platform/com/server.h"
#include "settingsstore/reghelper.h"

namespace {

// The library: the class, its two interfaces, and the record of one cached value (REGRECORD).
nvcom::TypeLibInfo library() {
    return {.libid = &LIBID_ZkTalRegHelper,
            .versionText = "1.0",
            .helpString = "ZkTalRegHelper",
            .name = "ZkTalRegHelper",
            .records = {{"REGRECORD",
                         {{"strKey", VT_BSTR}, {"strValueName", VT_BSTR}, {"strValue", VT_BSTR}, {"bChanged", VT_BOOL}}}}};
}

nvcom::ComServer& server() {
    static nvcom::ComServer s(
        "ZkTalRegHelper", library(),
        {{&CLSID_CRegHelper, "CRegHelper", "Apartment", &nvcom::makeCachedFactory<zkreg::CRegHelper>,
          &IID__CRegHelper}},
        {{&IID__CRegHelper, "_CRegHelper", false, nullptr, &nvcom::dispatchTableOf<_CRegHelper>},
         {&IID__Collection, "_Collection", false, nullptr, &nvcom::dispatchTableOf<_Collection>}});
    return s;
}

}  // namespace

NV_IMPLEMENT_SERVER_ENTRY_POINTS(server())
