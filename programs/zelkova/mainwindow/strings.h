// The main program's numbered user-interface texts. The texts themselves are data (strings.txt,
// compiled into the windows' library); windows name them by these ids, never by bare numbers.
#pragma once

#include <string>

namespace zelkova {

// The name the program's string table registers under (a window table's `strings`).
inline constexpr const char* kStringTableName = "zelkova_strings";

enum StringId : int {
    IDS_OK = 51,
    IDS_CANCEL = 52,
};

// The English text of an id; a missing id raises the runtime's error 326.
std::string LoadString(StringId id);

}  // namespace zelkova
