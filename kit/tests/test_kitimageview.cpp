// The kit image view: its properties (defaults, dispatch ids, property bag), the records it keeps
// or clears when its wrapper rebinds, and which channels its end closes. The focus moves through
// the real coordinator to simulated cameras.
#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>

#include "imageview/DvImageView.h"
#include "kit/kitimageview.h"
#include "kit/tests/access_testing.h"
#include "kit/tests/reportviews_testing.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/forms_testing.h"
#include "tamsyn/IDvCycleReportCollection.h"
#include "testsupport/privatenet.h"

namespace {

using zelkit::ImageView;

constexpr DISPID kDispidFont = -512;  // the stock font

class KitImageViewTest : public rvtest::ReportViewTest {
protected:
    static LONG records(const ImageView& view) {
        nvcom::ComPtr<IDvCycleReportCollection> list;
        nvforms::ComRef held = view.img->Records();
        if (held) held->QueryInterface(IDvCycleReportCollection::IID_, list.putVoid());
        LONG n = -1;
        if (list) list->get_Count(&n);
        return n;
    }
    static nvforms::ComRef imageReport() {
        camsim::CycleRecord r = rvtest::distinctRecord();
        r.setPatternImage(64, 48);
        return nvforms::ComRef(rvtest::reportOf(r).get());
    }
    nvforms::ScriptedPrompter m_prompts;
};

TEST_F(KitImageViewTest, PropertiesByDispatchIdWithTheirDefaults) {
    ImageView view;
    IDispatch* d = view.dispatch();
    struct Case {
        const char* name;
        DISPID id;
        LONG initial;
        LONG next;
    };
    const Case cases[] = {
        {"BackColor", 0x68030002, static_cast<LONG>(0x8000000F), 0x00FF8040},
        {"Enabled", 0x68030001, 0, -1},
        {"BorderStyle", 0x68030000, 0, 1},
    };
    for (const Case& c : cases) {
        nvcom::Variant value;
        ASSERT_EQ(rvtest::invoke(d, c.id, {}, &value, DISPATCH_PROPERTYGET), S_OK) << c.name;
        LONG v = 0;
        ASSERT_TRUE(nvcom::variantToLong(value, &v)) << c.name;
        EXPECT_EQ(v, c.initial) << c.name;
        ASSERT_EQ(rvtest::invoke(d, c.id, {nvcom::Variant(c.next)}, nullptr, DISPATCH_PROPERTYPUT), S_OK) << c.name;
        ASSERT_EQ(rvtest::invoke(d, c.id, {}, &value, DISPATCH_PROPERTYGET), S_OK) << c.name;
        ASSERT_TRUE(nvcom::variantToLong(value, &v)) << c.name;
        EXPECT_EQ(v, c.next) << c.name;
    }
    // BackColor is the view's own, at once.
    EXPECT_EQ(view.img->BackColor(), 0x00FF8040);
    EXPECT_TRUE(view.PropertiesChanged());
    nvcom::Variant font;
    ASSERT_EQ(rvtest::invoke(d, kDispidFont, {}, &font, DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(font.vt, VT_DISPATCH);
    EXPECT_TRUE(font.pdispVal);
    EXPECT_EQ(rvtest::invoke(d, 0x60030008), S_OK);  // Refresh does nothing, and succeeds
}

// What was set is saved with the host and read back by a new control; defaults are not stored.
TEST_F(KitImageViewTest, PropertiesGoThroughThePropertyBag) {
    nvforms::PropertyBag bag;
    {
        ImageView fresh;
        fresh.WriteProperties(bag);
        EXPECT_EQ(bag.count(), 0);
    }
    {
        ImageView view;
        view.setBackColor(0x123456);
        view.setEnabled(true);
        view.setBorderStyle(1);
        view.WriteProperties(bag);
    }
    ImageView loaded;
    loaded.ReadProperties(bag);
    EXPECT_EQ(loaded.BackColor(), 0x123456);
    EXPECT_EQ(loaded.img->BackColor(), 0x123456);
    EXPECT_TRUE(loaded.Enabled());
    EXPECT_EQ(loaded.BorderStyle(), 1);
    EXPECT_FALSE(loaded.PropertiesChanged());
    loaded.resize(200, 100);
    const QImage img = formstest::shot(&loaded, "kitimageview_border.png");
    EXPECT_TRUE(formstest::near(img.pixelColor(0, 50), QColor(0, 0, 0)));
    EXPECT_EQ(loaded.img->geometry(), QRect(1, 1, 198, 98));
}

// A rebinding to a camera that cannot be connected clears the view; one to a connected camera
// keeps the image shown until the next arrives.
TEST_F(KitImageViewTest, ClearedAfterAFailedBindKeptAfterAGoodOne) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(accesstest::cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    auto coord = accesstest::coordinator();
    ImageView view;
    view.conn_OnNewRecord(imageReport());
    ASSERT_EQ(records(view), 1);
    ASSERT_EQ(accesstest::focus(coord.get(), "127.0.0.2"), S_OK);
    EXPECT_TRUE(accesstest::flag(&_ImageConnection::get_IsConnected, view.conn()));
    EXPECT_EQ(records(view), 1);
    m_prompts.expectMessage(nvforms::vbOK).title("Communication Error").text("No Camera Detected on 127.0.0.9");
    ASSERT_EQ(accesstest::focus(coord.get(), "127.0.0.9"), S_OK);
    EXPECT_EQ(records(view), 0);
    view.conn_OnNewRecord(imageReport());
    ASSERT_EQ(records(view), 1);
    ASSERT_EQ(accesstest::focus(coord.get(), ""), S_OK);
    EXPECT_EQ(records(view), 0);
}

// The view's end closes the channels its own wrapper opened, never those another user opened.
TEST_F(KitImageViewTest, ItsEndClosesOnlyTheChannelsItOpened) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(accesstest::cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    auto coord = accesstest::coordinator();
    for (bool viewFirst : {false, true}) {
        SCOPED_TRACE(viewFirst ? "the view opened the channels" : "another wrapper opened them");
        ASSERT_EQ(accesstest::focus(coord.get(), ""), S_OK);
        auto view = viewFirst ? std::make_unique<ImageView>() : nullptr;
        auto other = accesstest::make<zelkit::ImageConnection, _ImageConnection>();
        if (!view) view = std::make_unique<ImageView>();
        ASSERT_EQ(accesstest::focus(coord.get(), "127.0.0.2"), S_OK);
        // Binding order follows creation order: the first wrapper to bind opens the channels.
        ASSERT_TRUE(accesstest::flag(&_ImageConnection::get_IsConnected, other.get()));
        view.reset();
        EXPECT_EQ(accesstest::flag(&_ImageConnection::get_IsConnected, other.get()), !viewFirst);
        other = nullptr;
    }
    ASSERT_EQ(accesstest::focus(coord.get(), ""), S_OK);
}

}  // namespace
