// Toolbar: a strip of keyed buttons (push, check, group, separator, placeholder, drop-down) with
// pictures from image lists. Positions and sizes read in twips, in the toolbar's coordinates.
#pragma once
#include <memory>

#include <QPointer>
#include <QWidget>

#include "forms/imagelist.h"
#include "forms/keyedlist.h"

class QMenu;
class QAction;
class QToolButton;

namespace nvforms {

enum ButtonStyleConstants {
    tbrDefault = 0,
    tbrCheck = 1,
    tbrButtonGroup = 2,
    tbrSeparator = 3,
    tbrPlaceholder = 4,
    tbrDropdown = 5,
};
enum ValueConstants { tbrUnpressed = 0, tbrPressed = 1 };
enum OrientationConstants { cc3OrientationHorizontal = 0, cc3OrientationVertical = 1 };
// Where a button's caption goes when it also has a picture.
enum TextAlignConstants { tbrTextAlignBottom = 0, tbrTextAlignRight = 1 };

class Toolbar;
class Button;

// One entry of a drop-down button's menu. A Text of "-" makes the entry a separator line.
class ButtonMenu {
public:
    ButtonMenu(Button* parent, const QString& key, const QString& text);
    ~ButtonMenu();
    int Index() const { return m_index; }
    const QString& Key() const { return m_key; }
    const QString& Text() const { return m_text; }
    void setText(const QString& text);
    const QString& Tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on);
    bool Visible() const { return m_visible; }
    void setVisible(bool on);
    Button* Parent() const { return m_parent; }

    void setIndex(int index) { m_index = index; }
    // The menu action standing for this entry (objectName = the key).
    QAction* action() const { return m_action; }

private:
    void apply();

    Button* m_parent;
    int m_index = 0;
    QString m_key;
    QString m_text;
    QString m_tag;
    bool m_enabled = true;
    bool m_visible = true;
    QAction* m_action;
};

class ButtonMenus {
public:
    explicit ButtonMenus(Button* owner) : m_owner(owner) {}
    int Count() const { return m_list.Count(); }
    // position 0 appends; null when the key is taken or the position is outside 1..Count+1.
    ButtonMenu* Add(int position = 0, const QString& key = {}, const QString& text = {});
    ButtonMenu* Item(const KeyOrIndex& which) const { return m_list.item(which); }
    ButtonMenu* operator()(const KeyOrIndex& which) const { return m_list.item(which); }
    bool Remove(const KeyOrIndex& which);
    void Clear();

private:
    void rebuildMenu();

    Button* m_owner;
    KeyedList<ButtonMenu> m_list;
};

class Button {
public:
    Button(Toolbar* owner, const QString& key, const QString& caption, int style, const KeyOrIndex& image);
    ~Button();

    int Index() const { return m_index; }
    const QString& Key() const { return m_key; }
    const QString& Caption() const { return m_caption; }
    void setCaption(const QString& caption);
    const QString& ToolTipText() const { return m_toolTip; }
    void setToolTipText(const QString& text);
    // The picture as set: a key or a 1-based position in the toolbar's image lists.
    const KeyOrIndex& Image() const { return m_image; }
    void setImage(const KeyOrIndex& image);
    int Style() const { return m_style; }
    void setStyle(int style);
    // tbrPressed or tbrUnpressed. Setting it in code raises no event; pressing one button of a
    // group releases the others of that group.
    int Value() const { return m_value; }
    void setValue(int value);
    const QString& Tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }
    bool Visible() const { return m_visible; }
    void setVisible(bool on);
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on);
    // Geometry in twips, in the toolbar's coordinates. Only a placeholder's width can be set (a
    // control placed over it then fits).
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void setWidth(int twips);
    class ButtonMenus& ButtonMenus() { return m_menus; }

    Toolbar* owner() const { return m_owner; }
    void setIndex(int index) { m_index = index; }
    // The widget standing for the button (none for separators and placeholders); objectName =
    // the key.
    QToolButton* widget() const { return m_widget; }
    QMenu* menu() const { return m_menu; }
    // Pixel rectangle in the toolbar, set by the toolbar's layout.
    QRect rect() const { return m_rect; }
    void setRect(const QRect& r) { m_rect = r; }
    int placeholderPixels() const { return m_placeholderPixels; }

