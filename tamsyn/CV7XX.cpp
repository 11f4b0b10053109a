/*
 * Maps automation properties onto entries of a device registry object. FinalConstruct creates the
 * registry and defines the entries, each with an id and a path; after that a property call goes
 * through ReadLong, WriteLong, ReadString or WriteString, which pass the id and a camera flag to
 * the registry. Connect hands the registry the connection object that the caller supplies. The
 * dispatch table at the end ties property names and numbers to the same methods for callers that
 * come in through IDispatch.
 */
#include "tamsyn/CV7XX.h"

#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/propout.h"
#include "tamsyn/factories.h"

namespace tamsyn {

// Must succeed before any other method is called, since they use m_registry without testing it.
// The first failure ends the setup and its code goes back to the caller, so S_OK means that the
// registry exists and every row of kDefs was accepted.
HRESULT CV7XX::FinalConstruct() {
    HRESULT hr = nvcom::createInner(CLSID_DvDeviceRegistry, &m_registry);
    if (FAILED(hr)) return hr;
    m_readFromCamera = 1;
    m_writeToCamera = 1;
    struct Def {
        LONG id;
        const char* path;
        bool text;
    };
    // Each row carries its own id, so the order of rows has no meaning: PARAM_NUMBARCODES stands
    // second but has id 3. The text flag must match the helper the property uses: rows with true
    // are read with ReadString, the others with ReadLong. A new property needs a row here, an id
    // in ParamId and its lines in the dispatch table.
    static constexpr Def kDefs[] = {
        {PARAM_MAX2D, "/PID/PID0/max2D", false},
        {PARAM_NUMBARCODES, "/PID/PID0/numBarCodes", false},
        {PARAM_GAIN, "/PID/PID0/Gain", false},
        {PARAM_EXPOSURE, "/PID/PID0/exposure", false},
        {PARAM_DECFL_STRING, "/JOB/0/CAT6/decflEventString", true},
        {PARAM_DECFL_BEEP, "/JOB/0/CAT6/decflBeepCntrl", false},
        {PARAM_OK_STRING, "/JOB/0/CAT6/okEventString", true},
        {PARAM_OK_BEEP, "/JOB/0/CAT6/okBeepCntrl", false},
        {PARAM_TARGETING, "/JOB/0/CAT8/MISC/Targeting", false},
        {PARAM_AUTOPHOTO, "/JOB/0/CAT8/MISC/bAutoPhoto", false},
        {PARAM_APPLICATION, "/JOB/0/CAT8/MISC/Application", false},
    };
    for (const Def& d : kDefs) {
        // The registry is given a raw pointer into this string, which lives only for this pass of
        // the loop.
        const nvcom::Bstr path(d.path);
        hr = d.text ? m_registry->DefineString(d.id, path.get(), nullptr) : m_registry->DefineLong(d.id, path.get(), 1);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Gives up this object's reference to the registry; no property may be used after it.
void CV7XX::FinalRelease() { m_registry.reset(); }

// S_FALSE is itself a success code, so a caller has to compare with S_OK; SUCCEEDED would be true
// for every interface.
HRESULT CV7XX::InterfaceSupportsErrorInfo(REFIID iid) { return iid == IID_ICV7XX ? S_OK : S_FALSE; }

// The registry's result goes back unchanged, and no copy of the connection pointer is kept in this
// class.
HRESULT CV7XX::Connect(IDvASCIIConnection* objConnection) { return m_registry->Connect(objConnection); }
HRESULT CV7XX::Disconnect() { return m_registry->Disconnect(); }

// A missing place for the value is refused before the camera is asked.
HRESULT CV7XX::ReadLong(LONG id, LONG* pVal) {
    // The value is read into a local first, so the caller's variable is left alone unless the
    // registry answers exactly S_OK. Any other code, including a success code such as S_FALSE, is
    // returned as it is and pVal is not written. Callers that go on to use *pVal must therefore
    // test for S_OK and not with SUCCEEDED.
    LONG v = 0;
    const HRESULT hr = pVal ? m_registry->ReadLong(id, m_readFromCamera, &v) : E_POINTER;
    return hr == S_OK ? nvcom::outValue(v, pVal) : hr;
}

HRESULT CV7XX::WriteLong(LONG id, LONG value) {
    // No range check is made here: the value goes to the registry as given, and what it answers is
    // what the property's caller sees.
    const HRESULT hr = m_registry->WriteLong(id, value, m_writeToCamera);
    return hr;
}

HRESULT CV7XX::ReadString(LONG id, BSTR* pVal) {
    // Holds the string the registry returns and frees it on leaving, so the caller gets its text
    // through outTextOrNull and never this BSTR itself. As in ReadLong, a null pVal gives
    // E_POINTER without a call to the registry, and any result but S_OK skips the output step.
    nvcom::Bstr v;
    const HRESULT hr = pVal ? m_registry->ReadString(id, m_readFromCamera, v.put()) : E_POINTER;
    return hr == S_OK ? nvcom::outTextOrNull(v.sv(), pVal) : hr;
}

HRESULT CV7XX::WriteString(LONG id, BSTR value) { return m_registry->WriteString(id, value, m_writeToCamera); }

// The property names differ from the registry's: Num2D is the entry with path max2D, and Num1D
// further down is numBarCodes. The pairing is made only by the id passed here.
HRESULT CV7XX::get_Num2D(LONG* pVal) { return ReadLong(PARAM_MAX2D, pVal); }
HRESULT CV7XX::put_Num2D(LONG newVal) { return WriteLong(PARAM_MAX2D, newVal); }
HRESULT CV7XX::get_DecodeOkString(BSTR* pVal) { return ReadString(PARAM_OK_STRING, pVal); }
HRESULT CV7XX::put_DecodeOkString(BSTR newVal) { return WriteString(PARAM_OK_STRING, newVal); }
HRESULT CV7XX::get_DecodeFailString(BSTR* pVal) { return ReadString(PARAM_DECFL_STRING, pVal); }
HRESULT CV7XX::put_DecodeFailString(BSTR newVal) { return WriteString(PARAM_DECFL_STRING, newVal); }
HRESULT CV7XX::get_Num1D(LONG* pVal) { return ReadLong(PARAM_NUMBARCODES, pVal); }
HRESULT CV7XX::put_Num1D(LONG newVal) { return WriteLong(PARAM_NUMBARCODES, newVal); }
// The gain is written only; its read leaves the caller's value as it was.
HRESULT CV7XX::get_Gain(LONG*) { return S_OK; }
HRESULT CV7XX::put_Gain(LONG newVal) { return WriteLong(PARAM_GAIN, newVal); }
HRESULT CV7XX::get_Application(LONG*) { return S_OK; }
HRESULT CV7XX::put_Application(LONG) { return S_OK; }
HRESULT CV7XX::get_Exposure(LONG* pVal) { return ReadLong(PARAM_EXPOSURE, pVal); }
HRESULT CV7XX::put_Exposure(LONG newVal) { return WriteLong(PARAM_EXPOSURE, newVal); }
HRESULT CV7XX::get_DecodeOkBeep(LONG* pVal) { return ReadLong(PARAM_OK_BEEP, pVal); }
HRESULT CV7XX::put_DecodeOkBeep(LONG newVal) { return WriteLong(PARAM_OK_BEEP, newVal); }
HRESULT CV7XX::get_DecodeFailBeep(LONG* pVal) { return ReadLong(PARAM_DECFL_BEEP, pVal); }
HRESULT CV7XX::put_DecodeFailBeep(LONG newVal) { return WriteLong(PARAM_DECFL_BEEP, newVal); }

HRESULT CV7XX::get_TargetLaser(LONG* pVal) {
    const HRESULT hr = ReadLong(PARAM_TARGETING, pVal);
    // Folds any nonzero value to 1, so a stored 5 reads as 1. Reading *pVal is allowed only under
    // S_OK, because ReadLong returns E_POINTER for a null pVal and leaves the variable unset on
    // other results.
    if (hr == S_OK) *pVal = *pVal ? 1 : 0;
    return hr;
}
// Normalised on the way out too: a caller's VARIANT_TRUE, which is -1, is sent as 1.
HRESULT CV7XX::put_TargetLaser(LONG newVal) { return WriteLong(PARAM_TARGETING, newVal ? 1 : 0); }

HRESULT CV7XX::get_AutoPhotometry(LONG* pVal) {
    const HRESULT hr = ReadLong(PARAM_AUTOPHOTO, pVal);
    // The same folding and the same S_OK condition as in get_TargetLaser.
    if (hr == S_OK) *pVal = *pVal ? 1 : 0;
    return hr;
}
HRESULT CV7XX::put_AutoPhotometry(LONG newVal) { return WriteLong(PARAM_AUTOPHOTO, newVal ? 1 : 0); }

HRESULT CV7XX::get_TriggerAssign(LONG, LONG*) { return S_OK; }
HRESULT CV7XX::put_TriggerAssign(LONG, LONG) { return S_OK; }

TAMSYN_CLASS_FACTORY(CLSID_CV7XX, tamsyn::makeStandardFactory<CV7XX>);

}  // namespace tamsyn

// Stands outside namespace tamsyn because a specialisation of an nvcom template has to be declared
// in a namespace that encloses nvcom, here the global one.
template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<ICV7XX>() {
    // Built once, on the first call; the initialisation of a local static is thread-safe, and the
    // returned reference stays valid until the program ends. The get and put of a property share
    // one number. Scripts may look names up, but early-bound clients can have the numbers compiled
    // in, so existing ones must not change. Numbers need not follow the order of the lines:
    // Application has 14 between 7 and 8.
    static const DispatchTable t = DispatchTableBuilder<ICV7XX>()
                                       .method("Connect", 1, &ICV7XX::Connect)
                                       .method("Disconnect", 2, &ICV7XX::Disconnect)
                                       .get("Num2D", 3, &ICV7XX::get_Num2D)
                                       .put("Num2D", 3, &ICV7XX::put_Num2D)
                                       .get("DecodeOkString", 4, &ICV7XX::get_DecodeOkString)
                                       .put("DecodeOkString", 4, &ICV7XX::put_DecodeOkString)
                                       .get("DecodeFailString", 5, &ICV7XX::get_DecodeFailString)
                                       .put("DecodeFailString", 5, &ICV7XX::put_DecodeFailString)
                                       .get("Num1D", 6, &ICV7XX::get_Num1D)
                                       .put("Num1D", 6, &ICV7XX::put_Num1D)
                                       .get("Gain", 7, &ICV7XX::get_Gain)
                                       .put("Gain", 7, &ICV7XX::put_Gain)
                                       .get("Application", 14, &ICV7XX::get_Application)
                                       .put("Application", 14, &ICV7XX::put_Application)
                                       .get("Exposure", 8, &ICV7XX::get_Exposure)
                                       .put("Exposure", 8, &ICV7XX::put_Exposure)
                                       .get("DecodeOkBeep", 9, &ICV7XX::get_DecodeOkBeep)
                                       .put("DecodeOkBeep", 9, &ICV7XX::put_DecodeOkBeep)
                                       .get("DecodeFailBeep", 10, &ICV7XX::get_DecodeFailBeep)
                                       .put("DecodeFailBeep", 10, &ICV7XX::put_DecodeFailBeep)
                                       .get("TargetLaser", 11, &ICV7XX::get_TargetLaser)
                                       .put("TargetLaser", 11, &ICV7XX::put_TargetLaser)
                                       .get("AutoPhotometry", 12, &ICV7XX::get_AutoPhotometry)
                                       .put("AutoPhotometry", 12, &ICV7XX::put_AutoPhotometry)
                                       .get("TriggerAssign", 13, &ICV7XX::get_TriggerAssign)
                                       .put("TriggerAssign", 13, &ICV7XX::put_TriggerAssign)
                                       .build();
    return t;
}
