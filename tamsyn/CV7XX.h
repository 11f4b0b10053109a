// CV7XX: a few parameters of one camera series as plain automation properties, each one entry of
// a device parameter registry of its own. Every read asks the camera and every write sends the
// value, through the ASCII connection attached with Connect.
#pragma once
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "tamsyn/ICV7XX.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvDeviceRegistry.h"

namespace tamsyn {

// One object serves one registry. Property methods hold no values of their own, so two reads in a
// row are two separate requests to the registry and may differ.
class CV7XX : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<ICV7XX>, public ISupportErrorInfo {
public:
    // IDispatch is reached by way of ICV7XX, so both queries lead to the same base of the object.
    // An interface added to the base list also needs an entry here before QueryInterface can find
    // it.
    NV_COM_MAP_BEGIN(CV7XX)
    NV_COM_ENTRY(ICV7XX)
    NV_COM_ENTRY_VIA(IDispatch, ICV7XX)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_MAP_END()

    // Registry entries of the properties.
    enum ParamId : LONG {
        // These ids are keys in the registry, not dispatch numbers: Num2D is entry 0 here but
        // number 3 in the dispatch table. The numbers have gaps, so they can't serve as array
        // indexes, and 0 is a valid id, not a mark for none.
        PARAM_MAX2D = 0,
        PARAM_GAIN = 1,
        PARAM_EXPOSURE = 2,
        PARAM_NUMBARCODES = 3,
        PARAM_DECFL_STRING = 5,
        PARAM_DECFL_BEEP = 6,
        PARAM_OK_STRING = 7,
        PARAM_OK_BEEP = 8,
        PARAM_TARGETING = 17,
        PARAM_AUTOPHOTO = 18,
        PARAM_APPLICATION = 23,
    };

    // Does the setup that can fail, as a constructor could not return an HRESULT.
    HRESULT FinalConstruct();
    void FinalRelease();

    HRESULT Connect(IDvASCIIConnection* objConnection) override;
    HRESULT Disconnect() override;
    HRESULT get_Num2D(LONG* pVal) override;
    HRESULT put_Num2D(LONG newVal) override;
    HRESULT get_DecodeOkString(BSTR* pVal) override;
    HRESULT put_DecodeOkString(BSTR newVal) override;
    HRESULT get_DecodeFailString(BSTR* pVal) override;
    HRESULT put_DecodeFailString(BSTR newVal) override;
    HRESULT get_Num1D(LONG* pVal) override;
    HRESULT put_Num1D(LONG newVal) override;
    HRESULT get_Gain(LONG* pVal) override;
    HRESULT put_Gain(LONG newVal) override;
    HRESULT get_Application(LONG* pVal) override;
    HRESULT put_Application(LONG newVal) override;
    HRESULT get_Exposure(LONG* pVal) override;
    HRESULT put_Exposure(LONG newVal) override;
    HRESULT get_DecodeOkBeep(LONG* pVal) override;
    HRESULT put_DecodeOkBeep(LONG newVal) override;
    HRESULT get_DecodeFailBeep(LONG* pVal) override;
    HRESULT put_DecodeFailBeep(LONG newVal) override;
    HRESULT get_TargetLaser(LONG* pVal) override;
    HRESULT put_TargetLaser(LONG newVal) override;
    HRESULT get_AutoPhotometry(LONG* pVal) override;
    HRESULT put_AutoPhotometry(LONG newVal) override;
    HRESULT get_TriggerAssign(LONG Index, LONG* pVal) override;
    HRESULT put_TriggerAssign(LONG Index, LONG newVal) override;

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

private:
    // All four helpers take a ParamId that FinalConstruct has defined with the matching kind, text
    // or number. The read helpers write to pVal only when the registry returned S_OK.
    HRESULT ReadLong(LONG id, LONG* pVal);
    HRESULT WriteLong(LONG id, LONG value);
    HRESULT ReadString(LONG id, BSTR* pVal);
    HRESULT WriteString(LONG id, BSTR value);

    // Owned reference, set in FinalConstruct and dropped in FinalRelease; null outside that span.
    nvcom::ComPtr<IDvDeviceRegistry> m_registry;
    // Passed along with each registry read, as m_writeToCamera is with each write. Both keep the
    // value 1 throughout this class.
    LONG m_readFromCamera = 1;
    LONG m_writeToCamera = 1;
};

}  // namespace tamsyn
