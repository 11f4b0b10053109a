#include "forms/ftpprogress.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStringDecoder>
#include <QThread>
#include <QWindow>

#include "forms/core/clock.h"
#include "forms/fontmap.h"
#include "forms/inputgate.h"

namespace nvforms {
namespace {

constexpr int kEdgeGap = 10;  // pixels between the window and the work area's right and bottom edges
constexpr std::int64_t kPumpPaintMs = 100;  // the most often a pump repaints the window
const QRect kClientDialogUnits(0, 0, 188, 62);

// The dialog's controls in its resource's order: the control's id and its place in dialog units.
struct DialogItem {
    int id;
    QRect place;
};
constexpr int kDialogItemCount = 4;
const DialogItem kDialogItems[kDialogItemCount] = {
    {CFtpProgressDlg::kIdHeading, QRect(4, 4, 180, 8)},
    {CFtpProgressDlg::kIdFileText, QRect(4, 16, 180, 8)},
    {CFtpProgressDlg::kIdProgress, QRect(4, 28, 180, 12)},
    {CFtpProgressDlg::kIdCancel, QRect(134, 44, 50, 14)},
};

// Names of the file system come as UTF-8; bytes that are not UTF-8 show as Latin-1.
QString fromBytes(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

int mulDiv(int a, int b, int c) { return static_cast<int>((static_cast<long long>(a) * b * 2 + c) / (2 * c)); }

}  // namespace

QRect DialogUnitsToPixels(const QFont& font, const QRect& du) {
    const QFontMetrics fm(font);
    // The average width of the fifty-two letters, rounded, as the dialog manager measures it.
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (letters / 26 + 1) / 2;
    const int baseY = fm.height();
    return QRect(mulDiv(du.x(), baseX, 4), mulDiv(du.y(), baseY, 8), mulDiv(du.width(), baseX, 4),
                 mulDiv(du.height(), baseY, 8));
}

CFtpProgressDlg::CFtpProgressDlg(QWidget* owner)
    // A pop-up of the tool-tip kind is never activated: the window manager does not give it the
    // focus, and the application does not make it its active window. Over an owner it is that
    // window's tool window instead, framed by the window manager without a title bar; it is no
    // child of the owner, since the transfer owns it.
    : QFrame(nullptr, (owner ? Qt::Tool | Qt::CustomizeWindowHint : Qt::ToolTip | Qt::FramelessWindowHint) |
                          Qt::WindowDoesNotAcceptFocus),
      m_heading(new QLabel(QStringLiteral("Copy Information"), this)),
      m_fileText(new QLabel(QStringLiteral("Copy Information"), this)),
      m_bar(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_owner(owner ? owner->window() : nullptr) {
    setObjectName(QStringLiteral("CFtpProgressDlg"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setFrameStyle(QFrame::WinPanel | QFrame::Raised);
    setFont(MapFont(QStringLiteral("MS Sans Serif"), 8));
    m_bar->setTextVisible(false);
    const int frame = frameWidth();
    const QPoint inside(frame, frame);
    resize(DialogUnitsToPixels(font(), kClientDialogUnits).size() + QSize(2 * frame, 2 * frame));
    QWidget* const controls[kDialogItemCount] = {m_heading, m_fileText, m_bar, m_cancel};
    for (int i = 0; i < kDialogItemCount; ++i) {
        controls[i]->setObjectName(QString::number(kDialogItems[i].id));
        controls[i]->setGeometry(DialogUnitsToPixels(font(), kDialogItems[i].place).translated(inside));
        controls[i]->setFocusPolicy(Qt::NoFocus);
    }
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] {
        RequestCancel();
        m_cancel->setEnabled(false);
    });
    // Its Cancel is for use while the transfer waits.
    SetTakesInputWhileBusy(this);
    OnInitDialog();
}

void CFtpProgressDlg::OnInitDialog() {
    showState();  // the texts are empty and the range 0-100 at 0 until the transfer sets them
    if (m_owner) {
        winId();  // the native window, to be kept above the owner's
        if (QWindow* own = windowHandle()) own->setTransientParent(m_owner->windowHandle());
        // Client on client: neither frame is known before the window manager has drawn it.
        QRect place = rect();
        place.moveCenter(m_owner->geometry().center());
        setGeometry(place);
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect work = screen->availableGeometry();
    move(work.x() + work.width() - kEdgeGap - width(), work.y() + work.height() - kEdgeGap - height());
}

void CFtpProgressDlg::Open(bool show) {
    CFtpProgressState::Open(show);
    m_cancel->setEnabled(true);
    if (show) {
        QFrame::show();
        paintNow();
    }
    showState();
}

void CFtpProgressDlg::SetHeading(const std::string& text) {
    CFtpProgressState::SetHeading(text);
    showState();
}

void CFtpProgressDlg::SetFileText(const std::string& path) {
    CFtpProgressState::SetFileText(path);
    showState();
}

void CFtpProgressDlg::SetProgress(int nFiles) {
    CFtpProgressState::SetProgress(nFiles);
    showState();
}

void CFtpProgressDlg::StepIt() {
    CFtpProgressState::StepIt();
    showState();
}

void CFtpProgressDlg::Close() {
    CFtpProgressState::Close();
    hide();
}

void CFtpProgressDlg::Pump() {
    // The transfer calls this many times a second; a few paints a second keep the window whole.
    if (!isVisible() || clock().now() - m_lastPaint < kPumpPaintMs) return;
    paintNow();
}

void CFtpProgressDlg::paintNow() {
    // The window system's news (the window shown, uncovered, moved) and what is posted, but no
    // user input, no timers and no sockets: nothing of the program runs inside the transfer. Input
    // that reaches a window all the same (posted to it) waits for the transfer as in its waits.
    const BusyScope busy;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::X11ExcludeTimers);
    repaint();
}

QString ElidePath(const QString& path, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(path) <= width) return path;
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString tail = path.mid(slash);  // the separator and the name
    const int room = width - metrics.horizontalAdvance(tail);
    // The folders give way first, in their middle; a name too long alone is cut in its middle.
    if (slash <= 0 || room < metrics.horizontalAdvance(QStringLiteral("\u2026")))
        return metrics.elidedText(path.mid(slash + 1), Qt::ElideMiddle, width);
    return metrics.elidedText(path.left(slash), Qt::ElideMiddle, room) + tail;
}

void CFtpProgressDlg::showState() {
    m_heading->setText(fromBytes(Heading()));
    const QString file = fromBytes(FileText());
    m_fileText->setText(ElidePath(file, m_fileText->fontMetrics(), m_fileText->width()));
    m_fileText->setToolTip(file);
    m_bar->setRange(RangeMin(), RangeMax());
    m_bar->setValue(Position());
    if (isVisible()) repaint();
}

void CFtpProgressDlg::paintEvent(QPaintEvent* e) {
    m_lastPaint = clock().now();
    QFrame::paintEvent(e);
}

namespace {
QPointer<QWidget>& ftpProgressOwner() {
    static QPointer<QWidget> owner;
    return owner;
}
}  // namespace

void SetFtpProgressOwner(QWidget* owner) { ftpProgressOwner() = owner; }

std::unique_ptr<::CFtpProgressState> MakeFtpProgressWindow() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) return nullptr;
    return std::make_unique<CFtpProgressDlg>(ftpProgressOwner().data());
}

namespace {
// A program with widgets shows the FTP upload's progress window from its start.
void RegisterFtpProgressWindow() { SetFtpProgressDlgFactory(&MakeFtpProgressWindow); }
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(RegisterFtpProgressWindow)

}  // namespace nvforms
