// BasicInterface: the drawing objects over the image (the camera's search area, the histogram's
// region, the cross-hairs) and the cursor read-out.
#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "forms/menus.h"
#include "imageview/DvImageView.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/controls/overlays.h"
#include "programs/zelkova/controls/zkstatusbar.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/basicinterface_handlers.h"
#include "programs/zelkova/mainwindow/frmhisto.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "tamsyn/IDvCycleReportCollection.h"
#include "tamsyn/IDvImageReport.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;

// The high byte is blue and the low byte red, so 0xFF0000 is blue here and not the red of a web
// colour.
constexpr DWORD kHistoRegionColor = 0xFF0000;  // blue
// The full camera frame; a half-resolution image is this wide.
constexpr int kLastColumn = 659;
// Highest row the read-out accepts: y = 493 is shown, y = 494 clears the cursor fields.
constexpr int kLastRow = 493;
// Compared with an image's own width to tell that it was sent at half resolution: (659 + 1) / 2 =
// 330.
constexpr LONG kHalfWidth = 330;

nvforms::ComRef asRef(SearchArea* area) { return nvforms::ComRef(static_cast<IDvDrawObj*>(area)); }

// The number as the language's Str writes it: a leading blank unless negative.
std::string strOf(int v) { return nvforms::Str(v); }

}  // namespace

void BasicInterface::wireOverlays() {
    nvforms::ConnectGuarded(menu("ShowHistogramWindow"), &nvforms::Menu::Click, this,
                            [this] { RunHandler("ShowHistogramWindow_Click", [this] { ShowHistogramWindow_Click(); }); });
    nvforms::ConnectGuarded(menu("ShowCrosshairs"), &nvforms::Menu::Click, this,
                            [this] { RunHandler("ShowCrosshairs_Click", [this] { ShowCrosshairs_Click(); }); });
    nvforms::ConnectGuarded(ImageCtl, &tamsynui::DvImageView::OnMouseMove, this, [this](int x, int y, int flags) {
        RunHandler("ImageCtl_OnMouseMove", [&] { ImageCtl_OnMouseMove(x, y, flags); });
    });
}

// Must run before ShowHistogramWindow_Click, which uses m_histoROI without a null check. The
// region is only made here and joins the view when the histogram window is opened.
void BasicInterface::createHistogramRegion() {
    m_histoROI = SearchArea::Create();
    CheckHResult(m_histoROI->put_Color(kHistoRegionColor));
    nvforms::ConnectGuarded(m_histoROI.get(), &SearchArea::OnResize, this, [this](int l, int t, int r, int b) {
        RunHandler("m_histoROI_OnResize", [&] { m_histoROI_OnResize(l, t, r, b); });
    });
}

// The four "ROI" parameters are read before the object is made, so a missing or short setting
// leaves nothing behind that would keep later calls from showing the area.
void BasicInterface::ShowSearchArea(bool bShow) {
    if (!bShow) {
        // m_SearchArea doubles as the flag for "shown", so hiding twice does nothing, and it is
        // cleared together with the removal to let a later call show the area again.
        if (!m_SearchArea) return;
        ImageCtl->DrawObjRemove(QStringLiteral("SearchArea"));
        m_SearchArea = nullptr;
        return;
    }
    // An area already on the view keeps its rectangle; the settings are read again only after it
    // has been hidden.
    if (m_SearchArea) return;
    std::int32_t corner[4];
    for (int i = 0; i < 4; ++i) corner[i] = nvforms::CLng(std::string_view(SettingParam(appSettings(), "ROI", i)));
    // A zero right or bottom edge stands for the full frame: parameters 0, 0, 0, 0 give the
    // corners (0, 0) and (659, 494).
    if (corner[2] == 0) corner[2] = kLastColumn;
    if (corner[3] == 0) corner[3] = kLastRow + 1;
    m_SearchArea = SearchArea::Create();
    nvforms::ConnectGuarded(m_SearchArea.get(), &SearchArea::OnResize, this, [this](int l, int t, int r, int b) {
        RunHandler("m_SearchArea_OnResize", [&] { m_SearchArea_OnResize(l, t, r, b); });
    });
    // Handles 0 and 2 are opposite corners, left-top and right-bottom, so two moves fix the whole
    // rectangle before it is added to the view.
    CheckHResult(m_SearchArea->MoveHandleTo(0, corner[0], corner[1]));
    CheckHResult(m_SearchArea->MoveHandleTo(2, corner[2], corner[3]));
    ImageCtl->DrawObjAdd(asRef(m_SearchArea.get()), QStringLiteral("SearchArea"));
}

// Every drag step writes the camera's search region at once.
void BasicInterface::m_SearchArea_OnResize(int left, int top, int right, int bottom) {
    // The order must match the parameter indexes ShowSearchArea reads back: 0 left, 1 top, 2
    // right, 3 bottom.
    const int edges[4] = {left, top, right, bottom};
    nvcom::ComPtr<_AppSetting> setting;
    CheckHResult(appSettings()->setting(nvcom::Bstr("ROI"), VARIANT_FALSE, setting.put()));
    // The lookup can succeed and still yield no object, so null is turned into an error before the
    // setting is used.
    if (!setting) nvforms::Raise(nvforms::kErrObjectNotSet);
    // The text keeps Str's leading blank, so an edge of 100 is stored as a blank followed by 100.
    for (SHORT i = 0; i < 4; ++i) CheckHResult(setting->SetParam(i, nvcom::Bstr(strOf(edges[i]))));
    CheckHResult(setting->put_Changed(VARIANT_TRUE));
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    CheckHResult(m_iconn->get_ASCIIConnection(ascii.put()));
    // m_appSettings can be used directly because the appSettings() call above has already created
    // it if it was null.
    ApplySettings(ascii.get(), m_appSettings.get(), Unwritten::ReadBack);
}

