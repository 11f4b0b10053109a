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
    IDS_ADDCAMERA_PROMPT = 701,
    IDS_ADDCAMERA_IP_LABEL = 702,
    IDS_ADDCAMERA_CAPTION = 703,
    IDS_ADDCAMERA_STATIC_ENTRY = 704,
    IDS_ADDCAMERA_INVALID_IP = 705,
    IDS_ADDCAMERA_IP_ERROR = 706,
    IDS_CAPTION_CHART = 815,
    IDS_CAPTION_REPORT = 816,
    IDS_CAPTION_TERMINAL = 817,
    IDS_SELECTFOLDER_CAPTION = 818,
    IDS_LOG_CAPTION = 819,
    IDS_CAPTION_NETWORK_OVERVIEW = 821,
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
    IDS_OPTIONS_TAB_CONNECTIVITY = 1301,
    IDS_OPTIONS_TAB_GENERAL = 1302,
    IDS_OPTIONS_TAB_DISPLAY = 1303,
    IDS_OPTIONS_REPORT_RATE = 1304,
    IDS_OPTIONS_IMAGE_RATE = 1305,
    IDS_OPTIONS_MAX_IN_CONTROL = 1306,
    IDS_OPTIONS_SAVE_FORMAT = 1307,
    IDS_OPTIONS_SAVE_DIRECTORY = 1308,
    IDS_OPTIONS_CAPTION = 1309,
    IDS_OPTIONS_PASS_COLOR = 1310,
    IDS_OPTIONS_FAIL_COLOR = 1311,
    IDS_OPTIONS_RESULT_TEXT = 1312,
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
