// Late-bound calls on the image view control's dispatch facade, made from the input (see
// platform/com/fuzz/dispparams_fuzzing.h): no call crashes its host, and a faulty argument is
// named inside the caller's own array. Each input gets a new control, offscreen.
#include <QApplication>

#include <cstdlib>

#include "forms/dispatchfacade.h"
#include "kit/kitimageview.h"
#include "platform/com/fuzz/dispparams_fuzzing.h"
#include "platform/com/olefont.h"

// The system's font library keeps a few allocations of its own for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QApplication* const app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "kit_fuzz_imageviewfacade";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
    // A font to pass where a member takes an object (the control's font is put by reference).
    static IDispatch* const font = [] {
        nvcom::FONTDESC desc;
        desc.lpstrName = "Arial";
        desc.sizePoints = 9;
        IDispatch* f = nullptr;
        nvcom::OleCreateFontIndirect(&desc, IDispatch::IID_, reinterpret_cast<void**>(&f));
        return f;
    }();
    zelkit::ImageView view;
    nvcom::ComPtr<IDispatch> facade(view.dispatch());
    dispfuzz::Input in(data, size);
    dispfuzz::runCalls(facade.get(), zelkit::ImageViewMembers(), in, font, nullptr);
    QCoreApplication::processEvents();
    return 0;
}
