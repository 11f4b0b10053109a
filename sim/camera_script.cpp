// Replies a test writes for the camera: a command answered as the test says, lines sent unasked,
// and the control bytes the command links received.
#include "sim/camera_internal.h"

#include "platform/nocase.h"

namespace camsim {

namespace {

// "WORD" or "WORD ?" with the word upper-cased and one blank before the question mark.
std::string scriptKey(const std::string& command) {
    std::string text = command;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const bool query = !text.empty() && text.back() == '?';
    if (query) text.pop_back();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const size_t start = text.find_first_not_of(' ');
    text = start == std::string::npos ? std::string() : text.substr(start);
    return nvtext::toUpperAscii(text) + (query ? " ?" : "");
}

}  // namespace

void Camera::setScriptedReply(const std::string& command, const ScriptedReply& reply) {
    std::lock_guard<std::mutex> lk(m_mu);
    m_scripts[scriptKey(command)] = reply;
}

void Camera::clearScriptedReply(const std::string& command) {
    std::lock_guard<std::mutex> lk(m_mu);
    m_scripts.erase(scriptKey(command));
}

void Camera::clearScriptedReplies() {
    std::lock_guard<std::mutex> lk(m_mu);
    m_scripts.clear();
}

bool Camera::handleScripted(CommandConn& c, const std::string& word, const std::string& rest) {
    ScriptedReply script;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        if (m_scripts.empty()) return false;
        auto it = m_scripts.find(nvtext::toUpperAscii(word) + (rest == "?" ? " ?" : ""));
        if (it == m_scripts.end()) return false;
        script = it->second;
    }
    const auto until = Clock::now() + milliseconds(script.delayMs);
    while (Clock::now() < until && !m_stop && !c.closeRequest) std::this_thread::sleep_for(milliseconds(5));
    std::string text;
    for (const auto& line : script.lines) text += (text.empty() ? "" : "\r\n") + line;
    if (!script.status.empty()) text += (script.lines.empty() ? "!" : "\r\n!") + word + " " + script.status;
    if (!script.lines.empty() || !script.status.empty()) reply(c, text);
    return true;
}

void Camera::sendUnsolicited(const std::string& line) {
    std::vector<std::shared_ptr<CommandConn>> open;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        for (auto& c : m_commands)
            if (!c->done && !c->closeRequest && c->link != Link::Ftp) open.push_back(c);
    }
    for (auto& c : open) reply(*c, line);
}

void Camera::logControlByte(const CommandConn& c, int byte) {
    {
        std::lock_guard<std::mutex> lk(m_mu);
        appendToLog(m_controlBytes, ReceivedControlByte{c.link, c.id, uint8_t(byte)});
    }
    notifyChange();
}

std::vector<ReceivedControlByte> Camera::controlBytes() const {
    std::lock_guard<std::mutex> lk(m_mu);
    return m_controlBytes;
}

}  // namespace camsim
