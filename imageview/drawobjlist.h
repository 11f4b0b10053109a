// The image view's drawing objects: keyed entries in the order added, drawn in that order through
// the view's drawing context, and the hit test that finds a handle or an object under a point.
#pragma once
#include <string>
#include <vector>

#include "imageview/IDvDC.h"
#include "imageview/IDvDrawObj.h"
#include "platform/com/comptr.h"

namespace tamsynui {

constexpr int kHitNone = -1;
constexpr int kHitInside = -2;
constexpr double kHandleReach = 5;  // screen pixels either side of a handle

class DrawObjList {
public:
    // Appends an entry; it holds no object when obj does not answer IDvDrawObj.
    void Add(IUnknown* obj, std::string key);
    // Removes the first entry with exactly this key; false when none has it. No object is active after.
    bool Remove(const std::string& key);
    void Clear();

    // Draws every object, then its handles, on the target numbered hdc at the view scale.
    void DrawAll(IDvDC* dc, LONG_PTR hdc, double scale) const;

    // The hit at a client point: a handle index, kHitInside or kHitNone. A handle of a later object
    // overrides an earlier hit; an inside test is made only while nothing is hit. The object hit
    // becomes the active one; a miss leaves the active one as it was.
    int HitTest(IDvDC* dc, double mx, double my);
    IDvDrawHandles* active() const { return m_active.get(); }

    size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        std::string key;
        nvcom::ComPtr<IDvDrawObj> obj;
    };
    std::vector<Entry> m_entries;
    nvcom::ComPtr<IDvDrawHandles> m_active;
};

}  // namespace tamsynui
