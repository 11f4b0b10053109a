// The process-wide prompter, the prompts of the program and of a control library, and the Qt
// prompter: modal toolkit dialogs parented to the window the user works in.
#include "forms/prompter.h"
#include "forms/boxtext.h"
#include "forms/promptbuttons.h"

#include <QApplication>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGuiApplication>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <cstddef>
#include <vector>

#include "forms/core/clock.h"
#include "forms/core/runtimeerror.h"
#include "forms/boxattention.h"
#include "forms/form.h"
#include "forms/inputgate.h"
#include "forms/qtcolor.h"
#include "forms/screen.h"

namespace nvforms {
// Message texts break lines with CR LF; the toolkit wants LF alone. The toolkit would break a line
// after any "/", cutting a path in two where it is least readable: a path is kept whole (a word
// joiner after each of its "/"), so a line breaks only between words.
QString MessageBoxText(const std::string& text) {
    QString t = QString::fromStdString(text);
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (qsizetype i = 0; i + 1 < t.size(); ++i)
        if (t[i] == QLatin1Char('/') && !t[i + 1].isSpace()) t.insert(++i, kWordJoiner);
    return t;
}

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s8(const QString& s) { return s.toStdString(); }

QString messageText(const std::string& text) { return MessageBoxText(text); }

// The window a dialog belongs to: the modal window on top, else the active one, else (the window
// system has not given the activation back after a box yet) the form the user worked in last. A
// box without one would open in the middle of the screen, away from the window it is about.
// The owners of the BoxOwner scopes, innermost last.
std::vector<QPointer<QWidget>>& boxOwners() {
    static std::vector<QPointer<QWidget>> owners;
    return owners;
}

QWidget* dialogParent() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (!boxOwners().empty()) {
        QWidget* owner = boxOwners().back().data();
        if (owner && owner->isVisible()) return owner->window();
    }
    if (QWidget* active = QApplication::activeWindow()) return active;
    return Forms::lastActivated();
}

