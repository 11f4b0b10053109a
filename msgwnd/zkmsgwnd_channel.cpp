// The control as the user's debug window: its window's life (creation at first show, the debug
// channel's receiver, hook ownership, the trace level), its persisted properties and its
// late-bound interface.
#include <QShowEvent>

#include "local/debugmsg.h"
#include "local/trace.h"
#include "msgwnd/classtable.h"
#include "msgwnd/zkmsgwnd.h"
#include "msgwnd/zkmsgwnd_ids.h"
#include "forms/dispatchfacade.h"
#include "forms/eventloop.h"
#include "forms/propertybag.h"

namespace zkmsgwnd {

namespace {

constexpr int kAtomRoom = 256;  // an atom's text and its terminating zero

}  // namespace

ZkMsgWnd::~ZkMsgWnd() {
    if (m_created) {
        if (m_allowHooks) {
            TAL_SetDebugLevel(0);
            TAL_SetTraceOn(0);
        }
        // The callback must not find this control once it is gone.
        applyHookOwnership(this, false);
        ClearDebugMsgWndIf(m_channelWnd);
        DestroyWindow(m_channelWnd);
    } else {
        applyHookOwnership(this, false);
    }
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    m_log.close();
}

void ZkMsgWnd::showEvent(QShowEvent* e) {
    QAbstractScrollArea::showEvent(e);
    if (!m_created) createWindow();
}

// Window creation: after the host applied the stored properties, at the first show.
void ZkMsgWnd::createWindow() {
    m_created = true;
    nvforms::InstallEventLoopBridge();
    m_channelWnd = CreateHiddenWindow(&ZkMsgWnd::channelProc, this);
    {
        std::lock_guard<std::recursive_mutex> g(m_listLock);
        m_clientHeight = viewport()->height();
        takeMetrics();
        if (m_logOn && !m_logPath.empty()) m_log.open(m_logPath, m_logAppend);  // a failure is retried per message
    }
    applyHooks();
    applyTraceLevel();
    updateScrollBars();
}

LRESULT ZkMsgWnd::channelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_DEBUGWNDMSG) return DefWindowProc(hwnd, msg, wParam, lParam);
    char text[kAtomRoom] = {};
    // Only an atom post carries a reference of its own; a plain post's number names no text.
    if (DispatchingAtomPost()) {
        const ATOM atom = static_cast<ATOM>(lParam);
        GlobalGetAtomName(atom, text, sizeof text);
        GlobalDeleteAtom(atom);
    }
    auto* self = static_cast<ZkMsgWnd*>(GetWindowUserData(hwnd));
    if (!self) return 0;
    const uint32_t flags = static_cast<uint32_t>(wParam);
    COLORREF colour = 0;
    if (colourOfFlags(flags, &colour)) self->add(text, colour, LogErrors::Swallow);
    if (flags & DWM_SHOWMSG) emit self->OnAddedImportantMsg();
    return 0;
}

void ZkMsgWnd::addFromHook(const char* text, uint32_t colour) { add(text, colour, LogErrors::Swallow); }

void ZkMsgWnd::setAllowExternalMessageHooks(bool on) {
    m_allowHooks = on;
    applyHooks();
}

// Before the window exists there is no handle to register: registering none would only silence
// another debug window until this one is created.
void ZkMsgWnd::applyHooks() {
    applyHookOwnership(this, m_allowHooks);
    if (m_allowHooks && m_created) SetDebugMsgWnd(m_channelWnd);
}

void ZkMsgWnd::setTalvikDebugLevel(int level) {
    m_debugLevel = level;
    applyTraceLevel();
}

void ZkMsgWnd::applyTraceLevel() {
    if (!m_allowHooks) return;
    TAL_SetTraceOn(m_debugLevel != 0 ? 1 : 0);
    TAL_SetDebugLevel(m_debugLevel);
}

// ---- persisted properties ----------------------------------------------------------------------

void ZkMsgWnd::InitProperties() {
    setBackColor(kDefaultBackColor);
    setMsgMax(MsgStore::kDefaultMax);
    setLogFilePath(QString());
    setLogAppend(true);
    setLogOn(false);
    setAllowExternalMessageHooks(false);
    setEditorEnabled(false);
    setEditorEcho(true);
    setEditorFontColor(kDefaultEditorFontColor);
}

void ZkMsgWnd::ReadProperties(const nvforms::PropertyBag& bag) {
    auto num = [&](const char* name, LONG def) {
        nvcom::Variant v = bag.ReadProperty(name, nvcom::Variant(def));
        nvcom::Variant out;
        return SUCCEEDED(nvcom::detail::coerce(&v, VT_I4, &out)) ? out.lVal : def;
    };
    auto text = [&](const char* name) {
        nvcom::Variant v = bag.ReadProperty(name, nvcom::Variant());
        return v.vt == VT_BSTR ? nvforms::textOf(v.bstrVal) : QString();
    };
    setBackColor(static_cast<unsigned>(num("BackColor", static_cast<LONG>(kDefaultBackColor))));
    setMsgMax(num("MsgMax", MsgStore::kDefaultMax));
    setLogFilePath(text("LogFilePath"));
    setLogAppend(num("LogAppend", -1) != 0);
    setLogOn(num("LogOn", 0) != 0);
    setAllowExternalMessageHooks(num("AllowExternalMessageHooks", 0) != 0);
    setEditorEnabled(num("EditorEnabled", 0) != 0);
    setEditorEcho(num("EditorEcho", -1) != 0);
    setEditorFontColor(static_cast<unsigned>(num("EditorFontColor", static_cast<LONG>(kDefaultEditorFontColor))));
}

