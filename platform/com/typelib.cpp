// The type library built from a server's description: one TypeInfo per enumeration, record, interface
// and class. The library keeps one reference count for itself and all its type informations (a
// type information hands its AddRef and Release to the library), so a caller holding any of them
// keeps the whole library, and with it the descriptions, alive.
#include "platform/com/typelib.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "platform/com/dispatch.h"
#include "platform/nocase.h"

namespace nvcom {

namespace {

// Enumeration constants and record fields have no dispatch ids of their own; they are numbered
// from here.
constexpr MEMBERID kFirstConstantId = 0x40000000;

// Turns a static description of a library into type objects that can be queried, using a
// description already in the program or one obtained from a loaded module. Building appends
// enumerations, records, interfaces and then classes to one vector, and a type's position there is
// both its index and the reference other types use for it. Classes look up interfaces by
// identifier, so this order matters. Building ends before the library is handed out; after that,
// lookups return pointers into the stored descriptions. Member calls go through the dispatch table
// or on to the object's own IDispatch.
class TypeLib;

// Owned by its library through a unique_ptr, so its own Release never deletes it directly. The
// description vectors are filled during building and must not change afterwards, because
// GetFuncDesc and GetVarDesc hand out raw pointers to their elements. Interfaces answer from
// m_table, enumerations and records from m_varNames and m_vars; lookups that serve both try the
// table first.
class TypeInfo final : public ITypeInfo {
public:
    TypeInfo(TypeLib* lib, UINT index, TYPEKIND kind, const char* name, std::string help)
        : m_lib(lib), m_index(index), m_name(name), m_help(std::move(help)) {
        m_attr.typekind = kind;
    }

    // ---- building (by the library) ----
    void setGuid(const GUID& g, LCID lcid, WORD major, WORD minor, WORD flags) {
        m_attr.guid = g;
        m_attr.lcid = lcid;
        m_attr.wMajorVerNum = major;
        m_attr.wMinorVerNum = minor;
        m_attr.wTypeFlags = flags;
    }
    void setMembers(const DispatchTable* table, bool callable);
    void setConstants(const EnumInfo* e);
    void setFields(const RecordInfo* r);
    // ref is a position in the library's type list, so the type it refers to must already be in
    // that list. The count in the attributes is rewritten each time to stay equal to the list's
    // size.
    void addImplType(HREFTYPE ref, INT flags) {
        m_impl.push_back({ref, flags});
        m_attr.cImplTypes = static_cast<WORD>(m_impl.size());
    }
    const GUID& guid() const { return m_attr.guid; }
    TYPEKIND kind() const { return m_attr.typekind; }

    // ---- IUnknown ----
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid != IUnknown::IID_ && iid != ITypeInfo::IID_) return E_NOINTERFACE;
        *ppv = static_cast<ITypeInfo*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override;
    ULONG Release() override;

