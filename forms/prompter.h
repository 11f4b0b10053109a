// The prompts a program shows: message boxes, input boxes and the common dialogs (open and save a
// file, pick a folder, a colour, a font, a printer). Every prompt goes through one process-wide
// Prompter: programs run on the Qt one, tests install a scripted one that answers from a list and
// fails the test on any box it did not expect, so nothing waits for a user who is not there.
//
// Texts are UTF-8. A request reaches the prompter complete: the title a box shows is already
// resolved (its caller's title, or the title of the module that asks when it names none).
//
// How the Qt prompter's boxes come, where they stay and whose keys they take is the box rule,
// stated once in forms/boxattention.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace nvforms {

// Message box style: one button set, plus one icon, plus one default button.
constexpr int vbOKOnly = 0;
constexpr int vbOKCancel = 1;
constexpr int vbAbortRetryIgnore = 2;
constexpr int vbYesNoCancel = 3;
constexpr int vbYesNo = 4;
constexpr int vbRetryCancel = 5;
constexpr int vbCritical = 16;
constexpr int vbQuestion = 32;
constexpr int vbExclamation = 48;
constexpr int vbInformation = 64;
constexpr int vbDefaultButton1 = 0;
constexpr int vbDefaultButton2 = 256;
constexpr int vbDefaultButton3 = 512;

constexpr int kMsgBoxButtonsMask = 0x0F;
constexpr int kMsgBoxIconMask = 0xF0;
constexpr int kMsgBoxDefaultMask = 0xF00;

// The button a message box was closed with.
constexpr int vbOK = 1;
constexpr int vbCancel = 2;
constexpr int vbAbort = 3;
constexpr int vbRetry = 4;
constexpr int vbIgnore = 5;
constexpr int vbYes = 6;
constexpr int vbNo = 7;

// Flags of the file dialogs (the common dialog's names).
constexpr int cdlOFNReadOnly = 0x1;
constexpr int cdlOFNOverwritePrompt = 0x2;
constexpr int cdlOFNHideReadOnly = 0x4;
constexpr int cdlOFNAllowMultiselect = 0x200;
constexpr int cdlOFNPathMustExist = 0x800;
constexpr int cdlOFNFileMustExist = 0x1000;

// Whether the user took a dialog's answer or dismissed it (ShowOpen ... ShowPrinter turn a dismissal
// into run-time error 32755 when the caller asks).
enum class PromptStatus { Accepted, Cancelled };

struct MessageRequest {
    std::string title;
    std::string text;
    int style = vbOKOnly;  // buttons | icon | default button

    int buttons() const { return style & kMsgBoxButtonsMask; }
    int icon() const { return style & kMsgBoxIconMask; }
    // 0 for the first button, 1 for the second, 2 for the third.
    int defaultButton() const { return (style & kMsgBoxDefaultMask) >> 8; }
};

struct InputRequest {
    std::string title;
    std::string prompt;
    std::string defaultText;
    bool password = false;  // the typed text shows as '*'
};

struct InputAnswer {
    PromptStatus status = PromptStatus::Cancelled;
    std::string text;  // "" when cancelled
};

struct FileRequest {
    std::string title;        // "" gives the toolkit's "Open" or "Save As"
    std::string filter;       // "Text (*.txt)|*.txt|All (*.*)|*.*"
    int filterIndex = 1;      // 1-based entry of filter
    std::string initDir;
    std::string fileName;     // proposed name (or path)
    std::string defaultExt;   // added to a chosen name without extension ("txt", no dot)
    int flags = 0;            // cdlOFN...
};

struct FileAnswer {
    PromptStatus status = PromptStatus::Cancelled;
    // The full path; with cdlOFNAllowMultiselect and several files chosen, the folder followed by
    // each file's name, every part after a character of code 0 (see multiSelectionFileName).
    std::string fileName;
    int filterIndex = 1;      // the filter entry in use when the dialog closed
};

// The file name an open dialog answers for files chosen in one folder: the full path of a single
// file (folder, separator, name), or for several the folder and the names, in the order chosen,
// joined by characters of code 0. No names give "".
std::string multiSelectionFileName(const std::string& folder, const std::vector<std::string>& names);

struct FolderRequest {
    std::string title;
    std::string initDir;
};

struct FolderAnswer {
    PromptStatus status = PromptStatus::Cancelled;
    std::string path;
};

// Colours are OLE colours, 0x00BBGGRR; a system colour (top bit set) is translated by the caller
// before it asks.
struct ColorRequest {
    std::uint32_t color = 0;
};

struct ColorAnswer {
    PromptStatus status = PromptStatus::Cancelled;
    std::uint32_t color = 0;
};

struct FontChoice {
    std::string name;
    double size = 8.25;  // points
    bool bold = false;
    bool italic = false;
    bool strikethrough = false;
    bool underline = false;

    bool operator==(const FontChoice&) const = default;
};

struct FontRequest {
    FontChoice font;  // what the chooser starts from
};

struct FontAnswer {
    PromptStatus status = PromptStatus::Cancelled;
    FontChoice font;
};

struct PrinterRequest {
    int copies = 1;
};

struct PrinterAnswer {
    PromptStatus status = PromptStatus::Cancelled;
    std::string printerName;
    int copies = 1;
};

// A pop-up menu about to open: its menu's name and the names of the entries that can be chosen
// (enabled, visible, not separators), in order.
struct PopupRequest {
    std::string menu;
    std::vector<std::string> entries;
};

