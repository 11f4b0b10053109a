// The tamsynui server with its first row joined by a probe class (testsupport/serverprobe.h): the
// real type library, class table and interfaces, and the standard entry points.
#include "imageview/classtable.h"
#include "imageview/tamsynui_ids.h"
#include "testsupport/serverprobe.h"

namespace {

nvcom::ComServer& probeServer() {
    static nvcom::ComServer server(tamsynui::kLibraryName, tamsynui::TypeLib(),
                                   testsupport::joinProbe(tamsynui::ClassTable(), CLSID_dvdc),
                                   tamsynui::InterfaceTable());
    return server;
}

}  // namespace

NV_IMPLEMENT_SERVER_ENTRY_POINTS(probeServer())
