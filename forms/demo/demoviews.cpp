// The demonstration form's common controls: the toolbar with its image list, the tab strip that
// shows either the result grid or the log pane, the slider and the progress bar that follows it.
#include <QPainter>
#include <iterator>
#include <string>

#include "forms/core/gridmodel.h"
#include "forms/demo/demoform.h"
#include "forms/demo/demolayout.h"
#include "forms/formbuilder.h"
#include "forms/gridview.h"
#include "forms/imagelist.h"
#include "forms/progressbar.h"
#include "forms/qtcolor.h"
#include "forms/slider.h"
#include "forms/tabstrip.h"
#include "forms/terminalpane.h"
#include "forms/toolbar.h"

namespace nvforms::demo {
namespace {
constexpr int kIconPixels = 16;
constexpr unsigned kIconMask = 0x00C0C0C0u;  // the image list's default mask colour
constexpr int kTabsHeight = 3000;
constexpr int kLevelMax = 10;
// Whole-number division: 100 / 10 gives 10 per level. A maximum that does not divide 100, such as
// 30, would give 3 and stop the bar at 90.
constexpr int kProgressPerLevel = 100 / kLevelMax;

// The rates of the drop-down button, in the order of the rate list box.
struct RateEntry {
    const char* key;
    const char* text;
};
constexpr RateEntry kRates[] = {{"Max", "Maximum"}, {"One", "1 per second"}, {"Two", "2 per second"}};

// The grid's sample rows: number, code, grade and the grade's colour.
struct GradeRow {
    const char* code;
    const char* grade;
    OleColor colour;
};
// addGrid takes its row count and row numbers from this table, so an added entry needs no change
// there.
constexpr GradeRow kGradeRows[] = {
    {"ABC-123", "A", GridModel::kGoodColor},
    {"XYZ-9", "C", GridModel::kFairColor},
    {"QQ-77", "F", GridModel::kPoorColor},
};

// A toolbar picture on the mask colour: a dark disc for "verbose", three rising bars for "rate".
QImage toolPicture(bool bars) {
    QImage img(kIconPixels, kIconPixels, QImage::Format_ARGB32);
    // The ground must be exactly the image list's mask colour to drop out as transparent.
    img.fill(ToQColor(kIconMask));
    QPainter p(&img);
    // Smoothed edges would blend into the mask colour, giving pixels that no longer equal it and
    // would show as a fringe.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    if (bars) {
        // Each bar is 4 pixels taller and starts 4 higher, so they stand on one line: tops 11, 7
        // and 3 with heights 3, 7 and 11 all reach 14.
        for (int i = 0; i < 3; ++i) p.drawRect(2 + i * 5, 11 - i * 4, 3, 3 + i * 4);
    } else {
        p.drawEllipse(QRect(3, 3, 10, 10));
        p.setBrush(Qt::white);
        p.drawRect(7, 5, 2, 6);
    }
    return img;
}
}  // namespace

// Returns the bar's height in twips; as the bar sits at 0, that is also the bottom edge from which
// the constructor lays out both columns.
int DemoForm::addToolbar() {
    auto* images = new ImageList(clientArea());
    images->setObjectName(QStringLiteral("imlTools"));
    images->hide();
    images->ListImages().Add(0, QStringLiteral("verbose"), toolPicture(false));
    images->ListImages().Add(0, QStringLiteral("rate"), toolPicture(true));

    auto* bar = new Toolbar(clientArea());
    bar->setObjectName(QStringLiteral("tbrMain"));
    bar->setImageList(images);
    Button* verbose = bar->Buttons().Add(0, QStringLiteral("Verbose"), {}, tbrCheck, QStringLiteral("verbose"));
    verbose->setToolTipText(QStringLiteral("Verbose"));
    bar->Buttons().Add(0, {}, {}, tbrSeparator);
    Button* rate = bar->Buttons().Add(0, QStringLiteral("Rate"), {}, tbrDropdown, QStringLiteral("rate"));
    rate->setToolTipText(QStringLiteral("Rate"));
    for (const RateEntry& r : kRates)
        rate->ButtonMenus().Add(0, QString::fromLatin1(r.key), QString::fromLatin1(r.text));
    // As tall as its buttons with the same margin above and below.
    const int height = bar->ButtonHeight() + 2 * verbose->Top();
    PlaceTwips(bar, {0, 0, kClientWidth, height});
    connect(bar, &Toolbar::ButtonClick, this, &DemoForm::toolbarClicked);
    connect(bar, &Toolbar::ButtonMenuClick, this, [this](ButtonMenu* entry) {
        // Menu entries count from 1 and the combo box from 0: "1 per second" is entry 2 and list
        // index 1.
        control<ComboBox>(QStringLiteral("cboRate"))->setListIndex(entry->Index() - 1);
    });
    return height;
}

void DemoForm::toolbarClicked(Button* button) {
    if (button->Key() == QLatin1String("Verbose")) {
        // The button holds its own pressed state, so that is copied to the box; toggling the box,
        // as the menu item does, could leave the two opposed.
        control<CheckBox>(QStringLiteral("chkVerbose"))->setValue(button->Value() == tbrPressed ? vbChecked : vbUnchecked);
        return;
    }
    status(QStringLiteral("Toolbar ") + button->Key());
}

