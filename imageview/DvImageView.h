// DvImageView: the control that shows camera images. The host hands it cycle reports; it keeps
// them in its own list (newest first) and paints the latest one alone or a strip of thumbnails,
// each with its search region, symbol outline, result text and acquisition time, and over them the
// host's drawing objects, which the user drags by their handles or as a whole. Mouse actions reach
// the host as the signals OnMouseMove ... OnRButtonUp (client x, y and the key-state bits).
//
// Members carry the control's property and method names; a host that calls by dispatch id uses
// MakeImageViewFacade. Colours are OLE colours held in an int, as they travel.
#pragma once
#include <QWidget>

#include <string>

#include "imageview/DvDC.h"
#include "imageview/drawobjlist.h"
#include "imageview/framepacer.h"
#include "imageview/framepainter.h"
#include "imageview/frameoverlay.h"
#include "imageview/framepicture.h"
#include "platform/com/olefont.h"
#include "forms/comvalue.h"
#include "forms/core/olecolor.h"
#include "forms/propertybag.h"
#include "tamsyn/IDvCycleReportCollection.h"

namespace tamsynui {

// The key-state bits of the mouse events.
enum MouseKeyBits : int {
    kMkLButton = 0x1,
    kMkRButton = 0x2,
    kMkShift = 0x4,
    kMkControl = 0x8,
    kMkMButton = 0x10,
};

class NV_EXPORT DvImageView : public QWidget {
    Q_OBJECT
public:
    explicit DvImageView(QWidget* parent = nullptr);
    ~DvImageView() override;

    // Records.
    void NewRecord(const nvforms::ComRef& objCycleReport);
    void ClearRecords();
    void Refresh();
    void SetFilmstripRecords(const nvforms::ComRef& objCollection);
    nvforms::ComRef Records() const;
    nvforms::ComRef CycleReportFromMousePos(int xPos, int yPos) const;

    // Drawing objects.
    void DrawObjAdd(const nvforms::ComRef& objDraw, const QString& key = QString());
    void DrawObjRemove(const QString& key);
    void DrawObjClear();
    nvforms::ComRef dvdc() const;

    // Properties.
    int BackColor() const { return static_cast<int>(m_backColor); }
    void setBackColor(int color);
    bool BorderVisible() const { return m_borderVisible; }
    void setBorderVisible(bool visible);
    // The stock font object; put and put by reference keep their own names beside QWidget's font.
    nvforms::ComRef Font() const;
    void putFont(const nvforms::ComRef& font);     // by value: the small font follows it
    void putRefFont(const nvforms::ComRef& font);  // by reference: the stock font only
    int ForeColor() const { return static_cast<int>(m_foreColor); }
    void setForeColor(int color);
    int PassColor() const { return static_cast<int>(m_passColor); }
    void setPassColor(int color) { setCustom(&m_passColor, static_cast<nvforms::OleColor>(color)); }
    int FailColor() const { return static_cast<int>(m_failColor); }
    void setFailColor(int color) { setCustom(&m_failColor, static_cast<nvforms::OleColor>(color)); }
    int GoodColor() const { return static_cast<int>(m_goodColor); }
    void setGoodColor(int color) { setCustom(&m_goodColor, static_cast<nvforms::OleColor>(color)); }
    int FairColor() const { return static_cast<int>(m_fairColor); }
    void setFairColor(int color) { setCustom(&m_fairColor, static_cast<nvforms::OleColor>(color)); }
    int PoorColor() const { return static_cast<int>(m_poorColor); }
    void setPoorColor(int color) { setCustom(&m_poorColor, static_cast<nvforms::OleColor>(color)); }
    bool ShowCycleGraphics() const { return m_showCycleGraphics; }
    void setShowCycleGraphics(bool on) { setCustom(&m_showCycleGraphics, on); }
    bool ShowOverlay() const { return m_showOverlay; }
    void setShowOverlay(bool on) { setCustom(&m_showOverlay, on); }
    bool FilmstripMode() const { return m_filmstripMode; }
    void setFilmstripMode(bool on) { m_filmstripMode = on; }  // no repaint
    int TopRecord() const { return m_topRecord; }
    void setTopRecord(int index);
    int MaxRecords() const { return m_maxRecords; }
    void setMaxRecords(int count);
    bool Redraw() const { return m_redraw; }
    void setRedraw(bool on);
    bool ShowCycleText() const { return m_showCycleText; }
    void setShowCycleText(bool on) { setCustom(&m_showCycleText, on); }
    bool ShowAcqTime() const { return m_showAcqTime; }
    void setShowAcqTime(bool on) { setCustom(&m_showAcqTime, on); }
    bool TopTextMode() const { return m_topTextMode; }
    void setTopTextMode(bool on) { setCustom(&m_topTextMode, on); }

