/*
 * Answers the program's prompts from a queue that a test fills with the expect functions. Each
 * request is copied into an AskedPrompt and passed to take(), which records it, matches it against
 * the front of the queue and hands back the scripted entry; the calling method turns that entry
 * into its own answer type. A prompt of the wrong kind, or one that nothing was queued for, is a
 * test failure and is answered as dismissed, so the code under test runs on. Entries still queued
 * at the end are reported by checkAllAsked().
 */
#include "forms/testing/scriptedprompter.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <sstream>

#include "forms/promptbuttons.h"
#include "forms/testing/userinput.h"

namespace nvforms {
namespace {

// Builds the opening words of the failure messages, such as: message box titled "Save" saying
// "Keep it?" (style 4). An empty text is left out, and the style is given for message boxes alone.
std::string describe(const AskedPrompt& p) {
    std::ostringstream s;
    s << promptKindName(p.kind) << " titled \"" << p.title << "\"";
    if (!p.text.empty()) s << " saying \"" << p.text << "\"";
    if (p.kind == PromptKind::Message) s << " (style " << p.style << ")";
    return s.str();
}

// Shows the box through the toolkit's prompter and clicks answer's button once the box is up
// (looked for every few milliseconds, for 20 s at most).
int answerOnScreen(const MessageRequest& request, int answer) {
    // Setting null brings the toolkit's prompter into use just long enough to get a reference to
    // it. The scripted one is back before the box opens, so a prompt raised meanwhile is still
    // scripted.
    Prompter* scripted = setPrompter(nullptr);
    Prompter& toolkit = prompter();
    setPrompter(scripted);
    QString text = QString::fromStdString(request.text);
    // The pair goes first: "a\r\nb" becomes "a\nb", where replacing single carriage returns first
    // would make two line feeds. The watch below compares this text with the box's.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    auto* watch = new QTimer;
    watch->setInterval(5);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(watch, &QTimer::timeout, watch, [watch, ticks, text, answer] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || box->text() != text) continue;
            if (QAbstractButton* b = box->button(StandardButtonOf(answer))) testing::QueueClick(b);
            watch->stop();
            watch->deleteLater();
            return;
        }
        if (++*ticks > 4000) {
            watch->stop();
            watch->deleteLater();
        }
    });
    // message() returns only once the box is answered, so the watch has to be running before the
    // call; it ticks while the box waits.
    watch->start();
    return toolkit.message(request);
}

}  // namespace

const char* promptKindName(PromptKind kind) {
    switch (kind) {
    case PromptKind::Message: return "message box";
    case PromptKind::Input: return "input box";
    case PromptKind::OpenFile: return "open-file dialog";
    case PromptKind::SaveFile: return "save-file dialog";
    case PromptKind::Folder: return "folder picker";
    case PromptKind::Color: return "colour chooser";
    case PromptKind::Font: return "font chooser";
    case PromptKind::Printer: return "printer dialog";
    case PromptKind::Popup: return "pop-up menu";
    }
    // Reached only by a value outside the cases above. Without a default case, compilers can warn
    // when a new kind is not handled.
    return "prompt";
}

ScriptedPrompter::ScriptedPrompter() : m_before(setPrompter(this)) {}

ScriptedPrompter::~ScriptedPrompter() {
    setPrompter(m_before);
    checkAllAsked();
}

void ScriptedPrompter::checkAllAsked() {
    for (const ExpectedPrompt& e : m_expected)
        ADD_FAILURE() << "expected " << promptKindName(e.m_kind)
                      << (e.m_title ? " titled \"" + *e.m_title + "\"" : std::string()) << " was never shown";
    // Emptied so that a test can call this itself and the destructor does not report the same
    // prompts again.
    m_expected.clear();
}

// Returns the queued entry itself, not a copy, so what a test sets on it afterwards still counts,
// until take() moves it out.
ExpectedPrompt& ScriptedPrompter::add(PromptKind kind) {
    m_expected.push_back(ExpectedPrompt(kind));
    return m_expected.back();
}

ExpectedPrompt& ScriptedPrompter::expectMessage(int answer) {
    ExpectedPrompt& e = add(PromptKind::Message);
    // Checked only in message(), where the box's style tells which answers it has.
    e.m_messageAnswer = answer;
    return e;
}

ExpectedPrompt& ScriptedPrompter::expectInput(std::string answer) {
    ExpectedPrompt& e = add(PromptKind::Input);
    e.m_textAnswer = std::move(answer);
    return e;
}

