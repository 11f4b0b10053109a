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
    IDS_FILMSTRIP_CAPTION = 1101,
    IDS_FILTER_PASSED_FAILED = 1102,
    IDS_FILTER_FAILED = 1103,
    IDS_FILTER_PASSED = 1104,
    IDS_FILTER_GOOD_FAIR_POOR_FAILED = 1106,
    IDS_FILTER_GOOD_FAIR_POOR = 1107,
    IDS_FILTER_GOOD_FAIR = 1108,
    IDS_FILTER_GOOD = 1109,
    IDS_FILTER_FAIR = 1110,
    IDS_FILTER_POOR = 1111,
    IDS_FILTER_VERIFY_FAILED = 1112,
    IDS_FILTER_POOR_FAILED = 1113,
    IDS_FILTER_FAIR_POOR_FAILED = 1114,
    IDS_STATUS_TOTAL = 1514,
    IDS_STATUS_PASS = 1515,
    IDS_STATUS_FAIL = 1516,
    IDS_STATUS_CURSOR = 1517,
};

// The English text of an id; a missing id raises the runtime's error 326.
std::string LoadString(StringId id);

// Makes sure the table is in the program and registered under kStringTableName: a window whose
// table names its captions by id calls it before it is built.
void UseProgramStrings();

}  // namespace zelkova
