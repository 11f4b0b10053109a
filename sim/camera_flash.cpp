// The flash update as the camera plays it: "FLASHUPDATE" starts it over the firmware files in the
// "bin" drive, "FLASHUPDATE ?" reports its state, "RESET HARD" reboots the camera.
//
// A simulated firmware file starts with the line "SIMFW REG|KERNEL|BOOT <version>". The files are
// flashed in the order registry, kernel, bootloader, each through its read-to-memory and writing
// states; a file of any other form fails its read-to-memory state (an unknown kind counts as a
// registry file). The states advance with the queries, not with time, so a test on a stepped
// clock sees every one of them.
#include "sim/camera_internal.h"

#include "platform/nocase.h"

#include <algorithm>

namespace camsim {

namespace {

const char* const kToMemory[3] = {"EFU_REGTOMEM", "EFU_VXWTOMEM", "EFU_BTLTOMEM"};
const char* const kWriting[3] = {"EFU_REGWRITING", "EFU_VXWWRITING", "EFU_BTLWRITING"};
constexpr int kKernelSlot = 1;
const char kBinFolder[] = "/bind0/";

struct FirmwareFile {
    int slot = 0;  // 0 registry, 1 kernel, 2 bootloader
    std::string version;
    bool good = false;
};

FirmwareFile firmwareOf(const std::vector<uint8_t>& bytes) {
    std::string head(bytes.begin(), bytes.begin() + long(std::min<size_t>(bytes.size(), 256)));
    head = head.substr(0, head.find_first_of("\r\n"));
    std::vector<std::string> words;
    size_t i = 0;
    while (i < head.size()) {
        const size_t j = std::min(head.find(' ', i), head.size());
        if (j > i) words.push_back(head.substr(i, j - i));
        i = j + 1;
    }
    FirmwareFile f;
    if (words.size() < 2 || words[0] != "SIMFW") return f;
    const char* const kinds[3] = {"REG", "KERNEL", "BOOT"};
    for (int k = 0; k < 3; ++k)
        if (words[1] == kinds[k]) f.slot = k;
    f.good = words.size() == 3 && words[1] == kinds[f.slot];
    if (f.good) f.version = words[2];
    return f;
}

}  // namespace

std::string sampleKernelFile(const std::string& version) {
    return "SIMFW KERNEL " + version +
           "\r\nA simulated camera's kernel. The flash update reads the line above: the kind of file and the\r\n"
           "version the camera runs after it restarts.\r\n";
}

bool Camera::handleFlash(CommandConn& c, const std::string& word, const std::string& rest) {
    const std::string w = nvtext::toUpperAscii(word);
    if (w == "RESET" && nvtext::toUpperAscii(rest) == "HARD") {
        resetHard(c, word);
        return true;
    }
    if (w != "FLASHUPDATE") return false;
    if (rest.empty()) startFlash(c, word);
    else if (rest == "?") answerFlashQuery(c, word);
    else reply(c, "!" + word + " ERROR");
    return true;
}

// Needs control by this link, the camera offline and files in the "bin" drive.
void Camera::startFlash(CommandConn& c, const std::string& word) {
    bool ok = hasControl(c);
    {
        std::lock_guard<std::mutex> lk(m_mu);
        std::vector<std::pair<int, FirmwareFile>> files;  // slot, file; in path order within a slot
        for (const auto& [path, bytes] : m_files)
            if (path.rfind(kBinFolder, 0) == 0) {
                FirmwareFile f = firmwareOf(bytes);
                files.emplace_back(f.slot, f);
            }
        std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        ok = ok && m_cfg.onlineStatus == 0 && !files.empty();
        if (ok) {
            m_flashStates.clear();
            m_flashVersions.clear();
            // false once the update has failed
            auto push = [&](const std::string& state, const std::string& version) {
                m_flashStates.push_back(state);
                m_flashVersions.push_back(version);
                if (state != m_cfg.flashErrorAt) return true;
                m_flashStates.push_back("EFU_ERROR");
                m_flashVersions.emplace_back();
                return false;
            };
            bool going = push("EFU_INIT", "") && (m_cfg.flashExtraState.empty() || push(m_cfg.flashExtraState, ""));
            for (size_t i = 0; going && i < files.size(); ++i) {
                const FirmwareFile& f = files[i].second;
                going = push(kToMemory[f.slot], "");
                if (going && !f.good) {
                    push("EFU_ERROR", "");
                    going = false;
                }
                going = going && push(kWriting[f.slot], f.slot == kKernelSlot ? f.version : "");
            }
            if (going) push("EFU_OK", "");
            m_flashIndex = 0;
            m_flashReports = 0;
        }
    }
    reply(c, "!" + word + (ok ? " OK" : " ERROR"));
}

// The state line first, then the acknowledgement. A state is answered pollsPerState times; a
// writing state that is left for anything but EFU_ERROR has written its file.
void Camera::answerFlashQuery(CommandConn& c, const std::string& word) {
    std::string state;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        if (!m_flashStates.empty()) {
            state = m_flashStates[m_flashIndex];
            const bool stalled = !m_cfg.flashStallAt.empty() && state == m_cfg.flashStallAt;
            if (++m_flashReports >= std::max(1, m_cfg.pollsPerState) && !stalled &&
                m_flashIndex + 1 < m_flashStates.size()) {
                if (m_flashStates[m_flashIndex + 1] != "EFU_ERROR" && !m_flashVersions[m_flashIndex].empty())
                    m_flashedVersion = m_flashVersions[m_flashIndex];
                ++m_flashIndex;
                m_flashReports = 0;
            }
        }
    }
    if (state.empty()) return reply(c, "!" + word + " ERROR");  // no update since the camera started
    reply(c, state + "\r\n!" + word + " OK");
}