    // ---- ITypeInfo ----
    HRESULT GetTypeAttr(TYPEATTR** pp) override {
        if (!pp) return E_POINTER;
        *pp = &m_attr;
        return S_OK;
    }
    HRESULT GetFuncDesc(UINT index, FUNCDESC** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (index >= m_funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
        *pp = &m_funcs[index];
        return S_OK;
    }
    HRESULT GetVarDesc(UINT index, VARDESC** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (index >= m_vars.size()) return TYPE_E_ELEMENTNOTFOUND;
        *pp = &m_vars[index];
        return S_OK;
    }
    HRESULT GetNames(MEMBERID memid, BSTR* names, UINT maxNames, UINT* count) override {
        if (!names || !count) return E_POINTER;
        *count = 0;
        // This searches the whole table, including the inherited and alias rows that GetFuncDesc
        // does not list. Constants and fields have no row and get their name from memberName.
        const DispatchMember* m = member(memid);
        const char* name = m ? m->name.c_str() : memberName(memid);
        if (!name) return TYPE_E_ELEMENTNOTFOUND;
        // The id is checked first, so an unknown id fails even when there is no room for names.
        // Names that do not fit are dropped without an error: with room for 2, a member with
        // parameters x and y yields its own name and x.
        if (maxNames == 0) return S_OK;
        names[(*count)++] = SysAllocString(name);
        // Parameters are named where the table names them (the event tables do).
        if (m)
            for (const std::string& p : m->paramNames)
                if (*count < maxNames) names[(*count)++] = allocBstr(p);
        return S_OK;
    }
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override {
        if (!ref) return E_POINTER;
        if (index >= m_impl.size()) return TYPE_E_ELEMENTNOTFOUND;
        *ref = m_impl[index].ref;
        return S_OK;
    }
    HRESULT GetImplTypeFlags(UINT index, INT* flags) override {
        if (!flags) return E_POINTER;
        if (index >= m_impl.size()) return TYPE_E_ELEMENTNOTFOUND;
        *flags = m_impl[index].flags;
        return S_OK;
    }
    HRESULT GetIDsOfNames(const char** names, UINT cNames, MEMBERID* memids) override;
    HRESULT Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override;
    HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
        const char* n = memid == MEMBERID_NIL ? m_name : memberName(memid);
        if (!n) return TYPE_E_ELEMENTNOTFOUND;
        if (name) *name = SysAllocString(n);
        if (doc) {
            // Only table members carry a help text of their own. Constants, fields and members
            // without one give a null doc and still succeed.
            const DispatchMember* m = memid == MEMBERID_NIL ? nullptr : member(memid);
            *doc = memid == MEMBERID_NIL        ? allocBstr(m_help)
                   : m && !m->helpString.empty() ? allocBstr(m->helpString)
                                                 : nullptr;
        }
        if (helpContext) *helpContext = 0;
        if (helpFile) *helpFile = nullptr;
        return S_OK;
    }
    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** pp) override;
    HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* index) override;
    void ReleaseTypeAttr(TYPEATTR*) override {}
    void ReleaseFuncDesc(FUNCDESC*) override {}
    void ReleaseVarDesc(VARDESC*) override {}

    const char* name() const { return m_name; }
    const std::string& help() const { return m_help; }

private:
    // Returns the first row with this id, so rows sharing an id are not told apart here. Invoke
    // needs the exact row and therefore searches by the call flags as well.
    const DispatchMember* member(MEMBERID memid) const {
        if (m_table)
            for (const DispatchMember& m : m_table->members)
                if (m.dispid == memid) return &m;
        return nullptr;
    }
    const char* memberName(MEMBERID memid) const {
        if (const DispatchMember* m = member(memid)) return m->name.c_str();
        // The lower bound is tested first so that the subtraction cannot go negative. Id
        // 0x40000002 gives place 2, the third constant or field.
        if (memid >= kFirstConstantId && memid - kFirstConstantId < static_cast<MEMBERID>(m_varNames.size()))
            return m_varNames[static_cast<size_t>(memid - kFirstConstantId)];
        return nullptr;
    }

    struct ImplType {
        HREFTYPE ref;
        INT flags;
    };
    // Deliberately not counted: the library owns this object, and a counted reference back would
    // be a cycle that keeps the library alive forever.
    TypeLib* m_lib;
    UINT m_index;
    // Points into the description and is not copied, like the entries of m_varNames, so the
    // description must outlive this object.
    const char* m_name;
    std::string m_help;
    TYPEATTR m_attr;
    // Null for enumerations, records and interfaces described without members; Invoke then answers
    // DISP_E_MEMBERNOTFOUND.
    const DispatchTable* m_table = nullptr;
    bool m_callable = false;  // dual: the table's invokers call the object; else its IDispatch
    std::vector<FUNCDESC> m_funcs;
    // Each FUNCDESC points at the buffer of its inner list, so a list must not be altered once its
    // description has been made.
    std::vector<std::vector<ELEMDESC>> m_params;  // one list per function
    std::vector<const char*> m_varNames;  // of the constants or fields, in m_vars' order
    std::vector<VARDESC> m_vars;
    // Storage for the constants that lpvarValue points at; stays empty for records, whose fields
    // have no value.
    std::vector<Variant> m_values;
    std::vector<ImplType> m_impl;
};

