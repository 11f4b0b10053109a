// ZkMsgWnd: the message scroll control. It keeps a bounded list of coloured one-line messages,
// paints the whole lines that fit on its background colour, scrolls them both ways, copies each
// message to a log file while logging is on, and can serve as the user's debug window: it then
// receives the debug channel's messages, owns the process's message hook modules and pushes its
// trace level to the shared trace switches.
//
// Adds come from the user-interface thread (MsgAdd, the debug channel) and from hook modules on
// any thread. Every add, clear, trim, paint and scroll-state change runs under the recursive list
// lock; an add reads only state kept under that lock (viewable lines, line height, font metrics),
// never the widget, and asks for one queued repaint however many adds come before it runs.
#pragma once
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QString>

#include <atomic>
#include <mutex>
#include <string>

#include "msgwnd/msghooks.h"
#include "msgwnd/msglog.h"
#include "forms/comvalue.h"
#include "msgwnd/msgstore.h"
#include "platform/com/comptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/olefont.h"
#include "platform/win/messages.h"

struct IDispatch;

namespace nvforms {
class PropertyBag;
}

namespace zkmsgwnd {

// Dispatch ids of the control's interface and its event.
enum ZkMsgWndDispid {
    DISPID_ZkMsgWnd_MsgMax = 1,
    DISPID_ZkMsgWnd_LogFilePath = 2,
    DISPID_ZkMsgWnd_LogAppend = 3,
    DISPID_ZkMsgWnd_LogOn = 4,
    DISPID_ZkMsgWnd_AllowExternalMessageHooks = 5,
    DISPID_ZkMsgWnd_TalvikDebugLevel = 6,
    DISPID_ZkMsgWnd_EditorFontColor = 7,
    DISPID_ZkMsgWnd_EditorEcho = 8,
    DISPID_ZkMsgWnd_EditorEnabled = 9,
    DISPID_ZkMsgWnd_MsgCount = 10,
    DISPID_ZkMsgWnd_NumViewableMessages = 11,
    DISPID_ZkMsgWnd_MsgScrollPos = 12,
    DISPID_ZkMsgWnd_MsgClearAll = 13,
    DISPID_ZkMsgWnd_MsgAdd = 14,
    DISPID_ZkMsgWnd_LogClear = 15,
    DISPID_ZkMsgWnd_BackColor = -501,
    DISPID_ZkMsgWnd_Font = -512,
    DISPID_ZkMsgWndEvents_OnAddedImportantMsg = 1,
};

class ZkMsgWnd : public QAbstractScrollArea, private HookSink {
    Q_OBJECT
public:
    static constexpr unsigned kDefaultBackColor = 0x80000005;  // the system window colour
    static constexpr unsigned kDefaultEditorFontColor = 0x80000008;
    static constexpr int kPageLines = 10;     // a page of vertical scrolling, whatever the height
    static constexpr int kHLine = 10;         // pixels of a horizontal line step
    static constexpr int kHPage = 100;        // pixels of a horizontal page step
    static constexpr int kBand = 2;           // pixels left blank above and left of the lines

    explicit ZkMsgWnd(QWidget* parent = nullptr, const QString& name = QStringLiteral("ctlMsg"));
    ~ZkMsgWnd() override;

    short MsgMax() const;
    void setMsgMax(short max);  // below 1 keeps one
    unsigned BackColor() const { return m_backColor; }
    void setBackColor(unsigned oleColor);
    // The stock font: a font object describing the face the lines are drawn in. A put takes a copy
    // (by reference: the object itself) and measures and draws with it from then on.
    nvforms::ComRef Font() const;
    void putFont(const nvforms::ComRef& font);
    void putRefFont(const nvforms::ComRef& font);
    QString LogFilePath() const;
    void setLogFilePath(const QString& path);
    bool LogAppend() const;
    void setLogAppend(bool on);
    bool LogOn() const;
    void setLogOn(bool on);
    bool AllowExternalMessageHooks() const { return m_allowHooks; }
    void setAllowExternalMessageHooks(bool on);
    int TalvikDebugLevel() const { return m_debugLevel; }
    void setTalvikDebugLevel(int level);
    unsigned EditorFontColor() const { return m_editorFontColor; }
    void setEditorFontColor(unsigned oleColor) { m_editorFontColor = oleColor; }
    bool EditorEcho() const { return m_editorEcho; }
    void setEditorEcho(bool on) { m_editorEcho = on; }
    bool EditorEnabled() const { return m_editorEnabled; }
    void setEditorEnabled(bool on) { m_editorEnabled = on; }
    int MsgCount() const;
    int NumViewableMessages() const;
    // The two counts are read-only: a put through the interface is refused as not supported.
    [[noreturn]] void refuseCountPut(int);
    int MsgScrollPos() const;
    void setMsgScrollPos(int pos);

