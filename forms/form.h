// Forms: top-level windows with one instance per name. A form loads on first access (its Load
// handler runs then), stays loaded while hidden, and is gone after Unload; the next access to the
// name loads a fresh instance. Forms keeps the loaded forms in load order.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

class QEventLoop;
class QMenuBar;
class QVBoxLayout;

namespace nvforms {

class Control;
class CommandButton;

enum FormShowConstants { vbModeless = 0, vbModal = 1 };
// Why a form is asked to unload.
enum QueryUnloadConstants {
    vbFormControlMenu = 0,  // the user closes the window
    vbFormCode = 1,         // code unloads it
    vbAppWindows = 2,
    vbAppTaskManager = 3,
    vbFormMDIForm = 4,
    vbFormOwner = 5,  // its owner unloads
};
enum FormWindowStateConstants { vbNormal = 0, vbMinimized = 1, vbMaximized = 2 };
// Where a window opens when nothing placed it: where the window system puts it (manual), or centred
// on its owner (or, without one, on the screen).
enum StartUpPositionConstants { vbStartUpManual = 0, vbStartUpOwner = 1, vbStartUpWindowsDefault = 3 };
// A window's border: sizable (the default), or fixed (the user cannot size it; code still can).
// The fixed single border is 1, as a control's (vbFixedSingle).
enum FormBorderStyleConstants { vbSizable = 2, vbFixedDouble = 3 };

class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    QString Name() const { return objectName(); }
    // Where controls placed on the form go: the area below the menu bar.
    QWidget* clientArea() const { return m_client; }
    // The menu bar, made on first use.
    QMenuBar* menuBar();

    QString Caption() const { return windowTitle(); }
    void setCaption(const QString& text) { setWindowTitle(text); }
    int WindowState() const;
    void setWindowState(int state);  // vbNormal, vbMinimized, vbMaximized

    // Outer placement in twips: the window with its frame. A window manager frames a window only
    // once it is on the screen, so a placement set before then is kept as asked (and read back as
    // asked) and given to the window and its frame as soon as the window is first exposed, when the
    // frame is known. So a stored placement comes back the same over any number of starts, with a
    // window manager's frame or without one.
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void setLeft(int twips);
    void setTop(int twips);
    void setWidth(int twips);
    void setHeight(int twips);
    void Move(int left, int top, int width = -1, int height = -1);
    // The client area in twips.
    int ScaleWidth() const;
    int ScaleHeight() const;
    // Sizes the window so that its client area has this size in twips (a layout's design size).
    void setClientSize(int widthTwips, int heightTwips);

    // Where the window first opens when no code placed it: vbStartUpOwner and
    // vbStartUpWindowsDefault (the default) centre it on its owner (a modal window without one: on
    // the window that was active), and a window without an owner on the screen; vbStartUpManual
    // leaves it to the window system.
    int StartUpPosition() const { return m_startUpPosition; }
    void setStartUpPosition(int where) { m_startUpPosition = where; }

    // vbSizable (the default), vbFixedSingle or vbFixedDouble: a window with a fixed border keeps
    // the size code gives it, and the user cannot size or maximise it.
    int BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style);

    // Modeless (optionally owned: it stays above its owner and unloads with it) or modal: returns
    // when the form is hidden or unloaded; modal forms nest. A window given an owner keeps the
    // place code gave it. A window shown modally or with an owner is a dialog to the window
    // manager: no minimise or maximise button. Every window is kept on the screen's work area
    // when it comes on the screen and when it is restored from minimised or maximised.
    void Show(int modal = vbModeless, QWidget* owner = nullptr);
    void Hide();
    // Unloads as code does (QueryUnload with vbFormCode); false when a handler cancels.
    bool Unload();
    // Closes the window as the window system's close box does, for a request from outside the
    // program to end it (a termination signal): while the program waits the close is held until
    // the wait is over, as a user's is, and QueryUnload sees vbAppTaskManager, so a form that asks
    // the user before a close of its close box can go without asking.
    void CloseFromOutside();
    bool IsLoaded() const { return m_loaded; }
    // Unloaded and waiting to be destroyed: its timers no longer tick (see WaitGuard).
    bool Unloaded() const { return m_deletePending; }
    // Made by Forms::LoadNew: its name does not stand for it.
    bool separateInstance() const { return m_separate; }
    // Whether the form is shown modally right now.
    bool IsModal() const { return m_modalLoop != nullptr; }

    // On: the form's KeyDown, KeyPress and KeyUp see every key of its controls before the control
    // does (Ctrl+Tab among them), and a handler that sets the key to 0 keeps it from the control.
    bool KeyPreview() const { return m_keyPreview; }
    void setKeyPreview(bool on);

    // The picture drawn at the top left of the client area, under the controls (null: none).
    QImage Picture() const { return m_picture; }
    void setPicture(const QImage& picture);

    // The control that had the focus last on this form.
    Control* ActiveControl() const;
    // The Validate of the active control before a button's click; false when it cancels (the
    // focus then stays where it is and the click does not happen).
    bool validateBeforeClick(CommandButton* button);

    template <class T>
    T* control(const QString& name) const {
        return findChild<T*>(name);
    }

