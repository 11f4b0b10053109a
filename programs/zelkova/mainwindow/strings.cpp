/*
 * Fetches a user-interface text by id from the compiled-in table zelkova_strings.
 */
#include "programs/zelkova/mainwindow/strings.h"

#include "forms/stringtable.h"
#include "zelkova_strings.h"

namespace zelkova {

std::string LoadString(StringId id) { return nvforms::LoadResString(nvforms::tables::zelkova_strings, id); }

}  // namespace zelkova
