/*
 * Finds a device in the collection by its name, leaving other kinds of index to the base class,
 * and builds the table through which IDispatch callers reach the collection's members.
 */
#include "tamsyn/DvDeviceCollection.h"

#include <algorithm>

#include "local/debugmsg.h"
#include "platform/com/propout.h"
#include "platform/nocase.h"
#include "tamsyn/factories.h"

namespace tamsyn {

HRESULT DvDeviceCollection::FindIndex(const VARIANT& index, LONG* position) {
    if (index.vt != VT_BSTR) return NamedObjectCollection::FindIndex(index, position);
    // Set before the search, so a name that is not found leaves -1 here along with the error.
    if (HRESULT hr = nvcom::outValue(LONG{-1}, position); FAILED(hr)) return hr;
    const std::string_view wanted = nvcom::view(index.bstrVal);
    const auto& items = Items();
    // An empty name skips the loop and ends as not found. The first match wins: with devices
    // "Cam1" and "CAM1", "cam1" gives position 0.
    for (size_t i = 0; i < items.size() && !wanted.empty(); ++i) {
        nvcom::ComPtr<IDvDevice> device;
        if (!items[i].pdispVal || FAILED(items[i].pdispVal->QueryInterface(IDvDevice::IID_, device.putVoid()))) {
            handleAssert(__FILE__, __LINE__, "item != NULL");
            continue;
        }
        nvcom::Bstr name;
        // A device whose name is empty or cannot be read does not end the search.
        if (FAILED(device->get_Name(name.put())) || name.length() == 0) continue;
        if (nvtext::equalsNoCaseLatin1(name.sv(), wanted)) {
            *position = static_cast<LONG>(i);
            return S_OK;
        }
    }
    return Fail(E_FAIL, kCollNotFoundByName);
}

TAMSYN_CLASS_FACTORY(CLSID_DvDeviceCollection, tamsyn::makeStandardFactory<DvDeviceCollection>);

}  // namespace tamsyn

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvDeviceCollection>() {
    // Built once, on the first call. Automation clients use DISPID_VALUE as the default member and
    // DISPID_NEWENUM for enumeration, so these two ids must stay.
    static const DispatchTable t = DispatchTableBuilder<IDvDeviceCollection>()
                                       .get("_NewEnum", DISPID_NEWENUM, &IDvDeviceCollection::get__NewEnum)
                                       .get("Item", DISPID_VALUE, &IDvDeviceCollection::get_Item)
                                       .get("Count", 1001, &IDvDeviceCollection::get_Count)
                                       .method("Add", 1002, &IDvDeviceCollection::Add)
                                       .method("Remove", 1003, &IDvDeviceCollection::Remove)
                                       .method("Clear", 1004, &IDvDeviceCollection::Clear)
                                       .build();
    return t;
}
