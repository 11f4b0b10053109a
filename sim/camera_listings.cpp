// Replies of several lines: "SHOW CONFIG" (every setting as the command line that writes it), the
// manufacturing listings "SETTINGS_HARDWARE", "SETTINGS_CUSTOMER" and "SETTINGS_MANUFACTURING",
// and the stored parameter sets: "DIR" lists them, "STORE n" copies the settings into set n,
// "LOAD n" copies set n back. Each listing ends with the acknowledgement of its word.
#include "sim/camera_internal.h"

#include "platform/nocase.h"

#include <cstdlib>

namespace camsim {

namespace {

constexpr int kFirstSet = 1, kLastSet = 15;

// A parameter set number 1-15 written as a plain whole number; 0 when it is anything else.
int setNumber(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty() || args[0].size() > 2) return 0;
    for (char ch : args[0])
        if (ch < '0' || ch > '9') return 0;
    const int n = std::atoi(args[0].c_str());
    return n >= kFirstSet && n <= kLastSet ? n : 0;
}

const std::vector<std::string>& manufacturingListing(const std::string& upperWord) {
    static const std::vector<std::string> kHardware = {"SENSOR CMOS 640 480", "LENS 16MM F4",
                                                       "LIGHT INTERNAL RED 660NM", "IO OPTO_OUT 3 GPIO 4 OPTO_IN 1"};
    static const std::vector<std::string> kCustomer = {"CUSTOMER NONE"};
    static const std::vector<std::string> kManufacturing = {"SERIAL SIM000001", "BUILT 2024-01-15", "BOARD REV C"};
    static const std::vector<std::string> kNone;
    if (upperWord == "SETTINGS_HARDWARE") return kHardware;
    if (upperWord == "SETTINGS_CUSTOMER") return kCustomer;
    if (upperWord == "SETTINGS_MANUFACTURING") return kManufacturing;
    return kNone;
}

}  // namespace

bool Camera::handleListing(CommandConn& c, const std::string& word, const std::vector<std::string>& args) {
    const std::string w = nvtext::toUpperAscii(word);
    std::vector<std::string> lines;
    bool ok = true;
    if (w == "SHOW" && args.size() == 1 && nvtext::equalsNoCase(args[0], "CONFIG")) {
        std::lock_guard<std::mutex> lk(m_mu);
        for (const auto& [key, params] : m_cfg.settings) lines.push_back(params.empty() ? key : key + " " + params);
    } else if (w == "DIR" && args.empty()) {
        std::lock_guard<std::mutex> lk(m_mu);
        for (const auto& [n, set] : m_parameterSets)
            lines.push_back("PID" + std::to_string(n) + ": " + std::to_string(set.size()) + " settings");
    } else if (!manufacturingListing(w).empty() && args.empty()) {
        lines = manufacturingListing(w);
    } else if (w == "STORE" || w == "LOAD") {
        const int n = setNumber(args);
        std::lock_guard<std::mutex> lk(m_mu);
        ok = n != 0 && (w == "STORE" || m_parameterSets.count(n));
        if (ok && w == "STORE") m_parameterSets[n] = m_cfg.settings;
        else if (ok) m_cfg.settings = m_parameterSets[n];
    } else {
        return false;
    }
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    reply(c, text + "!" + word + (ok ? " OK" : " ERROR"));
    return true;
}

}  // namespace camsim
