// The controls as a host that places them sees them: a control's facade hands out its
// interface's type information from the registered ZelkovaKit library, and a call made through
// that information (found by name, invoked with ITypeInfo::Invoke) reaches the control.
#include <gtest/gtest.h>

#include <string>

#include "kit/cameradropdown.h"
#include "kit/cameras.h"
#include "kit/kitimageview.h"
#include "kit/reportgrid.h"
#include "kit/terminal.h"
#include "kit/tests/reportviews_testing.h"
#include "kit/zelkit_ids.h"
#include "platform/com/cocreate.h"
#include "platform/com/typelib.h"
#include "forms/testing/scriptedprompter.h"
#include "testsupport/testsupport.h"

namespace {

class ControlTypeInfo : public rvtest::ReportViewTest {
protected:
    void SetUp() override {
        rvtest::ReportViewTest::SetUp();
        ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libzelkit.so", "DllRegisterServer"), S_OK);
        // The terminal keeps its toggles in the settings store.
        ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libzktalreghelper.so", "DllRegisterServer"), S_OK);
    }

    // The facade's one type information, checked to be iid's of the ZelkovaKit library.
    static nvcom::ComPtr<ITypeInfo> typeInfoOf(IDispatch* facade, REFIID iid) {
        UINT count = 0;
        EXPECT_EQ(facade->GetTypeInfoCount(&count), S_OK);
        EXPECT_EQ(count, 1u);
        nvcom::ComPtr<ITypeInfo> info;
        EXPECT_EQ(facade->GetTypeInfo(0, 0, info.put()), S_OK);
        if (!info) return info;
        TYPEATTR* ta = nullptr;
        EXPECT_EQ(info->GetTypeAttr(&ta), S_OK);
        if (ta) {
            EXPECT_EQ(ta->guid, iid);
            EXPECT_EQ(ta->typekind, TKIND_DISPATCH);
            info->ReleaseTypeAttr(ta);
        }
        nvcom::ComPtr<ITypeLib> lib;
        EXPECT_EQ(info->GetContainingTypeLib(lib.put(), nullptr), S_OK);
        TLIBATTR* la = nullptr;
        if (lib && lib->GetLibAttr(&la) == S_OK) {
            EXPECT_EQ(la->guid, LIBID_ZelkovaKit);
            lib->ReleaseTLibAttr(la);
        }
        return info;
    }

    static MEMBERID idOf(ITypeInfo* info, const char* name) {
        MEMBERID id = MEMBERID_NIL;
        EXPECT_EQ(info->GetIDsOfNames(&name, 1, &id), S_OK) << name;
        return id;
    }

    // A call through the type information; a put passes its value as the named argument.
    static HRESULT invokeThrough(ITypeInfo* info, IDispatch* facade, MEMBERID id, WORD flags, nvcom::Variant* arg,
                                 nvcom::Variant* result) {
        DISPID named = DISPID_PROPERTYPUT;
        const bool put = flags == DISPATCH_PROPERTYPUT;
        DISPPARAMS params{arg, put ? &named : nullptr, arg ? 1u : 0u, put ? 1u : 0u};
        return info->Invoke(facade, id, flags, &params, result, nullptr, nullptr);
    }

    static LONG longOf(const nvcom::Variant& v) {
        LONG n = 0;
        EXPECT_TRUE(nvcom::variantToLong(v, &n));
        return n;
    }

    nvforms::ScriptedPrompter m_prompts;  // no box is expected: the wrappers find no camera
};

}  // namespace

TEST_F(ControlTypeInfo, ReportGridAnswersItsSizeThroughItsTypeInformation) {
    zelkit::ReportGrid grid;
    nvcom::ComPtr<ITypeInfo> info = typeInfoOf(grid.dispatch(), IID__ReportGrid);
    ASSERT_TRUE(info);
    for (const char* name : {"GridHeight", "gridwidth"}) {
        SCOPED_TRACE(name);
        nvcom::Variant size;
        ASSERT_EQ(invokeThrough(info.get(), grid.dispatch(), idOf(info.get(), name), DISPATCH_METHOD, nullptr, &size),
                  S_OK);
        const LONG v = longOf(size);
        EXPECT_EQ(v, std::string(name) == "GridHeight" ? grid.GridHeight() : grid.GridWidth());
        EXPECT_GT(v, 0);
    }
}

TEST_F(ControlTypeInfo, ImageViewPropertiesReachTheControlThroughItsTypeInformation) {
    zelkit::ImageView view;
    IDispatch* facade = view.dispatch();
    nvcom::ComPtr<ITypeInfo> info = typeInfoOf(facade, IID__ImageView);
    ASSERT_TRUE(info);
    const MEMBERID border = idOf(info.get(), "borderstyle");
    nvcom::Variant fixedSingle(SHORT{1});
    ASSERT_EQ(invokeThrough(info.get(), facade, border, DISPATCH_PROPERTYPUT, &fixedSingle, nullptr), S_OK);
    EXPECT_EQ(view.BorderStyle(), 1);
    EXPECT_TRUE(view.PropertiesChanged());
    nvcom::Variant back;
    ASSERT_EQ(invokeThrough(info.get(), facade, border, DISPATCH_PROPERTYGET, nullptr, &back), S_OK);
    EXPECT_EQ(longOf(back), 1);
}

// The pickers and the terminal: a function answers what the control answers, a put reaches the
// control and is marked for the host's saving.
TEST_F(ControlTypeInfo, PickersAndTerminalAnswerThroughTheirTypeInformation) {
    zelkit::Cameras cameras;
    nvcom::ComPtr<ITypeInfo> info = typeInfoOf(cameras.dispatch(), IID__Cameras);
    ASSERT_TRUE(info);
    nvcom::Variant size;
    ASSERT_EQ(invokeThrough(info.get(), cameras.dispatch(), idOf(info.get(), "GridHeight"), DISPATCH_METHOD, nullptr,
                            &size),
              S_OK);
    EXPECT_EQ(longOf(size), cameras.GridHeight());

    zelkit::CameraDropdown dropdown;
    info = typeInfoOf(dropdown.dispatch(), IID__CameraDropdown);
    ASSERT_TRUE(info);
    ASSERT_FALSE(dropdown.IncludeSerial());
    nvcom::Variant on(true);
    ASSERT_EQ(invokeThrough(info.get(), dropdown.dispatch(), idOf(info.get(), "includeserial"), DISPATCH_PROPERTYPUT,
                            &on, nullptr),
              S_OK);
    EXPECT_TRUE(dropdown.IncludeSerial());
    EXPECT_TRUE(dropdown.propertiesChanged());

    zelkit::Terminal terminal;
    info = typeInfoOf(terminal.dispatch(), IID__Terminal);
    ASSERT_TRUE(info);
    nvcom::Variant index(SHORT{2}), key;
    ASSERT_EQ(invokeThrough(info.get(), terminal.dispatch(), idOf(info.get(), "GetBtnKey"), DISPATCH_METHOD, &index,
                            &key),
              S_OK);
    ASSERT_EQ(key.vt, VT_BSTR);
    EXPECT_EQ(nvcom::toString(key.bstrVal), "three");
    ASSERT_FALSE(terminal.ShowLineCount());
    ASSERT_EQ(invokeThrough(info.get(), terminal.dispatch(), idOf(info.get(), "ShowLineCount"), DISPATCH_PROPERTYPUT,
                            &on, nullptr),
              S_OK);
    EXPECT_TRUE(terminal.ShowLineCount());
    EXPECT_TRUE(terminal.propertiesChanged());
}