// Acknowledged, then every link dropped; the camera is away for rebootMs. It stops listening
// before it acknowledges, so a client that read the acknowledgement finds it gone.
void Camera::resetHard(CommandConn& c, const std::string& word) {
    if (m_cfg.resetIgnored) {
        reply(c, "!" + word + " OK");
        std::lock_guard<std::mutex> lk(m_mu);
        ++m_resets;
        return;
    }
    m_listenersDown = true;
    waitFor([&] { return listenersOpen(false); }, 2000);
    reply(c, "!" + word + " OK");
    {
        std::lock_guard<std::mutex> lk(m_mu);
        ++m_resets;
        m_rebooting = true;
        m_down = true;
    }
    for (Link link : {Link::Command, Link::Report, Link::Image, Link::Ftp}) dropConnections(link);
    std::lock_guard<std::mutex> lk(m_mu);
    spawn([this] { rebootLoop(); });
}

// Back after rebootMs: online, nobody in control, the drives gone, the flashed kernel running.
void Camera::rebootLoop() {
    int ms;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        ms = m_cfg.rebootMs;
    }
    const auto until = Clock::now() + milliseconds(std::max(ms, 0));
    while (!m_stop && (ms < 0 || Clock::now() < until)) std::this_thread::sleep_for(milliseconds(10));
    if (m_stop) return;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        m_cfg.onlineStatus = 1;
        m_controller.clear();
        for (const auto& drive : m_drives) emptyDrive(drive.first);
        emptyDrive("bin");
        emptyDrive("files");
        m_drives.clear();
        if (!m_flashedVersion.empty()) m_cfg.version = m_flashedVersion;
        m_flashedVersion.clear();  // the final state of the update holds until the next one
    }
    // Up before it listens again, so the first command of a client that finds it back is
    // answered; rebooting() holds until it listens, so a client that waits for it is not refused.
    m_down = false;
    m_listenersDown = false;
    waitFor([&] { return m_stop || listenersOpen(true); }, 2000);
    m_rebooting = false;
    m_announceRequest = true;
    notifyChange();
}

bool Camera::listenersOpen(bool open) const {
    for (auto& l : m_listeners)
        if (l && !l->refuse && (l->fd >= 0) != open) return false;
    return true;
}

std::string Camera::flashState() const {
    std::lock_guard<std::mutex> lk(m_mu);
    return m_flashStates.empty() ? std::string() : m_flashStates[m_flashIndex];
}

int Camera::resets() const {
    std::lock_guard<std::mutex> lk(m_mu);
    return m_resets;
}

}  // namespace camsim
