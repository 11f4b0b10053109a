// The light selection control as a kind of the forms runtime's builder: "ctlZkLightControl". A
// window that places it calls this once before it is built (calling it again does nothing more).
#pragma once

namespace lightctl {

void RegisterLightControlKinds();

}  // namespace lightctl
