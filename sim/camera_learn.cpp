// The camera teaching itself: "LEARN BOTH", "LEARNEX" and "LEARNASSIST" arm a learn that the next
// cycle carries in its learn status, "LEARNCANCEL" disarms it, "UNLEARN" puts the learned decoder
// settings back. On the serial line, where records only go out when asked for, the learn's record
// is sent unasked: a PC that stopped asking while the camera learns still hears the outcome.
#include "sim/camera_internal.h"

#include "platform/nocase.h"

namespace camsim {

namespace {

// The decoder settings a learn changes.
constexpr const char* kLearnedKeys[] = {"NUMDM", "POL"};

constexpr int kLearnStatusPhotometry = 4;
constexpr int kAssistFields = 11;

bool isWord(const std::string& arg, const char* word) { return nvtext::equalsNoCase(arg, word); }

// "BOTH" or "NONE" for the decoder, "PHOTO" or "NONE" for the photometry; anything else refuses.
bool readLearnExFields(const std::vector<std::string>& args, bool* decoder, bool* photometry) {
    if (args.size() != 2) return false;
    if (!isWord(args[0], "BOTH") && !isWord(args[0], "NONE")) return false;
    if (!isWord(args[1], "PHOTO") && !isWord(args[1], "NONE")) return false;
    *decoder = isWord(args[0], "BOTH");
    *photometry = isWord(args[1], "PHOTO");
    return true;
}

bool isWholeNumber(const std::string& s) {
    if (s.empty()) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Eight corner coordinates, the rows, the columns (numbers) and "DL" or "LD".
bool assistFieldsOk(const std::vector<std::string>& args) {
    if (args.size() != kAssistFields) return false;
    for (int i = 0; i < kAssistFields - 1; ++i)
        if (!isWholeNumber(args[static_cast<size_t>(i)])) return false;
    return isWord(args.back(), "DL") || isWord(args.back(), "LD");
}

}  // namespace

void Camera::setLearnResult(int decoderStatus) {
    std::lock_guard<std::mutex> lk(m_mu);
    m_learn.decoderResult = decoderStatus;
}

bool Camera::learnArmed() const {
    std::lock_guard<std::mutex> lk(m_mu);
    return m_learn.armed;
}

bool Camera::handleLearn(CommandConn& c, const std::string& word, const std::vector<std::string>& args) {
    const std::string w = nvtext::toUpperAscii(word);
    bool ok = true;
    if (w == "LEARN") {
        // "LEARN CALIBRATE" and the rest of the word's forms belong to the cycles.
        if (args.size() != 1 || !isWord(args[0], "BOTH")) return false;
        std::lock_guard<std::mutex> lk(m_mu);
        m_learn.armed = true;
        m_learn.decoder = true;
        m_learn.photometry = false;
        m_learn.polarity = "DL";
    } else if (w == "LEARNEX") {
        bool decoder = false, photometry = false;
        ok = readLearnExFields(args, &decoder, &photometry);
        if (ok) {
            std::lock_guard<std::mutex> lk(m_mu);
            m_learn.armed = true;
            m_learn.decoder = decoder;
            m_learn.photometry = photometry;
            m_learn.polarity = "DL";
        }
    } else if (w == "LEARNASSIST") {
        ok = assistFieldsOk(args);
        if (ok) {
            std::lock_guard<std::mutex> lk(m_mu);
            m_learn.armed = true;
            m_learn.decoder = true;
            m_learn.photometry = false;
            m_learn.polarity = nvtext::toUpperAscii(args.back());
        }
    } else if (w == "LEARNCANCEL") {
        std::lock_guard<std::mutex> lk(m_mu);
        m_learn.armed = false;
    } else if (w == "UNLEARN" && args.empty()) {
        std::lock_guard<std::mutex> lk(m_mu);
        for (const auto& [key, params] : m_learn.beforeLearn) m_cfg.settings[key] = params;
        m_learn.beforeLearn.clear();
    } else {
        return false;
    }
    reply(c, "!" + word + (ok ? " OK" : " ERROR"));
    return true;
}

bool Camera::takeLearn(CycleRecord& rec) {
    if (!m_learn.armed) return false;
    m_learn.armed = false;
    const int decoderResult = m_learn.decoder ? m_learn.decoderResult : 0;
    rec.LearnStatus = decoderResult + (m_learn.photometry ? kLearnStatusPhotometry : 0);
    // Only a decoder learn that found a symbol changes the decoder.
    if (!m_learn.decoder || (decoderResult != 1 && decoderResult != 2)) return true;
    if (m_learn.beforeLearn.empty())
        for (const char* key : kLearnedKeys) {
            auto it = m_cfg.settings.find(key);
            if (it != m_cfg.settings.end()) m_learn.beforeLearn[key] = it->second;
        }
    if (m_cfg.settings.count("NUMDM")) m_cfg.settings["NUMDM"] = decoderResult == 2 ? "1" : "0";
    if (m_cfg.settings.count("POL")) m_cfg.settings["POL"] = m_learn.polarity;
    return true;
}

void Camera::sendLearnRecord(const std::shared_ptr<const Cycle>& cycle) {
    std::lock_guard<std::mutex> lk(m_mu);
    for (auto& c : m_commands) {
        // A request that this cycle answers already sends it.
        if (c->done || c->link != Link::Serial || c->dueCycle) continue;
        c->dueRequest = PendingReport{};
        c->dueRequest.imageCode = m_cfg.serialImageCode;
        c->dueCycle = cycle;
    }
}

}  // namespace camsim