    // Property persistence: the saved properties in their order, then the extent.
    void WriteProperties(nvforms::PropertyBag& bag) const;
    void ReadProperties(const nvforms::PropertyBag& bag);

    // What the last paint left: the view scale handed to drawing objects and the drawn size of the
    // last frame painted.
    double viewScale() const { return m_viewScale; }
    QSize lastFrameSize() const { return QSize(m_drawnWidth, m_drawnHeight); }

signals:
    void OnMouseMove(int xPos, int yPos, int flags);
    void OnLButtonDown(int xPos, int yPos, int flags);
    void OnLButtonUp(int xPos, int yPos, int flags);
    void OnLButtonDblClk(int xPos, int yPos, int flags);
    void OnRButtonDown(int xPos, int yPos, int flags);
    void OnRButtonUp(int xPos, int yPos, int flags);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    template <class T>
    void setCustom(T* field, T value) {
        *field = value;
        if (m_redraw) Refresh();
    }
    void stockChanged();
    void makeSmallFont(IFontDisp* from);
    FrameStyle frameStyle() const;
    LONG recordCount() const;
    nvcom::ComPtr<IDvCycleReport> record(int64_t index) const;
    void paintRecords(QPainter& p, const QRect& area);
    static int keyBits(const QMouseEvent* event);

    nvcom::ComPtr<IDvCycleReportCollection> m_records;
    nvcom::ComPtr<IDvDC> m_dc;
    nvcom::ComPtr<IFontDisp> m_font;
    nvcom::ComPtr<IFontDisp> m_smallFont;
    DrawObjList m_drawObjs;

    nvforms::OleColor m_backColor = 0x8000000F;
    bool m_borderVisible = false;
    nvforms::OleColor m_foreColor = 0x1BA2FA;
    nvforms::OleColor m_passColor = 0x00FF00;
    nvforms::OleColor m_failColor = 0x0000FF;
    nvforms::OleColor m_goodColor = 0x80FF80;
    nvforms::OleColor m_fairColor = 0x80FFFF;
    nvforms::OleColor m_poorColor = 0x8080FF;
    bool m_showCycleGraphics = true;
    bool m_showOverlay = true;
    bool m_filmstripMode = false;
    int m_topRecord = 1;
    int m_maxRecords = 25;
    bool m_redraw = true;
    bool m_showCycleText = true;
    bool m_showAcqTime = false;
    bool m_topTextMode = false;

    double m_viewScale = 1.0;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    int m_drawnWidth = 0;
    int m_drawnHeight = 0;

    int m_dragMode = kHitNone;
    QPointF m_lastMouse;

    FramePictures m_pictures;  // the pictures on show, converted for copying
    FrameOverlays m_overlays;  // the overlays on show, laid out for drawing
    // A new record's paint: queued, and no sooner than a screen frame after the last paint.
    FramePacer m_recordPaint{this, [this] { update(); }};
};

// The control's members by dispatch id, for hosts that call it late-bound; the facade hands out
// the type information of IDvImageView.
NV_EXPORT nvforms::ComRef MakeImageViewFacade(DvImageView* view);
// The same members as the type library describes them.
NV_EXPORT const nvcom::DispatchTable& ImageViewMemberTable();

}  // namespace tamsynui
