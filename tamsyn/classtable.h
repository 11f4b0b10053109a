// The Tamsyn server frame: its class table (registration, unregistration and lookup order) and
// the factories of the classes that exist.
#pragma once
#include "platform/com/server.h"

namespace tamsyn {

// The server of this module (class table, cached factories).
nvcom::ComServer& Server();

// Names the class of a class identifier for error sources ("DvLineQueue"), or null.
const char* ClassNameOf(REFCLSID clsid);

}  // namespace tamsyn