class TypeLib final : public ITypeLib {
public:
    TypeLib(const TypeLibDescription& desc, WORD major, WORD minor) : m_desc(desc) {
        m_attr.guid = *desc.lib.libid;
        m_attr.lcid = desc.lib.lcid;
        m_attr.wMajorVerNum = major;
        m_attr.wMinorVerNum = minor;
    }
    // The type informations are cleared by hand because members are otherwise destroyed after the
    // destructor's body, which would be after dlclose has let go of the names and tables they
    // point to.
    ~TypeLib() {
        m_infos.clear();
        if (m_module) dlclose(m_module);  // last: the descriptions live in the module
    }
    HRESULT build();
    void holdModule(void* handle) { m_module = handle; }

    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid != IUnknown::IID_ && iid != ITypeLib::IID_) return E_NOINTERFACE;
        *ppv = static_cast<ITypeLib*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        // The new count is kept in a local, since m_ref no longer exists once the object has
        // deleted itself.
        ULONG r = --m_ref;
        if (r == 0) delete this;
        return r;
    }

    UINT GetTypeInfoCount() override { return static_cast<UINT>(m_infos.size()); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (index >= m_infos.size()) return TYPE_E_ELEMENTNOTFOUND;
        *pp = m_infos[index].get();
        // Counting on the library is the same as counting on the type information, whose AddRef
        // leads here.
        AddRef();
        return S_OK;
    }
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (!kind) return E_POINTER;
        if (index >= m_infos.size()) return TYPE_E_ELEMENTNOTFOUND;
        *kind = m_infos[index]->kind();
        return S_OK;
    }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        // Enumerations and records are stored with GUID_NULL, so without this test a null
        // identifier would find the first of them.
        if (guid == GUID_NULL) return TYPE_E_ELEMENTNOTFOUND;
        for (UINT i = 0; i < m_infos.size(); ++i)
            if (m_infos[i]->guid() == guid) return GetTypeInfo(i, pp);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetLibAttr(TLIBATTR** pp) override {
        if (!pp) return E_POINTER;
        *pp = &m_attr;
        return S_OK;
    }
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
        if (index == -1) {
            if (name) *name = SysAllocString(m_desc.lib.name);
            if (doc) *doc = SysAllocString(m_desc.lib.helpString);
            if (helpContext) *helpContext = 0;
            if (helpFile) *helpFile = nullptr;
            return S_OK;
        }
        // -1 was handled above; other negative values are refused before the cast could turn them
        // into huge positions.
        if (index < 0 || static_cast<size_t>(index) >= m_infos.size()) return TYPE_E_ELEMENTNOTFOUND;
        return m_infos[static_cast<size_t>(index)]->GetDocumentation(MEMBERID_NIL, name, doc, helpContext, helpFile);
    }
    void ReleaseTLibAttr(TLIBATTR*) override {}

    // Gives an uncounted pointer, or null for a reference out of range; a caller that passes it on
    // must call AddRef, as GetRefTypeInfo does.
    TypeInfo* info(HREFTYPE ref) { return ref < m_infos.size() ? m_infos[ref].get() : nullptr; }

private:
    // The place of the type with this identifier among the library's types, or -1.
    long indexOf(const GUID& g) const {
        for (size_t i = 0; i < m_infos.size(); ++i)
            if (m_infos[i]->guid() == g) return static_cast<long>(i);
        return -1;
    }
    HRESULT addInterfaces();
    HRESULT addClasses();

    // A reference, not a copy: the description has to live as long as the library. For a loaded
    // module m_module ensures that by keeping the module open.
    const TypeLibDescription& m_desc;
    TLIBATTR m_attr;
    std::vector<std::unique_ptr<TypeInfo>> m_infos;
    // Starts at 0, so the creator must take the first reference before anything can call Release.
    std::atomic<ULONG> m_ref{0};
    void* m_module = nullptr;
};

