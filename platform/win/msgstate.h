// Internals of the message layer shared by its source files: the queue of a thread, the window
// records, the process's state (window table, message socket, atoms) and the functions the parts
// call in one another. Not part of the public interface.
//
// The parts: msgqueue.cpp (queues, taking messages, timers), msgwindows.cpp (the window table and
// posts), msgsocket.cpp (the process's datagram socket and its receiver), atoms.cpp (global atoms),
// msgprocess.cpp (the process state, its generation and fork handling).
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/types.h>
#include <sys/un.h>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/win/messages.h"
#include "platform/win/msgwire.h"

namespace nvrt::detail {

using Clock = std::chrono::steady_clock;

// Posted messages a queue holds before a post is refused (timers and the quit request are not
// counted; they are generated when taken). Posts from other processes count the same.
constexpr size_t kQueueLimit = 10000;
constexpr size_t kMaxAtomText = 255;

struct Queue;

struct WindowRec {
    uint32_t m_number = 0;
    HWND m_hwnd = 0;
    DWORD m_ownerTid = 0;
    std::weak_ptr<Queue> m_queue;
    WNDPROC m_proc = nullptr;
    void* m_userData = nullptr;
    std::atomic<bool> m_alive{true};
    std::atomic<bool> m_destroying{false};
};

struct Entry {
    MSG msg;
    std::shared_ptr<WindowRec> window;  // null for thread messages
    bool ownsAtom = false;              // lParam is an atom reference that goes with the message
};

struct Timer {
    HWND hwnd = 0;
    UINT_PTR id = 0;
    TIMERPROC proc = nullptr;
    std::chrono::milliseconds interval{0};
    Clock::time_point due;
};

struct Queue {
    Queue();
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    DWORD m_tid = 0;
    pid_t m_pid = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Entry> m_msgs;
    std::vector<Timer> m_timers;
    bool m_quit = false;
    int m_quitCode = 0;
    bool m_closed = false;
    uint64_t m_seq = 0;  // grows with every change a waiting GetMessage must look at
    // The socket receiver found this queue full and waits for room: the next message taken (or
    // the queue's end) wakes it.
    bool m_roomWanted = false;

    // The descriptor handed out is an epoll set over an eventfd (set while a message waits) and a
    // timerfd (armed at the next due timer), so it is readable exactly while something is to take.
    int m_eventFd = -1;
    int m_timerFd = -1;
    int m_epollFd = -1;
    bool m_eventSet = false;
    bool m_fdHandedOut = false;  // the eventfd is kept in step only once someone may watch it
    int64_t m_armedNs = 0;
};

// Brings the queue's descriptor in line with its contents. Called with m_lock held after every
// change; wakes the socket receiver when it waits for room here and some has been made.
void updateSignalLocked(Queue& q);

enum class PushResult { Queued, Full, Gone };
PushResult pushEntry(Queue& q, Entry e, bool wantRoom = false);
PushResult postToWindow(const std::shared_ptr<WindowRec>& w, UINT msg, WPARAM wParam, LPARAM lParam, bool ownsAtom,
                        bool wantRoom = false);
BOOL postToThread(DWORD tid, UINT msg, WPARAM wParam, LPARAM lParam, bool ownsAtom);

// Atoms, reference-counted, compared without regard to case; several atoms may share one folded
// key when texts were added exactly (see addExactAtom).
struct AtomEntry {
    std::string name;
    std::string key;
    int refs = 0;
};

struct AtomTable {
    std::mutex m_lock;
    std::unordered_map<ATOM, AtomEntry> m_byId;
    std::unordered_multimap<std::string, ATOM> m_byKey;  // folded text -> atoms
    std::unordered_map<std::string, ATOM> m_byName;      // exact text -> atom
    unsigned m_next = 0xC000;
};

// One more reference to the atom whose name is exactly text (made when there is none). Texts that
// travel with a message use this, so a message keeps its spelling.
ATOM addExactAtom(const std::string& text);

// Process state. Allocated once and never destroyed: the receiver thread, thread-exit handlers
// and late static destructors of other modules may all still use it while the process ends.
struct State {
    pid_t m_pid = 0;
    uint32_t m_generation = 0;

