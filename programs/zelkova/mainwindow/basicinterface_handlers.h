// How the main window's image handlers end on an error: the handler stops where the error arose
// (what it did before stays done) and the error goes to the debug channel, never into the event
// loop and never into a box at the rate of records or mouse moves.
#pragma once

#include <QString>

#include <exception>

#include "forms/core/runtimeerror.h"
#include "forms/form.h"
#include "local/debugmsg.h"

namespace zelkova {

template <class Fn>
void RunHandler(const char* name, Fn&& fn) {
    try {
        fn();
    } catch (const nvforms::RuntimeError& e) {
        DebugWndMsg(DWM_WARNING, "BasicInterface %s: error %d %s", name, e.number(), e.description().c_str());
    } catch (const std::exception& e) {
        DebugWndMsg(DWM_WARNING, "BasicInterface %s: %s", name, e.what());
    }
}

// The program's shared instance of a window kind, by its table's name.
template <class T>
T* shared() {
    return nvforms::Forms::get<T>(QString::fromUtf8(T::kSpec.name.data(), T::kSpec.name.size()));
}

}  // namespace zelkova
