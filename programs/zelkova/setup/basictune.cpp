/*
 * Builds the decoder tuning window from a form spec, fills its grids with parameter rows, and lays
 * one shared text box or list over the cell being edited. Form_Load makes the connection, adds the
 * rows and starts UpdateTimer; the camera is read only when that timer fires. ShowParamValues then
 * copies settings from the program's mirror of the camera into the value column. The records in
 * m_pages and the grid rows share one index, so both must be cleared and grown together. m_page
 * selects the grid that the overlay boxes work on, and m_gridTop converts its cell positions to
 * window positions.
 */
#include "programs/zelkova/setup/basictune.h"

#include <QPainter>

#include <algorithm>
#include <deque>

#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "forms/gridview.h"
#include "forms/imagelist.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "kit/connection.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/strings.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkova {
namespace {

constexpr int kClientWidth = 4650;
constexpr int kClientHeight = 5400;
constexpr int kToolbarHeight = 420;
constexpr int kSelectWidth = 2700;
// The column width is converted to twips before the grid takes it, while the gap is added directly
// to widget coordinates, which are in pixels.
constexpr int kColumnPixels = 150;
constexpr int kGridGapPixels = 5;
constexpr int kPicturePixels = 16;

// Returns a view that stays valid for the rest of the program: a deque does not move its existing
// elements when one is appended at the end, so earlier views survive later calls. With a vector,
// growth could move the strings and leave those views dangling.
std::string_view keep(std::string text) {
    static std::deque<std::string> names;
    return names.emplace_back(std::move(text));
}

nvforms::FormSpec makeSpec() {
    std::vector<nvforms::ControlRow> rows{
        {.name = "ImageList1", .kind = "ImageList", .hasRect = false},
        {.name = "Toolbar1", .kind = "Toolbar", .rect = {0, 0, kClientWidth, kToolbarHeight}},
        {.name = "ParamSelect", .kind = "ComboBox", .rect = {0, 30, kSelectWidth, 315}, .container = "Toolbar1",
         .style = nvforms::vbComboDropdownList},
    };
    // The pages are stacked on the same rectangle and only page 0 starts visible. The height here,
    // 5400 - 420 = 4980, is just a starting value, since Form_Resize places the pages in use
    // again.
    for (int i = 0; i < tune::kPageCount; ++i)
        rows.push_back({.name = keep("Grid(" + std::to_string(i) + ")"), .kind = "GridView",
                        .rect = {0, kToolbarHeight, kClientWidth, kClientHeight - kToolbarHeight},
                        .visible = i == 0});
    // One text box and one list serve every grid. They stay hidden until ShowEditBox or
    // ShowComboBox moves them over a cell.
    rows.push_back({.name = "Edit", .kind = "TextBox", .rect = {0, 0, 2250, 315}, .visible = false});
    rows.push_back({.name = "Combo", .kind = "ComboBox", .rect = {0, 0, 2250, 315}, .visible = false,
                    .style = nvforms::vbComboDropdownList});
    rows.push_back({.name = "LearnTimer", .kind = "Timer", .hasRect = false, .enabled = false,
                    .interval = BasicTune::kLearnDelayMs});
    rows.push_back({.name = "UpdateTimer", .kind = "Timer", .hasRect = false, .enabled = false,
                    .interval = BasicTune::kUpdateDelayMs});
    return {.name = "BasicTune",
            .captionId = IDS_TUNE_CAPTION,
            .clientWidth = kClientWidth,
            .clientHeight = kClientHeight,
            .font = {.name = "MS Sans Serif", .size = 8.25},
            .strings = kStringTableName,
            .rows = std::move(rows)};
}

// The learn picture: a lit bulb; the undo picture: an arrow turning back.
void drawPicture(QPainter& p, const QString& key) {
    p.setPen(QPen(Qt::black, 1));
    if (key == QLatin1String("learn")) {
        p.setBrush(QColor(255, 230, 60));
        p.drawEllipse(QRectF(3.5, 1.5, 9, 9));
        p.setBrush(Qt::gray);
        p.drawRect(QRectF(5.5, 10.5, 5, 4));
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 0, 160), 2));
        // QPainter counts angles in sixteenths of a degree, counterclockwise from three o'clock.
        // The arc starts at 90 degrees, the top of the circle at (8, 3), and sweeps 270 degrees;
        // the two lines below meet at that same point to form the arrowhead.
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
        p.drawLine(QPointF(8, 3), QPointF(5, 1));
        p.drawLine(QPointF(8, 3), QPointF(5, 6));
    }
}

}  // namespace

const nvforms::FormSpec BasicTune::kSpec = makeSpec();

