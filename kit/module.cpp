// The four entry points of the zelkit in-process server.
#include "kit/classtable.h"
#include "platform/com/object.h"
#include "platform/com/server.h"

NV_IMPLEMENT_SERVER_ENTRY_POINTS(zelkit::Server())
