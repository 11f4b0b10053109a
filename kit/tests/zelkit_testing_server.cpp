// The zelkit server with its first row joined by a probe class (testsupport/serverprobe.h): the
// real type library, class table and interfaces, and the standard entry points.
#include "kit/classtable.h"
#include "kit/zelkit_ids.h"
#include "testsupport/serverprobe.h"

namespace {

nvcom::ComServer& probeServer() {
    static nvcom::ComServer server(zelkit::kLibraryName, zelkit::TypeLib(),
                                   testsupport::joinProbe(zelkit::ClassTable(), CLSID_CommandConnection),
                                   zelkit::InterfaceTable());
    return server;
}

}  // namespace

NV_IMPLEMENT_SERVER_ENTRY_POINTS(probeServer())