BasicTune::BasicTune() {
    UseProgramStrings();
    using F = BasicTune;
    // The names must match the rows in makeSpec. Two-part entries tie a control to its member,
    // three-part entries tie an event to its handler, and the single "Grid" entry stands for all
    // the "Grid(i)" rows.
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"ImageList1", &F::ImageList1},
                           {"Toolbar1", &F::Toolbar1},
                           {"ParamSelect", &F::ParamSelect},
                           {"Grid", &F::Grid},
                           {"Edit", &F::Edit},
                           {"Combo", &F::Combo},
                           {"LearnTimer", &F::LearnTimer},
                           {"UpdateTimer", &F::UpdateTimer},
                           {"ParamSelect", "Click", &F::ParamSelect_Click},
                           {"Grid", "Click", &F::Grid_Click},
                           {"Combo", "Click", &F::Combo_Click},
                           {"Edit", "KeyPress", &F::Edit_KeyPress},
                           {"Edit", "Validate", &F::Edit_Validate},
                           {"Edit", "Change", &F::Edit_Change},
                           {"Toolbar1", "ButtonClick", &F::Toolbar1_ButtonClick},
                           {"LearnTimer", "Timer", &F::LearnTimer_Timer},
                           {"UpdateTimer", "Timer", &F::UpdateTimer_Timer},
                       },
                       [this] {
                           // The pictures go in before the buttons, because each button refers to
                           // its picture by the same key.
                           ImageList1->setUseMaskColor(false);
                           for (const char* key : {"learn", "unlearn"}) {
                               const QString k = QString::fromLatin1(key);
                               ImageList1->ListImages().Add(
                                   0, k, nvforms::DrawnPixmap(kPicturePixels, nvforms::Antialias::On,
                                                              [&k](QPainter& p) { drawPicture(p, k); }));
                           }
                           Toolbar1->setImageList(ImageList1);
                           Toolbar1->Buttons().Add(0, QStringLiteral("learn"), QString(), nvforms::tbrCheck,
                                                   nvforms::KeyOrIndex(QStringLiteral("learn")));
                           Toolbar1->Buttons().Add(0, QStringLiteral("unlearn"), QString(), nvforms::tbrDefault,
                                                   nvforms::KeyOrIndex(QStringLiteral("unlearn")));
                           // The placeholder draws no button of its own. It reserves the space on
                           // the toolbar where Form_Resize puts ParamSelect.
                           Toolbar1->Buttons().Add(0, QStringLiteral("select"), QString(), nvforms::tbrPlaceholder,
                                                   nvforms::KeyOrIndex());
                       });
    connect(&m_connEvents, &zelkit::EventAdaptor::event, this, &BasicTune::onConnEvent);
}

// Repeats the unadvise of Form_Unload, so that a window destroyed without being unloaded also
// stops receiving events.
BasicTune::~BasicTune() { m_connEvents.unadvise(); }

void BasicTune::Form_Load() {
    m_defs = tune::BuildPages(g_FirmwareLevel);
    const std::vector<tune::PageDef>& pages = m_defs;
    Toolbar1->Buttons("learn")->setToolTipText(QString::fromStdString(LoadString(IDS_TUNE_LEARN_TIP)));
    Toolbar1->Buttons("unlearn")->setToolTipText(QString::fromStdString(LoadString(IDS_TUNE_UNLEARN_TIP)));
    // Without the object model the window still opens, as with no camera connected.
    if (FAILED(nvcom::createInstance<zelkit::ReportConnection>(nullptr, _ReportConnection::IID_, m_conn.putVoid())) ||
        FAILED(m_connEvents.advise(m_conn.get(), IID___ReportConnection)))
        m_conn = nullptr;
    // Goes with the setRows(0) below: AddParamRow appends to both the records and the grid, so
    // both have to start empty.
    for (TunePage& p : m_pages) p.Count = 0;
    UpdateTimer->setEnabled(false);
    LearnTimer->setEnabled(false);
    m_page = 0;
    ParamSelect->Clear();
    for (const tune::PageDef& p : pages) ParamSelect->AddItem(QString::fromStdString(LoadString(p.titleId)));
    ParamSelect->setListIndex(0);
    for (size_t i = 0; i < pages.size(); ++i) {
        nvforms::GridModel& m = Grid[i]->model();
        // Column 0 holds the captions and is fixed; column 1 holds the values.
        m.setCols(2);
        m.setRows(0);
        m.setFixedCols(1);
        m.setColWidth(0, nvforms::PixelsToTwipsX(kColumnPixels));
        m.setColWidth(1, nvforms::PixelsToTwipsX(kColumnPixels));
    }
    setCaption(QString::fromStdString(LoadString(IDS_TUNE_CAPTION)));
    for (size_t i = 0; i < pages.size(); ++i)
        for (const tune::RowDef& r : pages[i].rows)
            AddParamRow(static_cast<int>(i), r.command, LoadString(r.captionId), r.paramIndex);
    // The value cells are still empty at this point. The timer fills them later, so opening the
    // window does not wait for the camera.
    ScheduleUpdate();
    ShowSelectedPage();
    Form_Resize();
}

