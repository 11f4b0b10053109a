// Where a user's machine-wide state lives. The runtime folder holds locks, shared mappings and
// the sockets of the message layer; the registry folder holds the hive files. Both are created
// on first use with mode 0700 so no other account can read or inject anything.
#pragma once
#include <string>

#include "platform/wintypes.h"

namespace nvrt {

// $NORVALE_RUNTIME_DIR, else $XDG_RUNTIME_DIR/norvale, else /tmp/norvale-<uid>.
NV_EXPORT std::string RuntimeDir();
// $NORVALE_REGISTRY_DIR, else $XDG_CONFIG_HOME/norvale, else ~/.config/norvale.
NV_EXPORT std::string RegistryDir();
// RuntimeDir()/<sub>, created 0700 if missing.
NV_EXPORT std::string RuntimeSubdir(const std::string& sub);

// Milliseconds of a monotonic clock (GetTickCount).
NV_EXPORT DWORD GetTickCount();
NV_EXPORT void Sleep(DWORD ms);

}  // namespace nvrt
