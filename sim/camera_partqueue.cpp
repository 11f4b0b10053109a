// The part queue: the records the camera kept for later upload. "PARTQREQ [code]" sends them and
// empties the queue, "PARTQCLEAR" empties it; both change the camera and need control by the link.
#include "sim/camera_internal.h"

#include "platform/nocase.h"

#include <cstdlib>

namespace camsim {

std::vector<CycleRecord> samplePartQueue(int count, int32_t verifyType, int32_t width, int32_t height) {
    std::vector<CycleRecord> queue;
    for (int i = 1; i <= count; ++i) {
        CycleRecord r = sampleRecord(verifyType, width, height);
        r.CountCycle = i;
        r.CountTrigger = i;
        if (width > 0 && height > 0) r.setPatternImage(width, height, uint32_t(i));  // each one its own picture
        queue.push_back(std::move(r));
    }
    return queue;
}

void Camera::setPartQueue(std::vector<CycleRecord> queue) {
    std::lock_guard<std::mutex> lk(m_mu);
    m_partQueue = std::move(queue);
}

size_t Camera::partQueueSize() const {
    std::lock_guard<std::mutex> lk(m_mu);
    return m_partQueue.size();
}

bool Camera::handlePartQueue(CommandConn& c, const std::string& word, const std::vector<std::string>& args) {
    const std::string w = nvtext::toUpperAscii(word);
    if (w != "PARTQREQ" && w != "PARTQCLEAR") return false;
    if (!hasControl(c) || (w == "PARTQCLEAR" && !args.empty())) {
        reply(c, "!" + word + " ERROR");
        return true;
    }
    std::vector<CycleRecord> queue;
    int imageCode;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        queue.swap(m_partQueue);
        imageCode = args.empty() ? m_cfg.serialImageCode : std::atoi(args[0].c_str());
    }
    notifyChange();
    reply(c, "!" + word + " OK");
    if (w == "PARTQREQ") sendDataReport(c, queue, imageCode, true, true);
    return true;
}

}  // namespace camsim