QMessageBox::Icon messageIcon(int icon) {
    switch (icon) {
    case vbCritical: return QMessageBox::Critical;
    case vbQuestion: return QMessageBox::Question;
    case vbExclamation: return QMessageBox::Warning;
    case vbInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// A message box sizes itself to its text; a short text under a long title would leave the title
// cut in the middle. An empty row as wide as the title bar needs keeps the box that wide.
void keepTitleWhole(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    grid->addItem(new QSpacerItem(TitleBarWidth(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

QString patternsOf(const std::string& patterns) {
    QString p = q(patterns);
    p.replace(QLatin1Char(';'), QLatin1Char(' '));
    return p.simplified();
}

// The prompt dialogs running now, innermost last: a request to end the program ends them.
std::vector<QPointer<QDialog>>& openPromptDialogs() {
    static std::vector<QPointer<QDialog>> open;
    return open;
}

bool g_promptsEnding = false;

// A dialog made for one prompt. It lives on the heap, not on the stack of the code that asks: a
// window it belongs to that goes while it runs takes it along, and the prompt then answers as
// dismissed instead of running on in a dialog that is gone. While it runs, an end of the program
// can end it (EndPrompts).
template <class D>
class PromptDialog {
public:
    explicit PromptDialog(D* dialog) : m_dialog(dialog) {}
    ~PromptDialog() { delete m_dialog.data(); }
    PromptDialog(const PromptDialog&) = delete;
    PromptDialog& operator=(const PromptDialog&) = delete;
    D* operator->() const { return m_dialog.data(); }
    D& operator*() const { return *m_dialog; }
    // Runs it modally; false when it went meanwhile.
    bool ran() {
        auto& open = openPromptDialogs();
        open.emplace_back(m_dialog.data());
        m_dialog->exec();
        std::erase_if(open, [this](const QPointer<QDialog>& d) { return !d || d.data() == m_dialog.data(); });
        return !m_dialog.isNull();
    }
    // Runs it modally; true when it was accepted and is still there to be read.
    bool run() { return ran() && m_dialog->result() == QDialog::Accepted; }

private:
    QPointer<D> m_dialog;
};

// How a box comes, and whose keys it takes: the box rule (boxattention.h).
constexpr int kUserPauseMs = inputgate::kReadingPauseMs;

// Another program is the active one: none of this program's windows has the focus, though some
// are on the screen (before the first shows, a box is the program's first window).
bool anotherProgramActive() {
    if (QGuiApplication::focusWindow() || QApplication::activeWindow()) return false;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible() && w->type() != Qt::ToolTip && w->type() != Qt::Popup) return true;
    return false;
}

bool comesUnasked() {
    if (Busy()) return true;
    {
        // What the user typed or clicked before the box came counts, though the program, slower
        // than the user (a loaded machine), has not taken it in yet: it is taken in now, and
        // held for the windows it was made for, which get it once the box is up.
        const BusyScope takeIn;
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
    }
    return UserActiveElsewhere(kUserPauseMs);
}

// A box the user answered gives the keyboard back to the window it is about, within this
// program, before it goes: the window manager would give it to the window focused before the
// box, which may be another program's (the user came to the box by Alt+Tab, or clicked its button
// before the toolkit learnt the box was active), and the user's next line would go there. Only a
// box the user answered (a press or a key made at it, or active as it goes): one that goes by
// itself leaves the keyboard where the user has it. Not when another window of the program is
// the active one: the user is there already. about gives the window as the box goes.
class HandsKeyboardBack final : public QObject {
public:
    HandsKeyboardBack(QDialog* box, std::function<QWidget*()> about)
        : QObject(box), m_box(box), m_boxObject(box), m_about(std::move(about)) {
        // Ahead of the input gate, which may hold a press made at the box and send it on later.
        qApp->installEventFilter(this);
        connect(box, &QDialog::finished, this, [this] { handBack(); });
    }

protected:
    // A press or a key that reaches a control of the box: the input gate lets through, at once or
    // later, only what is the box's (boxattention.h). Compared as objects: events still come as
    // the box is taken apart.
    bool eventFilter(QObject* watched, QEvent* e) override {
        const QEvent::Type t = e->type();
        if ((t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick || t == QEvent::KeyPress) &&
            watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == m_boxObject)
            m_answeredByUser = true;
        return false;
    }

private:
    void handBack() {
        if (!m_box || !(m_answeredByUser || m_box->isActiveWindow())) return;
        QWidget* active = QApplication::activeWindow();
        if (active && active != m_box) return;
        QWidget* to = m_about ? m_about() : nullptr;
        if (!to || !to->isVisible() || to->window() == m_box) return;
        to->window()->activateWindow();
    }

    QPointer<QDialog> m_box;
    const QObject* m_boxObject;
    std::function<QWidget*()> m_about;
    bool m_answeredByUser = false;
};

// Activates a box shown without the activation once the user's input has rested for the pause,
// unless the user turned to it (or away from it again) before: it takes the keyboard once.
class TakesKeysOnPause final : public QObject {
public:
    explicit TakesKeysOnPause(QWidget* box) : QObject(box), m_box(box) {
        box->setAttribute(Qt::WA_ShowWithoutActivating);
        box->installEventFilter(this);
        arm();
    }
    ~TakesKeysOnPause() override { stop(); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == m_box && e->type() == QEvent::WindowActivate) stop();
        if (watched == m_box && e->type() == QEvent::Show && anotherProgramActive())
            QTimer::singleShot(0, m_box, [box = m_box] {
                if (box) QApplication::alert(box);
            });
        return false;
    }

private:
    void arm() {
        const std::int64_t rest = kUserPauseMs - MsSinceUserInput();
        m_timer = clock().startTimer(static_cast<int>(std::clamp<std::int64_t>(rest, 50, kUserPauseMs)), true, [this] {
            m_timer = 0;
            check();
        });
    }
    void check() {
        if (!m_box) return;
        if (!m_box->isVisible() || MsSinceUserInput() < kUserPauseMs || anotherProgramActive()) {
            arm();
            return;
        }
        m_box->raise();
        m_box->activateWindow();
    }
    void stop() {
        if (m_timer) clock().stopTimer(m_timer);
        m_timer = 0;
    }

    QPointer<QWidget> m_box;
    Clock::TimerId m_timer = 0;
};

class QtPrompter final : public Prompter {
public:
    int message(const MessageRequest& request) override {
        if (PromptsEnding()) return dismissAnswer(request.style);
        const std::vector<int> answers = messageBoxButtons(request.style);
        const bool elsewhere = anotherProgramActive();
        const bool unasked = elsewhere || comesUnasked();
        // A box with nothing to choose that comes unasked stays up without holding the work that
        // raised it (a command's wait, the refresh, the next line the user types): its outcome is
        // not kept waiting on the box.
        if (answers.size() == 1 && unasked) {
            showUntilRead(request, answers);
            return answers.front();
        }
        PromptDialog<QMessageBox> box(new QMessageBox(dialogParent()));
        const std::vector<QAbstractButton*> buttons = fill(*box, request, answers);
        new HandsKeyboardBack(&*box, [b = QPointer<QMessageBox>(&*box)] { return b ? b->parentWidget() : nullptr; });
        if (elsewhere) new TakesKeysOnPause(&*box);
        if (!box.ran()) return dismissAnswer(request.style);
        QAbstractButton* clicked = box->clickedButton();
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] == clicked) return answers[i];
        return dismissAnswer(request.style);
    }

    static std::vector<QAbstractButton*> fill(QMessageBox& box, const MessageRequest& request,
                                              const std::vector<int>& answers) {
        box.setWindowTitle(q(request.title));
        box.setTextFormat(Qt::PlainText);
        box.setText(messageText(request.text));
        box.setIcon(messageIcon(request.icon()));
        std::vector<QAbstractButton*> buttons;
        for (int answer : answers) buttons.push_back(box.addButton(StandardButtonOf(answer)));
        const auto defaultIndex = static_cast<std::size_t>(request.defaultButton());
        box.setDefaultButton(static_cast<QPushButton*>(buttons[defaultIndex < buttons.size() ? defaultIndex : 0]));
        const int dismissed = dismissAnswer(request.style);
        const auto escape = std::find(answers.begin(), answers.end(), dismissed);
        box.setEscapeButton(buttons[static_cast<std::size_t>(escape - answers.begin())]);
        keepTitleWhole(box);
        return buttons;
    }

    // A box that does not hold its caller (the box rule, boxattention.h). Modeless, so the clicks
    // held for the waiting work reach their windows after it, and the keys the user types on go
    // to their window. It tells the user something, so it is no child of a window that may close
    // before it is read (a dialog the work unloads, or one closed by a held click): it goes with
    // the program, and KeepAbove ties it to the window it is about.
    static void showUntilRead(const MessageRequest& request, const std::vector<int>& answers) {
        QWidget* about = dialogParent();
        auto* box = new QMessageBox;
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setAttribute(Qt::WA_QuitOnClose, false);
        new TakesKeysOnPause(box);
        fill(*box, request, answers);
        box->setWindowModality(Qt::NonModal);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, box, [box] { delete box; });
        box->adjustSize();
        if (about) {
            const QRect over = about->window()->frameGeometry();
            box->move(over.center() - box->rect().center());
        }
        new KeepAbove(box, about ? about->window() : nullptr);
        box->show();
    }

    // The box rule's KeepAbove (boxattention.h), for a box that is no child of the window it is
    // about: the box is transient for that window, so the window system stacks it over it for as
    // long as it is shown. When the owner goes, the window it belonged to becomes the box's owner,
    // and the box is shown anew for the window system to learn it.
    class KeepAbove final : public QObject {
    public:
        KeepAbove(QWidget* box, QWidget* owner) : QObject(box), m_box(box) {
            follow(owner);
            if (auto* dialog = qobject_cast<QDialog*>(box)) new HandsKeyboardBack(dialog, [this] { return aboutNow(); });
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* e) override {
            if (watched == m_owner && e->type() == QEvent::Hide) rehomeSoon();
            // The window manager raises a window the user clicks or turns to, and a modal dialog
            // (the box came over "Select Images") above the windows transient for it: the box is
            // raised above its owner again, once the window manager has stacked the owner.
            if (watched == m_ownerWindowObject &&
                (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::FocusIn) && e->spontaneous())
                QTimer::singleShot(0, this, [this] {
                    if (m_box && m_box->isVisible()) m_box->raise();
                });
            return false;
        }

    private:
        // The visible window above which the owner itself stays.
        static QWidget* ownerOf(QWidget* window) {
            for (QWidget* w = window ? window->parentWidget() : nullptr; w; w = w->parentWidget())
                if (w->isWindow() && w->isVisible()) return w;
            QWindow* handle = window ? window->windowHandle() : nullptr;
            for (QWindow* t = handle ? handle->transientParent() : nullptr; t; t = t->transientParent())
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->windowHandle() == t && top->isVisible()) return top;
            return nullptr;
        }

        void follow(QWidget* owner) {
            if (m_owner) {
                m_owner->removeEventFilter(this);
                disconnect(m_owner, nullptr, this, nullptr);
            }
            if (m_ownerWindow) m_ownerWindow->removeEventFilter(this);
            m_owner = owner;
            m_ownerWindow = owner ? owner->windowHandle() : nullptr;
            m_ownerWindowObject = m_ownerWindow.data();
            if (m_ownerWindow) m_ownerWindow->installEventFilter(this);
            // The whole line of windows the owner stays above, nearest first: a box that came over a
            // box may see both go at once (the user answers them together), and the window they
            // were about must still be known then.
            m_next.clear();
            for (QWidget* w = ownerOf(owner); w && m_next.size() < kLongestLine; w = ownerOf(w)) m_next.emplace_back(w);
            m_box->winId();
            m_box->windowHandle()->setTransientParent(owner ? owner->windowHandle() : nullptr);
            if (!owner) return;
            owner->installEventFilter(this);
            connect(owner, &QObject::destroyed, this, [this] { rehomeSoon(); });
        }

        // Once for the owner's going, which may come as its hiding and its deletion both: a second
        // showing anew of a box with no owner left would unmap and map it once more.
        void rehomeSoon() {
            if (m_rehomeQueued) return;
            m_rehomeQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_rehomeQueued = false;
                rehome();
            });
        }

        void rehome() {
            if (!m_box || (m_owner && m_owner->isVisible())) return;
            const QPoint at = m_box->pos();
            const bool shown = m_box->isVisible();
            QWidget* next = nullptr;
            for (const QPointer<QWidget>& w : m_next) {
                next = w;
                while (next && !next->isVisible()) next = ownerOf(next);
                if (next) break;
            }
            if (!shown) {
                follow(next);
                return;
            }
            // Shown anew in a native window of its own: a window unmapped and mapped again at once
            // can be left unmapped by a window manager still withdrawing it, and the box would be
            // up for the program and nowhere on the screen. A new window is mapped as any is.
            m_box->hide();
            if (QWindow* handle = m_box->windowHandle()) handle->destroy();
            follow(next);
            m_box->move(at);
            m_box->show();
        }

        // The window the box is about as it is answered: its owner, else the nearest window of
        // the line the owner belonged to, else the window the user worked in last.
        QWidget* aboutNow() const {
            QWidget* to = m_owner && m_owner->isVisible() ? m_owner.data() : nullptr;
            for (std::size_t i = 0; !to && i < m_next.size(); ++i)
                if (m_next[i] && m_next[i]->isVisible()) to = m_next[i];
            return to ? to : Forms::lastActivated();
        }

        QPointer<QWidget> m_box;
        QPointer<QWidget> m_owner;
        QPointer<QWindow> m_ownerWindow;  // the owner's native window, which gets its clicks first
        const QObject* m_ownerWindowObject = nullptr;  // compared as an object: it may be going
        static constexpr std::size_t kLongestLine = 16;  // a bound, should owners ever point in a circle
        std::vector<QPointer<QWidget>> m_next;  // the window the owner belongs to, that one's, and so on
        bool m_rehomeQueued = false;
    };

    InputAnswer input(const InputRequest& request) override {
        if (PromptsEnding()) return {};
        const bool unasked = comesUnasked();
        PromptDialog<QInputDialog> dlg(new QInputDialog(dialogParent()));
        if (unasked) new TakesKeysOnPause(&*dlg);
        dlg->setInputMode(QInputDialog::TextInput);
        dlg->setWindowTitle(q(request.title));
        dlg->setLabelText(messageText(request.prompt));
        dlg->setTextValue(q(request.defaultText));
        dlg->setTextEchoMode(request.password ? QLineEdit::Password : QLineEdit::Normal);
        // The dialog takes its width from its layout: an answer box as wide as the title needs.
        if (QLineEdit* edit = dlg->findChild<QLineEdit*>()) edit->setMinimumWidth(TitleBarWidth(dlg->windowTitle()));
        // A password shows as '*', whatever the style's own mask character.
        if (QLineEdit* edit = dlg->findChild<QLineEdit*>(); edit && request.password)
            edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
        if (!dlg.run()) return {};
        return {PromptStatus::Accepted, s8(dlg->textValue())};
    }

    FileAnswer openFile(const FileRequest& request) override { return runFileDialog(request, false); }
    FileAnswer saveFile(const FileRequest& request) override { return runFileDialog(request, true); }

    FolderAnswer chooseFolder(const FolderRequest& request) override {
        if (PromptsEnding()) return {};
        PromptDialog<QFileDialog> dlg(new QFileDialog(dialogParent(), q(request.title)));
        dlg->setOption(QFileDialog::DontUseNativeDialog);
        dlg->setFileMode(QFileDialog::Directory);
        dlg->setOption(QFileDialog::ShowDirsOnly);
        if (!request.initDir.empty()) dlg->setDirectory(q(request.initDir));
        if (!dlg.run() || dlg->selectedFiles().isEmpty()) return {};
        return {PromptStatus::Accepted, s8(dlg->selectedFiles().front())};
    }

    ColorAnswer chooseColor(const ColorRequest& request) override {
        if (PromptsEnding()) return {PromptStatus::Cancelled, request.color};
        PromptDialog<QColorDialog> dlg(new QColorDialog(ToQColor(request.color), dialogParent()));
        dlg->setOption(QColorDialog::DontUseNativeDialog);
        if (!dlg.run()) return {PromptStatus::Cancelled, request.color};
        return {PromptStatus::Accepted, FromQColor(dlg->selectedColor())};
    }

    FontAnswer chooseFont(const FontRequest& request) override {
        QFont font(q(request.font.name));
        if (request.font.size > 0) font.setPointSizeF(request.font.size);
        font.setBold(request.font.bold);
        font.setItalic(request.font.italic);
        font.setStrikeOut(request.font.strikethrough);
        font.setUnderline(request.font.underline);
        if (PromptsEnding()) return {PromptStatus::Cancelled, request.font};
        PromptDialog<QFontDialog> dlg(new QFontDialog(font, dialogParent()));
        dlg->setOption(QFontDialog::DontUseNativeDialog);
        if (!dlg.run()) return {PromptStatus::Cancelled, request.font};
        const QFont chosen = dlg->selectedFont();
        FontChoice answer;
        answer.name = s8(chosen.family());
        answer.size = chosen.pointSizeF();
        answer.bold = chosen.bold();
        answer.italic = chosen.italic();
        answer.strikethrough = chosen.strikeOut();
        answer.underline = chosen.underline();
        return {PromptStatus::Accepted, answer};
    }

    PrinterAnswer choosePrinter(const PrinterRequest& request) override {
        if (PromptsEnding()) return {PromptStatus::Cancelled, {}, request.copies};
        QPrinter printer;
        printer.setCopyCount(std::max(1, request.copies));
        PromptDialog<QPrintDialog> dlg(new QPrintDialog(&printer, dialogParent()));
        if (!dlg.run()) return {PromptStatus::Cancelled, {}, request.copies};
        return {PromptStatus::Accepted, s8(printer.printerName()), printer.copyCount()};
    }

