// The FTP upload's progress window: made by the transfer on the user-interface thread, placed in
// the lower right corner of the work area (or over the window a program names), counting the
// files, never active, gone afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/fontmap.h"
#include "forms/ftpprogress.h"
#include "forms/tests/forms_testing.h"
#include "forms/tests/window_testing.h"
#include "testsupport/ftpserver.h"
#include "testsupport/testsupport.h"

namespace {

using testsupport::FtpServer;
using testsupport::TempDir;

constexpr const char* kHost = "127.0.0.7";

// The progress window on the screen, if there is one.
QWidget* progressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "CFtpProgressDlg") return w;
    return nullptr;
}

// What the window shows as each step of the transfer reaches the follower.
class WindowWatcher : public ::CFtpProgressDlg {
public:
    std::vector<std::string> seen;
    bool everActive = false;
    QRect geometry;

    void Open(bool) override { look("open"); }
    void SetHeading(const std::string&) override { look("heading"); }
    void SetFileText(const std::string&) override { look("file"); }
    void SetProgress(int) override { look("progress"); }
    void StepIt() override { look("step"); }
    void Close() override { look("close"); }

private:
    void look(const char* what) {
        QWidget* w = progressWindow();
        if (!w) {
            seen.push_back(std::string(what) + ": none");
            return;
        }
        const auto* bar = w->findChild<QProgressBar*>(QString::number(nvforms::CFtpProgressDlg::kIdProgress));
        const auto* heading = w->findChild<QLabel*>(QString::number(nvforms::CFtpProgressDlg::kIdHeading));
        everActive = everActive || QApplication::activeWindow() == w || w->hasFocus();
        geometry = w->frameGeometry();
        seen.push_back(std::string(what) + ": " + (w->isVisible() ? "shown " : "hidden ") +
                       std::to_string(bar->value()) + "/" + std::to_string(bar->maximum()) + " " +
                       heading->text().toStdString());
    }
};

std::string shown(bool show) { return show ? "shown " : "hidden "; }

// Three files uploaded with the window shown and hidden, and a transfer whose second file fails.
TEST(FtpProgressWindow, CountsTheFilesOfATransfer) {
    if (!FtpServer::Available()) GTEST_SKIP() << "pyftpdlib is not installed";
    TempDir dir;
    const std::string root = dir.file("server");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    FtpServer server;
    ASSERT_TRUE(server.Start(dir, kHost, root, "target", "plumwick"));
    for (const char* name : {"one.bin", "two.bin", "three.bin"})
        testsupport::writeFile(dir.file(name), std::string(20000, name[1]));
    const std::string heading = std::string("Copying files to ") + kHost + "...";

    const struct {
        const char* what;
        int show;
        bool secondMissing;
        long result;
    } cases[] = {{"shown", 1, false, 0}, {"hidden", 0, false, 0}, {"second file fails", 1, true, E_FAIL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.secondMissing) {
            ASSERT_EQ(unlink(dir.file("two.bin").c_str()), 0);
        }
        CFtpTransfer ftp;
        for (const char* name : {"one.bin", "two.bin", "three.bin"})
            ASSERT_EQ(ftp.FileListAdd(dir.file(name).c_str()), 0);
        WindowWatcher watcher;
        ftp.SetProgressDialog(&watcher);
        ASSERT_EQ(ftp.Connect(kHost, "target", "plumwick", server.port()), 0);
        ASSERT_EQ(progressWindow(), nullptr);
        EXPECT_EQ(ftp.TransferFiles("/", c.show), c.result);

        const std::string s = shown(c.show != 0);
        std::vector<std::string> expect = {"open: " + s + "0/100 ", "progress: " + s + "0/3 ",
                                           "heading: " + s + "0/3 " + heading};
        const int sent = c.secondMissing ? 1 : 3;
        for (int i = 0; i < sent; ++i) {
            expect.push_back("file: " + s + std::to_string(i) + "/3 " + heading);
            expect.push_back("step: " + s + std::to_string(i + 1) + "/3 " + heading);
        }
        if (c.secondMissing) expect.push_back("file: " + s + "1/3 " + heading);
        expect.push_back("close: hidden " + std::to_string(sent) + "/3 " + heading);
        EXPECT_EQ(watcher.seen, expect);
        EXPECT_FALSE(watcher.everActive);
        EXPECT_EQ(progressWindow(), nullptr);  // destroyed at the end of the transfer
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(watcher.geometry.right(), work.right() - 10);
        EXPECT_EQ(watcher.geometry.bottom(), work.bottom() - 10);
    }
}

