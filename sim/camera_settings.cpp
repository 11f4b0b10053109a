// The settings store: settings keyed by their command part of any length ("TRIG", "TRIG U",
// "SIGOUT GPIO_OUT1"), their queries and writes, and which commands need control.
//
// "KEY ?" answers "KEY <params>" as stored (quoted parameters as they were sent) and then the
// acknowledgement of the first word; a key the camera does not keep gets "!WORD ERROR". A write
// is stored under the longest known key its line begins with (followed by a blank), else under
// its first word, in the form the camera answers it (storedForm).
#include "sim/camera_internal.h"

#include "platform/nocase.h"

#include <algorithm>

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

// The parameters of a write, separated by single blanks: an empty parameter between two blanks (or
// after a trailing one) counts, and a double-quoted parameter is one, blanks inside included.
std::vector<std::string> parameterList(const std::string& params) {
    std::vector<std::string> out;
    size_t i = 0;
    for (;;) {
        size_t end = i;
        if (end < params.size() && params[end] == '"') {
            const size_t close = params.find('"', end + 1);
            end = close == std::string::npos ? params.size() : close + 1;
        }
        end = std::min(params.find(' ', end), params.size());
        out.push_back(params.substr(i, end - i));
        if (end >= params.size()) return out;
        i = end + 1;
    }
}

// A parameter without its enclosing double quotes, and one put between them.
std::string unquoted(const std::string& p) {
    return p.size() >= 2 && p.front() == '"' && p.back() == '"' ? p.substr(1, p.size() - 2) : p;
}
std::string quoted(const std::string& p) { return '"' + p + '"'; }

bool startsWith(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

// The lighting word the camera keeps for the one the setup windows write for external light.
std::string lightWord(const std::string& word) { return word == "EXTERN" ? "EXTERNAL" : word; }

}  // namespace

// How the camera keeps (and so answers) a written setting, where that differs from the line as
// written: an output's tag and a rule's criteria in double quotes, a cleared output as two double
// quotes, external light as "EXTERNAL", a parameter set of none as "CLEAR". Anything else is kept
// as written.
std::string storedForm(const std::string& key, const std::string& params) {
    if (startsWith(key, "IOASSIGN ")) {
        const std::string tag = unquoted(parameterList(params).front());
        return quoted(tag == "CLEAR" ? std::string() : tag);
    }
    if (startsWith(key, "SET_CRITERIA ")) {
        // the type and both arguments, an empty argument as two double quotes
        std::vector<std::string> list = parameterList(params);
        list.resize(std::max<size_t>(list.size(), 3));
        std::string out;
        for (const std::string& p : list) out += (out.empty() ? "" : " ") + quoted(unquoted(p));
        return out;
    }
    if (startsWith(key, "ASSIGNEX ")) return params == "0" ? "CLEAR" : params;
    if (key == "ILLUM") return lightWord(params);
    if (key == "RETRYEX") {
        // the light of a retry with another light: parameter 7 of a line of 5 to 10 parameters, 19 of
        // a longer one
        std::vector<std::string> list = parameterList(params);
        const size_t light = list.size() > 10 ? 19 : list.size() >= 5 ? 7 : list.size();
        if (light >= list.size()) return params;
        list[light] = lightWord(list[light]);
        std::string out;
        for (const std::string& p : list) out += (out.empty() ? "" : " ") + p;
        return out;
    }
    return params;
}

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
            m_cfg.settings[key] = storedForm(key, params);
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
