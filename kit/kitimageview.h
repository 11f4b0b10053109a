// ImageView: the control that shows the live images of the focused camera with no code in its
// host. It holds one DvImageView, img, filling the control, and its own ImageConnection, conn,
// which follows the focus device and hands every image record to img. When a rebinding leaves
// conn without a camera, img is cleared; when it is connected the images shown stay.
//
// At its end the control closes only the channels conn itself opened: other users of the same
// device in the process keep theirs (closing every channel of the device would cut them off).
#pragma once

#include <QWidget>

#include <cstdint>

#include "kit/connection.h"
#include "platform/com/comptr.h"
#include "platform/com/olefont.h"
#include "forms/comvalue.h"
#include "kit/eventadaptor.h"
#include "forms/propertybag.h"

namespace tamsynui {
class DvImageView;
}  // namespace tamsynui

namespace nvcom {
class DispatchTable;
}  // namespace nvcom
namespace nvforms {
template <class C>
class DispatchFacadeBuilder;
}  // namespace nvforms

namespace zelkit {

class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    // The child controls and the wrapper, by their names.
    tamsynui::DvImageView* img = nullptr;
    _ImageConnection* conn() const { return m_conn.get(); }

    // Properties (OLE colour; the stored flag; the stored font; 0 none, 1 fixed single).
    int BackColor() const;
    void setBackColor(int color);
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on);
    nvforms::ComRef Font() const;
    void putRefFont(const nvforms::ComRef& font);
    short BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(short style);
    void Refresh() {}

    // Property persistence; PropertiesChanged tells a host that it has something to save.
    void ReadProperties(const nvforms::PropertyBag& bag);
    void WriteProperties(nvforms::PropertyBag& bag) const;
    bool PropertiesChanged() const { return m_propertiesChanged; }

    // The control by dispatch id.
    IDispatch* dispatch();
    // Its members, one list for the facade and for the type library's _ImageView.
    static nvforms::DispatchFacadeBuilder<ImageView> facadeMembers();

    // The wrapper's events, as they arrive.
    void conn_OnNewRecord(const nvforms::ComRef& objReport);
    void conn_OnConnectionReset();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onConnectionEvent(int dispid, const QVariantList& args);
    void placeImage();
    nvcom::ComPtr<IFontDisp> ambientFont() const;
    void setEnabledByDispatch(bool on) { setEnabled(on); }

    nvcom::ComPtr<_ImageConnection> m_conn;
    zelkit::EventAdaptor m_events;
    bool m_enabled = false;
    nvcom::ComPtr<IFontDisp> m_font;
    short m_borderStyle = 0;
    bool m_propertiesChanged = false;
    nvcom::ComPtr<IDispatch> m_dispatch;
};

// _ImageView as the type library describes it.
const nvcom::DispatchTable& ImageViewMembers();

// __ImageView as the type library describes it.
const nvcom::DispatchTable& ImageViewEventTable();

}  // namespace zelkit