private:
    static FileAnswer runFileDialog(const FileRequest& request, bool save) {
        if (PromptsEnding()) return {PromptStatus::Cancelled, {}, request.filterIndex};
        PromptDialog<QFileDialog> box(new QFileDialog(dialogParent(), q(request.title)));
        QFileDialog& dlg = *box;
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        const bool mustExist = !save && (request.flags & cdlOFNFileMustExist);
        const bool several = !save && (request.flags & cdlOFNAllowMultiselect);
        dlg.setFileMode(several ? QFileDialog::ExistingFiles
                                : mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        dlg.setOption(QFileDialog::DontConfirmOverwrite, !(request.flags & cdlOFNOverwritePrompt));
        QStringList filters;
        for (const std::string& f : fileDialogNameFilters(request.filter)) filters << q(f);
        if (!filters.isEmpty()) {
            dlg.setNameFilters(filters);
            const int index = std::clamp(request.filterIndex, 1, static_cast<int>(filters.size()));
            dlg.selectNameFilter(filters[index - 1]);
        }
        if (!request.initDir.empty()) dlg.setDirectory(q(request.initDir));
        if (!request.fileName.empty()) dlg.selectFile(q(request.fileName));
        std::string ext = request.defaultExt;
        if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
        if (!ext.empty()) dlg.setDefaultSuffix(q(ext));
        if (!box.run() || dlg.selectedFiles().isEmpty()) return {PromptStatus::Cancelled, {}, request.filterIndex};
        const int chosenFilter = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
        return {PromptStatus::Accepted, chosenFileName(dlg.selectedFiles()),
                chosenFilter > 0 ? chosenFilter : request.filterIndex};
    }

    // One file as its path; several (all in the dialog's one folder) as the folder and the names.
    static std::string chosenFileName(const QStringList& files) {
        if (files.size() == 1) return s8(files.front());
        std::vector<std::string> names;
        for (const QString& f : files) names.push_back(s8(QFileInfo(f).fileName()));
        return multiSelectionFileName(s8(QFileInfo(files.front()).absolutePath()), names);
    }
};

}  // namespace

