/*
 * Wraps a QObject control in a COM object that answers IDispatch calls from a member table.
 * makeFacade moves the table into a new Facade, and name lookups and calls then read that same
 * table, so an id from GetIDsOfNames is one that Invoke understands. The facade does not own the
 * control; it keeps a guarded pointer and tests it on each call.
 */
#include "platform/forms/dispatchfacade.h"

#include "platform/com/object.h"
#include "platform/com/propout.h"

namespace nvforms::detail {
namespace {

// Reference counting and QueryInterface come from the object frame (ComObject<Facade>).
class Facade : public nvcom::ComObjectRoot, public IDispatch {
public:
    Facade(QObject* control, nvcom::DispatchTable table) : m_control(control), m_table(std::move(table)) {}

    NV_COM_MAP_BEGIN(Facade)
    NV_COM_ENTRY(IDispatch)
    NV_COM_MAP_END()

    HRESULT GetTypeInfoCount(UINT* count) override { return nvcom::outValue<UINT>(0, count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, const char** names, UINT count, LCID, DISPID* ids) override {
        return nvcom::idsFromTable(m_table, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                   UINT* argErr) override {
        // The control may have been closed while a host still holds its facade.
        QObject* control = m_control.data();
        if (!control) return E_UNEXPECTED;
        // A null params stands for a call without arguments, so the table code gets an empty
        // block.
        DISPPARAMS none{};
        return nvcom::invokeFromTable(m_table, control, id, flags, params ? params : &none, result, excep, argErr);
    }

private:
    QPointer<QObject> m_control;
    nvcom::DispatchTable m_table;
};

}  // namespace

nvcom::ComPtr<IDispatch> makeFacade(QObject* control, nvcom::DispatchTable table) {
    nvcom::ComObject<Facade>* facade = nullptr;
    // A failed creation gives an empty pointer.
    if (FAILED(nvcom::makeObject<Facade>(&facade, control, std::move(table)))) return {};
    return nvcom::ComPtr<IDispatch>::attach(facade);
}

}  // namespace nvforms::detail