    // Lock order: m_sockLock, then m_reg; a queue's m_lock, then m_atoms.m_lock. No queue's lock is
    // taken while m_reg is held.
    std::mutex m_reg;
    std::unordered_map<uint32_t, std::shared_ptr<WindowRec>> m_windows;  // windows of this process
    std::unordered_map<DWORD, std::shared_ptr<Queue>> m_queues;          // by thread id
    uint32_t m_nextWindow = 1;
    std::atomic<UINT_PTR> m_nextThreadTimer{1};

    std::mutex m_sockLock;
    int m_recvFd = -1;
    int m_stopFd = -1;
    std::thread* m_receiver = nullptr;
    std::string m_sockPath;
    bool m_exiting = false;
    // Written when a queue the receiver waits on has room again. Made once; a forked child gets a
    // fresh one in the same descriptor number.
    int m_roomFd = -1;

    std::mutex m_sendLock;
    int m_sendFd = -1;
    // Processes (handles with the window number cleared) whose socket was full at our last post:
    // posts to them do not wait for room until one gets through.
    std::unordered_set<HWND> m_congested;

    AtomTable m_atoms;

    pthread_key_t m_queueKey{};

    // What a forked child inherited from its parent's threads: kept, never used or destroyed
    // (its locks may be held by threads that exist only in the parent).
    std::vector<decltype(m_windows)> m_forsakenWindows;
    std::vector<decltype(m_queues)> m_forsakenQueues;
    std::vector<std::shared_ptr<Queue>*> m_forsakenHolders;
    std::vector<std::thread*> m_forsakenThreads;
};

State& S();
// The state when it has been made, else null (for exit hooks).
State* StateIfMade();

// The calling thread's queue, made on first use; shared receives an owning pointer to it.
Queue& myQueue(std::shared_ptr<Queue>* shared = nullptr);
std::shared_ptr<Queue> queueOfThread(DWORD tid);
// Called by the thread-specific key when a thread ends: its windows and queue go with it.
void threadExit(void* holder);
// The calling thread has no queue any more (its end is under way).
void forgetThreadQueue();

std::shared_ptr<WindowRec> findLocalNumber(uint32_t number);
// A window of this process's current life, or null.
std::shared_ptr<WindowRec> findLocal(HWND h);
// A handle that names a window of another process (never one of an earlier life of our own pid).
bool isRemote(HWND h);

// The message socket. All but the sends are called with m_sockLock held.
void openSocketLocked();
void closeSocketLocked();
BOOL sendRemote(HWND hwnd, const Datagram& d);
// For IsWindow: the process of hwnd is alive in the same life and its socket is bound.
bool remoteWindowAlive(HWND hwnd);

// The socket file of one life of a process: RuntimeDir()/msg/<pid>.<generation>; empty when the
// folder is not safe to use.
NV_EXPORT std::string SocketPath(pid_t pid, uint32_t generation);
// The address of a socket file; false when the path does not fit.
NV_EXPORT bool SocketAddress(const std::string& path, sockaddr_un* addr);

// Whether the message a window procedure is handling came from PostAtomMessage (its lParam then
// holds an atom reference of its own). Set for each dispatch, cleared for a SendMessage, and put
// back when the call returns, since dispatches nest when a procedure pumps.
class AtomPostScope {
public:
    explicit AtomPostScope(bool atomPost);
    ~AtomPostScope();
    AtomPostScope(const AtomPostScope&) = delete;
    AtomPostScope& operator=(const AtomPostScope&) = delete;
    static bool Current();

private:
    bool m_outer;
};

}  // namespace nvrt::detail