void BasicInterface::m_histoROI_OnResize(int left, int top, int right, int bottom) {
    (void)left, (void)top, (void)right, (void)bottom;
    // The edges are not needed, since UpdateHistogram gets the region object itself; without a
    // histogram window there is nothing to refresh.
    if (!m_fHisto) return;
    if (nvcom::ComPtr<IDvImageReport> img = newestImage()) m_fHisto->UpdateHistogram(m_histoROI.get(), img.get());
}

// The image of the view's newest record; null when the view holds none.
nvcom::ComPtr<IDvImageReport> BasicInterface::newestImage() const {
    nvcom::ComPtr<IDvCycleReportCollection> records;
    const nvforms::ComRef all = ImageCtl->Records();
    if (all) all->QueryInterface(IDvCycleReportCollection::IID_, records.putVoid());
    LONG count = 0;
    // A view without a collection, a failed count and an empty collection all end as null, which
    // callers take as "nothing to draw". Failures after this point raise instead.
    if (!records || FAILED(records->get_Count(&count)) || count < 1) return {};
    nvcom::ComPtr<IDvCycleReport> newest;
    // The collection counts from 1 and item 1 is the newest record, so the count check above must
    // come first.
    CheckHResult(records->get_Item(nvcom::Variant(LONG{1}), newest.put()));
    nvcom::ComPtr<IDvImageReport> img;
    if (newest) CheckHResult(newest->get_ReportImage(img.put()));
    return img;
}

void BasicInterface::ShowHistogramWindow_Click() {
    if (!m_fHisto) {
        m_fHisto = nvforms::Forms::LoadNew<frmHisto>(QStringLiteral("frmHisto"));
        // Connected only when the window is made; outside this block each click would add one more
        // connection to the same window.
        nvforms::ConnectGuarded(m_fHisto.data(), &frmHisto::Closing, this, &BasicInterface::m_fHisto_Closing);
    }
    m_fHisto->Show(nvforms::vbModeless, this);
    ImageCtl->DrawObjAdd(asRef(m_histoROI.get()), QStringLiteral("HistoROI"));
    // Fills the window at once from the image already on the view; otherwise it would wait for the
    // next record or a drag of the region.
    if (nvcom::ComPtr<IDvImageReport> img = newestImage()) m_fHisto->UpdateHistogram(m_histoROI.get(), img.get());
}

// Only the view lets go of the region. m_histoROI stays alive, so opening the window again puts
// the same object back.
void BasicInterface::m_fHisto_Closing() { ImageCtl->DrawObjRemove(QStringLiteral("HistoROI")); }

void BasicInterface::ShowCrosshairs_Click() {
    nvforms::Menu* item = menu("ShowCrosshairs");
    // The check mark is the only state kept for the cross-hairs: it is flipped first, and its new
    // value then decides between adding and removing.
    item->setChecked(!item->Checked());
    // No member holds the new object; the name given here is how the other branch finds it again.
    if (item->Checked()) ImageCtl->DrawObjAdd(nvforms::ComRef(Crosshairs::Create().get()), QStringLiteral("Crosshairs"));
    else ImageCtl->DrawObjRemove(QStringLiteral("Crosshairs"));
}

// The cursor in full-resolution pixels; the grey value from the image as transmitted.
void BasicInterface::ImageCtl_OnMouseMove(int xPos, int yPos, int flags) {
    (void)flags;
    // Without a record there is no image to take a grey value from, so the fields are emptied.
    if (!m_lastReport) {
        ZkStatusBar1->ClearCursorInfo();
        return;
    }
    nvcom::ComPtr<IDvDC> dc;
    const nvforms::ComRef ref = ImageCtl->dvdc();
    if (ref) ref->QueryInterface(IDvDC::IID_, dc.putVoid());
    double px = xPos, py = yPos;
    // Turns view coordinates into image pixels in place; if the view gives no drawing context, the
    // raw mouse position is used as it is.
    if (dc) CheckHResult(dc->ScreenToPixel(&px, &py));
    std::int32_t x = nvforms::CLng(px);
    std::int32_t y = nvforms::CLng(py);
    // Tested in full-resolution pixels, so it has to come before the halving below.
    if (x > kLastColumn || y > kLastRow) {
        ZkStatusBar1->ClearCursorInfo();
        return;
    }
    // Set before the halving, so the position shown stays in full-resolution pixels whatever size
    // the image has.
    ZkStatusBar1->SetCursorPos(x, y);
    nvcom::ComPtr<IDvImageReport> img;
    CheckHResult(m_lastReport->get_ReportImage(img.put()));
    if (!img) nvforms::Raise(nvforms::kErrObjectNotSet);
    LONG width = 0;
    CheckHResult(img->get_Width(&width));
    // Only the pixel lookup is scaled: with an image 330 wide, the cursor at (200, 100) reads the
    // image's pixel (100, 50).
    if (width == kHalfWidth) {
        x = nvforms::CLng(x / 2.0);
        y = nvforms::CLng(y / 2.0);
    }
    SHORT grey = 0;
    CheckHResult(img->get_Pixel(x, y, &grey));
    ZkStatusBar1->SetGrayVal(grey);
}

}  // namespace zelkova
