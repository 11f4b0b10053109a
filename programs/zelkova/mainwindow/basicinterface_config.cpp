// BasicInterface: the camera's configuration saved into a file and loaded from one. The file is
// the camera's own listing of the commands that recreate its settings, one per line.
#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "forms/app.h"
#include "forms/core/runtimeerror.h"
#include "forms/prompter.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/configfile_rules.h"
#include "programs/zelkova/mainwindow/frmlog.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "tamsyn/IDvLineQueue.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;

constexpr long kCommandTimeoutMs = 500;
constexpr long kListingLineMs = 128;
// The listing is given up when no line came for this long (the status line that ends it may have
// been taken by another reader of the link).
constexpr long kListingSilenceMs = 10000;
constexpr int kMultiSelectFlag = 0x200;
constexpr std::uint32_t kYellow = 0xFFFF;
constexpr std::uint32_t kRed = 0xFF;
constexpr const char* kUpdateWords[] = {"UPDATEPHOTO", "UPDATEIO", "UPDATETIMEOUT", "UPDATELASER", "UPDATEBC"};

nvforms::FileRequest configRequest() {
    nvforms::FileRequest request;
    request.fileName.clear();
    request.flags &= ~kMultiSelectFlag;
    request.title = kConfigFileTitle;
    request.filter = kConfigFileFilter;
    return request;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Removes the temporary file unless it was renamed onto the target.
struct TempFile {
    std::filesystem::path path;
    bool kept = false;
    ~TempFile() {
        std::error_code ec;
        if (!kept) std::filesystem::remove(path, ec);
    }
};

}  // namespace

void BasicInterface::broadcastUpdates(const std::string& sender) {
    for (const char* word : kUpdateWords)
        CheckHResult(m_iconn->BroadcastMessage(nvcom::Bstr(sender), nvcom::Bstr(word), nvcom::Bstr("")));
}

// The listing goes into a file beside the target, which replaces the target only once the listing
// is complete: a failed save leaves an existing file as it was.
void BasicInterface::SaveToFile_Click() {
    const nvforms::FileAnswer answer = nvforms::ShowSave(configRequest());
    if (answer.status != nvforms::PromptStatus::Accepted || answer.fileName.empty()) return;
    TempFile temp{std::filesystem::path(answer.fileName + ".saving")};
    try {
        {
            std::ofstream out(temp.path, std::ios::binary | std::ios::trunc);
            if (!out) return;
            if (connectionFlag(&_ImageConnection::get_IsConnected) && !writeListing(out)) return;
            out.close();
            if (!out) return;
        }
        broadcastUpdates(kMainWindowName);
        std::filesystem::rename(temp.path, std::filesystem::path(answer.fileName));
        temp.kept = true;
    } catch (const nvforms::RuntimeError&) {
    } catch (const std::exception&) {
    }
}

// "SHOW CONFIG" and its lines up to the status line that ends them; false when the command or
// the link failed or the listing stopped coming.
bool BasicInterface::writeListing(std::ostream& out) {
    const HRESULT sent = m_iconn->CommandSend(nvcom::Bstr("SHOW CONFIG"), kCommandTimeoutMs);
    if (FAILED(sent) || sent == S_FALSE) return false;
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    CheckHResult(m_iconn->get_ASCIIConnection(ascii.put()));
    if (!ascii) return false;
    long silentMs = 0;
    for (;;) {
        nvcom::Bstr line;
        if (FAILED(ascii->LineRead(kListingLineMs, line.put()))) return false;
        const std::string text = line.str();
        if (text.rfind("!SHOW", 0) == 0) return true;
        if (text.empty()) {
            silentMs += kListingLineMs;
            if (silentMs >= kListingSilenceMs) return false;
        } else {
            silentMs = 0;
            out << text << "\r\n";
            if (!out) return false;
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
    nvcom::ComPtr<IDvLineQueue> queue;
    CheckHResult(ascii->get_LineQueue(queue.put()));
    if (!queue) nvforms::Raise(nvforms::kErrObjectNotSet);
    std::int32_t sent = 0, errors = 0;
    for (const std::string& line : SplitConfigLines(text)) {
        const ConfigLine kind = ClassifyConfigLine(line);
        if (kind == ConfigLine::Invalid) {
            ++errors;
            log->AddText(qs(line), kYellow);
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
// camera said about it in red.
std::int32_t BasicInterface::sendConfigLine(IDvLineQueue* queue, const std::string& line, frmLog* log) {
    CheckHResult(queue->Clear());
    m_iconn->CommandSend(nvcom::Bstr(line), kCommandTimeoutMs);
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
    if (refusals == 0) return 0;
    log->AddText(qs(line), kYellow);
    for (const QString& part : qs(replyText).split(QLatin1Char(';'), Qt::SkipEmptyParts)) log->AddText(part, kRed);
    return refusals;
}

}  // namespace zelkova
