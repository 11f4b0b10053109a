// BasicInterface: the camera's configuration saved into a file and loaded from one. The file is
// the camera's own listing of the commands that recreate its settings, one per line.
#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string_view>

#include "forms/app.h"
#include "forms/core/runtimeerror.h"
#include "forms/prompter.h"
#include "platform/com/bstr.h"
#include "platform/printable.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/basicinterface_common.h"
#include "programs/zelkova/mainwindow/configfile_rules.h"
#include "programs/zelkova/mainwindow/frmlog.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "tamsyn/IDvLineQueue.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;

constexpr long kListingLineMs = 128;
// The listing is given up when no line came for this long (the status line that ends it may have
// been taken by another reader of the link, or the camera is busy). It bounds a wait for a peer,
// so it runs in real time as the link's reads do.
constexpr long kListingSilenceMs = 10000;
constexpr int kMultiSelectFlag = 0x200;
constexpr std::uint32_t kYellow = 0xFFFF;
constexpr std::uint32_t kNotSentColor = 0xFF;
constexpr const char* kUpdateWords[] = {"UPDATEPHOTO", "UPDATEIO", "UPDATETIMEOUT", "UPDATELASER", "UPDATEBC"};

nvforms::FileRequest configRequest() {
    nvforms::FileRequest request;
    request.fileName.clear();
    request.flags &= ~kMultiSelectFlag;
    request.title = kConfigFileTitle;
    request.filter = kConfigFileFilter;
    return request;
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

}  // namespace

void BasicInterface::broadcastUpdates(const std::string& sender) {
    for (const char* word : kUpdateWords)
        CheckHResult(m_iconn->BroadcastMessage(nvcom::Bstr(sender), nvcom::Bstr(word), nvcom::Bstr("")));
}

void BasicInterface::SaveToFile_Click() {
    const nvforms::FileAnswer answer = nvforms::ShowSave(configRequest());
    if (answer.status != nvforms::PromptStatus::Accepted || answer.fileName.empty()) return;
    NewConfigFile file(answer.fileName);
    if (!file.isOpen()) return;
    try {
        if (connectionFlag(&_ImageConnection::get_IsConnected)) {
            const ListingEnd end = writeListing([&file](const std::string& line) { return file.writeLine(line); });
            if (const char* message = ListingEndMessage(end)) nvforms::MsgBox(message, nvforms::vbExclamation);
            if (end != ListingEnd::Complete) return;
        }
        if (!file.finish()) return;
        broadcastUpdates(kMainWindowName);
        file.putInPlace();
    } catch (const nvforms::RuntimeError&) {
    } catch (const std::exception&) {
    }
}

// "SHOW CONFIG" and its lines up to the status line that ends them. Once the command went out the
// listing is read to its end whatever happens to the file, so nothing of it is left on the link.
// The camera's listings carry nothing that tells one request's from another's: when a listing was
// given up on, its late lines and status line would be taken for the next one's. So the next save
// first reads what is left of it off the link, and asks for no listing (it saves nothing) while
// that end has not come.
ListingEnd BasicInterface::writeListing(const std::function<bool(const std::string&)>& writeLine) {
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    CheckHResult(m_iconn->get_ASCIIConnection(ascii.put()));
    if (!ascii) return ListingEnd::Failed;
    // A listing given up on another link never comes on this one.
    if (m_lateListingLink && m_lateListingLink.get() != ascii.get()) m_lateListingLink = nullptr;
    if (m_lateListingLink) {
        const ListingEnd late = readListing(ascii.get(), [](const std::string&) { return true; });
        if (late == ListingEnd::Abandoned) return ListingEnd::Pending;
        m_lateListingLink = nullptr;
        if (late == ListingEnd::Failed) return ListingEnd::Failed;
    }
    const HRESULT sent = m_iconn->CommandSend(nvcom::Bstr("SHOW CONFIG"), kCommandTimeoutMs);
    if (FAILED(sent) || sent == S_FALSE) return ListingEnd::Failed;
    const ListingEnd end = readListing(ascii.get(), writeLine);
    if (end == ListingEnd::Abandoned) m_lateListingLink = ascii;
    return end;
}

