// Window placement: what a window stores when it closes, where it comes back (kept inside the work
// area, in the normal state, a fixed-size window with its own size), opening and closing a child
// window, and the list of the windows that were open.
#include <gtest/gtest.h>

#include "forms/core/twips.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/tests/zelkova_testing.h"

namespace {

using namespace zelkovatest;

// Position and size in twips, the unit of the form's own Left, Top, Width and Height. The
// defaulted comparison lets a single EXPECT_EQ check all four.
struct Rect {
    int left, top, width, height;
    bool operator==(const Rect&) const = default;
};

// GoogleTest finds this operator by argument lookup and prints a failed rectangle as "1500,1200
// 4995x4005" instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Rect& r) {
    return o << r.left << "," << r.top << " " << r.width << "x" << r.height;
}

Rect placementOf(const nvforms::Form& f) { return {f.Left(), f.Top(), f.Width(), f.Height()}; }

// The value names are the window's name, a blank and the field, as in "frmProbe Left";
// storedPlacement must build the same names.
void storePlacement(const std::string& name, const Rect& r) {
    storeValues("Window Metrics", {{name + " Left", std::to_string(r.left)},
                                   {name + " Top", std::to_string(r.top)},
                                   {name + " Width", std::to_string(r.width)},
                                   {name + " Height", std::to_string(r.height)}});
}

Rect storedPlacement(const std::string& name) {
    // The leading "0" keeps std::stoi from throwing on an empty text and does not change a plain
    // number: "01200" is still read as decimal 1200. It suits only values that are not negative.
    auto n = [&](const char* what) { return std::stoi("0" + storedValue("Window Metrics", name + what)); };
    return {n(" Left"), n(" Top"), n(" Width"), n(" Height")};
}

// A window of the program with a design placement, loaded and not shown.
nvforms::Form* loadWindow(const QString& name, const Rect& design, bool fixedSize = false) {
    // The factory captures the design by value because it may run after this function's parameters
    // are gone.
    nvforms::Forms::Register(name, [design, fixedSize] {
        auto* f = new nvforms::Form();
        // The size is fixed before the move, and in pixels, because setFixedSize is a QWidget call
        // that knows nothing of twips.
        if (fixedSize)
            f->setFixedSize(nvforms::TwipsToPixelsX(design.width), nvforms::TwipsToPixelsY(design.height));
        f->Move(design.left, design.top, design.width, design.height);
        return f;
    });
    return nvforms::Forms::get(name);
}

class Placement : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(registerServers());
        zelkova::PrepareProgramState();
        zelkova::GetWorkArea(m_workLeft, m_workTop, m_workWidth, m_workHeight);
        // The design rectangle of the restore test reaches 600 + 4800 = 5400 across and 450 + 3600
        // = 4050 down, so these minimums leave room for it.
        ASSERT_GT(m_workWidth, 6000);
        ASSERT_GT(m_workHeight, 4500);
    }
    void TearDown() override {
        // Tests may end with windows still loaded, as the open window list test does; they are
        // unloaded while the program state still exists.
        for (nvforms::Form* f : nvforms::Forms::loaded()) f->Unload();
        zelkova::ReleaseProgramState();
    }
    CleanRegistry m_registry;
    // Filled in SetUp and given in twips. The expected rectangles use only the width and height,
    // so they take the work area to begin at 0,0.
    int32_t m_workLeft = 0, m_workTop = 0, m_workWidth = 0, m_workHeight = 0;
};

