/*
 * Wraps POSIX and stream calls for tests: scratch folders, shell commands, whole-file access and a
 * temporary cap on file size. TempDir and FileSizeLimit undo their effect in their destructors, so
 * scope decides how long it lasts. A failed mkdtemp throws, while run reports trouble as -1 and
 * haveProgram builds on its exit status.
 */
#include "testsupport/testsupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

namespace testsupport {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/norvale-test-XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable, terminated buffer.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal without throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string binDir() {
    const char* d = std::getenv("NORVALE_BIN_DIR");
    return d && *d ? d : NORVALE_DEFAULT_BIN_DIR;
}

std::string sourceDir() {
    const char* d = std::getenv("NORVALE_SOURCE_DIR");
    return d && *d ? d : NORVALE_DEFAULT_SOURCE_DIR;
}

int run(const std::string& command, std::string* out) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::string data;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) data.append(buf, n);
    int status = pclose(p);
    if (out) *out = data;
    if (status == -1) return -1;
    // The wait status is not the exit code: exit 3 yields 3, a shell killed by a signal yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveProgram(const std::string& name) {
    return run("command -v '" + name + "' >/dev/null 2>&1") == 0;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

FileSizeLimit::FileSizeLimit(long bytes) {
    rlimit now{};
    if (::getrlimit(RLIMIT_FSIZE, &now) != 0) return;
    m_before = now.rlim_cur;
    // Ignored before the limit drops, since the signal's default action ends the process.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = now;
    // Only the soft limit moves; an unprivileged process could not raise a lowered hard limit
    // again.
    limited.rlim_cur = static_cast<rlim_t>(bytes);
    m_active = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    rlimit now{};
    if (::getrlimit(RLIMIT_FSIZE, &now) == 0) {
        now.rlim_cur = static_cast<rlim_t>(m_before);
        ::setrlimit(RLIMIT_FSIZE, &now);
    }
    std::signal(SIGXFSZ, m_handler == SIG_ERR ? SIG_DFL : m_handler);
}

}  // namespace testsupport
