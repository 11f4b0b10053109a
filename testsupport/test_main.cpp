// Test entry point: every test process is a machine of its own, with fresh runtime and
// registry folders, so test cases run in parallel without meeting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {
std::string makeDir(const char* stem) {
    std::string templ = std::string("/tmp/") + stem + "-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return {};
    return buf.data();
}
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A child process started by a test inherits the folders of its parent on purpose
    // (NORVALE_TEST_INHERIT), so two processes of one test share one machine.
    std::string runtime, registry;
    if (!std::getenv("NORVALE_TEST_INHERIT")) {
        runtime = makeDir("norvale-rt");
        registry = makeDir("norvale-reg");
        setenv("NORVALE_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("NORVALE_REGISTRY_DIR", registry.c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    if (!runtime.empty()) std::filesystem::remove_all(runtime, ec);
    if (!registry.empty()) std::filesystem::remove_all(registry, ec);
    return rc;
}
