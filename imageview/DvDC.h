// CDvDC (coclass dvdc): the drawing context the image view hands to every drawing object. It maps
// image pixels to the target's pixels (screen = pixel * Scale + offset, then +0.5 truncated) and
// draws as the other desktop's device context did: a rectangle or ellipse leaves out its right and
// bottom edge, a line its last pixel; pen styles 0 solid, 1 dash, 2 dot, 3 dash-dot,
// 4 dash-dot-dot, 5 none, 6 inside the frame. The pen, brush and font it holds stay in force for
// every object drawn after them; the target's own ones are put back after each call.
#pragma once
#include <QBrush>
#include <QPen>

#include <optional>

#include "imageview/IDvDC.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "platform/com/olefont.h"

namespace tamsynui {

struct TargetState;

// The device-context pen styles.
enum PenStyle : int {
    kPenSolid = 0,
    kPenDash = 1,
    kPenDot = 2,
    kPenDashDot = 3,
    kPenDashDotDot = 4,
    kPenNull = 5,
    kPenInsideFrame = 6,
};
// The background modes.
constexpr int kBkTransparent = 1;
constexpr int kBkOpaque = 2;

// A pen as the device context makes it: style, width (0 counts as 1) and colour.
struct DcPen {
    int style = kPenSolid;
    int width = 1;
    QColor color;
};

// Screen value to device pixel: +0.5 and truncation toward zero, after clamping to the range a
// device coordinate holds (a value that is not a number counts as 0).
int ToDevice(double screen);

class CDvDC : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<IDvDC> {
public:
    NV_COM_MAP_BEGIN(CDvDC)
        NV_COM_ENTRY(IDvDC)
        NV_COM_ENTRY_VIA(IDispatch, IDvDC)
    NV_COM_MAP_END()

    HRESULT get_hDC(LONG_PTR* pVal) override;
    HRESULT put_hDC(LONG_PTR newVal) override;
    HRESULT MoveTo(double x, double y) override;
    HRESULT LineTo(double x, double y) override;
    HRESULT SetPen(int style, int width, DWORD color) override;
    HRESULT SetBkMode(int bkMode) override;
    HRESULT SetBkColor(DWORD color) override;
    HRESULT SetTextColor(DWORD color) override;
    HRESULT Rectangle(double left, double top, double right, double bottom) override;
    HRESULT get_Scale(double* pVal) override;
    HRESULT put_Scale(double newVal) override;
    HRESULT get_XOffset(double* pVal) override;
    HRESULT put_XOffset(double newVal) override;
    HRESULT get_YOffset(double* pVal) override;
    HRESULT put_YOffset(double newVal) override;
    HRESULT ScreenToPixel(double* x, double* y) override;
    HRESULT PixelToScreen(double* x, double* y) override;
    HRESULT DrawHandle(double x, double y, DWORD color, LONG flags) override;
    HRESULT SetSolidBrush(DWORD color) override;
    HRESULT SetNullBrush() override;
    HRESULT TextOut(double x, double y, BSTR bstrText) override;
    HRESULT Ellipse(double leftRect, double topRect, double rightRect, double bottomRect) override;
    HRESULT SetFont(IDispatch* pFont) override;

private:
    QPoint devicePoint(double x, double y) const;
    // The live target with the background settings applied; null when there is none.
    TargetState* target() const;

    LONG_PTR m_hDC = 0;
    double m_scale = 1.0;
    double m_xOffset = 0.0;
    double m_yOffset = 0.0;
    int m_bkMode = kBkTransparent;
    QColor m_bkColor = Qt::black;
    std::optional<DcPen> m_pen;
    std::optional<QBrush> m_brush;  // Qt::NoBrush for the hollow brush
    nvcom::ComPtr<IFontDisp> m_font;
};

// Device-context drawing on a painter with the other desktop's pixel rules; used by the context
// and by the image view's own overlays.
void DrawDcLine(QPainter& p, QPoint from, QPoint to, const DcPen& pen);
void DrawDcRectangle(QPainter& p, QRect box, const std::optional<DcPen>& pen, const QBrush& brush);
void DrawDcEllipse(QPainter& p, QRect box, const std::optional<DcPen>& pen, const QBrush& brush);
// The painter's current pen as a device-context pen.
DcPen PenOf(const QPainter& p);

}  // namespace tamsynui
