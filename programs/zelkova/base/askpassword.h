// The one check of the control password before this program takes control of a camera (the main
// window's control step, the report window's statistics reset, the symbology and calibration
// dialogs). With no password configured nothing is asked. Otherwise a masked input box asks for
// it; a wrong or cancelled answer says "Invalid Password" and is refused. Neither the typed text
// nor the stored value is ever logged, traced or shown.
#pragma once

namespace zelkova {

// True when control may be taken: no password is configured, or the one typed matches.
bool AskControlPassword();

}  // namespace zelkova
