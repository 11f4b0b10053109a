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
// RuntimeSubdir(sub), checked on every call before anything private is put there or taken from
// there: the runtime folder must be a real folder (not a link) of this user that nobody else may
// write, and so must the subfolder (both are set to 0700). Empty when a check fails: another
// account may have made the folder first, and what it holds (a lock it keeps taken, a link) must
// not be used.
NV_EXPORT std::string PrivateRuntimeSubdir(const std::string& sub);

// flock(fd, operation) (LOCK_SH or LOCK_EX) waiting at most timeoutMs for a lock held elsewhere:
// true when taken. A lock file that someone keeps taken never stalls the caller for longer.
NV_EXPORT bool LockFileWithin(int fd, int operation, DWORD timeoutMs);

// Milliseconds of a monotonic clock (GetTickCount).
NV_EXPORT DWORD GetTickCount();
NV_EXPORT void Sleep(DWORD ms);

}  // namespace nvrt
