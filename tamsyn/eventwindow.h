// The hidden event window: one per process, owned by the apartment thread that creates it. Worker
// threads never call event sinks; they post WM_COMMAND to this window with a routing code in
// wParam, and the window procedure hands each message to the handler of the class that owns the
// code's range, on the window's own thread.
//
// The window also sits in a table shared by every process of the user ("EVENTWND_MMFWNDARRAY",
// guarded by the named mutex "EVENTWND_MMFMUTEX"), through which one process passes a text (a
// discovered camera) to the event windows of all processes.
//
// Table layout. Window handles are 64-bit here (pid, generation, window number), so the entries are
// 64-bit too: a 32-bit count, 4 reserved bytes, then 256 entries of 8 bytes (2056 bytes, little
// endian). Entries 0 .. count-1 are in use, in the order the windows were added; an entry may name
// a window that no longer exists (its process ended without removing it). A handle names one life
// of a process, so an entry whose process has ended (or whose pid now names another life) is
// known dead: PostToAll clears such entries as it passes them. Dead entries are also reclaimed
// when the table is full; a full table of live windows refuses an add.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/win/messages.h"

namespace tamsyn {

// Routing codes, carried whole in wParam.
constexpr UINT EVW_ASCII_BASE = 1000;        // 1000-1099 ASCII connection
constexpr UINT EVW_COORDINATOR_BASE = 1500;  // 1500-1599 coordinator (1500: a discovered camera)
constexpr UINT EVW_REPORT_BASE = 1700;       // 1700-1799 report connection
constexpr UINT EVW_IMAGE_BASE = 1800;        // 1800-1899 image connection
constexpr UINT EVW_RANGE_SIZE = 100;

constexpr UINT EVW_TABLE_ENTRIES = 256;

struct EventWindowArray {
    uint32_t count;
    uint32_t reserved;
    uint64_t windows[EVW_TABLE_ENTRIES];
};
static_assert(sizeof(EventWindowArray) == 2056, "the shared table's layout is fixed");

class EventWindow {
public:
    // The class that owns a range handles its codes. For the coordinator's code 1500 the handler
    // gets the announcement text (a const char*, valid during the call) as param; every other
    // code gets lParam unchanged.
    enum Range { RangeAscii = 0, RangeCoordinator, RangeReport, RangeImage, RangeCount };
    using Handler = LRESULT (*)(UINT code, LPARAM param);
    // Installs the handler of a range (a class does this when its module loads); returns the
    // previous one. A range without a handler takes its codes and does nothing.
    static Handler SetHandler(Range range, Handler handler);

    // Creates the window on the calling thread (nothing when it exists), opens the shared table
    // and adds the window to it.
    static void Create();
    // Removes the window from the table, destroys it and closes the table (nothing when none).
    static void Destroy();
    // The window, or 0 while none exists.
    static HWND Handle();
    static bool Exists() { return Handle() != 0; }

    // Posts WM_COMMAND (code, param) to the window; false when it could not be posted. Any thread.
    static bool Post(UINT code, LPARAM param);
    // Posts WM_COMMAND with code and the text in a global atom to every live window of the table.
    static void BroadcastText(UINT code, const char* text);
    // Dispatches at most one waiting message and never waits. allWindows false: only a message of
    // the event window (none at all while the window does not exist); true: any message of the
    // calling thread.
    static void PumpOne(bool allWindows);
    // One step of a blocking call's wait on the apartment thread. In a program with windows (a
    // wait pump set on the thread) the pump runs the thread's events for ms (in steps of at most
    // kMaxWaitStepMs); otherwise, as a console program or test has it, PumpOne(allWindows) and a
    // sleep of ms.
    static void WaitStep(int ms, bool allWindows = false);
    // A step of a wait for what an event brings: as WaitStep, but with a wait pump set it comes
    // back as soon as an event ran, so the caller sees a line or a report when it comes instead of
    // at the end of the step.
    static void WaitForEvent(int ms, bool allWindows = false);
    // How long a wait that cannot run events meanwhile (a thread join) may block per step.
    static int WaitSlice(int ms);

    static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // The shared table. Each operation holds the mutex for its whole duration.
    static bool OpenTable();
    static void CloseTable();
    static bool TableIsOpen();
    // False when the table is not open, or full of live windows.
    static bool AddToTable(HWND hwnd);
    static void RemoveFromTable(HWND hwnd);
    // Posts (msg, wParam, atom of text) to every live entry and clears the entries of ended
    // processes; returns the number of posts made.
    static int PostToAll(UINT msg, WPARAM wParam, const char* text);
    // Takes the mutex and returns the mapped table, or null (then nothing is held).
    static EventWindowArray* LockTable();
    static void UnlockTable(EventWindowArray* view);
    // A copy of the entries in use (diagnostics and tests).
    static std::vector<HWND> TableEntries();
};

}  // namespace tamsyn
