// Forms: one instance per name loaded on first access, the loaded forms in load order, unloading
// by code, by the user and with the owner, modal nesting driven by the test hook, twips placement.
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>

#include "forms/core/twips.h"
#include "forms/form.h"
#include "forms/buttons.h"
#include "forms/core/clock.h"
#include "forms/formbuilder.h"
#include "forms/labels.h"
#include "forms/timer.h"
#include "window_testing.h"

namespace {

using namespace nvforms;
using windowtest::Events;
using nvforms::FormSpec;

Events g_log;

class LoggingForm : public Form {
protected:
    void Form_Load() override { g_log.push_back(Name().toStdString() + ".Load"); }
    void Form_Unload(int&) override { g_log.push_back(Name().toStdString() + ".Unload"); }
};

// A form whose handler waits in a nested loop (wait) and then goes on with the form unless the
// form was unloaded meanwhile.
class WaitingForm : public Form {
public:
    std::string state = "idle";
    void Handler(const std::function<void()>& wait) {
        WaitGuard guard(this);
        wait();
        if (guard.formGone()) {
            g_log.push_back(Name().toStdString() + " gone: handler returns");
            return;
        }
        state = "went on";
        g_log.push_back(Name().toStdString() + " went on");
    }
};

// A window from a table whose handlers take no guard of their own: each unloads the window, runs
// a nested loop as a wait does, and then writes into the window.
const FormSpec kUnguardedSpec{
    .name = "frmUnguarded",
    .caption = "Unguarded",
    .clientWidth = 3000,
    .clientHeight = 1500,
    .rows = {
        {.name = "cmdClose", .kind = "CommandButton", .text = "Close", .rect = {120, 120, 1400, 375}},
        {.name = "tmrPoll", .kind = "Timer", .hasRect = false, .interval = 100},
    }};

class UnguardedForm : public Form {
public:
    nvforms::CommandButton* cmdClose = nullptr;
    nvforms::TimerControl* tmrPoll = nullptr;
    std::function<void()> onWait;  // what the test checks while the handler waits
    int written = 0;

    UnguardedForm() {
        BuildForm(*this, kUnguardedSpec,
                  {{"cmdClose", "Click", &UnguardedForm::closeAndWait},
                   {"tmrPoll", "Timer", &UnguardedForm::closeAndWait},
                   {"cmdClose", &UnguardedForm::cmdClose},
                   {"tmrPoll", &UnguardedForm::tmrPoll}});
    }
    void closeAndWait() {
        Unload();
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (onWait) onWait();
        ++written;
    }
};

class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        for (const char* n : {"frmA", "frmB", "frmC", "dlgOuter", "dlgInner"}) Forms::Register<LoggingForm>(n);
    }
    void TearDown() override {
        for (Form* f : Forms::loaded()) forceClose(f);
        clearModalHandlers();
        windowtest::qtPumpUntil([] { return Forms::Count() == 0; }, 1000);
    }
    static void forceClose(Form* f) {
        QObject::disconnect(f, &Form::QueryUnload, nullptr, nullptr);
        f->Unload();
    }
    static std::vector<QString> names() {
        std::vector<QString> out;
        for (Form* f : Forms::loaded()) out.push_back(f->Name());
        return out;
    }
};

TEST_F(FormsTest, FirstAccessLoadsOnceAndUnloadGivesAFreshInstance) {
    EXPECT_EQ(Forms::find("frmA"), nullptr);
    QPointer<Form> first = Forms::get("frmA");
    EXPECT_EQ(Forms::get("frmA"), first.data());
    EXPECT_FALSE(first->isVisible());  // loaded, not shown
    EXPECT_EQ(g_log, (Events{"frmA.Load"}));
    ASSERT_TRUE(first->Unload());
    EXPECT_EQ(Forms::find("frmA"), nullptr);
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return first.isNull(); }, 5000));
    Form* second = Forms::get("frmA");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(g_log, (Events{"frmA.Load", "frmA.Unload", "frmA.Load"}));
    EXPECT_EQ(Forms::get("noSuchForm"), nullptr);
}

