// The output strings dialog offscreen against a simulated network camera (on a loopback address in
// a network of the test's own): what it reads per channel, the grid's cells and marks, the mark
// clicks, the format string editor over a cell, the fixed buffer length, the buttons, control, and
// the hand-over to the first-release dialog, a refused write, and the size kept when the dialog is
// closed while its editor is open.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "programs/zelkova/tests/output_testing.h"

namespace {

using outputtest::Lines;

class OutputStrings : public outputtest::OutputTest {};

Lines channelQueries(const std::string& channel) {
    Lines out;
    for (const char* item : {"OKDEC", "DECFL", "LOCFL", "OKMATCH", "MATCHFL", "RTE", "H_T", "FIXED"})
        out.push_back("OUTPUT " + channel + " " + item + " ?");
    return out;
}

TEST_F(OutputStrings, ReadsAChannelOnceAndShowsItsCellsMarksAndGreyText) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmOutput> d = openOutput(3);
    EXPECT_EQ(d->Caption().toStdString(), "Configure Formatted Output");
    EXPECT_EQ(sent(), channelQueries("STANDARD"));
    EXPECT_EQ(cell(d, 0, 0), "Decode Pass");
    EXPECT_EQ(cell(d, 5, 0), "RT Error");
    EXPECT_EQ(cell(d, 0, 4), "(DATA)");
    EXPECT_TRUE(hasMark(d, 0, 1) && hasMark(d, 0, 2) && hasMark(d, 0, 3));
    EXPECT_FALSE(hasMark(d, 1, 1) || hasMark(d, 1, 2) || hasMark(d, 1, 3));
    EXPECT_EQ(textColor(d, 0), 0x80000007u);
    EXPECT_EQ(textColor(d, 1), 0xC0C0C0u);
    EXPECT_EQ(label(d, "m_header"), "[");
    EXPECT_EQ(label(d, "m_trailer"), "]\\0d\\0a");
    EXPECT_FALSE(shown(d, "FixedFrame"));
    // The grey of a disabled row's text, as painted.
    m_cam->setSetting("OUTPUT TCP2 DECFL", "\"MMMMMMMMMMMM\" N NONE");
    mark();
    clickTab(d, 3);
    clickTab(d, 1);
    clickTab(d, 3);
    // The camera of this level keeps no fixed buffer length: only that one is asked again.
    Lines expected = channelQueries("TCP2");
    expected.insert(expected.end(), {"OUTPUT STANDARD FIXED ?", "OUTPUT TCP2 FIXED ?"});
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(cell(d, 1, 4), "MMMMMMMMMMMM");
    const QImage img = formstest::shot(&ctl<nvforms::GridView>(d, "m_grid"), "zelkova_frmOutput_grid.png");
    auto& view = ctl<nvforms::GridView>(d, "m_grid");
    const QRect r = view.cellRect(1, 4);
    bool grey = false;
    for (int x = r.left(); x < r.right() && !grey; ++x)
        for (int y = r.top(); y < r.bottom() && !grey; ++y) grey = img.pixelColor(x, y) == QColor(0xC0, 0xC0, 0xC0);
    EXPECT_TRUE(grey);
    formstest::shot(d, "zelkova_frmOutput_level3.png");
    d->Unload();
}

TEST_F(OutputStrings, MarkClicksSetTheFlagsAndOkWritesTheEditedLine) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmOutput> d = openOutput(3);
    // Row 1 of TCP1 starts with neither mark; the header and trailer marks give the words in turn.
    clickTab(d, 2);
    for (const auto& [col, word] : {std::pair{3, "T"}, std::pair{2, "H_T"}, std::pair{3, "H"}, std::pair{2, "NONE"}}) {
        SCOPED_TRACE(word);
        clickCell(d, 1, col);
        EXPECT_EQ(hasMark(d, 1, 2), std::string(word) == "H" || std::string(word) == "H_T");
        EXPECT_EQ(hasMark(d, 1, 3), std::string(word) == "T" || std::string(word) == "H_T");
    }
    clickCell(d, 1, 1);
    EXPECT_TRUE(hasMark(d, 1, 1));
    EXPECT_EQ(textColor(d, 1), 0x80000007u);
    clickCell(d, 1, 1);
    EXPECT_FALSE(hasMark(d, 1, 1));
    EXPECT_EQ(textColor(d, 1), 0xC0C0C0u);
    clickCell(d, 1, 3);
    clickCell(d, 1, 2);
    EXPECT_TRUE(enabled(d, "btnOK"));
    mark();
    press(d, "btnOK");
    EXPECT_EQ(sent(), (Lines{"OUTPUT TCP1 DECFL \"\" N H_T"}));
    EXPECT_TRUE(d.isNull() || !d->isVisible());
}

