// The dispatch side of dual interfaces: one member table per interface (name, dispatch id,
// kind, and an invoker deduced from the member's signature), served by DispatchImpl<I>.
//
//   template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvLineQueue>() {
//       static const DispatchTable t = DispatchTableBuilder<IDvLineQueue>()
//           .get("Count", 1, &IDvLineQueue::get_Count)
//           .methodRet("Item", 0, &IDvLineQueue::Item)
//           .build();
//       return t;
//   }
//
// Kinds: method (no return value), methodRet (the last pointer parameter is the return value),
// get (property get; the last parameter is the value), put / putRef (the last parameter is the
// new value, passed as the named argument DISPID_PROPERTYPUT). Other pointer parameters are
// by-reference arguments (a VT_BYREF variant of the matching kind, or a plain value for input).
// Arguments arrive in reverse order in DISPPARAMS, as the dispatch convention has it.
#pragma once
#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/com/errorinfo.h"
#include "platform/com/typeinfo.h"
#include "platform/com/variant.h"

namespace nvcom {

using DispatchInvoker = std::function<HRESULT(void* iface, DISPPARAMS* params, VARIANT* result, UINT* argErr)>;

// One parameter of a member as its signature gives it: the type (VT_BYREF for a by-reference
// argument) and PARAMFLAG_... kinds; a default value where the table gives one.
struct DispatchParam {
    VARTYPE vt = VT_EMPTY;
    USHORT flags = PARAMFLAG_FIN;
    Variant defaultValue;  // with PARAMFLAG_FHASDEFAULT
};

struct DispatchMember {
    std::string name;
    DISPID dispid;
    WORD flags;  // DISPATCH_METHOD / PROPERTYGET / PROPERTYPUT / PROPERTYPUTREF
    DispatchInvoker invoke;
    UINT inCount = 0;  // arguments the caller passes (the return value not counted)
    INVOKEKIND invkind = INVOKE_FUNC;  // how the type information shows it
    VARTYPE retVt = VT_VOID;           // the return value's type (VT_VOID: none)
    std::vector<DispatchParam> params;  // the inCount arguments in natural order
    bool inherited = false;             // taken from the base interface's table
    std::vector<std::string> paramNames;  // where the table names the parameters (event tables)
    std::string helpString;               // what the type information tells of the member, if anything
    // The method the row calls, as bytes: a second row for the same method (a put that is also
    // offered as a put by reference) is an alias and takes no slot of its own.
    std::string slot;
};

class NV_EXPORT DispatchTable {
public:
    std::vector<DispatchMember> members;
    // Case-insensitive; DISPID_UNKNOWN when unknown.
    DISPID idOfName(const char* name) const;
    // The member with this id that accepts the calling flags; null when none.
    const DispatchMember* find(DISPID id, WORD flags) const;
};

// Specialised once per interface (in a .cpp of the library that owns the interface).
template <class I>
const DispatchTable& dispatchTableOf();

namespace detail {

NV_EXPORT HRESULT coerce(const VARIANT* src, VARTYPE vt, VARIANT* out);  // follows VT_BYREF

template <class T>
struct IsInterfacePtr : std::false_type {};
template <class T>
    requires std::is_base_of_v<IUnknown, T>
struct IsInterfacePtr<T*> : std::true_type {};

// The plain value kinds a VARIANT carries: their type code and the union member holding them.
template <class T>
struct VariantTraits;
#define NV_VARIANT_TRAITS(T, VT, field)                         \
    template <>                                                 \
    struct VariantTraits<T> {                                   \
        static constexpr VARTYPE vt = VT;                       \
        static T& ref(VARIANT& v) { return v.field; }           \
    };
NV_VARIANT_TRAITS(LONG, VT_I4, lVal)
NV_VARIANT_TRAITS(ULONG, VT_UI4, ulVal)
NV_VARIANT_TRAITS(SHORT, VT_I2, iVal)
NV_VARIANT_TRAITS(BYTE, VT_UI1, bVal)
NV_VARIANT_TRAITS(double, VT_R8, dblVal)
NV_VARIANT_TRAITS(float, VT_R4, fltVal)
NV_VARIANT_TRAITS(LONGLONG, VT_I8, llVal)
NV_VARIANT_TRAITS(VARIANT_BOOL, VT_BOOL, boolVal)
NV_VARIANT_TRAITS(BSTR, VT_BSTR, bstrVal)
#undef NV_VARIANT_TRAITS

template <class T>
concept PlainVariantValue = requires { VariantTraits<T>::vt; };

// Input argument: converts a VARIANT into the parameter's type, keeping what it converts alive.
template <class A, class = void>
struct InArg;

template <class T>
    requires PlainVariantValue<T>
struct InArg<T, void> {
    Variant conv;
    HRESULT load(const VARIANT* v) { return coerce(v, VariantTraits<T>::vt, &conv); }
    T get() { return VariantTraits<T>::ref(conv); }  // a text stays owned by conv
};
template <>
struct InArg<VARIANT> {
    Variant value;
    HRESULT load(const VARIANT* v) { return VariantCopyInd(&value, v); }
    VARIANT get() { return value; }  // a shallow view; the holder owns it
};
template <>
struct InArg<const VARIANT&> {
    Variant value;
    HRESULT load(const VARIANT* v) { return VariantCopyInd(&value, v); }
    const VARIANT& get() { return value; }
};
// A VARIANT* input is the argument itself (by reference when the caller passed one).
template <>
struct InArg<VARIANT*> {
    VARIANT* ptr = nullptr;
    HRESULT load(VARIANT* v) {
        ptr = (v->vt == (VT_BYREF | VT_VARIANT)) ? v->pvarVal : v;
        return S_OK;
    }
    VARIANT* get() { return ptr; }
};
template <class I>
    requires std::is_base_of_v<IUnknown, I>
struct InArg<I*, void> {
    ComPtr<I> ptr;
    HRESULT load(const VARIANT* v) {
        const VARIANT* s = v;
        if (s->vt == (VT_BYREF | VT_VARIANT)) s = s->pvarVal;
        IUnknown* unk = nullptr;
        if (s->vt == VT_DISPATCH) unk = s->pdispVal;
        else if (s->vt == VT_UNKNOWN) unk = s->punkVal;
        else if (s->vt == (VT_BYREF | VT_DISPATCH)) unk = *s->ppdispVal;
        else if (s->vt == (VT_BYREF | VT_UNKNOWN)) unk = *s->ppunkVal;
        else if (s->vt == VT_EMPTY || s->vt == VT_NULL) return S_OK;
        else return DISP_E_TYPEMISMATCH;
        if (!unk) return S_OK;
        if constexpr (std::is_same_v<I, IUnknown>) {
            ptr = unk;
            return S_OK;
        } else {
            if (FAILED(unk->QueryInterface(I::IID_, ptr.putVoid()))) return DISP_E_TYPEMISMATCH;
            return S_OK;
        }
    }
    I* get() { return ptr.get(); }
};

// By-reference (out or in/out) argument other than the return value.
template <class P>
struct ByRefArg {
    using T = std::remove_pointer_t<P>;
    T local{};
    T* target = nullptr;
    HRESULT load(VARIANT* v, VARTYPE vt) {
        if (v->vt == (VT_BYREF | vt)) { target = static_cast<T*>(v->byref); return S_OK; }
        if (v->vt == (VT_BYREF | VT_VARIANT)) {
            VARIANT* inner = v->pvarVal;
            VariantClear(inner);
            inner->vt = vt;
            target = reinterpret_cast<T*>(&inner->llVal);
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    }
    P get() { return target; }
};

template <class P>
constexpr VARTYPE byRefVt() {
    using T = std::remove_pointer_t<P>;
    if constexpr (PlainVariantValue<T>) return VariantTraits<T>::vt;
    else if constexpr (std::is_same_v<T, IDispatch*>) return VT_DISPATCH;
    else if constexpr (std::is_same_v<T, IUnknown*>) return VT_UNKNOWN;
    else return VT_EMPTY;
}

// The return value slot: filled by the call, moved into the result VARIANT afterwards.
template <class P>
struct RetArg {
    using T = std::remove_pointer_t<P>;
    T value{};
    P get() { return &value; }
    void store(VARIANT* result) {
        VARIANT tmp;
        VariantInit(&tmp);
        if constexpr (PlainVariantValue<T>) {
            tmp.vt = VariantTraits<T>::vt;
            VariantTraits<T>::ref(tmp) = value;
            if constexpr (std::is_same_v<T, BSTR>) value = nullptr;  // the result owns the text now
        }
        else if constexpr (std::is_same_v<T, VARIANT>) { tmp = value; VariantInit(&value); }
        else if constexpr (std::is_same_v<T, SAFEARRAY*>) {
            VARTYPE evt = VT_VARIANT;
            if (value) SafeArrayGetVartype(value, &evt);
            tmp.vt = static_cast<VARTYPE>(VT_ARRAY | evt);
            tmp.parray = value;
            value = nullptr;
        } else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<IDispatch, std::remove_pointer_t<T>>) {
            tmp.vt = VT_DISPATCH; tmp.pdispVal = value; value = nullptr;
        } else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>) {
            tmp.vt = VT_UNKNOWN; tmp.punkVal = value; value = nullptr;
        } else {
            static_assert(sizeof(T) == 0, "unsupported return type in a dispatch table");
        }
        if (result) { VariantClear(result); *result = tmp; }
        else VariantClear(&tmp);
    }
    void discard() {
        if constexpr (std::is_same_v<T, BSTR>) SysFreeString(value);
        else if constexpr (std::is_same_v<T, VARIANT>) VariantClear(&value);
        else if constexpr (std::is_same_v<T, SAFEARRAY*>) { if (value) SafeArrayDestroy(value); }
        else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>) { if (value) value->Release(); }
    }
};

