// Cycles on demand and what acts on them: the virtual trigger "VT", the user trigger text (the
// "TRIG U" setting sent as a line of its own), continuous cycles after "TRIG C", report requests
// that wait for their cycle ("REPORTREQ code image [NEXTFAIL]", "REPORTCANCEL"), "STATS RESET",
// the calibration learn, and the RAM drive commands "CAPTURE" and "DRIVEDELETE".
#include "sim/camera_internal.h"

#include "platform/nocase.h"

#include <cstdlib>

namespace camsim {

namespace {

bool hasWord(const std::vector<std::string>& args, size_t from, const char* word) {
    for (size_t i = from; i < args.size(); ++i)
        if (nvtext::equalsNoCase(args[i], word)) return true;
    return false;
}

// The first parameter of a stored setting, "" when there is none.
std::string firstParam(const std::map<std::string, std::string>& settings, const std::string& key) {
    auto it = settings.find(key);
    if (it == settings.end()) return {};
    return it->second.substr(0, it->second.find(' '));
}

}  // namespace

void Camera::setContinuous(bool on) {
    std::lock_guard<std::mutex> lk(m_mu);
    m_continuous = on;
    m_changed.notify_all();
}

bool Camera::isUserTrigger(const std::string& line) const {
    std::lock_guard<std::mutex> lk(m_mu);
    auto it = m_cfg.settings.find("TRIG U");
    if (it == m_cfg.settings.end()) return false;
    const std::string& quoted = it->second;
    if (quoted.size() <= 2 || quoted.front() != '"' || quoted.back() != '"') return false;
    return line == quoted.substr(1, quoted.size() - 2);
}

// "REPORTREQ code image [NEXTFAIL]": a camera running continuously answers with its next cycle at
// once; a triggered one, and any request for a failure, wait until a cycle that matches exists.
void Camera::requestReport(CommandConn& c, const std::string& word, const std::vector<std::string>& args) {
    PendingReport req;
    bool triggered;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        req.imageCode = intArg(args, 0, m_cfg.serialImageCode);
        req.withImage = intArg(args, 1, 0) != 0;
        req.nextFail = hasWord(args, 2, "NEXTFAIL");
        triggered = nvtext::equalsNoCase(firstParam(m_cfg.settings, "TRIG"), "T");
        req.active = req.nextFail || triggered;
        c.pending = req;
    }
    reply(c, "!" + word + " OK");
    if (req.active) return;
    auto cy = makeCycle(nullptr, false);
    sendDataReport(c, {cy->rec}, req.imageCode, req.withImage, false);
}

void Camera::answerPendingRequests(const std::shared_ptr<const Cycle>& cycle) {
    std::lock_guard<std::mutex> lk(m_mu);
    for (auto& c : m_commands) {
        if (c->done || !c->pending.active || (c->pending.nextFail && cycle->rec.Passed)) continue;
        c->dueRequest = c->pending;
        c->dueCycle = cycle;
        c->pending.active = false;
    }
}

void Camera::sendDueReport(CommandConn& c) {
    std::shared_ptr<const Cycle> cycle;
    PendingReport req;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        if (!c.dueCycle) return;
        cycle.swap(c.dueCycle);
        req = c.dueRequest;
    }
    sendDataReport(c, {cycle->rec}, req.imageCode, req.withImage, false);
}

// Commands about cycles; false when the line is none of them.
bool Camera::handleCycleCommand(CommandConn& c, const std::string& word, const std::vector<std::string>& args) {
    const std::string w = nvtext::toUpperAscii(word);
    if (w == "REPORTREQ") {
        requestReport(c, word, args);
        return true;
    }
    bool ok = true;
    if (w == "VT") {
        reply(c, "!" + word + " OK");
        trigger();
        return true;
    }
    if (w == "REPORTCANCEL") {
        std::lock_guard<std::mutex> lk(m_mu);
        c.pending.active = false;
        c.dueCycle.reset();
    } else if (w == "STATS" && args.size() == 1 && nvtext::equalsNoCase(args[0], "RESET")) {
        std::lock_guard<std::mutex> lk(m_mu);
        m_cfg.countCycle = m_cfg.countPassed = m_cfg.countAlarms = 0;
        m_triggerCount = 0;
    } else if (w == "LEARN" && args.size() == 1 && nvtext::equalsNoCase(args[0], "CALIBRATE")) {
        std::lock_guard<std::mutex> lk(m_mu);
        m_calibrating = true;  // the next cycle is the calibration
    } else if (w == "CAPTURE" && args.size() == 1) {
        const std::string source = nvtext::toUpperAscii(args[0]);
        std::lock_guard<std::mutex> lk(m_mu);
        ok = source == "CAMERA" || (source == "FILES" && driveHasFiles("FILES"));
        if (ok) m_captureSource = source;
        if (ok) captureChosen(source);
    } else if (w == "DRIVEDELETE" && args.size() == 1) {
        std::lock_guard<std::mutex> lk(m_mu);
        ok = false;
        for (auto it = m_drives.begin(); it != m_drives.end(); ++it) {
            if (!nvtext::equalsNoCase(it->first, args[0])) continue;
            emptyDrive(it->first);
            m_drives.erase(it);
            ok = true;
            break;
        }
        if (ok && m_captureSource == "FILES") m_captureSource = "CAMERA";  // nothing left to acquire from
    } else {
        return false;
    }
    reply(c, "!" + word + (ok ? " OK" : " ERROR"));
    return true;
}

bool Camera::driveHasFiles(const std::string& drive) const {
    for (const auto& [name, size] : m_drives) {
        if (!nvtext::equalsNoCase(name, drive)) continue;
        const std::string folder = "/" + name + "d0/";
        for (const auto& [path, bytes] : m_files)
            if (path.rfind(folder, 0) == 0) return true;
    }
    return false;
}

}  // namespace camsim