    // The flags as the interface types them: a long (LogAppend, LogOn, AllowExternalMessageHooks)
    // or a char (EditorEcho, EditorEnabled) carrying a BOOL, 1 for on; any nonzero put is on.
    LONG logAppendFlag() const { return LogAppend() ? 1 : 0; }
    void setLogAppendFlag(LONG on) { setLogAppend(on != 0); }
    LONG logOnFlag() const { return LogOn() ? 1 : 0; }
    void setLogOnFlag(LONG on) { setLogOn(on != 0); }
    LONG allowHooksFlag() const { return m_allowHooks ? 1 : 0; }
    void setAllowHooksFlag(LONG on) { setAllowExternalMessageHooks(on != 0); }
    signed char editorEchoFlag() const { return m_editorEcho ? 1 : 0; }
    void setEditorEchoFlag(signed char on) { m_editorEcho = on != 0; }
    signed char editorEnabledFlag() const { return m_editorEnabled ? 1 : 0; }
    void setEditorEnabledFlag(signed char on) { m_editorEnabled = on != 0; }

    void MsgClearAll();
    // Stores the message in the colour (a COLORREF) and writes it to the log while logging is on;
    // a log failure raises RuntimeError(E_FAIL) after the message is stored.
    void MsgAdd(const QString& strText, int rgbColor);
    void LogClear();

    // The persisted properties: defaults, and the property bag of the host.
    void InitProperties();
    void ReadProperties(const nvforms::PropertyBag& bag);
    void WriteProperties(nvforms::PropertyBag& bag) const;

    // Late-bound access by the interface's dispatch ids; hands out the type information of
    // _DZkMsgWnd.
    nvcom::ComPtr<IDispatch> dispatch();

    // The stored entry at index (colour digits and text), for tests and diagnostics.
    std::string entryAt(int index) const;
    int widestEntry() const;
    int lineHeight() const;
    // The hidden window that receives the debug channel (0 before the control is first shown).
    HWND channelWindow() const { return m_channelWnd; }

signals:
    void OnAddedImportantMsg();

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    enum class LogErrors { Raise, Swallow };

    void createWindow();
    void add(const std::string& text, uint32_t colour, LogErrors errors);
    // Under the list lock: writes text to the log while logging is on.
    MsgLog::Result writeLog(const std::string& text);
    void queueFlush();
    void flushAdds();
    void takeMetrics();
    void recomputeViewable();
    void updateScrollBars();
    void applyHooks();
    void applyTraceLevel();
    void takeFontObject(nvcom::ComPtr<IFontDisp> font);
    void registerDebugWindow();
    void releaseDebugWindow();
    void onVerticalScroll(int value);
    void onHorizontalScroll(int value);
    void addFromHook(const char* text, uint32_t colour) override;
    static LRESULT channelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    [[noreturn]] void raiseLog(MsgLog::Result r) const;

    mutable std::recursive_mutex m_listLock;
    // Under the list lock.
    MsgStore m_store;
    QFontMetrics m_metrics;
    int m_lineHeight = 10;
    int m_clientHeight = 0;
    int m_viewable = 0;
    int m_widest = 0;
    bool m_scrollPending = false;
    MsgLog m_log;
    std::string m_logPath;
    bool m_logAppend = true;
    bool m_logOn = false;
    // The user-interface thread's own.
    int m_hpos = 0;
    bool m_hbarShown = false;
    bool m_inScrollUpdate = false;
    bool m_created = false;
    HWND m_channelWnd = 0;
    // The debug window this one took over from (another control, here or in another program);
    // it is handed the registration back when this one goes.
    HWND m_previousDebugWnd = 0;
    nvcom::ComPtr<IFontDisp> m_fontObject;
    unsigned m_backColor = kDefaultBackColor;
    bool m_allowHooks = false;
    int m_debugLevel = 0;
    unsigned m_editorFontColor = kDefaultEditorFontColor;
    bool m_editorEcho = true;
    bool m_editorEnabled = false;
    std::atomic<bool> m_flushQueued{false};
};

// The control's members as the type library describes _DZkMsgWnd: the rows of its facade.
const nvcom::DispatchTable& MsgWndMemberTable();

}  // namespace zkmsgwnd