private:
    friend class Toolbar;
    void rebuildWidget();

    Toolbar* m_owner;
    int m_index = 0;
    QString m_key;
    QString m_caption;
    QString m_toolTip;
    KeyOrIndex m_image;
    int m_style = tbrDefault;
    int m_value = tbrUnpressed;
    QString m_tag;
    bool m_visible = true;
    bool m_enabled = true;
    int m_placeholderPixels = -1;  // -1: the width of a separator
    QRect m_rect;
    QToolButton* m_widget = nullptr;
    QMenu* m_menu = nullptr;
    class ButtonMenus m_menus{this};
};

class Buttons {
public:
    explicit Buttons(Toolbar* owner) : m_owner(owner) {}
    int Count() const { return m_list.Count(); }
    // position 0 appends; null when the key is taken or the position is outside 1..Count+1.
    Button* Add(int position = 0, const QString& key = {}, const QString& caption = {}, int style = tbrDefault,
                const KeyOrIndex& image = {});
    Button* Item(const KeyOrIndex& which) const { return m_list.item(which); }
    Button* operator()(const KeyOrIndex& which) const { return m_list.item(which); }
    bool Remove(const KeyOrIndex& which);
    void Clear();

    const KeyedList<Button>& list() const { return m_list; }

private:
    Toolbar* m_owner;
    KeyedList<Button> m_list;
};

class Toolbar : public QWidget {
    Q_OBJECT
public:
    explicit Toolbar(QWidget* parent = nullptr);
    ~Toolbar() override;

    class Buttons& Buttons() { return m_buttons; }
    Button* Buttons(const KeyOrIndex& which) const { return m_buttons.Item(which); }

    // Image lists: pictures of enabled buttons, of disabled ones (else the first list's greyed
    // picture), of the button under the mouse (else the first list's).
    nvforms::ImageList* ImageList() const { return m_images; }
    void setImageList(nvforms::ImageList* list);
    nvforms::ImageList* DisabledImageList() const { return m_disabledImages; }
    void setDisabledImageList(nvforms::ImageList* list);
    nvforms::ImageList* HotImageList() const { return m_hotImages; }
    void setHotImageList(nvforms::ImageList* list);

    int Orientation() const { return m_orientation; }
    void setOrientation(int orientation);
    // Captions under the pictures, or beside them (for a toolbar one picture high).
    int TextAlignment() const { return m_textAlignment; }
    void setTextAlignment(int alignment);
    // Buttons that do not fit the width go on to a new row.
    bool Wrappable() const { return m_wrappable; }
    void setWrappable(bool on);
    // Size of the (uniform) push buttons, in twips.
    int ButtonWidth() const;
    int ButtonHeight() const;

    // The visible button whose rectangle holds the point (twips, toolbar coordinates); null when
    // none does (separators and placeholders count as buttons).
    Button* HitTest(double x, double y) const;

    // Lays the buttons out again and refreshes their widgets (the collections call it).
    void relayout();
    void refreshButton(Button* b);
    // What a press of the button does: the check/group state, then ButtonClick.
    void pressed(Button* b);

signals:
    void ButtonClick(nvforms::Button* Button);
    void ButtonMenuClick(nvforms::ButtonMenu* ButtonMenu);
    void ButtonDropDown(nvforms::Button* Button);
    // Mouse buttons 1 left, 2 right, 4 middle; shift 1 Shift, 2 Ctrl, 4 Alt; position in twips.
    void MouseDown(int Button, int Shift, double x, double y);
    void MouseUp(int Button, int Shift, double x, double y);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QSize buttonPixels() const;
    void watchList(nvforms::ImageList* list);
    bool emitMouse(QMouseEvent* e, QWidget* from, bool down);

    class Buttons m_buttons{this};
    QPointer<nvforms::ImageList> m_images;
    QPointer<nvforms::ImageList> m_disabledImages;
    QPointer<nvforms::ImageList> m_hotImages;
    int m_orientation = cc3OrientationHorizontal;
    int m_textAlignment = tbrTextAlignBottom;
    bool m_wrappable = true;
    bool m_inLayout = false;
};

}  // namespace nvforms
