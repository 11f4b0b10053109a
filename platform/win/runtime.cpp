#include "platform/win/runtime.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace nvrt {
namespace {

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

std::string homeDir() {
    std::string h = envOr("HOME");
    if (!h.empty()) return h;
    if (passwd* pw = getpwuid(getuid())) return pw->pw_dir;
    return "/tmp";
}

// mkdir -p with mode 0700 for what it creates.
void makeDirs(const std::string& path) {
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (!cur.empty()) ::mkdir(cur.c_str(), 0700);
    }
}

}  // namespace

std::string RuntimeDir() {
    std::string dir = envOr("NORVALE_RUNTIME_DIR");
    if (dir.empty()) {
        std::string xdg = envOr("XDG_RUNTIME_DIR");
        dir = xdg.empty() ? "/tmp/norvale-" + std::to_string(getuid()) : xdg + "/norvale";
    }
    makeDirs(dir);
    return dir;
}

std::string RegistryDir() {
    std::string dir = envOr("NORVALE_REGISTRY_DIR");
    if (dir.empty()) {
        std::string xdg = envOr("XDG_CONFIG_HOME");
        dir = (xdg.empty() ? homeDir() + "/.config" : xdg) + "/norvale";
    }
    makeDirs(dir);
    return dir;
}

std::string RuntimeSubdir(const std::string& sub) {
    std::string dir = RuntimeDir() + "/" + sub;
    makeDirs(dir);
    return dir;
}

DWORD GetTickCount() {
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace nvrt
