// A prompter for tests: the test lists the prompts it expects, in order, each with its answer.
// Every prompt asked is recorded (kind, title, text, buttons, icon, default button, ...) for the
// test to check. A prompt nobody expected fails the test and is dismissed (Cancel, or the box's
// safest button), so nothing waits for a user; an expected prompt never asked fails the test when
// the prompter goes (or at checkAllAsked).
//
//     nvforms::ScriptedPrompter prompts;   // installed until it goes out of scope
//     prompts.expectMessage(nvforms::vbYes).title("Zelkova").style(nvforms::vbYesNo);
//     ... code under test ...
//     EXPECT_EQ(prompts.asked().at(0).text, "Do you wish to control the camera cam1?");
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "forms/prompter.h"

namespace nvforms {

enum class PromptKind { Message, Input, OpenFile, SaveFile, Folder, Color, Font, Printer, Popup };

const char* promptKindName(PromptKind kind);

// A prompt as it was asked.
struct AskedPrompt {
    PromptKind kind = PromptKind::Message;
    std::string title;
    std::string text;  // the message, or the input box's prompt
    // Message boxes: the whole style and its parts.
    int style = 0;
    int buttons = 0;
    int icon = 0;
    int defaultButton = 0;  // 0 first, 1 second, 2 third
    // Input boxes.
    std::string defaultText;
    bool password = false;
    // The dialogs' requests.
    FileRequest file;
    FolderRequest folder;
    ColorRequest color;
    FontRequest font;
    PrinterRequest printer;
    PopupRequest popup;
};

// One expected prompt with its answer. The optional checks fail the test when the prompt differs.
class ExpectedPrompt {
public:
    ExpectedPrompt& title(std::string t) { m_title = std::move(t); return *this; }
    ExpectedPrompt& text(std::string t) { m_text = std::move(t); return *this; }
    // Message boxes: the whole style (buttons | icon | default button).
    ExpectedPrompt& style(int s) { m_style = s; return *this; }
    // Runs while the prompt is up, before it is answered: the test looks at what the user sees then.
    ExpectedPrompt& whenAsked(std::function<void()> look) { m_whenAsked = std::move(look); return *this; }
    // A message box shown on the screen by the toolkit's prompter, as the program shows it, and
    // answered by a click on its button once it is up, queued as the window system queues it: it
    // blocks the windows behind it (or, shown modeless, takes its click) as the user's box does.
    ExpectedPrompt& onScreen() { m_onScreen = true; return *this; }

private:
    friend class ScriptedPrompter;
    explicit ExpectedPrompt(PromptKind kind) : m_kind(kind) {}

    PromptKind m_kind;
    bool m_cancel = false;
    int m_messageAnswer = vbOK;
    std::string m_textAnswer;  // input text, file or folder path, printer name
    int m_filterIndex = 0;     // 0: the one the dialog was opened with
    std::uint32_t m_color = 0;
    FontChoice m_font;
    int m_copies = 1;
    bool m_several = false;  // an open dialog answered with several files
    bool m_onScreen = false;
    std::optional<std::string> m_title;
    std::optional<std::string> m_text;
    std::optional<int> m_style;
    std::function<void()> m_whenAsked;
};

class ScriptedPrompter final : public Prompter {
public:
    ScriptedPrompter();
    ~ScriptedPrompter() override;
    ScriptedPrompter(const ScriptedPrompter&) = delete;
    ScriptedPrompter& operator=(const ScriptedPrompter&) = delete;

    // The message box is answered with this button (vbOK ... vbNo; it must be one the box has).
    ExpectedPrompt& expectMessage(int answer);
    ExpectedPrompt& expectInput(std::string answer);
    // A file dialog answered with a path (and, when not 0, the filter entry then in use).
    ExpectedPrompt& expectOpenFile(std::string path, int filterIndex = 0);
    // An open dialog answered with several files of one folder, as the dialog gives them back
    // (multiSelectionFileName); the request must allow multiple selection.
    ExpectedPrompt& expectOpenFiles(std::string folder, std::vector<std::string> names, int filterIndex = 0);
    ExpectedPrompt& expectSaveFile(std::string path, int filterIndex = 0);
    ExpectedPrompt& expectFolder(std::string path);
    ExpectedPrompt& expectColor(std::uint32_t color);
    ExpectedPrompt& expectFont(FontChoice font);
    ExpectedPrompt& expectPrinter(std::string printerName, int copies = 1);
    // A pop-up menu: entry is the name of the entry chosen, "" to close it with nothing chosen.
    ExpectedPrompt& expectPopup(std::string entry);
    // A prompt of this kind that the user dismisses (a message box: with dismissAnswer).
    ExpectedPrompt& expectCancel(PromptKind kind);

    const std::vector<AskedPrompt>& asked() const { return m_asked; }
    // How often the system beep sounded (a beep is no prompt: it needs no expectation).
    int beeps() const { return m_beeps; }
    std::size_t remaining() const { return m_expected.size(); }
    // Fails the test for every expected prompt not asked yet, and forgets them.
    void checkAllAsked();

    int message(const MessageRequest& request) override;
    InputAnswer input(const InputRequest& request) override;
    FileAnswer openFile(const FileRequest& request) override;
    FileAnswer saveFile(const FileRequest& request) override;
    FolderAnswer chooseFolder(const FolderRequest& request) override;
    ColorAnswer chooseColor(const ColorRequest& request) override;
    FontAnswer chooseFont(const FontRequest& request) override;
    PrinterAnswer choosePrinter(const PrinterRequest& request) override;
    void beep() override { ++m_beeps; }
    std::optional<PopupAnswer> popupMenu(const PopupRequest& request) override;

private:
    ExpectedPrompt& add(PromptKind kind);
    // Records the prompt; the expectation it meets, or nothing (after failing the test).
    std::optional<ExpectedPrompt> take(const AskedPrompt& asked);
    FileAnswer file(PromptKind kind, const FileRequest& request);

    Prompter* m_before;
    std::deque<ExpectedPrompt> m_expected;
    std::vector<AskedPrompt> m_asked;
    int m_beeps = 0;
};

}  // namespace nvforms
