// A control called by dispatch id. A host that drives a control late-bound (by name or by the
// dispatch ids of its interface) gets an IDispatch made from a member table of the control's
// QObject class:
//
//   nvforms::ComRef d = nvforms::DispatchFacadeBuilder<TerminalPane>()
//                           .method("Clear", 11, &TerminalPane::Clear)
//                           .method("AppendText", 12, &TerminalPane::AppendText)
//                           .get("LineCount", 3, &TerminalPane::lineCount)
//                           .build(pane);
//
// Names compare without regard to case. Arguments convert to the member's parameter types (int,
// unsigned (an OLE colour), short, double, bool, QString as Latin-1 text, nvcom::ComPtr<IDispatch>
// for an object, nvcom::Variant as passed, a reference followed), and results back. A property may
// take index arguments before its value. Unknown ids give
// DISP_E_MEMBERNOTFOUND, a wrong number of arguments DISP_E_BADPARAMCOUNT, an argument that does
// not convert DISP_E_TYPEMISMATCH (with its position). A member that raises a RuntimeError fails
// the call with its code and error information (description, source). The facade holds the
// control weakly: once the control is gone every call fails with E_UNEXPECTED.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/dispatch.h"
#include "forms/comvalue.h"
#include "forms/core/runtimeerror.h"

