// Where a window opens and that it stays on the screen: centred on the screen, or on its owner,
// when no code placed it; kept on the work area when it comes on the screen; modal and owned
// windows are dialogs to the window manager; a fixed border keeps the size code gives the window; an
// owned window placed over its owner's title, menu and top toolbar goes below them.
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include "forms/control.h"
#include "forms/core/twips.h"
#include "forms/form.h"
#include "forms/toolbar.h"
#include "window_testing.h"

namespace {

using namespace nvforms;

constexpr int kShowBudgetMs = 5000;

QRect workArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// The window with its frame, in pixels, as the form reports it.
QRect outer(const Form& f) {
    return {TwipsToPixelsX(f.Left()), TwipsToPixelsY(f.Top()), TwipsToPixelsX(f.Width()), TwipsToPixelsY(f.Height())};
}

// Two centres that differ by no more than the rounding of halves and twips.
void expectSameCentre(const QRect& a, const QRect& b, const char* what) {
    EXPECT_LE(std::abs(a.center().x() - b.center().x()), 2) << what << ": " << a.center().x() << " " << b.center().x();
    EXPECT_LE(std::abs(a.center().y() - b.center().y()), 2) << what << ": " << a.center().y() << " " << b.center().y();
}

bool dialogFrame(const QWidget& w) {
    return w.windowType() == Qt::Dialog && !w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint) &&
           !w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
}

class FormPlacement : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* n : {"frmMain", "dlgOwned", "dlgModal", "frmPlaced", "frmAway", "frmHuge", "frmFixed",
                              "frmStrip", "frmBelow"})
            Forms::Register<Form>(n);
    }
    void TearDown() override {
        clearModalHandlers();
        for (Form* f : Forms::loaded()) f->Unload();
        windowtest::qtPumpUntil([] { return Forms::Count() == 0; }, kShowBudgetMs);
    }
    // Shows the form as asked and waits until the window system has it on the screen.
    static Form* showForm(const char* name, int clientWidth, int clientHeight, QWidget* owner = nullptr) {
        Form* f = Forms::get(name);
        if (clientWidth > 0) f->setClientSize(clientWidth, clientHeight);
        f->Show(vbModeless, owner);
        EXPECT_TRUE(windowtest::qtPumpUntil(
            [f] { return f->isVisible() && f->windowHandle() && f->windowHandle()->isExposed(); }, kShowBudgetMs))
            << name;
        QCoreApplication::processEvents();
        return f;
    }
};

// A program's main window opens centred on the screen; a window shown with an owner, and a modal
// one shown without one, centred on the window that opened it; both are dialogs to the window
// manager, and the main window is not.
TEST_F(FormPlacement, AWindowNoCodePlacedOpensCentredOnTheScreenOrOverItsOwner) {
    Form* main = showForm("frmMain", 6000, 4500);
    expectSameCentre(outer(*main), workArea(), "main window on the screen");
    EXPECT_EQ(main->windowType(), Qt::Window);
    EXPECT_TRUE(main->windowFlags().testFlag(Qt::WindowMaximizeButtonHint) ||
                !main->windowFlags().testFlag(Qt::CustomizeWindowHint));

    main->Move(150, 300);  // away from the screen's centre
    QCoreApplication::processEvents();
    Form* owned = showForm("dlgOwned", 3000, 1500, main);
    expectSameCentre(outer(*owned), outer(*main), "owned window over its owner");
    EXPECT_TRUE(dialogFrame(*owned));
    owned->Unload();

    main->activateWindow();
    QCoreApplication::processEvents();
    bool ran = false;
    onModal(
        QStringLiteral("dlgModal"),
        [&](Form& d) {
            ran = true;
            windowtest::qtPumpUntil([&d] { return d.windowHandle() && d.windowHandle()->isExposed(); }, kShowBudgetMs);
            expectSameCentre(outer(d), outer(*main), "modal window over the active one");
            EXPECT_TRUE(dialogFrame(d));
            d.Unload();
        },
        kShowBudgetMs);
    Form* modal = Forms::get("dlgModal");
    modal->setClientSize(2400, 1200);
    modal->Show(vbModal);
    EXPECT_TRUE(ran);
}