// Lengths are whole screen pixels (15 twips at the tests' scale), so they come back as stored.
TEST_F(Placement, RestoreKeepsTheWindowInsideTheWorkAreaAndItsDesignWhenNothingIsStored) {
    const Rect design{600, 450, 4800, 3600};
    struct Case {
        const char* name;
        std::optional<Rect> stored;
        bool fixedSize;
        Rect expected;
    };
    const int w = m_workWidth, h = m_workHeight;
    // An oversized width is cut to the work area before the position is corrected: w + 2010
    // becomes w, which leaves only left 0. A window too low moves up whole, from h - 1005 to h -
    // 4005. One missing length discards the stored position too, and the design applies unchanged.
    const Case cases[] = {
        {"nothing stored", std::nullopt, false, design},
        {"stored inside", Rect{1500, 1200, 4995, 4005}, false, {1500, 1200, 4995, 4005}},
        {"left -300", Rect{-300, 900, 4995, 4005}, false, {0, 900, 4995, 4005}},
        {"too wide", Rect{3000, 300, w + 2010, 4005}, false, {0, 300, w, 4005}},
        {"beyond the bottom", Rect{300, h - 1005, 4995, 4005}, false, {300, h - 4005, 4995, 4005}},
        {"no height stored", Rect{1500, 1200, 4995, 0}, false, design},
        {"fixed size", Rect{1500, 1200, 9000, 7005}, true, {1500, 1200, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanRegistry registry;
        if (c.stored) storePlacement("frmProbe", *c.stored);
        zelkova::PrepareProgramState();  // a store that reads what was just written
        nvforms::Form* f = loadWindow(QStringLiteral("frmProbe"), design, c.fixedSize);
        // Taken before the restore and in pixels, so the fixed-size row can show that its stored
        // 9000 by 7005 was ignored.
        const QSize ownSize = f->size();
        // Starting maximized makes the check for the normal state meaningful, since a new form
        // might already be in it.
        f->setWindowState(nvforms::vbMaximized);
        zelkova::RestoreWindowMetrics(f);
        EXPECT_EQ(f->WindowState(), nvforms::vbNormal);
        if (c.fixedSize) {  // moved, with its own size
            EXPECT_EQ(f->Left(), c.expected.left);
            EXPECT_EQ(f->Top(), c.expected.top);
            EXPECT_EQ(f->size(), ownSize);
        } else {
            EXPECT_EQ(placementOf(*f), c.expected);
        }
        // The next row registers and loads the same name again, so this form has to go first.
        f->Unload();
    }
}

TEST_F(Placement, SaveWritesStateAndPlacementAndAMinimisedWindowKeepsItsEarlierOne) {
    nvforms::Form* f = loadWindow(QStringLiteral("frmProbe"), {900, 750, 4800, 3600});
    f->Show();
    // Showing and minimising take effect through the event loop, so the test pumps events until
    // the state is reached or the budget runs out.
    windowtest::qtPumpUntil([&] { return f->isVisible(); }, kBudgetMs);
    f->Move(1200, 1050, 5100, 3900);
    zelkova::SaveWindowMetrics(f);
    // The registry is read directly below, so the helper's values have to be written out first.
    ASSERT_EQ(zelkova::g_RegHelper->FlushAllValues(), S_OK);
    EXPECT_EQ(storedValue("Window Metrics", "frmProbe State"), "0");
    const Rect saved = storedPlacement("frmProbe");
    // Compared with where the form actually is, not with the numbers given to Move, so an
    // adjustment by the window system does not matter.
    EXPECT_EQ(saved, placementOf(*f));

    f->setWindowState(nvforms::vbMinimized);
    windowtest::qtPumpUntil([&] { return f->WindowState() == nvforms::vbMinimized; }, kBudgetMs);
    zelkova::SaveWindowMetrics(f);
    ASSERT_EQ(zelkova::g_RegHelper->FlushAllValues(), S_OK);
    EXPECT_EQ(storedValue("Window Metrics", "frmProbe State"), "1");
    // Minimising changes the stored state from "0" to "1" but must leave the four lengths alone,
    // or the window would come back at its minimised place.
    EXPECT_EQ(storedPlacement("frmProbe"), saved);

    // Opened again: in the normal state at the placement saved before it was minimised.
    zelkova::ShowChildWindow(f, false);
    // This design differs from the saved placement, so a match below can only come from the stored
    // values.
    nvforms::Form* again = loadWindow(QStringLiteral("frmProbe"), {0, 0, 3000, 2000});
    zelkova::ShowChildWindow(again, true);
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(again->WindowState(), nvforms::vbNormal);
    EXPECT_EQ(again->Left(), saved.left);
    EXPECT_EQ(again->Top(), saved.top);
}

TEST_F(Placement, ShowingAnOpenWindowAppliesItsPlacementAgainAndClosingSavesIt) {
    storePlacement("frmProbe", {1500, 1200, 5000, 4000});
    // The program state is built anew so that it reads the placement just written.
    zelkova::ReleaseProgramState();
    zelkova::PrepareProgramState();
    nvforms::Form* f = loadWindow(QStringLiteral("frmProbe"), {0, 0, 3000, 2000});
    zelkova::ShowChildWindow(f, true);
    ASSERT_TRUE(f->isVisible());
    EXPECT_EQ(f->Left(), 1500);
    // This move is not saved, so showing the window again takes it from 300,300 back to the stored
    // 1500,1200.
    f->Move(300, 300);
    zelkova::ShowChildWindow(f, true);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->Left(), 1500);
    EXPECT_EQ(f->Top(), 1200);

    // QPointer turns null if closing destroys the form, so the check after it does not use a
    // dangling pointer.
    const QPointer<nvforms::Form> guarded = f;
    f->Move(2400, 1800);
    zelkova::ShowChildWindow(f, false);
    EXPECT_FALSE(zelkova::BasicInterface::IsWindowLoaded(guarded.data()));
    ASSERT_EQ(zelkova::g_RegHelper->FlushAllValues(), S_OK);
    EXPECT_EQ(storedValue("Window Metrics", "frmProbe Left"), "2400");
    EXPECT_EQ(storedValue("Window Metrics", "frmProbe Top"), "1800");
}

TEST_F(Placement, TheOpenWindowListNamesEveryLoadedWindowInLoadOrder) {
    EXPECT_EQ(zelkova::GetOpenWindowList(), "");
    loadWindow(QStringLiteral("frmFirst"), {0, 0, 3000, 2000})->Show();
    loadWindow(QStringLiteral("frmHidden"), {0, 0, 3000, 2000});
    // Loaded without a registration of its own, yet listed. Neither this window nor frmHidden was
    // shown, so being loaded is what counts, not being visible.
    nvforms::Forms::LoadNew<nvforms::Form>(QStringLiteral("frmPerUse"));
    zelkova::SaveOpenWindowList();
    EXPECT_EQ(zelkova::GetOpenWindowList(), "frmFirst;frmHidden;frmPerUse");
}

}  // namespace
