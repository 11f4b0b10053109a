// The command link and the serial line: framed command lines in, acknowledgements, settings,
// the parameter tree, data reports (records over TCP, XMODEM on the serial line) and files in.
#include "sim/camera_internal.h"

#include "platform/nocase.h"

#include <algorithm>
#include <sys/socket.h>

namespace camsim {

namespace {

std::vector<std::string> splitBlanks(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// A line as a person reads it in a log: control bytes as \r, \n or \xNN.
std::string printable(const std::string& line) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : line) {
        if (ch == '\r') out += "\\r";
        else if (ch == '\n') out += "\\n";
        else if (ch < 0x20 || ch >= 0x7F) out += std::string("\\x") + kHex[ch >> 4] + kHex[ch & 15];
        else out.push_back(char(ch));
    }
    return out;
}

std::string ackText(const std::string& word, bool ok) { return "!" + word + (ok ? " OK" : " ERROR"); }

}  // namespace

void Camera::commandLoop(const std::shared_ptr<CommandConn>& c) {
    setNonBlocking(c->fd);
    std::string line;
    bool lastCR = false;
    while (!m_stop && !c->closeRequest) {
        sendDueReport(*c);
        int b = readByte(c->fd, 20, &m_stop);
        if (b == -1) continue;
        if (b == -2) break;
        if (m_down) {  // the serial line of a rebooting camera: bytes read and dropped
            line.clear();
            lastCR = false;
            continue;
        }
        if (b == '\r' || b == '\n') {
            if (b == '\n' && lastCR) {
                lastCR = false;
                continue;
            }
            lastCR = b == '\r';
            std::string l;
            l.swap(line);
            handleLine(*c, l);
            continue;
        }
        lastCR = false;
        if (b < 0x20) logControlByte(*c, b);
        if (b == 0x0C) {  // command start: whatever came before is not part of the command
            line.clear();
            continue;
        }
        if (b < 0x20 && line.empty()) {
            if (b == 0x14) reply(*c, deviceInfoText());
            // 0x0F / 0x15 switch the outputs off and on, 0x18 cancels: nothing to do here
            continue;
        }
        line.push_back(char(b));
    }
    if (c->ownsFd) ::close(c->fd);
    forgetControlOf(*c);
    c->done = true;
    notifyChange();
}

void Camera::closeCommand(CommandConn& c) {
    c.closeRequest = true;
    if (c.ownsFd) ::shutdown(c.fd, SHUT_RDWR);
}

void Camera::reply(CommandConn& c, const std::string& text) {
    const Link link = c.link;
    if (faultActive(link, FaultKind::Silence)) return;
    std::string out = faultActive(link, FaultKind::NoBang) ? withoutLeadingBangs(text) : withStatusNoise(text);
    Fault f;
    // On the serial line a "close" fault stops a transfer at its block (sendSerialRecords); the
    // line itself stays, as a real serial port does.
    const bool struck = link == Link::Serial ? takeFault(link, {FaultKind::Garbage}, &f)
                                             : takeFault(link, {FaultKind::CloseLink, FaultKind::Garbage}, &f);
    if (struck && f.kind == FaultKind::CloseLink) return closeCommand(c);
    if (struck && f.kind == FaultKind::Garbage) {
        std::vector<uint8_t> g = noise(f.garbageBytes);
        std::replace(g.begin(), g.end(), uint8_t('\r'), uint8_t('.'));  // noise stays in one line
        std::lock_guard<std::mutex> lk(c.writeMu);
        writeAll(c.fd, g.data(), g.size(), &m_stop);
    }
    {
        std::lock_guard<std::mutex> lk(m_mu);
        size_t i = 0;
        while (i <= out.size()) {
            size_t j = out.find("\r\n", i);
            if (j == std::string::npos) j = out.size();
            appendToLog(m_sentLines, out.substr(i, j - i));
            i = j + 2;
        }
    }
    tell(std::string(linkName(link)) + " link: sent \"" + printable(out) + "\"");
    out += "\r\n";
    std::lock_guard<std::mutex> lk(c.writeMu);
    writeAll(c.fd, out.data(), out.size(), &m_stop);
    notifyChange();
}