template <class A>
constexpr bool isByRef = std::is_pointer_v<A> && !std::is_same_v<A, BSTR> && !std::is_same_v<A, VARIANT*> &&
                         !IsInterfacePtr<A>::value;

template <class A>
struct ArgSlot {
    using type = std::conditional_t<isByRef<A>, ByRefArg<A>, InArg<A>>;
};

// Loads argument i (0 = first) from params; missing optional VARIANTs get "parameter not found".
template <class A>
HRESULT loadArg(typename ArgSlot<A>::type& slot, DISPPARAMS* params, UINT index, UINT count, VARIANT* missing) {
    VARIANT* v = index < count ? &params->rgvarg[count - 1 - index] : missing;
    if constexpr (isByRef<A>) {
        return slot.load(v, byRefVt<A>());
    } else if constexpr (std::is_same_v<A, VARIANT*>) {
        return slot.load(v);
    } else {
        return slot.load(v);
    }
}

template <class T>
constexpr VARTYPE valueVt() {
    if constexpr (PlainVariantValue<T>) return VariantTraits<T>::vt;
    else if constexpr (std::is_same_v<T, VARIANT>) return VT_VARIANT;
    else if constexpr (std::is_same_v<T, SAFEARRAY*>) return VT_SAFEARRAY;
    else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<IDispatch, std::remove_pointer_t<T>>) return VT_DISPATCH;
    else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>) return VT_UNKNOWN;
    else return VT_EMPTY;
}