signals:
    void QueryUnload(int& Cancel, int UnloadMode);
    void Resize();
    void Activate();
    // With KeyPreview on: the keys of the form's controls, before the control sees them.
    void KeyDown(int& KeyCode, int Shift);
    void KeyPress(int& KeyAscii);
    void KeyUp(int& KeyCode, int Shift);

protected:
    // Handlers of a form class.
    virtual void Form_Load() {}
    virtual void Form_QueryUnload(int& Cancel, int UnloadMode) { (void)Cancel, (void)UnloadMode; }
    virtual void Form_Unload(int& Cancel) { (void)Cancel; }
    virtual void Form_Resize() {}
    virtual void Form_Activate() {}
    virtual void Form_KeyDown(int& KeyCode, int Shift) { (void)KeyCode, (void)Shift; }
    virtual void Form_KeyPress(int& KeyAscii) { (void)KeyAscii; }
    virtual void Form_KeyUp(int& KeyCode, int Shift) { (void)KeyCode, (void)Shift; }

    bool event(QEvent* e) override;
    void setVisible(bool visible) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    friend Form* loadForm(const QString& name);
    friend Form* loadInstance(Form* f, const QString& name, bool separate);
    friend void noteFocusChange(QWidget* old, QWidget* now);
    friend void forceUnload(Form* f);
    friend class WaitGuard;

    bool unloadWith(int mode);
    void finishUnload();
    void deleteWhenFree();
    void deleteWhenFreeWithOwners();
    bool inUse() const;
    void raiseActivate();
    CommandButton* buttonFor(bool wantDefault) const;
    void runModal();
    int menuBarHeight() const;
    QRect outerPixels() const;
    void applyPendingOuter();
    void placeOuter(QPoint pos, std::optional<QSize> size);
    std::optional<QSize> pendingSize() const;
    void watchExposure();
    bool previewKey(QObject* receiver, QKeyEvent* e);
    void takeOwner(QWidget* owner);
    void centreOn(QWidget* owner);
    void centreOnScreen();
    void prepareFirstShow(bool modal, QWidget* owner);
    void applyFrameKind(bool dialog);
    void keepOnScreen();
    void keepOwnedAbove();
    int topBandBottom() const;
    QPoint topReachableSpot(const QRect& outer) const;
    void keepTopReachable();
    bool fixedBorder() const;
    void sizeFromCode(const std::function<void()>& body);

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_client = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QPointer<Control> m_active;
    QEventLoop* m_modalLoop = nullptr;
    bool m_loaded = false;
    bool m_separate = false;
    bool m_closing = false;
    bool m_closeFromOutside = false;  // the close on its way ends the program on a request from outside
    bool m_deletePending = false;  // unloaded while its modal loop or a waiting handler runs
    int m_waitingHandlers = 0;
    bool m_deletionHeld = false;  // a deletion came while a handler still ran, and waits for it
    bool m_validating = false;
    // The outer position and size (pixels) set while the window had no frame yet; empty once
    // applied. A size is kept only when one was asked for: a move alone keeps the window's size.
    std::optional<QPoint> m_pendingPos;
    std::optional<QSize> m_pendingSize;
    QSize m_pendingClientSize;  // the client size set with m_pendingSize
    bool m_keyPreview = false;
    int m_startUpPosition = vbStartUpWindowsDefault;
    int m_borderStyle = vbSizable;
    bool m_shownBefore = false;
    bool m_shownBeforeOwner = false;  // shown owned by a window that was not on the screen yet
    int m_frameKind = 0;  // the window manager's frame last asked for: 0 a window, 1 a dialog, 2 fixed
    QImage m_picture;
};