void Camera::handleLine(CommandConn& c, const std::string& line) {
    {
        std::lock_guard<std::mutex> lk(m_mu);
        appendToLog(m_commandLog, line);
    }
    tell(std::string(linkName(c.link)) + " link: received \"" + printable(line) + "\"");
    notifyChange();
    int delayMs;
    bool console;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        delayMs = m_cfg.replyDelayMs;
        console = m_cfg.consolePrompt;
    }
    // A slow camera: the next line is read only after this one's answer, so answers keep their
    // order. An empty line (the end of the serial output switch the PC sends before a command) is
    // no command and answers nothing, so only a console that prompts for it takes the time.
    if (!line.empty() || console) {
        const auto until = Clock::now() + milliseconds(delayMs);
        while (Clock::now() < until && !m_stop && !c.closeRequest) std::this_thread::sleep_for(milliseconds(5));
    }
    if (line.empty()) {
        if (console) reply(c, "-> ");
        return;
    }
    if (line[0] == '!') {
        if (line.rfind("!DATAREPORT ", 0) == 0) return receiveFile(c, line.substr(12));
        return handleRegistryLine(c, line.substr(1));
    }
    const size_t blank = line.find(' ');
    const std::string word = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (handleScripted(c, word, rest) || handleFlash(c, word, rest)) return;
    if (handlePhotometric(c, word, rest)) return;
    if (handleCalibration(c, line, word, rest)) return;
    if (isUserTrigger(line)) return trigger();  // sent without waiting for a reply: none comes
    if (isQueryLine(line)) return answerSettingQuery(c, line, word);
    const std::vector<std::string> args = splitBlanks(rest);
    if (needsControl(nvtext::toUpperAscii(word), args) && !hasControl(c)) return reply(c, ackText(word, false));
    if (handleLearn(c, word, args) || handleAction(c, word, args) || handlePartQueue(c, word, args) || handleRequest(c, word, args) ||
        handleCycleCommand(c, word, args) || handleListing(c, word, args))
        return;
    if (args.empty()) return reply(c, ackText(word, true));  // an action word
    writeSetting(c, line, word);
}

// "!path" reads, "!path=value" writes the parameter tree.
void Camera::handleRegistryLine(CommandConn& c, const std::string& body) {
    const size_t eq = body.find('=');
    std::string answer;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        if (eq != std::string::npos) {
            auto it = m_cfg.registry.find(body.substr(0, eq));
            if (it != m_cfg.registry.end()) {
                it->second = body.substr(eq + 1);
                answer = "!OK";
            } else {
                answer = "!ERR";
            }
        } else {
            auto it = m_cfg.registry.find(body);
            // the value line comes before the acknowledgement: the reader takes the first queued line
            answer = it != m_cfg.registry.end() ? "!" + it->second + "\r\n!OK" : "!ERR";
        }
    }
    reply(c, answer);
}

// Words that do something and only acknowledge; false when word is none of them.
bool Camera::handleAction(CommandConn& c, const std::string& word, const std::vector<std::string>& args) {
    const std::string w = nvtext::toUpperAscii(word);
    bool ok = true;
    if (w == "CONTROL" && args.empty()) takeControl(c);
    else if (w == "RELEASE" && args.empty()) releaseControl(c);
    else if ((w == "ON" || w == "ONLINE") && args.empty()) setOnlineStatus(1);
    else if ((w == "OFF" || w == "OFFLINE") && args.empty()) {
        if (!m_cfg.offlineIgnored) setOnlineStatus(0);
    }
    else if (w == "IMGCANCEL") {}  // nothing runs long enough to cancel
    else if (w == "SAVE") {  // "SAVE" and "SAVE BOOT": what the camera starts with from now on
        std::lock_guard<std::mutex> lk(m_mu);
        m_savedSettings = m_cfg.settings;
    }
    else if (w == "RESET" && !args.empty()) {}
    else if (w == "LEARN") {
        std::lock_guard<std::mutex> lk(m_mu);
        if (args.size() == 1 && nvtext::equalsNoCase(args[0], "CALIBRATE")) m_calibrating = true;  // by the next cycle
    } else if (w == "PHOTO") {
        // back to automatic photometry: the mode word of PHOTOEX
        ok = args.size() == 1 && nvtext::equalsNoCase(args[0], "AUTO");
        std::lock_guard<std::mutex> lk(m_mu);
        auto it = m_cfg.settings.find("PHOTOEX");
        if (ok && it != m_cfg.settings.end()) {
            const size_t blank = it->second.find(' ');
            it->second = "AUTO" + (blank == std::string::npos ? std::string() : it->second.substr(blank));
        }
    }
    else if (w == "DRIVECREATE") {
        ok = args.size() == 2;
        if (ok) {
            std::lock_guard<std::mutex> lk(m_mu);
            m_drives[args[0]] = std::atoll(args[1].c_str());
            emptyDrive(args[0]);
        }
    } else {
        return false;
    }
    reply(c, ackText(word, ok));
    return true;
}