QMessageBox::StandardButton StandardButtonOf(int answer) {
    switch (answer) {
    case vbCancel: return QMessageBox::Cancel;
    case vbAbort: return QMessageBox::Abort;
    case vbRetry: return QMessageBox::Retry;
    case vbIgnore: return QMessageBox::Ignore;
    case vbYes: return QMessageBox::Yes;
    case vbNo: return QMessageBox::No;
    default: return QMessageBox::Ok;
    }
}

void SetPromptsEnding(bool ending) {
    g_promptsEnding = ending;
    if (!ending) return;
    // Innermost first: each ends as its Escape ends it, and its exec returns once the loops
    // above it have.
    const std::vector<QPointer<QDialog>> open = openPromptDialogs();
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (*it && (*it)->isVisible()) (*it)->reject();
}

bool PromptsEnding() { return g_promptsEnding; }

bool PromptOpen() {
    for (const QPointer<QDialog>& d : openPromptDialogs())
        if (d) return true;
    return false;
}

void Prompter::beep() { QApplication::beep(); }

std::optional<PopupAnswer> Prompter::popupMenu(const PopupRequest&) { return std::nullopt; }

void Beep() { prompter().beep(); }

std::string multiSelectionFileName(const std::string& folder, const std::vector<std::string>& names) {
    if (names.empty()) return {};
    if (names.size() == 1) {
        const bool separated = !folder.empty() && folder.back() == '/';
        return folder + (separated ? "" : "/") + names.front();
    }
    std::string joined = folder;
    for (const std::string& name : names) {
        joined.push_back('\0');
        joined += name;
    }
    return joined;
}