void DemoForm::addViewColumn(int left, int top, int width) {
    auto* tabs = new TabStrip(clientArea());
    tabs->setObjectName(QStringLiteral("tbsView"));
    tabs->Tabs().Add(0, QStringLiteral("grid"), QStringLiteral("Results"));
    tabs->Tabs().Add(0, QStringLiteral("log"), QStringLiteral("Log"));
    // Placed before the client area is read, since the page rectangle below is derived from the
    // strip's size.
    PlaceTwips(tabs, {left, top, width, kTabsHeight});

    // The pages lie on the strip's client area, inset a little; the selected tab's one shows.
    const int pageLeft = tabs->ClientLeft() + kMargin / 2, pageTop = tabs->ClientTop() + kMargin / 2;
    // A 60-twip inset on the left and top needs 120 off the width and height to leave 60 on the
    // right and bottom as well.
    const int pageWidth = tabs->ClientWidth() - kMargin, pageHeight = tabs->ClientHeight() - kMargin;
    addGrid(pageLeft, pageTop, pageWidth, pageHeight);
    auto* pane = new TerminalPane(clientArea());
    pane->setObjectName(QStringLiteral("txtLog"));
    PlaceTwips(pane, {pageLeft, pageTop, pageWidth, pageHeight});
    connect(tabs, &TabStrip::Click, this, [this, tabs] {
        showPage();
        status(QStringLiteral("Page ") + tabs->SelectedItem()->Caption());
    });
    // Grid and log lie on the same rectangle, so one has to be hidden before the first click.
    // showPage looks both up by name and so must follow their creation.
    showPage();

    addLevelRow(left, top + kTabsHeight + kRowGap, width);
}

void DemoForm::addGrid(int left, int top, int width, int height) {
    auto* grid = new GridView(clientArea());
    grid->setObjectName(QStringLiteral("grdResults"));
    GridModel& m = grid->model();
    // Three samples plus the heading row give 4 rows; the size is set before the cells are filled.
    m.setRows(1 + static_cast<int>(std::size(kGradeRows)));
    m.setCols(3);
    m.setColWidth(0, 480);
    m.setColWidth(1, 2400);
    m.setColWidth(2, 1200);
    m.setColAlignment(2, flexAlignCenterCenter);
    m.setTextMatrix(0, 1, "Code");
    m.setTextMatrix(0, 2, "Grade");
    int r = 1;
    for (const GradeRow& row : kGradeRows) {
        m.setTextMatrix(r, 0, std::to_string(r));
        m.setTextMatrix(r, 1, row.code);
        m.setTextMatrix(r, 2, row.grade);
        // The colour and bold setters take no cell but act on the current one, so row and column
        // are set first.
        m.setRow(r);
        m.setCol(2);
        m.setCellBackColor(row.colour);
        m.setCellFontBold(true);
        ++r;
    }
    // Moves the current cell from the last coloured one (3, 2) to the first data cell.
    m.setRow(1);
    m.setCol(1);
    PlaceTwips(grid, {left, top, width, height});
}

void DemoForm::showPage() {
    auto* tabs = control<TabStrip>(QStringLiteral("tbsView"));
    const bool grid = tabs->SelectedItem()->Key() == QLatin1String("grid");
    control<GridView>(QStringLiteral("grdResults"))->setVisible(grid);
    control<TerminalPane>(QStringLiteral("txtLog"))->setVisible(!grid);
}

int DemoForm::addLevelRow(int left, int top, int width) {
    auto* caption = new Label(this, QStringLiteral("lblLevel"), QStringLiteral("Level:"));
    caption->Move(left, top + 60, 900, 255);
    auto* slider = new Slider(clientArea());
    slider->setObjectName(QStringLiteral("sldLevel"));
    slider->setMax(kLevelMax);
    // With left 7800 and width 5280, slider and bar run from 8760 to 13080, the column's right
    // edge.
    PlaceTwips(slider, {left + 960, top, width - 960, 450});
    auto* progress = new ProgressBar(clientArea());
    progress->setObjectName(QStringLiteral("prgLevel"));
    const int progressTop = top + 450 + kRowGap;
    PlaceTwips(progress, {left + 960, progressTop, width - 960, 285});
    connect(slider, &Slider::Change, this, [this, slider, progress] {
        progress->setValue(slider->Value() * kProgressPerLevel);
        status(QStringLiteral("Level %1").arg(slider->Value()));
        log(QStringLiteral("Level %1").arg(slider->Value()), kLogYellow);
    });
    return progressTop + 285 + kRowGap;
}

// Looks the pane up on each call, so it can work only after addViewColumn has created txtLog.
void DemoForm::log(const QString& text, unsigned oleColor) {
    control<TerminalPane>(QStringLiteral("txtLog"))->AppendLine(text, oleColor);
}

}  // namespace nvforms::demo
