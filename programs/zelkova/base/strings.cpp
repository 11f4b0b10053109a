#include "programs/zelkova/base/strings.h"

#include "forms/stringtable.h"
#include "zelkova_strings.h"

namespace zelkova {

std::string LoadString(StringId id) { return nvforms::LoadResString(nvforms::tables::zelkova_strings, id); }

void UseProgramStrings() {
    // The table registers itself while it lives; naming it here keeps its object in the program.
    static const nvforms::StringTable* const table = &nvforms::tables::zelkova_strings;
    (void)table;
}

}  // namespace zelkova