namespace {

QtPrompter& qtPrompter() {
    static QtPrompter p;
    return p;
}

Prompter* g_prompter = nullptr;
std::optional<std::string> g_programTitle;

// A dialog's answer, or run-time error 32755 for a cancelled one when the caller asked for that.
template <typename Answer>
Answer cancelChecked(Answer answer, bool cancelError) {
    if (cancelError && answer.status == PromptStatus::Cancelled) Raise(kErrCancel);
    return answer;
}

std::string resolveTitle(const std::optional<std::string>& title, const std::string& moduleTitle) {
    return title ? *title : moduleTitle;
}

}  // namespace

std::vector<std::string> fileDialogNameFilters(const std::string& filter) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= filter.size() && !filter.empty()) {
        const std::size_t bar = filter.find('|', start);
        parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    std::vector<std::string> result;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = q(parts[i]).trimmed();
        const QString patterns = patternsOf(parts[i + 1]);
        if (patterns.isEmpty()) continue;
        const QString own = QLatin1Char('(') + patterns + QLatin1Char(')');
        if (description.endsWith(own)) result.push_back(s8(description));
        else result.push_back(s8(description.isEmpty() ? own : description + QLatin1Char(' ') + own));
    }
    return result;
}

std::vector<int> messageBoxButtons(int style) {
    switch (style & kMsgBoxButtonsMask) {
    case vbOKCancel: return {vbOK, vbCancel};
    case vbAbortRetryIgnore: return {vbAbort, vbRetry, vbIgnore};
    case vbYesNoCancel: return {vbYes, vbNo, vbCancel};
    case vbYesNo: return {vbYes, vbNo};
    case vbRetryCancel: return {vbRetry, vbCancel};
    default: return {vbOK};
    }
}