// What the signature says of an argument: its type and whether it is passed or filled in.
template <class A>
DispatchParam paramOf() {
    DispatchParam p;
    if constexpr (std::is_same_v<A, VARIANT> || std::is_same_v<A, const VARIANT&> || std::is_same_v<A, VARIANT*>) {
        p.vt = VT_VARIANT;
    } else if constexpr (isByRef<A>) {
        p.vt = static_cast<VARTYPE>(VT_BYREF | valueVt<std::remove_pointer_t<A>>());
        p.flags = PARAMFLAG_FOUT;
    } else {
        p.vt = valueVt<A>();
    }
    return p;
}

// A caller may leave out only an unbroken run of optional arguments at the end.
inline void keepOptionalTailOnly(std::vector<DispatchParam>& ps) {
    bool tail = true;
    for (size_t i = ps.size(); i-- > 0;) {
        if (!(ps[i].flags & PARAMFLAG_FOPT)) tail = false;
        else if (!tail) ps[i].flags &= static_cast<USHORT>(~PARAMFLAG_FOPT);
    }
}

// The parameters of a signature in natural order; withRet: the last one is the return value
// and is left out.
template <bool withRet, class... A>
std::vector<DispatchParam> paramsOf() {
    std::vector<DispatchParam> ps{paramOf<A>()...};
    if (withRet) ps.pop_back();
    keepOptionalTailOnly(ps);
    return ps;
}

template <class... A>
struct LastOf {
    using type = std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>;
};

}  // namespace detail

