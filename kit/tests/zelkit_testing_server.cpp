// The zelkit server with its first row joined by a probe class (testsupport/serverprobe.h): the
// real type library, class table and interfaces, and the standard entry points.
#include "kit/classtable.h"
#include "kit/zelkit_ids.h"
#include "testsupport/serverprobe.h"

namespace {

// The library's rows without their own factories, so the probe's row is the one that joins.
std::vector<nvcom::CoClassEntry> rowsWithoutFactories() {
    std::vector<nvcom::CoClassEntry> rows = zelkit::ClassTable();
    for (nvcom::CoClassEntry& row : rows) row.makeFactory = nullptr;
    return rows;
}

nvcom::ComServer& probeServer() {
    static nvcom::ComServer server(zelkit::kLibraryName, zelkit::TypeLib(),
                                   testsupport::joinProbe(rowsWithoutFactories(), CLSID_CommandConnection),
                                   zelkit::InterfaceTable());
    return server;
}

}  // namespace

NV_IMPLEMENT_SERVER_ENTRY_POINTS(probeServer())