// A form made with LoadNew belongs to its maker: the name keeps standing for its own instance.
TEST_F(FormsTest, NewInstancesAreNeitherFoundNorHandedOutByName) {
    LoggingForm* own = Forms::LoadNew<LoggingForm>("frmA");
    LoggingForm* other = Forms::LoadNew<LoggingForm>("frmA");
    ASSERT_NE(own, nullptr);
    ASSERT_NE(other, own);
    EXPECT_EQ(g_log, (Events{"frmA.Load", "frmA.Load"}));
    EXPECT_EQ(Forms::find("frmA"), nullptr);
    Form* byName = Forms::get("frmA");
    EXPECT_NE(byName, own);
    EXPECT_NE(byName, other);
    EXPECT_EQ(names(), (std::vector<QString>{"frmA", "frmA", "frmA"}));
    ASSERT_TRUE(own->Unload());
    EXPECT_EQ(Forms::find("frmA"), byName);
    EXPECT_EQ(Forms::Count(), 2);
}

TEST_F(FormsTest, LoadedFormsKeepLoadOrder) {
    Forms::get("frmB");
    Forms::get("frmA");
    Forms::get("frmC");
    EXPECT_EQ(names(), (std::vector<QString>{"frmB", "frmA", "frmC"}));
    Forms::find("frmA")->Unload();
    Forms::get("frmA");
    EXPECT_EQ(names(), (std::vector<QString>{"frmB", "frmC", "frmA"}));
}

// Which way of closing asks with which mode, and what a cancel keeps.
TEST_F(FormsTest, QueryUnloadModeAndCancelByWayOfClosing) {
    struct Case {
        const char* how;
        std::function<void(Form& a, Form& b)> close;  // b is owned by a
        const char* asked;                             // the form whose QueryUnload is checked
        int mode;
    };
    const Case cases[] = {
        {"code", [](Form& a, Form&) { a.Unload(); }, "frmA", vbFormCode},
        {"user", [](Form& a, Form&) { a.close(); }, "frmA", vbFormControlMenu},
        {"owner", [](Form& a, Form&) { a.Unload(); }, "frmB", vbFormOwner},
    };
    for (const Case& c : cases) {
        for (int cancel : {1, 0}) {
            SCOPED_TRACE(std::string(c.how) + (cancel ? " cancelled" : " allowed"));
            Form* a = Forms::get("frmA");
            Form* b = Forms::get("frmB");
            b->Show(vbModeless, a);
            std::vector<int> modes;
            QObject::connect(Forms::find(c.asked), &Form::QueryUnload, [&, cancel](int& cl, int mode) {
                modes.push_back(mode);
                cl = cancel;
            });
            c.close(*a, *b);
            EXPECT_EQ(modes, std::vector<int>{c.mode});
            EXPECT_EQ(Forms::find(c.asked) != nullptr, cancel == 1);
            EXPECT_EQ(Forms::find("frmA") != nullptr, cancel == 1);  // a refusing owned form keeps its owner
            for (Form* f : Forms::loaded()) forceClose(f);
        }
    }
}

// A modal form whose handler opens a second modal form: each Show returns after its own form closed.
TEST_F(FormsTest, ModalFormsNestAndTheHookDrivesEach) {
    Events order;
    auto fail = [](const QString& name) { ADD_FAILURE() << "modal form left open: " << name.toStdString(); };
    onModal("dlgOuter", [&](Form& outer) {
        order.push_back("outer handler");
        EXPECT_TRUE(outer.IsModal());
        Forms::get("dlgInner")->Show(vbModal, &outer);
        order.push_back("inner returned");
        outer.Hide();
    }, 10000, fail);
    onModal("dlgInner", [&](Form& inner) {
        order.push_back("inner handler");
        inner.Unload();
    }, 10000, fail);
    Form* outer = Forms::get("dlgOuter");
    outer->Show(vbModal);
    order.push_back("outer returned");
    EXPECT_EQ(order, (Events{"outer handler", "inner handler", "inner returned", "outer returned"}));
    EXPECT_EQ(Forms::find("dlgInner"), nullptr);
    EXPECT_EQ(Forms::find("dlgOuter"), outer);  // hidden, still loaded
    EXPECT_FALSE(outer->isVisible());
    EXPECT_EQ(pendingModalHandlers(), 0);
}

TEST_F(FormsTest, AModalFormLeftOpenIsReportedAndClosed) {
    std::vector<QString> overrun;
    onModal("dlgOuter", [](Form&) {}, 100, [&](const QString& name) { overrun.push_back(name); });
    Forms::get("dlgOuter")->Show(vbModal);
    EXPECT_EQ(overrun, std::vector<QString>{"dlgOuter"});
    EXPECT_EQ(Forms::find("dlgOuter"), nullptr);
}

