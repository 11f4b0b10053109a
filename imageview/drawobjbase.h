// What every drawing object with handles shares: it is reached as IDvDrawObj (also as IDispatch)
// and as IDvDrawHandles, and can be held as its own class. The library's outline object and the
// programs' own region objects stand on it.
#pragma once
#include "imageview/IDvDC.h"
#include "imageview/IDvDrawObj.h"
#include "platform/com/comptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"

namespace tamsynui {

class DrawObjectBase : public nvcom::ComObjectRoot,
                       public nvcom::DispatchImpl<IDvDrawObj>,
                       public nvcom::DispatchImpl<IDvDrawHandles> {
public:
    NV_COM_MAP_BEGIN(DrawObjectBase)
        NV_COM_ENTRY(IDvDrawObj)
        NV_COM_ENTRY_VIA(IDispatch, IDvDrawObj)
        NV_COM_ENTRY(IDvDrawHandles)
    NV_COM_MAP_END()

    // The object's own count, so it can be held as itself (nvcom::ComPtr<Derived>).
    HRESULT QueryInterface(REFIID iid, void** ppv) override = 0;
    ULONG AddRef() override = 0;
    ULONG Release() override = 0;

protected:
    // A new object of class T; one reference held by the result, empty when it could not be made.
    template <class T>
    static nvcom::ComPtr<T> make() {
        nvcom::ComObject<T>* obj = nullptr;
        if (FAILED(nvcom::makeObject(&obj))) return {};
        return nvcom::ComPtr<T>::attach(obj);
    }
};

}  // namespace tamsynui
