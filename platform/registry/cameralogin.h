// The value names of the login passed when a camera's command link is opened, and the default
// login of the small programs. The logins are settings, never built into a request, and never
// logged.
#pragma once

namespace nvreg {

inline constexpr const char* kCameraLoginUserValue = "CameraLoginUser";
inline constexpr const char* kCameraLoginPasswordValue = "CameraLoginPassword";
// The login the firmware update utility and the part-queue viewer use when none is stored.
inline constexpr const char* kDefaultToolLogin = "qvx";

}  // namespace nvreg
