// ZkDebugMessenger: puts a text on the user's debug channel for any COM client (a script, a
// late-bound program) that does not link the utility library. Stateless; may be aggregated.
#pragma once
#include "msgwnd/zkmsgwnd_ids.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"

// The messenger's interface (dual).
struct IZkDebugMessenger : IDispatch {
    static constexpr IID IID_ = IID_IZkDebugMessenger;
    // Sends bszMessage with the flags (a tagEDBGFLAGS value) when bszWindow is empty or left out;
    // sends nothing for any other window name. Always S_OK.
    virtual HRESULT PushMessage(LONG flags, BSTR bszMessage, BSTR bszWindow) = 0;
};

constexpr DISPID DISPID_ZkDebugMessenger_PushMessage = 1;

namespace zkmsgwnd {

class ZkDebugMessenger : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<IZkDebugMessenger> {
public:
    NV_COM_MAP_BEGIN(ZkDebugMessenger)
    NV_COM_ENTRY(IZkDebugMessenger)
    NV_COM_ENTRY_VIA(IDispatch, IZkDebugMessenger)
    NV_COM_MAP_END()

    HRESULT PushMessage(LONG flags, BSTR bszMessage, BSTR bszWindow) override;
};

}  // namespace zkmsgwnd