// An invoker that fills the trailing optional arguments a late-bound caller left out from values
// (in natural order, ending with the last of the member's inCount arguments) before calling inner.
inline DispatchInvoker withDefaults(DispatchInvoker inner, UINT inCount, std::vector<Variant> values) {
    return [inner = std::move(inner), values = std::move(values), inCount](void* self, DISPPARAMS* p, VARIANT* r,
                                                                            UINT* e) -> HRESULT {
        const UINT given = p->cArgs;
        const UINT optional = static_cast<UINT>(values.size());
        if (given >= inCount || given + optional < inCount) return inner(self, p, r, e);
        // Arguments travel last first: the defaults of the missing last arguments go in front.
        std::vector<VARIANT> args;
        args.reserve(inCount);
        for (UINT k = inCount; k-- > given;) args.push_back(values[optional - (inCount - k)]);
        for (UINT k = 0; k < given; ++k) args.push_back(p->rgvarg[k]);
        DISPPARAMS full = *p;
        full.rgvarg = args.data();
        full.cArgs = inCount;
        UINT place = 0;
        const HRESULT hr = inner(self, &full, r, &place);
        // The caller indexes its own array: a faulty argument is named by its place there (the
        // filled-in defaults stand before the caller's arguments in the full list).
        const UINT filled = inCount - given;
        if (FAILED(hr) && e && place >= filled && place < inCount) *e = place - filled;
        return hr;
    };
}

template <class I>
class DispatchTableBuilder {
public:
    template <class C, class... A>
    DispatchTableBuilder& method(const char* name, DISPID id, HRESULT (C::*pm)(A...)) {
        add(name, id, DISPATCH_METHOD, INVOKE_FUNC, makeInvoker<false, C, A...>(pm), detail::paramsOf<false, A...>(),
            VT_VOID, slotOf(pm));
        return *this;
    }
    template <class C, class... A>
    DispatchTableBuilder& methodRet(const char* name, DISPID id, HRESULT (C::*pm)(A...)) {
        addWithRet<A...>(name, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, INVOKE_FUNC, makeInvoker<true, C, A...>(pm),
                         slotOf(pm));
        return *this;
    }
    template <class C, class... A>
    DispatchTableBuilder& get(const char* name, DISPID id, HRESULT (C::*pm)(A...)) {
        addWithRet<A...>(name, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, INVOKE_PROPERTYGET,
                         makeInvoker<true, C, A...>(pm), slotOf(pm));
        return *this;
    }
    template <class C, class... A>
    DispatchTableBuilder& put(const char* name, DISPID id, HRESULT (C::*pm)(A...)) {
        add(name, id, DISPATCH_PROPERTYPUT, INVOKE_PROPERTYPUT, makeInvoker<false, C, A...>(pm),
            detail::paramsOf<false, A...>(), VT_VOID, slotOf(pm));
        return *this;
    }
    template <class C, class... A>
    DispatchTableBuilder& putRef(const char* name, DISPID id, HRESULT (C::*pm)(A...)) {
        add(name, id, DISPATCH_PROPERTYPUTREF, INVOKE_PROPERTYPUTREF, makeInvoker<false, C, A...>(pm),
            detail::paramsOf<false, A...>(), VT_VOID, slotOf(pm));
        return *this;
    }
    // Default values of the last member's trailing optional arguments (in natural order, ending
    // with the last argument): a late-bound caller may leave them out.
    DispatchTableBuilder& defaults(std::vector<Variant> values) {
        DispatchMember& m = m_table.members.back();
        for (size_t k = 0; k < values.size() && k < m.params.size(); ++k) {
            DispatchParam& p = m.params[m.params.size() - values.size() + k];
            p.flags |= PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
            p.defaultValue = values[k];
        }
        m.invoke = withDefaults(std::move(m.invoke), m.inCount, std::move(values));
        return *this;
    }
    // What the type information tells of the last member.
    DispatchTableBuilder& help(const char* text) {
        m_table.members.back().helpString = text;
        return *this;
    }
    // The last member's trailing count VARIANT arguments are optional: a late-bound caller may
    // leave them out and the member gets "parameter not found" for them.
    DispatchTableBuilder& optional(size_t count) {
        DispatchMember& m = m_table.members.back();
        for (size_t k = m.params.size() - std::min(count, m.params.size()); k < m.params.size(); ++k)
            if (m.params[k].vt == VT_VARIANT) m.params[k].flags |= PARAMFLAG_FOPT;
        detail::keepOptionalTailOnly(m.params);
        return *this;
    }
    // The members of a base interface (single inheritance: same address).
    template <class Base>
    DispatchTableBuilder& inherit() {
        static_assert(std::is_base_of_v<Base, I>);
        for (const DispatchMember& m : dispatchTableOf<Base>().members) {
            DispatchInvoker inner = m.invoke;
            DispatchMember copy = m;
            copy.invoke = [inner](void* self, DISPPARAMS* p, VARIANT* r, UINT* e) {
                return inner(static_cast<Base*>(static_cast<I*>(self)), p, r, e);
            };
            copy.inherited = true;
            m_table.members.push_back(std::move(copy));
        }
        return *this;
    }
    DispatchTable build() { return std::move(m_table); }

private:
    template <class PM>
    static std::string slotOf(PM pm) {
        return std::string(reinterpret_cast<const char*>(&pm), sizeof pm);
    }
    void add(const char* name, DISPID id, WORD flags, INVOKEKIND kind, DispatchInvoker inv,
             std::vector<DispatchParam> params, VARTYPE retVt, std::string slot) {
        DispatchMember m{name, id, flags, std::move(inv), static_cast<UINT>(params.size())};
        m.invkind = kind;
        m.retVt = retVt;
        m.params = std::move(params);
        m.slot = std::move(slot);
        m_table.members.push_back(std::move(m));
    }
    // The last parameter is the return value: it leaves the parameter list and gives the type.
    template <class... A>
    void addWithRet(const char* name, DISPID id, WORD flags, INVOKEKIND kind, DispatchInvoker inv, std::string slot) {
        static_assert(sizeof...(A) > 0, "a member with a return value needs its out parameter");
        add(name, id, flags, kind, std::move(inv), detail::paramsOf<true, A...>(),
            detail::valueVt<std::remove_pointer_t<typename detail::LastOf<A...>::type>>(), std::move(slot));
    }

