// Shared by the tests of the object model's type library: the library as a late-bound client
// loads it through the registry, and its types by name.
#pragma once
#include <gtest/gtest.h>

#include "platform/com/typelib.h"
#include "tamsyn/tamsyn_ids.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/typelib_testing.h"

namespace tamsyntest {

class TamsynTypeLib : public Registered {
protected:
    nvcom::ComPtr<ITypeLib> load() { return typelibtest::loadRegistered(LIBID_TAMSYNLib); }
};

using typelibtest::docName;
using typelibtest::typesByName;

}  // namespace tamsyntest
