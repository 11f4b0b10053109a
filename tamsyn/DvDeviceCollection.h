// DvDeviceCollection: the coordinator's list of cameras. Besides the collection's own indexes it
// finds a device by its Name, compared without regard to case.
#pragma once
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvDeviceCollection.h"
#include "tamsyn/namedobjcollimpl.h"

namespace tamsyn {

class DvDeviceCollection : public NamedObjectCollection<IDvDeviceCollection, IDvDevice, &CLSID_DvDeviceCollection> {
public:
    NV_COM_MAP_BEGIN(DvDeviceCollection)
    NV_COM_ENTRY(IDvDeviceCollection)
    NV_COM_ENTRY_VIA(IDispatch, IDvDeviceCollection)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_MAP_END()

    HRESULT FindIndex(const VARIANT& index, LONG* position) override;
};

}  // namespace tamsyn