ExpectedPrompt& ScriptedPrompter::expectOpenFile(std::string path, int filterIndex) {
    ExpectedPrompt& e = add(PromptKind::OpenFile);
    e.m_textAnswer = std::move(path);
    e.m_filterIndex = filterIndex;
    return e;
}

ExpectedPrompt& ScriptedPrompter::expectOpenFiles(std::string folder, std::vector<std::string> names, int filterIndex) {
    ExpectedPrompt& e = add(PromptKind::OpenFile);
    e.m_textAnswer = multiSelectionFileName(folder, names);
    e.m_filterIndex = filterIndex;
    // One name is an ordinary single choice; with two or more, file() requires the request to
    // allow multiple selection.
    e.m_several = names.size() > 1;
    return e;
}

ExpectedPrompt& ScriptedPrompter::expectSaveFile(std::string path, int filterIndex) {
    ExpectedPrompt& e = add(PromptKind::SaveFile);
    e.m_textAnswer = std::move(path);
    e.m_filterIndex = filterIndex;
    return e;
}

ExpectedPrompt& ScriptedPrompter::expectFolder(std::string path) {
    ExpectedPrompt& e = add(PromptKind::Folder);
    e.m_textAnswer = std::move(path);
    return e;
}

ExpectedPrompt& ScriptedPrompter::expectColor(std::uint32_t color) {
    ExpectedPrompt& e = add(PromptKind::Color);
    e.m_color = color;
    return e;
}

ExpectedPrompt& ScriptedPrompter::expectFont(FontChoice font) {
    ExpectedPrompt& e = add(PromptKind::Font);
    e.m_font = std::move(font);
    return e;
}

ExpectedPrompt& ScriptedPrompter::expectPrinter(std::string printerName, int copies) {
    ExpectedPrompt& e = add(PromptKind::Printer);
    e.m_textAnswer = std::move(printerName);
    e.m_copies = copies;
    return e;
}

ExpectedPrompt& ScriptedPrompter::expectPopup(std::string entry) {
    ExpectedPrompt& e = add(PromptKind::Popup);
    e.m_textAnswer = std::move(entry);
    return e;
}

ExpectedPrompt& ScriptedPrompter::expectCancel(PromptKind kind) {
    ExpectedPrompt& e = add(kind);
    e.m_cancel = true;
    return e;
}

std::optional<ExpectedPrompt> ScriptedPrompter::take(const AskedPrompt& asked) {
    // Recorded before the checks, so an unexpected prompt is in the list too.
    m_asked.push_back(asked);
    if (m_expected.empty()) {
        ADD_FAILURE() << "unexpected " << describe(asked) << ": no prompt was expected";
        return std::nullopt;
    }
    // The front entry stays queued: if an input box and then a message box are expected and the
    // message box comes first, that fails, but an input box after it still matches.
    if (m_expected.front().m_kind != asked.kind) {
        ADD_FAILURE() << "unexpected " << describe(asked) << ": the next expected prompt is a "
                      << promptKindName(m_expected.front().m_kind);
        return std::nullopt;
    }
    ExpectedPrompt e = std::move(m_expected.front());
    m_expected.pop_front();
    // From here on a difference is reported but the scripted answer is still given. A title, text
    // or style that the test did not set is not compared.
    if (e.m_title && *e.m_title != asked.title)
        ADD_FAILURE() << describe(asked) << ": expected the title \"" << *e.m_title << "\"";
    if (e.m_text && *e.m_text != asked.text)
        ADD_FAILURE() << describe(asked) << ": expected the text \"" << *e.m_text << "\"";
    if (e.m_style && *e.m_style != asked.style)
        ADD_FAILURE() << describe(asked) << ": expected the style " << *e.m_style;
    // Runs after the entry has left the queue, so a prompt that the callback brings up meets the
    // next entry, not this one again.
    if (e.m_whenAsked) e.m_whenAsked();
    return e;
}

int ScriptedPrompter::message(const MessageRequest& request) {
    AskedPrompt asked;
    asked.kind = PromptKind::Message;
    asked.title = request.title;
    asked.text = request.text;
    asked.style = request.style;
    asked.buttons = request.buttons();
    asked.icon = request.icon();
    asked.defaultButton = request.defaultButton();
    const std::optional<ExpectedPrompt> e = take(asked);
    if (!e || e->m_cancel) return dismissAnswer(request.style);
    const std::vector<int> buttons = messageBoxButtons(request.style);
    // An answer the box cannot give is a mistake in the script, so the box is answered as
    // dismissed. This comes before the on-screen path, which looks for that answer's button.
    if (std::find(buttons.begin(), buttons.end(), e->m_messageAnswer) == buttons.end()) {
        ADD_FAILURE() << describe(asked) << " has no button that answers " << e->m_messageAnswer;
        return dismissAnswer(request.style);
    }
    if (e->m_onScreen) return answerOnScreen(request, e->m_messageAnswer);
    return e->m_messageAnswer;
}

