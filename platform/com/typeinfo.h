// Type information: what a late-bound caller can learn of a server's classes, interfaces and
// enumerations without its headers. A type library (ITypeLib) holds one ITypeInfo per described
// type; each type information gives its attributes, its members (functions of an interface,
// constants of an enumeration) with their parameters, their names and help strings, and for an
// interface finds and calls members by name the way its object's own IDispatch does.
//
// Descriptions handed out (TYPEATTR, FUNCDESC, VARDESC, TLIBATTR) belong to the object that gave
// them and stay valid while a reference to it is held; their Release calls are kept for callers
// written in the usual pairs and do nothing.
#pragma once
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

using MEMBERID = DISPID;
using HREFTYPE = DWORD;
constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

// Type codes beyond the ones a VARIANT carries, used in descriptions only.
constexpr VARTYPE VT_VOID = 24;
constexpr VARTYPE VT_HRESULT = 25;
constexpr VARTYPE VT_SAFEARRAY = 27;  // an array whose element type the description does not fix

enum TYPEKIND : int32_t {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
    TKIND_ALIAS = 6,
    TKIND_UNION = 7,
};

enum INVOKEKIND : int32_t {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8,
};

enum FUNCKIND : int32_t { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL = 1, FUNC_NONVIRTUAL = 2, FUNC_STATIC = 3, FUNC_DISPATCH = 4 };
enum VARKIND : int32_t { VAR_PERINSTANCE = 0, VAR_STATIC = 1, VAR_CONST = 2, VAR_DISPATCH = 3 };

// The platform a registered library's module runs on; its registry key names it ("linux64").
enum SYSKIND : int32_t { SYS_LINUX64 = 0 };

constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1;
constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
constexpr WORD TYPEFLAG_FCONTROL = 0x20;
constexpr WORD TYPEFLAG_FDUAL = 0x40;
constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x80;
constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

constexpr INT IMPLTYPEFLAG_FDEFAULT = 0x1;
constexpr INT IMPLTYPEFLAG_FSOURCE = 0x2;

constexpr USHORT PARAMFLAG_NONE = 0;
constexpr USHORT PARAMFLAG_FIN = 0x1;
constexpr USHORT PARAMFLAG_FOUT = 0x2;
constexpr USHORT PARAMFLAG_FRETVAL = 0x8;
constexpr USHORT PARAMFLAG_FOPT = 0x10;
constexpr USHORT PARAMFLAG_FHASDEFAULT = 0x20;

constexpr WORD FUNCFLAG_FHIDDEN = 0x40;

constexpr WORD LIBFLAG_FHIDDEN = 0x4;

// The type of a value: a VARTYPE (with VT_BYREF for an argument passed by reference); for a
// value of a described type (VT_USERDEFINED would be its code elsewhere) the plain kind is given.
struct TYPEDESC {
    VARTYPE vt = VT_EMPTY;
};

struct PARAMDESC {
    USHORT wParamFlags = PARAMFLAG_NONE;
    const VARIANT* pvarDefaultValue = nullptr;  // with PARAMFLAG_FHASDEFAULT
};

struct ELEMDESC {
    TYPEDESC tdesc;
    PARAMDESC paramdesc;
};

struct FUNCDESC {
    MEMBERID memid = MEMBERID_NIL;
    FUNCKIND funckind = FUNC_DISPATCH;
    INVOKEKIND invkind = INVOKE_FUNC;
    SHORT cParams = 0;      // arguments a caller passes (a return value is not one of them)
    SHORT cParamsOpt = 0;   // how many of them may be left out
    SHORT oVft = 0;         // the member's place in the method table (0 = the interface's first own)
    ELEMDESC elemdescFunc;  // the return value (VT_VOID for none)
    const ELEMDESC* lprgelemdescParam = nullptr;
    WORD wFuncFlags = 0;
};

struct VARDESC {
    MEMBERID memid = MEMBERID_NIL;
    VARKIND varkind = VAR_CONST;
    ELEMDESC elemdescVar;
    const VARIANT* lpvarValue = nullptr;  // the constant of an enumeration
    WORD wVarFlags = 0;
};

struct TYPEATTR {
    GUID guid = GUID_NULL;
    LCID lcid = 0;
    TYPEKIND typekind = TKIND_ENUM;
    WORD cFuncs = 0;
    WORD cVars = 0;
    WORD cImplTypes = 0;
    WORD wTypeFlags = 0;
    WORD wMajorVerNum = 0;
    WORD wMinorVerNum = 0;
    TYPEDESC tdescAlias;  // an enumeration's underlying type
};

struct TLIBATTR {
    GUID guid = GUID_NULL;
    LCID lcid = 0;
    SYSKIND syskind = SYS_LINUX64;
    WORD wMajorVerNum = 0;
    WORD wMinorVerNum = 0;
    WORD wLibFlags = 0;
};

struct ITypeLib;

struct ITypeInfo : IUnknown {
    static constexpr IID IID_ = NV_GUID("00020401-0000-0000-C000-000000000046");
    virtual HRESULT GetTypeAttr(TYPEATTR** ppAttr) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** ppDesc) = 0;
    virtual HRESULT GetVarDesc(UINT index, VARDESC** ppDesc) = 0;
    // The member's name, then the names of its parameters (as far as they are described).
    virtual HRESULT GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) = 0;
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, INT* flags) = 0;
    // Case-insensitive, as late-bound callers expect; names are 8-bit texts here.
    virtual HRESULT GetIDsOfNames(const char** names, UINT cNames, MEMBERID* memids) = 0;
    // Calls a member on instance, a pointer of the interface this type information describes.
    virtual HRESULT Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excepInfo, UINT* argErr) = 0;
    // memid MEMBERID_NIL: the type itself. Any of the out pointers may be null.
    virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* docString, DWORD* helpContext,
                                     BSTR* helpFile) = 0;
    virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* index) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
    virtual void ReleaseVarDesc(VARDESC* desc) = 0;
};

struct ITypeLib : IUnknown {
    static constexpr IID IID_ = NV_GUID("00020402-0000-0000-C000-000000000046");
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** ppAttr) = 0;
    // index -1: the library itself.
    virtual HRESULT GetDocumentation(INT index, BSTR* name, BSTR* docString, DWORD* helpContext, BSTR* helpFile) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;
};

constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = HR(0x8002802B);
constexpr HRESULT TYPE_E_DUPLICATEID = HR(0x800288C6);
constexpr HRESULT TYPE_E_UNDEFINEDTYPE = HR(0x80028027);
