/*
 * Answers late-bound calls from a member table and makes such calls on other objects. On the
 * receiving side idsFromTable turns a name into a dispatch id, and invokeFromTable picks the row,
 * checks the argument array, runs the row's invoker and shapes a failure for the caller. The
 * invokers load plain input values through coerce, whose error codes invokeFromTable recognises as
 * argument faults. On the calling side invokeByName resolves the name and leaves the call to
 * invokeById.
 */
#include "platform/com/dispatch.h"

#include "platform/nocase.h"

namespace nvcom {

// The first match wins and no calling flags are looked at, so rows sharing a name, such as a get
// and its put, need the same id.
DISPID DispatchTable::idOfName(const char* name) const {
    if (!name) return DISPID_UNKNOWN;
    for (const DispatchMember& m : members)
        if (nvtext::equalsNoCase(m.name, name)) return m.dispid;
    return DISPID_UNKNOWN;
}

// Rows may share an id, and the flags choose between them: a property put (4) passes over a get
// row (1 | 2 = 3) and takes the put row.
const DispatchMember* DispatchTable::find(DISPID id, WORD flags) const {
    const DispatchMember* any = nullptr;
    for (const DispatchMember& m : members) {
        if (m.dispid != id) continue;
        if (m.flags & flags) return &m;
        any = &m;
    }
    (void)any;
    return nullptr;
}

namespace detail {

// An omitted argument arrives as VT_ERROR and is told apart before conversion. Overflow keeps its
// own code: 70000 to VT_I2 gives DISP_E_OVERFLOW, the text "abc" to VT_I4 DISP_E_TYPEMISMATCH.
HRESULT coerce(const VARIANT* src, VARTYPE vt, VARIANT* out) {
    if (src->vt == VT_ERROR && src->scode == DISP_E_PARAMNOTFOUND) return DISP_E_PARAMNOTOPTIONAL;
    HRESULT hr = VariantChangeType(out, src, 0, vt);
    if (hr == DISP_E_OVERFLOW) return hr;
    return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

}  // namespace detail

namespace {

// Whether an argument's reference can be followed: a VT_BYREF argument points somewhere, and a
// VARIANT passed by reference holds no second VARIANT reference (which could point back at itself)
// and no reference of its own that points nowhere.
bool referenceUsable(const VARIANT* v) {
    if (!(v->vt & VT_BYREF)) return true;
    if (!v->byref) return false;
    if (v->vt != (VT_BYREF | VT_VARIANT)) return true;
    // pvarVal shares its storage with byref, so the null check above covers it.
    const VARIANT* inner = v->pvarVal;
    if (inner->vt == (VT_BYREF | VT_VARIANT)) return false;
    return !(inner->vt & VT_BYREF) || inner->byref;
}

}  // namespace

// Too few arguments pass here: the member's invoker knows which ones may be left out.
HRESULT checkDispParams(const DISPPARAMS* params, UINT maxArgs, UINT* argErr) {
    if (!params) return S_OK;
    if ((params->cArgs && !params->rgvarg) || (params->cNamedArgs && !params->rgdispidNamedArgs)) return E_INVALIDARG;
    // Named arguments are the first of the array; more names than arguments leaves a value out.
    if (params->cNamedArgs > params->cArgs || params->cArgs > maxArgs) return DISP_E_BADPARAMCOUNT;
    for (UINT i = 0; i < params->cArgs; ++i) {
        if (referenceUsable(&params->rgvarg[i])) continue;
        if (argErr) *argErr = i;
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

HRESULT idsFromTable(const DispatchTable& table, const char** names, UINT cNames, DISPID* dispids) {
    if (!names || !dispids) return E_POINTER;
    if (cNames == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < cNames; ++i) {
        // Only the first name is a member's. Further names would be parameters, which the table
        // doesn't resolve, so two names fail even when dispids[0] is valid.
        dispids[i] = i == 0 ? table.idOfName(names[0]) : DISPID_UNKNOWN;
        if (dispids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT invokeFromTable(const DispatchTable& table, void* iface, DISPID dispid, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    DISPPARAMS empty;
    // Invokers read params->cArgs unchecked, so they must not get a null.
    if (!params) params = &empty;
    const DispatchMember* m = table.find(dispid, flags);
    if (!m) return DISP_E_MEMBERNOTFOUND;
    HRESULT hr = checkDispParams(params, m->inCount, argErr);
    if (FAILED(hr)) return hr;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        // The named value sits at rgvarg[0], where the invoker finds the last parameter: Item(5) =
        // v arrives as {v, 5}.
        if (params->cNamedArgs == 0) return DISP_E_PARAMNOTOPTIONAL;
        // The one name a property write knows is its value's; any other names no parameter.
        for (UINT i = 0; i < params->cNamedArgs; ++i) {
            if (i == 0 && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT) continue;
            if (argErr) *argErr = i;
            return DISP_E_PARAMNOTFOUND;
        }
    } else if (params->cNamedArgs) {
        return DISP_E_NONAMEDARGS;
    }
    // Clears what an earlier call left on the thread, or takeErrorInfo below could report it as
    // this call's failure.
    SetErrorInfo(0, nullptr);
    hr = m->invoke(iface, params, result, argErr);
    // Judged by code alone: a method that itself returns one of these is also passed on without an
    // exception record.
    bool argumentFault = hr == DISP_E_TYPEMISMATCH || hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_PARAMNOTOPTIONAL ||
                         hr == DISP_E_OVERFLOW || hr == DISP_E_PARAMNOTFOUND;
    if (FAILED(hr) && !argumentFault && excepInfo) {
        // The automation convention: the failure travels as an exception record.
        ErrorDetails details;
        *excepInfo = EXCEPINFO{};
        // Set first, so the caller learns the method's code even when no error details were left.
        excepInfo->scode = hr;
        if (takeErrorInfo(&details)) {
            excepInfo->bstrSource = allocBstr(details.source);
            excepInfo->bstrDescription = allocBstr(details.description);
            if (!details.helpFile.empty()) excepInfo->bstrHelpFile = allocBstr(details.helpFile);
            excepInfo->dwHelpContext = details.helpContext;
        }
        return DISP_E_EXCEPTION;
    }
    return hr;
}

HRESULT invokeById(IDispatch* target, DISPID id, WORD flags, std::vector<Variant> args, VARIANT* result) {
    if (!target) return E_POINTER;
    std::vector<VARIANT> rev(args.size());
    for (size_t i = 0; i < args.size(); ++i) rev[args.size() - 1 - i] = args[i];  // shallow: args owns
    DISPPARAMS p;
    p.rgvarg = rev.empty() ? nullptr : rev.data();
    p.cArgs = static_cast<UINT>(rev.size());
    DISPID putId = DISPID_PROPERTYPUT;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        // For a put, the new value must be the last of args: reversal brings it to rgvarg[0],
        // which this one name covers.
        p.cNamedArgs = 1;
        p.rgdispidNamedArgs = &putId;
    }
    // With no EXCEPINFO passed, a target served by invokeFromTable returns the method's own
    // HRESULT instead of DISP_E_EXCEPTION.
    return target->Invoke(id, GUID_NULL, 0, flags, &p, result, nullptr, nullptr);
}

HRESULT invokeByName(IDispatch* target, const char* name, WORD flags, std::vector<Variant> args, VARIANT* result) {
    if (!target) return E_POINTER;
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = target->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id);
    if (FAILED(hr)) return hr;
    return invokeById(target, id, flags, std::move(args), result);
}

}  // namespace nvcom
