// The four entry points of the Tamsyn in-process server.
#include "platform/com/object.h"
#include "platform/com/server.h"
#include "tamsyn/classtable.h"

NV_IMPLEMENT_SERVER_ENTRY_POINTS(tamsyn::Server())