InputAnswer ScriptedPrompter::input(const InputRequest& request) {
    AskedPrompt asked;
    asked.kind = PromptKind::Input;
    asked.title = request.title;
    asked.text = request.prompt;
    asked.defaultText = request.defaultText;
    asked.password = request.password;
    const std::optional<ExpectedPrompt> e = take(asked);
    if (!e || e->m_cancel) return {};
    return {PromptStatus::Accepted, e->m_textAnswer};
}

FileAnswer ScriptedPrompter::file(PromptKind kind, const FileRequest& request) {
    AskedPrompt asked;
    asked.kind = kind;
    asked.title = request.title;
    asked.file = request;
    const std::optional<ExpectedPrompt> e = take(asked);
    if (!e || e->m_cancel) return {PromptStatus::Cancelled, {}, request.filterIndex};
    if (e->m_several && !(request.flags & cdlOFNAllowMultiselect)) {
        ADD_FAILURE() << describe(asked) << " does not allow multiple selection, yet several files were to be chosen";
        return {PromptStatus::Cancelled, {}, request.filterIndex};
    }
    // A scripted index of 0 keeps the dialog's own filter: with 2 in the request, 0 gives 2 and 3
    // gives 3.
    return {PromptStatus::Accepted, e->m_textAnswer, e->m_filterIndex ? e->m_filterIndex : request.filterIndex};
}

FileAnswer ScriptedPrompter::openFile(const FileRequest& request) { return file(PromptKind::OpenFile, request); }
FileAnswer ScriptedPrompter::saveFile(const FileRequest& request) { return file(PromptKind::SaveFile, request); }

FolderAnswer ScriptedPrompter::chooseFolder(const FolderRequest& request) {
    AskedPrompt asked;
    asked.kind = PromptKind::Folder;
    asked.title = request.title;
    asked.folder = request;
    const std::optional<ExpectedPrompt> e = take(asked);
    if (!e || e->m_cancel) return {};
    return {PromptStatus::Accepted, e->m_textAnswer};
}

ColorAnswer ScriptedPrompter::chooseColor(const ColorRequest& request) {
    AskedPrompt asked;
    asked.kind = PromptKind::Color;
    asked.color = request;
    const std::optional<ExpectedPrompt> e = take(asked);
    // On cancel the colour passed in comes back, so a caller that ignores the status keeps its
    // value.
    if (!e || e->m_cancel) return {PromptStatus::Cancelled, request.color};
    return {PromptStatus::Accepted, e->m_color};
}

FontAnswer ScriptedPrompter::chooseFont(const FontRequest& request) {
    AskedPrompt asked;
    asked.kind = PromptKind::Font;
    asked.font = request;
    const std::optional<ExpectedPrompt> e = take(asked);
    if (!e || e->m_cancel) return {PromptStatus::Cancelled, request.font};
    return {PromptStatus::Accepted, e->m_font};
}

PrinterAnswer ScriptedPrompter::choosePrinter(const PrinterRequest& request) {
    AskedPrompt asked;
    asked.kind = PromptKind::Printer;
    asked.printer = request;
    const std::optional<ExpectedPrompt> e = take(asked);
    if (!e || e->m_cancel) return {PromptStatus::Cancelled, {}, request.copies};
    // Unlike the filter index in file(), the copies are taken as scripted, with no fallback to the
    // request.
    return {PromptStatus::Accepted, e->m_textAnswer, e->m_copies};
}

// The menu's name is the prompt's text, so .text() checks which pop-up opened.
std::optional<PopupAnswer> ScriptedPrompter::popupMenu(const PopupRequest& request) {
    AskedPrompt asked;
    asked.kind = PromptKind::Popup;
    asked.text = request.menu;
    asked.popup = request;
    const std::optional<ExpectedPrompt> e = take(asked);
    // An empty scripted entry counts as a dismissal. Every return here holds a PopupAnswer, also
    // when nothing was chosen.
    if (!e || e->m_cancel || e->m_textAnswer.empty()) return PopupAnswer{};
    if (std::find(request.entries.begin(), request.entries.end(), e->m_textAnswer) == request.entries.end()) {
        ADD_FAILURE() << describe(asked) << " has no entry \"" << e->m_textAnswer << "\" that can be chosen";
        return PopupAnswer{};
    }
    return PopupAnswer{PromptStatus::Accepted, e->m_textAnswer};
}

}  // namespace nvforms
