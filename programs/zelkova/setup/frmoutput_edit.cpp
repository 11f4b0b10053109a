// The output strings dialog's edits: the tab, grid and label clicks, the format string editor over
// a cell or label, the fixed buffer length, the buttons, and the layout that follows the grid.
#include <cmath>
#include <optional>

#include "forms/core/runtimeerror.h"
#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "forms/gridview.h"
#include "forms/linecontrol.h"
#include "forms/prompter.h"
#include "forms/tabstrip.h"
#include "kit/application.h"
#include "kit/connection.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/setup/editformatstring.h"
#include "programs/zelkova/setup/frmoutput.h"
#include "programs/zelkova/setup/frmoutput_grid.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkova {

namespace {

// Editor keys are either one of these words or a grid row number as text, so neither word may look
// like a number.
constexpr const char* kHeaderKey = "HEADER";
constexpr const char* kTrailerKey = "TRAILER";

// These four return twips, the unit of the form's layout, while Qt's own x, y and width are
// pixels. At 15 twips to the pixel, px(10) is 150.
int px(int pixels) { return nvforms::PixelsToTwipsX(pixels); }
int py(int pixels) { return nvforms::PixelsToTwipsY(pixels); }
int twipsX(const QWidget* w) { return px(w->x()); }
int twipsY(const QWidget* w) { return py(w->y()); }

}  // namespace

// ---- clicks

void frmOutput::m_tabstrip_Click() {
    // Closing comes before m_channel changes: m_edformat_OnEdit builds its command from m_channel,
    // so an edit reported on closing must still find the old channel.
    m_edformat->CloseEdit();
    // The channel is found by caption, so the captions must differ; with two alike, the later one
    // would win. With no tab selected, the current channel is read again.
    if (const nvforms::Tab* tab = m_tabstrip->SelectedItem())
        for (int i = 0; i < kChannelCount; ++i)
            if (tab->Caption() == m_tabCaptions[i]) m_channel = std::string(ChannelWord(i));
    QueryChannel(m_channel);
}

void frmOutput::m_grid_Click() {
    if (!haveControl()) return;
    nvforms::GridModel& g = m_grid->model();
    const int row = g.Row(), col = g.Col();
    g.setRedraw(false);
    if (col >= kEnabledCol && col <= kTrailerCol) {
        toggleMark(row, col);
    } else if (col == kFormatCol) {
        m_edformat->CloseEdit();
        // The row number becomes the editor's key, from which m_edformat_OnEdit finds the setting
        // again.
        EditGridCell(true, QString::number(row), true);
    }
    UpdateRowColor(row);
    // toggleMark moves the current cell through setMark, so the clicked cell is selected again
    // before drawing resumes.
    g.setRow(row);
    g.setCol(col);
    g.setRedraw(true);
}

// The clicked mark turns over; the setting's flag follows it.
void frmOutput::toggleMark(int row, int col) {
    const std::string command = MakeOutputCommand(m_channel, ConditionForRow(row));
    // A full setting has three parameters: the format, the Enabled flag and the header/trailer
    // word. If the mirror holds fewer, the click changes nothing, so the grid can't show a mark
    // that has no setting behind it.
    if (MirrorParams(m_app.get(), command).size() < 3) return;
    const bool on = !marked(row, col);
    setMark(row, col, on);
    if (col == kEnabledCol) setParam(command, 1, on ? "Y" : "N");
    else setParam(command, 2, HeaderTrailerWord(marked(row, kHeaderCol), marked(row, kTrailerCol)));
    if (m_edformat->isVisible()) m_edformat->CloseEdit();
    EnableButtons();
}

void frmOutput::m_header_Click() { editLabel(m_header, kHeaderKey); }
void frmOutput::m_trailer_Click() { editLabel(m_trailer, kTrailerKey); }

void frmOutput::editLabel(nvforms::Label* label, const QString& key) {
    m_edformat->CloseEdit();
    // The label's position counts from m_enableframe but the editor's from m_frame, so the frame's
    // offset is added. In the initial design the header at 1320, 240 in a frame at 1500, 0 puts
    // the editor at 2820, 240.
    ShowEditor(true, key, label->Left() + m_enableframe->Left(), label->Top() + m_enableframe->Top(), label->Width(),
               label->Height(), label->Caption(), true);
}

// ---- the editor

void frmOutput::ShowEditor(bool bShow, const QString& key, int left, int top, int width, int height,
                           const QString& text, bool bRefresh) {
    // bRefresh matters only when hiding. The grid is then filled again from the mirror, and a
    // setting missing there must not keep the editor from closing.
    if (!bShow) {
        if (bRefresh) {
            try {
                RefreshGrid();
            } catch (const nvforms::RuntimeError&) {
            }
        }
        m_edformat->setVisible(false);
        return;
    }
    if (!haveControl()) return;
    nvforms::PlaceTwips(m_edformat, {left, top, width, height});
    m_edformat->setText(text);
    m_edformat->setCDEnabled(m_channel != "STANDARD");
    m_edformat->setVisible(true);
    m_edformat->setFocus();
    m_edformat->setKey(key);
}

void frmOutput::EditGridCell(bool bShow, const QString& key, bool bRefresh) {
    const nvforms::GridModel& g = m_grid->model();
    // The cell's offset within the grid plus the grid's place in m_frame gives the editor's
    // rectangle. It uses the grid's current cell, so that must be the one to edit.
    ShowEditor(bShow, key, twipsX(m_grid) + g.CellLeft(), twipsY(m_grid) + g.CellTop(), g.CellWidth(), g.CellHeight(),
               QString::fromStdString(g.Text()), bRefresh);
}

