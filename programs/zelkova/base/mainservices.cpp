#include "programs/zelkova/base/mainservices.h"

namespace zelkova {
namespace {

MainWindowServices* g_services = nullptr;

}  // namespace

MainWindowServices* MainServices() { return g_services; }

void SetMainServices(MainWindowServices* services) { g_services = services; }

SerialHookSuspension::SerialHookSuspension() : m_services(g_services) {
    if (m_services) m_services->SuspendSerialHook();
}

// The same window resumes that suspended: one made after it never saw the suspend.
SerialHookSuspension::~SerialHookSuspension() {
    if (m_services && m_services == g_services) m_services->ResumeSerialHook();
}

}  // namespace zelkova
