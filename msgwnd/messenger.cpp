#include "msgwnd/messenger.h"

#include <string>

#include "local/debugmsg.h"
#include "platform/com/bstr.h"

namespace zkmsgwnd {

HRESULT ZkDebugMessenger::PushMessage(LONG flags, BSTR bszMessage, BSTR bszWindow) {
    if (SysStringLen(bszWindow) != 0) return S_OK;
    // Text, never a format: a "%" arrives as it was sent. The channel cuts what an atom cannot hold.
    const std::string text = nvcom::toString(bszMessage);
    DebugWndMsg(static_cast<int>(flags), "%s", text.c_str());
    return S_OK;
}

}  // namespace zkmsgwnd

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IZkDebugMessenger>() {
    static const DispatchTable t = DispatchTableBuilder<IZkDebugMessenger>()
                                       .method("PushMessage", DISPID_ZkDebugMessenger_PushMessage,
                                               &IZkDebugMessenger::PushMessage)
                                       .defaults({Variant("")})
                                       .help("Pushes a string message to a debug output window")
                                       .build();
    return t;
}
