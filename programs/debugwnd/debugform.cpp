/*
 * Builds the debug message window, connects its toolbar to the message list and carries its
 * placement from one run to the next. The constructor makes the pictures, the toolbar that shows
 * them and then the list, which takes its settings from a property bag. After that, signals drive
 * the window: a click clears the list, switches logging or sets the flag that lets an important
 * message raise the window. Loading applies the stored placement, and the unload query writes it
 * back.
 */
#include "programs/debugwnd/debugform.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "msgwnd/zkmsgwnd.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/olefont.h"
#include "forms/core/twips.h"
#include "forms/imagelist.h"
#include "forms/propertybag.h"
#include "forms/toolbar.h"
#include "settingsstore/zktalreghelper.h"

namespace debugwnd {

namespace {

// At 96 dpi a pixel is 15 twips, which makes the design 791 by 521 pixels and the toolbar 22
// pixels high.
constexpr int kDesignWidth = 11865;   // twips
constexpr int kDesignHeight = 7815;   // twips
constexpr int kToolbarHeight = 330;   // twips
constexpr int kIconSize = 16;         // pixels
constexpr unsigned kEditorFontColor = 0x0003C5;

// Makes each missing folder of path (an absolute path), private to the user.
void makeFolders(const std::string& path) {
    // For "/a/b" this makes "/a" and then "/a/b": in the last round no slash is left, so substr
    // takes the whole path and the loop ends. Any error but EEXIST stops it, since the deeper
    // folders could not be made either.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
        if (slash == std::string::npos) return;
    }
}

// A small picture for a toolbar key: a glyph on a transparent ground.
void drawPicture(QPainter& p, const QString& key) {
    if (key == "delete") {
        p.setPen(QPen(QColor(200, 30, 30), 2.5));
        p.drawLine(3, 3, 13, 13);
        p.drawLine(13, 3, 3, 13);
    } else if (key == "showimportant") {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 170, 0));
        p.drawPolygon(QPolygon({QPoint(8, 1), QPoint(15, 14), QPoint(1, 14)}));
        p.setBrush(Qt::black);
        p.drawRect(7, 5, 2, 5);
        p.drawRect(7, 11, 2, 2);
    } else if (key == "Record") {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(210, 0, 0));
        p.drawEllipse(QPoint(8, 8), 6, 6);
    } else {
        // The level pictures ("L0".."L6", "lt") are kept in the list but not used by a button.
        p.setPen(Qt::darkGray);
        p.drawRect(1, 1, 13, 13);
        // The last letter tells these pictures apart: "L3" shows 3 and "lt" shows t.
        p.drawText(QRect(0, 0, kIconSize, kIconSize), Qt::AlignCenter, key.right(1));
    }
}

QPixmap picture(const QString& key) {
    return nvforms::DrawnPixmap(kIconSize, nvforms::Antialias::On, [&](QPainter& p) { drawPicture(p, key); });
}

}  // namespace

QString DebugLogPath() {
    std::string folder;
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative or empty XDG_STATE_HOME counts as unset. With HOME=/home/u the result is then
    // /home/u/.local/state/norvale/CV700.LOG.
    if (state && *state == '/') {
        folder = state;
    } else {
        // Without a home there is no folder of the user's own: no log (its error says so),
        // never one in a folder other accounts share.
        const char* home = std::getenv("HOME");
        if (!home || *home != '/') return {};
        folder = std::string(home) + "/.local/state";
    }
    folder += "/norvale";
    makeFolders(folder);
    return QString::fromStdString(folder + "/CV700.LOG");
}

frmDebug::frmDebug() {
    setObjectName(kFormName);
    setCaption(QStringLiteral("Debug Window"));
    // The system places the window: only its outer size is set.
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(nvforms::TwipsToPixelsX(kDesignWidth) - frame.width(), nvforms::TwipsToPixelsY(kDesignHeight) - frame.height());
    setWindowIcon(QIcon(picture("showimportant")));
    // Without a registered settings store the window still works; it only forgets its place.
    if (SUCCEEDED(CoCreateInstance(CLSID_CRegHelper, nullptr, CLSCTX_INPROC_SERVER, _CRegHelper::IID_,
                                   m_settings.putVoid())))
        m_settings->Create(nvcom::Bstr(kAppName));
    m_showImportant = true;
    // The images must exist before the toolbar, because buildToolbar hands m_images over and names
    // the pictures by their keys.
    buildImages();
    buildToolbar();
    setUpControl();
}

frmDebug::~frmDebug() = default;

int frmDebug::Release() {
    // The count starts at 0, so a Release without an AddRef gives -1 and unloads too. The local
    // copy keeps the return value independent of the member after Unload.
    const int count = --m_refCount;
    if (count <= 0) Unload();
    return count;
}

void frmDebug::buildImages() {
    m_images = new nvforms::ImageList(clientArea());
    m_images->setObjectName("imlToolbarIcons");
    m_images->hide();
    for (const char* key : {"delete", "showimportant", "Record", "L0", "L1", "L2", "L3", "L4", "L5", "L6", "lt"})
        m_images->ListImages().Add(0, key, picture(key));
}

void frmDebug::buildToolbar() {
    m_tbMain = new nvforms::Toolbar(clientArea());
    m_tbMain->setObjectName("tbMain");
    m_tbMain->setImageList(m_images);
    nvforms::Buttons& b = m_tbMain->Buttons();
    b.Add(0, "Delete", {}, nvforms::tbrDefault, QString("delete"))->setToolTipText("Clear all messages in the window");
    nvforms::Button* important = b.Add(0, "ShowImportant", {}, nvforms::tbrCheck, QString("showimportant"));
    important->setToolTipText("Bring to top when important message added");
    important->setValue(nvforms::tbrPressed);  // the flag is on at start
    b.Add(0, "LogOn", {}, nvforms::tbrCheck, QString("Record"))->setToolTipText("Log debug messages to " + DebugLogPath());
    connect(m_tbMain, &nvforms::Toolbar::ButtonClick, this, &frmDebug::tbMain_ButtonClick);
}

