// Trace switches (registry, shared by processes), trace functions and the rotating trace log.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "local/trace.h"
#include "local/tests/local_testing.h"
#include "platform/registry/registry.h"
#include "testsupport/process.h"
#include "testsupport/testsupport.h"

using taltest::DebugReceiver;
using testsupport::runHelperTest;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

const char* const kKey = "SOFTWARE\\Norvale";

void setRegistry(const char* name, const std::string& value) {
    ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, kKey, name, value), ERROR_SUCCESS);
}

// Makes a log file look as if it had grown past the rotation size.
void growPastLimit(const std::string& path) {
    ASSERT_EQ(::truncate(path.c_str(), TAL_TRACE_ROTATE_SIZE + 1), 0) << path;
}

// Takes the first reading of the log file name (the registry has none) and names the log.
void useLog(const std::string& path) {
    GetTraceLogFileName();
    EXPECT_EQ(TAL_SetTraceLogFile(path.c_str()), path.size() + 1);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parts played by a child process (run only through runHelperTest).

// Traces NORVALE_TEST_TEXT at level 2 (into the log NORVALE_TEST_LOG names, when it is set).
TEST(TraceChild, DISABLED_TraceLine) {
    const std::string log = taltest::env("NORVALE_TEST_LOG");
    if (!log.empty()) {
        useLog(log);
        TAL_SetTraceOn(1);
        TAL_SetDebugLevel(2);
    }
    talHandleTrace(2, "%s", taltest::env("NORVALE_TEST_TEXT").c_str());
}

TEST(TraceChild, DISABLED_SetSwitches) {
    TAL_SetTraceOn(1);
    TAL_SetDebugLevel(4);
}

// Checks the switches against NORVALE_TEST_TRACEON and NORVALE_TEST_LEVEL.
TEST(TraceChild, DISABLED_ExpectSwitches) {
    EXPECT_EQ(IsTraceOnInRegistry(), std::stoi(taltest::env("NORVALE_TEST_TRACEON")));
    EXPECT_EQ(GetTraceDebugLevel(), std::stoi(taltest::env("NORVALE_TEST_LEVEL")));
}

// ---------------------------------------------------------------------------------------------

TEST(TraceSwitches, OffWithoutRegistryValues) {
    TempDir dir;
    EXPECT_EQ(IsTraceOnInRegistry(), 0);
    EXPECT_EQ(GetTraceDebugLevel(), 0);
    EXPECT_EQ(GetTraceLogFileName(), "");
    TAL_SetTraceLogFile(dir.file("t.log").c_str());
    handleTrace("%s", "not traced");
    talHandleTrace(0, "%s", "not traced");
    EXPECT_FALSE(exists(dir.file("t.log")));
}

TEST(TraceSwitches, RegistryValuesAreReadOnceAndSetsWinAfterwards) {
    TempDir dir;
    const std::string log = dir.file("trace.txt");
    setRegistry("TraceOn", "1");
    setRegistry("DebugLevel", "3");
    setRegistry("LogFile", log);

    DebugReceiver receiver;
    talHandleTrace(3, "level %d\n", 3);
    talHandleTrace(4, "level %d\n", 4);
    handleTrace("any level\n");
    EXPECT_EQ(readFile(log), "level 3\nany level\n");
    const auto& got = receiver.pump();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].flags, DWORD(DWM_INFO));
    EXPECT_EQ(got[0].text, "level 3\n");

    // The registry has been read: the shared switch now decides, for this and every process.
    EXPECT_EQ(TAL_SetTraceOn(0), 0);
    handleTrace("off\n");
    EXPECT_EQ(readFile(log), "level 3\nany level\n");
    EXPECT_EQ(runHelperTest("TraceChild.DISABLED_ExpectSwitches", {{"NORVALE_TEST_TRACEON", "0"}, {"NORVALE_TEST_LEVEL", "3"}}), 0);
    // A changed registry value is not read again.
    setRegistry("TraceOn", "1");
    EXPECT_EQ(IsTraceOnInRegistry(), 0);
}

