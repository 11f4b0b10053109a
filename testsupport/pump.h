// The message loop of a test's thread: runs the thread's messages (window procedures, timers,
// notifications posted by workers) while the test waits for something they bring about.
#pragma once
#include <functional>

#include "testsupport/testsupport.h"

namespace testsupport {

// Runs the calling thread's messages until pred() holds (true) or budgetMs passed (false).
bool pumpUntil(const std::function<bool()>& pred, int budgetMs);

// Runs the calling thread's messages for ms milliseconds.
void pumpFor(int ms);

}  // namespace testsupport
