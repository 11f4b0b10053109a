/*
 * Makes the light control known to the forms runtime under its name, by registering a factory that
 * creates one from a host and a name; a function-local static lets the registration run on the
 * first call only.
 */
#include "lightctl/lightctlkinds.h"

#include "forms/formbuilder.h"
#include "lightctl/ctlZkLightControl.h"

namespace lightctl {

void RegisterLightControlKinds() {
    static const bool once = [] {
        nvforms::RegisterKind("ctlZkLightControl", [](const nvforms::KindContext& k) -> QObject* {
            return new ctlZkLightControl(k.host, k.name);
        });
        return true;
    }();
    (void)once;
}

}  // namespace lightctl
