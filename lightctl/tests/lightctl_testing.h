// Helpers of the light control's tests: the control's parts found by name as the runtime names
// control arrays, the boxes that are checked, clicks as a user makes them, errors as raised.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/buttons.h"
#include "forms/core/runtimeerror.h"
#include "forms/propertybag.h"
#include "lightctl/ctlZkLightControl.h"

namespace lightctltest {

inline nvforms::CheckBox* boxOf(QWidget* host, int light) {
    return host->findChild<nvforms::CheckBox*>(nvforms::ArrayElementName(QStringLiteral("chkLightEnabled"), light));
}

inline nvforms::CommandButton* arrowOf(QWidget* host, int button) {
    return host->findChild<nvforms::CommandButton*>(nvforms::ArrayElementName(QStringLiteral("cmdMove"), button));
}

inline nvforms::OptionButton* optionOf(QWidget* host, int light) {
    return host->findChild<nvforms::OptionButton*>(nvforms::ArrayElementName(QStringLiteral("optLightSelect"), light));
}

// The lights whose boxes are checked, lowest first.
inline std::vector<int> checkedLights(QWidget* host) {
    std::vector<int> lights;
    for (int n = 0; n < lightctl::kLightCount; ++n)
        if (boxOf(host, n)->Value() == nvforms::vbChecked) lights.push_back(n);
    return lights;
}

// A user's click on a control's button: on a check box's tick square, in the middle of a button.
inline void userClick(nvforms::Control* c) {
    auto* button = qobject_cast<QAbstractButton*>(c->inner());
    ASSERT_TRUE(button);
    QPoint at = button->rect().center();
    if (auto* box = qobject_cast<QCheckBox*>(button)) {
        QStyleOptionButton option;
        option.initFrom(box);
        at = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
    }
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
}

// A control on a shown top-level window of its design size.
struct ShownControl {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    lightctl::ctlZkLightControl* control = new lightctl::ctlZkLightControl(window.get());
    ShownControl() {
        window->resize(400, 600);
        window->show();
    }
    // Reads the stored properties of bag (a property bag's text); a mode of 0 or more is then set
    // as the behaviour mode. False when the text is no property bag.
    bool load(const char* bag, int mode = -1) {
        nvforms::PropertyBag stored;
        if (!stored.load(bag)) return false;
        control->ReadProperties(stored);
        if (mode >= 0) control->setBehaviorMode(mode);
        return true;
    }
};

// The description of the error fn raises ("" when none), checking its code and source.
inline std::string raisedText(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const nvforms::RuntimeError& e) {
        EXPECT_EQ(e.hresult(), E_INVALIDARG);
        EXPECT_EQ(e.source(), "NorvaleZkLightCtl");
        return e.description();
    }
    return {};
}

// A VT_I2 order array of the given entries with bounds 0..n-1.
inline nvcom::Variant orderArray(const std::vector<short>& lights) {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(lights.size()));
    for (LONG i = 0; i < static_cast<LONG>(lights.size()); ++i) SafeArrayPutElement(sa, &i, &lights[i]);
    return nvcom::Variant::fromArray(sa, VT_I2);
}

// The entries of an order array as "a,b,...".
inline std::string orderText(const VARIANT& v) {
    if (v.vt != (VT_ARRAY | VT_I2)) return "<not an Integer array>";
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(v.parray, 1, &lower);
    SafeArrayGetUBound(v.parray, 1, &upper);
    std::string text = std::to_string(lower) + ":";
    for (LONG i = lower; i <= upper; ++i) {
        short x = -1;
        SafeArrayGetElement(v.parray, &i, &x);
        text += (i > lower ? "," : "") + std::to_string(x);
    }
    return text;
}

}  // namespace lightctltest
