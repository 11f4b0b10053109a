// The calibration learn, light by light: after "LEARN CALIBRATE" the next triggered cycle is the
// selected light's calibration record (learn done, the light's number, the verification block of
// the VERIFY type with the outcome's status and values). A pass makes the light calibrated
// ("CALIBRATED" and, for an external light, "CALIBRATED <name>" TRUE with a stored text); a new
// "XLIGHTCONTRASTCAL <name>" line gives that light's calibration up. "CELL_UNIT", "CONTRAST" and
// "CAL_MEAN_LIGHT" answer the selected light's values, and a "CALIBRATED_STRING" text written
// while an external light is selected is kept with that light too.
#include "sim/camera_internal.h"

#include "platform/nocase.h"

namespace camsim {

namespace {

// LIGHT_CTL words by light number: the camera's own lighting, then the ten external channels.
constexpr const char* kLightWords[11] = {"OFF",   "90",    "D",     "45Q",   "30T_NS", "30T_EW",
                                         "30Q",   "30S_N", "30S_E", "30S_S", "30S_W"};

int lightOfWord(const std::string& word) {
    for (int i = 0; i < 11; ++i)
        if (nvtext::equalsNoCase(word, kLightWords[i])) return i;
    return 0;
}

int32_t verifyTypeOfWord(const std::string& word) {
    static const std::pair<const char*, int32_t> kTypes[] = {
        {"AIM", kVerifyAIM}, {"ANSI", kVerifyANSI}, {"IAQG", kVerifyIAQG}, {"DPM", kVerifyDPM},
        {"QELS", kVerifyDPM}, {"ISO", kVerifyISO},  {"ISOAIM", kVerifyISOAIM}, {"AIMDPM", kVerifyISOAIM}};
    for (const auto& [name, type] : kTypes)
        if (nvtext::equalsNoCase(word, name)) return type;
    return kVerifyNone;
}

std::string firstWord(const std::string& params) { return params.substr(0, params.find(' ')); }

}  // namespace

CalibrationOutcome defaultCalibrationOutcome(int light) {
    CalibrationOutcome o;
    o.cellUnit = 110 + light;
    o.contrastMax = 200 + light;
    o.contrastMin = 20 + light;
    o.calMeanLight = 60 + light;
    return o;
}

void Camera::setCalibrationOutcome(int light, const CalibrationOutcome& outcome) {
    std::lock_guard<std::mutex> lk(m_mu);
    m_calOutcomes[light] = outcome;
}

CalibrationOutcome Camera::calibrationOutcome(int light) const {
    std::lock_guard<std::mutex> lk(m_mu);
    auto it = m_calOutcomes.find(light);
    return it != m_calOutcomes.end() ? it->second : defaultCalibrationOutcome(light);
}

int Camera::selectedLight() const {
    auto it = m_cfg.settings.find("LIGHT_CTL");
    return it == m_cfg.settings.end() ? 0 : lightOfWord(firstWord(it->second));
}

void Camera::finishCalibration(CycleRecord& rec) {
    if (!m_calibrating) return;
    m_calibrating = false;
    const int light = selectedLight();
    auto found = m_calOutcomes.find(light);
    const CalibrationOutcome o = found != m_calOutcomes.end() ? found->second : defaultCalibrationOutcome(light);
    auto verify = m_cfg.settings.find("VERIFY");
    const int32_t type = verify == m_cfg.settings.end() ? kVerifyNone : verifyTypeOfWord(firstWord(verify->second));
    rec.LearnStatus = 0;
    rec.SelectedLight = light;
    rec.SelectedLightName = kLightWords[light];
    rec.Decoded = rec.DecodePassed = rec.Located = o.decoded ? 1 : 0;
    rec.DecodeFailString = o.decoded ? std::string() : o.failText;
    rec.VerifyFlag = type != kVerifyNone ? 2 : 0;  // the "verification enabled" bit
    rec.VerifyType = type;
    rec.verifyBlockRaw.reset();
    rec.verify.Status.currentStatus = o.status;
    rec.verify.settings.CellUnit = o.cellUnit;
    rec.verify.settings.ContrastMax = o.contrastMax;
    rec.verify.settings.ContrastMin = o.contrastMin;
    rec.verify.settings.CalMeanLight = o.calMeanLight;
    const bool passed = o.decoded && o.status == 0 && type != kVerifyNone && type != kVerifyANSI;
    rec.verify.settings.Calibrated = passed ? 1 : 0;
    if (!passed) return;
    if (m_cfg.settings.count("CALIBRATED")) m_cfg.settings["CALIBRATED"] = "TRUE";
    if (light == 0) return;
    const std::string name = kLightWords[light];
    m_cfg.settings["CALIBRATED " + name] = "TRUE";
    m_cfg.settings["CALIBRATED_STRING " + name] = "\"Calibrated\"";
}

bool Camera::handleCalibration(CommandConn& c, const std::string& line, const std::string& word,
                               const std::string& rest) {
    const std::string w = nvtext::toUpperAscii(word);
    if (rest == "?" && (w == "CELL_UNIT" || w == "CONTRAST" || w == "CAL_MEAN_LIGHT")) {
        std::string params;
        {
            std::lock_guard<std::mutex> lk(m_mu);
            if (m_cfg.settings.count(w)) return false;  // a value a test set answers as stored
            const int light = selectedLight();
            auto found = m_calOutcomes.find(light);
            const CalibrationOutcome o =
                found != m_calOutcomes.end() ? found->second : defaultCalibrationOutcome(light);
            if (w == "CELL_UNIT") params = std::to_string(o.cellUnit);
            else if (w == "CONTRAST") params = std::to_string(o.contrastMax) + " " + std::to_string(o.contrastMin);
            else params = std::to_string(o.calMeanLight);
        }
        reply(c, word + " " + params + "\r\n!" + word + " OK");
        return true;
    }
    if (isQueryLine(line) || !hasControl(c)) return false;
    std::lock_guard<std::mutex> lk(m_mu);
    if (w == "XLIGHTCONTRASTCAL") {
        const std::string name = firstWord(rest);
        if (m_cfg.settings.count("CALIBRATED " + nvtext::toUpperAscii(name)))
            m_cfg.settings["CALIBRATED " + nvtext::toUpperAscii(name)] = "FALSE";
    } else if (w == "CALIBRATED_STRING" && !rest.empty() && rest.front() == '"') {
        const int light = selectedLight();
        if (light != 0) m_cfg.settings["CALIBRATED_STRING " + std::string(kLightWords[light])] = rest;
    }
    return false;
}

}  // namespace camsim
