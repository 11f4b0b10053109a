#include "imageview/classtable.h"

#include "imageview/DvDC.h"
#include "imageview/DvDrawObj.h"
#include "imageview/tamsynui_ids.h"
#include "platform/com/object.h"

namespace tamsynui {

const char* const kLibraryName = "TamsynUI";

nvcom::TypeLibInfo TypeLib() { return {&LIBID_TAMSYNUILib, "1.0", "TamsynUI 1.0 Type Library"}; }

std::vector<nvcom::CoClassEntry> ClassTable() {
    // The drawing context and the two drawing-object classes. The type library names the
    // context's coclass `dvdc`; its ProgID, and so its row, spells it DvDC. The image view and
    // the time plot are widgets, not classes of this table.
    return {
        {&CLSID_dvdc, "DvDC", "Apartment", &nvcom::makeCachedFactory<CDvDC>},
        {&CLSID_DvDrawObj, "DvDrawObj", "Apartment", &nvcom::makeCachedFactory<CDvDrawObj>},
        {&CLSID_DvDrawHandles, "DvDrawHandles", "Apartment", &nvcom::makeCachedFactory<CDvDrawHandles>},
    };
}

std::vector<nvcom::InterfaceInfo> InterfaceTable() {
    return {
        {&IID_IDvDC, "IDvDC", false},
        {&IID_IDvDrawObj, "IDvDrawObj", false},
        {&IID_IDvDrawHandles, "IDvDrawHandles", false},
        {&IID_IDvImageView, "IDvImageView", false},
        {&IID__IDvImageViewEvents, "_IDvImageViewEvents", true},
        {&IID_ITimePlot, "ITimePlot", false},
    };
}

nvcom::ComServer& Server() {
    static nvcom::ComServer server(kLibraryName, TypeLib(), ClassTable(), InterfaceTable());
    return server;
}

}  // namespace tamsynui
