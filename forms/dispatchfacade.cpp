/*
 * Wraps a QObject in an IDispatch whose names and calls are answered from a member table. The type
 * information methods depend on the interface id, name lookup on the table alone, and only Invoke
 * needs the control to be alive.
 */
#include "forms/dispatchfacade.h"

#include "platform/com/object.h"
#include "platform/com/propout.h"

namespace nvforms::detail {
namespace {

// Reference counting and QueryInterface come from the object frame (ComObject<Facade>).
class Facade : public nvcom::ComObjectRoot, public IDispatch {
public:
    Facade(QObject* control, nvcom::DispatchTable table, const IID* iid)
        : m_control(control), m_table(std::move(table)), m_iid(iid ? *iid : GUID_NULL) {}

    NV_COM_MAP_BEGIN(Facade)
    NV_COM_ENTRY(IDispatch)
    NV_COM_MAP_END()

    HRESULT GetTypeInfoCount(UINT* count) override {
        return nvcom::outValue<UINT>(described() ? 1 : 0, count);
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        // Asked afresh on each call, so a library that comes to describe the interface later is
        // noticed. The out pointer is already null on this and the next failure.
        if (!described()) return E_NOTIMPL;
        if (index != 0) return DISP_E_BADINDEX;
        return nvcom::typeInfoOfInterface(m_iid, info);
    }
    HRESULT GetIDsOfNames(REFIID, const char** names, UINT count, LCID, DISPID* ids) override {
        return nvcom::idsFromTable(m_table, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                   UINT* argErr) override {
        // The control may have been closed while a host still holds its facade.
        QObject* control = m_control.data();
        if (!control) return E_UNEXPECTED;
        // The table's invokers read cArgs without a null check, so a call without parameters gets
        // an empty set. The control goes on as a QObject pointer, the type they cast back from.
        DISPPARAMS none{};
        return nvcom::invokeFromTable(m_table, control, id, flags, params ? params : &none, result, excep, argErr);
    }

private:
    bool described() const { return m_iid != GUID_NULL && nvcom::interfaceIsDescribed(m_iid); }

    QPointer<QObject> m_control;
    nvcom::DispatchTable m_table;
    // A copy, so the caller's IID need not outlive the facade; GUID_NULL stands for none given.
    GUID m_iid;
};

}  // namespace

nvcom::ComPtr<IDispatch> makeFacade(QObject* control, nvcom::DispatchTable table, const IID* iid) {
    nvcom::ComObject<Facade>* facade = nullptr;
    if (FAILED(nvcom::makeObject<Facade>(&facade, control, std::move(table), iid))) return {};
    return nvcom::ComPtr<IDispatch>::attach(facade);
}

}  // namespace nvforms::detail