// "IMGREQ", answered with a data report at once; false when word is another.
bool Camera::handleRequest(CommandConn& c, const std::string& word, const std::vector<std::string>& args) {
    const std::string w = nvtext::toUpperAscii(word);
    if (w != "IMGREQ") return false;
    int defaultCode;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        defaultCode = m_cfg.serialImageCode;
    }
    reply(c, ackText(word, true));
    const int imageCode = intArg(args, 0, defaultCode);
    auto cy = makeCycle(nullptr, false);
    sendDataReport(c, {cy->rec}, imageCode, true, false);
    return true;
}

void Camera::sendDataReport(CommandConn& c, const std::vector<CycleRecord>& records, int imageCode, bool withImage,
                            bool partQueue) {
    WireOptions opt;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        opt = m_cfg.wire;
    }
    opt.withImage = withImage;
    const std::string announce = partQueue ? "!PARTQUEUE " + std::to_string(records.size()) : "!DATAREPORT";
    if (faultActive(c.link, FaultKind::Silence)) return;
    if (c.link == Link::Serial) return sendSerialRecords(c, announce, records, opt, imageCode);
    sendLinkRecords(c, announce, records, opt);
}

// A serial record travels by XMODEM-CRC, announced with its image code and byte count.
void Camera::sendSerialRecords(CommandConn& c, const std::string& announce, const std::vector<CycleRecord>& records,
                               const WireOptions& opt, int imageCode) {
    const Link link = c.link;
    std::vector<uint8_t> payload;
    for (const auto& r : records) appendSerialRecord(payload, r, opt, imageCode);
    XmodemFaults xf;
    Fault f;
    if (takeFault(link,
                  {FaultKind::BadCrc, FaultKind::RepeatBlock, FaultKind::Cancel, FaultKind::StallMidRecord,
                   FaultKind::CloseLink, FaultKind::WrongTag, FaultKind::WrongSize},
                  &f)) {
        xf = xmodemFaultsOf(f);
        patchRecordWord(payload, f, opt.bigEndian);
    }
    const std::string head = announce + "\r\nXMODEM: " + std::to_string(imageCode) + " " +
                             std::to_string(payload.size()) + "\r\n";
    std::lock_guard<std::mutex> lk(c.writeMu);
    {
        std::lock_guard<std::mutex> lk2(m_mu);
        appendToLog(m_sentLines, announce);
    }
    writeAll(c.fd, head.data(), head.size(), &m_stop);
    XmodemResult res = xmodemSend(c.fd, payload, xf, &m_stop, 15000);
    std::lock_guard<std::mutex> lk2(m_mu);
    if (res.ok) m_sent[linkIndex(link)] += records.size();
    else m_dropped[linkIndex(link)] += records.size();
    m_changed.notify_all();
}

