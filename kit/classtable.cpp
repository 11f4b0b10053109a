#include "kit/classtable.h"

#include "kit/application.h"
#include "kit/connection.h"
#include "kit/zelkit_ids.h"

namespace zelkit {

const char* const kLibraryName = "ZelkovaKit";

nvcom::TypeLibInfo TypeLib() { return {&LIBID_ZelkovaKit, "1.0", "ZelkovaKit"}; }

std::vector<nvcom::CoClassEntry> ClassTable() {
    // The connection wrappers and the settings mirror; `AppSetting` objects are made only by
    // `Application`, so that class has no row. The visual controls of the library are widgets,
    // not classes of this table.
    return {
        {&CLSID_CommandConnection, "CommandConnection", "Apartment", makeCommandConnectionFactory},
        {&CLSID_ImageConnection, "ImageConnection", "Apartment", makeImageConnectionFactory},
        {&CLSID_ReportConnection, "ReportConnection", "Apartment", makeReportConnectionFactory},
        {&CLSID_Application, "Application", "Apartment", makeApplicationFactory},
    };
}

std::vector<nvcom::InterfaceInfo> InterfaceTable() {
    return {
        {&IID__CommandConnection, "_CommandConnection", false},
        {&IID___CommandConnection, "__CommandConnection", true},
        {&IID__ImageConnection, "_ImageConnection", false},
        {&IID___ImageConnection, "__ImageConnection", true},
        {&IID__ReportConnection, "_ReportConnection", false},
        {&IID___ReportConnection, "__ReportConnection", true},
        {&IID__Application, "_Application", false},
        {&IID__AppSetting, "_AppSetting", false},
    };
}

nvcom::ComServer& Server() {
    static nvcom::ComServer server(kLibraryName, TypeLib(), ClassTable(), InterfaceTable());
    return server;
}

}  // namespace zelkit
