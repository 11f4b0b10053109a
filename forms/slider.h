// Slider: a track with a thumb over a whole-number range. Change follows every change of Value,
// by the user or by code, including a value moved into a new range; Scroll follows each step
// of a drag, and the drag's end gives one Change.
#pragma once
#include <QWidget>

class QSlider;

namespace nvforms {

enum TickStyleConstants { sldBottomRight = 0, sldTopLeft = 1, sldBoth = 2, sldNoTicks = 3 };
enum SliderOrientationConstants { sldHorizontal = 0, sldVertical = 1 };

class Slider : public QWidget {
    Q_OBJECT
public:
    explicit Slider(QWidget* parent = nullptr);

    int Min() const { return m_min; }
    int Max() const { return m_max; }
    // A new bound moves Value into the range (Change when it moves).
    void setMin(int v);
    void setMax(int v);
    int Value() const { return m_value; }
    // Taken above Max as Max, then below Min as Min.
    void setValue(int v);
    int SmallChange() const;
    void setSmallChange(int v);
    int LargeChange() const;
    void setLargeChange(int v);
    int TickFrequency() const { return m_tickFrequency; }
    void setTickFrequency(int v);
    int TickStyle() const { return m_tickStyle; }
    void setTickStyle(int style);
    int Orientation() const { return m_orientation; }
    void setOrientation(int orientation);

    QSlider* track() const { return m_slider; }

signals:
    void Change();
    void Scroll();
    // Mouse buttons 1 left, 2 right, 4 middle; shift 1 Shift, 2 Ctrl, 4 Alt; position in twips.
    void MouseDown(int Button, int Shift, double x, double y);
    void MouseUp(int Button, int Shift, double x, double y);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void applyRange();
    void moved(int v);

    QSlider* m_slider;
    int m_min = 0;
    int m_max = 10;
    int m_value = 0;
    int m_dragStart = 0;
    int m_tickFrequency = 1;
    int m_tickStyle = sldBottomRight;
    int m_orientation = sldHorizontal;
    bool m_quiet = false;
};

}  // namespace nvforms
