// The control as the user's debug window: its window's life (creation at first show, the debug
// channel's receiver, hook ownership, the trace level), its persisted properties and its
// late-bound interface.
#include <QShowEvent>

#include <algorithm>

#include "local/debugmsg.h"
#include "local/trace.h"
#include "msgwnd/classtable.h"
#include "msgwnd/zkmsgwnd.h"
#include "msgwnd/zkmsgwnd_ids.h"
#include "forms/dispatchfacade.h"
#include "forms/eventloop.h"
#include "forms/propertybag.h"
#include "forms/fontmap.h"

namespace zkmsgwnd {

namespace {

constexpr int kAtomRoom = 256;  // an atom's text and its terminating zero
constexpr std::int32_t kErrSetNotSupported = 383;  // a put of a read-only property

}  // namespace

ZkMsgWnd::~ZkMsgWnd() {
    if (m_created) {
        if (m_allowHooks) {
            TAL_SetDebugLevel(0);
            TAL_SetTraceOn(0);
        }
        // The callback must not find this control once it is gone.
        applyHookOwnership(this, false);
        releaseDebugWindow();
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
    if (m_allowHooks && m_created) registerDebugWindow();
}

// The newest debug window receives the channel; the one it took over from is remembered, so that
// closing the newer window hands the channel back instead of leaving the older one deaf.
void ZkMsgWnd::registerDebugWindow() {
    const HWND current = DebugMsgWnd();
    if (current == m_channelWnd) return;
    if (current != 0) m_previousDebugWnd = current;
    SetDebugMsgWnd(m_channelWnd);
}

void ZkMsgWnd::releaseDebugWindow() {
    // Only a registration that still names this window is handed on; a window registered later
    // keeps it. The window taken over from gets it back while it is still there.
    const HWND back = (m_previousDebugWnd != 0 && IsWindow(m_previousDebugWnd)) ? m_previousDebugWnd : 0;
    ReplaceDebugMsgWndIf(m_channelWnd, back);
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

// ---- the stock font ---------------------------------------------------------------------------

nvforms::ComRef ZkMsgWnd::Font() const { return nvforms::ComRef(m_fontObject.get()); }

void ZkMsgWnd::putFont(const nvforms::ComRef& font) {
    nvcom::ComPtr<IFontDisp> given, copy;
    if (font) font->QueryInterface(IFontDisp::IID_, given.putVoid());
    if (given && SUCCEEDED(given->Clone(copy.put()))) takeFontObject(copy);
}

void ZkMsgWnd::putRefFont(const nvforms::ComRef& font) {
    nvcom::ComPtr<IFontDisp> given;
    if (font) font->QueryInterface(IFontDisp::IID_, given.putVoid());
    if (given) takeFontObject(given);
}

// The widget's font follows the object; the font change takes the metrics and brings the scroll
// bars up to date.
void ZkMsgWnd::takeFontObject(nvcom::ComPtr<IFontDisp> font) {
    m_fontObject = std::move(font);
    setFont(nvforms::MapFontObject(m_fontObject.get()));
}

void ZkMsgWnd::refuseCountPut(int) { throw nvforms::RuntimeError(kErrSetNotSupported, "Property is read-only"); }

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
    // The font first: every line, those hook modules add from now on included, is measured with
    // it. Stored as its description ("Font.Name", "Font.Size", ...); none stored: the host's font.
    if (bag.contains("Font.Name")) {
        std::string face;
        nvcom::variantToString(bag.ReadProperty("Font.Name"), &face);
        double size = 0;
        nvcom::variantToDouble(bag.ReadProperty("Font.Size", nvcom::Variant(8.25)), &size);
        nvcom::FONTDESC desc;
        desc.lpstrName = face.c_str();
        desc.sizePoints = size;
        desc.sWeight = static_cast<SHORT>(num("Font.Weight", nvcom::FW_NORMAL));
        desc.sCharset = static_cast<SHORT>(num("Font.Charset", 0));
        desc.fItalic = num("Font.Italic", 0) != 0;
        desc.fUnderline = num("Font.Underline", 0) != 0;
        desc.fStrikethrough = num("Font.Strikethrough", 0) != 0;
        nvcom::ComPtr<IFontDisp> font;
        if (SUCCEEDED(nvcom::OleCreateFontIndirect(&desc, IFontDisp::IID_, font.putVoid()))) takeFontObject(font);
    }
    setBackColor(static_cast<unsigned>(num("BackColor", static_cast<LONG>(kDefaultBackColor))));
    setMsgMax(static_cast<short>(std::clamp<LONG>(num("MsgMax", MsgStore::kDefaultMax), 1, 32767)));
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
    nvcom::FontInfo f;
    if (nvcom::GetFontInfo(m_fontObject.get(), &f)) {
        bag.WriteProperty("Font.Name", nvcom::Variant(f.name));
        bag.WriteProperty("Font.Size", nvcom::Variant(f.sizePoints));
        num("Font.Weight", f.weight, nvcom::FW_NORMAL);
        num("Font.Charset", f.charset, 0);
        flag("Font.Italic", f.italic, false);
        flag("Font.Underline", f.underline, false);
        flag("Font.Strikethrough", f.strikethrough, false);
    }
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

}  // namespace zkmsgwnd

// The two editor flags are chars in the interface, a type no other control's facade carries.
template <>
struct nvforms::detail::FacadeValue<signed char> {
    static constexpr VARTYPE vt = VT_I1;
    static signed char get(const VARIANT& v) { return static_cast<signed char>(v.cVal); }
    static nvcom::Variant put(signed char x) {
        nvcom::Variant r;
        r.vt = VT_I1;
        r.cVal = static_cast<char>(x);
        return r;
    }
};

namespace zkmsgwnd {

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
        .putRef("Font", DISPID_ZkMsgWnd_Font, &C::putRefFont)
        .put("Font", DISPID_ZkMsgWnd_Font, &C::putFont)
        .get("Font", DISPID_ZkMsgWnd_Font, &C::Font)
        .get("LogFilePath", DISPID_ZkMsgWnd_LogFilePath, &C::LogFilePath)
        .help("Full path to the log file to use for logging messages")
        .put("LogFilePath", DISPID_ZkMsgWnd_LogFilePath, &C::setLogFilePath)
        .get("LogAppend", DISPID_ZkMsgWnd_LogAppend, &C::logAppendFlag)
        .help("When True, log files are appended. When False, log file is cleared when opened")
        .put("LogAppend", DISPID_ZkMsgWnd_LogAppend, &C::setLogAppendFlag)
        .get("LogOn", DISPID_ZkMsgWnd_LogOn, &C::logOnFlag)
        .help("When True, messages are logged to LogFilePath")
        .put("LogOn", DISPID_ZkMsgWnd_LogOn, &C::setLogOnFlag)
        .get("AllowExternalMessageHooks", DISPID_ZkMsgWnd_AllowExternalMessageHooks, &C::allowHooksFlag)
        .put("AllowExternalMessageHooks", DISPID_ZkMsgWnd_AllowExternalMessageHooks, &C::setAllowHooksFlag)
        .get("TalvikDebugLevel", DISPID_ZkMsgWnd_TalvikDebugLevel, &C::TalvikDebugLevel)
        .put("TalvikDebugLevel", DISPID_ZkMsgWnd_TalvikDebugLevel, &C::setTalvikDebugLevel)
        .get("EditorFontColor", DISPID_ZkMsgWnd_EditorFontColor, &C::EditorFontColor)
        .put("EditorFontColor", DISPID_ZkMsgWnd_EditorFontColor, &C::setEditorFontColor)
        .get("EditorEcho", DISPID_ZkMsgWnd_EditorEcho, &C::editorEchoFlag)
        .put("EditorEcho", DISPID_ZkMsgWnd_EditorEcho, &C::setEditorEchoFlag)
        .get("EditorEnabled", DISPID_ZkMsgWnd_EditorEnabled, &C::editorEnabledFlag)
        .put("EditorEnabled", DISPID_ZkMsgWnd_EditorEnabled, &C::setEditorEnabledFlag)
        .get("MsgCount", DISPID_ZkMsgWnd_MsgCount, &C::MsgCount)
        .put("MsgCount", DISPID_ZkMsgWnd_MsgCount, &C::refuseCountPut)
        .get("NumViewableMessages", DISPID_ZkMsgWnd_NumViewableMessages, &C::NumViewableMessages)
        .put("NumViewableMessages", DISPID_ZkMsgWnd_NumViewableMessages, &C::refuseCountPut)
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

// The type information describes the two counts as read-only: their refusing puts answer callers
// but are not members a host is offered.
const nvcom::DispatchTable& MsgWndMemberTable() {
    static const nvcom::DispatchTable described = [] {
        nvcom::DispatchTable t = msgWndMembers().table();
        std::erase_if(t.members, [](const nvcom::DispatchMember& m) {
            return (m.flags & DISPATCH_PROPERTYPUT) &&
                   (m.dispid == DISPID_ZkMsgWnd_MsgCount || m.dispid == DISPID_ZkMsgWnd_NumViewableMessages);
        });
        return t;
    }();
    return described;
}

nvcom::ComPtr<IDispatch> ZkMsgWnd::dispatch() {
    Server();  // the library that describes the facade's interface is known to the process
    return nvforms::DispatchFacadeBuilder<ZkMsgWnd>(msgWndMembers()).build(this, &DIID__DZkMsgWnd);
}

}  // namespace zkmsgwnd
