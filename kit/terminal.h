// `Terminal`: the command console of the focus camera. The user types camera commands into a
// command box with a history and sends them with Enter, sends control characters at once and
// stored commands from five user buttons; a message pane shows, coloured by kind, the lines the
// camera sends, the commands sent to it, the formatted output of every cycle report, internal
// lines and debug broadcasts. The control follows the focus camera through its own report
// connection wrapper and keeps its toggles and user buttons in the settings store ("ZelkovaKit").
#pragma once
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QWidget>

#include <array>
#include <map>
#include <set>

#include "kit/connection_interfaces.h"
#include "platform/com/comptr.h"
#include "forms/comvalue.h"
#include "forms/core/olecolor.h"
#include "kit/eventadaptor.h"

struct _CRegHelper;

namespace nvforms {
class Button;
class ComboBox;
class ImageList;
class PropertyBag;
class TerminalPane;
class Toolbar;
template <class C>
class DispatchFacadeBuilder;
}  // namespace nvforms

namespace nvcom {
class DispatchTable;
}  // namespace nvcom

namespace zelkit {

class UserBtnsForm;

// The colours of the message pane.
inline constexpr nvforms::OleColor kTerminalSerialLine = nvforms::RGB(0, 255, 0);
inline constexpr nvforms::OleColor kTerminalNetworkLine = nvforms::RGB(255, 128, 0);
inline constexpr nvforms::OleColor kTerminalSentLine = nvforms::RGB(255, 255, 0);
inline constexpr nvforms::OleColor kTerminalPassedShadeOn = nvforms::RGB(0, 255, 0);
inline constexpr nvforms::OleColor kTerminalPassedShadeOff = nvforms::RGB(192, 255, 192);
inline constexpr nvforms::OleColor kTerminalFailed = nvforms::RGB(255, 0, 0);
inline constexpr nvforms::OleColor kTerminalDebug = nvforms::RGB(255, 192, 192);
inline constexpr nvforms::OleColor kTerminalInternal = nvforms::RGB(192, 192, 255);

// The settings store's application, sections and keys of the terminal, and the older per-user
// settings area it takes its user buttons over from once.
extern const char* const kTerminalSettingsApp;     // "ZelkovaKit"
extern const char* const kTerminalOptionsSection;  // "Terminal Options"
extern const char* const kTerminalButtonsSection;  // "Terminal Buttons"
extern const char* const kTerminalOldSettingsApp;  // "Zelkova"

class Terminal : public QWidget {
    Q_OBJECT
public:
    static constexpr int kUserButtons = 5;
    // Time-outs of the commands it sends.
    static constexpr LONG kTypedCommandTimeoutMs = 400;
    static constexpr LONG kButtonCommandTimeoutMs = 500;
    static constexpr LONG kControlCharacterTimeoutMs = 500;
    // Typed characters below this code are sent at once.
    static constexpr int kControlCharacterLimit = 22;
    // Lines the pane keeps: the oldest go, so a stream of reports at full rate cannot grow it.
    static constexpr int kPaneLineLimit = 10000;

    // Start: the wrapper (bound to the focus camera at once), the settings store, the editor of
    // the user buttons (loaded hidden), the stored toggles and user buttons.
    explicit Terminal(QWidget* parent = nullptr);
    // End: the toggles are stored, the editor unloaded, the wrapper and the store released (the
    // store writes its changed values then).
    ~Terminal() override;

    // The toolbar key of user button Index (0 "one" ... 4 "five"); empty for any other index.
    static QString GetBtnKey(short Index);

    bool ShowSentLines() const { return m_showSentLines; }
    void setShowSentLines(bool on);
    // Kept and saved only; they change nothing shown.
    bool ResultsMode() const { return m_resultsMode; }
    void setResultsMode(bool on);
    bool ShowLineCount() const { return m_showLineCount; }
    void setShowLineCount(bool on);
    void Clear();

    // The control by dispatch id: GetBtnKey, ShowSentLines, ResultsMode, ShowLineCount, Clear.
    IDispatch* dispatch();
    // Its members, one list for the facade and for the type library's _Terminal.
    static nvforms::DispatchFacadeBuilder<Terminal> facadeMembers();

    // The host's saved instance: "ShowSentLines" (default True), "ShowLineCount" and
    // "ResultsMode" (default False).
    void ReadProperties(const nvforms::PropertyBag& bag);
    void WriteProperties(nvforms::PropertyBag& bag);
    bool propertiesChanged() const { return m_propertiesChanged; }

    // The editor of the user buttons, loaded (hidden) while the terminal lives.
    UserBtnsForm* userButtonsEditor() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildImages();
    void buildToolbar();
    void buildEditor();
    void layOut();

    void UpdateToolbarState();
    void EnableUserButtons();
    void SaveUserButtons();
    void LoadUserButtons();
    void PrintText(const QString& text, nvforms::OleColor colour);
    void AddLines(const QString& text, nvforms::OleColor colour);

    // The wrapper's events.
    void onConnectionEvent(int dispid, const QVariantList& args);
    void onNewLine(const QString& line);
    void onSentLine(const QString& line);
    void onNewRecord(const nvforms::ComRef& report);
    void onBroadcastMessage(const QString& sender, const QString& message, const QString& param);
    void onConnectionReset();

    void onToolbarClick(nvforms::Button* button);
    void onUserBtnsChanged();
    void onCommandKeyPress(int code);
    void onCommandEnterReleased();
    // Sends text through the wrapper; a failure (or the camera's error status) is shown in a box
    // and answers false. A typed line that failed is left selected in the command box.
    bool sendCommand(const QString& text, LONG timeoutMs, bool typedLine = false);
    void broadcast(const char* message);
    bool isSerial() const;
    bool isConnected() const;
    QString getBtnKeyByDispatch(short Index) const { return GetBtnKey(Index); }

    // The settings store (nothing happens without one).
    QString setting(const QString& key, const QString& defaultValue, const char* section) const;
    void storeSetting(const QString& key, const QString& value, const char* section);

    nvforms::ImageList* m_images = nullptr;
    nvforms::Toolbar* Toolbar1 = nullptr;
    nvforms::ComboBox* cmbCommand = nullptr;
    nvforms::TerminalPane* ctlMsg = nullptr;

    nvcom::ComPtr<_ReportConnection> m_conn;
    zelkit::EventAdaptor m_events;
    nvcom::ComPtr<_CRegHelper> m_settings;
    QPointer<UserBtnsForm> m_frmUserBtns;

    bool m_showInternal = false;
    bool m_showReports = true;
    bool m_showCmds = true;
    bool m_showSentLines = true;
    bool m_showLineCount = false;
    bool m_resultsMode = false;
    bool m_propertiesChanged = false;
    bool m_recordShade = false;
    // The user buttons' commands; five are used.
    std::array<QString, 11> m_userCommands;
    // The keys whose press went to the command box and are still down: only their repeats and
    // releases act there.
    std::set<int> m_keysDown;
    // When each key last came up in the box: the window system repeats a key held down as a
    // release and a press made at one time, which the toolkit does not always tell as a repeat.
    std::map<int, quint64> m_keyUpTimes;
    nvcom::ComPtr<IDispatch> m_dispatch;
};

// _Terminal as the type library describes it.
const nvcom::DispatchTable& TerminalMembers();

}  // namespace zelkit
