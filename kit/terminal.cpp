#include "kit/terminal.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "kit/classtable.h"
#include "kit/connection.h"
#include "kit/connection_support.h"
#include "kit/userbtnsform.h"
#include "kit/zelkit_ids.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "forms/dispatchfacade.h"
#include "forms/form.h"
#include "forms/fontmap.h"
#include "forms/imagelist.h"
#include "forms/lists.h"
#include "forms/prompter.h"
#include "forms/propertybag.h"
#include "forms/terminalpane.h"
#include "forms/textbox.h"
#include "forms/toolbar.h"
#include "forms/usersettings.h"
#include "platform/nocase.h"
#include "settingsstore/zktalreghelper.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvDecodeReport.h"
#include "tamsyn/IDvDevice.h"

namespace zelkit {

const char* const kTerminalSettingsApp = "ZelkovaKit";
const char* const kTerminalOptionsSection = "Terminal Options";
const char* const kTerminalButtonsSection = "Terminal Buttons";
const char* const kTerminalOldSettingsApp = "Zelkova";

namespace {

constexpr const char* kUserButtonKeys[Terminal::kUserButtons] = {"one", "two", "three", "four", "five"};
constexpr const char* kNoConnection = "<NO CONNECTION>";
constexpr nvforms::OleColor kCommandBoxConnected = nvforms::RGB(255, 255, 255);
constexpr nvforms::OleColor kCommandBoxUnconnected = nvforms::RGB(255, 0, 0);
constexpr int kIconPixels = 16;
constexpr int kToolbarBottomPixels = 2;

std::string latin1(const QString& text) { return text.toLatin1().toStdString(); }
QString fromLatin1(const std::string& text) { return QString::fromLatin1(text.c_str(), static_cast<qsizetype>(text.size())); }

QString buttonKeyName(int number) { return QStringLiteral("Button %1").arg(number); }
QString toolTipKeyName(int number) { return QStringLiteral("ToolTip %1").arg(number); }

// A small picture for a toolbar key.
void drawPicture(QPainter& p, const QString& key) {
    if (key == "erase") {
        p.setPen(QPen(QColor(200, 30, 30), 2.0));
        p.drawLine(3, 3, 13, 13);
        p.drawLine(13, 3, 3, 13);
    } else if (key == "reports") {
        p.setPen(QColor(0, 110, 0));
        p.setBrush(QColor(120, 220, 120));
        p.drawRect(2, 2, 11, 11);
        p.drawLine(4, 6, 11, 6);
        p.drawLine(4, 9, 11, 9);
    } else if (key == "cmds") {
        p.setPen(QPen(QColor(150, 110, 0), 2.0));
        p.drawLine(2, 8, 12, 8);
        p.drawLine(9, 4, 13, 8);
        p.drawLine(9, 12, 13, 8);
    } else if (key == "internal") {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 90, 220));
        p.drawRect(7, 2, 3, 8);
        p.drawRect(7, 12, 3, 3);
    } else if (key == "user") {
        p.setPen(QColor(60, 60, 60));
        p.setBrush(QColor(235, 210, 160));
        p.drawEllipse(5, 1, 6, 6);
        p.drawRoundedRect(2, 8, 12, 7, 3, 3);
    } else {
        // the user buttons: their number on a key
        p.setPen(QColor(40, 40, 120));
        p.setBrush(QColor(200, 210, 240));
        p.drawRoundedRect(QRectF(0.5, 0.5, kIconPixels - 1, kIconPixels - 1), 3, 3);
        for (int i = 0; i < Terminal::kUserButtons; ++i)
            if (key == kUserButtonKeys[i])
                p.drawText(QRect(0, 0, kIconPixels, kIconPixels), Qt::AlignCenter, QString::number(i + 1));
    }
}

QPixmap picture(const QString& key) {
    return nvforms::DrawnPixmap(kIconPixels, nvforms::Antialias::On, [&](QPainter& p) { drawPicture(p, key); });
}

