// ctlZkLightControl: lets a user enable, order and select up to ten lights of a camera's external
// lighting. One check box per light stands in a row; arrow buttons between the rows move a light
// up or down in the order. The host reads and sets the enabled-light mask, the order and the
// selected light, and hears of changes through the signals.
//
// Puts that refuse a value throw nvforms::RuntimeError (E_INVALIDARG with the control's source and
// text); through dispatch() they fail as a host calling by dispatch id expects. A change a put
// makes is reported to the host with PropertyChanged (its persistence notification).
#pragma once

#include <QString>

#include <array>

#include "platform/com/comptr.h"
#include "platform/com/variant.h"
#include "forms/control.h"
#include "forms/core/formspec.h"

namespace nvforms {
class CheckBox;
class CommandButton;
class Label;
class OptionButton;
class PropertyBag;
}  // namespace nvforms

namespace lightctl {

enum enumLightingSingleSelect {
    ssLgt90 = 0,
    ssLgtD = 1,
    ssLgt45Q = 2,
    ssLgt30T_NS = 3,
    ssLgt30T_EW = 4,
    ssLgt30Q = 5,
    ssLgt30S_N = 6,
    ssLgt30S_E = 7,
    ssLgt30S_S = 8,
    ssLgt30S_W = 9,
};

enum enumBehaviorMode { eModeReorder = 0, eModeSingle = 1, eModeMulti = 2 };

// The source of every error the control raises.
inline constexpr const char* kLightControlSource = "NorvaleZkLightCtl";
inline constexpr int kLightCount = 10;

// The default caption of light n; "Unknown Index Value" for any other number.
QString DefaultLightCaption(int n);

class ctlZkLightControl : public nvforms::Control {
    Q_OBJECT
public:
    explicit ctlZkLightControl(QWidget* parent = nullptr, const QString& name = QStringLiteral("ctlZkLightControl"));
    ~ctlZkLightControl() override;

    QString Caption() const { return m_caption; }
    void setCaption(const QString& text);
    bool AutomaticSizing() const { return m_automaticSizing; }
    void setAutomaticSizing(bool on);
    int BehaviorMode() const { return m_behaviorMode; }
    void setBehaviorMode(int mode);
    int SelectedLight() const { return m_selectedLight; }
    void setSelectedLight(int light);
    short LightsEnabled() const { return m_enabledMask; }
    void setLightsEnabled(short mask);
    bool ReorderVisible() const { return m_reorderVisible; }
    void setReorderVisible(bool on);
    QString EnableButtonCaption(short nIndex) const;
    void setEnableButtonCaption(short nIndex, const QString& text);
    QString CheckBoxOrderString() const;
    // A copy of the order: a VT_I2 array with bounds 0..9.
    nvcom::Variant CheckBoxOrderArray() const;
    short NumberLightsShown() const { return m_lightsShown; }
    void setNumberLightsShown(short n);
    // Takes a one-dimensional array 0..9 of Integers (plain or inside Variants); false and nothing
    // changed when a light occurs twice.
    bool NewCheckBoxOrder(nvcom::Variant& vNewOrder);
    void ResetCheckBoxOrderToDefault();
    void ResetCaptionsToDefault();

    // The host's stored properties, read after creation and written when the host saves.
    void ReadProperties(const nvforms::PropertyBag& bag);
    void WriteProperties(nvforms::PropertyBag& bag) const;

    // The control as a host calling by dispatch id sees it; kept while the control lives.
    IDispatch* dispatch();

signals:
    void LightSelectedChanged(int eLightTypeSingle);
    void LightEnableChanged(short nLightTypeMultiple);
    void LightOrderChanged(const nvcom::Variant& vNewOrder);
    // The persistence notification: the named property changed.
    void PropertyChanged(const QString& name);

protected:
    Control* createSibling(QWidget* parent, const QString& name) const override;

private:
    void createChildren();
    void initialise();
    void applyBehaviorMode();
    void refreshBoxes();
    // Marks the selected light's option button; false when that light is not enabled.
    bool showSelection();
    void layoutRows();
    void showRows();
    void sizeControl();
    void uncheckAll();
    static const nvforms::FormSpec& spec();
    void checkBoxClicked(int light);
    void arrowClicked(int button);
    bool lightEnabled(long light) const;

    nvforms::CheckBox* box(int light) const { return m_boxes[light]; }

    QString m_caption;
    bool m_selectVisible = false;
    bool m_reorderVisible = false;
    bool m_automaticSizing = false;
    int m_behaviorMode = eModeReorder;
    int m_selectedLight = ssLgt90;
    short m_enabledMask = 0;
    int m_fallbackLight = ssLgt90;
    bool m_busy = false;
    bool m_selectionError = false;
    std::array<QString, kLightCount> m_captions;
    std::array<short, kLightCount> m_order{};
    short m_lightsShown = 0;
    bool m_reorderMode = false;
    bool m_singleMode = false;
    bool m_clearing = false;  // the boxes are being cleared in reorder mode

    static constexpr int kArrowCount = 2 * kLightCount - 2;  // up and down between neighbouring rows
    nvforms::CheckBox* m_boxes[kLightCount] = {};
    nvforms::OptionButton* m_options[kLightCount] = {};
    nvforms::CommandButton* m_arrows[kArrowCount] = {};
    nvforms::Label* m_lblCaption = nullptr;
    nvforms::Label* m_lblSelected = nullptr;
    nvcom::ComPtr<IDispatch> m_dispatch;
};

}  // namespace lightctl
