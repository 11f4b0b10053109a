// Helpers shared by the message and lock layers; not part of the public interface.
#pragma once
#include <string>
#include <sys/types.h>

#include "platform/wintypes.h"

namespace nvrt::detail {

// nvrt::PrivateRuntimeSubdir (runtime.h).
std::string PrivateRuntimeSubdir(const std::string& sub);

// A name of a lock, mapping or similar object becomes one file name: not empty, at most 255
// bytes, no '/', not "." or "..".
bool ValidObjectName(const std::string& name);

// The kernel's id of the calling thread.
DWORD CurrentThreadId();

// True when pid names a living process of this user.
bool ProcessOfThisUserAlive(pid_t pid);

}  // namespace nvrt::detail