template <class I>
bool flagOf(I* object, HRESULT (I::*getter)(VARIANT_BOOL*)) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return object && SUCCEEDED((object->*getter)(&v)) && v != VARIANT_FALSE;
}

// The character code a key press types, as the command box's KeyPress sees it; -1 for none. Tab
// moves the focus on and types nothing.
int typedCode(const QKeyEvent* e) {
    if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) return -1;
    const QString text = e->text();
    if (text.size() == 1) return text.at(0).unicode();
    switch (e->key()) {
        case Qt::Key_Backspace: return 8;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        case Qt::Key_Escape: return 27;
        default: break;
    }
    if (e->modifiers() & Qt::ControlModifier && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
        return e->key() - Qt::Key_A + 1;
    return -1;
}

}  // namespace

Terminal::Terminal(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Terminal"));
    setFocusPolicy(Qt::StrongFocus);
    buildImages();
    buildToolbar();
    cmbCommand = new nvforms::ComboBox(this, "cmbCommand", nvforms::vbComboDropdown);
    if (QComboBox* box = qobject_cast<QComboBox*>(cmbCommand->inner())) {
        // What is typed is what is sent: no completion from the history, which would also turn
        // a typed line into an entry differing only in letter case when Enter goes down.
        box->setCompleter(nullptr);
        // The box holds the focus and hands its keys to its edit line itself: watching the box
        // alone sees each key once.
        box->installEventFilter(this);
    }
    ctlMsg = new nvforms::TerminalPane(this);
    ctlMsg->setObjectName(QStringLiteral("ctlMsg"));
    ctlMsg->setFont(nvforms::MapFont(QStringLiteral("Fixedsys"), 9));
    ctlMsg->setLineLimit(kPaneLineLimit);
    connect(ctlMsg, &nvforms::TerminalPane::GotFocus, this, [this] { cmbCommand->SetFocus(); });

    // 1. the wrapper, the settings store, the editor
    if (SUCCEEDED(nvcom::createInstance<ReportConnection>(nullptr, _ReportConnection::IID_, m_conn.putVoid())))
        m_events.advise(m_conn.get(), IID___ReportConnection);
    connect(&m_events, &zelkit::EventAdaptor::event, this, &Terminal::onConnectionEvent);
    // Without a registered settings store the terminal still works; it only forgets its settings.
    if (SUCCEEDED(CoCreateInstance(CLSID_CRegHelper, nullptr, CLSCTX_INPROC_SERVER, _CRegHelper::IID_,
                                   m_settings.putVoid())))
        m_settings->Create(nvcom::Bstr(kTerminalSettingsApp));
    buildEditor();
    // 2. the state before the connection is known
    m_recordShade = false;
    cmbCommand->setText(QString::fromLatin1(kNoConnection));
    cmbCommand->setBackColor(kCommandBoxUnconnected);
    cmbCommand->setEnabled(false);
    m_showSentLines = true;
    // 3. the toggles
    m_showInternal = setting("ShowInternal", "0", kTerminalOptionsSection) == "1";
    m_showReports = setting("ShowReports", "1", kTerminalOptionsSection) == "1";
    m_showCmds = setting("ShowCmds", "1", kTerminalOptionsSection) == "1";
    // 4. the editor's boxes
    for (int i = 0; i < kUserButtons; ++i) {
        m_frmUserBtns->TTText(i)->setText(QStringLiteral("User Button %1").arg(i + 1));
        m_frmUserBtns->Commands(i)->setText(QString());
    }
    // 5. the real connection state, the user buttons, the toolbar
    onConnectionReset();
    LoadUserButtons();
    UpdateToolbarState();
    layOut();
}

Terminal::~Terminal() {
    m_events.unadvise();
    storeSetting("ShowInternal", m_showInternal ? "1" : "0", kTerminalOptionsSection);
    storeSetting("ShowReports", m_showReports ? "1" : "0", kTerminalOptionsSection);
    storeSetting("ShowCmds", m_showCmds ? "1" : "0", kTerminalOptionsSection);
    if (m_frmUserBtns) m_frmUserBtns->Unload();
    m_conn = nullptr;
    m_settings = nullptr;  // its release writes the changed values
}