struct PopupAnswer {
    PromptStatus status = PromptStatus::Cancelled;
    std::string entry;  // the chosen entry's name when Accepted
};

class Prompter {
public:
    virtual ~Prompter() = default;
    // Returns vbOK ... vbNo.
    virtual int message(const MessageRequest& request) = 0;
    virtual InputAnswer input(const InputRequest& request) = 0;
    virtual FileAnswer openFile(const FileRequest& request) = 0;
    virtual FileAnswer saveFile(const FileRequest& request) = 0;
    virtual FolderAnswer chooseFolder(const FolderRequest& request) = 0;
    virtual ColorAnswer chooseColor(const ColorRequest& request) = 0;
    virtual FontAnswer chooseFont(const FontRequest& request) = 0;
    virtual PrinterAnswer choosePrinter(const PrinterRequest& request) = 0;
    // Sounds the system beep (the Qt prompter through the desktop; a test's counts it).
    virtual void beep();
    // A prompter that answers pop-up menus itself (a test's) gives the entry chosen; nothing, as the
    // Qt prompter gives, opens the menu on screen.
    virtual std::optional<PopupAnswer> popupMenu(const PopupRequest& request);
};

// While the program is being ended from outside (a termination signal: nobody may be there to
// answer, and a logout does not wait for an answer), every box and dialog the Qt prompter shows
// ends at once as its Escape ends it (Cancel, else OK, No, Abort; a dialog as cancelled), and one
// asked for meanwhile answers so without showing. Set by the program's session; false gives the
// prompts back to the user (an end that was refused).
void SetPromptsEnding(bool ending);
bool PromptsEnding();
// Whether a box or dialog of the Qt prompter runs now.
bool PromptOpen();

// For as long as it lives, the boxes and dialogs the Qt prompter shows belong to this window (the
// window system keeps them above it) rather than to whichever window is active: a window that
// may go under a box (a progress window) then never takes the box with it. A modal window open
// above the owner still owns them. Scopes nest; a window that is gone or hidden owns nothing.
class BoxOwner {
public:
    explicit BoxOwner(QWidget* owner);
    ~BoxOwner();
    BoxOwner(const BoxOwner&) = delete;
    BoxOwner& operator=(const BoxOwner&) = delete;
};

// The system beep, through the process's prompter.
void Beep();

// The entries of a file dialog's filter ("Text (*.txt)|*.txt|All (*.*)|*.*": description and
// patterns by turns, patterns separated by ';') as the toolkit's name filters ("Text (*.txt)",
// "All (*.*)"). A description that already ends with its patterns in parentheses is kept as it is;
// a description without patterns after it is dropped.
std::vector<std::string> fileDialogNameFilters(const std::string& filter);

// The process's prompter: the Qt one until another is installed.
Prompter& prompter();
// Installs a prompter (nullptr: back to the Qt one); returns the one installed before. The caller
// keeps it alive while installed.
Prompter* setPrompter(Prompter* p);

// The buttons of a message box style, left to right, as their answers (vbOK ...). A button set the
// runtime does not know shows OK alone.
std::vector<int> messageBoxButtons(int style);

// The answer of a box that is dismissed without choosing (Escape, or a box nobody expected): its
// Cancel button, else the one button of an OK box, else No, else Abort.
int dismissAnswer(int style);

// The title of the program (what a box of the program's own code shows when it names none).
// Until set, the application's name.
std::string programTitle();
void setProgramTitle(const std::string& title);

// The program's own prompts: a box without a title of its own carries the program's title.
int MsgBox(const std::string& text, int style = vbOKOnly, const std::optional<std::string>& title = std::nullopt);
// "" when cancelled; askInput tells a cancel apart from an empty answer.
std::string InputBox(const std::string& prompt, const std::optional<std::string>& title = std::nullopt,
                     const std::string& defaultText = "");
InputAnswer askInput(const std::string& prompt, const std::optional<std::string>& title = std::nullopt,
                     const std::string& defaultText = "", bool password = false);

// The common dialogs as a program shows them. With cancelError set (the dialog's CancelError), a
// dialog the user cancels raises run-time error 32755 (kErrCancel, "Cancel was selected.") instead
// of answering Cancelled; without it the Cancelled answer comes back as the prompter gave it.
FileAnswer ShowOpen(const FileRequest& request, bool cancelError = false);
FileAnswer ShowSave(const FileRequest& request, bool cancelError = false);
ColorAnswer ShowColor(const ColorRequest& request, bool cancelError = false);
FontAnswer ShowFont(const FontRequest& request, bool cancelError = false);
PrinterAnswer ShowPrinter(const PrinterRequest& request, bool cancelError = false);

// The prompts of a control library: a box without a title of its own carries the library's title
// instead of the program's (each library keeps one of these); one made without a title carries the
// title of the program that shows it, as the program's own boxes do.
class ModulePrompts {
public:
    ModulePrompts() = default;
    explicit ModulePrompts(std::string title) : m_title(std::move(title)) {}
    std::string title() const { return m_title ? *m_title : programTitle(); }
    int MsgBox(const std::string& text, int style = vbOKOnly,
               const std::optional<std::string>& title = std::nullopt) const;
    InputAnswer askInput(const std::string& prompt, const std::optional<std::string>& title = std::nullopt,
                         const std::string& defaultText = "", bool password = false) const;

private:
    std::optional<std::string> m_title;
};

}  // namespace nvforms