void BasicTune::Form_Unload(int& Cancel) {
    // Events are cut off before the pointer is released, so no handler is called for a connection
    // the window has already dropped.
    m_connEvents.unadvise();
    m_conn = nullptr;
    SetupWindow::Form_Unload(Cancel);
}

int BasicTune::pagesInUse() const { return tune::PagesInUse(g_FirmwareLevel); }

void BasicTune::Form_Resize() {
    // Sizes come and go while the window is being built: nothing is placed before its parts exist.
    if (!Toolbar1 || !ParamSelect || !Grid[tune::kPageCount - 1]) return;
    // The toolbar takes its width first: a narrower one would wrap the placeholder to a second
    // row and the list would follow it there.
    Toolbar1->resize(clientArea()->width(), Toolbar1->height());
    if (nvforms::Button* placeholder = Toolbar1->Buttons("select")) {
        placeholder->setWidth(ParamSelect->Width());
        ParamSelect->Move(placeholder->Left(), placeholder->Top());
    }
    // Kept in a member because the overlay boxes need it: cellRect is relative to the grid, while
    // the boxes are placed in the window. A toolbar at y 0 with a height of 28 pixels gives 28 + 5
    // = 33.
    m_gridTop = Toolbar1->y() + Toolbar1->height() + kGridGapPixels;
    const int height = clientArea()->height() - m_gridTop;
    // A client area lower than the toolbar leaves the pages as they were.
    if (height < 0) return;
    for (int i = 0; i < pagesInUse(); ++i) Grid[i]->setGeometry(0, m_gridTop, clientArea()->width(), height);
}

// Appends one row to the record array and to the grid. With three rows present, the record goes to
// Params[3], Count becomes 4 and the grid grows to four rows, with row 3 showing the caption. An
// empty caption is replaced by the command, so the row can still be found by its text.
void BasicTune::AddParamRow(int nPage, const std::string& szCommand, const std::string& szCaption,
                            int16_t nParamIndex) {
    TunePage& page = m_pages[static_cast<size_t>(nPage)];
    // A full page takes no more rows (the grid and the records stay in step).
    if (page.Count >= tune::kMaxRowsPerPage) return;
    page.Params[static_cast<size_t>(page.Count)] = {szCommand, szCaption.empty() ? szCommand : szCaption, nParamIndex};
    ++page.Count;
    nvforms::GridModel& m = Grid[nPage]->model();
    const int row = m.Rows();
    m.setRows(row + 1);
    // Cell alignment applies to the current cell, so the row and then column 1 are made current
    // first.
    m.setRow(row);
    m.setTextMatrix(row, 0, page.Params[static_cast<size_t>(row)].Caption);
    m.setCol(1);
    m.setCellAlignment(nvforms::flexAlignLeftCenter);
    // The row is as high as the list because ShowComboBox keeps the list's own height when it
    // covers a cell.
    m.setRowHeight(row, Combo->Height());
}

// Finds a row by its visible caption. If two rows of a page share a caption, the first one is
// returned; a bad page number or an unknown caption gives a record with an empty command and index
// 0.
BasicTune::TuneParam BasicTune::GetParam(int nPage, const std::string& szCaption) const {
    if (nPage < 0 || nPage >= tune::kPageCount) return {};
    const TunePage& page = m_pages[static_cast<size_t>(nPage)];
    for (int r = 0; r < page.Count; ++r)
        if (page.Params[static_cast<size_t>(r)].Caption == szCaption) return page.Params[static_cast<size_t>(r)];
    return {};
}

std::string BasicTune::GetParamCommand(int nPage, const std::string& szCaption) const {
    return GetParam(nPage, szCaption).Command;
}

