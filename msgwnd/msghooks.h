// Message hook modules: other modules of the process that feed texts into a message scroll
// control through a callback. The modules are named by the subkeys of HKEY_LOCAL_MACHINE
// "SOFTWARE\Norvale\TIMsgWnd\MsgHooks" and must already be loaded: the control never loads one.
// Each exports
//     extern "C" void TISetMsgHook(void (*callback)(const char* text, uint32_t colorref));
// which is called with the control's callback when a control takes the hooks, and with null when
// it lets them go. The first control of the process that allows hooks owns them; the callback may
// come on any thread. Lock order: the hook lock here, then the owner's list lock.
#pragma once
#include <cstdint>

namespace zkmsgwnd {

// What the hook owner offers to the callback; called under the hook lock, on any thread.
class HookSink {
public:
    virtual void addFromHook(const char* text, uint32_t colour) = 0;

protected:
    ~HookSink() = default;
};

// Takes (allow) or gives up the hooks for sink. Taking: nothing happens while another sink owns
// them. Giving up: nothing happens unless sink owns them. The modules are told under the hook lock.
void applyHookOwnership(HookSink* sink, bool allow);
// The sink that owns the hooks now, or null (for tests and diagnostics).
HookSink* hookOwner();

// The callback handed to the modules.
extern "C" void zkMsgHookCallback(const char* text, uint32_t colour);

}  // namespace zkmsgwnd