ULONG TypeInfo::AddRef() { return m_lib->AddRef(); }
ULONG TypeInfo::Release() { return m_lib->Release(); }

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    TypeInfo* t = m_lib->info(ref);
    if (!t) return TYPE_E_ELEMENTNOTFOUND;
    *pp = t;
    t->AddRef();
    return S_OK;
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* index) {
    if (!ppTLib) return E_POINTER;
    *ppTLib = m_lib;
    m_lib->AddRef();
    if (index) *index = m_index;
    return S_OK;
}

// A row that calls the method of an earlier row: callers may name it, but it has no slot.
bool isAlias(const DispatchTable& table, size_t row) {
    const std::string& slot = table.members[row].slot;
    // Rows without a slot name are never aliases; otherwise all of them would match each other.
    // With slots "A", "", "A", "" only the third row is an alias.
    if (slot.empty()) return false;
    for (size_t k = 0; k < row; ++k)
        if (table.members[k].slot == slot) return true;
    return false;
}

// Builds one FUNCDESC for each row the interface itself adds, while m_table keeps the complete
// table for lookups by name and id. The listed functions can therefore be fewer than the members
// that can be called.
void TypeInfo::setMembers(const DispatchTable* table, bool callable) {
    m_table = table;
    m_callable = callable;
    if (!table) return;
    m_params.reserve(table->members.size());
    for (size_t i = 0; i < table->members.size(); ++i) {
        const DispatchMember& m = table->members[i];
        // A derived interface describes its own members; its base is its implemented type.
        if (m.inherited || isAlias(*table, i)) continue;
        std::vector<ELEMDESC> params;
        SHORT optional = 0;
        for (const DispatchParam& p : m.params) {
            ELEMDESC e;
            e.tdesc.vt = p.vt;
            e.paramdesc.wParamFlags = p.flags;
            // Points at the default stored in the table itself, which is why p has to be a
            // reference; the address of a loop copy would dangle.
            if (p.flags & PARAMFLAG_FHASDEFAULT) e.paramdesc.pvarDefaultValue = &p.defaultValue;
            if (p.flags & PARAMFLAG_FOPT) ++optional;
            params.push_back(e);
        }
        m_params.push_back(std::move(params));
        FUNCDESC f;
        f.memid = m.dispid;
        f.funckind = FUNC_DISPATCH;
        f.invkind = m.invkind;
        f.cParams = static_cast<SHORT>(m.params.size());
        f.cParamsOpt = optional;
        // The place counts only rows that were kept. With an inherited row, then B, C and an alias
        // of B, B gets 0, C gets 1 and cFuncs ends as 2.
        f.oVft = static_cast<SHORT>(m_funcs.size());
        f.elemdescFunc.tdesc.vt = m.retVt;
        // Taken after the move into m_params, so it points at the list that stays. If m_params
        // ever moves its lists, their buffers keep their addresses.
        f.lprgelemdescParam = m_params.back().empty() ? nullptr : m_params.back().data();
        m_funcs.push_back(f);
    }
    m_attr.cFuncs = static_cast<WORD>(m_funcs.size());
}

void TypeInfo::setConstants(const EnumInfo* e) {
    m_attr.tdescAlias.vt = VT_I4;
    m_values.reserve(e->constants.size());  // the descriptions point into it
    for (size_t i = 0; i < e->constants.size(); ++i) {
        m_values.emplace_back(e->constants[i].value);
        // m_varNames and m_vars must grow in step: GetIDsOfNames uses a name's place to pick the
        // id, and memberName uses the id to get back to the name.
        m_varNames.push_back(e->constants[i].name);
        VARDESC v;
        v.memid = kFirstConstantId + static_cast<MEMBERID>(i);
        v.varkind = VAR_CONST;
        v.elemdescVar.tdesc.vt = VT_I4;
        v.lpvarValue = &m_values.back();
        m_vars.push_back(v);
    }
    m_attr.cVars = static_cast<WORD>(m_vars.size());
}

