// Text arrays handed over by a call, read into strings.
#pragma once

#include <string>
#include <vector>

#include "platform/com/variant.h"

namespace nvcom {

// The texts of a one-dimensional text array in order (an unset element is ""), and the array
// destroyed: for the lists a call hands over, which the caller owns. Nothing for a null array or
// one of another element type.
NV_EXPORT std::vector<std::string> takeStrings(SAFEARRAY* psa);

}  // namespace nvcom
