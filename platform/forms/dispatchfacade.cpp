#include "platform/forms/dispatchfacade.h"

#include <atomic>

#include "platform/com/propout.h"

namespace nvforms::detail {
namespace {

class Facade final : public IDispatch {
public:
    Facade(QObject* control, nvcom::DispatchTable table) : m_control(control), m_table(std::move(table)) {}

    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid != IUnknown::IID_ && iid != IDispatch::IID_) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        const ULONG r = --m_ref;
        if (r == 0) delete this;
        return r;
    }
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
        DISPPARAMS none{};
        return nvcom::invokeFromTable(m_table, control, id, flags, params ? params : &none, result, excep, argErr);
    }

private:
    ~Facade() = default;
    QPointer<QObject> m_control;
    nvcom::DispatchTable m_table;
    std::atomic<ULONG> m_ref{0};
};

}  // namespace

nvcom::ComPtr<IDispatch> makeFacade(QObject* control, nvcom::DispatchTable table) {
    return nvcom::ComPtr<IDispatch>(new Facade(control, std::move(table)));
}

}  // namespace nvforms::detail