// Fields are numbered like constants, by place from kFirstConstantId, but belong to each record
// instance and so keep a null lpvarValue.
void TypeInfo::setFields(const RecordInfo* r) {
    for (size_t i = 0; i < r->fields.size(); ++i) {
        m_varNames.push_back(r->fields[i].name);
        VARDESC v;
        v.memid = kFirstConstantId + static_cast<MEMBERID>(i);
        v.varkind = VAR_PERINSTANCE;
        v.elemdescVar.tdesc.vt = r->fields[i].vt;
        m_vars.push_back(v);
    }
    m_attr.cVars = static_cast<WORD>(m_vars.size());
}

HRESULT TypeInfo::GetIDsOfNames(const char** names, UINT cNames, MEMBERID* memids) {
    if (!names || !memids) return E_POINTER;
    if (cNames == 0) return E_INVALIDARG;
    // All ids are preset so that a name that is not found leaves MEMBERID_NIL and not whatever the
    // caller's array held.
    for (UINT i = 0; i < cNames; ++i) memids[i] = MEMBERID_NIL;
    if (m_table) {
        // The lookup the object's own GetIDsOfNames makes.
        return idsFromTable(*m_table, names, cNames, memids);
    }
    if (names[0]) {
        for (size_t k = 0; k < m_varNames.size(); ++k)
            if (nvtext::equalsNoCase(m_varNames[k], names[0])) memids[0] = m_vars[k].memid;
    }
    // Constants and fields take no parameters, so only a single name can succeed. With two names
    // the first id may be filled in, yet the answer is still DISP_E_UNKNOWNNAME.
    return memids[0] != MEMBERID_NIL && cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

// instance is an untyped pointer, so the caller must pass the interface this object describes. A
// dual interface is called through its table's invokers, a dispatch-only one through the IDispatch
// the pointer is cast to.
HRESULT TypeInfo::Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, UINT* argErr) {
    if (!instance) return E_INVALIDARG;
    if (!m_table) return DISP_E_MEMBERNOTFOUND;
    if (m_callable) return invokeFromTable(*m_table, instance, memid, flags, params, result, excepInfo, argErr);
    // A dispatch-only interface is implemented by its sinks: they take the call themselves, once it
    // is one the description allows and whose arguments can be read.
    const DispatchMember* m = m_table->find(memid, flags);
    if (!m) return DISP_E_MEMBERNOTFOUND;
    // Arguments are checked against the described count before the sink is reached, so a failed
    // check returns its error here and the sink is not called.
    const HRESULT hr = checkDispParams(params, m->inCount, argErr);
    if (FAILED(hr)) return hr;
    return static_cast<IDispatch*>(instance)->Invoke(memid, GUID_NULL, m_attr.lcid, flags, params, result, excepInfo,
                                                     argErr);
}

// A type's index is the vector's size just before it is added, so each one must be pushed before
// the next is made. The descriptions are walked by reference because the types keep pointers into
// them.
HRESULT TypeLib::build() {
    const TypeLibInfo& lib = m_desc.lib;
    for (const EnumInfo& e : lib.enums) {
        // The help text may be null in a description, and a std::string must not be built from a
        // null pointer.
        auto t = std::make_unique<TypeInfo>(this, static_cast<UINT>(m_infos.size()), TKIND_ENUM, e.name,
                                            e.helpString ? e.helpString : "");
        t->setGuid(GUID_NULL, lib.lcid, m_attr.wMajorVerNum, m_attr.wMinorVerNum, 0);
        t->setConstants(&e);
        m_infos.push_back(std::move(t));
    }
    for (const RecordInfo& r : lib.records) {
        auto t = std::make_unique<TypeInfo>(this, static_cast<UINT>(m_infos.size()), TKIND_RECORD, r.name,
                                            r.helpString ? r.helpString : "");
        t->setGuid(GUID_NULL, lib.lcid, m_attr.wMajorVerNum, m_attr.wMinorVerNum, 0);
        t->setFields(&r);
        m_infos.push_back(std::move(t));
    }
    // Interfaces have to be in the list before the classes, which resolve their default and event
    // interfaces by looking there.
    HRESULT hr = addInterfaces();
    if (FAILED(hr)) return hr;
    return addClasses();
}

