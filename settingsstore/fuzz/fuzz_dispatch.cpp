// Late-bound calls on the settings store's dual interface, made from the input (see
// platform/com/fuzz/dispparams_fuzzing.h): no call crashes its host, and a faulty argument is
// named inside the caller's own array. Each input gets a new store; its settings go to the run's
// own registry folder.
#include "platform/com/fuzz/dispparams_fuzzing.h"
#include "platform/com/olefont.h"
#include "settingsstore/reghelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An object to pass where a member takes one: any object with a dispatch side.
    static IDispatch* const object = [] {
        nvcom::FONTDESC desc;
        IDispatch* font = nullptr;
        nvcom::OleCreateFontIndirect(&desc, IDispatch::IID_, reinterpret_cast<void**>(&font));
        return font;
    }();
    nvcom::ComObject<zkreg::CRegHelper>* store = nullptr;
    if (FAILED(zkreg::makeRegHelper(&store))) return 0;
    nvcom::ComPtr<IDispatch> target;
    store->QueryInterface(IDispatch::IID_, target.putVoid());
    store->Release();
    dispfuzz::Input in(data, size);
    dispfuzz::runCalls(target.get(), nvcom::dispatchTableOf<_CRegHelper>(), in, object, nullptr);
    return 0;
}