    template <bool HasRet, class C, class... A>
    static DispatchInvoker makeInvoker(HRESULT (C::*pm)(A...)) {
        static_assert(std::is_base_of_v<C, I>);
        return [pm](void* self, DISPPARAMS* params, VARIANT* result, UINT* argErr) -> HRESULT {
            C* obj = static_cast<C*>(static_cast<I*>(self));
            constexpr size_t total = sizeof...(A);
            constexpr size_t inCount = HasRet ? total - 1 : total;
            if (params->cArgs > inCount) return DISP_E_BADPARAMCOUNT;
            return callWith<HasRet>(obj, pm, params, result, argErr, std::make_index_sequence<total>());
        };
    }

    template <bool HasRet, class C, class... A, size_t... Idx>
    static HRESULT callWith(C* obj, HRESULT (C::*pm)(A...), DISPPARAMS* params, VARIANT* result, UINT* argErr,
                            std::index_sequence<Idx...>) {
        using Args = std::tuple<A...>;
        constexpr size_t total = sizeof...(A);
        constexpr size_t inCount = HasRet ? total - 1 : total;
        VARIANT missing;
        VariantInit(&missing);
        missing.vt = VT_ERROR;
        missing.scode = DISP_E_PARAMNOTFOUND;
        // A property put passes its value as the last argument; with index arguments before it.
        auto argSlots = std::tuple<typename SlotOf<HasRet, Idx, total, std::tuple_element_t<Idx, Args>>::type...>();
        HRESULT hr = S_OK;
        UINT count = params->cArgs;
        (void)count;
        (void)argErr;  // only members with arguments report which one failed
        bool ok = true;
        (
            [&] {
                if (!ok) return;
                if constexpr (HasRet && Idx == total - 1) {
                    return;
                } else {
                    using A_ = std::tuple_element_t<Idx, Args>;
                    if (Idx >= count && !std::is_same_v<A_, VARIANT> && !std::is_same_v<A_, VARIANT*> &&
                        !std::is_same_v<A_, const VARIANT&>) {
                        hr = DISP_E_BADPARAMCOUNT;
                        ok = false;
                        return;
                    }
                    HRESULT h = detail::loadArg<A_>(std::get<Idx>(argSlots), params, Idx, count, &missing);
                    if (FAILED(h)) {
                        hr = h;
                        ok = false;
                        if (argErr) *argErr = count - 1 - static_cast<UINT>(Idx);
                    }
                }
            }(),
            ...);
        (void)inCount;
        if (!ok) return hr;
        hr = (obj->*pm)(std::get<Idx>(argSlots).get()...);
        if constexpr (HasRet) {
            auto& ret = std::get<total - 1>(argSlots);
            if (SUCCEEDED(hr)) ret.store(result);
            else ret.discard();
        }
        return hr;
    }

