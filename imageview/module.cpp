// The four entry points of the tamsynui in-process server.
#include "imageview/classtable.h"
#include "platform/com/object.h"
#include "platform/com/server.h"

NV_IMPLEMENT_SERVER_ENTRY_POINTS(tamsynui::Server())
