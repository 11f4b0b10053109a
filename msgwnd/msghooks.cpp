#include "msgwnd/msghooks.h"

#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <string>
#include <vector>

#include "platform/nocase.h"
#include "platform/registry/registry.h"

namespace zkmsgwnd {

namespace {

using MsgHookCallback = void (*)(const char*, uint32_t);
using SetMsgHook = void (*)(MsgHookCallback);

constexpr const char* kHookKey = "SOFTWARE\\Norvale\\TIMsgWnd\\MsgHooks";
constexpr DWORD kNameRoom = 256;  // a subkey name of up to 255 characters

// Recursive: a module may call the callback while it is being told of it.
std::recursive_mutex& hookLock() {
    static auto* lock = new std::recursive_mutex;  // outlives every control, also at exit
    return *lock;
}
HookSink* g_owner = nullptr;

std::vector<std::string> loadedModulePaths() {
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
            return 0;
        },
        &paths);
    return paths;
}

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Calls TISetMsgHook of the loaded module whose file name is name; a module that is not loaded
// stays so (RTLD_NOLOAD), one without the export is skipped.
void tellModule(const std::string& name, const std::vector<std::string>& loaded, MsgHookCallback callback) {
    for (const std::string& path : loaded) {
        if (!nvtext::equalsNoCase(fileNameOf(path), name)) continue;
        void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (!handle) continue;
        if (auto set = reinterpret_cast<SetMsgHook>(::dlsym(handle, "TISetMsgHook"))) set(callback);
        ::dlclose(handle);  // drops the reference the look-up added
        return;
    }
}

void tellModules(MsgHookCallback callback) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kHookKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    const std::vector<std::string> loaded = loadedModulePaths();
    for (DWORD index = 0;; ++index) {
        char name[kNameRoom] = {};
        DWORD size = kNameRoom;
        if (RegEnumKeyEx(key, index, name, &size) != ERROR_SUCCESS) break;
        tellModule(name, loaded, callback);
    }
    RegCloseKey(key);
}

}  // namespace

void applyHookOwnership(HookSink* sink, bool allow) {
    std::lock_guard<std::recursive_mutex> g(hookLock());
    if (allow) {
        if (g_owner) return;
        g_owner = sink;
    } else {
        if (g_owner != sink) return;
        g_owner = nullptr;
    }
    tellModules(allow ? &zkMsgHookCallback : nullptr);
}

HookSink* hookOwner() {
    std::lock_guard<std::recursive_mutex> g(hookLock());
    return g_owner;
}

extern "C" void zkMsgHookCallback(const char* text, uint32_t colour) {
    std::lock_guard<std::recursive_mutex> g(hookLock());
    if (g_owner) g_owner->addFromHook(text ? text : "", colour);
}

}  // namespace zkmsgwnd
