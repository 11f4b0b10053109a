// formspec_dump: prints every registered window's table as tab-separated lines.
#include <cstdio>

#include "programs/formspec_dump/allforms.h"

int main() {
    formspecall::RegisterAllForms();
    const std::string listing = formspecall::DumpAllForms();
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return 0;
}