// The window as it looks one file into three: its size in dialog units, the texts and a bar
// filled to a third.
TEST(FtpProgressWindow, LayoutAndBar) {
    nvforms::CFtpProgressDlg dlg;
    const QFont font = nvforms::MapFont("MS Sans Serif", 8);
    const QRect client = nvforms::DialogUnitsToPixels(font, QRect(0, 0, 188, 62));
    const int frame = dlg.frameWidth();
    EXPECT_EQ(dlg.size(), client.size() + QSize(2 * frame, 2 * frame));
    EXPECT_EQ(dlg.focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(dlg.testAttribute(Qt::WA_ShowWithoutActivating));
    // Before the transfer sets them: empty texts, range 0-100 at 0, hidden.
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.progressBar()->maximum(), 100);
    EXPECT_EQ(dlg.findChild<QLabel*>("1001")->text(), "");

    dlg.Open(true);
    dlg.SetProgress(3);
    dlg.SetHeading("Copying files to 127.0.0.7...");
    dlg.SetFileText("/tmp/files/one.bin");
    dlg.StepIt();
    EXPECT_EQ(dlg.findChild<QLabel*>("1002")->text(), "/tmp/files/one.bin");
    EXPECT_EQ(dlg.findChild<QLabel*>("1002")->geometry(),
              nvforms::DialogUnitsToPixels(font, QRect(4, 16, 180, 8)).translated(frame, frame));
    const QRect bar = nvforms::DialogUnitsToPixels(font, QRect(4, 28, 180, 12)).translated(frame, frame);
    EXPECT_EQ(dlg.progressBar()->geometry(), bar);

    const QImage img = formstest::shot(&dlg, "ftpprogress.png");
    const QColor fill = dlg.palette().color(QPalette::Highlight);
    const int y = bar.center().y();
    // Filled over the first third, empty over the last.
    EXPECT_TRUE(formstest::anyPixelNear(img, QRect(bar.left() + bar.width() / 6, y - 1, 3, 3), fill, 40));
    EXPECT_FALSE(formstest::anyPixelNear(img, QRect(bar.left() + bar.width() * 5 / 6, y - 1, 3, 3), fill, 40));
    // The heading's text is drawn in the top line, the file's in the second.
    const QColor text = dlg.palette().color(QPalette::WindowText);
    EXPECT_TRUE(formstest::anyPixelNear(img, nvforms::DialogUnitsToPixels(font, QRect(4, 4, 60, 8)).translated(frame, frame),
                                        text, 60));
    EXPECT_TRUE(formstest::anyPixelNear(img, nvforms::DialogUnitsToPixels(font, QRect(4, 16, 40, 8)).translated(frame, frame),
                                        text, 60));

    // Below the bar, "Cancel" asks the transfer to stop, once; the next transfer starts afresh.
    QPushButton* cancel = dlg.cancelButton();
    EXPECT_EQ(cancel->objectName(), "2");
    EXPECT_EQ(cancel->text(), "Cancel");
    EXPECT_EQ(cancel->geometry(), nvforms::DialogUnitsToPixels(font, QRect(134, 44, 50, 14)).translated(frame, frame));
    EXPECT_FALSE(dlg.CancelRequested());
    cancel->click();
    EXPECT_TRUE(dlg.CancelRequested());
    EXPECT_FALSE(cancel->isEnabled());
    dlg.Open(true);
    EXPECT_FALSE(dlg.CancelRequested());
    EXPECT_TRUE(cancel->isEnabled());
}

// A program that names the window's owner gets it centred over that window, as a tool window kept
// above it, framed by the window manager without a title bar; once the owner is gone, the corner.
TEST(FtpProgressWindow, OverItsOwnerWhenTheProgramNamesOne) {
    auto* owner = new QWidget;
    owner->setWindowTitle(QStringLiteral("owner"));
    owner->setGeometry(100, 80, 640, 400);
    owner->show();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return owner->isVisible(); }, 5000));
    nvforms::SetFtpProgressOwner(owner);
    {
        std::unique_ptr<::CFtpProgressState> made = nvforms::MakeFtpProgressWindow();
        auto* dlg = dynamic_cast<nvforms::CFtpProgressDlg*>(made.get());
        ASSERT_NE(dlg, nullptr);
        dlg->Open(true);
        dlg->SetProgress(2);
        dlg->SetHeading("Copying files to 127.0.0.2...");
        dlg->SetFileText("/tmp/firmware/kernel.bin");
        EXPECT_EQ(dlg->geometry().center(), owner->geometry().center());
        const Qt::WindowFlags flags = dlg->windowFlags();
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
        EXPECT_FALSE(flags & (Qt::FramelessWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint));
        ASSERT_NE(dlg->windowHandle(), nullptr);
        EXPECT_EQ(dlg->windowHandle()->transientParent(), owner->windowHandle());
        EXPECT_EQ(dlg->parentWidget(), nullptr) << "the transfer owns it, not the owner";
        // Never given the focus (the window manager honours these; the offscreen platform activates
        // every window but a tool tip).
        EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
        EXPECT_TRUE(dlg->testAttribute(Qt::WA_ShowWithoutActivating));
        formstest::shot(dlg, "ftpprogress_owned.png");
    }
    delete owner;
    std::unique_ptr<::CFtpProgressState> made = nvforms::MakeFtpProgressWindow();
    auto* dlg = dynamic_cast<nvforms::CFtpProgressDlg*>(made.get());
    ASSERT_NE(dlg, nullptr);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(dlg->frameGeometry().bottomRight(), work.bottomRight() - QPoint(10, 10));
    EXPECT_EQ(dlg->windowFlags() & Qt::WindowType_Mask, Qt::ToolTip);
    nvforms::SetFtpProgressOwner(nullptr);
}