void Terminal::buildImages() {
    m_images = new nvforms::ImageList(this);
    m_images->setObjectName(QStringLiteral("ImageList1"));
    m_images->hide();
    for (const char* key : {"erase", "reports", "cmds", "internal", "user"})
        m_images->ListImages().Add(0, key, picture(key));
    for (const char* key : kUserButtonKeys) m_images->ListImages().Add(0, key, picture(key));
}

void Terminal::buildToolbar() {
    Toolbar1 = new nvforms::Toolbar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setImageList(m_images);
    nvforms::Buttons& b = Toolbar1->Buttons();
    struct Entry {
        const char* key;
        const char* tip;
        int style;
    };
    const Entry entries[] = {
        {"erase", "Clear Terminal Window", nvforms::tbrDefault},
        {"reports", "Display Report Output From Camera", nvforms::tbrCheck},
        {"cmds", "Display Commands Sent To Camera", nvforms::tbrCheck},
        {"internal", "Show Internal Messages", nvforms::tbrCheck},
        {"user", "Program User Buttons", nvforms::tbrDefault},
    };
    for (const Entry& e : entries) b.Add(0, e.key, {}, e.style, QString::fromLatin1(e.key))->setToolTipText(e.tip);
    for (int i = 0; i < kUserButtons; ++i)
        b.Add(0, kUserButtonKeys[i], {}, nvforms::tbrDefault, QString::fromLatin1(kUserButtonKeys[i]))
            ->setToolTipText(QStringLiteral("User Button %1").arg(i + 1));
    connect(Toolbar1, &nvforms::Toolbar::ButtonClick, this, &Terminal::onToolbarClick);
}

// The editor is this terminal's own: another terminal of the process has another one.
void Terminal::buildEditor() {
    m_frmUserBtns = nvforms::Forms::LoadNew<UserBtnsForm>(QString::fromLatin1(UserBtnsForm::kFormName));
    connect(m_frmUserBtns.data(), &UserBtnsForm::OnUserBtnsChanged, this, &Terminal::onUserBtnsChanged);
}

UserBtnsForm* Terminal::userButtonsEditor() const { return m_frmUserBtns.data(); }

QString Terminal::GetBtnKey(short Index) {
    return Index >= 0 && Index < kUserButtons ? QString::fromLatin1(kUserButtonKeys[Index]) : QString();
}

void Terminal::setShowSentLines(bool on) {
    m_showSentLines = on;
    m_propertiesChanged = true;
}

void Terminal::setResultsMode(bool on) {
    m_resultsMode = on;
    m_propertiesChanged = true;
}

void Terminal::setShowLineCount(bool on) {
    m_showLineCount = on;
    m_propertiesChanged = true;
}

void Terminal::Clear() { ctlMsg->Clear(); }

void Terminal::ReadProperties(const nvforms::PropertyBag& bag) {
    auto read = [&bag](const char* name, bool fallback) {
        LONG v = 0;
        return nvcom::variantToLong(bag.ReadProperty(name, nvcom::Variant(fallback)), &v) ? v != 0 : fallback;
    };
    m_showSentLines = read("ShowSentLines", true);
    m_showLineCount = read("ShowLineCount", false);
    m_resultsMode = read("ResultsMode", false);
}

void Terminal::WriteProperties(nvforms::PropertyBag& bag) {
    bag.WriteProperty("ShowSentLines", nvcom::Variant(m_showSentLines), nvcom::Variant(true));
    bag.WriteProperty("ShowLineCount", nvcom::Variant(m_showLineCount), nvcom::Variant(false));
    bag.WriteProperty("ResultsMode", nvcom::Variant(m_resultsMode), nvcom::Variant(false));
    m_propertiesChanged = false;
}

// ---------------------------------------------------------------- layout and focus

