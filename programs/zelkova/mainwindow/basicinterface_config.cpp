// BasicInterface: the camera's configuration saved into a file and loaded from one. The file is
// the camera's own listing of the commands that recreate its settings, one per line.
#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <thread>

#include "forms/app.h"
#include "forms/core/runtimeerror.h"
#include "forms/inputgate.h"
#include "forms/prompter.h"
#include "platform/win/messages.h"
#include "kit/eventadaptor.h"
#include "platform/com/bstr.h"
#include "platform/printable.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/basicinterface_common.h"
#include "programs/zelkova/mainwindow/camerastate_rules.h"
#include "programs/zelkova/mainwindow/configfile_rules.h"
#include "programs/zelkova/mainwindow/frmlog.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvLineQueue.h"
#include "tamsyn/tamsyn_ids.h"
#include "tamsyn/IDvStatusLine.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;

// A reply (a listing, a loaded line's outcome) is given up when the camera sent nothing that could
// be its answer for this long: the link counts that silence as it counts it for its own commands
// (a line it holds for an earlier command owed, which may yet turn out to be this reply's, is no
// silence), so one read of this length waits for the next line. It bounds a wait for a peer, so
// it runs in real time as the link's reads do.
constexpr long kListingSilenceMs = 10000;
// The link refused a command unsent: an earlier command's answer is still owed.
constexpr HRESULT kLinkBusy = HR(0x80040121);
// The step of a wait that only runs events.
constexpr std::chrono::milliseconds kWaitStep{10};
constexpr int kMultiSelectFlag = 0x200;
constexpr std::uint32_t kYellow = 0xFFFF;
constexpr std::uint32_t kNotSentColor = 0xFF;
constexpr const char* kUpdateWords[] = {"UPDATEPHOTO", "UPDATEIO", "UPDATETIMEOUT", "UPDATELASER", "UPDATEBC"};
// A refused line may be the camera's answer to a client that lost control: the camera is asked, at
// most this often (a network query for each of thousands of refused lines would hold the load up).
constexpr std::chrono::milliseconds kControlAskInterval{1000};

// Sets *ended when the camera's command link closes, drops, or is made again after a drop (the
// object model opens a dropped link again by itself, on the same link object: only the link's
// events tell). Whatever was still to come on the link before is lost.
void watchLinkEnd(zelkit::EventAdaptor& events, IDvASCIIConnection* ascii, bool* ended) {
    for (auto signal : {&zelkit::EventAdaptor::OnConnected, &zelkit::EventAdaptor::OnDisconnected})
        QObject::connect(&events, signal, &events, [ended] { *ended = true; });
    QObject::connect(&events, &zelkit::EventAdaptor::OnConnectionDropped, &events, [ended] { *ended = true; });
    events.advise(ascii, IID__IDvConnectionEvents);
}

bool deviceHasControl(IDvDevice* device) {
    VARIANT_BOOL held = VARIANT_FALSE;
    return device && SUCCEEDED(device->get_HaveControl(&held)) && held != VARIANT_FALSE;
}