// Works in two passes: the first adds all interfaces, the second links each one to its base. If an
// interface at place 4 derives from one at place 6, the link stores 6, which would not be found in
// a single pass.
HRESULT TypeLib::addInterfaces() {
    const TypeLibInfo& lib = m_desc.lib;
    for (const InterfaceInfo& i : m_desc.interfaces) {
        // indexOf returns the first match, so a second type with the same identifier could never
        // be referred to.
        if (indexOf(*i.iid) >= 0) return TYPE_E_DUPLICATEID;
        WORD flags = TYPEFLAG_FDISPATCHABLE;
        // A visible dual interface ends with 0x1000 | 0x40 | 0x100 = 0x1140, a dispatch-only one
        // with 0x1000; hiding adds 0x10.
        if (!i.dispatchOnly) flags |= TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION;
        if (i.hidden) flags |= TYPEFLAG_FHIDDEN;
        auto t = std::make_unique<TypeInfo>(this, static_cast<UINT>(m_infos.size()), TKIND_DISPATCH, i.name,
                                            i.helpString ? i.helpString : interfaceHelpString(i.name));
        t->setGuid(*i.iid, lib.lcid, m_attr.wMajorVerNum, m_attr.wMinorVerNum, flags);
        // The second argument makes Invoke use the table's invokers for dual interfaces. The table
        // is kept by address, so members() must return one that lasts as long as the library.
        t->setMembers(i.members ? &i.members() : nullptr, !i.dispatchOnly);
        m_infos.push_back(std::move(t));
    }
    // Bases may come later in the table than the interfaces that derive from them.
    for (const InterfaceInfo& i : m_desc.interfaces) {
        if (!i.base) continue;
        const long base = indexOf(*i.base);
        // Finding the identifier is not enough: an enumeration or record also sits in the list,
        // and neither can serve as a base.
        if (base < 0 || m_infos[static_cast<size_t>(base)]->kind() != TKIND_DISPATCH) return TYPE_E_UNDEFINEDTYPE;
        m_infos[static_cast<size_t>(indexOf(*i.iid))]->addImplType(static_cast<HREFTYPE>(base), 0);
    }
    return S_OK;
}

