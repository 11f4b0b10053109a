// Walking a registered type library as a late-bound host does: register a module and load its
// library through the registry, find its types by name, read the names and help strings of types,
// members and parameters, follow a class to the interfaces it implements, and compare a member's
// description with a row typed in a test's own table. Shared by every test of a type library.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/com/typelib.h"
#include "platform/registry/registry.h"

namespace typelibtest {

// Runs the module's DllRegisterServer.
inline HRESULT registerModule(const std::string& path) { return nvcom::callModuleEntry(path, "DllRegisterServer"); }

// The library version 1.0 registered under libid.
inline nvcom::ComPtr<ITypeLib> loadRegistered(const GUID& libid) {
    nvcom::ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadRegTypeLib(libid, 1, 0, 0, lib.put()), S_OK);
    return lib;
}

// A fixture that registers its modules (in the order given) before each test and loads the
// library they registered.
class LibraryTest : public ::testing::Test {
protected:
    LibraryTest(const GUID& libid, std::vector<std::string> modules) : m_libid(libid), m_modules(std::move(modules)) {}
    void SetUp() override {
        for (const std::string& module : m_modules) ASSERT_EQ(registerModule(module), S_OK) << module;
    }
    nvcom::ComPtr<ITypeLib> load() { return loadRegistered(m_libid); }

private:
    GUID m_libid;
    std::vector<std::string> m_modules;
};

// The library's attributes (libid, version 1.0, language neutral), its name and, unless help is
// null, its help string.
inline void expectLibrary(ITypeLib* lib, const GUID& libid, const char* name, const char* help = nullptr) {
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, libid);
    EXPECT_EQ(std::make_pair(attr->wMajorVerNum, attr->wMinorVerNum), std::make_pair(WORD{1}, WORD{0}));
    EXPECT_EQ(attr->lcid, 0u) << "language neutral";
    lib->ReleaseTLibAttr(attr);
    nvcom::Bstr libName, libHelp;
    ASSERT_EQ(lib->GetDocumentation(-1, libName.put(), libHelp.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(libName.str(), name);
    if (help) {
        EXPECT_EQ(libHelp.str(), help);
    }
}

// The name of a type (memid MEMBERID_NIL) or of one of its members; help receives the help string.
inline std::string docName(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL, std::string* help = nullptr) {
    nvcom::Bstr name, doc;
    EXPECT_EQ(info->GetDocumentation(memid, name.put(), doc.put(), nullptr, nullptr), S_OK);
    if (help) *help = doc.str();
    return name.str();
}

// Name and help string of a type (MEMBERID_NIL) or member.
inline std::pair<std::string, std::string> docOf(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL) {
    std::string help;
    std::string name = docName(info, memid, &help);
    return {name, help};
}

// A member's name followed by the names of its parameters.
inline std::vector<std::string> namesOf(ITypeInfo* info, MEMBERID memid) {
    BSTR names[8] = {};
    UINT count = 0;
    EXPECT_EQ(info->GetNames(memid, names, 8, &count), S_OK);
    std::vector<std::string> out;
    for (UINT i = 0; i < count; ++i) out.push_back(nvcom::Bstr::attach(names[i]).str());
    return out;
}

// The type a class or an interface refers to by its implementation slot.
inline nvcom::ComPtr<ITypeInfo> implType(ITypeInfo* info, UINT index, INT* flags) {
    HREFTYPE ref = 0;
    nvcom::ComPtr<ITypeInfo> out;
    EXPECT_EQ(info->GetRefTypeOfImplType(index, &ref), S_OK);
    EXPECT_EQ(info->GetImplTypeFlags(index, flags), S_OK);
    EXPECT_EQ(info->GetRefTypeInfo(ref, out.put()), S_OK);
    return out;
}

// The library's types of one kind by name.
inline std::map<std::string, nvcom::ComPtr<ITypeInfo>> typesByName(ITypeLib* lib, TYPEKIND kind) {
    std::map<std::string, nvcom::ComPtr<ITypeInfo>> out;
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        TYPEKIND k;
        EXPECT_EQ(lib->GetTypeInfoType(i, &k), S_OK);
        if (k != kind) continue;
        nvcom::ComPtr<ITypeInfo> info;
        EXPECT_EQ(lib->GetTypeInfo(i, info.put()), S_OK);
        out[docName(info.get())] = info;
    }
    return out;
}

// A class implements its default interface first and, when it fires events, its default source
// interface second ("" when none).
inline void expectClassInterfaces(ITypeInfo* info, const char* defaultInterface, const char* eventInterface) {
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
    const WORD implemented = ta->cImplTypes;
    info->ReleaseTypeAttr(ta);
    const bool events = *eventInterface != '\0';
    ASSERT_EQ(implemented, events ? 2 : 1);
    INT flags = 0;
    EXPECT_EQ(docName(implType(info, 0, &flags).get()), defaultInterface);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    if (events) {
        EXPECT_EQ(docName(implType(info, 1, &flags).get()), eventInterface);
        EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    }
}

// ---- a member as a test's table types it ----

enum MemberKind { Get, Put, PutRef, Method };

inline INVOKEKIND invokeKind(MemberKind k) {
    switch (k) {
        case Get: return INVOKE_PROPERTYGET;
        case Put: return INVOKE_PROPERTYPUT;
        case PutRef: return INVOKE_PROPERTYPUTREF;
        case Method: break;
    }
    return INVOKE_FUNC;
}

struct Member {
    const char* name;
    MEMBERID id;
    MemberKind kind;
    SHORT in;            // arguments a caller passes
    SHORT optional = 0;  // of which may be left out
    bool returns = false;
};

// The member at index of the type's table: its name, id, kind, argument counts, whether it
// returns a value, and that it sits at that slot.
inline void expectMember(ITypeInfo* info, UINT index, const Member& want) {
    SCOPED_TRACE(std::string(want.name) + " at " + std::to_string(index));
    FUNCDESC* f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(index, &f), S_OK);
    EXPECT_EQ(docName(info, f->memid), want.name);
    EXPECT_EQ(f->memid, want.id);
    EXPECT_EQ(f->invkind, invokeKind(want.kind));
    EXPECT_EQ(f->cParams, want.in);
    EXPECT_EQ(f->cParamsOpt, want.optional);
    EXPECT_EQ(f->elemdescFunc.tdesc.vt != VT_VOID, want.returns);
    EXPECT_EQ(f->oVft, static_cast<SHORT>(index));
    info->ReleaseFuncDesc(f);
}

// The type's members in table order are exactly the rows of want.
inline void expectMembers(ITypeInfo* info, const std::vector<Member>& want) {
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
    const UINT count = ta->cFuncs;
    info->ReleaseTypeAttr(ta);
    EXPECT_EQ(count, want.size());
    for (UINT i = 0; i < want.size() && i < count; ++i) expectMember(info, i, want[i]);
}

// ---- the registry ----

// The registry below the two roots a type library's registration writes to (TypeLib, Interface),
// as nvreg::dumpTree lines.
inline std::vector<std::string> typeLibKeys() {
    std::vector<std::string> all = nvreg::dumpTree(HKEY_CLASSES_ROOT, "TypeLib");
    for (const std::string& line : nvreg::dumpTree(HKEY_CLASSES_ROOT, "Interface")) all.push_back(line);
    return all;
}

}  // namespace typelibtest
