// The kit's controls as kinds of the forms runtime's builder ("Cameras", "CameraDropdown",
// "ImageView", "ReportChart", "ReportGrid", "ReportToolbar", "Terminal", "VerifyReportGrid"), and
// the kit's own windows in the registry of window tables. A window that places a kit control
// calls RegisterKitKinds once before it is built; calling either again does nothing more.
#pragma once

namespace zelkit {

void RegisterKitKinds();
void RegisterKitForms();

}  // namespace zelkit
