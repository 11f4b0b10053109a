// What a camera of each software generation keeps: the settings the setup windows of that level
// query, with well-formed values, and the level a version text belongs to.
//
// A setting is keyed by its command part, one word or more ("TRIG", "TRIG U", "SIGOUT GPIO_OUT1").
// Level 0 stands for a camera whose version the level table does not know; it keeps every setting
// of every level, so a client of any level finds what it asks for.
#include "sim/camera_profiles.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace camsim {

namespace {

constexpr int kAny = 2;    // the oldest level a window tells apart
constexpr int kTop = kNewestLevel;
constexpr int kCalibrationLevel = 9;  // the calibration status and the lights' calibrations, the fixed buffer
constexpr int kOutputChannelLevel = 3;  // output strings per channel instead of the bare result commands
constexpr int kMatchListLevel = 7;      // the list of match strings
constexpr int kMatchListEntries = 15;

struct ProfileEntry {
    const char* key;
    const char* params;
    int from = kAny, to = kTop;  // the levels that keep it
};

// Values as a camera fresh from the factory answers them. Quoted texts keep their quotes.
const ProfileEntry kEntries[] = {
    // main window: beeper, targeting laser, trigger, verification
    {"BEEP", "Y"},
    {"TARGET", "OFF"},
    {"TRIG", "C"},
    {"TRIG U", "\"\""},
    {"VERIFY", "AIM"},
    {"ROI", "0 0 0 0"},
    {"CALIBRATED", "FALSE", 9},
    {"CALIBRATED_STRING", "\"Not calibrated\"", 9},
    // network and serial port (the camera name and address come from the camera itself)
    {"DHCP", "N"},
    {"DOMAIN", "local"},
    {"MACADDR", "00:10:20:30:40:50"},
    {"EIPENABLE", "N", 3},
    {"TTY", "115200 N 8 1 N"},
    // part queue
    {"PARTQ", "N ALL 100"},
    {"PARTQFAIL", "ALL"},
    {"PARTQFTP", "\"\" \"\" N N", kAny, 6},
    {"PARTQFTPEX", "\"\" \"\" N N 100", 7},
    {"PARTQCAPACITY", "100 500", 4},
    // trigger and I/O
    {"TE", "P"},
    {"IO_MODE", "DV_PULSE 50"},
    {"SIGOUT PASS", "H", kAny, 3},
    {"SIGOUT FAIL", "H", kAny, 3},
    {"SIGOUT DV", "H", kAny, 3},
    {"SIGOUT RTE", "H"},
    {"SIGOUT OPTO_OUT1", "H", 4},
    {"SIGOUT OPTO_OUT2", "H", 4},
    {"SIGOUT OPTO_OUT3", "H", 4},
    {"SIGOUT GPIO_OUT1", "H", 4},
    {"SIGOUT GPIO_OUT2", "H", 4},
    {"SIGOUT GPIO_OUT3", "H", 4},
    {"SIGOUT GPIO_OUT4", "H", 4},
    {"IOASSIGN OPTO_OUT1", "\"PASS\"", 4},
    {"IOASSIGN OPTO_OUT2", "\"FAIL\"", 4},
    {"IOASSIGN OPTO_OUT3", "\"DV\"", 4},
    {"IOASSIGN GPIO_OUT1", "\"\""},
    {"IOASSIGN GPIO_OUT2", "\"\"", 4},
    {"IOASSIGN GPIO_OUT3", "\"\"", 4},
    {"IOASSIGN GPIO_OUT4", "\"\"", 4},
    {"ASSIGNEX 2", "CLEAR", 4},
    {"ASSIGNEX 3", "CLEAR", 4},
    {"ASSIGNEX 4", "CLEAR", 4},
    {"ASSIGNEX 5", "CLEAR", 4},
    {"ASSIGNEX 6", "CLEAR", 4},
    {"TD", "0", 4},
    {"TBL", "0", 4},
    {"SET_CRITERIA PASS", "\"BOOL\" \"\" \"\"", 4},
    {"SET_CRITERIA FAIL", "\"BOOL\" \"\" \"\"", 4},
    {"SET_CRITERIA DV", "\"BOOL\" \"\" \"\"", 4},
    {"SET_CRITERIA RTE", "\"BOOL\" \"\" \"\"", 4},
    {"SET_CRITERIA GOOD", "\"BOOL\" \"\" \"\"", 4},
    {"SET_CRITERIA FAIR", "\"BOOL\" \"\" \"\"", 4},
    {"SET_CRITERIA POOR", "\"BOOL\" \"\" \"\"", 4},
    {"SET_CRITERIA ANGLE_FAILURE", "\"NOMINAL_DEV\" \"0\" \"15\"", 4},
    {"SET_CRITERIA LOCATE_FAILURE", "\"MASK\" \"0x7FFFFFFF\" \"\"", 4},
    {"SET_CRITERIA DECODE_FAILURE", "\"BOOL\" \"\" \"\"", 4},
    {"SET_CRITERIA MATCH_FAILURE", "\"BOOL\" \"\" \"\"", 4},
    {"SET_CRITERIA READY", "\"BOOL\" \"\" \"\"", 4},
    {"SET_CRITERIA READ_A", "\"INPUT_POS\" \"0\" \"0\"", 4},
    {"SET_CRITERIA READ_B", "\"INPUT_POS\" \"0\" \"0\"", 4},
    {"SET_CRITERIA READ_C", "\"INPUT_POS\" \"0\" \"0\"", 4},
    {"SET_CRITERIA READ_D", "\"INPUT_POS\" \"0\" \"0\"", 4},
    {"SET_CRITERIA RETRY", "\"INPUT_POS\" \"0\" \"0\"", 4},
    {"SET_CRITERIA LEARN", "\"INPUT_POS\" \"0\" \"0\"", 4},
    {"SET_CRITERIA MATCH_SET", "\"INPUT_POS\" \"0\" \"0\"", 4},
    {"SET_CRITERIA CALIBRATE", "\"INPUT_POS\" \"0\" \"0\"", 6},
    {"SET_CRITERIA MATCH_BIT_1", "\"BOOL\" \"\" \"\"", 7},
    {"SET_CRITERIA MATCH_BIT_2", "\"BOOL\" \"\" \"\"", 7},
    {"SET_CRITERIA MATCH_BIT_3", "\"BOOL\" \"\" \"\"", 7},
    {"SET_CRITERIA MATCH_BIT_4", "\"BOOL\" \"\" \"\"", 7},
    {"SET_CRITERIA LIGHT_CTL_BIT_1", "\"BOOL\" \"\" \"\"", 8},
    {"SET_CRITERIA LIGHT_CTL_BIT_2", "\"BOOL\" \"\" \"\"", 8},
    {"SET_CRITERIA LIGHT_CTL_BIT_3", "\"BOOL\" \"\" \"\"", 8},
    {"SET_CRITERIA LIGHT_CTL_BIT_4", "\"BOOL\" \"\" \"\"", 8},
    // application mode, retries and photometry
    {"PHOTOEX", "AUTO 10500 250 100 20000 0 1000"},
    {"ILLUM", "STROBE"},
    {"TIMEOUT READ", "1000"},
    {"DWELLTIME", "0"},
    {"RETRYEX", "NONE 100 1 0 0 0 0 OFF 0 N"},
    {"XLIGHTCHANNELS", "0", 8},
    {"MORPH", "NONE 1"},
    {"NEGATIVE", "OFF", 5},
    {"CONTRASTCAL", "75 10500 250", 9},
    // output strings (level 3 on) and the output dialog of the first software generation
    {"OKDEC", "Y \"(DATA)\" N N 1", kAny, 2},
    {"DECFL", "N \"\" N N 0", kAny, 2},
    {"LOCFL", "N \"\" N N 0", kAny, 2},
    {"RTE", "N \"\" N N 0", kAny, 2},
    {"OKMATCH", "N \"\" N N 0", kAny, 2},
    {"MATCHFL", "N \"\" N N 0", kAny, 2},
    {"HEADER", "\"\"", kAny, 2},
    {"TRAILER", "\"\"", kAny, 2},
    {"OUTPUT FORMAT", "RAW", kAny, 2},
    // beeper and matching
    {"OUTPUT BEEP", "1 0 0 0 0 0"},
    {"MATCHEX", "N \"\" 0 1 1 0"},
    {"MATCH_LIST_ENABLE", "OFF", kMatchListLevel},
    // decoder parameters
    {"NUMDM", "1"},
    {"COLS", "AUTO"},
    {"ROWS", "AUTO"},
    {"ECC", "AUTO"},
    {"POL", "AUTO"},
    {"STYLE", "AUTO"},
    {"WARP", "FAST"},
    {"ORIENT", "AUTO"},
    {"RATIO", "AUTO"},
    {"CELL SAMPLE", "3"},
    {"CELL SIZE", "6"},
    {"HEIGHT", "AUTO"},
    {"WIDTH", "AUTO"},
    {"PROBE DIRECTION", "CRISS_CROSS"},
    {"PROBE SPEED", "NORMAL"},
    {"PROBE THRESHOLD", "20"},
    {"NUMBC", "1"},
    {"BARHPS", "16"},
    {"BARVPS", "16"},
    {"BARHGT MIN", "10"},
    {"BARHGT MAX", "400"},
    {"BARLEN MIN", "40"},
    {"BARLEN MAX", "600"},
    {"BARWDT MIN", "1"},
    {"BARWDT MAX", "100"},
    {"BARNUM MIN", "5"},
    {"BARNUM MAX", "100"},
    {"BARCODE ENABLE", "0x3FFFF"},
    {"BARQZ", "10", 4},
    {"BARTHRES", "20", 4},
    {"BARCONF", "50", 4},
    {"BARPRB", "HORI_VERT", 4},
    {"BC_DECODE_NEAR_CENTER", "OFF", 4},
    {"CONTRAST_REPORT", "UNCALIBRATED", 4, 8},
    {"CELL_UNIT_REPORT", "PIXELS", 4, 8},
    {"XDIMENSION", "250 50", 9},
    {"APERTURE", "AUTO", 4},
    {"POSITION_ENHANCE_ENABLED", "ON", 4},
    {"INTENSITY_ENHANCE_ENABLED", "OFF", 4},
    {"NO_QUIET_ZONE_CLUTTER", "OFF", 4},
    {"NO_TOP_TIMING_BORDER", "OFF", 4, 4},
    {"NO_RIGHT_TIMING_BORDER", "OFF", 4, 4},
    {"DM_IGNORE_SINGLE_EDGES", "OFF", 5},
    {"DM_FINETUNE_RESERVED", "OFF", 5},
    {"DM_ALLOW_STEEP_ANGLE", "OFF", 4},
    {"DM_ALLOW_SEVERE_DAMAGE", "OFF", 4},
    {"DM_ENSURE_ROI", "OFF", 4},
    {"DM_DECODE_NEAR_CENTER", "OFF", 4},
    {"DM_CELL_OUTLINE", "OFF", 4},
    {"BCPOL", "AUTO", 4},
    {"BCSTART", "ON", 4},
    {"BCCHKSUM", "OFF", 4, 4},
    {"BCCHKSUMEX BAR412", "OFF OFF", 5},
    {"BCDECFWD", "ON", 4},
    {"QRFINDER", "2", 4},
    {"BCCHKSUMEX BAR39", "OFF OFF", 5},
    {"BCCHKSUMEX BAR25", "OFF OFF", 5},
    {"BC_UPC_AS_EAN", "OFF", 7},
    // symbology, verification and lights
    {"VERSTATUS", "B D", 4},
    {"VERENABLE CS", "Y B D", 4},
    {"VERENABLE CO", "Y B D", 4},
    {"VERENABLE SO", "Y B D", 4},
    {"VERENABLE CM", "Y B D", 4},
    {"VERENABLE BM", "Y B D", 4},
    {"VERENABLE SC", "Y B D", 4},
    {"VERENABLE AN", "Y B D", 4},
    {"VERENABLE PG", "Y B D", 4},
    {"VERENABLE UEC", "Y B D", 4},
    {"VERENABLE AD", "Y B D", 4},
    {"LIGHT_CTL", "OFF", 8},
    {"WAVELENGTH", "660", 8},
    {"XLIGHTCHANNEL_0_ALIASNAME", "\"INTERNAL\"", 8},
    {"XLIGHTCHANNEL_1_ALIASNAME", "\"90\"", 8},
    {"TARGET_CALIB_CONTRAST", "75", 9},
    {"TARGET_CALIB_REFLECTANCE", "80", 9},
};

int part(const std::vector<std::string>& parts, size_t i) {
    return i < parts.size() ? std::atoi(parts[i].c_str()) : 0;
}

}  // namespace

