// The basic interfaces of the component object layer: IUnknown, IDispatch, class factories,
// error information, connection points and enumerators.
#pragma once
#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"

// Declares the abstract interfaces and plain structures through which components and clients talk,
// with no implementation. The interfaces derive from IUnknown and carry their identifier as IID_,
// so generic code can ask for an interface by its type. A client creates objects through
// IClassFactory, calls them by name or number through IDispatch, and receives events by handing a
// sink to an IConnectionPoint found through the object's container. The order of the virtual
// methods is the binary contract: moving or inserting one breaks modules built against the old
// order.
struct VARIANT;
struct ITypeInfo;

struct IUnknown {
    static constexpr IID IID_ = NV_GUID("00000000-0000-0000-C000-000000000046");
    // On success the caller owns a reference to the returned pointer and must release it.
    virtual HRESULT QueryInterface(REFIID iid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected and not virtual: deleting through an IUnknown pointer does not compile, so
    // lifetime goes through Release, and no destructor slot enters the method table.
    ~IUnknown() = default;
};

// For f(a, b, c), cArgs is 3, rgvarg[0] is c and rgvarg[2] is a.
struct DISPPARAMS {
    VARIANT* rgvarg = nullptr;            // arguments in reverse order, as the dispatch convention has it
    // Ids for the first cNamedArgs entries of rgvarg; those entries are counted in cArgs too.
    DISPID* rgdispidNamedArgs = nullptr;
    UINT cArgs = 0;
    UINT cNamedArgs = 0;
};

// Details of an error raised by the called member, meaningful when Invoke returns
// DISP_E_EXCEPTION. The caller then frees the three strings.
struct EXCEPINFO {
    WORD wCode = 0;
    WORD wReserved = 0;
    BSTR bstrSource = nullptr;
    BSTR bstrDescription = nullptr;
    BSTR bstrHelpFile = nullptr;
    DWORD dwHelpContext = 0;
    void* pvReserved = nullptr;
    void* pfnDeferredFillIn = nullptr;
    SCODE scode = 0;
};

// The call kinds are bits and may be combined: 3 asks for a method or a property read.
constexpr WORD DISPATCH_METHOD = 1;
constexpr WORD DISPATCH_PROPERTYGET = 2;
constexpr WORD DISPATCH_PROPERTYPUT = 4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 8;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
// Names the new value in a property put, which sets it apart from index arguments.
constexpr DISPID DISPID_PROPERTYPUT = -3;
// The member that returns a collection's enumerator, used by For Each loops.
constexpr DISPID DISPID_NEWENUM = -4;

struct IDispatch : IUnknown {
    static constexpr IID IID_ = NV_GUID("00020400-0000-0000-C000-000000000046");
    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** ppTInfo) = 0;
    // Names are 8-bit texts here.
    virtual HRESULT GetIDsOfNames(REFIID riid, const char** names, UINT cNames, LCID lcid, DISPID* dispids) = 0;
    // argErr is an index into rgvarg, so it counts from the last argument: with three arguments, 2
    // means the first.
    virtual HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excepInfo, UINT* argErr) = 0;
};

struct IClassFactory : IUnknown {
    static constexpr IID IID_ = NV_GUID("00000001-0000-0000-C000-000000000046");
    // outer is the controlling object when aggregating, otherwise null; an aggregated object must
    // be asked for IUnknown first.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr IID IID_ = NV_GUID("DF0B3D60-548F-101B-8E65-08002B2BD119");
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

struct IErrorInfo : IUnknown {
    static constexpr IID IID_ = NV_GUID("1CF2B120-547D-101B-8E65-08002B2BD119");
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
};

// The writing side of an error object; IErrorInfo is the reading side. Texts go in as 8-bit
// strings and come out as BSTRs.
struct ICreateErrorInfo : IUnknown {
    static constexpr IID IID_ = NV_GUID("22F03340-547D-101B-8E65-08002B2BD119");
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(const char* source) = 0;
    virtual HRESULT SetDescription(const char* description) = 0;
    virtual HRESULT SetHelpFile(const char* helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;
};

// Declared ahead because a connection point and its container refer to each other.
struct IConnectionPointContainer;

struct CONNECTDATA {
    IUnknown* pUnk = nullptr;
    DWORD dwCookie = 0;
};

struct IEnumConnections : IUnknown {
    static constexpr IID IID_ = NV_GUID("B196B287-BAB4-101A-B69C-00AA00341D07");
    // Fewer items than asked for gives S_FALSE, which SUCCEEDED accepts, so callers should go by
    // *fetched.
    virtual HRESULT Next(ULONG count, CONNECTDATA* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;
};

struct IConnectionPoint : IUnknown {
    static constexpr IID IID_ = NV_GUID("B196B286-BAB4-101A-B69C-00AA00341D07");
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
    // The cookie identifies this connection and is what Unadvise needs to end it.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;
};

struct IEnumConnectionPoints : IUnknown {
    static constexpr IID IID_ = NV_GUID("B196B285-BAB4-101A-B69C-00AA00341D07");
    virtual HRESULT Next(ULONG count, IConnectionPoint** items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr IID IID_ = NV_GUID("B196B284-BAB4-101A-B69C-00AA00341D07");
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** ppCP) = 0;
};

struct IEnumVARIANT : IUnknown {
    static constexpr IID IID_ = NV_GUID("00020404-0000-0000-C000-000000000046");
    // The caller owns the variants it receives and must clear them.
    virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** ppEnum) = 0;
};
