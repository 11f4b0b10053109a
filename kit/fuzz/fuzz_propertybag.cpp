// A saved property text loaded into the controls, as a form loads what its host kept: the bag
// reads the text, every control of the library that keeps properties reads its values from it
// and saves them again, and the image view paints offscreen. No text crashes a control.
#include <QApplication>
#include <QPixmap>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "forms/propertybag.h"
#include "kit/cameradropdown.h"
#include "kit/kitimageview.h"
#include "kit/terminal.h"

// The system's font library keeps a few allocations of its own for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QApplication* const app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "zelkit_fuzz_propertybag";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
    nvforms::PropertyBag bag;
    if (!bag.load(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    nvforms::PropertyBag saved;
    {
        zelkit::ImageView view;
        view.ReadProperties(bag);
        view.WriteProperties(saved);
        view.resize(160, 120);
        (void)view.grab();
    }
    {
        zelkit::Terminal terminal;
        terminal.ReadProperties(bag);
        terminal.WriteProperties(saved);
    }
    {
        zelkit::CameraDropdown dropdown;
        dropdown.ReadProperties(bag);
        dropdown.WriteProperties(saved);
    }
    (void)saved.save();
    QCoreApplication::processEvents();
    return 0;
}