TEST_F(OutputStrings, AnEditThenATabClickLandsInTheChannelShown) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmOutput> d = openOutput(3);
    clickCell(d, 0, 4);
    ASSERT_TRUE(editor(d).isVisible());
    EXPECT_EQ(editor(d).text().toStdString(), "(DATA)");
    EXPECT_FALSE(editor(d).CDEnabled());
    EXPECT_EQ(editor(d).key().toStdString(), "0");
    editor(d).setText("(DATA) x");
    clickTab(d, 2);
    EXPECT_FALSE(editor(d).isVisible());
    EXPECT_EQ(cell(d, 0, 4), "(DATA)");  // TCP1's own
    clickTab(d, 1);
    EXPECT_EQ(cell(d, 0, 4), "(DATA) x");
    mark();
    press(d, "btnOK");
    EXPECT_EQ(sent(), (Lines{"OUTPUT STANDARD OKDEC \"(DATA) x\" Y H_T"}));
    EXPECT_EQ(m_cam->setting("OUTPUT STANDARD OKDEC"), "\"(DATA) x\" Y H_T");
}

TEST_F(OutputStrings, HeaderEditsTakeQuotesAndARefusedTextStaysInTheEditor) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmOutput> d = openOutput(3);
    clickLabel(d, "m_header");
    ASSERT_TRUE(editor(d).isVisible());
    EXPECT_EQ(editor(d).text().toStdString(), "[");
    editor(d).setText("say \"hi\"");
    m_prompts.expectMessage(nvforms::vbOK).text(zelkova::kCameraTextRefused).title(zelkova::kCameraTextRefusedTitle);
    editor(d).CloseEdit();
    EXPECT_TRUE(editor(d).isVisible());
    EXPECT_EQ(label(d, "m_header"), "[");
    editor(d).setText("<< ");
    editor(d).CloseEdit();
    EXPECT_FALSE(editor(d).isVisible());
    EXPECT_EQ(label(d, "m_header"), "<< ");
    mark();
    press(d, "btnApply");
    press(d, "btnApply");
    EXPECT_EQ(sent(), (Lines{"OUTPUT STANDARD H_T \"<< \" \"]\\0d\\0a\""}));
    EXPECT_TRUE(d->isVisible());
}

// Typed text reaches the camera in its own characters (Latin-1) or not at all, and the grid shows
// the camera's text as it is: a euro sign or Japanese is refused before anything is sent, an
// accented letter goes as its one Latin-1 byte and is shown as typed.
TEST_F(OutputStrings, TypedTextGoesInTheCamerasCharactersOrIsRefused) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmOutput> d = openOutput(3);
    clickCell(d, 0, 4);
    ASSERT_TRUE(editor(d).isVisible());
    // A keyword put in at the caret leaves what was typed around it as it was.
    editor(d).setText(QString::fromUtf8("caf\u00e9 \u20ac5 \u65e5\u672c "));
    editor(d).InsertText("(DATA)");
    EXPECT_EQ(editor(d).text().toStdString(), "caf\u00e9 \u20ac5 \u65e5\u672c (DATA)");
    m_prompts.expectMessage(nvforms::vbOK)
        .text(zelkova::kCameraTextRefused)
        .title(zelkova::kCameraTextRefusedTitle)
        .style(nvforms::vbExclamation);
    editor(d).CloseEdit();
    m_prompts.checkAllAsked();
    EXPECT_TRUE(editor(d).isVisible());
    EXPECT_EQ(cell(d, 0, 4), "(DATA)");
    mark();
    press(d, "btnApply");
    EXPECT_TRUE(sent().empty());

    editor(d).setText(QString::fromUtf8("caf\u00e9 \u00b5 (DATA)"));
    editor(d).CloseEdit();
    EXPECT_FALSE(editor(d).isVisible());
    EXPECT_EQ(cell(d, 0, 4), "caf\u00e9 \u00b5 (DATA)");
    formstest::shot(d, "zelkova_frmOutput_latin1.png");
    mark();
    press(d, "btnApply");
    EXPECT_EQ(sent(), (Lines{"OUTPUT STANDARD OKDEC \"caf\xe9 \xb5 (DATA)\" Y H_T"}));
    EXPECT_EQ(m_cam->setting("OUTPUT STANDARD OKDEC"), "\"caf\xe9 \xb5 (DATA)\" Y H_T");

    // The camera's own accented text shows as such and goes back unchanged when edited as it is.
    m_cam->setSetting("OUTPUT TCP1 DECFL", "\"Fehler \xdc" "berlauf\" Y NONE");
    clickTab(d, 2);
    EXPECT_EQ(cell(d, 1, 4), "Fehler \u00dcberlauf");
    clickCell(d, 1, 4);
    EXPECT_EQ(editor(d).text().toStdString(), "Fehler \u00dcberlauf");
    editor(d).CloseEdit();
    mark();
    press(d, "btnOK");
    EXPECT_EQ(sent(), (Lines{"OUTPUT TCP1 DECFL \"Fehler \xdc" "berlauf\" Y NONE"}));
}