HRESULT TypeLib::addClasses() {
    const TypeLibInfo& lib = m_desc.lib;
    for (const CoClassEntry& c : m_desc.classes) {
        if (indexOf(*c.clsid) >= 0) return TYPE_E_DUPLICATEID;
        WORD flags = 0;
        switch (c.kind) {
            case ClassKind::Creatable: flags = TYPEFLAG_FCANCREATE; break;
            case ClassKind::AppObject: flags = TYPEFLAG_FCANCREATE | TYPEFLAG_FAPPOBJECT; break;
            case ClassKind::Control: flags = TYPEFLAG_FCONTROL; break;
        }
        if (c.hidden) flags |= TYPEFLAG_FHIDDEN;
        auto t = std::make_unique<TypeInfo>(this, static_cast<UINT>(m_infos.size()), TKIND_COCLASS, c.name,
                                            c.helpString ? c.helpString : coclassHelpString(c.name));
        t->setGuid(*c.clsid, lib.lcid, m_attr.wMajorVerNum, m_attr.wMinorVerNum, flags);
        // The default interface comes first and the event interface second, marked as a source
        // (flags 1 and 3). A null entry is skipped, so a class with events alone has them at place
        // 0.
        const std::pair<const IID*, INT> impls[] = {{c.defaultInterface, IMPLTYPEFLAG_FDEFAULT},
                                                    {c.eventInterface, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
        for (const auto& [iid, implFlags] : impls) {
            if (!iid) continue;
            const long ref = indexOf(*iid);
            // The kind test also refuses an identifier that belongs to a class added earlier. On
            // failure t is dropped with the return and the class never enters the list.
            if (ref < 0 || m_infos[static_cast<size_t>(ref)]->kind() != TKIND_DISPATCH) return TYPE_E_UNDEFINEDTYPE;
            t->addImplType(static_cast<HREFTYPE>(ref), implFlags);
        }
        m_infos.push_back(std::move(t));
    }
    return S_OK;
}

// Gives the caller a finished library with one reference, or null and an error. Ownership of
// module passes to the library only on success; on failure it stays with the caller.
HRESULT makeTypeLib(const TypeLibDescription& desc, void* module, ITypeLib** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    WORD major = 0, minor = 0;
    // The identifier is tested here because the TypeLib constructor dereferences it.
    if (!desc.lib.libid || !parseTypeLibVersion(desc.lib.versionText, &major, &minor)) return TYPE_E_CANTLOADLIBRARY;
    auto* lib = new (std::nothrow) TypeLib(desc, major, minor);
    if (!lib) return E_OUTOFMEMORY;
    // Taken before building so that the Release on the failure path brings the count from 1 to 0
    // and deletes the library.
    lib->AddRef();
    lib->holdModule(module);
    HRESULT hr = lib->build();
    if (FAILED(hr)) {
        lib->holdModule(nullptr);  // the caller closes what it opened
        lib->Release();
        return hr;
    }
    *out = lib;
    return S_OK;
}

}  // namespace

bool parseTypeLibVersion(const char* text, WORD* major, WORD* minor) {
    unsigned a = 0, b = 0;
    int used = 0;
    // %n is not counted in sscanf's result, so 2 means both numbers were read and used is set.
    // "1.10" gives 1 and 10; "1.2b" stops at place 3 and is refused for the letter left over;
    // 65536 does not fit a WORD. On failure major and minor stay untouched.
    if (!text || std::sscanf(text, "%u.%u%n", &a, &b, &used) != 2 || text[used] != '\0' || a > 0xFFFF || b > 0xFFFF)
        return false;
    *major = static_cast<WORD>(a);
    *minor = static_cast<WORD>(b);
    return true;
}

std::string coclassHelpString(const char* name) { return std::string(name) + " Class"; }
std::string interfaceHelpString(const char* name) { return std::string(name) + " Interface"; }

// No module is held here, so the caller must keep desc alive for as long as the library is in use.
HRESULT createTypeLib(const TypeLibDescription& desc, ITypeLib** out) { return makeTypeLib(desc, nullptr, out); }

HRESULT moduleTypeLibrary(const TypeLibDescription* desc, UINT resource, const TypeLibDescription** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // 1 is the one resource number accepted, and the one LoadTypeLib asks for.
    if (!desc || resource != 1) return TYPE_E_CANTLOADLIBRARY;
    *out = desc;
    return S_OK;
}

}  // namespace nvcom

HRESULT LoadTypeLib(const char* path, ITypeLib** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!path) return E_INVALIDARG;
    // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
    // module's symbols from resolving references in libraries loaded afterwards.
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) return TYPE_E_CANTLOADLIBRARY;
    using Entry = HRESULT (*)(UINT, const nvcom::TypeLibDescription**);
    auto entry = reinterpret_cast<Entry>(dlsym(module, "DllGetTypeLibrary"));
    const nvcom::TypeLibDescription* desc = nullptr;
    // A module without the entry point is reported like one that cannot be opened, and is closed
    // again below.
    HRESULT hr = entry ? entry(1, &desc) : TYPE_E_CANTLOADLIBRARY;
    if (SUCCEEDED(hr)) hr = nvcom::makeTypeLib(*desc, module, out);
    // Covers a missing entry, an entry that fails and a build that fails. makeTypeLib has let go
    // of the module in the last case, so it is closed once; on success the library closes it in
    // its destructor.
    if (FAILED(hr)) dlclose(module);
    return hr;
}