// The control's properties as the window stores them.
void frmDebug::setUpControl() {
    m_ctlMsg = new zkmsgwnd::ZkMsgWnd(clientArea(), "ctlMsg");
    nvforms::PropertyBag bag;
    // The font is one of the stored properties, so the control measures with it from its first line.
    bag.WriteProperty("Font.Name", nvcom::Variant("Lucida Console"));
    bag.WriteProperty("Font.Size", nvcom::Variant(8.25));
    bag.WriteProperty("BackColor", nvcom::Variant(LONG(0)));
    bag.WriteProperty("MsgMax", nvcom::Variant(LONG(999)));
    bag.WriteProperty("LogFilePath", nvcom::Variant(DebugLogPath().toStdString()));
    bag.WriteProperty("LogAppend", nvcom::Variant(true));
    bag.WriteProperty("LogOn", nvcom::Variant(false));
    bag.WriteProperty("AllowExternalMessageHooks", nvcom::Variant(true));
    bag.WriteProperty("EditorEnabled", nvcom::Variant(true));
    bag.WriteProperty("EditorEcho", nvcom::Variant(true));
    bag.WriteProperty("EditorFontColor", nvcom::Variant(LONG(kEditorFontColor)));
    m_ctlMsg->ReadProperties(bag);
    connect(m_ctlMsg, &zkmsgwnd::ZkMsgWnd::OnAddedImportantMsg, this, &frmDebug::ctlMsg_OnAddedImportantMsg);
    // The resize in the constructor came before the toolbar and the list existed, so they get
    // their places here.
    Form_Resize();
}

void frmDebug::Form_Resize() {
    const int bar = nvforms::TwipsToPixelsY(kToolbarHeight);
    const QSize client = clientArea()->size();
    // Both pointers are null until the constructor has built the children, hence the checks. With
    // a 22-pixel bar and a client area of 800 by 500, the list starts at y 22 and is 478 high.
    if (m_tbMain) m_tbMain->setGeometry(0, 0, client.width(), bar);
    // A window too small for the list leaves the list as it was.
    if (m_ctlMsg && client.height() - bar >= 0) m_ctlMsg->setGeometry(0, bar, client.width(), client.height() - bar);
}

void frmDebug::tbMain_ButtonClick(nvforms::Button* button) {
    // The button must already hold its new value when the click is signalled, as that value goes
    // straight into the flag or the log switch.
    const bool pressed = button->Value() == nvforms::tbrPressed;
    if (button->Key() == "Delete") {
        m_ctlMsg->MsgClearAll();
    } else if (button->Key() == "ShowImportant") {
        m_showImportant = pressed;
    } else if (button->Key() == "LogOn") {
        m_ctlMsg->setLogOn(pressed);
    }
}

void frmDebug::ctlMsg_OnAddedImportantMsg() {
    if (!m_showImportant) return;
    show();
    raise();
    activateWindow();
    repaint();
}

WorkArea frmDebug::CurrentWorkArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Position plus size gives the edges, so a panel of 40 pixels above an area 1040 high puts the
    // bottom at 1080 pixels, or 16200 twips at 96 dpi. Without a screen both edges are 0 and no
    // rectangle fits, so none is applied or saved.
    const QRect r = screen ? screen->availableGeometry() : QRect();
    return {nvforms::PixelsToTwipsX(r.x() + r.width()), nvforms::PixelsToTwipsY(r.y() + r.height())};
}

Placement frmDebug::storedPlacement() const {
    // No store and a failed query both give the default Placement, the same answer ParsePosWnd has
    // for a malformed value.
    if (!m_settings) return {};
    nvcom::Bstr value;
    if (FAILED(m_settings->QueryAppSetting(nvcom::Bstr(kPlacementValue), nvcom::Bstr(""), nvcom::Bstr(""),
                                           value.put())))
        return {};
    return ParsePosWnd(nvcom::toString(value.get()));
}

void frmDebug::Form_Load() {
    const Placement stored = storedPlacement();
    // The rectangle goes first, while the window is still normal; ShouldApplyRect refuses it in
    // any other state. For "2,1500,1500,9000,6000" the window moves to that rectangle and is then
    // maximized. A rectangle that does not fit is skipped, but the state is still set.
    if (ShouldApplyRect(WindowState(), stored, CurrentWorkArea()))
        Move(stored.left, stored.top, stored.width, stored.height);
    setWindowState(stored.state);
}

void frmDebug::Form_QueryUnload(int& Cancel, int UnloadMode) {
    (void)Cancel, (void)UnloadMode;
    savePlacement();
}

void frmDebug::savePlacement() {
    if (!m_settings) return;
    const Placement current{0, Left(), Top(), Width(), Height()};
    // The stored placement is read again because a maximized window keeps its old rectangle, not
    // its present size: after "0,1500,1500,9000,6000", closing maximized writes
    // "2,1500,1500,9000,6000". The 0 in current is only a filler, since PlacementToSave puts in
    // the real state. A minimized window or a rectangle outside the work area saves nothing, and
    // the earlier value stays.
    const std::optional<Placement> p = PlacementToSave(WindowState(), current, storedPlacement(), CurrentWorkArea());
    if (!p) return;
    m_settings->SetAppSetting(nvcom::Bstr(kPlacementValue), nvcom::Bstr(FormatPosWnd(*p)), nvcom::Bstr(""));
}

}  // namespace debugwnd
