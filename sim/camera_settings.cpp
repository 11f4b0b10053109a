// The settings store: settings keyed by their command part of any length ("TRIG", "TRIG U",
// "SIGOUT GPIO_OUT1"), their queries and writes, and which commands need control.
//
// "KEY ?" answers "KEY <params>" as stored (quoted parameters as they were sent) and then the
// acknowledgement of the first word; a key the camera does not keep gets "!WORD ERROR". A write
// is stored under the longest known key its line begins with (followed by a blank), else under
// its first word.
#include "sim/camera_internal.h"

#include "platform/nocase.h"

namespace camsim {

namespace {

// Start and end of each blank-separated word of line.
std::vector<std::pair<size_t, size_t>> wordSpans(const std::string& line) {
    std::vector<std::pair<size_t, size_t>> spans;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ') ++j;
        if (j > i) spans.emplace_back(i, j);
        i = j;
    }
    return spans;
}

// The first n words of line, upper-cased, joined by single blanks.
std::string keyOfWords(const std::string& line, const std::vector<std::pair<size_t, size_t>>& spans, size_t n) {
    std::string key;
    for (size_t k = 0; k < n; ++k) {
        if (k) key += ' ';
        key += line.substr(spans[k].first, spans[k].second - spans[k].first);
    }
    return nvtext::toUpperAscii(key);
}

}  // namespace

bool isQueryLine(const std::string& line) {
    const auto spans = wordSpans(line);
    return spans.size() >= 2 && line.substr(spans.back().first, spans.back().second - spans.back().first) == "?";
}

// A line with parameters writes, unless its word only asks or lists; a bare word changes the camera
// only when it is one of its actions (any other is acknowledged and does nothing).
bool needsControl(const std::string& upperWord, const std::vector<std::string>& args) {
    static const char* const kBareActions[] = {"SAVE", "OFFLINE", "OFF", "ONLINE", "ON", "UNLEARN", "LEARN",
                                               "LEARNEX", "PARTQREQ", "PARTQCLEAR"};
    if (args.empty()) {
        for (const char* w : kBareActions)
            if (upperWord == w) return true;
        return false;
    }
    static const char* const kFree[] = {"CONTROL", "RELEASE", "REPORTREQ", "IMGREQ", "VT", "REPORTCANCEL",
                                        "IMGCANCEL", "LEARNCANCEL", "DIR", "SETTINGS_HARDWARE",
                                        "SETTINGS_CUSTOMER", "SETTINGS_MANUFACTURING", "DRIVECREATE"};
    for (const char* w : kFree)
        if (upperWord == w) return false;
    if (upperWord == "SHOW") return !(args.size() == 1 && nvtext::equalsNoCase(args[0], "CONFIG"));
    return true;
}

std::string Camera::settingKey(const std::string& line, std::string* params) const {
    const auto spans = wordSpans(line);
    if (spans.empty()) return {};
    for (size_t n = spans.size() - 1; n >= 2; --n) {
        const std::string key = keyOfWords(line, spans, n);
        if (m_cfg.settings.count(key)) {
            if (params) *params = line.substr(spans[n].first);
            return key;
        }
    }
    if (params) *params = spans.size() > 1 ? line.substr(spans[1].first) : std::string();
    return keyOfWords(line, spans, 1);
}

void Camera::answerSettingQuery(CommandConn& c, const std::string& line, const std::string& word) {
    const auto spans = wordSpans(line);
    const std::string typed = line.substr(spans.front().first, spans[spans.size() - 2].second - spans.front().first);
    const std::string key = keyOfWords(line, spans, spans.size() - 1);
    std::string params;
    bool known;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        auto it = m_cfg.settings.find(key);
        known = it != m_cfg.settings.end() || key == "PARTQCOUNT";
        if (key == "PARTQCOUNT") params = std::to_string(m_partQueue.size());
        else if (known) params = it->second;
    }
    if (!known) return reply(c, "!" + word + " ERROR");
    // the value line comes first: the reader takes the oldest queued line after the acknowledgement
    reply(c, typed + (params.empty() ? "" : " " + params) + "\r\n!" + word + " OK");
}

void Camera::writeSetting(CommandConn& c, const std::string& line, const std::string& word) {
    bool stored = false, continuous = false, trig = false;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        std::string params;
        const std::string key = settingKey(line, &params);
        if (m_cfg.acceptUnknownWords || m_cfg.settings.count(key)) {
            m_cfg.settings[key] = params;
            stored = true;
            // A new contrast calibration line gives up the verification calibration.
            if (key == "CONTRASTCAL" && m_cfg.settings.count("CALIBRATED")) m_cfg.settings["CALIBRATED"] = "FALSE";
            trig = key == "TRIG";
            continuous = trig && nvtext::equalsNoCase(params.substr(0, params.find(' ')), "C");
        }
    }
    if (trig) setContinuous(continuous);
    reply(c, "!" + word + (stored ? " OK" : " ERROR"));
}

std::map<std::string, std::string> Camera::settings() const {
    std::lock_guard<std::mutex> lk(m_mu);
    return m_cfg.settings;
}

}  // namespace camsim