// Twips at the screen's scale: placement of controls and the client area.
TEST_F(FormsTest, TwipsGeometryFollowsTheScale) {
    struct Case {
        double twipsPerPixel;
        int left, top, width, height;  // twips
        QRect pixels;
    };
    const Case cases[] = {
        {15, 150, 300, 1500, 450, QRect(10, 20, 100, 30)},
        {12, 120, 240, 1200, 360, QRect(10, 20, 100, 30)},
        {15, 157, 292, 1507, 442, QRect(10, 19, 100, 29)},  // rounded to the nearest pixel
    };
    Form* f = Forms::get("frmA");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.twipsPerPixel);
        SetTwipsPerPixel(c.twipsPerPixel, c.twipsPerPixel);
        auto* l = new Label(f, "lblBox");
        l->Move(c.left, c.top, c.width, c.height);
        EXPECT_EQ(l->geometry(), c.pixels);
        EXPECT_EQ(l->Left(), PixelsToTwipsX(c.pixels.x()));
        EXPECT_EQ(l->Width(), PixelsToTwipsX(c.pixels.width()));
        f->setClientSize(3000, 1500);
        EXPECT_EQ(f->ScaleWidth(), 3000);
        EXPECT_EQ(f->ScaleHeight(), 1500);
        delete l;
    }
    SetTwipsPerPixel(kDefaultTwipsPerPixel, kDefaultTwipsPerPixel);
}

TEST_F(FormsTest, WindowStateResizeAndActivate) {
    Form* f = Forms::get("frmA");
    int resized = 0, activated = 0;
    QObject::connect(f, &Form::Resize, [&] { ++resized; });
    QObject::connect(f, &Form::Activate, [&] { ++activated; });
    f->Show();
    EXPECT_GE(activated, 1);
    const int before = resized;
    f->Move(0, 0, 6000, 4500);
    EXPECT_GT(resized, before);
    for (int state : {vbMaximized, vbMinimized, vbNormal}) {
        f->setWindowState(state);
        EXPECT_EQ(f->WindowState(), state);
    }
}

// Enter and Escape act on the window they were pressed in: a modeless window owned by another is
// that one's child for the toolkit, and its default and cancel buttons are not the owner's. Each
// row presses a key in one window of the two and names the click it sets off, or none.
TEST_F(FormsTest, EnterAndEscapePressTheButtonsOfTheirOwnWindowOnly) {
    Form* main = Forms::get("frmA");
    Form* owned = Forms::get("frmB");
    main->Show();
    owned->Show(vbModeless, main);
    ASSERT_EQ(owned->parentWidget(), main) << "the owned window is no child of its owner";
    const auto button = [](Form* f, const char* name) { return new CommandButton(f, QString::fromLatin1(name), "B"); };
    CommandButton* ok = button(owned, "cmdOK");
    CommandButton* cancel = button(owned, "cmdCancel");
    ok->setDefault(true);
    cancel->setCancel(true);
    auto* blank = new Label(main, "lblBlank");
    auto* field = new Label(owned, "lblField");
    for (CommandButton* b : {ok, cancel}) {
        b->show();
        QObject::connect(b, &CommandButton::Click, [b] { g_log.push_back(b->objectName().toStdString()); });
    }
    struct Row {
        bool inOwned;
        int key;
        Events clicks;
    };
    const Row rows[] = {{false, Qt::Key_Return, {}},
                        {false, Qt::Key_Enter, {}},
                        {false, Qt::Key_Escape, {}},
                        {true, Qt::Key_Return, {"cmdOK"}},
                        {true, Qt::Key_Escape, {"cmdCancel"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.inOwned ? "owned" : "main") + " key " + std::to_string(row.key));
        g_log.clear();
        QWidget* at = row.inOwned ? static_cast<QWidget*>(field) : blank;
        QKeyEvent k(QEvent::KeyPress, row.key, Qt::NoModifier);
        QCoreApplication::sendEvent(at, &k);
        EXPECT_EQ(g_log, row.clicks);
    }
}

