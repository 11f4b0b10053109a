// nvregsvr [-u] <module.so>: registers (or with -u unregisters) an in-process server.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/com/cocreate.h"

int main(int argc, char** argv) {
    bool unregister = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-u" || a == "/u") unregister = true;
        else if (a == "-h" || a == "--help") {
            std::printf("usage: nvregsvr [-u] <module.so>\n");
            return 0;
        } else path = a;
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: nvregsvr [-u] <module.so>\n");
        return 2;
    }
    char resolved[4096];
    if (!realpath(path.c_str(), resolved)) {
        std::fprintf(stderr, "nvregsvr: cannot find %s\n", path.c_str());
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    HRESULT hr = nvcom::callModuleEntry(resolved, entry);
    if (FAILED(hr)) {
        std::fprintf(stderr, "nvregsvr: %s of %s failed: 0x%08X\n", entry, resolved, static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}
