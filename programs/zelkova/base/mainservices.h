// What the program's windows ask of the main window: the owner of their windows, programming
// control, the toolbar's refresh and holding off serial polling while they talk to the camera.
// The main window registers itself for its life, so the windows below it reach it without
// depending on it.
#pragma once

namespace nvforms {
class Form;
}

namespace zelkova {

class MainWindowServices {
public:
    // The window that owns every child window of the program.
    virtual nvforms::Form& OwnerForm() = 0;
    // Makes sure this program holds programming control of the focused camera, asking the user
    // when it does not; true when held or just asked for.
    virtual bool TakeControl() = 0;
    // Derives the toolbars and caption from the cameras' state again.
    virtual void UpdateToolbar() = 0;
    // Serial polling is held off between a suspend and its resume; the calls nest.
    virtual void SuspendSerialHook() = 0;
    virtual void ResumeSerialHook() = 0;

protected:
    ~MainWindowServices() = default;
};

// The main window while it lives; null before it is made and once it is gone.
MainWindowServices* MainServices();
// Registers services (nullptr: none). The main window calls it as it is made and as it goes.
void SetMainServices(MainWindowServices* services);

// Holds serial polling off for its life when a main window is there.
class SerialHookSuspension {
public:
    SerialHookSuspension();
    ~SerialHookSuspension();
    SerialHookSuspension(const SerialHookSuspension&) = delete;
    SerialHookSuspension& operator=(const SerialHookSuspension&) = delete;

private:
    MainWindowServices* m_services;
};

}  // namespace zelkova
