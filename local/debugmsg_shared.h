// The state the debug channel and the trace facility share with every process of the user that
// uses the library (internal to the library).
//
// It lives in the runtime folder: the debug window's record "DWMINFO_MMF" with its mutex
// "DWMINFO_ACCESS", and the trace switches. Like a shared section of a loaded library, it starts
// again from its initial values when no process is using it any more: each process holds a shared
// lock on a users file while it runs, and the first process that finds no other holder (its
// exclusive lock succeeds) resets everything before anyone reads it.
#pragma once
#include <cstdint>
#include <mutex>

#include "platform/win/messages.h"
#include "platform/win/sync.h"

struct TalTraceSwitches {
    int32_t traceOn;
    char logFile[256];
    int32_t debugLevel;
    // Nonzero once the registry has been read; zero is the initial state of a fresh mapping.
    int32_t traceOnRead;
    int32_t logFileRead;
    int32_t debugLevelRead;
    // Number (0..9) of the log file every process writes now.
    int32_t rotation;
};

struct TalShared {
    // The named mutex serialises processes; the threads of this process take turns here first.
    std::mutex m_channelLock;
    nvrt::NamedMutex m_access;      // "DWMINFO_ACCESS"
    nvrt::SharedMapping m_record;   // "DWMINFO_MMF": the debug window's handle
    bool m_channelUsable = false;

    nvrt::SharedMapping m_traceMap;  // the trace switches
    TalTraceSwitches* m_trace = nullptr;

    nvrt::NamedMutex m_rotateLock;  // "TALTRACE_ROTATE": one process at a time starts the next log file
};

// Set up on first use in a process (the runtime folder can be chosen by the environment until
// then) and kept to the end of the process.
TalShared& talShared();
