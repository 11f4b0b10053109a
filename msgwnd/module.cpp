// The four entry points of the zkmsgwnd in-process server.
#include "msgwnd/classtable.h"
#include "platform/com/object.h"
#include "platform/com/server.h"

NV_IMPLEMENT_SERVER_ENTRY_POINTS(zkmsgwnd::Server())