void ZkMsgWnd::WriteProperties(nvforms::PropertyBag& bag) const {
    auto num = [&](const char* name, LONG value, LONG def) {
        bag.WriteProperty(name, nvcom::Variant(value), nvcom::Variant(def));
    };
    auto flag = [&](const char* name, bool value, bool def) {
        bag.WriteProperty(name, nvcom::Variant(value), nvcom::Variant(def));
    };
    num("BackColor", static_cast<LONG>(m_backColor), static_cast<LONG>(kDefaultBackColor));
    num("MsgMax", MsgMax(), MsgStore::kDefaultMax);
    nvcom::Variant path;
    path.vt = VT_BSTR;
    path.bstrVal = nvforms::bstrOf(LogFilePath());
    nvcom::Variant empty;
    empty.vt = VT_BSTR;
    empty.bstrVal = nvforms::bstrOf(QString());
    bag.WriteProperty("LogFilePath", path, empty);
    flag("LogAppend", LogAppend(), true);
    flag("LogOn", LogOn(), false);
    flag("AllowExternalMessageHooks", m_allowHooks, false);
    flag("EditorEnabled", m_editorEnabled, false);
    flag("EditorEcho", m_editorEcho, true);
    num("EditorFontColor", static_cast<LONG>(m_editorFontColor), static_cast<LONG>(kDefaultEditorFontColor));
}

// ---- late-bound interface ----------------------------------------------------------------------

namespace {

// The one list of the control's members: the facade of every control calls through a copy of
// it, and the library describes _DZkMsgWnd from it.
const nvforms::DispatchFacadeBuilder<ZkMsgWnd>& msgWndMembers() {
    using C = ZkMsgWnd;
    static const nvforms::DispatchFacadeBuilder<C> members = nvforms::DispatchFacadeBuilder<C>()
        .get("MsgMax", DISPID_ZkMsgWnd_MsgMax, &C::MsgMax)
        .help("Maximum number of messages to keep, default is 999")
        .put("MsgMax", DISPID_ZkMsgWnd_MsgMax, &C::setMsgMax)
        .get("BackColor", DISPID_ZkMsgWnd_BackColor, &C::BackColor)
        .put("BackColor", DISPID_ZkMsgWnd_BackColor, &C::setBackColor)
        .get("LogFilePath", DISPID_ZkMsgWnd_LogFilePath, &C::LogFilePath)
        .put("LogFilePath", DISPID_ZkMsgWnd_LogFilePath, &C::setLogFilePath)
        .get("LogAppend", DISPID_ZkMsgWnd_LogAppend, &C::LogAppend)
        .put("LogAppend", DISPID_ZkMsgWnd_LogAppend, &C::setLogAppend)
        .get("LogOn", DISPID_ZkMsgWnd_LogOn, &C::LogOn)
        .put("LogOn", DISPID_ZkMsgWnd_LogOn, &C::setLogOn)
        .get("AllowExternalMessageHooks", DISPID_ZkMsgWnd_AllowExternalMessageHooks, &C::AllowExternalMessageHooks)
        .put("AllowExternalMessageHooks", DISPID_ZkMsgWnd_AllowExternalMessageHooks, &C::setAllowExternalMessageHooks)
        .get("TalvikDebugLevel", DISPID_ZkMsgWnd_TalvikDebugLevel, &C::TalvikDebugLevel)
        .put("TalvikDebugLevel", DISPID_ZkMsgWnd_TalvikDebugLevel, &C::setTalvikDebugLevel)
        .get("EditorFontColor", DISPID_ZkMsgWnd_EditorFontColor, &C::EditorFontColor)
        .put("EditorFontColor", DISPID_ZkMsgWnd_EditorFontColor, &C::setEditorFontColor)
        .get("EditorEcho", DISPID_ZkMsgWnd_EditorEcho, &C::EditorEcho)
        .put("EditorEcho", DISPID_ZkMsgWnd_EditorEcho, &C::setEditorEcho)
        .get("EditorEnabled", DISPID_ZkMsgWnd_EditorEnabled, &C::EditorEnabled)
        .put("EditorEnabled", DISPID_ZkMsgWnd_EditorEnabled, &C::setEditorEnabled)
        .get("MsgCount", DISPID_ZkMsgWnd_MsgCount, &C::MsgCount)
        .get("NumViewableMessages", DISPID_ZkMsgWnd_NumViewableMessages, &C::NumViewableMessages)
        .get("MsgScrollPos", DISPID_ZkMsgWnd_MsgScrollPos, &C::MsgScrollPos)
        .put("MsgScrollPos", DISPID_ZkMsgWnd_MsgScrollPos, &C::setMsgScrollPos)
        .method("MsgClearAll", DISPID_ZkMsgWnd_MsgClearAll, &C::MsgClearAll)
        .help("Clears all messages from window")
        .method("MsgAdd", DISPID_ZkMsgWnd_MsgAdd, &C::MsgAdd)
        .help("Adds message to the window with the given color")
        .method("LogClear", DISPID_ZkMsgWnd_LogClear, &C::LogClear)
        .help("Clears the LogFilePath file");
    return members;
}

}  // namespace

const nvcom::DispatchTable& MsgWndMemberTable() { return msgWndMembers().table(); }

nvcom::ComPtr<IDispatch> ZkMsgWnd::dispatch() {
    Server();  // the library that describes the facade's interface is known to the process
    return nvforms::DispatchFacadeBuilder<ZkMsgWnd>(msgWndMembers()).build(this, &DIID__DZkMsgWnd);
}

}  // namespace zkmsgwnd
