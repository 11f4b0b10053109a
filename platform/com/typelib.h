// A server's type library, made from what the server already has: its class table, its
// interfaces with the member tables that drive their dispatch side, and a table of its
// enumerations. No second list of members: a dual interface's functions are the rows of its
// dispatch table, in table (method-table) order; an event interface's are the rows of its event
// table (EventTableBuilder).
//
// Registry layout of a registered library (under HKEY_CLASSES_ROOT):
//   TypeLib\{libid}\<major>.<minor>          = help string, with FLAGS, HELPDIR and
//                                               <lcid>\linux64 = the module's full path
//   Interface\{iid}                          = interface name, with TypeLib = {libid} (Version)
// A module serves its library through its exported DllGetTypeLibrary (resource 1), as a
// Windows module carries it as its type library resource 1.
#pragma once
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/typeinfo.h"

namespace nvcom {

class DispatchTable;

// What a class of a library is to its clients.
enum class ClassKind {
    Creatable,  // made through the class factory
    AppObject,  // creatable, and the library's application object
    // A control: a widget the forms runtime makes for a window. The library describes it so a
    // host can learn its members; it has no factory and is not registered as a class.
    Control,
};

struct CoClassEntry {
    const CLSID* clsid;
    const char* name;            // "DvLineQueue"
    const char* threadingModel;  // "Apartment" or "Both"
    // Makes the class factory (one reference), or null while the class cannot be created.
    IClassFactory* (*makeFactory)();
    // For the type library: the default interface, the event interface (null: none), hidden.
    const IID* defaultInterface = nullptr;
    const IID* eventInterface = nullptr;
    bool hidden = false;
    ClassKind kind = ClassKind::Creatable;
    // The class's help string where the library gives its own (null: "<name> Class").
    const char* helpString = nullptr;
};

struct InterfaceInfo {
    const IID* iid;
    const char* name;
    // Dispatch interfaces: event interfaces, and a control's interface, which its facade serves.
    bool dispatchOnly;
    // For the type library: the base interface (null: IDispatch), the member table (the
    // dispatch table of a dual interface, the event table of an event interface), hidden.
    const IID* base = nullptr;
    const DispatchTable& (*members)() = nullptr;
    bool hidden = false;
    // The interface's help string where the library gives its own (null: "<name> Interface").
    const char* helpString = nullptr;
};

struct EnumConstant {
    const char* name;
    LONG value;
};

struct EnumInfo {
    const char* name;
    std::vector<EnumConstant> constants;
    const char* helpString = nullptr;
};

// A record type: a structure of named fields, in order.
struct RecordField {
    const char* name;
    VARTYPE vt;
};

struct RecordInfo {
    const char* name;
    std::vector<RecordField> fields;
    const char* helpString = nullptr;
};

struct TypeLibInfo {
    const GUID* libid;
    const char* versionText;  // "1.0"
    const char* helpString;
    // The library's name ("TAMSYNLib"): set once the library is described (member tables for
    // every interface); a server without it registers the keys alone.
    const char* name = nullptr;
    std::vector<EnumInfo> enums;
    LCID lcid = 0;
    std::vector<RecordInfo> records;
};

struct TypeLibDescription {
    TypeLibInfo lib;
    std::vector<CoClassEntry> classes;
    std::vector<InterfaceInfo> interfaces;
    bool described() const { return lib.name != nullptr; }
};

// "1.0" -> 1, 0; false when the text is not two numbers with a dot between.
NV_EXPORT bool parseTypeLibVersion(const char* text, WORD* major, WORD* minor);

// Help strings the library gives its types: "<name> Class", "<name> Interface".
NV_EXPORT std::string coclassHelpString(const char* name);
NV_EXPORT std::string interfaceHelpString(const char* name);

// Builds the library of a description: enumerations, records, interfaces, then classes, each in
// table order. A damaged description (a type named twice, a class or interface that refers to
// an interface the library lacks, a version that is no number) gives TYPE_E_DUPLICATEID or
// TYPE_E_UNDEFINEDTYPE, TYPE_E_CANTLOADLIBRARY for a bad version. The description must outlive
// the library.
NV_EXPORT HRESULT createTypeLib(const TypeLibDescription& desc, ITypeLib** out);

// DllGetTypeLibrary of a module: its one library is resource 1.
NV_EXPORT HRESULT moduleTypeLibrary(const TypeLibDescription* desc, UINT resource, const TypeLibDescription** out);

}  // namespace nvcom

// Loads the library a module serves (its resource 1). The module stays loaded while the library
// lives. TYPE_E_CANTLOADLIBRARY when the file is no module or serves no library, else the
// library builder's result.
NV_EXPORT HRESULT LoadTypeLib(const char* path, ITypeLib** out);
// Writes the library's keys (see above); helpDir may be null.
NV_EXPORT HRESULT RegisterTypeLib(ITypeLib* lib, const char* fullPath, const char* helpDir);
// Removes the keys of that version of the library and of its interfaces.
NV_EXPORT HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);
// The module path registered for the library (TYPE_E_LIBNOTREGISTERED when none); a locale
// without its own entry falls back to the language-neutral one.
NV_EXPORT HRESULT QueryPathOfRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, std::string* path);
NV_EXPORT HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** out);