TEST(TraceSwitches, ValueSetBeforeTheFirstReadKeepsRegistryAside) {
    setRegistry("TraceOn", "0");
    setRegistry("DebugLevel", "7");
    EXPECT_EQ(TAL_SetTraceOn(1), 1);
    EXPECT_EQ(TAL_SetDebugLevel(2), 2);
    EXPECT_EQ(IsTraceOnInRegistry(), 1);
    EXPECT_EQ(GetTraceDebugLevel(), 2);
}

TEST(TraceSwitches, RegistryValuesAreReadByTheirFirstCharacter) {
    struct Case {
        const char* traceOn;
        const char* level;
        int expectOn;
        int expectLevel;
    };
    // Each case in a fresh child session of its own: the switches start from their initial values.
    const Case cases[] = {{"1", "3", 1, 3}, {"10", "9x", 1, 9}, {"yes", "0", 0, 0}, {"2", "5", 0, 5}, {"", "1", 0, 1}};
    for (const auto& c : cases) {
        TempDir runtime;
        setRegistry("TraceOn", c.traceOn);
        setRegistry("DebugLevel", c.level);
        EXPECT_EQ(runHelperTest("TraceChild.DISABLED_ExpectSwitches",
                           {{"NORVALE_RUNTIME_DIR", runtime.path()},
                                {"NORVALE_TEST_TRACEON", std::to_string(c.expectOn)},
                                {"NORVALE_TEST_LEVEL", std::to_string(c.expectLevel)}}),
                  0)
            << c.traceOn << " / " << c.level;
    }
    // Values longer than the ten bytes read are not read at all.
    TempDir runtime;
    setRegistry("TraceOn", "1111111111111");
    setRegistry("DebugLevel", "22222222222");
    EXPECT_EQ(runHelperTest("TraceChild.DISABLED_ExpectSwitches",
                       {{"NORVALE_RUNTIME_DIR", runtime.path()}, {"NORVALE_TEST_TRACEON", "0"}, {"NORVALE_TEST_LEVEL", "0"}}),
              0);
}

TEST(TraceSwitches, SharedWhileAProcessRunsAndFreshOnceAllHaveEnded) {
    TempDir runtime;  // a session of child processes only
    const std::pair<std::string, std::string> session{"NORVALE_RUNTIME_DIR", runtime.path()};
    ASSERT_EQ(runHelperTest("TraceChild.DISABLED_SetSwitches", {session}), 0);
    // No process kept the library: the next one starts from the initial values.
    EXPECT_EQ(runHelperTest("TraceChild.DISABLED_ExpectSwitches", {session, {"NORVALE_TEST_TRACEON", "0"}, {"NORVALE_TEST_LEVEL", "0"}}), 0);

    // This process's own session: the child sees what is set here.
    TAL_SetTraceOn(1);
    TAL_SetDebugLevel(4);
    EXPECT_EQ(runHelperTest("TraceChild.DISABLED_ExpectSwitches", {{"NORVALE_TEST_TRACEON", "1"}, {"NORVALE_TEST_LEVEL", "4"}}), 0);
}

TEST(TraceLog, SetLogFileNameIsCutAndReplacedByFirstRegistryRead) {
    EXPECT_EQ(TAL_SetTraceLogFile("/tmp/early.log"), 15u);
    EXPECT_EQ(GetTraceLogFileName(), "");  // the first reading replaces it (no registry value)
    EXPECT_EQ(TAL_SetTraceLogFile("/tmp/later.log"), 15u);
    EXPECT_EQ(GetTraceLogFileName(), "/tmp/later.log");
    std::string longName(300, 'n');
    EXPECT_EQ(TAL_SetTraceLogFile(longName.c_str()), 256u);
    EXPECT_EQ(GetTraceLogFileName(), std::string(255, 'n'));
    EXPECT_EQ(TAL_SetTraceLogFile(nullptr), 1u);
    EXPECT_EQ(GetTraceLogFileName(), "");
}

TEST(TraceLog, RotationNames) {
    struct Case {
        const char* name;
        int counter;
        const char* expected;
    };
    const Case cases[] = {
        {"/var/log/trace.txt", 0, "/var/log/trace.txt"},
        {"/var/log/trace.txt", 1, "/var/log/trace1.txt"},
        {"/var/log/trace.txt", 9, "/var/log/trace9.txt"},
        {"/var/log/trace", 3, "/var/log/trace3"},
        {"/var/log.d/trace", 4, "/var/log4.d/trace"},
        {"/var/log/trace.old.txt", 2, "/var/log/trace.old2.txt"},
        {"", 5, "5"},
    };
    for (const auto& c : cases) EXPECT_EQ(talTraceLogFileName(c.name, c.counter), c.expected) << c.name << " " << c.counter;
}

