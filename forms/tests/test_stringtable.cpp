/*
 * Checks string tables generated from text files: looking up texts and key names by id, finding a
 * table by its name, and the generator that turns a data file into C++ source. The lookup tests
 * use tables compiled into the program, while the generator tests write small files to a temporary
 * directory, run the tool as a separate process and read its output. An absent id yields an empty
 * optional from the Try functions and a run-time error from the others, so both forms are compared
 * against one list.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "empty_strings.h"
#include "forms/core/runtimeerror.h"
#include "forms/stringtable.h"
#include "test_strings.h"
#include "testsupport/testsupport.h"

namespace {

using nvforms::tables::test_strings;

// An id and what the table must answer. No text means the id is not listed; a text without a key
// name means it is listed but has no key.
struct Lookup {
    int id;
    std::optional<std::string> text;
    std::optional<std::string> keyName;
};

// Typed from the data file, not read from it: the table must hold what the file says.
const Lookup kLookups[] = {
    {0, "Zero", "Zero key"},
    {51, "OK", "OK"},
    {300, "Tab\there\r\nnew line and \\ backslash", "Key\twith tab"},
    {301, "Corvane\u2122 Configuration Files (*.ccf)", "Configuration"},
    {302, "Says \"quoted\" text?", std::nullopt},
    {705, "Invalid IP address!", std::nullopt},
    {1101, "- Filmstrip Recorder", "Filmstrip Recorder"},
    {1558, "Error transferring files to camera: ", "Transfer error"},
    {65535, "Last", "Last key"},
    // ids the file does not list
    {1, std::nullopt, std::nullopt},
    {52, std::nullopt, std::nullopt},
    {1102, std::nullopt, std::nullopt},
    {-1, std::nullopt, std::nullopt},
    {65536, std::nullopt, std::nullopt},
};

// What a raising lookup gives: its value, or run-time error 326 naming the id and the table.
template <typename Load>
std::optional<std::string> loadOrError326(Load load, int id) {
    // Load is LoadResString or LoadResKeyName, which take the same arguments. Turning the
    // exception into an empty optional lets the caller compare both forms with the same expected
    // value.
    try {
        return load(test_strings, id);
    } catch (const nvforms::RuntimeError& e) {
        EXPECT_EQ(e.number(), nvforms::kErrResourceNotFound);
        // The low word 0x0146 is 326. HRESULT is signed, so it is cast before the comparison.
        EXPECT_EQ(static_cast<std::uint32_t>(e.hresult()), 0x800A0146u);
        EXPECT_EQ(e.description(), "Resource with identifier '" + std::to_string(id) + "' not found");
        EXPECT_EQ(e.source(), "test_strings");
        return std::nullopt;
    }
}

TEST(StringTable, CompiledTableAnswersEveryIdOfItsFile) {
    // The first nine lookups are the listed ids; the size shows that the table holds no entry
    // beyond them.
    EXPECT_EQ(test_strings.size(), 9u);
    // The absent ids sit next to listed ones, so a search that settles for a neighbour fails. Cut
    // to 16 bits, -1 would become 65535 and 65536 would become 0, both of them listed.
    for (const Lookup& l : kLookups) {
        SCOPED_TRACE(l.id);
        EXPECT_EQ(nvforms::TryLoadResString(test_strings, l.id), l.text);
        EXPECT_EQ(nvforms::TryLoadResKeyName(test_strings, l.id), l.keyName);
        // The raising forms: a missing id is error 326; a listed id without a key name has "".
        EXPECT_EQ(loadOrError326(nvforms::LoadResString, l.id), l.text);
        // Three outcomes: 51 expects "OK", 705 is listed without a key name and expects "", and 52
        // is not listed and expects the error.
        const auto expectedKey = l.text ? std::optional<std::string>(l.keyName.value_or("")) : std::nullopt;
        EXPECT_EQ(loadOrError326(nvforms::LoadResKeyName, l.id), expectedKey);
    }
}

TEST(StringTable, MissingIdNamesItselfInTheErrorText) {
    EXPECT_EQ(nvforms::kErrResourceNotFound, 326);
    EXPECT_EQ(nvforms::resourceNotFoundText(1102), "Resource with identifier '1102' not found");
}

TEST(StringTable, EmptyTableCompilesAndFindsNothing) {
    EXPECT_EQ(nvforms::tables::empty_strings.size(), 0u);
    // Id 0 is a valid id, so an empty table has to report it as missing, not answer with an empty
    // text.
    EXPECT_EQ(nvforms::TryLoadResString(nvforms::tables::empty_strings, 0), std::nullopt);
}

TEST(StringTable, TablesRegisterUnderTheirNames) {
    // Addresses are compared: the registry must hand out the table object itself.
    EXPECT_EQ(nvforms::findStringTable("test_strings"), &test_strings);
    EXPECT_EQ(nvforms::findStringTable("empty_strings"), &nvforms::tables::empty_strings);
    EXPECT_EQ(nvforms::findStringTable("zelkit_strings"), nullptr);
    {
        const nvforms::StringTable::Entry entries[] = {{7, "seven", ""}};
        // The constructor registers the table and the destructor removes it, so the name can be
        // found only inside this block. The last argument is the number of entries.
        nvforms::StringTable local("local_strings", entries, 1);
        EXPECT_EQ(nvforms::findStringTable("local_strings"), &local);
    }
    EXPECT_EQ(nvforms::findStringTable("local_strings"), nullptr);
}

struct BadTable {
    const char* what;
    // The whole content of the data file, with tabs between the fields.
    std::string text;
    std::string message;  // what the generator says, after "<file>:"
};

// A malformed data file must stop the build with the line and the reason.
TEST(StringTable, GeneratorRejectsMalformedLines) {
    const BadTable cases[] = {
        {"id twice", "1\tA\n# c\n1\tB\n", ":3: the id 1 is listed twice"},
        {"id not a number", "x1\tA\n", ":1: the id \"x1\" is not a number from 0 to 65535"},
        {"id too large", "65536\tA\n", ":1: the id \"65536\" is not a number from 0 to 65535"},
        {"negative id", "-1\tA\n", ":1: the id \"-1\" is not a number from 0 to 65535"},
        {"blank before id", " 1\tA\n", ":1: the id \" 1\" is not a number"},
        {"no text", "\n7\n", ":2: expected id, text and an optional key name separated by tabs"},
        {"four fields", "7\tA\tB\tC\n", ":1: expected id, text and an optional key name"},
        {"unknown escape", "7\tA\\q\n", ":1: unknown escape \\q"},
        {"escape in key name", "7\tA\tB\\x\n", ":1: unknown escape \\x"},
        {"backslash at end", "7\tA\\\n", ":1: a backslash ends the text"},
    };
    testsupport::TempDir dir;
    const std::string generator = testsupport::binDir() + "/norvale_stringtable_gen";
    for (const BadTable& c : cases) {
        SCOPED_TRACE(c.what);
        // The same path is written again for each case, so the file holds just the text of the
        // current one.
        const std::string input = dir.file("bad.txt");
        testsupport::writeFile(input, c.text);
        std::string out;
        // 2>&1 sends error output into out as well, where the message is looked for.
        const int status = testsupport::run(generator + " " + input + " " + dir.file("t.cpp") + " " +
                                                dir.file("t.h") + " t_strings 2>&1",
                                            &out);
        // The exit status is what stops a build; the message alone would not.
        EXPECT_NE(status, 0);
        EXPECT_NE(out.find(input + c.message), std::string::npos) << out;
    }
}

TEST(StringTable, GeneratorAcceptsCrLfLinesAndAByteOrderMark) {
    testsupport::TempDir dir;
    // The byte order mark stands right before the #. If it were kept, the line would no longer
    // begin as a comment and would be read as an entry. The line holding nothing but CR LF must
    // count as blank.
    testsupport::writeFile(dir.file("ok.txt"), "\xEF\xBB\xBF# table\r\n5\tFive\tK\r\n\r\n4\tFour\r\n");
    const std::string generator = testsupport::binDir() + "/norvale_stringtable_gen";
    std::string out;
    ASSERT_EQ(testsupport::run(generator + " " + dir.file("ok.txt") + " " + dir.file("t.cpp") + " " + dir.file("t.h") +
                                   " t_strings 2>&1",
                               &out),
              0)
        << out;
    const std::string cpp = testsupport::readFile(dir.file("t.cpp"));
    // Sorted by id, the CR gone from the last field of each line.
    const std::size_t four = cpp.find("{4, \"Four\", \"\"}");
    // A CR left over from the line end would show up inside "K" and this search would find
    // nothing.
    const std::size_t five = cpp.find("{5, \"Five\", \"K\"}");
    // Both must be found before the positions are compared: npos is the largest value, so a
    // missing "Five" would pass the comparison.
    ASSERT_NE(four, std::string::npos) << cpp;
    ASSERT_NE(five, std::string::npos) << cpp;
    // The file lists 5 before 4, so this order can only come from sorting.
    EXPECT_LT(four, five);
}

}  // namespace