namespace nvforms {

namespace detail {

// What the facade converts, as the member sees it and as a VARIANT carries it.
template <class T>
struct FacadeValue;
template <>
struct FacadeValue<int> {
    static constexpr VARTYPE vt = VT_I4;
    static int get(const VARIANT& v) { return v.lVal; }
    static nvcom::Variant put(int x) { return nvcom::Variant(static_cast<LONG>(x)); }
};
// An unsigned value (an OLE colour) travels as the 32-bit long of the same bits.
template <>
struct FacadeValue<unsigned> {
    static constexpr VARTYPE vt = VT_I4;
    static unsigned get(const VARIANT& v) { return static_cast<unsigned>(v.lVal); }
    static nvcom::Variant put(unsigned x) { return nvcom::Variant(static_cast<LONG>(x)); }
};
template <>
struct FacadeValue<short> {
    static constexpr VARTYPE vt = VT_I2;
    static short get(const VARIANT& v) { return v.iVal; }
    static nvcom::Variant put(short x) { return nvcom::Variant(static_cast<SHORT>(x)); }
};
template <>
struct FacadeValue<double> {
    static constexpr VARTYPE vt = VT_R8;
    static double get(const VARIANT& v) { return v.dblVal; }
    static nvcom::Variant put(double x) { return nvcom::Variant(x); }
};
template <>
struct FacadeValue<bool> {
    static constexpr VARTYPE vt = VT_BOOL;
    static bool get(const VARIANT& v) { return v.boolVal != VARIANT_FALSE; }
    static nvcom::Variant put(bool x) { return nvcom::Variant(x); }
};
template <>
struct FacadeValue<QString> {
    static constexpr VARTYPE vt = VT_BSTR;
    static QString get(const VARIANT& v) { return textOf(v.bstrVal); }
    static nvcom::Variant put(const QString& x) {
        nvcom::Variant r;
        r.vt = VT_BSTR;
        r.bstrVal = bstrOf(x);
        return r;
    }
};

// Any value, as the caller passed it (a reference followed); results go back as they are.
template <>
struct FacadeValue<nvcom::Variant> {
    static nvcom::Variant put(const nvcom::Variant& x) { return x; }
};
// An object, held for the call.
template <>
struct FacadeValue<nvcom::ComPtr<IDispatch>> {
    static constexpr VARTYPE vt = VT_DISPATCH;
    static nvcom::ComPtr<IDispatch> get(const VARIANT& v) { return nvcom::ComPtr<IDispatch>(v.pdispVal); }
    static nvcom::Variant put(const nvcom::ComPtr<IDispatch>& x) { return nvcom::Variant(x.get()); }
};

// The type a member's description gives a value of C++ type T (VT_VOID for no value).
template <class T>
constexpr VARTYPE facadeVt() {
    if constexpr (std::is_void_v<T>) return VT_VOID;
    else if constexpr (std::is_same_v<T, nvcom::Variant>) return VT_VARIANT;
    else return FacadeValue<T>::vt;
}

// Converts argument i (natural order) of params into slot; argErr names it on failure.
template <class T>
HRESULT facadeArg(DISPPARAMS* params, UINT i, T* slot, UINT* argErr) {
    VARIANT* arg = &params->rgvarg[params->cArgs - 1 - i];
    HRESULT hr = S_OK;
    nvcom::Variant conv;
    if constexpr (std::is_same_v<T, nvcom::Variant>) {
        slot->clear();
        // A value of a kind no reference can be followed to is no value of any type.
        if (FAILED(VariantCopyInd(slot, arg))) hr = DISP_E_TYPEMISMATCH;
    } else {
        hr = nvcom::detail::coerce(arg, FacadeValue<T>::vt, &conv);
        if (SUCCEEDED(hr)) *slot = FacadeValue<T>::get(conv);
    }
    if (FAILED(hr) && argErr) *argErr = params->cArgs - 1 - i;
    return hr;
}

// The facade object: IDispatch over a table whose invokers get the control as their iface. iid
// (may be null) names the control's interface in its library's type information.
NV_EXPORT nvcom::ComPtr<IDispatch> makeFacade(QObject* control, nvcom::DispatchTable table, const IID* iid);

}  // namespace detail

template <class C>
class DispatchFacadeBuilder {
public:
    // A method; its result (if any) is the call's result.
    template <class R, class... A>
    DispatchFacadeBuilder& method(const char* name, DISPID id, R (C::*pm)(A...)) {
        return add(name, id, DISPATCH_METHOD, INVOKE_FUNC, pm);
    }
    template <class R, class... A>
    DispatchFacadeBuilder& method(const char* name, DISPID id, R (C::*pm)(A...) const) {
        return add(name, id, DISPATCH_METHOD, INVOKE_FUNC, pm);
    }
    // A property read (also callable as a method, as late-bound hosts do); arguments are its indices.
    template <class R, class... A>
    DispatchFacadeBuilder& get(const char* name, DISPID id, R (C::*pm)(A...) const) {
        return add(name, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, INVOKE_PROPERTYGET, pm);
    }
    // A property write: the new value is the last argument, after the indices.
    template <class... A>
    DispatchFacadeBuilder& put(const char* name, DISPID id, void (C::*pm)(A...)) {
        static_assert(sizeof...(A) >= 1, "a property write takes the new value");
        return add(name, id, DISPATCH_PROPERTYPUT, INVOKE_PROPERTYPUT, pm);
    }
    // Default values of the last member's trailing optional arguments (in natural order, ending
    // with the last argument): a host may leave them out.
    DispatchFacadeBuilder& defaults(std::vector<nvcom::Variant> values) {
        nvcom::DispatchMember& m = m_table.members.back();
        for (size_t k = 0; k < values.size() && k < m.params.size(); ++k) {
            nvcom::DispatchParam& p = m.params[m.params.size() - values.size() + k];
            p.flags |= PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
            p.defaultValue = values[k];
        }
        m.invoke = nvcom::withDefaults(std::move(m.invoke), m.inCount, std::move(values));
        return *this;
    }
    // What the type information tells of the last member.
    DispatchFacadeBuilder& help(const char* text) {
        m_table.members.back().helpString = text;
        return *this;
    }
    // A property write by reference (an object put with Set): the object is the one argument.
    template <class A>
    DispatchFacadeBuilder& putRef(const char* name, DISPID id, void (C::*pm)(A)) {
        return add(name, id, DISPATCH_PROPERTYPUTREF, INVOKE_PROPERTYPUTREF, pm);
    }
    // The facade of one control. iid: the control's interface, whose type information the facade
    // hands out once a loaded library describes it.
    nvcom::ComPtr<IDispatch> build(C* control, const IID* iid = nullptr) {
        return detail::makeFacade(control, std::move(m_table), iid);
    }
    // The members as a type library describes them (names, ids, kinds, parameter and result types),
    // without a control.
    const nvcom::DispatchTable& table() const { return m_table; }

private:
    template <class PM>
    DispatchFacadeBuilder& add(const char* name, DISPID id, WORD flags, INVOKEKIND kind, PM pm) {
        nvcom::DispatchMember m{name, id, flags, invoker(pm), argCount(pm)};
        m.invkind = kind;
        describe(m, pm);
        // A second row for the same member function (a put also offered by reference) is an alias.
        m.slot.assign(reinterpret_cast<const char*>(&pm), sizeof pm);
        m_table.members.push_back(std::move(m));
        return *this;
    }
    template <class R, class... A>
    static void describe(nvcom::DispatchMember& m, R (C::*)(A...)) {
        m.retVt = detail::facadeVt<std::decay_t<R>>();
        m.params = {param<A>()...};
    }
    template <class R, class... A>
    static void describe(nvcom::DispatchMember& m, R (C::*)(A...) const) {
        m.retVt = detail::facadeVt<std::decay_t<R>>();
        m.params = {param<A>()...};
    }
    template <class A>
    static nvcom::DispatchParam param() {
        nvcom::DispatchParam p;
        p.vt = detail::facadeVt<std::decay_t<A>>();
        return p;
    }
    template <class R, class... A>
    static UINT argCount(R (C::*)(A...)) { return sizeof...(A); }
    template <class R, class... A>
    static UINT argCount(R (C::*)(A...) const) { return sizeof...(A); }