TEST_F(OutputStrings, FixedBufferLengthIsLimitedAtTheFixedBufferLevel) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmOutput> d = openOutput(9);
    EXPECT_TRUE(shown(d, "FixedFrame"));
    EXPECT_EQ(text(d, "m_fixedBufSize"), "0");
    struct Case { const char* typed; const char* shown; const char* state; };
    for (const Case& c : {Case{"300", "254", "Enabled"}, Case{"1", "1", "Disabled"}, Case{"-5", "0", "Disabled"},
                          Case{"abc", "0", "Disabled"}}) {
        SCOPED_TRACE(c.typed);
        typeAndLeave(d, "m_fixedBufSize", c.typed);
        EXPECT_EQ(text(d, "m_fixedBufSize"), c.shown);
        EXPECT_EQ(label(d, "lblFixedState"), c.state);
    }
    typeAndLeave(d, "m_fixedBufSize", "300");
    mark();
    press(d, "btnOK");
    EXPECT_EQ(sent(), (Lines{"OUTPUT STANDARD FIXED 254"}));
}

TEST_F(OutputStrings, TheHiddenFixedFrameKeepsItsRoomAboveTheButtons) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmOutput> d = openOutput(3);
    auto& frame = ctl<nvforms::Frame>(d, "FixedFrame");
    auto& grid = ctl<nvforms::GridView>(d, "m_grid");
    auto& ok = ctl<nvforms::CommandButton>(d, "btnOK");
    EXPECT_FALSE(frame.Visible());
    const QPoint gridBottom = grid.mapTo(d, QPoint(0, grid.height()));
    EXPECT_GE(ok.mapTo(d, QPoint(0, 0)).y(), gridBottom.y() + frame.height());
}

TEST_F(OutputStrings, CancelWritesNothingAndWithoutControlClicksDoNothing) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmOutput> d = openOutput(3, false);
    clickCell(d, 0, 1);
    EXPECT_TRUE(hasMark(d, 0, 1));
    clickCell(d, 0, 4);
    clickLabel(d, "m_trailer");
    EXPECT_FALSE(editor(d).isVisible());
    EXPECT_FALSE(enabled(d, "btnOK"));
    EXPECT_FALSE(enabled(d, "btnApply"));
    takeControl();
    clickCell(d, 0, 1);
    EXPECT_FALSE(hasMark(d, 0, 1));
    mark();
    press(d, "btnCancel");
    EXPECT_EQ(sent(), Lines{});
}

TEST_F(OutputStrings, AResetOrControlChangeDropsAnOpenEdit) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmOutput> d = openOutput(3);
    clickCell(d, 2, 4);
    editor(d).setText("dropped");
    unfocus();  // the reset of no camera
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !editor(d).isVisible(); }, zelkovatest::kBudgetMs));
    EXPECT_NE(cell(d, 2, 4), "dropped");
}

TEST_F(OutputStrings, NoCameraShowsLabelledRowsAndATabClickReportsTheQueryError) {
    QPointer<zelkova::frmOutput> d = openOutput(0);
    for (int row = 0; row < 6; ++row) EXPECT_EQ(cell(d, row, 4), "");
    EXPECT_EQ(cell(d, 3, 0), "Match Pass");
    m_prompts.expectMessage(nvforms::vbOK).text("QueryError");
    clickTab(d, 2);
    d->Unload();
}

TEST_F(OutputStrings, TheTwoDialogsHandOverByLevel) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmOutput> d = openOutput(2);
    EXPECT_TRUE(d.isNull() || !loaded("frmOutput"));
    ASSERT_TRUE(loaded("BasicOutput"));
    unfocus();
    m_cam.reset();
    startCamera(3);
    focusCamera(true);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return loaded("frmOutput") && !loaded("BasicOutput"); },
                                        zelkovatest::kBudgetMs));
}

