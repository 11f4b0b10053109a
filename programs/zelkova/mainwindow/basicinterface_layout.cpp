// BasicInterface: the layout of its parts whenever its size changes. The toolbars at the top keep
// the full width; the status bar spans the bottom; the view toolbar is a column of fixed width at
// the right between them and the image view fills the rest.
#include <functional>

#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "forms/labels.h"
#include "forms/lists.h"
#include "forms/toolbar.h"
#include "imageview/DvImageView.h"
#include "programs/zelkova/controls/zkstatusbar.h"
#include "programs/zelkova/mainwindow/basicinterface.h"

namespace zelkova {
namespace {

constexpr int kViewToolbarWidth = 1170;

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

}  // namespace

void BasicInterface::Form_Resize() {
    if (!CamToolbar || !ControlToolbar || !ViewToolbar || !ImageCtl || !ZkStatusBar1) return;  // still being built
    const int scaleWidth = ScaleWidth();
    const int scaleHeight = ScaleHeight();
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
