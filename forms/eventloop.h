// The event loop bridge: the platform message queue of the user-interface thread runs under Qt,
// and a blocking call on that thread keeps Qt running while it waits.
#pragma once

namespace nvforms {

// On the user-interface thread, once Qt's application object exists; a second call does nothing.
// Watches the thread's message queue (GetQueueEventFd) and dispatches its messages (posts,
// timers, the object model's notifications) whenever some wait, and sets the thread's wait pump
// so that a blocking call's wait runs a nested Qt event loop, step by step: Qt timers, posted Qt
// events and the platform messages all keep running, and modal dialogs opened meanwhile work.
// The user's input to the windows open when the wait began is held until it ends (BusyScope).
void InstallEventLoopBridge();
// Takes the bridge off the calling thread again (the default wait pump comes back).
void RemoveEventLoopBridge();
bool EventLoopBridgeInstalled();

}  // namespace nvforms
