// The tamsynui server with only its first row joined, by a probe class (testsupport/serverprobe.h):
// the real type library, class table and interfaces, and the standard entry points.
#include "imageview/classtable.h"
#include "imageview/tamsynui_ids.h"
#include "testsupport/serverprobe.h"

namespace {

std::vector<nvcom::CoClassEntry> rowsWithoutFactories() {
    std::vector<nvcom::CoClassEntry> rows = tamsynui::ClassTable();
    for (nvcom::CoClassEntry& row : rows) row.makeFactory = nullptr;
    return rows;
}

nvcom::ComServer& probeServer() {
    static nvcom::ComServer server(tamsynui::kLibraryName, tamsynui::TypeLib(),
                                   testsupport::joinProbe(rowsWithoutFactories(), CLSID_dvdc),
                                   tamsynui::InterfaceTable());
    return server;
}

}  // namespace

NV_IMPLEMENT_SERVER_ENTRY_POINTS(probeServer())
