// What the report stream benchmarks share: a machine of their own (runtime folder and registry
// in fresh temporary folders, a free discovery port), the camera simulator streaming cycle
// reports with 640 x 480 images as fast as the link takes them from a process of its own, the
// object model's server module loaded with the process's event window, and the median round.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/cocreate.h"
#include "sim/camsim.h"
#include "tamsyn/IDvCoordinator.h"
#include "testsupport/privatenet.h"

namespace reportbench {

inline std::string tempDir(const char* stem) {
    std::string t = std::string("/tmp/") + stem + "-XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    return ::mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// The runtime folder and registry of this process, in temporary folders removed at the end, so
// nothing of the user's is touched.
class PrivateMachine {
public:
    explicit PrivateMachine(const std::string& name)
        : m_runtime(tempDir((name + "-rt").c_str())), m_registry(tempDir((name + "-reg").c_str())) {
        ::setenv("NORVALE_RUNTIME_DIR", m_runtime.c_str(), 1);
        ::setenv("NORVALE_REGISTRY_DIR", m_registry.c_str(), 1);
        testsupport::useFreeDiscoveryPort();
    }
    ~PrivateMachine() {
        const std::string cleanup = "rm -rf '" + m_runtime + "' '" + m_registry + "'";
        (void)!std::system(cleanup.c_str());
    }
    PrivateMachine(const PrivateMachine&) = delete;
    PrivateMachine& operator=(const PrivateMachine&) = delete;

private:
    std::string m_runtime;
    std::string m_registry;
};

// A camera at address streaming reports with 640 x 480 images, as fast as the link takes them,
// on the report port alone.
inline camsim::CameraConfig streamingCamera(const std::string& address) {
    camsim::CameraConfig cfg;
    cfg.address = address;
    cfg.commandPort = cfg.imagePort = -1;
    cfg.udp = false;
    cfg.reportRate = -1;
    cfg.record = camsim::sampleRecord(camsim::kVerifyNone, 640, 480);
    return cfg;
}

// The bytes of one report of cfg on the wire.
inline size_t reportBytes(const camsim::CameraConfig& cfg) { return camsim::encodeStream(cfg.record, cfg.wire).size(); }

// The camera process (started before any thread of this one): streams until stopCamera.
struct CameraProcess {
    pid_t pid = -1;
    int stopFd = -1;
};

inline CameraProcess startCamera(const camsim::CameraConfig& cfg, const char* who) {
    int ready[2], stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(stop[1]);
        camsim::Camera cam(cfg);
        std::string err;
        char ok = cam.start(&err) ? 1 : 0;
        if (!ok) std::fprintf(stderr, "%s: camera: %s\n", who, err.c_str());
        (void)!::write(ready[1], &ok, 1);
        char c;
        while (::read(stop[0], &c, 1) > 0) {
        }
        cam.stop();
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    char ok = 0;
    const bool started = ::read(ready[0], &ok, 1) == 1 && ok;
    ::close(ready[0]);
    if (!started) {
        ::close(stop[1]);
        ::waitpid(pid, nullptr, 0);
        return {};
    }
    return {pid, stop[1]};
}

// Closes the camera's pipe and waits for it (unless it is known to have ended: pid -1).
inline void stopCamera(const CameraProcess& camera) {
    if (camera.stopFd >= 0) ::close(camera.stopFd);
    if (camera.pid > 0) ::waitpid(camera.pid, nullptr, 0);
}

// The folder this program was started from (where the build puts the server modules too).
inline std::string programFolder() {
    char self[4096] = {};
    const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string exe(self, len > 0 ? size_t(len) : 0);
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

// Registers the object model's server module beside the program and makes the process's event
// window; false (with a message) when either fails.
inline bool loadObjectModel(const std::string& programFolder, nvcom::ComPtr<IDvCoordinator>* coordinator,
                            const char* who) {
    const std::string module = programFolder + "/libtamsyn.so";
    if (SUCCEEDED(nvcom::callModuleEntry(module, "DllRegisterServer")) &&
        SUCCEEDED(nvcom::createByClsid(CLSID_DvCoordinator, coordinator)))
        return true;
    std::fprintf(stderr, "%s: cannot load %s\n", who, module.c_str());
    return false;
}

// The round of median rate (rounds alternate between the ways compared, so a busy moment of the
// machine meets both).
template <class Sample>
Sample median(std::vector<Sample> v) {
    std::sort(v.begin(), v.end(), [](const Sample& a, const Sample& b) { return a.rate() < b.rate(); });
    return v[v.size() / 2];
}

}  // namespace reportbench
