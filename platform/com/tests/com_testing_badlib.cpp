// A server whose type library is damaged: its class names a default interface the library does
// not hold. Its classes register; its library cannot be loaded.
#include "platform/com/object.h"
#include "platform/com/server.h"
#include "platform/com/tests/com_testing.h"

namespace {

nvcom::ComServer& server() {
    static nvcom::ComServer s("BrokenLib", {&LIBID_BrokenLib, "1.0", "Broken Test Library", "BrokenLib"},
                              {{&CLSID_Broken, "Broken", "Apartment", nullptr, &ICounter::IID_, nullptr}}, {});
    return s;
}

}  // namespace

NV_IMPLEMENT_SERVER_ENTRY_POINTS(server())
