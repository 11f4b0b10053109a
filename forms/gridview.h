// The grid control on screen: paints its GridModel (fixed rows and columns frozen while the rest
// scrolls, cell colours, bold, alignment, pictures, grid lines), scrolls it with its scroll bars
// and turns mouse input into the grid's events. While the model's Redraw is off the widget keeps
// showing what it last painted; it repaints once Redraw is back on.
#pragma once

#include <QPixmap>
#include <QWidget>

#include "forms/core/gridmodel.h"

class QScrollBar;

namespace nvforms {

// A cell picture made from a pixmap (a null pixmap gives an empty picture).
GridPictureRef MakeGridPicture(const QPixmap& pixmap);

class GridView : public QWidget {
    Q_OBJECT
public:
    explicit GridView(QWidget* parent = nullptr);
    ~GridView() override;

    GridModel& model() { return m_model; }
    const GridModel& model() const { return m_model; }

    // The cell under the mouse at its last press, release or move; -1 past the last row/column.
    int MouseRow() const { return m_mouseRow; }
    int MouseCol() const { return m_mouseCol; }

    // Where a cell is painted, in pixels of this widget, as scrolled.
    QRect cellRect(int r, int c) const;

    // The text a cell shows: its whole text when that fits the cell (its padding gives way
    // first), else the text cut at its end with "…" so that it fits; the start of a text, a
    // number's leading digits included, always stays in view.
    QString shownText(int r, int c) const;

signals:
    // Mouse buttons as the grid numbers them (1 left, 2 right, 4 middle), shift state (1 shift,
    // 2 control, 4 alt) and the position in twips from the grid's top left corner. A left press
    // on a cell makes it current before MouseDown; on a fixed row's cell it selects the column
    // below (Col that column, Row the first scrolling row, RowSel the last), on a fixed column's
    // cell the row beside it. Click follows MouseUp of a left press.
    void MouseDown(int button, int shift, float x, float y);
    void MouseUp(int button, int shift, float x, float y);
    void MouseMove(int button, int shift, float x, float y);
    void Click();
    void DblClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void modelChanged();
    void updateScrollBars();
    QRect viewport() const;
    int lastTopRow(int viewHeight) const;
    int lastLeftCol(int viewWidth) const;
    void render(QPainter& p) const;
    struct CellText;
    CellText layoutText(int r, int c, const QRect& rect) const;
    void paintCell(QPainter& p, int r, int c, const QRect& rect) const;
    bool selectedForShow(int r, int c) const;
    void trackMouse(const QPoint& pos);
    void makeCurrent(int r, int c);

    GridModel m_model;
    GridModel::SubscriptionId m_subscription = 0;
    QScrollBar* m_vbar = nullptr;
    QScrollBar* m_hbar = nullptr;
    QPixmap m_shown;  // what was painted last, shown again while Redraw is off
    bool m_syncing = false;
    bool m_pressedInside = false;
    bool m_buttonDown = false;
    bool m_afterDoubleClick = false;
    int m_mouseRow = -1;
    int m_mouseCol = -1;
};

}  // namespace nvforms
