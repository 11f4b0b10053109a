// BasicInterface: the layout of its parts whenever its size changes, and the user's preferences
// applied to the image views and to the focused camera's transfer rates. The toolbars at the top
// keep the full width; the status bar spans the bottom; the view toolbar is a column of fixed width
// at the right between them and the image view fills the rest.
#include <functional>

#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "forms/labels.h"
#include "forms/lists.h"
#include "forms/toolbar.h"
#include "imageview/DvImageView.h"
#include "programs/zelkova/controls/zkstatusbar.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/basicinterface_common.h"
#include "programs/zelkova/mainwindow/frmoptions.h"
#include "tamsyn/IDvReportConnection.h"
#include "tamsyn/tamsyn_enums.h"

namespace zelkova {
namespace {


int topTwips(const QWidget& w) { return nvforms::PixelsToTwipsY(w.y()); }
int heightTwips(const QWidget& w) { return nvforms::PixelsToTwipsY(w.height()); }

// A move that cannot be made (a negative size when the window is very small) is skipped.
void place(QWidget* w, int left, int top, int width, int height) {
    if (!w || width < 0 || height < 0) return;
    nvforms::PlaceTwips(w, {left, top, width, height});
}

// A drop-down list laid over its placeholder button: the button takes the list's width.
void overPlaceholder(nvforms::Toolbar& bar, const char* key, QWidget* list) {
    nvforms::Button* b = bar.Buttons(key);
    if (!b || !list) return;
    b->setWidth(nvforms::PixelsToTwipsX(list->width()));
    list->move(nvforms::TwipsToPixelsX(b->Left()), nvforms::TwipsToPixelsY(b->Top()));
}

// The display preferences on one view, with its repainting held off until all five are set, so
// the view repaints once.
void applyDisplay(tamsynui::DvImageView& view, const frmOptions& options) {
    view.setRedraw(false);
    view.setPassColor(static_cast<int>(options.PassColor()));
    view.setFailColor(static_cast<int>(options.FailColor()));
    view.setForeColor(static_cast<int>(options.FontColor()));
    view.setTopTextMode(options.TopTextMode());
    view.putFont(nvforms::ComRef(options.ResultFont().get()));
    view.setRedraw(true);
}

// The rates as the preferences ask; the first call the camera refuses ends it, and what was sent
// before stays.
void applyRates(IDvDevice& device, const frmOptions& options, bool haveControl) {
    nvcom::ComPtr<IDvImageConnection> images;
    nvcom::ComPtr<IDvReportConnection> reports;
    if (FAILED(device.get_ImageConnection(images.put())) || !images) return;
    if (FAILED(device.get_ReportConnection(reports.put())) || !reports) return;
    if (haveControl && options.MaxInControl()) {
        if (FAILED(images->put_MaxRate(0))) return;
        reports->put_MaxRate(0);
        return;
    }
    if (options.ImageRate() != -1) {
        if (FAILED(images->FreezeModeSet(FM_ALL, FAIL_ANY))) return;
        if (FAILED(images->put_MaxRate(options.ImageRate()))) return;
    } else if (FAILED(images->FreezeModeSet(FM_FREEZE_THIS, FAIL_ANY))) {
        return;
    }
    reports->put_MaxRate(options.ReportRate());
}

}  // namespace

void BasicInterface::ApplyDisplayPreferences() {
    const auto* options = qobject_cast<const frmOptions*>(m_options.data());
    if (!options) return;
    if (ImageCtl) applyDisplay(*ImageCtl, *options);
    // The filmstrip's view shows the same records, so it takes the same colours and font.
    if (nvforms::Form* filmstrip = nvforms::Forms::find(QStringLiteral("FilmstripRecorder")))
        if (auto* view = filmstrip->findChild<tamsynui::DvImageView*>(QStringLiteral("ImageCtl")))
            applyDisplay(*view, *options);
}

void BasicInterface::ApplyConnectionPreferences() {
    const auto* options = qobject_cast<const frmOptions*>(m_options.data());
    const nvcom::ComPtr<IDvDevice> device = focusDevice();
    if (!options || !device) return;
    VARIANT_BOOL held = VARIANT_FALSE;
    if (!m_iconn || FAILED(m_iconn->get_HaveControl(&held))) return;
    applyRates(*device, *options, held != VARIANT_FALSE);
}

void BasicInterface::applyTransferRates(IDvDevice& device, bool haveControl) {
    if (const auto* options = qobject_cast<const frmOptions*>(m_options.data()))
        applyRates(device, *options, haveControl);
}

void BasicInterface::Form_Resize() {
    if (!CamToolbar || !ControlToolbar || !ViewToolbar || !ImageCtl || !ZkStatusBar1) return;  // still being built
    const int scaleWidth = ScaleWidth();
    const int scaleHeight = ScaleHeight();
    // The toolbars at the top are aligned to the window's top edge: they keep its full width.
    for (nvforms::Toolbar* bar : {CamToolbar, ControlToolbar})
        place(bar, 0, topTwips(*bar), scaleWidth, heightTwips(*bar));
    m_toolbarBottom = static_cast<std::int16_t>(topTwips(*CamToolbar) + heightTwips(*CamToolbar));
    if (ControlToolbar->isVisibleTo(this)) {
        VARIANT_BOOL serial = VARIANT_FALSE;
        if (m_iconn && SUCCEEDED(m_iconn->get_IsSerial(&serial)) && serial != VARIANT_FALSE) {
            overPlaceholder(*ControlToolbar, "reportfilter", ReportFilter);
            overPlaceholder(*ControlToolbar, "compression", Compression);
        }
        m_toolbarBottom = static_cast<std::int16_t>(topTwips(*ControlToolbar) + heightTwips(*ControlToolbar));
    }
    const int statusHeight = heightTwips(*ZkStatusBar1);
    place(ZkStatusBar1, 0, scaleHeight - statusHeight, scaleWidth, statusHeight);
    const int areaHeight = scaleHeight - m_toolbarBottom - (m_showStatusBar ? statusHeight : 0);
    place(ViewToolbar, scaleWidth - kViewToolbarWidth, m_toolbarBottom, kViewToolbarWidth, areaHeight);
    const int gap = nvforms::PixelsToTwipsX(2);
    place(ImageCtl, 0, m_toolbarBottom, scaleWidth - (nvforms::PixelsToTwipsX(ViewToolbar->width()) + gap),
          areaHeight);
}

}  // namespace zelkova
