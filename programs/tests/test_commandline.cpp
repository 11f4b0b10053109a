#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "forms/program.h"
#include "testsupport/testsupport.h"

namespace {

struct Program {
    const char* name;
    bool needsClasses;  // refuses to start without the object model's classes
    bool window = true;  // a window program, which runs until it is closed
};

const std::vector<Program>& programs() {
    static const std::vector<Program> all = {
        {"cv_debugwnd", false}, {"cv_flasher", true},       {"cv_qview", true},
        {"lightctl_demo", false}, {"FormsDemo", false}, {"zelkova", true},
        {"nvregsvr", false, false},
    };
    return all;
}

struct Answer {
    int code = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// The modules whose classes the programs use, as an installation registers them.
constexpr const char* kModules[] = {"libtamsyn.so", "libzktalreghelper.so", "libtamsynui.so", "libnorvalezklightctl.so"};

struct Start {
    bool registered = false;  // the modules registered first, as after an installation
    int runSeconds = 0;       // more than 0: a program that keeps running is ended after that long
};

// Runs a program of the build with the arguments, in a registry of its own, headless.
Answer runProgram(const std::string& name, const std::string& args, Start start = {}) {
    const testsupport::TempDir dir;
    const std::string errFile = dir.file("stderr.txt");
    const std::string bin = testsupport::binDir() + "/";
    const std::string env = "env QT_QPA_PLATFORM=offscreen NORVALE_REGISTRY_DIR='" + dir.file("registry") + "' ";
    std::string command;
    if (start.registered)
        for (const char* module : kModules) command += env + "'" + bin + "nvregsvr' '" + bin + module + "' >/dev/null && ";
    if (start.runSeconds > 0) command += "timeout " + std::to_string(start.runSeconds) + " ";
    command += env + "'" + bin + name + "' " + args + " 2>'" + errFile + "' </dev/null";
    Answer a;
    a.code = testsupport::run(command, &a.out);
    a.err = testsupport::readFile(errFile);
    return a;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(ProgramCommandLine, HelpVersionAndUnknownOptionsAnswerTheSameWayEverywhere) {
    const std::regex fourNumbers(R"(\d+\.\d+\.\d+\.\d+)");
    ASSERT_TRUE(std::regex_match(nvforms::ProgramFileVersion(), fourNumbers)) << nvforms::ProgramFileVersion();
    for (const Program& p : programs()) {
        const std::string name = p.name;
        SCOPED_TRACE(name);

        const Answer help = runProgram(name, "--help");
        EXPECT_EQ(help.code, 0);
        EXPECT_EQ(help.out.rfind("Usage: " + name, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << "the help names --version";
        EXPECT_EQ(help.err, "");

        const Answer version = runProgram(name, "--version");
        EXPECT_EQ(version.code, 0);
        EXPECT_EQ(version.out, name + " " + nvforms::ProgramFileVersion() + "\n");
        EXPECT_EQ(version.err, "");

        const Answer unknown = runProgram(name, "--frobnicate");
        EXPECT_EQ(unknown.code, 2);
        EXPECT_EQ(unknown.out, "");
        EXPECT_EQ(firstLine(unknown.err), name + ": unknown option --frobnicate") << unknown.err;
        EXPECT_NE(unknown.err.find("\n" + firstLine(help.out) + "\n"), std::string::npos) << "the usage line follows";
    }
    // The simulator gives the same full version as every program of the tree.
    const Answer camsim = runProgram("camsim", "--version");
    EXPECT_EQ(camsim.code, 0);
    EXPECT_EQ(camsim.out, "camsim " + nvforms::ProgramFileVersion() + "\n");
}

// The flasher's own tokens (one "-", any case) keep their rules: they are not refused, and a token
// that is no option of it is ignored; the demo's options take their values; the registration
// tool's one-letter flags are its own.
TEST(ProgramCommandLine, ProgramsOwnOptionsAreNotRefused) {
    struct Case {
        const char* program;
        const char* args;
        int code;
        const char* errStart;
    };
    const Case cases[] = {
        // without the object model the flasher gets as far as saying what is missing
        {"cv_flasher", "-dokernel -CAM flashcam -quit -whatever", 1, "cv_flasher: class "},
        {"lightctl_demo", "--mask x", 2, "lightctl_demo: cannot read \"--mask\""},
        {"cv_debugwnd", "stray", 2, "cv_debugwnd: unknown argument stray"},
        {"cv_qview", "-h", 0, ""},
        // the registration tool's own flags; without a module it has nothing to do
        {"nvregsvr", "-u -q", 2, "nvregsvr: no module named\nUsage: nvregsvr "},
    };
    for (const Case& c : cases) {
        const Answer a = runProgram(c.program, c.args);
        EXPECT_EQ(a.code, c.code) << c.program << " " << c.args;
        EXPECT_EQ(a.err.rfind(c.errStart, 0), 0u) << c.program << " " << c.args << ": " << a.err;
    }
}

// scripts/run.sh answers --help itself, before it installs or builds anything: its own usage, then
// the simulated camera's options (its build's camsim lists them; this test's build is elsewhere).
TEST(ProgramCommandLine, RunScriptHelpGivesItsOwnUsageThenTheCamerasOptions) {
    std::string out;
    const int code = testsupport::run("'" + testsupport::sourceDir() + "/scripts/run.sh' --help 2>&1", &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out.rfind("Usage: scripts/run.sh [camsim options]\n", 0), 0u) << out;
    EXPECT_EQ(out.find("run.sh: "), std::string::npos) << "nothing installed, built or started: " << out;
    EXPECT_EQ(out.find("the simulated camera did not start"), std::string::npos) << out;
    const std::size_t own = out.find("--rate 0"), camera = out.find("build/bin/camsim --help");
    ASSERT_NE(camera, std::string::npos) << out;
    EXPECT_LT(own, camera) << "the camera's options come last: " << out;
}

// Started without its classes registered, a program says which class is missing and the command
// that registers the module serving it (the object model's coordinator, the first class every one
// of them needs: the object model's module, found beside the program as a build puts it) with the
// registration program beside it (its folder need not be on PATH), and ends with exit code 1.
TEST(ProgramCommandLine, AnEmptyRegistryIsToldWithTheClassAndTheRegistrationCommand) {
    const std::string module = std::filesystem::canonical(testsupport::binDir()).string() + "/libtamsyn.so";
    for (const Program& p : programs()) {
        if (!p.needsClasses) continue;
        SCOPED_TRACE(p.name);
        const Answer a = runProgram(p.name, "");
        EXPECT_EQ(a.code, 1);
        const std::string first = firstLine(a.err);
        EXPECT_EQ(first.rfind(std::string(p.name) + ": class {", 0), 0u) << a.err;
        EXPECT_NE(first.find("is not registered (0x80040154)"), std::string::npos) << a.err;
        EXPECT_NE(first.find("with \"" + std::filesystem::canonical(testsupport::binDir()).string() + "/nvregsvr " +
                             module + "\""),
                  std::string::npos)
            << a.err;
        EXPECT_EQ(a.err.find("Automation error"), std::string::npos) << a.err;
    }
}

// A normal start, with the classes registered, says nothing about files it was never given: an
// empty file name is not opened (Qt would print "QFSFileEngine::open: No file name specified").
TEST(ProgramCommandLine, ANormalStartPrintsNoFileWarnings) {
    for (const Program& p : programs()) {
        if (!p.window) continue;
        SCOPED_TRACE(p.name);
        const Answer a = runProgram(p.name, "", {.registered = true, .runSeconds = 3});
        EXPECT_EQ(a.code, 124) << "still running when ended: " << a.err;
        EXPECT_EQ(a.err.find("QFSFileEngine"), std::string::npos) << a.err;
        EXPECT_EQ(a.err.find("No file name specified"), std::string::npos) << a.err;
    }
}

}  // namespace