// The file a save writes: a new file beside the target, made with O_EXCL and O_NOFOLLOW so that it
// is never an existing file or a link someone planted there. It takes the target's name only once
// it is complete (an existing target's permission bits go with it), and is removed otherwise, so a
// failed save leaves an existing file as it was.
class NewConfigFile {
public:
    explicit NewConfigFile(const std::string& target) : m_target(target) {
        const std::filesystem::path path(target);
        const std::string folder = path.has_parent_path() ? path.parent_path().string() + "/" : std::string();
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            char suffix[64];
            std::snprintf(suffix, sizeof suffix, ".%d.%u.%u.saving", static_cast<int>(::getpid()), counter++,
                          static_cast<unsigned>(std::random_device{}()));
            m_path = folder + "." + path.filename().string() + suffix;
            do {
                m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            } while (m_fd < 0 && errno == EINTR);
            if (m_fd < 0 && errno != EEXIST) break;
        }
        struct stat existing;
        if (m_fd >= 0 && ::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
            ::fchmod(m_fd, existing.st_mode & 0777) != 0)
            closeFile(false);
    }
    ~NewConfigFile() {
        closeFile(false);
        if (!m_placed && !m_path.empty()) ::unlink(m_path.c_str());
    }
    NewConfigFile(const NewConfigFile&) = delete;
    NewConfigFile& operator=(const NewConfigFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // One line and its CR LF.
    bool writeLine(const std::string& line) { return writeAll(line) && writeAll("\r\n"); }
    // The file's bytes on the disk and the file closed; false when any write failed.
    bool finish() { return closeFile(true); }
    // The finished file takes the target's name (a file or a link standing there is replaced).
    bool putInPlace() {
        m_placed = m_fd < 0 && m_written && ::rename(m_path.c_str(), m_target.c_str()) == 0;
        return m_placed;
    }

private:
    bool writeAll(std::string_view bytes) {
        while (m_fd >= 0 && !bytes.empty()) {
            const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return closeFile(false);
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return m_fd >= 0;
    }
    bool closeFile(bool keep) {
        if (m_fd < 0) return false;
        const bool synced = keep && ::fsync(m_fd) == 0;
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        m_written = synced && closed;
        return m_written;
    }

    std::string m_target, m_path;
    int m_fd = -1;
    bool m_written = false, m_placed = false;
};

// A line the camera refused or never got: the line in yellow, what the camera said about it in red.
void logFailedLine(frmLog& log, const std::string& line, const std::string& replyText, bool lost) {
    log.AddText(qs(line), kYellow);
    for (const QString& part : qs(nvtext::printable(replyText)).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        log.AddText(part, kNotSentColor);
    if (lost) log.AddText(QString::fromLatin1(kLineNotSent), kNotSentColor);
}

// Whether the camera's command link is open (a closed link has no name).
bool linkOpen(IDvASCIIConnection* ascii) {
    nvcom::Bstr name;
    return SUCCEEDED(ascii->get_Name(name.put())) && !name.str().empty();
}

// A real-time clock in ms for the watch of a late listing (the link's waits run in real time).
std::uint64_t realMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::int32_t commandLineCount(const std::vector<std::string>& lines) {
    std::int32_t n = 0;
    for (const std::string& line : lines) n += ClassifyConfigLine(line) == ConfigLine::Send ? 1 : 0;
    return n;
}

}  // namespace

// Both dialogs open in the folder of the file chosen last, else in the user's home folder (never
// wherever the program happened to be started).
nvforms::FileRequest BasicInterface::configRequest() const {
    nvforms::FileRequest request;
    request.fileName.clear();
    request.flags &= ~kMultiSelectFlag;
    request.title = kConfigFileTitle;
    request.filter = kConfigFileFilter;
    request.initDir = ConfigDialogFolder(m_configFolder, QDir::homePath().toStdString());
    request.defaultExt = "ccf";
    return request;
}

void BasicInterface::broadcastUpdates(const std::string& sender) {
    for (const char* word : kUpdateWords)
        CheckHResult(m_iconn->BroadcastMessage(nvcom::Bstr(sender), nvcom::Bstr(word), nvcom::Bstr("")));
}

// A save writes its file only when it holds its own whole listing; every other end keeps an
// existing file as it was and says why in a box.
void BasicInterface::SaveToFile_Click() {
    const nvforms::FileAnswer answer = nvforms::ShowSave(configRequest());
    if (answer.status != nvforms::PromptStatus::Accepted || answer.fileName.empty()) return;
    const std::string path = ConfigSavePath(answer.fileName);
    rememberConfigFolder(path);
    const auto tell = [](ListingEnd end) {
        if (const char* message = ListingEndMessage(end)) nvforms::MsgBox(message, nvforms::vbExclamation);
    };
    NewConfigFile file(path);
    if (!file.isOpen()) return tell(ListingEnd::FileFailed);
    // The listing lets events run: the window may be closed meanwhile, and its links with it.
    const nvforms::WaitGuard self(this);
    try {
        if (connectionFlag(&_ImageConnection::get_IsConnected)) {
            const ListingEnd end = writeListing([&file](const std::string& line) { return file.writeLine(line); });
            if (self.formGone()) return;
            if (end != ListingEnd::Complete) return tell(end);
        }
        if (!file.finish()) return tell(ListingEnd::FileFailed);
        broadcastUpdates(kMainWindowName);
        if (!file.putInPlace()) tell(ListingEnd::FileFailed);
    } catch (const nvforms::RuntimeError&) {
    } catch (const std::exception&) {
    }
}

// "SHOW CONFIG" and its lines up to the status line that ends them. Once the command went out the
// listing is read to its end whatever happens to the file, so nothing of it is left on the link.
// The camera's listings carry nothing that tells one request's from another's: when a listing was
// given up on, its late lines and status line would be taken for the next one's. So the next save
// first waits that listing out (waitOutLateListing), and asks for its own only once it is over. A
// listing whose link closed or dropped is lost with it and not waited for.
ListingEnd BasicInterface::writeListing(const std::function<bool(const std::string&)>& writeLine) {
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    CheckHResult(m_iconn->get_ASCIIConnection(ascii.put()));
    if (!ascii) return ListingEnd::NotSent;
    // A listing given up on another link, or on a link that closed or dropped since, never comes on this one.
    if (m_lateListingLink && (m_lateListingLink.get() != ascii.get() || m_lateListingLost)) forgetLateListing();
    bool linkEnded = false;
    zelkit::EventAdaptor linkEvents;
    watchLinkEnd(linkEvents, ascii.get(), &linkEnded);
    if (m_lateListing) {
        if (const ListingEnd late = waitOutLateListing(linkEnded); late != ListingEnd::Complete) return late;
    }
    const HRESULT sent = m_iconn->CommandSend(nvcom::Bstr("SHOW CONFIG"), kCommandTimeoutMs);
    if (linkEnded) return ListingEnd::LinkDropped;
    if (sent == kLinkBusy) return ListingEnd::Busy;
    if (FAILED(sent)) return ListingEnd::NotSent;
    if (sent == S_FALSE) return ListingEnd::Refused;
    // The listing is this save's alone from here on, whatever other windows send meanwhile.
    ReplyReading reading(ascii.get());
    const ListingEnd end = readListing(reading, linkEnded, writeLine);
    if (end == ListingEnd::Abandoned) rememberLateListing(ascii.get());
    return end;
}

// A listing given up on may still come, whole or its tail after a pause: the next listing is asked
// for only once it is over (its status line came, or the camera sent nothing at all for the time
// after which the link takes a command as dropped), so its lines are never taken for the new
// one's. A listing that keeps coming is waited out up to the longest wait; then the save is
// refused (Pending), and so it is when the program is asked to end meanwhile. Complete: ask now.
ListingEnd BasicInterface::waitOutLateListing(const bool& linkEnded) {
    const std::uint64_t start = realMs();
    for (;;) {
        if (linkEnded || m_lateListingLost) break;  // the listing went with its link
        const tamsyn::LateReply::Verdict verdict = m_lateListing->Decide(realMs(), start);
        if (verdict == tamsyn::LateReply::Verdict::Go) break;
        if (verdict == tamsyn::LateReply::Verdict::Refuse || WaitStopRequested()) return ListingEnd::Pending;
        nvforms::DoEvents();
        std::this_thread::sleep_for(kWaitStep);
    }
    forgetLateListing();
    return ListingEnd::Complete;
}

// From now on every line the link takes in is looked at: the listing given up on is over with its
// status line, or once the camera sent nothing for the link's silence.
void BasicInterface::rememberLateListing(IDvASCIIConnection* ascii) {
    forgetLateListing();
    m_lateListingLink = ascii;
    m_lateListing = std::make_unique<tamsyn::LateReply>("SHOW", realMs());
    m_lateListingEvents = std::make_unique<zelkit::EventAdaptor>();
    tamsyn::LateReply* late = m_lateListing.get();
    QObject::connect(m_lateListingEvents.get(), &zelkit::EventAdaptor::OnNewLine, m_lateListingEvents.get(),
                     [late](const QString& line) { late->Line(line.toStdString(), realMs()); });
    watchLinkEnd(*m_lateListingEvents, ascii, &m_lateListingLost);
}

void BasicInterface::forgetLateListing() {
    if (m_lateListingEvents) m_lateListingEvents->unadvise();
    m_lateListingEvents.reset();
    m_lateListing.reset();
    m_lateListingLink = nullptr;
    m_lateListingLost = false;
}

// One listing's lines off the link up to its status line, each handed to writeLine until one is
// refused (FileFailed); Complete when the camera's status line accepts, Refused when it does not;
// Abandoned when the camera sent nothing that could be the listing's for kListingSilenceMs first,
// LinkDropped when the link ended meanwhile.
ListingEnd BasicInterface::readListing(ReplyReading& reading, const bool& linkEnded,
                                       const std::function<bool(const std::string&)>& writeLine) {
    ListingEnd end = ListingEnd::Complete;
    for (;;) {
        if (linkEnded) return ListingEnd::LinkDropped;
        nvcom::Bstr line;
        const HRESULT read = reading.Line(kListingSilenceMs, &line);
        if (linkEnded) return ListingEnd::LinkDropped;
        if (FAILED(read)) return ListingEnd::NotSent;
        // None: the listing ended without its status line (the link forgot it) or stayed silent.
        if (line.isNull()) return ListingEnd::Abandoned;
        const std::string text = line.str();
        if (const std::optional<std::string_view> status = tamsyn::StatusOfWord(text, "SHOW")) {
            if (end != ListingEnd::Complete) return end;
            return tamsyn::StatusAccepts(*status) ? ListingEnd::Complete : ListingEnd::Refused;
        }
        if (!text.empty()) {
            // A line is written byte for byte (a zero byte too); one that reached the link's bound
            // lost its end there, and the file would hold another command than the camera's.
            if (end == ListingEnd::Complete && text.size() >= kDvLongestLine) end = ListingEnd::LineCut;
            if (end == ListingEnd::Complete && !writeLine(text)) end = ListingEnd::FileFailed;
        }
        nvforms::DoEvents();
    }
}

// The window stays until the handler returns, closed or not (its guard holds it): polling resumes
// only while it is still there.
void BasicInterface::LoadFromFile_Click() {
    const nvforms::WaitGuard self(this);
    SuspendSerialHook();
    try {
        if (TakeControl() && !self.formGone()) loadConfigFile(self);
    } catch (const nvforms::RuntimeError&) {
    } catch (const std::exception&) {
    }
    if (!self.formGone()) ResumeSerialHook();
}

// Every event pump (the log's, and each send's wait for its answer) may close the log or the main
// window, or move the focus to another camera: each line goes only after the state was looked at
// again, and only to the camera the load began with. The log is held by a guard, so a log the user
// closed is never written to. A load that loses control (another client took or released it, or
// the link dropped and took it along) stops at once: the lines after it would all be refused. Its
// log keeps every line the camera refused and says why it stopped.
void BasicInterface::loadConfigFile(const nvforms::WaitGuard& self) {
    const nvforms::FileAnswer answer = nvforms::ShowOpen(configRequest());
    if (answer.status != nvforms::PromptStatus::Accepted || answer.fileName.empty() || self.formGone()) return;
    rememberConfigFolder(answer.fileName);
    std::ifstream in(answer.fileName, std::ios::binary);
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return;
    in.close();
    const nvcom::ComPtr<IDvDevice> device = connectionDevice();
    if (!device) return;
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    CheckHResult(m_iconn->get_ASCIIConnection(ascii.put()));
    if (!ascii) nvforms::Raise(nvforms::kErrObjectNotSet);
    nvcom::ComPtr<IDvLineQueue> queue;
    CheckHResult(ascii->get_LineQueue(queue.put()));
    if (!queue) nvforms::Raise(nvforms::kErrObjectNotSet);
    bool linkEnded = false;
    zelkit::EventAdaptor linkEvents;
    watchLinkEnd(linkEvents, ascii.get(), &linkEnded);
    const QPointer<frmLog> log = LoadLogWindow();
    const nvforms::WaitGuard logHeld(log.data());
    log->Show(nvforms::vbModeless, this);
    // Closing the log stops the load: it takes its close while the load waits for the camera.
    nvforms::SetTakesInputWhileBusy(log.data());
    nvforms::DoEvents();
    const std::vector<std::string> lines = SplitConfigLines(text);
    const std::int32_t total = commandLineCount(lines);
    std::int32_t sent = 0, errors = 0, refused = 0;
    bool controlled = false;
    LoadStop stop = configLoadStop(self, logHeld, device.get(), linkEnded, &controlled);
    std::chrono::steady_clock::time_point lastAsked{};
    size_t next = 0;        // the first line not dealt with yet
    bool lastLost = false;  // the last line sent did not reach the camera
    while (next < lines.size() && stop == LoadStop::None) {
        const std::string& line = lines[next++];
        const ConfigLine kind = ClassifyConfigLine(line);
        if (kind == ConfigLine::Invalid) {
            ++errors;
            log->AddText(qs(nvtext::printable(line)), kYellow);
        } else if (kind == ConfigLine::Send) {
            const ConfigLineResult result = sendConfigLine(ascii.get(), queue.get(), line, linkEnded);
            // The camera refuses a client without control as it refuses a bad line: asked, it says
            // whether it still gives this program control (the object model drops a claim its
            // answer does not bear out).
            const auto now = std::chrono::steady_clock::now();
            if (result.refusals > 0 && !self.formGone() && now - lastAsked >= kControlAskInterval) {
                lastAsked = now;
                recheckControl();
            }
            stop = configLoadStop(self, logHeld, device.get(), linkEnded, &controlled);
            // A send that failed with the link still open (a time-out) is logged and the load goes
            // on; over a link that is gone it ends here.
            const bool gone = result.lost && (stop == LoadStop::LinkLost || stop == LoadStop::LinkDropped ||
                                              !linkOpen(ascii.get()));
            if (!gone) ++sent;
            if (stop == LoadStop::WindowClosed || stop == LoadStop::CameraChanged) break;
            if (gone && stop == LoadStop::None) stop = LoadStop::LinkLost;
            lastLost = result.lost;
            errors += result.lost ? 1 : result.refusals;
            if (!result.lost && result.refusals > 0) ++refused;
            if ((result.lost || result.refusals > 0) && !logHeld.formGone())
                logFailedLine(*log, line, result.replyText, result.lost);
            if (stop != LoadStop::None) break;
        }
        log->SetCaption(qs(LoadProgressCaption(sent, errors)));
        nvforms::DoEvents();
        stop = configLoadStop(self, logHeld, device.get(), linkEnded, &controlled);
        // The program is asked to end (its close waits for this load): stop here, as a closed window does.
        if (stop == LoadStop::None && WaitStopRequested()) stop = LoadStop::WindowClosed;
    }
    // A link lost between two lines: the line that would have gone next is the one the log names.
    const bool linkGone = stop == LoadStop::LinkLost || stop == LoadStop::LinkDropped;
    for (; linkGone && !lastLost && next < lines.size(); ++next) {
        if (ClassifyConfigLine(lines[next]) != ConfigLine::Send) continue;
        ++errors;
        if (!logHeld.formGone()) logFailedLine(*log, lines[next], {}, true);
        break;
    }
    if (stop == LoadStop::WindowClosed) return;
    if (stop != LoadStop::None) {
        const std::vector<std::string> told = LoadStoppedLines(stop, sent, total, refused);
        if (logHeld.formGone()) {
            std::string text;
            for (const std::string& line : told) text += (text.empty() ? "" : "\r\n") + line;
            nvforms::MsgBox(text, nvforms::vbExclamation);
        } else {
            for (const std::string& line : told) log->AddText(qs(line), kNotSentColor);
            log->SetCaption(qs(LoadFinalCaption(errors).value_or(LoadProgressCaption(sent, errors))));
        }
        // The camera took part of the file: the windows read what it has now, unless it is no
        // longer the one in focus or cannot be reached.
        if (stop == LoadStop::LinkLost || stop == LoadStop::CameraChanged || self.formGone() ||
            configLoadStop(self, logHeld, device.get(), false, &controlled) == LoadStop::CameraChanged)
            return;
    } else if (const std::optional<std::string> final = LoadFinalCaption(errors)) {
        log->SetCaption(qs(*final));
    } else {
        log->Unload();
    }
    CheckHResult(m_rconn->BroadcastMessage(nvcom::Bstr(kMainWindowName), nvcom::Bstr("SCHEDULEUPDATE"),
                                           nvcom::Bstr("")));
    broadcastUpdates(std::string(kMainWindowName) + "_SELF");
}

// The refresh asks the camera when the controller it names differs from the one it checked last:
// no camera names this one.
void BasicInterface::recheckControl() {
    if (m_bUpdatingToolbar) {  // a load started from inside a refresh: the camera is asked all the same
        if (const nvcom::ComPtr<IDvDevice> device = connectionDevice()) device->RefreshInfo();
        return;
    }
    m_checkedController = "\n";
    UpdateToolbar();
}

// In this order: the window gone ends everything; a camera other than the load's in focus ends the
// load before anything more is sent; then the log closed by the user; then the link, gone or made
// again; then control that this program held during the load and holds no more.
LoadStop BasicInterface::configLoadStop(const nvforms::WaitGuard& self, const nvforms::WaitGuard& log,
                                        IDvDevice* device, bool linkEnded, bool* controlled) const {
    if (self.formGone() || !m_iconn) return LoadStop::WindowClosed;
    const nvcom::ComPtr<IDvDevice> now = connectionDevice();
    if (now && now.get() != device) return LoadStop::CameraChanged;
    if (log.formGone()) return LoadStop::LogClosed;
    if (!now || !connectionFlag(&_ImageConnection::get_IsConnected)) return LoadStop::LinkLost;
    if (linkEnded) return LoadStop::LinkDropped;
    const bool held = deviceHasControl(device);
    if (*controlled && !held) return LoadStop::ControlLost;
    *controlled = *controlled || held;
    return LoadStop::None;
}

// One line to the camera; the camera's refusals are counted from its status lines, what it said
// otherwise is kept for the log. The camera answers in order, so every line the link gets after
// the send is this line's until its status line, also when that comes after the send's wait: the
// reply is read on up to it (a camera silent for kListingSilenceMs is not waited for longer), and
// the next line never takes it. A line whose send failed without a refusal (the link is lost),
// or that found the window's connection without a camera, is marked lost; whether the link itself
// is gone the load decides.
BasicInterface::ConfigLineResult BasicInterface::sendConfigLine(IDvASCIIConnection* ascii, IDvLineQueue* queue,
                                                                const std::string& line, const bool& linkEnded) {
    CheckHResult(queue->Clear());
    const bool linked = connectionFlag(&_ImageConnection::get_IsConnected);
    const HRESULT hr = linked ? m_iconn->CommandSend(nvcom::Bstr(line), kCommandTimeoutMs) : E_FAIL;
    // The line's outcome is the load's alone from here on, whatever other windows send meanwhile.
    ReplyReading reading(ascii);
    ConfigLineResult result;
    result.lost = !linked || FAILED(hr);
    const std::string word = line.substr(0, line.find(' '));
    while (!result.lost && !linkEnded) {
        nvcom::Bstr item;
        // None: the reply ended, or the camera sent nothing that could be it for the bound.
        if (FAILED(reading.Line(kListingSilenceMs, &item)) || item.isNull()) break;
        const std::string reply = item.str();
        if (reply.empty()) continue;
        if (IsRefusalLine(reply)) ++result.refusals;
        else if (!tamsyn::StatusLineText(reply)) result.replyText += reply + ";";
        if (IsAcknowledgementOf(reply, word)) break;
    }
    if (result.refusals > 0) result.lost = false;
    return result;
}

}  // namespace zelkova