// A pump repaints the window a few times a second at most; timers (and so the program's own
// work) wait until the transfer is over.
TEST(FtpProgressWindow, PumpRepaintsWithoutRunningTimers) {
    windowtest::ClockScope time;
    nvforms::CFtpProgressDlg dlg;
    dlg.Open(true);
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    dlg.progressBar()->installEventFilter(&counter);
    bool timerRan = false;
    QTimer timer;  // a real timer (one of no time would be a posted call)
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { timerRan = true; });
    timer.start(1);
    QElapsedTimer due;  // the timer falls due before the pumps, without events running meanwhile
    due.start();
    while (timer.remainingTime() > 0 && due.elapsed() < 5000) {
    }
    time.clock().advance(50);
    dlg.Pump();
    EXPECT_EQ(counter.paints, 0);  // painted by Open just now
    time.clock().advance(60);
    dlg.Pump();
    EXPECT_EQ(counter.paints, 1);
    dlg.Pump();
    EXPECT_EQ(counter.paints, 1);
    EXPECT_FALSE(timerRan);
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return timerRan; }, 5000));  // the timer runs afterwards
}

}  // namespace

// File names show as typed (UTF-8), and a path too long for the line keeps its file name whole:
// the folders give way in their middle.
TEST(FtpProgressWindow, FileNamesAsTypedAndLongPathsKeepTheName) {
    nvforms::CFtpProgressDlg dlg;
    dlg.Open(true);
    auto* line = dlg.findChild<QLabel*>("1002");
    ASSERT_NE(line, nullptr);
    dlg.SetFileText("\xC3\xBCn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9-f\xC3\xB6lder/x.bin");
    EXPECT_EQ(line->text(), QStringLiteral("ünïcödé-földer/x.bin"));
    dlg.SetFileText("caf\xE9.bin");  // not UTF-8: the bytes as Latin-1
    EXPECT_EQ(line->text(), QStringLiteral("café.bin"));

    const std::string folders = "/home/user/a folder with a rather long name/another folder deep below it/images";
    dlg.SetFileText(folders + "/part-0042.bin");
    const QString shownText = line->text();
    EXPECT_LE(line->fontMetrics().horizontalAdvance(shownText), line->width());
    EXPECT_TRUE(shownText.endsWith(QStringLiteral("/part-0042.bin"))) << shownText.toStdString();
    EXPECT_TRUE(shownText.startsWith(QStringLiteral("/home"))) << shownText.toStdString();
    EXPECT_TRUE(shownText.contains(QChar(0x2026))) << shownText.toStdString();
    formstest::shot(&dlg, "ftpprogress_longpath.png");

    struct Case {
        const char* what;
        QString path;
        int width;
        QString expected;  // empty: checked by the rules below
    };
    const QFontMetrics fm(line->font());
    const QString longName = QString(60, QLatin1Char('n')) + QStringLiteral(".bin");
    const Case cases[] = {
        {"fits", QStringLiteral("C:\\data\\x.bin"), 1000, QStringLiteral("C:\\data\\x.bin")},
        {"backslashes", QStringLiteral("C:\\data\\some long folder\\another one\\x.bin"),
         fm.horizontalAdvance(QStringLiteral("C:\\data\\some\\x.bin")), {}},
        {"a name longer than the line", QStringLiteral("/data/") + longName, fm.horizontalAdvance(QStringLiteral("nnnnnnnnnn")), {}},
    };
    for (const Case& k : cases) {
        const QString got = nvforms::ElidePath(k.path, fm, k.width);
        if (!k.expected.isEmpty()) {
            EXPECT_EQ(got, k.expected) << k.what;
            continue;
        }
        EXPECT_LE(fm.horizontalAdvance(got), k.width) << k.what << ": " << got.toStdString();
        EXPECT_TRUE(got.contains(QChar(0x2026))) << k.what << ": " << got.toStdString();
    }
    EXPECT_TRUE(nvforms::ElidePath(cases[1].path, fm, cases[1].width).endsWith(QStringLiteral("\\x.bin")));
}