// One listing's lines off the link up to its status line, each handed to writeLine until one is
// refused; Abandoned when no line came for kListingSilenceMs first.
ListingEnd BasicInterface::readListing(IDvASCIIConnection* ascii,
                                       const std::function<bool(const std::string&)>& writeLine) {
    ListingEnd end = ListingEnd::Complete;
    long silentMs = 0;
    for (;;) {
        nvcom::Bstr line;
        if (FAILED(ascii->LineRead(kListingLineMs, line.put()))) return ListingEnd::Failed;
        const std::string text = line.str();
        if (text.rfind("!SHOW", 0) == 0) return end;
        if (text.empty()) {
            silentMs += kListingLineMs;
            if (silentMs >= kListingSilenceMs) return end == ListingEnd::Complete ? ListingEnd::Abandoned : end;
        } else {
            silentMs = 0;
            // A line is written byte for byte (a zero byte too); one that reached the link's bound
            // lost its end there, and the file would hold another command than the camera's.
            if (end == ListingEnd::Complete && text.size() >= kDvLongestLine) end = ListingEnd::LineCut;
            if (end == ListingEnd::Complete && !writeLine(text)) end = ListingEnd::Failed;
        }
        nvforms::DoEvents();
    }
}

void BasicInterface::LoadFromFile_Click() {
    SuspendSerialHook();
    try {
        if (TakeControl()) loadConfigFile();
    } catch (const nvforms::RuntimeError&) {
    } catch (const std::exception&) {
    }
    ResumeSerialHook();
}

void BasicInterface::loadConfigFile() {
    const nvforms::FileAnswer answer = nvforms::ShowOpen(configRequest());
    if (answer.status != nvforms::PromptStatus::Accepted || answer.fileName.empty()) return;
    std::ifstream in(answer.fileName, std::ios::binary);
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return;
    in.close();
    frmLog* log = LoadLogWindow();
    log->Show(nvforms::vbModeless, this);
    nvforms::DoEvents();
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    CheckHResult(m_iconn->get_ASCIIConnection(ascii.put()));
    if (!ascii) nvforms::Raise(nvforms::kErrObjectNotSet);
    nvcom::ComPtr<IDvLineQueue> queue;
    CheckHResult(ascii->get_LineQueue(queue.put()));
    if (!queue) nvforms::Raise(nvforms::kErrObjectNotSet);
    std::int32_t sent = 0, errors = 0;
    for (const std::string& line : SplitConfigLines(text)) {
        const ConfigLine kind = ClassifyConfigLine(line);
        if (kind == ConfigLine::Invalid) {
            ++errors;
            log->AddText(qs(nvtext::printable(line)), kYellow);
        } else if (kind == ConfigLine::Send) {
            ++sent;
            errors += sendConfigLine(queue.get(), line, log);
        }
        log->SetCaption(qs(LoadProgressCaption(sent, errors)));
        nvforms::DoEvents();
    }
    if (const std::optional<std::string> final = LoadFinalCaption(errors)) log->SetCaption(qs(*final));
    else log->Unload();
    CheckHResult(m_rconn->BroadcastMessage(nvcom::Bstr(kMainWindowName), nvcom::Bstr("SCHEDULEUPDATE"),
                                           nvcom::Bstr("")));
    broadcastUpdates(std::string(kMainWindowName) + "_SELF");
}

// One line to the camera; its refusals are counted and logged, the line in yellow and what the
// camera said about it in red. A line that cannot reach the camera (the link is lost: the send
// fails, or the window's connection has no camera any more) counts as one error of its own, so a
// load over a lost link never ends as a clean one; a refusal or a time-out while the link holds
// is decided by the replies, as always.
std::int32_t BasicInterface::sendConfigLine(IDvLineQueue* queue, const std::string& line, frmLog* log) {
    CheckHResult(queue->Clear());
    const bool linked = connectionFlag(&_ImageConnection::get_IsConnected);
    const HRESULT hr = linked ? m_iconn->CommandSend(nvcom::Bstr(line), kCommandTimeoutMs) : E_FAIL;
    const bool lost = !linked || FAILED(hr);
    LONG count = 0;
    CheckHResult(queue->Count(&count));
    std::int32_t refusals = 0;
    std::string replyText;
    for (LONG i = 1; i <= count; ++i) {
        nvcom::Bstr item;
        CheckHResult(queue->get_Item(i, item.put()));
        const std::string reply = item.str();
        if (IsRefusalLine(reply)) ++refusals;
        else if (reply.empty() || reply[0] != '!') replyText += reply + ";";
    }
    if (refusals == 0 && !lost) return 0;
    log->AddText(qs(line), kYellow);
    for (const QString& part : qs(nvtext::printable(replyText)).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        log->AddText(part, kNotSentColor);
    if (refusals > 0) return refusals;
    log->AddText(QString::fromLatin1(kLineNotSent), kNotSentColor);
    return 1;
}

}  // namespace zelkova
