/*
 * Fills two registries of the forms runtime: factories of controls under their kind names, and
 * window specs paired with functions that create the window. The kind names are lookup keys, so
 * renaming one breaks the tables that use it.
 */
#include "kit/kitkinds.h"

#include "forms/formbuilder.h"
#include "kit/cameradropdown.h"
#include "kit/cameras.h"
#include "kit/kitimageview.h"
#include "kit/reportchart.h"
#include "kit/reportgrid.h"
#include "kit/reporttoolbar.h"
#include "kit/spareforms.h"
#include "kit/terminal.h"
#include "kit/userbtnsform.h"
#include "kit/verifygrid.h"

namespace zelkit {
namespace {

// The factory of a kit control: made on its host, nothing else to set.
template <class T>
nvforms::KindFactory plain() {
    // T needs a constructor that accepts the host; a control that needs more from the context
    // needs a factory of its own.
    return [](const nvforms::KindContext& k) -> QObject* { return new T(k.host); };
}

}  // namespace

void RegisterKitKinds() {
    // Initialising a local static runs the lambda once, even when two threads make the first call
    // together.
    static const bool once = [] {
        nvforms::RegisterKind("Cameras", plain<Cameras>());
        nvforms::RegisterKind("CameraDropdown", plain<CameraDropdown>());
        nvforms::RegisterKind("ImageView", plain<ImageView>());
        nvforms::RegisterKind("ReportChart", plain<ReportChart>());
        nvforms::RegisterKind("ReportGrid", plain<ReportGrid>());
        nvforms::RegisterKind("ReportToolbar", plain<ReportToolbar>());
        nvforms::RegisterKind("Terminal", plain<Terminal>());
        nvforms::RegisterKind("VerifyReportGrid", plain<VerifyReportGrid>());
        return true;
    }();
    (void)once;
}

// Has no guard of its own: a repeated call hands the same specs to RegisterFormSpec again.
void RegisterKitForms() {
    nvforms::RegisterFormSpec("zelkit", Login::kSpec, [] { return new Login(); });
    nvforms::RegisterFormSpec("zelkit", SliderForm::kSpec, [] { return new SliderForm(); });
    nvforms::RegisterFormSpec("zelkit", UserBtnsForm::kSpec, [] { return new UserBtnsForm(); });
}

}  // namespace zelkit