// A place code gave is kept, on the screen; a window placed off the screen comes onto its work
// area when shown (as far as it fits: one larger than the area keeps its top left corner there).
TEST_F(FormPlacement, APlacedWindowKeepsItsPlaceAndEveryWindowComesOnTheScreen) {
    Form* placed = Forms::get("frmPlaced");
    placed->setClientSize(3000, 1500);
    placed->Move(300, 450);
    showForm("frmPlaced", 0, 0);
    EXPECT_EQ(placed->Left(), 300);
    EXPECT_EQ(placed->Top(), 450);

    const QRect area = workArea();
    Form* away = Forms::get("frmAway");
    away->setClientSize(3000, 1500);
    away->Move(PixelsToTwipsX(area.right() + 200), PixelsToTwipsY(area.bottom() + 300));
    showForm("frmAway", 0, 0);
    EXPECT_TRUE(area.contains(outer(*away))) << outer(*away).x() << "," << outer(*away).y();

    Form* huge = Forms::get("frmHuge");
    huge->Move(PixelsToTwipsX(-400), PixelsToTwipsY(-300), PixelsToTwipsX(area.width() + 200),
               PixelsToTwipsY(area.height() + 100));
    showForm("frmHuge", 0, 0);
    EXPECT_EQ(outer(*huge).topLeft(), area.topLeft());
}

// A full-width window owned by the main window and placed at the top of the screen (as a restored
// strip is) would cover the main window's title bar, menu bar and toolbar and, kept above it, keep
// them out of reach: it comes on the screen just below them, whether it was shown after its owner
// or before (reopened at a program's start). An owned window clear of them stays where it was put.
TEST_F(FormPlacement, AnOwnedWindowLeavesItsOwnersTitleMenuAndToolbarReachable) {
    for (const bool ownedFirst : {false, true}) {
        SCOPED_TRACE(ownedFirst ? "shown before its owner" : "shown after its owner");
        Form* main = Forms::get("frmMain");
        main->setClientSize(6000, 4500);
        main->Move(0, 0);
        main->menuBar()->addMenu(QStringLiteral("&File"));
        auto* bar = new Toolbar(main->clientArea());
        bar->setGeometry(0, 0, 400, 30);
        bar->show();
        Form* strip = Forms::get("frmStrip");
        strip->setClientSize(PixelsToTwipsX(workArea().width()), 1200);
        strip->Move(0, 0);
        if (ownedFirst) strip->Show(vbModeless, main);
        showForm("frmMain", 0, 0);
        if (!ownedFirst) showForm("frmStrip", 0, 0, main);
        const int below = bar->mapToGlobal(QPoint(0, bar->height())).y();
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return outer(*strip).top() >= below; }, kShowBudgetMs))
            << outer(*strip).top() << " " << below;
        EXPECT_EQ(outer(*strip).top(), below);
        EXPECT_EQ(outer(*strip).left(), 0);
        Form* clear = Forms::get("frmBelow");
        clear->setClientSize(3000, 1500);
        clear->Move(PixelsToTwipsX(100), PixelsToTwipsY(below + 200));
        showForm("frmBelow", 0, 0, main);
        EXPECT_EQ(outer(*clear).top(), below + 200);
        TearDown();
    }
}

// A fixed border: the window manager is told one size (so the user can neither size nor maximise
// the window), and the size code gives it is still taken.
TEST_F(FormPlacement, AFixedBorderKeepsTheSizeCodeGives) {
    Form* f = Forms::get("frmFixed");
    f->setClientSize(3000, 1500);
    f->setBorderStyle(vbFixedSingle);
    EXPECT_EQ(f->BorderStyle(), vbFixedSingle);
    showForm("frmFixed", 0, 0);
    EXPECT_EQ(f->minimumSize(), f->maximumSize());
    EXPECT_EQ(f->size(), QSize(TwipsToPixelsX(3000), TwipsToPixelsY(1500)));
    EXPECT_FALSE(f->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    f->setClientSize(4500, 2250);
    EXPECT_EQ(f->size(), QSize(TwipsToPixelsX(4500), TwipsToPixelsY(2250)));
    EXPECT_EQ(f->minimumSize(), f->maximumSize());
    f->resize(f->size() + QSize(50, 50));  // as a window manager's edge drag would ask
    EXPECT_EQ(f->size(), QSize(TwipsToPixelsX(4500), TwipsToPixelsY(2250)));
    f->setBorderStyle(vbSizable);
    EXPECT_NE(f->minimumSize(), f->maximumSize());
}

}  // namespace
