#include "programs/zelkova/verification/mainwindowlink.h"

#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/startup.h"

namespace zelkova {
namespace {

// The main window keeps these two among its own members; an explicit instantiation may name
// them, which hands this file the member pointers without widening the main window's interface.
template <class Tag, typename Tag::type Member>
struct Exposed {
    friend typename Tag::type memberOf(Tag) { return Member; }
};
struct TakeControlMember {
    using type = bool (BasicInterface::*)();
    friend type memberOf(TakeControlMember);
};
struct UpdateToolbarMember {
    using type = void (BasicInterface::*)();
    friend type memberOf(UpdateToolbarMember);
};
template struct Exposed<TakeControlMember, &BasicInterface::TakeControl>;
template struct Exposed<UpdateToolbarMember, &BasicInterface::UpdateToolbar>;

}  // namespace

bool TakeControlForMainWindow() {
    BasicInterface* main = g_MainForm.data();
    return main && (main->*memberOf(TakeControlMember{}))();
}

void UpdateMainToolbar() {
    if (BasicInterface* main = g_MainForm.data()) (main->*memberOf(UpdateToolbarMember{}))();
}

}  // namespace zelkova
