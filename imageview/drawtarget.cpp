#include "imageview/drawtarget.h"

#include <mutex>
#include <unordered_map>

namespace tamsynui {

namespace {

struct TargetTable {
    std::mutex lock;
    LONG_PTR next = 0x20000;
    std::unordered_map<LONG_PTR, TargetState> targets;
};

TargetTable& table() {
    static TargetTable t;
    return t;
}

}  // namespace

DrawTarget::DrawTarget(QPainter* painter) {
    TargetTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    m_handle = t.next++;
    t.targets[m_handle].painter = painter;
}

DrawTarget::~DrawTarget() {
    TargetTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    t.targets.erase(m_handle);
}

TargetState* findTarget(LONG_PTR handle) {
    if (handle == 0) return nullptr;
    TargetTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.targets.find(handle);
    // Entries are only erased by their own paint on this thread, so the address stays good for
    // the caller's drawing call.
    return it == t.targets.end() ? nullptr : &it->second;
}

}  // namespace tamsynui