// Settings come from the mirror, which QuerySetting fills during reRead; the barcode type name is
// instead obtained through the connection. Before the mirror exists mirrorParams returns an empty
// list, which ends the pass at the first row that needs it.
void BasicTune::ShowParamValues() {
    if (!isConnected()) return;
    const int level = g_FirmwareLevel;
    for (int p = 0; p < pagesInUse(); ++p) {
        nvforms::GridModel& m = Grid[p]->model();
        const TunePage& page = m_pages[static_cast<size_t>(p)];
        for (int r = 0; r < page.Count; ++r) {
            const TuneParam& row = page.Params[static_cast<size_t>(r)];
            // A row whose value is not shown at this firmware level is skipped and its cell keeps
            // its text, without ending the pass.
            if (!tune::ValueShown(level, row.Command)) continue;
            if (row.Command == tune::kBarcodeEnableCommand) {
                m.setTextMatrix(r, 1, barcodeTypeName());
                continue;
            }
            // A row with ParamIndex 2 needs at least three values. If the mirror holds two, this
            // row and everything after it, later pages included, keep their old text.
            const std::vector<std::string> params = mirrorParams(row.Command);
            // The first setting never read (or shorter than the row needs) ends the pass.
            if (row.ParamIndex >= static_cast<int>(params.size()) || r >= m.Rows()) return;
            m.setTextMatrix(r, 1, params[static_cast<size_t>(row.ParamIndex)]);
        }
    }
}

nvforms::GridView* BasicTune::shownGrid() const { return Grid[std::clamp(m_page, 0, tune::kPageCount - 1)]; }

// Shows or hides the text box over the current cell. When that cell is empty the call does nothing
// in either direction, so reRead hides the boxes before it blanks the cells of a lost connection.
void BasicTune::ShowEditBox(bool bShow, bool bRefresh) {
    nvforms::GridView* grid = shownGrid();
    const nvforms::GridModel& m = grid->model();
    if (m.Text().empty()) return;
    if (bShow) {
        const QRect cell = grid->cellRect(m.Row(), m.Col());
        Edit->setGeometry(cell.left(), cell.top() + m_gridTop, cell.width(), cell.height());
        Edit->setText(QString::fromStdString(m.Text()));
        m_editTextDone = false;
        Edit->setVisible(true);
        Edit->raise();
        return;
    }
    if (bRefresh) ShowParamValues();
    Edit->setVisible(false);
}

void BasicTune::ShowComboBox(bool bShow, bool bRefresh) {
    nvforms::GridView* grid = shownGrid();
    const nvforms::GridModel& m = grid->model();
    if (m.Text().empty()) return;
    if (bShow) {
        const QRect cell = grid->cellRect(m.Row(), m.Col());
        Combo->setGeometry(cell.left(), cell.top() + m_gridTop, cell.width(), Combo->height());
        Combo->setVisible(true);
        Combo->raise();
        const QString text = QString::fromStdString(m.Text());
        // Setting the list index can raise Click just as a user's choice does, so the flag covers
        // the whole search. If no entry equals the cell's text, the selection is left as it was.
        m_placingCombo = true;
        for (int i = 0; i < Combo->ListCount(); ++i)
            if (Combo->List(i) == text) {
                Combo->setListIndex(i);
                break;
            }
        m_placingCombo = false;
        return;
    }
    if (bRefresh) ShowParamValues();
    Combo->setVisible(false);
}

// Brings the controls in line with who has control of the camera, then shows the chosen page. With
// nothing selected (index -1) the enabling is still updated, but the page stays.
void BasicTune::ShowSelectedPage() {
    const bool control = haveControl();
    Toolbar1->Buttons("learn")->setEnabled(control);
    Toolbar1->Buttons("unlearn")->setEnabled(control);
    Combo->setEnabled(control);
    Edit->setEnabled(control);
    const int k = ParamSelect->ListIndex();
    if (k < 0 || k >= tune::kPageCount) return;
    m_page = k;
    for (int i = 0; i < tune::kPageCount; ++i) Grid[i]->setVisible(i == k);
}

// Both ends are included: 1 to 3 offers three entries. The list is filled before it is shown,
// because ShowComboBox looks in it for the cell's present value.
void BasicTune::FillComboRange(int nFrom, int nTo) {
    Combo->Clear();
    for (int n = nFrom; n <= nTo; ++n) Combo->AddItem(QString::number(n));
    ShowComboBox(true, true);
}

// Requests one re-read. UpdateTimer_Timer switches the timer off when it reads, but leaves it
// running while a camera exchange is pending, so the read is put off to a later tick and not lost.
void BasicTune::ScheduleUpdate() {
    UpdateTimer->setInterval(kUpdateDelayMs);
    UpdateTimer->setEnabled(true);
}

// Called when a report says a learn was executed. After 200 ms LearnTimer_Timer releases the learn
// button and calls ScheduleUpdate, so the new values are read about 200 + 1000 = 1200 ms after the
// report at the earliest.
void BasicTune::LearnDone() {
    LearnTimer->setInterval(kLearnDelayMs);
    LearnTimer->setEnabled(true);
}

}  // namespace zelkova
