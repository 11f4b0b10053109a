// The light control driven as its host and its user drive it: puts and methods, clicks on the boxes
// and arrows found by name, the rows it shows and the size it takes.
#include <QFontMetrics>
#include <QSignalSpy>

#include "platform/com/dispatch.h"

#include "forms/core/twips.h"
#include "forms/labels.h"
#include "forms/propertybag.h"
#include "forms/tests/forms_testing.h"
#include "lightctl/lightcontrol_dispatch.h"
#include "lightctl/tests/lightctl_testing.h"

namespace {

using lightctl::ctlZkLightControl;
using namespace lightctltest;

// Repeats the layout's numbers instead of including its header, so a changed constant there fails
// the position checks. Row 3 stands at 720 + 1620 = 2340.
constexpr int rowTop(int r) { return 720 + 540 * r; }

// Masks put in each mode: accepted with the boxes checked as the mode shows them, or refused with
// the exact text and nothing changed.
TEST(LightControl, LightsEnabledIsCheckedAndShownPerMode) {
    struct Case {
        const char* what;
        int mode;  // -1: the mode the control starts in (reorder), with the bag below read
        const char* bag;
        short mask;
        std::string error;
        std::vector<int> checked;
    };
    // Bit n of a mask enables light n: 80 is 64 + 16, lights 6 and 4, and single mode checks the
    // lower. An empty bag gives the mask 1, so a refused put in multi mode leaves box 0 checked.
    // Where the selection is shown, light 2 is selected: 3 is 2 + 1 and lacks its bit 4, while 6
    // is 4 + 2 and has it.
    const Case cases[] = {
        {"zero", lightctl::eModeMulti, "", 0, "Mask must be greater than 0", {0}},
        {"one", lightctl::eModeMulti, "", 1, "", {0}},
        {"all ten", lightctl::eModeMulti, "", 1023, "", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"all ten, single mode checks the lowest", lightctl::eModeSingle, "", 1023, "", {0}},
        {"single mode, lowest of 4 and 6", lightctl::eModeSingle, "", 80, "", {4}},
        {"above all ten", lightctl::eModeMulti, "", 1024, "Mask must be less than 1024", {0}},
        {"selection shown, mask without it", -1, "SelectVisible=BOOL:-1\nSelectedLight=I4:2\nLightsEnabled=I2:4\n", 3,
         "Mask must include currently selected light", {}},
        {"selection shown, mask with it; reorder mode clears every box", -1,
         "SelectVisible=BOOL:-1\nSelectedLight=I4:2\nLightsEnabled=I2:4\n", 6, "", {}},
        {"selection not shown, mask without it", -1, "SelectedLight=I4:2\nLightsEnabled=I2:4\n", 3, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShownControl s;
        ctlZkLightControl& ctl = *s.control;
        ASSERT_TRUE(s.load(c.bag, c.mode));
        const short before = ctl.LightsEnabled();
        std::vector<short> events;
        // Connected after the setup, so that signals raised by loading the bag or setting the mode
        // are not counted.
        QObject::connect(&ctl, &ctlZkLightControl::LightEnableChanged, [&](short m) { events.push_back(m); });
        QSignalSpy changed(&ctl, &ctlZkLightControl::PropertyChanged);

        // raisedText gives an empty string when nothing is raised, so one comparison serves
        // accepted and refused masks alike.
        EXPECT_EQ(raisedText([&] { ctl.setLightsEnabled(c.mask); }), c.error);
        EXPECT_EQ(checkedLights(&ctl), c.checked);
        if (c.error.empty()) {
            EXPECT_EQ(ctl.LightsEnabled(), c.mask);
            // Told exactly once, and told even when the value is the same: the case "one" puts 1
            // over a mask that is already 1.
            EXPECT_EQ(events, std::vector<short>{c.mask});
            ASSERT_EQ(changed.count(), 1);
            EXPECT_EQ(changed.at(0).at(0).toString(), "LightsEnabled");
        } else {
            // A refusal has to come before any change: the old mask stands and neither signal is
            // raised.
            EXPECT_EQ(ctl.LightsEnabled(), before);
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(changed.count(), 0);
        }
    }
}

// A user's click on a box in each mode.
TEST(LightControl, BoxClicksFollowTheMode) {
    struct Case {
        const char* what;
        int mode;
        // The mask put before the click; light is the box then clicked, and events are the masks
        // told because of it.
        short mask;
        int light;
        std::vector<int> checked;
        std::vector<short> events;
    };
    // The expected masks follow from the boxes. Light 4 joining mask 1 gives 1 + 16 = 17. Clearing
    // light 2 in mask 5, lights 0 and 2, leaves 1. In single mode light 3 replaces light 0, which
    // gives 8. Where the last checked box would be cleared the click is undone and nothing is
    // told, and in reorder mode a click tells nothing either.
    const Case cases[] = {
        {"multi: the only checked box stays checked", lightctl::eModeMulti, 1, 0, {0}, {}},
        {"multi: another box joins", lightctl::eModeMulti, 1, 4, {0, 4}, {17}},
        {"multi: one of two is cleared", lightctl::eModeMulti, 5, 2, {0}, {1}},
        {"single: an unchecked box is checked alone", lightctl::eModeSingle, 1, 3, {3}, {8}},
        {"single: the checked box stays checked", lightctl::eModeSingle, 4, 2, {2}, {}},
        {"reorder: every box is cleared", lightctl::eModeReorder, 5, 6, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShownControl s;
        ctlZkLightControl& ctl = *s.control;
        // A box has to be showing to take a user's click, so the ten rows are asked for before
        // light 6 or any other is clicked.
        ctl.setNumberLightsShown(10);
        ctl.setBehaviorMode(c.mode);
        ctl.setLightsEnabled(c.mask);
        // Recorded from here on: the put of the starting mask just above raises an event of its
        // own.
        std::vector<short> events;
        QObject::connect(&ctl, &ctlZkLightControl::LightEnableChanged, [&](short m) { events.push_back(m); });

        userClick(boxOf(&ctl, c.light));
        EXPECT_EQ(checkedLights(&ctl), c.checked);
        EXPECT_EQ(events, c.events);
        // The last mask told must also be the one the property reads back. Where no event is
        // expected there is no mask to compare with.
        if (!c.events.empty()) {
            EXPECT_EQ(ctl.LightsEnabled(), c.events.back());
        }
    }
}

// An arrow swaps two rows: the event carries the new order before the boxes move, then they move.
TEST(LightControl, ArrowsSwapRowsAndTellTheOrderFirst) {
    struct Case {
        const char* what;
        int button;
        const char* order;
        // The two lights that change places, each with the row it ends in.
        int lightA, rowA, lightB, rowB;
    };
    // Arrows come in pairs, pair p standing between rows p and p + 1: button 2p moves row p down
    // and button 2p + 1 moves row p + 1 up. So button 17 belongs to pair 8 and lifts row 9, and
    // button 7 belongs to pair 3 and lifts row 4. Both ends of the control and a row in the middle
    // are covered.
    const Case cases[] = {
        {"row 0 down", 0, "1,0,2,3,4,5,6,7,8,9", 0, 1, 1, 0},
        {"row 9 up", 17, "0,1,2,3,4,5,6,7,9,8", 9, 8, 8, 9},
        {"row 4 up", 7, "0,1,2,4,3,5,6,7,8,9", 4, 3, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShownControl s;
        ctlZkLightControl& ctl = *s.control;
        ctl.setNumberLightsShown(10);
        std::vector<std::string> events;
        std::vector<int> topsAtEvent;
        // The handler runs inside the signal, so the tops it reads are those at the moment of the
        // event and not those after the click is done.
        QObject::connect(&ctl, &ctlZkLightControl::LightOrderChanged, [&](const nvcom::Variant& order) {
            events.push_back(orderText(order));
            topsAtEvent = {boxOf(&ctl, c.lightA)->Top(), boxOf(&ctl, c.lightB)->Top()};
        });

        // Nothing has set ReorderVisible, so this also checks that the control starts with its
        // arrows showing. A hidden arrow could not stand for a user's click.
        ASSERT_TRUE(arrowOf(&ctl, c.button)->Visible());
        userClick(arrowOf(&ctl, c.button));
        EXPECT_EQ(ctl.CheckBoxOrderString().toStdString(), c.order);
        ASSERT_EQ(events.size(), 1u);
        // The array sent with the event must equal the one the property returns afterwards.
        // orderText puts the lower bound first, so the text begins "0:" for an array that starts
        // at 0.
        EXPECT_EQ(events[0], orderText(ctl.CheckBoxOrderArray()));
        EXPECT_EQ(events[0], std::string("0:") + c.order);
        // The rows are crossed on purpose. The order began as 0 to 9, so before the swap light A
        // stood in the row where B ends, and B in the row where A ends. For "row 0 down" light 0
        // is still at 720 during the event and at 1260 after it.
        EXPECT_EQ(topsAtEvent, (std::vector<int>{rowTop(c.rowB), rowTop(c.rowA)}));
        EXPECT_EQ(boxOf(&ctl, c.lightA)->Top(), rowTop(c.rowA));
        EXPECT_EQ(boxOf(&ctl, c.lightB)->Top(), rowTop(c.rowB));
    }
}

// An array of Variants with bounds 0 to n-1. Each entry keeps its own type, which lets one Long
// stand among Integers. SafeArrayPutElement copies the entry, so items stays the caller's.
nvcom::Variant variantArray(const std::vector<nvcom::Variant>& items) {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
    for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) SafeArrayPutElement(sa, &i, &items[i]);
    return nvcom::Variant::fromArray(sa, VT_VARIANT);
}

// An array of any element type and shape. Each bound is a count followed by a lower bound, so {10,
// 1} means ten elements numbered 1 to 10. The elements are left at zero, as the cases that use it
// are about type, bounds and dimensions.
nvcom::Variant shortArray(VARTYPE vt, std::vector<SAFEARRAYBOUND> bounds) {
    SAFEARRAY* sa = SafeArrayCreate(vt, static_cast<UINT>(bounds.size()), bounds.data());
    return nvcom::Variant::fromArray(sa, vt);
}

// Orders a host hands in: taken and laid out, refused as a repeat, or rejected with the exact text.
TEST(LightControl, NewCheckBoxOrderTakesOnlyTenLights) {
    const std::string arrayError = "Variant passed in must be a ten element single dimension array.";
    const std::string entriesError = "All array entries must be integer values from 0 to 9 inclusive";
    const std::string unchanged = "0,1,2,3,4,5,6,7,8,9";
    // Holds 9 down to 0 as Integers, except that entry 3 is a Long. Its value, 6, is the one that
    // belongs there, so the refusal can come only from its type.
    std::vector<nvcom::Variant> withLong;
    for (short i = 0; i < 10; ++i) withLong.emplace_back(SHORT(9 - i));
    withLong[3] = nvcom::Variant(LONG(6));
    // The order turned by five places: (0 + 5) % 10 = 5 comes first and (9 + 5) % 10 = 4 last.
    std::vector<nvcom::Variant> asVariants;
    for (short i = 0; i < 10; ++i) asVariants.emplace_back(SHORT((i + 5) % 10));
    nvcom::Variant reversed = orderArray({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
    // The form in which the type library describes the parameter: a reference to the host's own
    // variable. It points at reversed, which therefore has to live as long as the cases do.
    nvcom::Variant byRef;
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &reversed;
    struct Case {
        const char* what;
        nvcom::Variant order;
        std::string error;
        // Compared only when no error is expected, as a call that raises returns no result.
        bool result;
        std::string after;
    };
    // There are three outcomes. A good order returns true. One with a repeated light, such as 8
    // twice, returns false without an error. The rest raise: the array text for a wrong shape,
    // including ten elements counted from 1, and the entries text for a wrong type or a light
    // outside 0 to 9. A Long array of the right shape therefore gets the entries text.
    const Case cases[] = {
        {"reversed", orderArray({9, 8, 7, 6, 5, 4, 3, 2, 1, 0}), "", true, "9,8,7,6,5,4,3,2,1,0"},
        {"reversed, by reference", byRef, "", true, "9,8,7,6,5,4,3,2,1,0"},
        {"Integers inside Variants", variantArray(asVariants), "", true, "5,6,7,8,9,0,1,2,3,4"},
        {"a light twice", orderArray({0, 1, 2, 3, 4, 5, 6, 7, 8, 8}), "", false, unchanged},
        {"a Long entry", variantArray(withLong), entriesError, false, unchanged},
        {"a Long array", shortArray(VT_I4, {{10, 0}}), entriesError, false, unchanged},
        {"a light 10", orderArray({0, 1, 2, 3, 4, 5, 6, 7, 8, 10}), entriesError, false, unchanged},
        {"a light -1", orderArray({-1, 1, 2, 3, 4, 5, 6, 7, 8, 9}), entriesError, false, unchanged},
        {"nine entries", orderArray({0, 1, 2, 3, 4, 5, 6, 7, 8}), arrayError, false, unchanged},
        {"two dimensions", shortArray(VT_I2, {{10, 0}, {2, 0}}), arrayError, false, unchanged},
        {"bounds 1 to 10", shortArray(VT_I2, {{10, 1}}), arrayError, false, unchanged},
        {"no array", nvcom::Variant(SHORT(3)), arrayError, false, unchanged},
        {"nothing", nvcom::Variant(), arrayError, false, unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShownControl s;
        ctlZkLightControl& ctl = *s.control;
        ctl.setNumberLightsShown(10);
        int events = 0;
        QObject::connect(&ctl, &ctlZkLightControl::LightOrderChanged, [&] { ++events; });
        // A copy for the call to work on, so that the case itself stays as written.
        nvcom::Variant order = c.order;
        // Starts as the opposite of what is expected, so a call that never set it would fail the
        // comparison.
        bool result = !c.result;
        EXPECT_EQ(raisedText([&] { result = ctl.NewCheckBoxOrder(order); }), c.error);
        if (c.error.empty()) {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(ctl.CheckBoxOrderString().toStdString(), c.after);
        // Unlike an arrow's click, an order set from code raises no LightOrderChanged, whether it
        // is taken or refused.
        EXPECT_EQ(events, 0);
        // Row r shows the box of the light the order names there.
        const QStringList lights = ctl.CheckBoxOrderString().split(',');
        for (int r = 0; r < 10; ++r) EXPECT_EQ(boxOf(&ctl, lights[r].toInt())->Top(), rowTop(r)) << "row " << r;
    }
}

// Mask 5 enables lights 0 and 2. Selecting 3 is refused because its bit is missing, and 12, which
// is no light at all, is refused with the same text. After each refusal the selection reads 0.
TEST(LightControl, SelectedLightFallsBackWhenNotEnabled) {
    ShownControl s;
    ctlZkLightControl& ctl = *s.control;
    ctl.setBehaviorMode(lightctl::eModeMulti);
    ctl.setLightsEnabled(5);
    QSignalSpy changed(&ctl, &ctlZkLightControl::PropertyChanged);
    EXPECT_EQ(raisedText([&] { ctl.setSelectedLight(3); }), "Cannot select a light that is not enabled.");
    EXPECT_EQ(ctl.SelectedLight(), 0);
    EXPECT_EQ(raisedText([&] { ctl.setSelectedLight(12); }), "Cannot select a light that is not enabled.");
    EXPECT_EQ(ctl.SelectedLight(), 0);
    // Neither refusal may announce a change; the count of one further down then belongs to the
    // accepted put alone.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(raisedText([&] { ctl.setSelectedLight(2); }), "");
    EXPECT_EQ(ctl.SelectedLight(), 2);
    // Value and visibility are separate: the option button is set although the selection column is
    // not shown, so the choice is already in place if the column appears.
    EXPECT_TRUE(optionOf(&ctl, 2)->Value());
    EXPECT_FALSE(optionOf(&ctl, 2)->Visible());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "SelectedLight");
}

// The rows shown and the arrow pairs between them, and the numbers refused.
TEST(LightControl, NumberLightsShownShowsRowsAndThePairsBetween) {
    ShownControl s;
    ctlZkLightControl& ctl = *s.control;
    ctl.setReorderVisible(false);
    ctl.setNumberLightsShown(4);
    // The order is still 0 to 9, so light n stands in row n and four rows mean boxes 0 to 3. The
    // option buttons stay hidden even in those rows, as the selection column is off.
    for (int n = 0; n < 10; ++n) {
        EXPECT_EQ(boxOf(&ctl, n)->Visible(), n < 4) << "box " << n;
        EXPECT_FALSE(optionOf(&ctl, n)->Visible()) << "option " << n;
    }
    // No arrow shows while reordering is hidden: the control is narrowed to its boxes, and an
    // arrow there would show as a sliver at its edge.
    for (int b = 0; b < 18; ++b) EXPECT_FALSE(arrowOf(&ctl, b)->Visible()) << "arrow " << b;
    // With reordering shown, the pairs between rows 0-1, 1-2 and 2-3.
    ctl.setReorderVisible(true);
    // Four rows have three gaps with two arrows each, which makes buttons 0 to 5.
    for (int b = 0; b < 18; ++b) EXPECT_EQ(arrowOf(&ctl, b)->Visible(), b < 6) << "arrow " << b;
    // The numbers next to each end of the range 1 to 10, and a negative one. A refused number
    // leaves the four rows as they were.
    for (short n : {0, 11, -1}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(raisedText([&] { ctl.setNumberLightsShown(n); }),
                  "Number of lights to be shown must be one to ten inclusive.");
        EXPECT_EQ(ctl.NumberLightsShown(), 4);
    }
    // Hiding rows does not shorten the order: it still names the ten lights.
    EXPECT_EQ(ctl.CheckBoxOrderString(), "0,1,2,3,4,5,6,7,8,9");
    // A host hides the arrows by setting ReorderVisible last.
    ctl.setReorderVisible(false);
    for (int b = 0; b < 18; ++b) EXPECT_FALSE(arrowOf(&ctl, b)->Visible()) << "arrow " << b;
}

// The arrow captions and the places of the parts as the control starts.
TEST(LightControl, PartsStandWhereTheLayoutPutsThem) {
    ShownControl s;
    ctlZkLightControl& ctl = *s.control;
    // No bag is read in this test, so the sizes and places are those the constructor gives, in
    // twips.
    EXPECT_EQ(ctl.Width(), 2925);
    EXPECT_EQ(ctl.Height(), 6825);
    for (int n = 0; n < 10; ++n) {
        SCOPED_TRACE(n);
        const nvforms::CheckBox* b = boxOf(&ctl, n);
        // QRect serves here to compare four twips values at once; it is no pixel rectangle.
        EXPECT_EQ(QRect(b->Left(), b->Top(), b->Width(), b->Height()), QRect(120, rowTop(n), 1215, 375));
        EXPECT_EQ(b->Caption(), lightctl::DefaultLightCaption(n));
        EXPECT_EQ(optionOf(&ctl, n)->Left(), 2280);
        // An option button stands 60 twips higher than its box: in row 0 at 660, beside a box at
        // 720.
        EXPECT_EQ(optionOf(&ctl, n)->Top(), rowTop(n) - 60);
    }
    for (int b = 0; b < 18; ++b) {
        SCOPED_TRACE(b);
        // Even buttons point down and stand in the upper row of their pair, odd ones point up and
        // stand in the lower. Button 4 is the down arrow of row 4 / 2 = 2, and button 5 the up
        // arrow of row (5 + 1) / 2 = 3.
        const bool down = b % 2 == 0;
        const nvforms::CommandButton* a = arrowOf(&ctl, b);
        EXPECT_EQ(a->Caption(), down ? QStringLiteral("\u2193") : QStringLiteral("\u2191"));
        EXPECT_EQ(QRect(a->Left(), a->Top(), a->Width(), a->Height()),
                  QRect(down ? 1740 : 1440, rowTop(down ? b / 2 : (b + 1) / 2), 300, 375));
    }
    // An index just outside 0 to 9, at either end, gives this text instead of an error.
    EXPECT_EQ(lightctl::DefaultLightCaption(10), "Unknown Index Value");
    EXPECT_EQ(lightctl::DefaultLightCaption(-1), "Unknown Index Value");
}

// Automatic sizing: the height of the rows shown, the width of the columns shown.
TEST(LightControl, SizingFitsTheVisibleParts) {
    // The height is where the next row would begin: 720 + 540 * 3 = 2340 for three rows, 1260 for
    // one, 6120 for ten. The stored 40 is cut to 10 on reading and so gives 6120 as well. The
    // width is 2910 with selection and arrows, 2205 with the arrows alone, and 1455 without
    // arrows, even if the selection is on. The last bag leaves automatic sizing off, so the design
    // size stays whatever is shown.
    const struct {
        const char* bag;
        int width, height;
    } cases[] = {
        {"AutomaticSizing=BOOL:-1\nSelectVisible=BOOL:-1\nReorderVisible=BOOL:-1\nNumberLightsShown=I2:3\n", 2910, 2340},
        {"AutomaticSizing=BOOL:-1\nReorderVisible=BOOL:-1\n", 2205, 6120},
        {"AutomaticSizing=BOOL:-1\nSelectVisible=BOOL:-1\nNumberLightsShown=I2:1\n", 1455, 1260},
        {"AutomaticSizing=BOOL:-1\nNumberLightsShown=I2:40\n", 1455, 6120},
        {"ReorderVisible=BOOL:-1\nNumberLightsShown=I2:3\n", 2925, 6825},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bag);
        ShownControl s;
        ASSERT_TRUE(s.load(c.bag));
        EXPECT_EQ(s.control->Width(), c.width);
        EXPECT_EQ(s.control->Height(), c.height);
    }
}

// What a host stores comes back into a fresh control; order, box captions and check states do not.
TEST(LightControl, StoredPropertiesRoundTrip) {
    ShownControl first;
    ctlZkLightControl& a = *first.control;
    // The selection column is switched on through a bag, and before the puts below, since reading
    // a bag sets every stored property and would overwrite them.
    nvforms::PropertyBag start;
    ASSERT_TRUE(start.load("SelectVisible=BOOL:-1\n"));
    a.ReadProperties(start);
    // 0x2D is 45, or 32 + 8 + 4 + 1: lights 0, 2, 3 and 5. With the selection shown, the mask has
    // to include the selected light, which is still 0 here, and it must hold light 3 before that
    // can be selected. The two puts therefore cannot change places.
    a.setLightsEnabled(0x2D);
    a.setSelectedLight(3);
    // A letter outside ASCII, to show that the caption keeps it through saving and loading; the
    // saved text is expected to hold it as the single byte E4.
    a.setCaption(QString::fromLatin1("Lichter \xE4"));
    a.setReorderVisible(true);
    a.setNumberLightsShown(7);
    a.setAutomaticSizing(true);
    // This caption and the order below are set in order to be lost: the second control must not
    // show them.
    a.setEnableButtonCaption(4, QStringLiteral("Four"));
    nvcom::Variant reversed = orderArray({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
    ASSERT_TRUE(a.NewCheckBoxOrder(reversed));
    nvforms::PropertyBag saved;
    a.WriteProperties(saved);
    const std::string text = saved.save();
    // The lines stand in the order in which WriteProperties writes them. BehaviorMode is missing
    // because it still has its default, and the mask appears in decimal.
    EXPECT_EQ(text,
              "AutomaticSizing=BOOL:-1\nSelectedLight=I4:3\nLightsEnabled=I2:45\nCaption=BSTR:Lichter \xE4\n"
              "SelectVisible=BOOL:-1\nReorderVisible=BOOL:-1\nNumberLightsShown=I2:7\n");

    ShownControl second;
    ctlZkLightControl& b = *second.control;
    nvforms::PropertyBag loaded;
    ASSERT_TRUE(loaded.load(text));
    b.ReadProperties(loaded);
    EXPECT_EQ(b.AutomaticSizing(), a.AutomaticSizing());
    EXPECT_EQ(b.SelectedLight(), 3);
    EXPECT_EQ(b.LightsEnabled(), 0x2D);
    EXPECT_EQ(b.Caption(), a.Caption());
    // ReadProperties sets the stored caption and the label in separate steps, so the label is
    // checked as well as the property.
    EXPECT_EQ(b.findChild<nvforms::Label*>("lblCaption")->Caption(), a.Caption());
    EXPECT_EQ(b.ReorderVisible(), true);
    EXPECT_EQ(b.NumberLightsShown(), 7);
    EXPECT_EQ(b.BehaviorMode(), lightctl::eModeReorder);
    // Saving the second control must give the same text again, which shows that reading neither
    // lost nor added a stored value.
    nvforms::PropertyBag again;
    b.WriteProperties(again);
    EXPECT_EQ(again.save(), text);
    // Not carried: the order, the captions of the boxes, their check states (reorder mode clears them).
    EXPECT_EQ(b.CheckBoxOrderString(), "0,1,2,3,4,5,6,7,8,9");
    EXPECT_EQ(b.EnableButtonCaption(4), "30T - EW");
    EXPECT_TRUE(checkedLights(&b).empty());

    // A control read from an empty bag has the defaults and writes nothing back.
    ShownControl fresh;
    nvforms::PropertyBag defaults;
    ASSERT_TRUE(defaults.load(""));
    fresh.control->ReadProperties(defaults);
    nvforms::PropertyBag none;
    // Each property is at its default here, and the bag drops such values. A default that differed
    // between reading and writing would show up as a line in this text.
    fresh.control->WriteProperties(none);
    EXPECT_EQ(none.save(), "");
    EXPECT_EQ(fresh.control->Caption(), "Light Options");
}

// A host calling by dispatch id: the calls of a lighting dialog's activation, and a refusal as an
// exception record.
TEST(LightControl, HostCallsByDispatchId) {
    ShownControl s;
    ctlZkLightControl& ctl = *s.control;
    IDispatch* d = ctl.dispatch();
    ASSERT_TRUE(d);
    std::vector<short> masks;
    // Connected before the first call, so a mask told by any of the puts below would be recorded.
    QObject::connect(&ctl, &ctlZkLightControl::LightEnableChanged, [&](short m) { masks.push_back(m); });
    using nvcom::Variant;
    const WORD put = DISPATCH_PROPERTYPUT;
    EXPECT_EQ(nvcom::invokeById(d, lightctl::kDispidBehaviorMode, put, {Variant(LONG(2))}, nullptr), S_OK);
    EXPECT_EQ(nvcom::invokeById(d, lightctl::kDispidCaption, put, {Variant("Lights Enabled")}, nullptr), S_OK);
    EXPECT_EQ(nvcom::invokeById(d, lightctl::kDispidNumberLightsShown, put, {Variant(SHORT(10))}, nullptr), S_OK);
    // The order of these three puts matters. The control starts with just light 0 enabled, so
    // light 1 can be selected only after the mask is widened. The mask then shrinks to 6, lights 1
    // and 2, which still holds the selected light.
    EXPECT_EQ(nvcom::invokeById(d, lightctl::kDispidLightsEnabled, put, {Variant(SHORT(1023))}, nullptr), S_OK);
    EXPECT_EQ(nvcom::invokeById(d, lightctl::kDispidSelectedLight, put, {Variant(LONG(1))}, nullptr), S_OK);
    EXPECT_EQ(nvcom::invokeById(d, lightctl::kDispidLightsEnabled, put, {Variant(SHORT(6))}, nullptr), S_OK);
    Variant order = orderArray({2, 1, 0, 3, 4, 5, 6, 7, 8, 9});
    Variant result;
    // The array goes in directly here, not through a reference as the type library describes it,
    // and is accepted in that form too.
    EXPECT_EQ(nvcom::invokeById(d, lightctl::kDispidNewCheckBoxOrder, DISPATCH_METHOD, {order}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    // VARIANT_TRUE is -1 and not 1, so the result is compared with VARIANT_FALSE.
    EXPECT_NE(result.boolVal, VARIANT_FALSE);
    EXPECT_EQ(nvcom::invokeById(d, lightctl::kDispidReorderVisible, put, {Variant(false)}, nullptr), S_OK);
    // An indexed put: the button's index comes first and the new text last.
    EXPECT_EQ(nvcom::invokeById(d, lightctl::kDispidEnableButtonCaption, put, {Variant(SHORT(0)), Variant("Top")},
                                nullptr),
              S_OK);

    // Just the two mask puts raise LightEnableChanged; changing the mode, the selection or the
    // order does not.
    EXPECT_EQ(masks, (std::vector<short>{1023, 6}));
    // The boxes are found by light and not by row, so the new order does not change which ones
    // count as checked.
    EXPECT_EQ(checkedLights(&ctl), (std::vector<int>{1, 2}));
    EXPECT_EQ(ctl.Caption(), "Lights Enabled");
    EXPECT_EQ(boxOf(&ctl, 0)->Caption(), "Top");
    EXPECT_EQ(nvcom::invokeById(d, lightctl::kDispidCheckBoxOrderString, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(nvcom::toString(result.bstrVal), "2,1,0,3,4,5,6,7,8,9");
    EXPECT_EQ(nvcom::invokeById(d, lightctl::kDispidCheckBoxOrderArray, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(orderText(result), "0:2,1,0,3,4,5,6,7,8,9");
    // Ten rows are shown, yet no arrow is, because ReorderVisible was put to false.
    for (int b = 0; b < 18; ++b) EXPECT_FALSE(arrowOf(&ctl, b)->Visible()) << "arrow " << b;

    Variant zero(SHORT(0));
    // Automation requires the new value of a property put to be passed as a named argument with
    // this id, hence one argument of which one is named.
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{&zero, &putId, 1, 1};
    EXCEPINFO excep{};
    // Invoke is called directly to get at the exception record. The error raised by the setter
    // must not leave Invoke as a C++ exception: it comes back as DISP_E_EXCEPTION, with its code,
    // source and text in excep.
    EXPECT_EQ(d->Invoke(lightctl::kDispidLightsEnabled, GUID_NULL, 0, put, &params, nullptr, &excep, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, E_INVALIDARG);
    EXPECT_EQ(nvcom::toString(excep.bstrSource), "NorvaleZkLightCtl");
    EXPECT_EQ(nvcom::toString(excep.bstrDescription), "Mask must be greater than 0");
    // The strings of an exception record belong to the caller, who has to free them. SysFreeString
    // does nothing for a null pointer, so a help file that was never set needs no test.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    // The mask put last, 6, survives the refused 0.
    EXPECT_EQ(ctl.LightsEnabled(), 6);
}

// How the control looks in multi mode with its arrows hidden, and in reorder mode: boxes, ticks and
// arrows where they belong.
TEST(LightControl, RendersItsRows) {
    ShownControl s;
    ctlZkLightControl& ctl = *s.control;
    ctl.setNumberLightsShown(10);
    ctl.setCaption(QStringLiteral("Lights Enabled"));
    // Taken while the control is still in its starting mode with the arrows showing; the calls
    // below change both.
    const QImage reorder = formstest::shot(&ctl, "lightctl_reorder.png");
    ctl.setBehaviorMode(lightctl::eModeMulti);
    // 0x205 is 512 + 4 + 1, so the picture has ticks at lights 0, 2 and 9: the first row, the last
    // and one between.
    ctl.setLightsEnabled(0x205);
    ctl.setReorderVisible(false);
    const QImage multi = formstest::shot(&ctl, "lightctl_multi.png");
    // Hiding the arrows does not narrow the control, as automatic sizing is off; the picture has
    // the design size in pixels.
    ASSERT_EQ(multi.size(), QSize(nvforms::TwipsToPixelsX(2925), nvforms::TwipsToPixelsY(6825)));
    // The arrow column of row 1 shows a button face in reorder mode and the bare background in multi.
    const QRect arrowCell(nvforms::TwipsToPixelsX(1450), nvforms::TwipsToPixelsY(rowTop(1) + 40), 15, 15);
    // A bare spot: 2600 lies to the right of the heading, which ends at 120 + 2415 = 2535, and 300
    // lies above the column labels at 480.
    const QColor background = multi.pixelColor(nvforms::TwipsToPixelsX(2600), nvforms::TwipsToPixelsY(300));
    bool reorderDiffers = false;
    for (int y = arrowCell.top(); y <= arrowCell.bottom(); ++y)
        for (int x = arrowCell.left(); x <= arrowCell.right(); ++x) {
            EXPECT_TRUE(formstest::near(multi.pixelColor(x, y), background, 2)) << x << "," << y;
            // One differing pixel is enough, since parts of a button's face may match the
            // background. In multi mode, by contrast, each pixel of the cell has to match it.
            reorderDiffers = reorderDiffers || !formstest::near(reorder.pixelColor(x, y), background, 2);
        }
    EXPECT_TRUE(reorderDiffers);
}

}  // namespace

namespace {

// Sized automatically in each mode, as the lighting options dialog sets it up: every part that
// shows lies wholly inside the control (no sliver of an arrow or of the "Selected" label at its
// edge), and the heading's text fits.
TEST(LightControl, SizedAutomaticallyEveryModeShowsOnlyWholeParts) {
    struct Case {
        const char* name;
        int mode;
        bool reorderVisible;
        bool arrowsShow;
    } const cases[] = {
        {"reorder", lightctl::eModeReorder, true, true},
        {"single", lightctl::eModeSingle, false, false},
        {"multi", lightctl::eModeMulti, false, false},
        {"multi, the flag set after the mode", lightctl::eModeMulti, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownControl s;
        ctlZkLightControl& ctl = *s.control;
        ctl.setCaption(QStringLiteral("Lights Enabled"));
        ctl.setNumberLightsShown(10);
        ctl.setBehaviorMode(c.mode);
        // Reorder mode is expected to show its arrows without this put. In the last case the put
        // comes after the mode, and the arrows must then show in multi mode as well.
        if (c.reorderVisible && c.mode != lightctl::eModeReorder) ctl.setReorderVisible(true);
        // Put last, so the size is worked out from the rows, the mode and the arrows already set.
        ctl.setAutomaticSizing(true);
        formstest::shot(&ctl, (std::string("lightctl_sized_") + std::to_string(c.mode) + (c.reorderVisible ? "_r" : "") +
                               ".png").c_str());
        // rect() is in the control's own coordinates, and so is the geometry() of its direct
        // children. Widgets deeper down are left out because theirs is relative to another parent.
        const QRect inside = ctl.rect();
        bool anyArrow = false;
        for (QWidget* part : ctl.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // the heading's box is wider than a narrowed control by design: its text is checked below
            if (!part->isVisible() || part->objectName() == QLatin1String("lblCaption")) continue;
            EXPECT_TRUE(inside.contains(part->geometry())) << part->objectName().toStdString();
            anyArrow = anyArrow || part->objectName().startsWith(QStringLiteral("cmdMove"));
        }
        EXPECT_EQ(anyArrow, c.arrowsShow);
        auto* heading = ctl.findChild<QWidget*>(QStringLiteral("lblCaption"));
        ASSERT_NE(heading, nullptr);
        QFont bold = heading->font();
        // The heading's box is 2415 twips wide, more than the 1455 or 2205 of a narrowed control,
        // so the text itself is measured: its left edge plus its width must not pass the control's
        // right edge.
        EXPECT_LE(heading->x() + QFontMetrics(bold).horizontalAdvance(QStringLiteral("Lights Enabled")), inside.width());
    }
}

// "Selected" heads the selection column: it shows only on a control whose properties show that
// column, never over the check boxes of a control without one, sized automatically or not.
TEST(LightControl, TheSelectedHeadingShowsOnlyWithTheSelectionColumn) {
    struct Case {
        const char* what;
        const char* bag;
        int mode;  // -1: the mode the bag gives
        bool sized;
        bool shown;
    } const cases[] = {
        {"design size, reorder", "", -1, false, false},
        {"design size, multi (the lighting options dialog)", "", lightctl::eModeMulti, false, false},
        {"sized, reorder", "", lightctl::eModeReorder, true, false},
        {"design size, selection shown", "SelectVisible=BOOL:-1\n", -1, false, true},
        {"sized, selection and reordering shown", "SelectVisible=BOOL:-1\nReorderVisible=BOOL:-1\n", -1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShownControl s;
        ctlZkLightControl& ctl = *s.control;
        ASSERT_TRUE(s.load(c.bag, c.mode));
        if (c.sized) ctl.setAutomaticSizing(true);
        auto* heading = ctl.findChild<nvforms::Label*>(QStringLiteral("lblCurrentlySelected"));
        ASSERT_NE(heading, nullptr);
        // isVisible is true only if the window around the control is shown too, which ShownControl
        // takes care of.
        EXPECT_EQ(heading->isVisible(), c.shown);
        if (c.mode == lightctl::eModeMulti)
            formstest::shot(&ctl, "lightctl_design_multi.png");
        if (c.shown) {
            // On the sized control this is a close fit: the label ends at 2160 + 735 = 2895 twips,
            // inside a width of 2910.
            EXPECT_TRUE(ctl.rect().contains(heading->geometry()));
        }
    }
}

}  // namespace