    template <class R, class... A>
    static nvcom::DispatchInvoker invoker(R (C::*pm)(A...)) {
        return makeInvoker<R, A...>([pm](C* c, auto&&... a) { return (c->*pm)(std::forward<decltype(a)>(a)...); });
    }
    template <class R, class... A>
    static nvcom::DispatchInvoker invoker(R (C::*pm)(A...) const) {
        return makeInvoker<R, A...>([pm](C* c, auto&&... a) { return (c->*pm)(std::forward<decltype(a)>(a)...); });
    }

    template <class R, class... A, class F>
    static nvcom::DispatchInvoker makeInvoker(F call) {
        return [call](void* self, DISPPARAMS* params, VARIANT* result, UINT* argErr) -> HRESULT {
            if (params->cArgs != sizeof...(A)) return DISP_E_BADPARAMCOUNT;
            std::tuple<std::decay_t<A>...> args;
            HRESULT hr = S_OK;
            loadAll(params, args, argErr, &hr, std::index_sequence_for<A...>());
            if (FAILED(hr)) return hr;
            C* control = static_cast<C*>(static_cast<QObject*>(self));
            try {
                if constexpr (std::is_void_v<R>) {
                    std::apply([&](auto&... a) { call(control, a...); }, args);
                } else {
                    nvcom::Variant out = detail::FacadeValue<std::decay_t<R>>::put(
                        std::apply([&](auto&... a) { return call(control, a...); }, args));
                    if (result) {
                        VariantClear(result);
                        out.detach(result);
                    }
                }
            } catch (const RuntimeError& e) {
                return ReportRuntimeError(e);
            }
            return S_OK;
        };
    }
    template <class Tuple, size_t... I>
    static void loadAll([[maybe_unused]] DISPPARAMS* params, [[maybe_unused]] Tuple& args,
                        [[maybe_unused]] UINT* argErr, HRESULT* hr, std::index_sequence<I...>) {
        ((SUCCEEDED(*hr) ? (*hr = detail::facadeArg(params, static_cast<UINT>(I), &std::get<I>(args), argErr)) : *hr),
         ...);
    }

    nvcom::DispatchTable m_table;
};

// The one member list of control class C (its static facadeMembers()), made once per process: the
// rows its library describes, and what every facade of a C copies.
template <class C>
const DispatchFacadeBuilder<C>& memberListOf() {
    static const DispatchFacadeBuilder<C> list = C::facadeMembers();
    return list;
}

// The facade of one control of class C over its member list; iid names its interface.
template <class C>
nvcom::ComPtr<IDispatch> makeControlFacade(C* control, const IID& iid) {
    return DispatchFacadeBuilder<C>(memberListOf<C>()).build(control, &iid);
}

}  // namespace nvforms
