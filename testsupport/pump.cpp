#include "testsupport/pump.h"

#include "platform/win/messages.h"

namespace testsupport {

bool pumpUntil(const std::function<bool()>& pred, int budgetMs) {
    const auto start = Clock::now();
    for (;;) {
        PumpWaitingMessages();
        if (pred()) return true;
        if (msSince(start) > budgetMs) return false;
        MSG m;
        // Short slices, so a condition that no message announces is seen soon.
        if (GetMessageTimeout(&m, 0, 5)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
}

void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

}  // namespace testsupport