// Held by a handler of a form while it may wait in a nested loop (a message box, a modal dialog,
// a command that pumps): a form unloaded meanwhile stays in memory until every such handler has
// returned, and formGone() tells the handler to return at once instead of going on with a form
// that is no longer there.
//
// The rule that keeps every handler safe, whatever its order against the close:
// - A form is destroyed only while no guarded handler and no modal loop of its own, or of a form
//   it owns, is running. That holds also for a handler that began after the close had unloaded
//   the form and asked for its deletion (a timer tick or a queued event run inside the close's
//   own wait): the deletion asked for earlier is held back and asked again once the last guard
//   goes, since a nested loop may otherwise carry it out under the handler.
// - Every handler the runtime calls for a form (a control's event wired by the form's table, a
//   timer's tick) holds such a guard while it runs, so this holds for handlers that never take
//   one themselves; a handler connected by hand that may wait is connected with ConnectGuarded
//   (below), which holds the guard for it the same way, or takes a guard itself.
// - An unloaded form's timers do not tick, so no new handler of it starts at all.
// So anything a handler writes into its form after a wait (a flag, a counter, the destructor of a
// scope object made after the guard) lands in a form that is still in memory; the handler still
// checks formGone() before it goes on with work that needs the window.
//
//     nvforms::WaitGuard guard(this);
//     MsgBox("...");
//     if (guard.formGone()) return;
class WaitGuard {
public:
    explicit WaitGuard(Form* form);
    ~WaitGuard();
    WaitGuard(const WaitGuard&) = delete;
    WaitGuard& operator=(const WaitGuard&) = delete;
    // The form was unloaded (or destroyed) since the guard was taken.
    bool formGone() const { return !m_form || !m_form->IsLoaded(); }

private:
    QPointer<Form> m_form;
};

// The form an object belongs to: itself when it is one, else the nearest form among its parents;
// nullptr for an object of no form.
Form* FormOf(QObject* object);

// Connects a handler by hand as the form's table wires one: while it runs, the form of receiver
// (the receiver itself, or the form it sits on when the handler runs) stays in memory. slot is a
// member of receiver's class or a callable; it is given the signal's arguments it takes.
template <class Sender, class Signal, class Receiver, class Slot>
QMetaObject::Connection ConnectGuarded(const Sender* sender, Signal signal, Receiver* receiver, Slot slot,
                                       Qt::ConnectionType type = Qt::AutoConnection) {
    auto guarded = [receiver, slot](auto&&... args)
        requires(std::is_member_function_pointer_v<Slot> ? std::is_invocable_v<Slot, Receiver*, decltype(args)...>
                                                         : std::is_invocable_v<const Slot&, decltype(args)...>)
    {
        const WaitGuard guard(FormOf(receiver));
        if constexpr (std::is_member_function_pointer_v<Slot>)
            std::invoke(slot, receiver, std::forward<decltype(args)>(args)...);
        else
            std::invoke(slot, std::forward<decltype(args)>(args)...);
    };
    return QObject::connect(sender, signal, receiver, std::move(guarded), type);
}

namespace Forms {
using Factory = std::function<Form*()>;
// Tells the runtime how to make the form of a name.
void Register(const QString& name, Factory make);
template <class T>
void Register(const QString& name) {
    Register(name, [] { return new T(); });
}
bool IsRegistered(const QString& name);
// The loaded form of that name, loaded first when it is not (nullptr for an unknown name).
Form* get(const QString& name);
template <class T>
T* get(const QString& name) {
    if (!IsRegistered(name)) Register<T>(name);
    return dynamic_cast<T*>(get(name));
}
// The loaded form of that name without loading it.
Form* find(const QString& name);
// A new instance of a form class, loaded under name (its Load handler runs), for the code that
// made it alone: get and find never hand it out, loaded lists it. Each call makes another one.
Form* LoadNew(const QString& name, Factory make);
template <class T>
T* LoadNew(const QString& name) {
    return static_cast<T*>(LoadNew(name, [] { return new T(); }));
}
// Loaded forms in load order.
std::vector<Form*> loaded();
int Count();
// The form activated last while it is still loaded and shown; null otherwise. Between two boxes
// the window system may not have given the activation back yet: this is the window the user works
// in then.
Form* lastActivated();
}  // namespace Forms

// Test hook: when the form of that name is next shown modally, handler runs inside its modal
// loop. If the form is still open limitMs after it was shown, overrun is called with the name
// and the form is unloaded, so a test never hangs. Handlers for a name run one per showing, in
// the order they were registered.
using ModalHandler = std::function<void(Form&)>;
using ModalOverrun = std::function<void(const QString& name)>;
void onModal(const QString& name, ModalHandler handler, int limitMs, ModalOverrun overrun = {});
// Handlers registered and not yet used.
int pendingModalHandlers();
void clearModalHandlers();

}  // namespace nvforms