void frmOutput::m_edformat_OnEdit(const QString& key, const QString& text) {
    // An edit counts only while the editor is showing, so a report that comes after it was hidden
    // writes nothing.
    if (!m_edformat->isVisible()) return;
    const std::optional<std::string> typed = CameraTextOf(text.toStdString());
    if (!typed) {
        nvforms::MsgBox(kCameraTextRefused, nvforms::vbExclamation, std::string(kCameraTextRefusedTitle));
        // Returning here leaves the editor open with the refused text, so the user can correct it.
        return;
    }
    bool stored = false;
    const std::string ht = MakeOutputCommand(m_channel, "H_T");
    if (key == kHeaderKey) stored = setParam(ht, 0, Quote(*typed));
    else if (key == kTrailerKey) stored = setParam(ht, 1, Quote(*typed));
    else stored = setParam(MakeOutputCommand(m_channel, ConditionForRow(key.toInt())), 0, Quote(*typed));
    // The grid is repainted only if the mirror took the value; otherwise it already shows what is
    // held.
    ShowEditor(false, {}, 0, 0, 0, 0, {}, stored);
    if (stored) EnableButtons();
}

// ---- the fixed buffer length

void frmOutput::m_fixedBufSize_Change() { EnableButtons(); }

void frmOutput::m_fixedBufSize_Validate(bool& Cancel) {
    Cancel = false;
    // The typed text is reduced to a length first, and the box, the state label and the mirror all
    // get that same number. Focus is never held back, as Cancel stays false.
    const int length = FixedBufferLength(m_fixedBufSize->Text().toLatin1().toStdString());
    lblFixedState->setCaption(FixedBufferOn(length) ? "Enabled" : "Disabled");
    m_fixedBufSize->setText(QString::number(length));
    setParam(MakeOutputCommand(m_channel, "FIXED"), 0, std::to_string(length));
}

// ---- buttons

// After a refused write the window stays open with the user's edits: OK or Apply tries again.
void frmOutput::btnOK_Click() {
    nvforms::WaitGuard guard(this);
    // The temporary connection pointer lives to the end of this statement, so it outlasts the
    // whole write. The window may be closed meanwhile, hence the test before Unload.
    const bool written = ApplySettings(asciiConnection().get(), m_app.get());
    if (written && !guard.formGone()) Unload();
}

void frmOutput::btnApply_Click() { ApplySettings(asciiConnection().get(), m_app.get()); }

void frmOutput::btnCancel_Click() { Unload(); }

// ---- layout

void frmOutput::Form_Resize() {
    // A resize can arrive before the controls exist, and a minimised window has no useful size to
    // lay out.
    if (!m_tabstrip || WindowState() == nvforms::vbMinimized) return;
    (void)nvforms::ReportingErrors([this] {
        if (m_edformat->isVisible()) m_edformat->CloseEdit();
    });
    (void)nvforms::ReportingErrors([this] { nvforms::PlaceTwips(m_tabstrip, {0, 0, ScaleWidth(), ScaleHeight()}); });
    (void)nvforms::ReportingErrors([this] {
        m_frame->Move(m_tabstrip->ClientLeft(), m_tabstrip->ClientTop(), m_tabstrip->ClientWidth(),
                      m_tabstrip->ClientHeight());
    });
    (void)nvforms::ReportingErrors([this] {
        // The layout works inwards: tab strip, frame, grid, then labels. The line's y is the room
        // kept above the grid for the headings.
        const int top = m_topline->Y1();
        nvforms::PlaceTwips(m_grid, {0, top, m_frame->Width(), std::max(0, m_frame->Height() - top)});
    });
    (void)nvforms::ReportingErrors([this] {
        const int before = m_enableframe->Left();
        m_enableframe->Move(m_grid->model().ColWidth(0), m_enableframe->Top(), std::max(0, m_frame->Width() - before));
    });
    (void)nvforms::ReportingErrors([this] {
        for (nvforms::Label* label : {m_header, m_trailer})
            label->setWidth(std::max(0, m_enableframe->Width() - label->Left() - px(5)));
    });
    (void)nvforms::ReportingErrors([this] { FitToGrid(); });
}

int frmOutput::GridHeight() const { return m_grid->model().RowsHeight(); }

// The grid as tall as its rows; below it the fixed buffer frame (its room kept while hidden), the
// buttons, and the window's height to match. The width stays the user's.
void frmOutput::FitToGrid() {
    nvforms::GridModel& g = m_grid->model();
    // Form_Load sets the columns, so a resize before that has no widths to work with.
    if (g.Cols() == 0) return;
    g.setRedraw(false);
    // The format column gets what the other four leave. At 15 twips per pixel, a 528 pixel grid
    // less 100 and three times 16 leaves 380 pixels, or 5700 twips.
    const int w = px(m_grid->width()) - g.ColWidth(0) - g.ColWidth(1) - g.ColWidth(2) - g.ColWidth(3);
    if (w > 0) g.setColWidth(kFormatCol, w);
    const int h = GridHeight();
    const int gridTop = twipsY(m_grid);
    nvforms::PlaceTwips(m_grid, {twipsX(m_grid), gridTop, -1, h});
    FixedFrame->setTop(gridTop + h + py(10));
    // The buttons sit on the form and the grid in m_frame, so the frame's top is added. With the
    // grid at 840, the frame at 420, rows 1800 high and a fixed frame of 660, the sum is 840 + 420
    // + 1800 + 660 + 200 + 150 = 4070.
    const int buttonsTop = gridTop + m_frame->Top() + h + FixedFrame->Height() + 200 + py(10);
    for (nvforms::CommandButton* b : {btnOK, btnApply, btnCancel}) b->setTop(buttonsTop);
    setHeight(btnOK->Top() + btnOK->Height() + py(10) + py(40));
    g.setRedraw(true);
}

}  // namespace zelkova
