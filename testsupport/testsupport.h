// Helpers shared by the test programs of every module.
#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

using Clock = std::chrono::steady_clock;

// Milliseconds since t.
inline long msSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
private:
    std::string path_;
};

// Folder of the built programs and modules, and of the sources (NORVALE_BIN_DIR and
// NORVALE_SOURCE_DIR override the build's own).
std::string binDir();
std::string sourceDir();

// Runs a shell command; returns its exit status (or -1) and, when out is given, its standard output.
int run(const std::string& command, std::string* out = nullptr);

// True when the program is on the PATH (or is an existing path).
bool haveProgram(const std::string& name);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);

// While it lives, no file this process writes grows past the given size: a write beyond it fails
// (EFBIG), as on a disk that is full (the signal the system also sends for it is ignored). The
// process's limit and its handling of that signal go back as they were when it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return m_active; }

private:
    bool m_active = false;
    unsigned long long m_before = 0;  // the soft limit before
    void (*m_handler)(int) = nullptr;
};

}  // namespace testsupport
