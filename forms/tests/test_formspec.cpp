// Window tables without a display: array element names, the checks made before a build, and the
// tab-separated listing.
#include <gtest/gtest.h>

#include "forms/core/formspec.h"

namespace {

using nvforms::ControlRow;
using nvforms::FormSpec;
using nvforms::Placed;

// An index of -1 stands for a plain name and for a malformed one alike. The base tells them apart:
// it equals the whole name for "cmdOK" but is cut at the bracket for "Bad(x)".
TEST(FormSpecNames, ArrayElementsAndPlainNames) {
    struct Case {
        const char* name;
        const char* base;
        int index;
    };
    const Case cases[] = {
        {"cmdOK", "cmdOK", -1},   {"Commands(0)", "Commands", 0}, {"GradeCommand(54)", "GradeCommand", 54},
        {"Bad(x)", "Bad", -1},    {"Bad(-1)", "Bad", -1},         {"Bad()", "Bad", -1},
        {"Bad(3", "Bad", -1},     {"Bad(3)x", "Bad", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nvforms::baseName(c.name), c.base) << c.name;
        EXPECT_EQ(nvforms::arrayIndex(c.name), c.index) << c.name;
    }
}

TEST(FormSpecCheck, NamesEachProblemWithItsWindowAndRow) {
    // Six rows give four problems. The first lblA and fraLater are sound in themselves: a double
    // name is reported once, and a container listed too late is reported against the row that
    // refers to it.
    const FormSpec spec{
        .name = "frmCheck",
        .rows = {
            {.name = "lblA", .kind = "Label"},
            {.name = "lblA", .kind = "Label"},
            {.name = "txtB", .kind = ""},
            {.name = "cmdC", .kind = "CommandButton", .container = "fraLater"},
            {.name = "fraLater", .kind = "Frame"},
            {.name = "Opt(x)", .kind = "OptionButton"},
        }};
    const std::vector<std::string> problems = nvforms::checkSpec(spec);
    const std::vector<std::string> expected = {
        "form frmCheck: control 'lblA': the name is given twice",
        "form frmCheck: control 'txtB': no kind",
        "form frmCheck: control 'cmdC': its container 'fraLater' is not an earlier row",
        "form frmCheck: control 'Opt(x)': the index of an array element is not a whole number of 0 or more",
    };
    // Compares the whole list, so wording, number and order count; problems come in the order of
    // the rows.
    EXPECT_EQ(problems, expected);
}

TEST(FormSpecCheck, AGoodTableHasNoProblems) {
    const FormSpec spec{.name = "frmGood",
                        .rows = {{.name = "fra", .kind = "Frame"},
                                 {.name = "Opt(0)", .kind = "OptionButton", .container = "fra"},
                                 {.name = "Opt(1)", .kind = "OptionButton", .container = "fra"}}};
    EXPECT_TRUE(nvforms::checkSpec(spec).empty());
    // An array is known by its base name, although no row is called just "Opt". findRow, by
    // contrast, needs the full element name, so the bare base finds nothing.
    EXPECT_TRUE(nvforms::isArrayName(spec, "Opt"));
    EXPECT_FALSE(nvforms::isArrayName(spec, "fra"));
    ASSERT_NE(nvforms::findRow(spec, "Opt(1)"), nullptr);
    EXPECT_EQ(nvforms::findRow(spec, "Opt"), nullptr);
}

TEST(FormSpecDump, OneTabSeparatedLinePerRowWithTheRectanglesOrigin) {
    const FormSpec spec{
        .name = "frmDump",
        .rows = {
            {.name = "fraA", .kind = "Frame", .text = "Camera:", .rect = {120, 60, 6360, 1575}, .placed = Placed::Spec},
            {.name = "lblB", .kind = "Label", .captionId = 705, .rect = {120, 300, 1000, 255}, .container = "fraA"},
            {.name = "tmr", .kind = "Timer", .hasRect = false},
            {.name = "txt", .kind = "TextBox", .text = "a\tb\nc\\", .rect = {0, 0, -1, -1}},
        }};
    // The function turns a caption id into its text, so id 705 is listed as "text 705". Rows
    // without an id show their own text and leave the id column empty.
    const std::string dump = nvforms::dumpSpec("frmDump", spec, [](int id) { return "text " + std::to_string(id); });
    // Every line has eleven columns, even for the timer, whose missing rectangle leaves the four
    // numbers and the origin blank. Tabs, line breaks and backslashes inside a text are escaped,
    // so they cannot split a column or a line. Sizes of -1 are written as they are.
    EXPECT_EQ(dump,
              "frmDump\tfraA\tFrame\t\tCamera:\t120\t60\t6360\t1575\tspec\t\n"
              "frmDump\tlblB\tLabel\t705\ttext 705\t120\t300\t1000\t255\tours\tfraA\n"
              "frmDump\ttmr\tTimer\t\t\t\t\t\t\t\t\n"
              "frmDump\ttxt\tTextBox\t\ta\\tb\\nc\\\\\t0\t0\t-1\t-1\tours\t\n");
    EXPECT_EQ(nvforms::dumpHeader(), "form\tname\tkind\tstring id\ttext\tleft\ttop\twidth\theight\tfrom\tcontainer\n");
}

}  // namespace
