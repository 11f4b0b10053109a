#include "kit/classtable.h"

#include "kit/application.h"
#include "kit/connection.h"
#include "kit/zelkit_ids.h"

namespace zelkit {

const char* const kLibraryName = "ZelkovaKit";

nvcom::TypeLibInfo TypeLib() { return {&LIBID_ZelkovaKit, "1.0", "ZelkovaKit", kLibraryName}; }

std::vector<nvcom::CoClassEntry> ClassTable() {
    // The connection wrappers and the settings mirror; `AppSetting` objects are made only by
    // `Application`, so that class has no row. The last columns are the type library's: default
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
    };
}

std::vector<nvcom::InterfaceInfo> InterfaceTable() {
    // Each interface with the table of its members: the dispatch table of a dual interface, the
    // event table of an event interface.
    return {
        {&IID__CommandConnection, "_CommandConnection", false, nullptr, &nvcom::dispatchTableOf<_CommandConnection>},
        {&IID___CommandConnection, "__CommandConnection", true, nullptr, &CommandConnectionEventTable},
        {&IID__ImageConnection, "_ImageConnection", false, nullptr, &nvcom::dispatchTableOf<_ImageConnection>},
        {&IID___ImageConnection, "__ImageConnection", true, nullptr, &DataConnectionEventTable},
        {&IID__ReportConnection, "_ReportConnection", false, nullptr, &nvcom::dispatchTableOf<_ReportConnection>},
        {&IID___ReportConnection, "__ReportConnection", true, nullptr, &DataConnectionEventTable},
        {&IID__Application, "_Application", false, nullptr, &nvcom::dispatchTableOf<_Application>},
        {&IID__AppSetting, "_AppSetting", false, nullptr, &nvcom::dispatchTableOf<_AppSetting>},
    };
}

nvcom::ComServer& Server() {
    static nvcom::ComServer server(kLibraryName, TypeLib(), ClassTable(), InterfaceTable());
    return server;
}

}  // namespace zelkit