void Terminal::layOut() {
    const int w = width();
    Toolbar1->setGeometry(0, 0, w, Toolbar1->height());
    Toolbar1->relayout();  // a hidden toolbar has its resize event only when shown
    int bottom = 0;
    for (const auto& b : Toolbar1->Buttons().list())
        if (b->Visible()) bottom = std::max(bottom, b->rect().bottom() + 1);
    Toolbar1->setGeometry(0, 0, w, bottom + kToolbarBottomPixels);
    const int boxTop = Toolbar1->height();
    const int boxHeight = cmbCommand->inner()->sizeHint().height();
    cmbCommand->setGeometry(0, boxTop, w, boxHeight);
    const int paneTop = boxTop + boxHeight;
    ctlMsg->setGeometry(0, paneTop, w, std::max(0, height() - paneTop));
}

void Terminal::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void Terminal::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    cmbCommand->SetFocus();
}

// The command box's keys: a control character goes out when its key goes down, the typed line
// when Enter comes up. The box then handles the key as usual.
// Only a key pressed in the box acts there: a key whose press went to another window (the Enter
// that answered a box, which closes and gives the focus back here) does nothing when its repeats
// or its release come here, so a refused line is never sent again by a key meant for the box.
// Sending waits for the camera (and may show a box), and the window may be closed meanwhile: the
// form the terminal sits on stays until the key's handling is over.
bool Terminal::eventFilter(QObject* watched, QEvent* event) {
    if (watched != cmbCommand->inner()) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        // The releases of the keys down now go to the window that took the focus; but a box that
        // comes between a key's press and its release sends the release back to the window the
        // press went to (the input gate's rule), so an Enter pressed here still sends its line.
        if (!qobject_cast<QMessageBox*>(QApplication::activeWindow())) m_keysDown.clear();
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto up = m_keyUpTimes.find(key->key());
        const bool repeat =
            key->isAutoRepeat() || (key->timestamp() != 0 && up != m_keyUpTimes.end() && up->second == key->timestamp());
        if (repeat && !m_keysDown.count(key->key())) return true;
        m_keysDown.insert(key->key());
        const int code = typedCode(key);
        if (code >= 0 && code < kControlCharacterLimit) {
            const nvforms::WaitGuard guard(nvforms::FormOf(this));
            onCommandKeyPress(code);
        }
    } else if (event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        m_keyUpTimes[key->key()] = key->timestamp();
        if (!m_keysDown.count(key->key())) return true;
        if (key->isAutoRepeat()) return QWidget::eventFilter(watched, event);
        m_keysDown.erase(key->key());
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const nvforms::WaitGuard guard(nvforms::FormOf(this));
            onCommandEnterReleased();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- output

void Terminal::PrintText(const QString& text, nvforms::OleColor colour) {
    if (!text.startsWith(QLatin1Char('!'))) {
        AddLines(text, colour);
        return;
    }
    if (m_showInternal) AddLines(text, kTerminalInternal);
}

void Terminal::AddLines(const QString& text, nvforms::OleColor colour) {
    for (QString piece : text.split(QLatin1Char('\r'))) {
        piece.remove(QLatin1Char('\n'));
        if (!piece.isEmpty()) ctlMsg->AppendLine(piece, colour);
    }
}

void Terminal::onConnectionEvent(int dispid, const QVariantList& args) {
    auto text = [&args](int i) { return i < args.size() ? args[i].toString() : QString(); };
    switch (dispid) {
        case DISPID_OnNewLine: onNewLine(text(0)); break;
        case DISPID_OnSentLine: onSentLine(text(0)); break;
        case DISPID_OnNewRecord:
            onNewRecord(args.isEmpty() ? nvforms::ComRef() : args[0].value<nvforms::ComRef>());
            break;
        case DISPID_OnBroadcastMessage: onBroadcastMessage(text(0), text(1), text(2)); break;
        case DISPID_OnConnectionReset: onConnectionReset(); break;
        default: break;
    }
}

void Terminal::onNewLine(const QString& line) {
    if (isSerial()) PrintText(line, kTerminalSerialLine);
    else if (m_showCmds) PrintText(line, kTerminalNetworkLine);
}

void Terminal::onSentLine(const QString& line) {
    if (m_showSentLines && m_showCmds) PrintText(line, kTerminalSentLine);
}

void Terminal::onNewRecord(const nvforms::ComRef& object) {
    if (!m_showReports || isSerial()) return;
    nvcom::ComPtr<IDvCycleReport> report = object.as<IDvCycleReport>();
    nvcom::ComPtr<IDvDecodeReport> decode;
    if (!report || FAILED(report->get_ReportDecode(decode.put())) || !decode) return;
    if (!flagOf(decode.get(), &IDvDecodeReport::get_FormattedOutputEnabled)) return;
    nvcom::Bstr formatted;
    decode->get_DecodeDataFormatted(formatted.put());
    nvforms::OleColor colour = kTerminalFailed;
    if (flagOf(report.get(), &IDvCycleReport::get_Passed)) {
        m_recordShade = !m_recordShade;
        colour = m_recordShade ? kTerminalPassedShadeOn : kTerminalPassedShadeOff;
    }
    PrintText(nvforms::textOf(formatted.get()), colour);
}

void Terminal::onBroadcastMessage(const QString& sender, const QString& message, const QString& param) {
    if (message == QLatin1String("DEBUGMSG")) PrintText(sender + QStringLiteral(" : ") + param, kTerminalDebug);
}

void Terminal::onConnectionReset() {
    ctlMsg->Clear();
    UpdateToolbarState();
    if (isConnected()) {
        cmbCommand->setBackColor(kCommandBoxConnected);
        cmbCommand->setEnabled(true);
        cmbCommand->setText(QString());
        // Greyed, the box gave the focus to the next control of the window (the pane, which could
        // not hand it back then): back, it has the focus again, so that the keys typed into the
        // terminal reach it, whether the terminal is active now or becomes active later.
        if (QWidget* focus = window()->focusWidget(); !focus || focus == this || isAncestorOf(focus))
            cmbCommand->SetFocus();
    } else {
        cmbCommand->setText(QString::fromLatin1(kNoConnection));
        cmbCommand->setBackColor(kCommandBoxUnconnected);
        cmbCommand->setEnabled(false);
    }
}

bool Terminal::isSerial() const { return flagOf(m_conn.get(), &_ReportConnection::get_IsSerial); }
bool Terminal::isConnected() const { return flagOf(m_conn.get(), &_ReportConnection::get_IsConnected); }

// ---------------------------------------------------------------- commands

bool Terminal::sendCommand(const QString& text, LONG timeoutMs, bool typedLine) {
    if (!m_conn) return true;
    const HRESULT hr = m_conn->CommandSend(nvcom::Bstr(latin1(text)), timeoutMs);
    if (hr == S_OK) return true;
    // The refused line stays in the box to be mended, selected: keys the user typed meanwhile
    // (held while the line waited, and given to the box once the box below is answered) start
    // the next line in its place instead of running on after it.
    if (typedLine)
        if (auto* box = qobject_cast<QComboBox*>(cmbCommand->inner()); box && box->lineEdit())
            box->lineEdit()->selectAll();
    // A refusal (the camera's error status answers S_FALSE) or a failure: its description, OK
    // alone, no icon, the library's title. A line the link did not send (another command still
    // holds it) is the program's word about that camera, not the camera's: its box is titled as
    // the program's own boxes are, with the camera it is about.
    const std::string why = takeFailure().description;
    constexpr HRESULT kLinkBusy = HR(0x80040121);
    if (hr != kLinkBusy) {
        kitPrompts().MsgBox(why, nvforms::vbOKOnly);
        return false;
    }
    nvcom::Bstr camera;
    nvcom::ComPtr<IDvDevice> device;
    if (SUCCEEDED(m_conn->get_Device(device.put())) && device) device->get_Name(camera.put());
    std::string title = nvforms::programTitle();
    if (!camera.str().empty()) title = camera.str() + " - " + title;
    nvforms::MsgBox(why, nvforms::vbOKOnly | nvforms::vbExclamation, title);
    return false;
}

void Terminal::broadcast(const char* message) {
    if (m_conn) m_conn->BroadcastMessage(nvcom::Bstr(latin1(objectName())), nvcom::Bstr(message), nvcom::Bstr(""));
}

void Terminal::onCommandKeyPress(int code) { sendCommand(QString(QChar(code)), kControlCharacterTimeoutMs); }

void Terminal::onCommandEnterReleased() {
    const QString text = cmbCommand->Text();
    if (text.isEmpty()) return;
    if (!sendCommand(text, kTypedCommandTimeoutMs, true)) return;  // the text stays in the box
    const std::string typed = latin1(text);
    if (nvtext::startsWithNoCase(typed, "PHOTO")) broadcast("UPDATEPHOTO");
    if (nvtext::startsWithNoCase(typed, "RETRY")) broadcast("UPDATERETRY");
    if (nvtext::startsWithNoCase(typed, "STORE")) broadcast("UPDATERETRY");
    int found = -1;
    for (int i = 0; i < cmbCommand->ListCount() && found < 0; ++i)
        if (cmbCommand->List(i) == text) found = i;
    if (found < 0) {
        cmbCommand->AddItem(text);
        found = cmbCommand->ListCount() - 1;
    }
    cmbCommand->setListIndex(found);
    cmbCommand->setText(QString());
}

// ---------------------------------------------------------------- toolbar and user buttons

void Terminal::onToolbarClick(nvforms::Button* button) {
    const QString key = button->Key();
    const bool pressed = button->Value() == nvforms::tbrPressed;
    if (key == "internal") {
        m_showInternal = pressed;
    } else if (key == "cmds") {
        m_showCmds = pressed;
    } else if (key == "reports") {
        m_showReports = pressed;
    } else if (key == "erase") {
        ctlMsg->Clear();
    } else if (key == "user") {
        if (!m_frmUserBtns) return;
        for (int i = 0; i < kUserButtons; ++i) {
            m_frmUserBtns->TTText(i)->setText(Toolbar1->Buttons(GetBtnKey(i))->ToolTipText());
            m_frmUserBtns->Commands(i)->setText(m_userCommands[i]);
        }
        m_frmUserBtns->Show(nvforms::vbModeless);
    } else {
        for (short i = 0; i < kUserButtons; ++i)
            if (key == GetBtnKey(i)) sendCommand(m_userCommands[i], kButtonCommandTimeoutMs);
    }
}

void Terminal::UpdateToolbarState() {
    const bool serial = isSerial();
    Toolbar1->Buttons(QStringLiteral("cmds"))->setEnabled(!serial);
    Toolbar1->Buttons(QStringLiteral("reports"))->setEnabled(!serial);
    auto show = [this](const char* key, bool on) {
        Toolbar1->Buttons(QString::fromLatin1(key))->setValue(on ? nvforms::tbrPressed : nvforms::tbrUnpressed);
    };
    show("internal", m_showInternal);
    show("cmds", m_showCmds);
    show("reports", m_showReports);
}

void Terminal::EnableUserButtons() {
    for (short i = 0; i < kUserButtons; ++i) Toolbar1->Buttons(GetBtnKey(i))->setEnabled(!m_userCommands[i].isEmpty());
}

void Terminal::SaveUserButtons() {
    for (short i = 0; i < kUserButtons; ++i) {
        storeSetting(buttonKeyName(i + 1), m_userCommands[i], kTerminalButtonsSection);
        storeSetting(toolTipKeyName(i + 1), Toolbar1->Buttons(GetBtnKey(i))->ToolTipText(), kTerminalButtonsSection);
    }
}

void Terminal::LoadUserButtons() {
    // 1. older settings of the per-user settings area, taken over once
    bool tookOver = false;
    for (short i = 0; i < kUserButtons; ++i) {
        const std::string command = nvforms::GetSetting(kTerminalOldSettingsApp, kTerminalButtonsSection,
                                                        latin1(buttonKeyName(i + 1)));
        const std::string tip = nvforms::GetSetting(kTerminalOldSettingsApp, kTerminalButtonsSection,
                                                    latin1(toolTipKeyName(i + 1)));
        m_userCommands[i] = fromLatin1(command);
        Toolbar1->Buttons(GetBtnKey(i))->setToolTipText(fromLatin1(tip));
        tookOver = tookOver || !command.empty();
    }
    if (tookOver) {
        SaveUserButtons();
        if (m_settings) m_settings->FlushAllValues();
    }
    // 2. the store's
    for (short i = 0; i < kUserButtons; ++i) {
        m_userCommands[i] = setting(buttonKeyName(i + 1), QString(), kTerminalButtonsSection);
        Toolbar1->Buttons(GetBtnKey(i))->setToolTipText(setting(toolTipKeyName(i + 1), QString(), kTerminalButtonsSection));
    }
    // 3. the older section goes
    if (tookOver) nvforms::DeleteSetting(kTerminalOldSettingsApp, kTerminalButtonsSection);
    EnableUserButtons();
}

void Terminal::onUserBtnsChanged() {
    for (short i = 0; i < kUserButtons; ++i) {
        Toolbar1->Buttons(GetBtnKey(i))->setToolTipText(m_frmUserBtns->TTText(i)->Text());
        m_userCommands[i] = m_frmUserBtns->Commands(i)->Text();
    }
    EnableUserButtons();
    SaveUserButtons();
}

// ---------------------------------------------------------------- settings

QString Terminal::setting(const QString& key, const QString& defaultValue, const char* section) const {
    if (!m_settings) return defaultValue;
    nvcom::Bstr value;
    if (FAILED(m_settings->QueryAppSetting(nvcom::Bstr(latin1(key)), nvcom::Bstr(latin1(defaultValue)),
                                           nvcom::Bstr(section), value.put())))
        return defaultValue;
    return nvforms::textOf(value.get());
}

void Terminal::storeSetting(const QString& key, const QString& value, const char* section) {
    if (m_settings)
        m_settings->SetAppSetting(nvcom::Bstr(latin1(key)), nvcom::Bstr(latin1(value)), nvcom::Bstr(section));
}

namespace {
// Our own dispatch ids: 0x60030000 and up in slot order, a property's get and put sharing one.
enum TerminalMember : DISPID {
    kDispidGetBtnKey = 0x60030000,
    kDispidShowSentLines,
    kDispidResultsMode,
    kDispidShowLineCount,
    kDispidClear,
};
}  // namespace

nvforms::DispatchFacadeBuilder<Terminal> Terminal::facadeMembers() {
    using Self = Terminal;
    return std::move(nvforms::DispatchFacadeBuilder<Self>()
        .method("GetBtnKey", kDispidGetBtnKey, &Self::getBtnKeyByDispatch)
        .get("ShowSentLines", kDispidShowSentLines, &Self::ShowSentLines)
        .put("ShowSentLines", kDispidShowSentLines, &Self::setShowSentLines)
        .get("ResultsMode", kDispidResultsMode, &Self::ResultsMode)
        .put("ResultsMode", kDispidResultsMode, &Self::setResultsMode)
        .get("ShowLineCount", kDispidShowLineCount, &Self::ShowLineCount)
        .put("ShowLineCount", kDispidShowLineCount, &Self::setShowLineCount)
        .method("Clear", kDispidClear, &Self::Clear));
}

IDispatch* Terminal::dispatch() {
    if (!m_dispatch) {
        Server();  // the library that describes the facade's interface to hosts
        m_dispatch = nvforms::makeControlFacade(this, IID__Terminal);
    }
    return m_dispatch.get();
}

const nvcom::DispatchTable& TerminalMembers() {
    return nvforms::memberListOf<Terminal>().table();
}

}  // namespace zelkit
