// The hive files: reading them through a per-process cache, and changing them under an exclusive
// lock with an atomic replace. Internal to the registry library.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/registry/hive_format.h"

namespace nvreg {

enum HiveId { kClassesRoot = 0, kCurrentUser = 1, kLocalMachine = 2, kHiveCount = 3 };

const char* hiveName(int hive);
// RegistryDir()/<hive name>.reg
std::string hivePath(int hive);

// The hive as its file is now. status is ERROR_SUCCESS (root set), ERROR_BADDB for a damaged
// file, ERROR_CANTREAD when the file cannot be read, or ERROR_ACCESS_DENIED when the registry
// folder or the file belongs to another account or others may write it. A missing file is an
// empty hive.
struct Snapshot {
    LONG status = 0;
    std::shared_ptr<const Node> root;
};
Snapshot readHive(int hive);

// Runs change on the hive as its file is now, holding the hive's lock, and writes the result when
// change returns ERROR_SUCCESS and sets *changed. Returns change's result, or the error that kept
// the hive from being read or written (a damaged or refused file is left as it is).
using Change = std::function<LONG(Node& root, bool& changed)>;
LONG updateHive(int hive, const Change& change);

// Opens a batch of changes on the hive for this thread: the hive's lock is taken and its file
// loaded once; until endBatch, this thread's updateHive calls change that copy in memory and its
// readHive calls see it, while other threads and processes see the file as it was. Batches on
// one hive nest; the outermost endBatch writes the file once (only when something changed) and
// returns ERROR_SUCCESS or the error that kept the hive from being read or written, which every
// change inside the batch returned as well.
void beginBatch(int hive);
LONG endBatch(int hive);

}  // namespace nvreg
