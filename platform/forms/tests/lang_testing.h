// What the tests of the language helpers share: running a case under each decimal separator.
#pragma once

#include "platform/forms/core/format.h"

namespace nvforms::testing {

// Sets the process-wide decimal separator for its lifetime, then goes back to the locale's.
class SeparatorScope {
public:
    explicit SeparatorScope(char separator) { SetDecimalSeparator(separator); }
    ~SeparatorScope() { SetDecimalSeparator(0); }
    SeparatorScope(const SeparatorScope&) = delete;
    SeparatorScope& operator=(const SeparatorScope&) = delete;
};

}  // namespace nvforms::testing
