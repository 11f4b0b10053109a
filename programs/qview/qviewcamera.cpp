/*
 * Carries out one camera command at a time and keeps the viewer's settings. SendCommand sends the
 * text, reads the link's lines through QueuedLines, looks for the acknowledgement and only then
 * judges the reply. ViewerSettings passes its reads and writes through query and set, which share
 * one store pointer; a null pointer means defaults on reading and no effect on writing.
 */
#include "programs/qview/qviewcamera.h"

#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/registry/cameralogin.h"
#include "tamsyn/IDvLineQueue.h"
#include "programs/qview/qviewlogic.h"

namespace cvqview {
namespace {

using nvforms::CheckHResult;

constexpr const char* kSaveAsTif = "SaveAsTif";
constexpr const char* kPosMainForm = "PosMainForm";
using nvreg::kCameraLoginPasswordValue;
using nvreg::kCameraLoginUserValue;
using nvreg::kDefaultToolLogin;

}  // namespace

std::vector<std::string> QueuedLines(IDvASCIIConnection& conn) {
    nvcom::ComPtr<IDvLineQueue> queue;
    CheckHResult(conn.get_LineQueue(queue.put()));
    if (!queue) nvforms::Raise(nvforms::kErrObjectNotSet);
    LONG count = 0;
    CheckHResult(queue->Count(&count));
    std::vector<std::string> lines;
    // The queue's items are numbered from 1, so a count of 3 reads items 1, 2 and 3, and a count
    // of 0 gives an empty list.
    for (LONG i = 1; i <= count; ++i) {
        nvcom::Bstr line;
        CheckHResult(queue->get_Item(i, line.put()));
        lines.push_back(line.str());
    }
    return lines;
}

// When ok is false, a set failure means that the exchange itself broke down; without one, the
// reply arrived and was judged bad.
CommandResult SendCommand(IDvASCIIConnection* conn, const std::string& cmd, int timeoutMs) {
    CommandResult result;
    try {
        // Raised inside the try, so a missing link comes back in failure like other runtime
        // errors.
        if (!conn) nvforms::Raise(nvforms::kErrObjectNotSet);
        const HRESULT hr = conn->CommandSend(nvcom::Bstr(cmd), timeoutMs);
        // An error status comes back as S_FALSE with its error information ("%s command error").
        if (hr == S_FALSE) throw nvforms::RuntimeErrorFromHResult(E_FAIL);
        // S_FALSE is a success code in COM, which is why it is tested separately before this
        // check.
        CheckHResult(hr);
        const std::vector<std::string> lines = QueuedLines(*conn);
        // Must precede JudgeReply, so that lines without an acknowledgement count as a time-out
        // and not as an answer.
        if (!HasAcknowledgement(lines, cmd))
            throw nvforms::RuntimeError(kCommandTimeoutError, "Timed out waiting for response from device");
        ReplyVerdict verdict = JudgeReply(lines);
        result.ok = verdict.ok;
        result.errors = std::move(verdict.errors);
    } catch (const nvforms::RuntimeError& e) {
        result.ok = false;
        result.failure = e;
    }
    return result;
}

// The store stays in a local until Create succeeds, so m_store is either ready for use or null.
ViewerSettings::ViewerSettings() {
    nvcom::ComPtr<_CRegHelper> store;
    if (SUCCEEDED(CoCreateInstance(CLSID_CRegHelper, nullptr, CLSCTX_INPROC_SERVER, _CRegHelper::IID_,
                                   store.putVoid())) &&
        SUCCEEDED(store->Create(nvcom::Bstr(kAppName))))
        m_store = std::move(store);
}

ViewerSettings::ViewerSettings(nvcom::ComPtr<_CRegHelper> store) : m_store(std::move(store)) {
    if (m_store && FAILED(m_store->Create(nvcom::Bstr(kAppName)))) m_store.reset();
}

ViewerSettings::~ViewerSettings() { Flush(); }

// A missing store and a failed query both give the default, so callers cannot tell them apart.
std::string ViewerSettings::query(const char* name, const char* defaultValue) const {
    if (!m_store) return defaultValue;
    nvcom::Bstr value;
    if (FAILED(m_store->QueryAppSetting(nvcom::Bstr(name), nvcom::Bstr(defaultValue), nvcom::Bstr(""), value.put())))
        return defaultValue;
    return value.str();
}

void ViewerSettings::set(const char* name, const std::string& value) {
    if (m_store) m_store->SetAppSetting(nvcom::Bstr(name), nvcom::Bstr(value), nvcom::Bstr(""));
}

// The default "1" is the text SetSaveAsTif(true) writes, so an unset value reads as if TIFF had
// been chosen.
bool ViewerSettings::SaveAsTif() const { return SaveAsTifFromText(query(kSaveAsTif, "1")); }
void ViewerSettings::SetSaveAsTif(bool tif) { set(kSaveAsTif, tif ? "1" : "0"); }
std::string ViewerSettings::PlacementText() const { return query(kPosMainForm, ""); }
void ViewerSettings::SetPlacementText(const std::string& text) { set(kPosMainForm, text); }
std::string ViewerSettings::LoginUser() const { return query(kCameraLoginUserValue, kDefaultToolLogin); }
std::string ViewerSettings::LoginPassword() const { return query(kCameraLoginPasswordValue, kDefaultToolLogin); }

// Does nothing without a store, so the destructor can call it however construction ended.
void ViewerSettings::Flush() {
    if (m_store) m_store->FlushAllValues();
}

}  // namespace cvqview