// A placement set before the first show (a stored one restored at load) is the placement the
// shown window has, frame included; each later start reads back what the last one left.
TEST_F(FormsTest, APlacementSetWhileHiddenIsThePlacementOnceShown) {
    struct Case {
        const char* what;
        int left, top, width, height;
    };
    const Case cases[] = {
        {"moved and sized", 1500, 1200, 9000, 7500},
        {"at the origin", 0, 0, 4500, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int left = c.left, top = c.top, width = c.width, height = c.height;
        for (int start = 0; start < 3; ++start) {
            QPointer<Form> f = Forms::get("frmA");
            f->Move(left, top, width, height);
            EXPECT_EQ((std::vector<int>{f->Left(), f->Top(), f->Width(), f->Height()}),
                      (std::vector<int>{c.left, c.top, c.width, c.height}))
                << "hidden, start " << start;
            f->Show();
            ASSERT_TRUE(windowtest::qtPumpUntil([&] { return f->isVisible(); }, 5000));
            QCoreApplication::processEvents();
            left = f->Left(), top = f->Top(), width = f->Width(), height = f->Height();
            EXPECT_EQ((std::vector<int>{left, top, width, height}),
                      (std::vector<int>{c.left, c.top, c.width, c.height}))
                << "shown, start " << start;
            ASSERT_TRUE(f->Unload());
            ASSERT_TRUE(windowtest::qtPumpUntil([&] { return f.isNull(); }, 5000));
        }
    }
    // Set while hidden, one side at a time, and then shown: the same.
    Form* f = Forms::get("frmB");
    f->setLeft(600);
    f->setTop(450);
    f->setWidth(6000);
    f->setHeight(4500);
    f->Show();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return f->isVisible(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ((std::vector<int>{f->Left(), f->Top(), f->Width(), f->Height()}),
              (std::vector<int>{600, 450, 6000, 4500}));
}

// A form closed by the user while its own handler waits in a nested loop (a modal dialog, a
// pumping wait) stays in memory until the handler has returned; the handler sees it unloaded.
TEST_F(FormsTest, AFormClosedWhileItsHandlerWaitsIsKeptUntilTheHandlerReturns) {
    Forms::Register<WaitingForm>("frmWaiting");
    auto fail = [](const QString& name) { ADD_FAILURE() << "modal form left open: " << name.toStdString(); };
    // Closes the waiting form as the user does, then runs what a nested loop runs.
    auto closeWaiting = [] {
        if (Form* f = Forms::find("frmWaiting")) f->close();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    struct Case {
        const char* what;
        std::function<void()> wait;
    };
    const Case cases[] = {
        {"a modal dialog",
         [&] {
             onModal("dlgInner", [&](Form& dialog) {
                 closeWaiting();
                 dialog.Unload();
             }, 10000, fail);
             Forms::get("dlgInner")->Show(vbModal);
         }},
        {"a pumping wait",
         [&] {
             QTimer::singleShot(0, [&] { closeWaiting(); });
             windowtest::qtPumpUntil([] { return Forms::find("frmWaiting") == nullptr; }, 5000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_log.clear();
        QPointer<WaitingForm> f = Forms::get<WaitingForm>("frmWaiting");
        f->Show();
        f->Handler(c.wait);
        ASSERT_FALSE(g_log.empty());
        EXPECT_EQ(g_log.back(), "frmWaiting gone: handler returns");
        ASSERT_FALSE(f.isNull()) << "kept while the handler ran";
        EXPECT_FALSE(f->IsLoaded());
        EXPECT_EQ(f->state, "idle");
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return f.isNull(); }, 5000)) << "gone after it";
    }
    // Not closed: the handler goes on.
    g_log.clear();
    auto* f = Forms::get<WaitingForm>("frmWaiting");
    f->Handler([] { QCoreApplication::processEvents(); });
    EXPECT_EQ(g_log, (Events{"frmWaiting went on"}));
}

// A handler that begins after the close unloaded the form, and so after its deletion was asked
// for: a timer tick or a queued event run inside the close's own wait. Its nested loop must not
// carry the deletion out under it; the form goes once the handler has returned.
TEST_F(FormsTest, AHandlerThatBeginsAfterTheCloseKeepsTheFormUntilItReturns) {
    Forms::Register<WaitingForm>("frmWaiting");
    Forms::Register<WaitingForm>("frmOwner");
    struct Case {
        const char* what;
        bool owned;  // the waiting form is owned by another one that is unloaded with it
        std::function<void()> nestedLoop;
    };
    const Case cases[] = {
        {"a nested event loop", false,
         [] {
             QEventLoop loop;
             QTimer::singleShot(0, &loop, &QEventLoop::quit);
             loop.exec();
         }},
        {"deletions run on request", false, [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }},
        {"an owned form's handler under its owner's close", true,
         [] {
             QEventLoop loop;
             QTimer::singleShot(0, &loop, &QEventLoop::quit);
             loop.exec();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_log.clear();
        QPointer<WaitingForm> owner = c.owned ? Forms::get<WaitingForm>("frmOwner") : nullptr;
        QPointer<WaitingForm> f = Forms::get<WaitingForm>("frmWaiting");
        if (owner) {
            owner->Show();
            f->Show(vbModeless, owner);
        } else {
            f->Show();
        }
        ASSERT_TRUE((owner ? static_cast<Form*>(owner) : f.data())->Unload());
        ASSERT_FALSE(f->IsLoaded());
        bool keptDuringTheWait = false;
        f->Handler([&] {
            c.nestedLoop();
            keptDuringTheWait = !f.isNull();
        });
        EXPECT_TRUE(keptDuringTheWait);
        EXPECT_EQ(g_log, (Events{"frmWaiting gone: handler returns"}));
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return f.isNull() && owner.isNull(); }, 5000)) << "gone after it";
    }
}

// A handler the runtime calls for a window (a control's event wired by its table, a timer's tick)
// keeps the window while it runs, though it takes no guard itself.
TEST_F(FormsTest, AHandlerTheRuntimeCallsKeepsItsFormWhileItRuns) {
    ManualClock manual(0);
    setClock(&manual);
    Forms::Register<UnguardedForm>("frmUnguarded");
    struct Case {
        const char* what;
        std::function<void(UnguardedForm&)> raise;
    };
    const Case cases[] = {
        {"a wired click", [](UnguardedForm& f) { f.cmdClose->press(); }},
        {"a timer's tick", [&](UnguardedForm&) { manual.advance(100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<UnguardedForm> f = Forms::get<UnguardedForm>("frmUnguarded");
        f->Show();
        bool keptDuringTheWait = false;
        f->onWait = [&] { keptDuringTheWait = !f.isNull(); };
        c.raise(*f);
        EXPECT_TRUE(keptDuringTheWait);
        ASSERT_FALSE(f.isNull());
        EXPECT_EQ(f->written, 1);
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return f.isNull(); }, 5000)) << "gone after it";
    }
    setClock(nullptr);
}

// A handler connected by hand with ConnectGuarded keeps its form as a wired one does: as a member
// of the form, as a callable, and with a control of the form as the receiver.
TEST_F(FormsTest, AHandlerConnectedGuardedKeepsItsFormWhileItRuns) {
    Forms::Register<UnguardedForm>("frmUnguarded");
    struct Case {
        const char* what;
        std::function<void(UnguardedForm&, QObject& sender)> connect;
    };
    const Case cases[] = {
        {"a member of the form",
         [](UnguardedForm& f, QObject& sender) {
             ConnectGuarded(&sender, &QObject::objectNameChanged, &f, &UnguardedForm::closeAndWait);
         }},
        {"a callable taking the signal's argument",
         [](UnguardedForm& f, QObject& sender) {
             ConnectGuarded(&sender, &QObject::objectNameChanged, &f, [&f](const QString& text) {
                 EXPECT_EQ(text, "1");
                 f.closeAndWait();
             });
         }},
        {"a control of the form",
         [](UnguardedForm& f, QObject& sender) {
             ConnectGuarded(&sender, &QObject::objectNameChanged, f.cmdClose, [&f] { f.closeAndWait(); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No child of the form: it outlives it, as an event source of the object model does.
        QObject sender;
        QPointer<UnguardedForm> f = Forms::get<UnguardedForm>("frmUnguarded");
        f->Show();
        c.connect(*f, sender);
        bool keptDuringTheWait = false;
        f->onWait = [&] { keptDuringTheWait = !f.isNull(); };
        sender.setObjectName(QStringLiteral("1"));
        EXPECT_TRUE(keptDuringTheWait);
        ASSERT_FALSE(f.isNull());
        EXPECT_EQ(f->written, 1);
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return f.isNull(); }, 5000)) << "gone after it";
    }
}

// An unloaded form's timers start no handler, though the form waits for another handler to end.
TEST_F(FormsTest, AnUnloadedFormsTimerDoesNotTick) {
    ManualClock manual(0);
    setClock(&manual);
    Forms::Register<WaitingForm>("frmWaiting");
    QPointer<WaitingForm> f = Forms::get<WaitingForm>("frmWaiting");
    auto* timer = new TimerControl(f, "tmrRefresh", 100);
    int ticks = 0;
    QObject::connect(timer, &TimerControl::Timer, [&] { ++ticks; });
    manual.advance(100);
    EXPECT_EQ(ticks, 1);
    f->Handler([&] {
        ASSERT_TRUE(f->Unload());
        manual.advance(300);
    });
    EXPECT_EQ(ticks, 1);
    setClock(nullptr);
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return f.isNull(); }, 5000));
}

}  // namespace
