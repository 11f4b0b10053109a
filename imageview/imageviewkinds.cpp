/*
 * Gives the forms runtime's builder a factory for each of the two controls, which creates the
 * widget with the builder's host.
 */
#include "imageview/imageviewkinds.h"

#include "forms/formbuilder.h"
#include "imageview/DvImageView.h"
#include "imageview/TimePlot.h"

namespace tamsynui {

void RegisterImageViewKinds() {
    // The initializer runs once, even when first calls meet on several threads.
    static const bool once = [] {
        nvforms::RegisterKind("DvImageView",
                              [](const nvforms::KindContext& k) -> QObject* { return new DvImageView(k.host); });
        nvforms::RegisterKind("TimePlot",
                              [](const nvforms::KindContext& k) -> QObject* { return new TimePlot(k.host); });
        return true;
    }();
    (void)once;
}

}  // namespace tamsynui
