#include "kit/application.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "kit/commandoutcome.h"
#include "kit/connection_support.h"
#include "platform/com/bstr.h"
#include "platform/com/propout.h"
#include "platform/printable.h"
#include "tamsyn/IDvLineQueue.h"

namespace zelkit {

namespace {

std::string textOf(BSTR b) { return nvcom::toString(b); }

// The link's code for a command it did not send because another command held the link for the
// whole wait.
constexpr HRESULT kLinkBusy = HR(0x80040121);

// The number of lines waiting in the connection's queue.
LONG queuedLines(IDvASCIIConnection* conn) {
    nvcom::ComPtr<IDvLineQueue> queue;
    LONG n = 0;
    if (SUCCEEDED(conn->get_LineQueue(queue.put())) && queue) queue->Count(&n);
    return n;
}

// The next line of the queue (waiting up to the line time-out); false when none came.
bool readLine(IDvASCIIConnection* conn, std::string* line) {
    nvcom::Bstr b;
    if (FAILED(conn->LineRead(Application::kLineTimeoutMs, b.put()))) {
        takeFailure();
        return false;
    }
    *line = b.str();
    return b.length() > 0;
}

}  // namespace

IClassFactory* makeApplicationFactory() { return nvcom::makeCachedFactory<Application>(); }

AppSetting* Application::find(const std::string& command) const {
    for (const auto& s : m_settings)
        if (s->commandPart() == command) return s.get();
    return nullptr;
}

AppSetting* Application::append(const std::string& command, const std::string& line) {
    nvcom::ComObject<AppSetting>* raw = nullptr;
    if (FAILED(nvcom::makeObject<AppSetting>(&raw))) return nullptr;
    auto s = nvcom::ComPtr<nvcom::ComObject<AppSetting>>::attach(raw);
    s->init(command, line);
    m_settings.push_back(s);
    return s.get();
}

void Application::poke(const std::string& command, const std::string& line, bool changed) {
    AppSetting* s = find(command);
    if (s) s->init(command, line);
    else s = append(command, line);
    if (s) s->setChanged(changed);
}

HRESULT Application::Clear(VARIANT* pResult) {
    m_settings.clear();
    if (pResult) VariantInit(pResult);
    return S_OK;
}

HRESULT Application::setting(BSTR szCommand, VARIANT_BOOL bShowErrors, _AppSetting** ppResult) {
    if (!ppResult) return E_POINTER;
    *ppResult = nullptr;
    const std::string command = textOf(szCommand);
    if (AppSetting* s = find(command)) return nvcom::outObject<_AppSetting>(s, ppResult);
    if (bShowErrors != VARIANT_FALSE) kitPrompts().MsgBox("Did not find setting " + command);
    nvcom::ComObject<AppSetting>* empty = nullptr;
    HRESULT hr = nvcom::makeObject<AppSetting>(&empty);
    if (FAILED(hr)) return hr;
    *ppResult = empty;  // the new object's one reference goes to the caller
    return S_OK;
}

HRESULT Application::get_Settings(VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    VariantInit(pVal);
    SAFEARRAY* psa = SafeArrayCreateVector(VT_DISPATCH, 1, static_cast<ULONG>(m_settings.size()));
    if (!psa) return E_OUTOFMEMORY;
    for (size_t i = 0; i < m_settings.size(); ++i) {
        const LONG index = static_cast<LONG>(i + 1);
        SafeArrayPutElement(psa, &index, static_cast<IDispatch*>(m_settings[i].get()));
    }
    pVal->vt = VT_ARRAY | VT_DISPATCH;
    pVal->parray = psa;
    return S_OK;
}

// Copies through the other mirror's interfaces: each setting goes over as its command line.
HRESULT Application::copyFrom(_Application* appFrom, bool changedOnly) {
    if (!appFrom) return S_OK;
    nvcom::Variant all;
    HRESULT hr = appFrom->get_Settings(&all);
    if (FAILED(hr)) return hr;
    if (!(all.vt & VT_ARRAY) || !all.parray) return S_OK;
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(all.parray, 1, &lo);
    SafeArrayGetUBound(all.parray, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
        IDispatch* item = nullptr;
        SafeArrayGetElement(all.parray, &i, &item);
        auto disp = nvcom::ComPtr<IDispatch>::attach(item);
        nvcom::ComPtr<_AppSetting> s = disp.as<_AppSetting>();
        if (!s) continue;
        VARIANT_BOOL changed = VARIANT_FALSE;
        s->get_Changed(&changed);
        if (changedOnly && changed == VARIANT_FALSE) continue;
        nvcom::Bstr command, line;
        s->get_CommandPart(command.put());
        hr = s->get_CommandString(line.put());
        if (FAILED(hr)) return hr;
        poke(command.str(), line.str(), changed != VARIANT_FALSE);
        s->put_Changed(VARIANT_FALSE);
    }
    return S_OK;
}

HRESULT Application::CopySettingsFrom(_Application* appFrom) { return copyFrom(appFrom, false); }
HRESULT Application::CopyChangedSettingsFrom(_Application* appFrom) { return copyFrom(appFrom, true); }

HRESULT Application::Changed(VARIANT_BOOL* pResult) {
    for (const auto& s : m_settings)
        if (s->changed()) return nvcom::outBool(true, pResult);
    return nvcom::outBool(false, pResult);
}

HRESULT Application::PokeSettingString(BSTR szCommand, BSTR szQuery, VARIANT_BOOL bSetChanged) {
    poke(textOf(szCommand), textOf(szQuery), bSetChanged != VARIANT_FALSE);
    return S_OK;
}

HRESULT Application::HasBeenQueried(BSTR szCommand, VARIANT_BOOL* pResult) {
    return nvcom::outBool(find(textOf(szCommand)) != nullptr, pResult);
}

// Asks the camera for one setting and keeps the reply line: the first queued line that is the
// command followed by a blank or its end (never a status line). A failed query changes nothing
// and reports nothing to a COM caller; the outcome tells a stored reply, a camera that answered
// without one, and a camera from which nothing came back within the query's wait.
QueryOutcome Application::query(IDvASCIIConnection* conn, const std::string& command) {
    if (!conn || holdsControlCharacter(command)) return QueryOutcome::NoReply;  // it would be more than one command
    const auto start = std::chrono::steady_clock::now();
    const HRESULT sent = conn->CommandSend(nvcom::Bstr(command + " ?"), kQuerySendTimeoutMs);
    if (FAILED(sent)) {
        const nvcom::ErrorDetails why = takeFailure();
        if (sent != kLinkBusy) return QueryOutcome::NoReply;
        // Not the camera's doing: the link says what it did not send.
        m_notSent = why.description;
        return QueryOutcome::NotSent;
    }
    takeFailure();
    const LONG n = queuedLines(conn);
    // The link's wait ends without a word when no status comes in time; nothing queued after the
    // whole wait means the camera sent nothing back at all.
    const auto waited = std::chrono::steady_clock::now() - start;
    if (n == 0 && waited >= std::chrono::milliseconds(kQuerySendTimeoutMs)) return QueryOutcome::NoAnswer;
    for (LONG i = 0; i < n; ++i) {
        std::string line;
        if (!readLine(conn, &line)) return QueryOutcome::NoReply;
        if (firstWordIs(line, command)) {
            poke(command, line, false);
            return QueryOutcome::Stored;
        }
    }
    return QueryOutcome::NoReply;
}

bool Application::QueryReply(IDvASCIIConnection* conn, const std::string& command) {
    return query(conn, command) == QueryOutcome::Stored;
}

QueryOutcome Application::QueryAnswer(IDvASCIIConnection* conn, const std::string& command) {
    return query(conn, command);
}

HRESULT Application::Query(IDvASCIIConnection* conn, BSTR szCommand) {
    query(conn, textOf(szCommand));
    return S_OK;
}

HRESULT Application::QueryIf(IDvASCIIConnection* conn, BSTR szCommand) {
    const std::string command = textOf(szCommand);
    if (conn && !find(command)) query(conn, command);
    return S_OK;
}

HRESULT Application::AddSetting(BSTR szcmd, BSTR Params) {
    append(textOf(szcmd), textOf(Params));
    return S_OK;
}

// A write the camera did not accept: the setting leaves the changed ones (it goes from the list
// and is read back, so the mirror holds the camera's value again), and the write stops with hr.
HRESULT Application::refuse(IDvASCIIConnection* conn, const nvcom::ComPtr<nvcom::ComObject<AppSetting>>& s,
                            HRESULT hr, const nvcom::ErrorDetails& error) {
    m_refused = s->commandPart();
    // The wait ran events that may have changed the list: the setting goes by identity.
    auto at = std::find(m_settings.begin(), m_settings.end(), s);
    if (at != m_settings.end()) m_settings.erase(at);
    query(conn, s->commandPart());
    return raiseError(hr, error);
}

// Writes the setting at index and tells it by what the camera made of it (kit/commandoutcome.h).
// The write counts only when the camera accepts it, in its wait or late (its answer followed past
// the wait): a refusal, an answer that never came, or a link that fails refuses it. The camera's
// lines and its status go into the error's text with their control characters shown as codes, so
// a box shows them as text. *stop tells the caller to write no more (what is left stays changed).
HRESULT Application::writeOne(IDvASCIIConnection* conn, size_t index, bool* stop) {
    nvcom::ComPtr<nvcom::ComObject<AppSetting>> s = m_settings[index];
    const std::string line = s->commandString().value_or(s->commandPart());
    *stop = true;
    const CommandOutcome outcome = SendCommandOutcome(conn, line, kWriteSendTimeoutMs);
    if (outcome.result == CommandResult::NotSent) {
        nvcom::ErrorDetails linkError;
        linkError.guid = IID_IDvASCIIConnection;
        linkError.description = outcome.words;
        return refuse(conn, s, outcome.hr, linkError);  // the link's own error, as it came
    }
    if (outcome.result != CommandResult::Taken) {
        nvcom::ErrorDetails error;
        error.guid = IID__Application;
        error.source = "WriteSettings";
        error.description = "Error writing " + line + "\r\n" + outcome.words;
        if (outcome.result != CommandResult::Refused)
            error.description += std::string(kNoStatusText) + "\r\n" + OutcomeText(line, outcome) + "\r\n";
        return refuse(conn, s, kWriteError, error);
    }
    // A newer value set while the acknowledgement was awaited is still to be written.
    if (s->commandString().value_or(s->commandPart()) == line) s->setChanged(false);
    *stop = false;
    return S_OK;
}

HRESULT Application::WriteSettings(IDvASCIIConnection* conn) {
    m_refused.clear();
    if (!conn) return S_OK;
    // A line holding a control character would be two commands: nothing is sent.
    for (const auto& s : m_settings) {
        if (!s->changed()) continue;
        if (holdsControlCharacter(s->commandString().value_or(s->commandPart())))
            return raiseError(E_INVALIDARG, "WriteSettings",
                              "Setting " + s->commandPart() + " holds a control character", IID__Application);
    }
    for (size_t i = 0; i < m_settings.size(); ++i) {
        if (!m_settings[i]->changed()) continue;
        bool stop = false;
        HRESULT hr = writeOne(conn, i, &stop);
        if (stop) return hr;
    }
    return S_OK;
}

HRESULT Application::DumpSetting(BSTR cmd) {
    if (AppSetting* s = find(textOf(cmd))) kitPrompts().MsgBox(s->commandString().value_or(s->commandPart()));
    return S_OK;
}

}  // namespace zelkit

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<_Application>() {
    using I = _Application;
    constexpr DISPID first = 0x60030000;
    static const DispatchTable t = DispatchTableBuilder<I>()
        .methodRet("Clear", first, &I::Clear)
        .methodRet("setting", first + 1, &I::setting).defaults({Variant(false)})
        .get("Settings", first + 2, &I::get_Settings)
        .method("CopySettingsFrom", first + 3, &I::CopySettingsFrom)
        .method("CopyChangedSettingsFrom", first + 4, &I::CopyChangedSettingsFrom)
        .methodRet("Changed", first + 5, &I::Changed)
        .method("PokeSettingString", first + 6, &I::PokeSettingString)
        .methodRet("HasBeenQueried", first + 7, &I::HasBeenQueried)
        .method("Query", first + 8, &I::Query)
        .method("QueryIf", first + 9, &I::QueryIf)
        .method("AddSetting", first + 10, &I::AddSetting)
        .method("WriteSettings", first + 11, &I::WriteSettings)
        .method("DumpSetting", first + 12, &I::DumpSetting)
        .build();
    return t;
}