int dismissAnswer(int style) {
    const std::vector<int> buttons = messageBoxButtons(style);
    for (int wanted : {vbCancel, vbOK, vbNo, vbAbort})
        if (std::find(buttons.begin(), buttons.end(), wanted) != buttons.end()) return wanted;
    return buttons.front();
}

Prompter& prompter() { return g_prompter ? *g_prompter : qtPrompter(); }

Prompter* setPrompter(Prompter* p) {
    Prompter* before = g_prompter;
    g_prompter = p;
    return before;
}

std::string programTitle() {
    if (g_programTitle) return *g_programTitle;
    return s8(QCoreApplication::applicationName());
}

void setProgramTitle(const std::string& title) { g_programTitle = title; }

BoxOwner::BoxOwner(QWidget* owner) { boxOwners().emplace_back(owner); }
BoxOwner::~BoxOwner() { boxOwners().pop_back(); }

int MsgBox(const std::string& text, int style, const std::optional<std::string>& title) {
    return prompter().message({resolveTitle(title, programTitle()), text, style});
}

std::string InputBox(const std::string& prompt, const std::optional<std::string>& title,
                     const std::string& defaultText) {
    return askInput(prompt, title, defaultText).text;
}

InputAnswer askInput(const std::string& prompt, const std::optional<std::string>& title,
                     const std::string& defaultText, bool password) {
    return prompter().input({resolveTitle(title, programTitle()), prompt, defaultText, password});
}

FileAnswer ShowOpen(const FileRequest& request, bool cancelError) {
    return cancelChecked(prompter().openFile(request), cancelError);
}

FileAnswer ShowSave(const FileRequest& request, bool cancelError) {
    return cancelChecked(prompter().saveFile(request), cancelError);
}

ColorAnswer ShowColor(const ColorRequest& request, bool cancelError) {
    return cancelChecked(prompter().chooseColor(request), cancelError);
}

FontAnswer ShowFont(const FontRequest& request, bool cancelError) {
    return cancelChecked(prompter().chooseFont(request), cancelError);
}

PrinterAnswer ShowPrinter(const PrinterRequest& request, bool cancelError) {
    return cancelChecked(prompter().choosePrinter(request), cancelError);
}

int ModulePrompts::MsgBox(const std::string& text, int style, const std::optional<std::string>& title) const {
    return prompter().message({resolveTitle(title, this->title()), text, style});
}

InputAnswer ModulePrompts::askInput(const std::string& prompt, const std::optional<std::string>& title,
                                    const std::string& defaultText, bool password) const {
    return prompter().input({resolveTitle(title, this->title()), prompt, defaultText, password});
}

}  // namespace nvforms
