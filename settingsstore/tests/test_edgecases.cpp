// The store's edge cases as one table: each row is a script of calls on one store object and of
// direct registry reads and writes, with the result each step must give. Every row runs in a
// process of its own with an empty registry.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "settingsstore/tests/settingsstore_testing.h"

namespace {
// The steps' builders below are named as the store helpers they stand for (query, set, put...);
// their own namespace keeps them from meeting those of settingsstore_testing.h in one compile.
namespace edgesteps {

using storetest::HiveState;

// Runs a table of small scripts against the store and the registry beneath it. A step is plain
// data: a kind plus the fields that kind uses, filled by the builder functions so that a row reads
// like a list of calls. The single parameterised test walks the steps of its row in order,
// carrying the current store object and the last hive mark from step to step. Steps that write
// straight to the registry bypass the store's cache, which is how the rows tell a cached value
// from a stored one.
struct Step {
    enum Kind {
        Create,      // text: the application name
        Query,       // section, name, text (the default) -> expect, or hr and description
        Set,         // section, name, text -> hr and description
        Flush,       // -> hr and description
        Release,     // drops the store (its last reference) and goes on with a new one, not created
        Machine,     // section, name -> expect
        Jobs,        // -> list
        Stored,      // section (a path below the user's "SOFTWARE\Norvale"), name -> expect (none: missing)
        ValueCount,  // section (a path as for Stored) -> count
        Put,         // section (a path as for Stored), name, text: written straight to the registry
        PutBinary,   // as Put, with the text's bytes as binary data
        PutMachine,  // section, name, text: written straight to the local machine's key
        PutJob,      // name, text: written straight to the job list's key
        MarkHive,    // remembers the user hive file's identity and content
        HiveUntouched,
    };
    Kind kind;
    std::string section, name, text;
    // Without a value, a Query step leaves the returned text unchecked, while a Stored step
    // demands that the registry value be missing. A Machine step must have one, since the runner
    // dereferences it.
    std::optional<std::string> expect;
    HRESULT hr = S_OK;
    // Compared only when hr is a failure code and this text is not empty.
    std::string description;
    std::vector<std::string> list;
    size_t count = 0;
};

// The builders fill Step by position, so the order of its fields (kind, section, name, text,
// expect) must not change without changing them too.
Step create(std::string app) { return {Step::Create, {}, {}, std::move(app)}; }
Step query(std::string section, std::string name, std::string dflt, std::string expect) {
    return {Step::Query, std::move(section), std::move(name), std::move(dflt), std::move(expect)};
}
// The default is a fixed "d" and expect stays unset, so only the code and the error text are
// checked, not what the failed query returned.
Step queryFails(std::string section, std::string name, HRESULT hr, std::string description) {
    Step s{Step::Query, std::move(section), std::move(name), "d"};
    s.hr = hr;
    s.description = std::move(description);
    return s;
}
// An empty value is a request to delete: queries answer "" until the flush, and after it the
// registry value is gone and the query's default applies again.
Step set(std::string section, std::string name, std::string value) {
    return {Step::Set, std::move(section), std::move(name), std::move(value)};
}
// The value "x" has no meaning of its own; it only must not be empty, since empty text would ask
// for a deletion.
Step setFails(std::string section, std::string name, HRESULT hr, std::string description) {
    Step s{Step::Set, std::move(section), std::move(name), "x"};
    s.hr = hr;
    s.description = std::move(description);
    return s;
}
Step flush() { return {Step::Flush}; }
// Anything set but not flushed is written as the old object goes away, so the steps after this one
// can look for it in the registry.
Step release() { return {Step::Release}; }
Step flushFails(HRESULT hr, std::string description) {
    Step s{Step::Flush};
    s.hr = hr;
    s.description = std::move(description);
    return s;
}
Step machine(std::string section, std::string name, std::string expect) {
    return {Step::Machine, std::move(section), std::move(name), {}, std::move(expect)};
}
// The order counts. With "MRUList" holding "cab", the paths of c, a and b are expected in that
// order; with "dcba", where b is empty and c was never written, only those of d and a remain.
Step jobs(std::vector<std::string> list) {
    Step s{Step::Jobs};
    s.list = std::move(list);
    return s;
}
// Passing std::nullopt demands a missing value, which is not the same as "", a value that exists
// and holds empty text.
Step stored(std::string path, std::string name, std::optional<std::string> expect) {
    return {Step::Stored, std::move(path), std::move(name), {}, std::move(expect)};
}
// Counting catches what looking up single names would not, such as a second record for "mode"
// beside "Mode", or a refused name that was stored in some altered form.
Step valueCount(std::string path, size_t n) {
    Step s{Step::ValueCount, std::move(path)};
    s.count = n;
    return s;
}
Step put(std::string path, std::string name, std::string value) {
    return {Step::Put, std::move(path), std::move(name), std::move(value)};
}
// Empty bytes make a value of zero length, which the store treats as missing, so the default comes
// back. An empty string written by put still has its terminator and reads as "".
Step putBinary(std::string path, std::string name, std::string bytes) {
    return {Step::PutBinary, std::move(path), std::move(name), std::move(bytes)};
}
Step putMachine(std::string section, std::string name, std::string value) {
    return {Step::PutMachine, std::move(section), std::move(name), std::move(value)};
}
Step putJob(std::string name, std::string value) { return {Step::PutJob, {}, std::move(name), std::move(value)}; }
Step markHive() { return {Step::MarkHive}; }
Step hiveUntouched() { return {Step::HiveUntouched}; }

struct EdgeCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only, as GoogleTest demands.
    const char* name;
    std::vector<Step> steps;
};

// The error texts are compared whole, so the blank after "HKCU\" and the line breaks inside the
// refused names are part of what is expected. The constants stand above the table because objects
// in one source file are initialised in the order they are defined, and the rows copy them.
const std::string kNoCreate = "CRegHelper -- application name is missing, must call Create first";
// When the key cannot be opened, the text still ends with the value's name: the key here is
// "Bad]Key" and the value is "B".
const std::string kBadKey =
    "Could not open key HKCU\\ SOFTWARE\\Norvale\\Zelkova\\Bad]Key\\B for writing (error 87)";
const std::string kBadCr = "Could not write value HKCU\\ SOFTWARE\\Norvale\\Zelkova\\S\\bad\rname (error 87)";
// Two names in that row are refused, and the flush reports the one set first, both times.
const std::string kBadLfFirst = "Could not write value HKCU\\ SOFTWARE\\Norvale\\Zelkova\\S\\first\n (error 87)";
// With its terminator this text takes exactly 256 bytes, and the next one takes 257, so the two
// lie on either side of a 256-byte buffer.
const std::string k255(255, 'a');
const std::string k256(256, 'b');
// The letters run through the alphabet over and over (index 26 is 'A' again), so a piece lost or
// repeated in the middle shows up unless its length is a multiple of 26.
const std::string k70000 = [] {
    std::string s;
    for (int i = 0; i < 70000; ++i) s += static_cast<char>('A' + i % 26);
    return s;
}();

// The first row shows the cache at work. Asking for "Left" with the default 100 finds nothing and
// caches 100, so asking again with 200 still gives 100. The flush empties the cache without
// writing that default, the registry value stays missing, and only then does the default 200 come
// back. Rows build on such steps, so moving a flush or a direct write changes what the row proves.
const EdgeCase kCases[] = {
    {"MissingValueIsCachedWithTheFirstDefault",
     {create("Zelkova"), query("Window Metrics", "Left", "100", "100"),
      query("Window Metrics", "Left", "200", "100"), flush(), stored("Zelkova\\Window Metrics", "Left", std::nullopt),
      query("Window Metrics", "Left", "200", "200")}},
    {"SetIsSeenBeforeTheFlushAndStoredAfterIt",
     {put("Zelkova\\Options", "Mode", "old"), create("Zelkova"), query("Options", "Mode", "d", "old"),
      set("Options", "Mode", "new"), query("Options", "Mode", "d", "new"), stored("Zelkova\\Options", "Mode", "old"),
      flush(), stored("Zelkova\\Options", "Mode", "new"), query("Options", "Mode", "d", "new")}},
    {"EmptyTextDeletesTheValueAtTheFlush",
     {put("Zelkova\\Options", "Mode", "old"), create("Zelkova"), set("Options", "Mode", ""),
      query("Options", "Mode", "d", ""), stored("Zelkova\\Options", "Mode", "old"), flush(),
      stored("Zelkova\\Options", "Mode", std::nullopt), query("Options", "Mode", "dflt", "dflt")}},
    {"EmptyTextOfAMissingValueFlushesWithoutError",
     {create("Zelkova"), set("Options", "Never", ""), flush(), stored("Zelkova\\Options", "Never", std::nullopt)}},
    {"LetterCaseOfNameAndSectionHitsOneRecord",
     {create("Zelkova"), set("Options", "Mode", "a"), query("OPTIONS", "MODE", "d", "a"),
      set("options", "mode", "b"), query("Options", "Mode", "d", "b"), flush(), valueCount("Zelkova\\Options", 1),
      stored("Zelkova\\Options", "Mode", "b")}},
    {"NoSectionMeansTheProgramKey",
     {put("Zelkova", "Top", "3"), create("Zelkova"), query("", "Top", "d", "3"), set("", "Left", "5"), flush(),
      stored("Zelkova", "Left", "5")}},
    {"ValueOf255CharactersReadsWhole",
     {put("Zelkova\\S", "V", k255), create("Zelkova"), query("S", "V", "d", k255)}},
    // The store once read into a 256-byte buffer, so longer values read as missing and a program
    // that wrote one lost it; any length reads back whole now.
    {"ValuesOf256AndMoreCharactersReadWhole",
     {put("Zelkova\\S", "V256", k256), put("Zelkova\\S", "Long", k70000), create("Zelkova"),
      query("S", "V256", "d", k256), query("S", "Long", "d", k70000), set("S", "Written", k70000), flush(),
      query("S", "Written", "d", k70000)}},
    {"LeadingBlanksAreKept",
     {put("Zelkova\\S", "V", "   three blanks "), create("Zelkova"), query("S", "V", "d", "   three blanks "),
      set("S", "W", "  two"), flush(), stored("Zelkova\\S", "W", "  two"), query("S", "W", "d", "  two")}},
    {"ValueHoldingOnlyTheTerminatorReadsEmpty",
     {put("Zelkova\\S", "V", ""), create("Zelkova"), query("S", "V", "d", "")}},
    {"ValueOfZeroBytesReadsAsMissing",
     {putBinary("Zelkova\\S", "V", ""), create("Zelkova"), query("S", "V", "d", "d")}},
    {"FlushOfAnEmptyCacheTouchesNothing",
     {put("Zelkova\\S", "V", "1"), markHive(), create("Zelkova"), flush(), hiveUntouched()}},
    // The registry changes behind the cache first, so writing an unchanged record would show.
    {"FlushWithoutChangesWritesNothingAndEmptiesTheCache",
     {put("Zelkova\\S", "V", "one"), create("Zelkova"), query("S", "V", "d", "one"), query("S", "W", "w", "w"),
      put("Zelkova\\S", "V", "two"), query("S", "V", "d", "one"), markHive(), flush(), hiveUntouched(),
      stored("Zelkova\\S", "V", "two"), stored("Zelkova\\S", "W", std::nullopt), query("S", "V", "d", "two")}},
    // A record the registry refuses for good holds back no other: the values around it are
    // written and leave the cache (an outside change is seen next), the refused one alone stays
    // cached and changed, and each flush names it again.
    {"UnopenableKeyHoldsBackNoOtherValue",
     {create("Zelkova"), set("Good", "A", "1"), set("Bad]Key", "B", "2"), set("Good", "C", "3"),
      flushFails(ZKREG_E_WRITEKEY, kBadKey), stored("Zelkova\\Good", "A", "1"), stored("Zelkova\\Good", "C", "3"),
      put("Zelkova\\Good", "A", "other"), query("Good", "A", "d", "other"), query("Bad]Key", "B", "d", "2"),
      flushFails(ZKREG_E_WRITEKEY, kBadKey), stored("Zelkova\\Good", "A", "other")}},
    {"RefusedNameWithCarriageReturnBetweenGoodValues",
     {create("Zelkova"), set("S", "A", "1"), set("S", "bad\rname", "2"), set("S", "C", "3"),
      flushFails(ZKREG_E_WRITEKEY, kBadCr), stored("Zelkova\\S", "A", "1"), stored("Zelkova\\S", "C", "3"),
      stored("Zelkova\\S", "bad\rname", std::nullopt), valueCount("Zelkova\\S", 2),
      query("S", "bad\rname", "d", "2"), flushFails(ZKREG_E_WRITEKEY, kBadCr)}},
    {"RefusedNamesWithLineFeedFirstAndLast",
     {put("Zelkova\\S", "Gone", "old"), create("Zelkova"), set("S", "first\n", "x"), set("S", "A", "1"),
      set("S", "Gone", ""), set("S", "\nlast", "y"), flushFails(ZKREG_E_WRITEKEY, kBadLfFirst),
      stored("Zelkova\\S", "A", "1"), stored("Zelkova\\S", "Gone", std::nullopt), valueCount("Zelkova\\S", 1),
      query("S", "\nlast", "d", "y"), flushFails(ZKREG_E_WRITEKEY, kBadLfFirst)}},
    {"ReleaseWritesWhatItCan",
     {create("Zelkova"), set("S", "A", "1"), set("S", "bad\rname", "2"), set("Bad]Key", "B", "2"),
      set("S", "C", "3"), release(), stored("Zelkova\\S", "A", "1"), stored("Zelkova\\S", "C", "3"),
      valueCount("Zelkova\\S", 2)}},
    {"QueryAndSetBeforeCreateFailAndCacheNothing",
     {queryFails("S", "V", ZKREG_E_NOAPPNAME, kNoCreate), setFails("S", "V", ZKREG_E_NOAPPNAME, kNoCreate),
      create(""), queryFails("S", "V", ZKREG_E_NOAPPNAME, kNoCreate), create("Zelkova"), query("S", "V", "d", "d"),
      flush(), stored("Zelkova\\S", "V", std::nullopt)}},
    {"CreateAgainSwitchesProgramAndCacheKeepsBoth",
     {create("Zelkova"), set("S", "V", "main"), create("ZelkovaKit"), query("S", "V", "d", "d"), set("S", "V", "kit"),
      create("Zelkova"), query("S", "V", "d", "main"), flush(), stored("Zelkova\\S", "V", "main"),
      stored("ZelkovaKit\\S", "V", "kit")}},
    {"ValueNameWithABackslashStaysApartFromADeeperSection",
     {create("Zelkova"), set("A\\B", "C", "deep"), set("A", "B\\C", "named"), query("A\\B", "C", "d", "deep"),
      query("A", "B\\C", "d", "named"), flush(), stored("Zelkova\\A\\B", "C", "deep"),
      stored("Zelkova\\A", "B\\C", "named")}},
    {"MachineValueOfAMissingSectionIsEmptyBeforeCreate",
     {machine("NoSuchSection", "ZelkovaPassword", ""), machine("", "ZkSplashEnabled", "")}},
    {"MachineValuesAreReadEachTime",
     {putMachine("", "ZkSplashEnabled", "0"), machine("", "ZkSplashEnabled", "0"),
      putMachine("", "ZkSplashEnabled", "1"), machine("", "ZkSplashEnabled", "1"), putMachine("Sect", "V", k70000),
      machine("Sect", "V", k70000), put("Zelkova", "UserOnly", "u"), machine("", "UserOnly", "")}},
    {"MachineValuesAreNeverWritten",
     {putMachine("", "ZkSplashEnabled", "0"), create(""), machine("", "ZkSplashEnabled", "0"), create("Zelkova"),
      set("", "ZkSplashEnabled", "1"), flush(), machine("", "ZkSplashEnabled", "0"),
      stored("Zelkova", "ZkSplashEnabled", "1")}},
    {"JobListGivesThePathsInLetterOrder",
     {putJob("a", "/jobs/a.zkj"), putJob("b", "/jobs/b.zkj"), putJob("c", "/jobs/c.zkj"), putJob("MRUList", "cab"),
      jobs({"/jobs/c.zkj", "/jobs/a.zkj", "/jobs/b.zkj"})}},
    {"JobListLeavesOutMissingAndEmptyEntries",
     {putJob("a", "/jobs/a.zkj"), putJob("b", ""), putJob("d", "/jobs/d.zkj"), putJob("MRUList", "dcba"),
      jobs({"/jobs/d.zkj", "/jobs/a.zkj"})}},
    {"MissingJobListIsEmpty", {jobs({})}},
};

// GoogleTest finds this by argument lookup and prints the row's name where it would otherwise dump
// the bytes of the struct.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class EdgeCases : public ::testing::TestWithParam<EdgeCase> {};

// Each row begins with a store on which its script has not called Create, so a row decides itself
// when that happens, or leaves it out to test the calls that work without an application name.
TEST_P(EdgeCases, Run) {
    nvcom::ComPtr<_CRegHelper> store = storetest::makeStore();
    ASSERT_TRUE(store);
    // Kept outside the loop because the mark is set by one step and compared by a later one.
    HiveState mark;
    int index = 0;
    for (const Step& s : GetParam().steps) {
        // Steps count from 0, so "step 3" in a failure message is the fourth entry of the row.
        SCOPED_TRACE("step " + std::to_string(index++));
        HRESULT hr = S_OK;
        switch (s.kind) {
            case Step::Create:
                // Create answers S_OK even for an empty name; the missing name shows only when a
                // later query or set fails.
                EXPECT_EQ(store->Create(nvcom::Bstr(s.text).get()), S_OK);
                break;
            case Step::Query: {
                // Handing over hr keeps the helper from failing the test by itself, so that rows
                // can expect an error.
                std::string got = storetest::query(store.get(), s.section, s.name, s.text, &hr);
                EXPECT_EQ(hr, s.hr);
                if (s.expect) {
                    EXPECT_EQ(got, *s.expect);
                }
                break;
            }
            case Step::Set:
                hr = storetest::set(store.get(), s.section, s.name, s.text);
                EXPECT_EQ(hr, s.hr);
                break;
            case Step::Flush:
                hr = store->FlushAllValues();
                EXPECT_EQ(hr, s.hr);
                break;
            case Step::Release:
                // The new store is made first and the assignment then drops the old one, whose
                // last reference this is. Its pending values are therefore written before the next
                // step runs, and the new store starts with an empty cache.
                store = storetest::makeStore();
                ASSERT_TRUE(store);
                break;
            case Step::Machine:
                EXPECT_EQ(storetest::machine(store.get(), s.section, s.name), *s.expect);
                break;
            case Step::Jobs:
                EXPECT_EQ(storetest::jobList(store.get()), s.list);
                break;
            case Step::Stored:
                // Both sides are optional strings, so a missing value and an empty one never
                // compare as equal.
                EXPECT_EQ(storetest::stored(s.section, s.name), s.expect);
                break;
            case Step::ValueCount:
                // This asks the registry directly, so values that are only cached do not count.
                EXPECT_EQ(nvreg::valueNames(HKEY_CURRENT_USER, "SOFTWARE\\Norvale\\" + s.section).size(), s.count);
                break;
            case Step::Put:
                storetest::put(s.section, s.name, s.text);
                break;
            case Step::PutBinary:
                storetest::putBinary(s.section, s.name, s.text);
                break;
            case Step::PutMachine:
                storetest::putMachine(s.section, s.name, s.text);
                break;
            case Step::PutJob:
                storetest::putJob(s.name, s.text);
                break;
            case Step::MarkHive:
                mark = storetest::userHive();
                // A row must have written something to the user's registry before marking it, or
                // there would be no file to compare with later.
                ASSERT_TRUE(mark.exists);
                break;
            case Step::HiveUntouched:
                // Even a write that leaves the content as it was fails here, since the file's
                // identity is compared as well.
                EXPECT_TRUE(storetest::userHive() == mark);
                break;
        }
        // The error information belongs to the thread and the next failing call may replace it, so
        // it is read in the same step. The test looks at the expected code, so a call that wrongly
        // succeeds is also reported for its missing text.
        if (FAILED(s.hr) && !s.description.empty()) {
            EXPECT_EQ(storetest::errorText(), s.description);
        }
    }
}

// Each row becomes a test of its own, such as SettingsStore/EdgeCases.Run/MissingJobListIsEmpty,
// and can be run alone by that name.
INSTANTIATE_TEST_SUITE_P(SettingsStore, EdgeCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

}  // namespace edgesteps
}  // namespace
