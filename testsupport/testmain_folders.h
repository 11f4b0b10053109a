// The folders of one test process: fresh runtime and registry folders (and an empty folder of
// serial devices), removed when it ends, so test cases run in parallel without meeting. A child
// process started by a test inherits the folders of its parent on purpose (NORVALE_TEST_INHERIT),
// so two processes of one test share one machine.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class TestFolders {
public:
    TestFolders() {
        if (std::getenv("NORVALE_TEST_INHERIT")) return;
        m_runtime = makeDir("norvale-rt");
        m_registry = makeDir("norvale-reg");
        setenv("NORVALE_RUNTIME_DIR", m_runtime.c_str(), 1);
        setenv("NORVALE_REGISTRY_DIR", m_registry.c_str(), 1);
        // No serial device of the machine becomes a port of a test; a test puts its own here.
        const std::string devices = m_registry + "/dev";
        if (::mkdir(devices.c_str(), 0700) == 0) setenv("NORVALE_SERIAL_DEVICE_DIR", devices.c_str(), 1);
    }
    ~TestFolders() {
        std::error_code ec;
        if (!m_runtime.empty()) std::filesystem::remove_all(m_runtime, ec);
        if (!m_registry.empty()) std::filesystem::remove_all(m_registry, ec);
    }
    TestFolders(const TestFolders&) = delete;
    TestFolders& operator=(const TestFolders&) = delete;

private:
    static std::string makeDir(const char* stem) {
        std::string templ = std::string("/tmp/") + stem + "-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) return {};
        return buf.data();
    }
    std::string m_runtime;
    std::string m_registry;
};

}  // namespace testsupport
