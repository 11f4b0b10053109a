// Shared by the tests of the object model's type library: the library as a late-bound client
// loads it through the registry, and its types by name.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/com/typelib.h"
#include "tamsyn/tamsyn_ids.h"
#include "tamsyn/tests/tamsyn_testing.h"

namespace tamsyntest {

class TamsynTypeLib : public Registered {
protected:
    nvcom::ComPtr<ITypeLib> load() {
        nvcom::ComPtr<ITypeLib> lib;
        EXPECT_EQ(LoadRegTypeLib(LIBID_TAMSYNLib, 1, 0, 0, lib.put()), S_OK);
        return lib;
    }
};

// The name of a type (memid MEMBERID_NIL) or of one of its members; help receives the help string.
inline std::string docName(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL, std::string* help = nullptr) {
    nvcom::Bstr name, doc;
    EXPECT_EQ(info->GetDocumentation(memid, name.put(), doc.put(), nullptr, nullptr), S_OK);
    if (help) *help = doc.str();
    return name.str();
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

}  // namespace tamsyntest