// Closed with Escape or Cancel while its format editor is open, the dialog keeps its size: the
// placement saved as it closes brings it back at the size it had.
TEST_F(OutputStrings, ClosedWhileEditingItComesBackAtItsSize) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(zelkovatest::registerServers());
    zelkova::PrepareProgramState();  // the settings store, and the placement kept at every unload
    startCamera(5);
    focusCamera(true);
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        QPointer<zelkova::frmOutput> d = nvforms::Forms::get<zelkova::frmOutput>(QStringLiteral("frmOutput"));
        ASSERT_TRUE(d);
        zelkova::ShowChildWindow(d, true);
        ASSERT_TRUE(windowtest::showActive(d));
        const int width = d->Width(), height = d->Height();
        ASSERT_GT(width, 3000);
        clickCell(d, 1, 4);
        ASSERT_TRUE(editor(d).isVisible());
        if (escape) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(focus, &down);
        } else {
            // A click on Cancel: the focus leaves the editor for the button first.
            auto& cancel = ctl<nvforms::CommandButton>(d, "btnCancel");
            QWidget* target = cancel.findChild<QAbstractButton*>();
            ASSERT_NE(target, nullptr);
            formstest::click(target, target->rect().center());
        }
        ASSERT_TRUE(windowtest::qtPumpUntil([] { return !loaded("frmOutput"); }, zelkovatest::kBudgetMs));
        // The placement as the store keeps it.
        ASSERT_EQ(zelkova::g_RegHelper->FlushAllValues(), S_OK);
        EXPECT_EQ(zelkovatest::storedValue("Window Metrics", "frmOutput Width"), std::to_string(width));
        d = nvforms::Forms::get<zelkova::frmOutput>(QStringLiteral("frmOutput"));
        ASSERT_TRUE(d);
        zelkova::ShowChildWindow(d, true);
        EXPECT_EQ(d->Width(), width);
        EXPECT_EQ(d->Height(), height);
        if (!escape) formstest::shot(d, "zelkova_frmOutput_reopened.png");
        d->Unload();
    }
    zelkova::ReleaseProgramState();
}

// In the editor over a cell, a keyword chosen from the menu its button opens: the typing goes on in
// the field, so the user's Enter ends the edit (the cell takes it) instead of opening the menu again.
TEST_F(OutputStrings, EnterAfterChoosingAKeywordEndsTheEdit) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmOutput> d = openOutput(5);
    ASSERT_TRUE(windowtest::showActive(d));
    clickCell(d, 1, 4);
    ASSERT_TRUE(editor(d).isVisible());
    editor(d).setText(QString());
    auto* button = editor(d).findChild<nvforms::CommandButton*>(QStringLiteral("m_btnKeyword"));
    ASSERT_NE(button, nullptr);
    button->setFocus(Qt::MouseFocusReason);  // a click gives the button the focus
    m_prompts.expectPopup("menuKeyword(0)");
    button->press();
    m_prompts.checkAllAsked();
    const std::string chosen = editor(d).text().toStdString();
    ASSERT_FALSE(chosen.empty()) << "the keyword went in";
    ASSERT_TRUE(editor(d).isVisible());
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(focus, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(focus, &up);
    EXPECT_FALSE(editor(d).isVisible()) << "the edit ended";
    EXPECT_EQ(cell(d, 1, 4), chosen);
    EXPECT_TRUE(enabled(d, "btnOK"));
}

// A write the camera refuses keeps the dialog open with the edit; OK then tries again.
TEST_F(OutputStrings, ARefusedWriteKeepsTheDialogOpenForAnotherTry) {
    TEST_PRIVATE_NETWORK();
    QPointer<zelkova::frmOutput> d = openOutput(5);
    m_cam->setScriptedReply("OUTPUT", camsim::ScriptedReply{{}, "BUSY", 0});
    clickCell(d, 0, 1);
    m_prompts.expectMessage(nvforms::vbOK).title(zelkova::kWriteErrorTitle).style(nvforms::vbExclamation);
    mark();
    press(d, "btnOK");
    m_prompts.checkAllAsked();
    const Lines refused = sent();
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[1], "OUTPUT STANDARD OKDEC ?");
    ASSERT_TRUE(d && d->IsLoaded());
    m_cam->clearScriptedReplies();
    mark();
    press(d, "btnOK");
    EXPECT_EQ(sent(), Lines{refused[0]});
    EXPECT_FALSE(loaded("frmOutput"));
}

}  // namespace