// Records in the stream form after the announcement line, on the command link itself.
void Camera::sendLinkRecords(CommandConn& c, const std::string& announce, const std::vector<CycleRecord>& records,
                             const WireOptions& opt) {
    std::vector<uint8_t> bytes(announce.begin(), announce.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
    for (const auto& r : records) {
        std::vector<uint8_t> one = encodeStream(r, opt).flat();
        Fault f;
        if (takeFault(c.link,
                      {FaultKind::WrongTag, FaultKind::WrongSize, FaultKind::Garbage, FaultKind::StallMidRecord,
                       FaultKind::CloseLink},
                      &f)) {
            if (f.kind == FaultKind::CloseLink) return closeInRecord(c, bytes, one, f.atByte);
            if (f.kind == FaultKind::Garbage) one = noise(f.garbageBytes);
            else if (f.kind == FaultKind::StallMidRecord) stallInRecord(c, bytes, one, f);
            else patchRecordWord(one, f, opt.bigEndian);
        }
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    {
        std::lock_guard<std::mutex> lk(m_mu);
        appendToLog(m_sentLines, announce);
        m_sent[linkIndex(c.link)] += records.size();
    }
    std::lock_guard<std::mutex> lk(c.writeMu);
    writeAll(c.fd, bytes.data(), bytes.size(), &m_stop);
    notifyChange();
}

// Sends what is pending and the record up to atByte, then closes the link.
void Camera::closeInRecord(CommandConn& c, std::vector<uint8_t>& bytes, const std::vector<uint8_t>& one,
                           size_t atByte) {
    bytes.insert(bytes.end(), one.begin(), one.begin() + long(std::min(atByte, one.size())));
    {
        std::lock_guard<std::mutex> lk(c.writeMu);
        writeAll(c.fd, bytes.data(), bytes.size(), &m_stop);
    }
    closeCommand(c);
    notifyChange();
}

// Sends what is pending and the record up to the fault's byte, stalls, and leaves the rest of the
// record in one.
void Camera::stallInRecord(CommandConn& c, std::vector<uint8_t>& bytes, std::vector<uint8_t>& one, const Fault& f) {
    const size_t at = std::min(f.atByte, one.size());
    bytes.insert(bytes.end(), one.begin(), one.begin() + long(at));
    {
        std::lock_guard<std::mutex> lk(c.writeMu);
        writeAll(c.fd, bytes.data(), bytes.size(), &m_stop);
    }
    bytes.clear();
    tell(std::string(linkName(c.link)) + " link: stalls inside a record after " + std::to_string(at) + " bytes");
    auto until = Clock::now() + milliseconds(f.stallMs < 0 ? 3600000 : f.stallMs);
    while (Clock::now() < until && !m_stop && !c.closeRequest &&
           (f.stallMs >= 0 || faultActive(c.link, FaultKind::StallMidRecord)))
        std::this_thread::sleep_for(milliseconds(10));
    one.erase(one.begin(), one.begin() + long(at));
}

void Camera::receiveFile(CommandConn& c, const std::string& path) {
    // "XMODEM: <bytes>" follows, then the blocks once the camera asks for them.
    std::string line;
    auto deadline = Clock::now() + milliseconds(5000);
    while (Clock::now() < deadline) {
        int b = readByte(c.fd, 100, &m_stop);
        if (b == -2) return;
        if (b < 0) continue;
        if (b == '\r' || b == '\n') {
            if (line.rfind("XMODEM: ", 0) == 0) break;
            line.clear();
            continue;
        }
        line.push_back(char(b));
    }
    if (line.rfind("XMODEM: ", 0) != 0) return;
    long size = std::atol(line.c_str() + 8);
    std::vector<uint8_t> data;
    XmodemReceiveFaults faults;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        faults.cancelAtBlock = m_cfg.receiveCancelAtBlock;
        faults.stallAtBlock = m_cfg.receiveStallAtBlock;
        faults.stallMs = m_cfg.receiveStallMs;
        faults.noiseCanAtBlock = m_cfg.receiveNoiseCanAtBlock;
        faults.nakFromBlock = m_cfg.receiveNakFromBlock;
    }
    XmodemResult res = xmodemReceive(c.fd, data, &m_stop, 10000, faults);
    // Told as the FTP receiver tells its files, so a run shows which uploads arrived.
    tell(std::string(linkName(c.link)) + " link: " +
         (res.ok ? "stored " + path : path + " not stored: " + res.error));
    std::lock_guard<std::mutex> lk(m_mu);
    m_receiveOutcomes.push_back(res.ok ? "ok" : res.error);
    m_changed.notify_all();
    if (!res.ok) return;
    if (size >= 0 && size_t(size) < data.size()) data.resize(size_t(size));
    m_files[path] = std::move(data);
    m_changed.notify_all();
}

}  // namespace camsim