TEST(TraceLog, AppendsAndRotatesThroughTenFiles) {
    TempDir dir;
    const std::string log = dir.file("trace.txt");
    writeFile(log, "kept from before\n");
    writeFile(dir.file("trace1.txt"), "stale\n");
    TAL_SetTraceOn(1);
    useLog(log);

    handleTrace("first\n");
    EXPECT_EQ(readFile(log), "kept from before\nfirst\n");

    // Each full file hands over to the next, which starts empty; after the ninth comes the named
    // file again.
    std::string current = log;
    for (int i = 1; i <= 10; ++i) {
        growPastLimit(current);
        std::string text = "text " + std::to_string(i) + "\n";
        handleTrace("%s", text.c_str());
        current = talTraceLogFileName(log, i % 10);
        EXPECT_EQ(readFile(current), text) << current;
    }
    // Files not written since their turn keep their size.
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("trace5.txt").c_str(), &st), 0);
    EXPECT_GT(st.st_size, TAL_TRACE_ROTATE_SIZE);
}

TEST(TraceLog, NoLogFileStillSendsOnTheChannel) {
    DebugReceiver receiver;
    TAL_SetTraceOn(1);
    useLog("");
    handleTrace("channel only %s", "text");
    const auto& got = receiver.pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "channel only text");
    talOutputMessage(nullptr);  // nothing, no crash
}

TEST(TraceLog, UnwritableLogFileWritesNothingButTheChannelMessage) {
    DebugReceiver receiver;
    TAL_SetTraceOn(1);
    useLog("/nonexistent-folder/trace.txt");
    handleTrace("still sent");
    EXPECT_EQ(receiver.pump().size(), 1u);
}

TEST(TraceLog, ProcessesShareOneLogWithoutEmptyingIt) {
    TempDir dir;
    const std::string log = dir.file("shared.txt");
    TAL_SetTraceOn(1);
    TAL_SetDebugLevel(2);
    useLog(log);
    talHandleTrace(1, "parent one\n");
    ASSERT_EQ(runHelperTest("TraceChild.DISABLED_TraceLine", {{"NORVALE_TEST_TEXT", "child one\n"}}), 0);
    talHandleTrace(1, "parent two\n");
    EXPECT_EQ(readFile(log), "parent one\nchild one\nparent two\n");

    // After this process starts the next file, the child writes there too.
    growPastLimit(log);
    talHandleTrace(1, "parent three\n");
    ASSERT_EQ(runHelperTest("TraceChild.DISABLED_TraceLine", {{"NORVALE_TEST_TEXT", "child two\n"}}), 0);
    EXPECT_EQ(readFile(dir.file("shared1.txt")), "parent three\nchild two\n");
}

TEST(TraceLog, IsTheUsersOwnAndNeverWritesThroughALink) {
    TempDir dir;
    const std::string log = dir.file("trace.txt");
    TAL_SetTraceOn(1);
    useLog(log);
    handleTrace("own file\n");
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link put at the name of the next file: the rotation neither empties nor writes its target.
    const std::string target = dir.file("victim.txt");
    writeFile(target, "must stay\n");
    ASSERT_EQ(::symlink(target.c_str(), dir.file("trace1.txt").c_str()), 0);
    DebugReceiver receiver;
    growPastLimit(log);
    handleTrace("not through the link\n");
    EXPECT_EQ(readFile(target), "must stay\n");
    EXPECT_EQ(receiver.pump().size(), 1u) << "the channel still gets the text";

    // The same for a link at the named file when a process first opens it.
    TempDir other;
    const std::string linked = other.file("linked.txt");
    ASSERT_EQ(::symlink(target.c_str(), linked.c_str()), 0);
    ASSERT_EQ(runHelperTest("TraceChild.DISABLED_TraceLine",
                       {{"NORVALE_TEST_TEXT", "child through a link\n"}, {"NORVALE_TEST_LOG", linked}}),
              0);
    EXPECT_EQ(readFile(target), "must stay\n");
}