    template <bool HasRet, size_t Idx, size_t Total, class A>
    struct SlotOf {
        using type = std::conditional_t<HasRet && Idx == Total - 1, detail::RetArg<A>, typename detail::ArgSlot<A>::type>;
    };

    DispatchTable m_table;
};

// Implements IDispatch for the dual interface I from its member table. A failing call with
// error information on the thread gives DISP_E_EXCEPTION with the EXCEPINFO filled, as an
// automation client expects; the method's own HRESULT is in scode.
NV_EXPORT HRESULT invokeFromTable(const DispatchTable& table, void* iface, DISPID dispid, WORD flags,
                                  DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);
// What every late-bound call is checked for before a member sees it: an argument array where
// cArgs says there are arguments (E_INVALIDARG), names for the named ones (E_INVALIDARG), no
// more names than arguments and no more arguments than the member's maxArgs
// (DISP_E_BADPARAMCOUNT, before the array is read), and no reference that points nowhere
// (DISP_E_TYPEMISMATCH, *argErr its place in rgvarg). A null params is no arguments.
NV_EXPORT HRESULT checkDispParams(const DISPPARAMS* params, UINT maxArgs, UINT* argErr);
// cNames 0 gives E_INVALIDARG.
NV_EXPORT HRESULT idsFromTable(const DispatchTable& table, const char** names, UINT cNames, DISPID* dispids);

// The members of a dispatch-only interface that nobody here implements (an event interface):
// names, dispatch ids and argument types, for its type information.
class EventTableBuilder {
public:
    // A is the type of each argument as the sink receives it; paramNames name them.
    template <class... A>
    EventTableBuilder& event(const char* name, DISPID id, std::vector<std::string> paramNames = {}) {
        DispatchMember m{name, id, DISPATCH_METHOD, nullptr, static_cast<UINT>(sizeof...(A))};
        m.params = {detail::paramOf<A>()...};
        m.paramNames = std::move(paramNames);
        m_table.members.push_back(std::move(m));
        return *this;
    }
    DispatchTable build() { return std::move(m_table); }

private:
    DispatchTable m_table;
};

// The type information of interface iid from the registered library of the server that
// describes it; loaded on that server's first request and kept until it unloads.
NV_EXPORT HRESULT typeInfoOfInterface(REFIID iid, ITypeInfo** ppTInfo);
// Whether a loaded server describes iid in its type library.
NV_EXPORT bool interfaceIsDescribed(REFIID iid);

template <class I>
class DispatchImpl : public I {
public:
    HRESULT GetTypeInfoCount(UINT* pctinfo) override {
        if (!pctinfo) return E_POINTER;
        *pctinfo = interfaceIsDescribed(I::IID_) ? 1 : 0;  // 0 while the server's library is not described
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return typeInfoOfInterface(I::IID_, pp);
    }
    HRESULT GetIDsOfNames(REFIID, const char** names, UINT cNames, LCID, DISPID* dispids) override {
        return idsFromTable(dispatchTableOf<I>(), names, cNames, dispids);
    }
    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                   UINT* argErr) override {
        return invokeFromTable(dispatchTableOf<I>(), static_cast<I*>(this), dispid, flags, params, result, excepInfo,
                               argErr);
    }
};

// Calls a member by dispatch id (arguments in natural order); for tests and late-bound callers.
NV_EXPORT HRESULT invokeByName(IDispatch* target, const char* name, WORD flags, std::vector<Variant> args,
                               VARIANT* result);
NV_EXPORT HRESULT invokeById(IDispatch* target, DISPID id, WORD flags, std::vector<Variant> args, VARIANT* result);

}  // namespace nvcom
