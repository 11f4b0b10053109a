// nvregsvr [-u] [-q] <module.so>...: registers (or with -u unregisters) in-process servers, and
// says for each module what it did and in which registry folder. --help and --version answer as
// every program of the suite does; an option it does not know is refused with the usage (exit 2).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/version/fileversion.h"
#include "platform/win/runtime.h"

namespace {

const char* kUsage =
    "Usage: nvregsvr [-u] [-q] <module.so>...\n"
    "Registers each in-process server module (with -u: removes its registration) in the registry\n"
    "folder ($NORVALE_REGISTRY_DIR, else $XDG_CONFIG_HOME/norvale, else ~/.config/norvale).\n"
    "  -u         unregister\n"
    "  -q         print nothing but errors\n"
    "  --help     print this text and exit\n"
    "  --version  print the program's version and exit\n";

// A command line the program cannot run: what is wrong, then the usage, on standard error.
int refuse(const std::string& what) {
    std::fprintf(stderr, "nvregsvr: %s\n%s", what.c_str(), kUsage);
    return 2;
}

// Registers or unregisters one module; false (and a message) when it failed.
bool perform(const std::string& path, bool unregister, bool quiet) {
    char resolved[4096];
    if (!realpath(path.c_str(), resolved)) {
        std::fprintf(stderr, "nvregsvr: cannot find %s\n", path.c_str());
        return false;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    HRESULT hr = nvcom::callModuleEntry(resolved, entry);
    if (FAILED(hr)) {
        const char* why = hr == CO_E_DLLNOTFOUND ? dlerror() : nullptr;
        std::fprintf(stderr, "nvregsvr: %s of %s failed: 0x%08X%s%s\n", entry, resolved, static_cast<unsigned>(hr),
                     why ? ": " : "", why ? why : "");
        return false;
    }
    if (!quiet) {
        const std::string folder = nvrt::RegistryDir();
        if (unregister) std::printf("nvregsvr: removed %s from the registry in %s\n", resolved, folder.c_str());
        else std::printf("nvregsvr: registered %s in the registry in %s\n", resolved, folder.c_str());
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false, quiet = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::string version, withBuild, type, subtype;
            nvversion::GetFileVersionString("/proc/self/exe", version, withBuild, type, subtype);
            std::printf("nvregsvr %s\n", version.c_str());
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-u" || a == "/u") unregister = true;
        else if (a == "-q" || a == "/s") quiet = true;
        else if (a.size() > 1 && a[0] == '-') return refuse("unknown option " + a);
        else paths.push_back(a);
    }
    if (paths.empty()) return refuse("no module named");
    bool ok = true;
    for (const std::string& p : paths) ok = perform(p, unregister, quiet) && ok;
    return ok ? 0 : 1;
}
