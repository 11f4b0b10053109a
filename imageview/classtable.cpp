#include "imageview/classtable.h"

#include "imageview/DvDC.h"
#include "imageview/DvDrawObj.h"
#include "imageview/DvImageView.h"
#include "imageview/TimePlot.h"
#include "imageview/tamsynui_ids.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"

namespace tamsynui {

const char* const kLibraryName = "TamsynUI";

namespace {

// The view's mouse events as a host's sink receives them: client x, client y and the key-state
// bits, each a long, with the ids the view's events carry.
const nvcom::DispatchTable& ImageViewEventTable() {
    static const nvcom::DispatchTable t = [] {
        nvcom::EventTableBuilder b;
        const std::pair<const char*, DISPID> events[] = {
            {"OnMouseMove", 1},     {"OnLButtonDown", 2}, {"OnLButtonUp", 3},
            {"OnLButtonDblClk", 4}, {"OnRButtonDown", 5}, {"OnRButtonUp", 6},
        };
        for (const auto& [name, id] : events) b.event<LONG, LONG, LONG>(name, id, {"xPos", "yPos", "flags"});
        return b.build();
    }();
    return t;
}

}  // namespace

nvcom::TypeLibInfo TypeLib() {
    return {&LIBID_TAMSYNUILib, "1.0", "TamsynUI 1.0 Type Library", "TAMSYNUILib"};
}

std::vector<nvcom::CoClassEntry> ClassTable() {
    // The drawing context and the two drawing-object classes, then the two controls, which the
    // library describes but which are widgets: no factory, never registered. The context's row
    // is spelled as its ProgID and its registered description spell it (DvDC); the library shows
    // the class under that same spelling, since clients find a class by its identifier or ProgID
    // and type names compare without regard to case.
    using nvcom::ClassKind;
    return {
        {&CLSID_dvdc, "DvDC", "Apartment", &nvcom::makeCachedFactory<CDvDC>, &IID_IDvDC},
        {&CLSID_DvDrawObj, "DvDrawObj", "Apartment", &nvcom::makeCachedFactory<CDvDrawObj>, &IID_IDvDrawObj},
        {&CLSID_DvDrawHandles, "DvDrawHandles", "Apartment", &nvcom::makeCachedFactory<CDvDrawHandles>,
         &IID_IDvDrawHandles},
        {&CLSID_DvImageView, "DvImageView", "Apartment", nullptr, &IID_IDvImageView, &IID__IDvImageViewEvents, false,
         ClassKind::Control},
        {&CLSID_TimePlot, "TimePlot", "Apartment", nullptr, &IID_ITimePlot, nullptr, false, ClassKind::Control},
    };
}

std::vector<nvcom::InterfaceInfo> InterfaceTable() {
    return {
        {&IID_IDvDC, "IDvDC", false, nullptr, &nvcom::dispatchTableOf<IDvDC>},
        {&IID_IDvDrawObj, "IDvDrawObj", false, nullptr, &nvcom::dispatchTableOf<IDvDrawObj>},
        {&IID_IDvDrawHandles, "IDvDrawHandles", false, nullptr, &nvcom::dispatchTableOf<IDvDrawHandles>},
        {&IID_IDvImageView, "IDvImageView", true, nullptr, &ImageViewMemberTable},
        {&IID__IDvImageViewEvents, "_IDvImageViewEvents", true, nullptr, &ImageViewEventTable},
        {&IID_ITimePlot, "ITimePlot", true, nullptr, &TimePlotMemberTable},
    };
}

nvcom::ComServer& Server() {
    static nvcom::ComServer server(kLibraryName, TypeLib(), ClassTable(), InterfaceTable());
    return server;
}

}  // namespace tamsynui