int firmwareLevelOf(const std::string& version) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= version.size()) {
        const size_t dot = std::min(version.find('.', i), version.size());
        parts.push_back(version.substr(i, dot - i));
        i = dot + 1;
    }
    const int major = part(parts, 0), minor = part(parts, 1), build = part(parts, 2);
    if (major == 0) return 99;
    if (major == 1) {
        if (minor == 0 && build == 1) return 2;
        return minor >= 1 && minor <= 3 ? 3 : 0;
    }
    if (major == 2) {
        if (minor == 0 && build == 1) return 5;
        return minor >= 1 && minor <= 4 ? 5 + minor : 4;
    }
    return major == 3 ? 10 : 0;
}

std::string versionOfLevel(int level) {
    static const char* const kVersions[] = {"1.0.1.13", "1.1.0.32", "2.0.0.4", "2.0.1.2", "2.1.0.3",
                                            "2.2.0.3",  "2.3.0.3",  "2.4.5.2", "3.0.0.1"};
    if (level >= 2 && level <= kNewestLevel) return kVersions[level - 2];
    return kDefaultVersion;
}

std::map<std::string, std::string> profileSettings(int level) {
    std::map<std::string, std::string> out;
    const bool all = level < 2 || level > kNewestLevel;
    for (const auto& e : kEntries)
        if (all || (e.from <= level && level <= e.to)) out[e.key] = e.params;
    // the output strings of every channel: one per read result, the header and trailer, the
    // fixed buffer length
    static const char* const kChannels[] = {"STANDARD", "TCP1", "TCP2", "TCP3", "TCP4"};
    static const char* const kResults[] = {"OKDEC", "DECFL", "LOCFL", "OKMATCH", "MATCHFL", "RTE"};
    for (const char* channel : kChannels) {
        const std::string prefix = std::string("OUTPUT ") + channel + " ";
        if (all || level >= kOutputChannelLevel) {
            for (const char* result : kResults)
                out[prefix + result] = std::string(result) == "OKDEC" ? "\"(DATA)\" Y H_T" : "\"\" N NONE";
            out[prefix + "H_T"] = "\"[\" \"]\\0d\\0a\"";
        }
        if (all || level >= kCalibrationLevel) out[prefix + "FIXED"] = "0";
    }
    // the list of match strings, one setting per entry
    if (all || level >= kMatchListLevel)
        for (int n = 1; n <= kMatchListEntries; ++n) out["MATCH_LIST " + std::to_string(n)] = "\"\"";
    // the calibration of each external light, by its name
    static const char* const kLights[] = {"90", "D", "45Q", "30T_NS", "30T_EW", "30Q", "30S_N", "30S_E", "30S_S", "30S_W"};
    if (all || level >= kCalibrationLevel) {
        for (const char* light : kLights) {
            out[std::string("CALIBRATED ") + light] = "FALSE";
            out[std::string("CALIBRATED_STRING ") + light] = "\"Not calibrated\"";
            out[std::string("XLIGHTCONTRASTCAL ") + light] = "75 10500 250";
        }
    }
    return out;
}

}  // namespace camsim
