// Replies a test writes for the camera: a command answered as the test says, lines sent unasked,
// and the control bytes the command links received.
#include "sim/camera_internal.h"

#include "platform/nocase.h"

namespace camsim {

namespace {

// "WORD", "WORD ?" or a whole command "WORD ARGS": the word upper-cased, the arguments as typed
// without the blanks around them, one blank between.
std::string scriptKey(const std::string& word, const std::string& rest) {
    // Only the outer blanks go, so "trig" with "  U " gives "TRIG U", while blanks inside the
    // arguments stay part of the key. A rest of nothing but blanks counts as no arguments.
    const size_t first = rest.find_first_not_of(' ');
    const size_t last = rest.find_last_not_of(' ');
    const std::string args = first == std::string::npos ? std::string() : rest.substr(first, last - first + 1);
    return nvtext::toUpperAscii(word) + (args.empty() ? "" : " " + args);
}

std::string scriptKey(const std::string& command) {
    const size_t start = command.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    const size_t blank = command.find(' ', start);
    if (blank == std::string::npos) return scriptKey(command.substr(start), "");
    return scriptKey(command.substr(start, blank - start), command.substr(blank + 1));
}

}  // namespace

void Camera::setScriptedReply(const std::string& command, const ScriptedReply& reply) {
    std::lock_guard<std::mutex> lk(m_mu);
    // A second script under the same key replaces the first.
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

// False leaves the command to the camera's own handling. The script is copied under the lock, so
// the waits below do not hold m_mu and the test may change or clear scripts meanwhile.
bool Camera::handleScripted(CommandConn& c, const std::string& word, const std::string& rest) {
    ScriptedReply script;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        if (m_scripts.empty()) return false;
        // The whole command first, then its word alone (a query only by "WORD ?").
        auto it = m_scripts.find(scriptKey(word, rest));
        // "TRIG U" falls back to the script of "TRIG", but "TRIG ?" does not. This holds for a
        // bare "?" alone: "TRIG U ?" still falls back to "TRIG".
        if (it == m_scripts.end() && scriptKey(word, rest) != scriptKey(word, "?")) it = m_scripts.find(scriptKey(word, ""));
        if (it == m_scripts.end()) return false;
        script = it->second;
    }
    // Sleeping in 5 ms slices lets a stop or a close request cut a long delay short.
    const auto until = Clock::now() + milliseconds(script.delayMs);
    while (Clock::now() < until && !m_stop && !c.closeRequest) std::this_thread::sleep_for(milliseconds(5));
    // With a gap the lines go out as separate replies, then are cleared so that the status follows
    // by itself. For lines "A" and "B" and status "OK" to TRIG, no gap gives the single reply
    // "A\r\nB\r\n!TRIG OK".
    if (script.lineGapMs > 0) {
        for (size_t i = 0; i < script.lines.size() && !m_stop && !c.closeRequest; ++i) {
            if (i > 0) {
                const auto next = Clock::now() + milliseconds(script.lineGapMs);
                while (Clock::now() < next && !m_stop && !c.closeRequest) std::this_thread::sleep_for(milliseconds(5));
            }
            reply(c, script.lines[i]);
        }
        script.lines.clear();
    }
    std::string text;
    for (const auto& line : script.lines) text += (text.empty() ? "" : "\r\n") + line;
    if (!script.status.empty()) text += (script.lines.empty() ? "!" : "\r\n!") + word + " " + script.status;
    // A script with neither lines nor status sends nothing but still counts as handled, so the
    // command stays unanswered.
    if (!script.lines.empty() || !script.status.empty()) reply(c, text);
    return true;
}

void Camera::setStatusNoise(const std::string& word, const std::string& bytes) {
    std::lock_guard<std::mutex> lk(m_mu);
    if (bytes.empty()) m_statusNoise.erase(nvtext::toUpperAscii(word));
    else m_statusNoise[nvtext::toUpperAscii(word)] = bytes;
}

std::string Camera::withStatusNoise(const std::string& text) const {
    std::lock_guard<std::mutex> lk(m_mu);
    if (m_statusNoise.empty()) return text;
    std::string out;
    // A text that ends in "\r\n" takes one more round with an empty line, which adds nothing, so
    // the line ends come out as they went in.
    for (size_t i = 0; i <= text.size();) {
        size_t j = text.find("\r\n", i);
        if (j == std::string::npos) j = text.size();
        const std::string line = text.substr(i, j - i);
        if (!line.empty() && line[0] == '!') {
            // The word runs from after the "!" to the first blank, or to the end of a line without
            // one. With noise X for TRIG, "TRIG U\r\n!TRIG OK" becomes "TRIG U\r\nX!TRIG OK".
            const auto it = m_statusNoise.find(nvtext::toUpperAscii(line.substr(1, line.find(' ') - 1)));
            if (it != m_statusNoise.end()) out += it->second;
        }
        out += line;
        if (j < text.size()) out += "\r\n";
        i = j + 2;
    }
    return out;
}

void Camera::setReplyDelay(int ms) {
    std::lock_guard<std::mutex> lk(m_mu);
    m_cfg.replyDelayMs = ms;
}

void Camera::sendUnsolicited(const std::string& line) {
    // The shared pointers keep the chosen connections alive once the lock is released, and the
    // writing is done without it.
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
