#include "kit/classtable.h"

#include "kit/application.h"
#include "kit/cameradropdown.h"
#include "kit/cameras.h"
#include "kit/connection.h"
#include "kit/kitimageview.h"
#include "kit/reportchart.h"
#include "kit/reportgrid.h"
#include "kit/reporttoolbar.h"
#include "kit/terminal.h"
#include "kit/verifygrid.h"
#include "kit/zelkit_ids.h"

namespace zelkit {

const char* const kLibraryName = "ZelkovaKit";

namespace {

// An interface that declares nothing: the event interface of a control without events, the
// default interface of a control without members.
const nvcom::DispatchTable& NoMembers() {
    static const nvcom::DispatchTable t;
    return t;
}

constexpr nvcom::ClassKind kControl = nvcom::ClassKind::Control;

}  // namespace

nvcom::TypeLibInfo TypeLib() {
    return {&LIBID_ZelkovaKit, "1.0", "ZelkovaKit", kLibraryName,
            {{"EnumPlots", {{"PLOT_RATE", PLOT_RATE}, {"PLOT_TIME", PLOT_TIME}}}}};
}

std::vector<nvcom::CoClassEntry> ClassTable() {
    // The connection wrappers and the settings mirror; `AppSetting` objects are made only by
    // `Application`, so that class has no row. The controls are widgets: described for their
    // hosts, never registered, no factory. The last columns are the type library's: default
    // interface, event interface, hidden, kind.
    return {
        {&CLSID_CommandConnection, "CommandConnection", "Apartment", makeCommandConnectionFactory,
         &IID__CommandConnection, &IID___CommandConnection},
        {&CLSID_ImageConnection, "ImageConnection", "Apartment", makeImageConnectionFactory, &IID__ImageConnection,
         &IID___ImageConnection},
        {&CLSID_ReportConnection, "ReportConnection", "Apartment", makeReportConnectionFactory,
         &IID__ReportConnection, &IID___ReportConnection},
        {&CLSID_Application, "Application", "Apartment", makeApplicationFactory, &IID__Application, nullptr, false,
         nvcom::ClassKind::AppObject},
        {&CLSID_Cameras, "Cameras", "Apartment", nullptr, &IID__Cameras, &IID___Cameras, false, kControl},
        {&CLSID_CameraDropdown, "CameraDropdown", "Apartment", nullptr, &IID__CameraDropdown, &IID___CameraDropdown,
         false, kControl},
        {&CLSID_ReportGrid, "ReportGrid", "Apartment", nullptr, &IID__ReportGrid, &IID___ReportGrid, false, kControl},
        {&CLSID_ReportToolbar, "ReportToolbar", "Apartment", nullptr, &IID__ReportToolbar, &IID___ReportToolbar, false,
         kControl},
        {&CLSID_ReportChart, "ReportChart", "Apartment", nullptr, &IID__ReportChart, &IID___ReportChart, false,
         kControl},
        {&CLSID_ImageView, "ImageView", "Apartment", nullptr, &IID__ImageView, &IID___ImageView, false, kControl},
        {&CLSID_Terminal, "Terminal", "Apartment", nullptr, &IID__Terminal, nullptr, false, kControl},
        {&CLSID_VerifyReportGrid, "VerifyReportGrid", "Apartment", nullptr, &IID__VerifyReportGrid,
         &IID___VerifyReportGrid, false, kControl},
    };
}

std::vector<nvcom::InterfaceInfo> InterfaceTable() {
    // Each interface with the table of its members: the dispatch table of a dual interface, the
    // event table of an event interface, the facade's rows of a control's interface.
    return {
        {&IID__CommandConnection, "_CommandConnection", false, nullptr, &nvcom::dispatchTableOf<_CommandConnection>},
        {&IID___CommandConnection, "__CommandConnection", true, nullptr, &CommandConnectionEventTable},
        {&IID__ImageConnection, "_ImageConnection", false, nullptr, &nvcom::dispatchTableOf<_ImageConnection>},
        {&IID___ImageConnection, "__ImageConnection", true, nullptr, &DataConnectionEventTable},
        {&IID__ReportConnection, "_ReportConnection", false, nullptr, &nvcom::dispatchTableOf<_ReportConnection>},
        {&IID___ReportConnection, "__ReportConnection", true, nullptr, &DataConnectionEventTable},
        {&IID__Application, "_Application", false, nullptr, &nvcom::dispatchTableOf<_Application>},
        {&IID__AppSetting, "_AppSetting", false, nullptr, &nvcom::dispatchTableOf<_AppSetting>},
        {&IID__Cameras, "_Cameras", true, nullptr, &CamerasMembers},
        {&IID___Cameras, "__Cameras", true, nullptr, &CamerasEventTable},
        {&IID__CameraDropdown, "_CameraDropdown", true, nullptr, &CameraDropdownMembers},
        {&IID___CameraDropdown, "__CameraDropdown", true, nullptr, &CameraDropdownEventTable},
        {&IID__ReportGrid, "_ReportGrid", true, nullptr, &ReportGridMembers},
        {&IID___ReportGrid, "__ReportGrid", true, nullptr, &NoMembers},
        {&IID__ReportToolbar, "_ReportToolbar", true, nullptr, &NoMembers},
        {&IID___ReportToolbar, "__ReportToolbar", true, nullptr, &ReportToolbarEventTable},
        {&IID__ReportChart, "_ReportChart", true, nullptr, &ReportChartMembers},
        {&IID___ReportChart, "__ReportChart", true, nullptr, &ReportChartEventTable},
        {&IID__ImageView, "_ImageView", true, nullptr, &ImageViewMembers},
        {&IID___ImageView, "__ImageView", true, nullptr, &ImageViewEventTable},
        {&IID__Terminal, "_Terminal", true, nullptr, &TerminalMembers},
        {&IID__VerifyReportGrid, "_VerifyReportGrid", true, nullptr, &VerifyReportGridMembers},
        {&IID___VerifyReportGrid, "__VerifyReportGrid", true, nullptr, &NoMembers},
    };
}

nvcom::ComServer& Server() {
    static nvcom::ComServer server(kLibraryName, TypeLib(), ClassTable(), InterfaceTable());
    return server;
}

}  // namespace zelkit
