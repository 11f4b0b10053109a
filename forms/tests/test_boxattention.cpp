// Whose keys a box takes while the user types on: the judgment of each key at a box that came.
#include <gtest/gtest.h>

#include <QEvent>
#include <QKeyEvent>
#include <QString>
#include <QWindow>

#include <memory>

#include "forms/boxattention.h"

namespace {

using nvforms::inputgate::BoxAttention;

std::unique_ptr<QWindow> shownWindow() {
    auto w = std::make_unique<QWindow>();
    w->resize(100, 60);
    w->show();
    return w;
}

// A line's keys were lost before a box had the keyboard; while that box is still up a second box
// comes (a question on the heels of a refusal) and the line's Enter reaches it: the Enter must not
// go on to the Terminal, where it would send what the field still holds in place of the lost line.
TEST(BoxAttention, ALineLostAtOneBoxStaysLostWhenAnotherBoxComes) {
    auto terminal = shownWindow();
    auto refusal = shownWindow();
    auto question = shownWindow();
    BoxAttention attention;
    quint64 made = 10;
    attention.shown(refusal.get(), terminal.get(), 0, false, false, made);
    attention.lostKey(refusal.get());
    QWindow* its = nullptr;
    const QKeyEvent letter(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, QStringLiteral("K"));
    EXPECT_EQ(attention.keyPress(refusal.get(), &letter, 0, 0, ++made, its), BoxAttention::Verdict::Dropped);

    attention.shown(question.get(), terminal.get(), 0, false, true, ++made);
    const QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    its = nullptr;
    EXPECT_EQ(attention.keyPress(question.get(), &enter, 0, 0, ++made, its), BoxAttention::Verdict::Dropped);
    EXPECT_EQ(its, nullptr);
}

// Without a lost key, the same keys of a line typed on go to the window they were typed for.
TEST(BoxAttention, ALineTypedOnGoesToItsWindowPastTwoBoxes) {
    auto terminal = shownWindow();
    auto refusal = shownWindow();
    auto question = shownWindow();
    BoxAttention attention;
    quint64 made = 10;
    attention.shown(refusal.get(), terminal.get(), 0, false, true, made);
    attention.shown(question.get(), terminal.get(), 0, false, true, ++made);
    const QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QWindow* its = nullptr;
    EXPECT_EQ(attention.keyPress(question.get(), &enter, 0, 0, ++made, its), BoxAttention::Verdict::ToItsWindow);
    EXPECT_EQ(its, terminal.get());
}

}  // namespace
