// CFtpProgressDlg: the small window that counts the files of an FTP upload. A pop-up with a
// raised frame and no title bar, 188 x 62 dialog units: the heading, the file being sent (UTF-8; a
// long path shortened in its folders), a bar of the files sent and, below it, "Cancel", which
// asks the transfer to stop (it stops within a second or so; the button is then greyed). The
// transfer runs on a thread of its own while the program's events keep running, so the button
// works and the program's other windows stay responsive. It stands in the
// lower right corner of the screen's work area, 10 pixels from its edges, or, in a program that
// names its owner (SetFtpProgressOwner), centred over that window and kept above it, with the
// window system's border (no title bar). It never takes the focus or becomes the active window. Shown or hidden, it keeps the transfer's state; shown, it is
// painted at once, and while a file is on its way the transfer pumps it, so it repaints.
//
// The runtime registers it with the utility library when the application starts, so every
// transfer on the user-interface thread of a program with a screen makes one.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QRect>

#include <cstdint>

#include "local/ftptransfer.h"

class QFont;
class QFontMetrics;
class QLabel;
class QProgressBar;
class QPushButton;

namespace nvforms {

// A rectangle in dialog units as pixels, with the base units of font: a quarter of its average
// character width across, an eighth of its height down.
QRect DialogUnitsToPixels(const QFont& font, const QRect& dialogUnits);

// The path as it fits in width: whole when it fits, else its folders shortened in their middle so
// that the file name stays whole (a name too long alone is shortened in its middle).
QString ElidePath(const QString& path, const QFontMetrics& metrics, int width);

class CFtpProgressDlg : public QFrame, public ::CFtpProgressState {
    Q_OBJECT
public:
    // The window's resource and its controls: the bar, the heading, the file being sent.
    enum { IDD = 101, kIdCancel = 2, kIdProgress = 1000, kIdHeading = 1001, kIdFileText = 1002 };

    // owner: the window it opens over; none, the work area's corner.
    explicit CFtpProgressDlg(QWidget* owner = nullptr);

    void Open(bool show) override;
    void SetHeading(const std::string& text) override;
    void SetFileText(const std::string& path) override;
    void SetProgress(int nFiles) override;
    void StepIt() override;
    void Close() override;
    // Repaints the window, a few times a second at most; user input, timers and sockets wait.
    void Pump() override;

    QProgressBar* progressBar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void OnInitDialog();
    void paintNow();
    // Shows the state in the controls; painted at once while the window is shown.
    void showState();

    QLabel* m_heading;
    QLabel* m_fileText;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    QPointer<QWidget> m_owner;
    std::int64_t m_lastPaint = INT64_MIN / 2;  // clock time of the last paint
};

// Makes the window for a transfer on the user-interface thread of a widget application; null
// elsewhere (another thread, a program without widgets).
std::unique_ptr<::CFtpProgressState> MakeFtpProgressWindow();

// The window the progress windows of the program's transfers open over from now on (a program
// whose one window starts its uploads); null, or once that window is gone: the work area's corner.
void SetFtpProgressOwner(QWidget* owner);

}  // namespace nvforms
