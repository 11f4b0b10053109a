/*
 * Keeps keyed drawing objects, paints them through a shared drawing context and finds which one
 * lies under a point. Objects are held as IDvDrawObj and asked for IDvDrawHandles at each use, so
 * one without handles is drawn but cannot be hit. A hit stores the object as active, with its own
 * reference, until another hit, Remove or Clear replaces or drops it.
 */
#include "imageview/drawobjlist.h"

namespace tamsynui {

namespace {

nvcom::ComPtr<IDvDrawHandles> handlesOf(IDvDrawObj* obj) {
    nvcom::ComPtr<IDvDrawHandles> h;
    if (obj) obj->QueryInterface(IDvDrawHandles::IID_, h.putVoid());
    return h;
}

// A failed call or a negative count becomes 0, so the callers' loops simply do not run.
LONG handleCount(IDvDrawHandles* h) {
    LONG n = 0;
    if (FAILED(h->get_NumHandles(&n)) || n < 0) return 0;
    return n;
}

}  // namespace

void DrawObjList::Add(IUnknown* obj, std::string key) {
    Entry e{std::move(key), {}};
    if (obj) obj->QueryInterface(IDvDrawObj::IID_, e.obj.putVoid());
    m_entries.push_back(std::move(e));
}

bool DrawObjList::Remove(const std::string& key) {
    // Reset before the search, so even a key that matches nothing ends the active object.
    m_active.reset();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->key == key) {
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

void DrawObjList::Clear() {
    m_active.reset();
    m_entries.clear();
}

void DrawObjList::DrawAll(IDvDC* dc, LONG_PTR hdc, double scale) const {
    if (!dc) return;
    // An object may change the list from inside its calls: draw from a copy.
    const std::vector<Entry> entries = m_entries;
    for (const Entry& e : entries) {
        if (!e.obj) continue;
        // Set again for every object, since a Draw call may have changed the context's scale or
        // offsets.
        dc->put_hDC(hdc);
        dc->put_Scale(scale);
        dc->put_XOffset(0);
        dc->put_YOffset(0);
        e.obj->Draw(dc);
        if (nvcom::ComPtr<IDvDrawHandles> h = handlesOf(e.obj.get())) {
            const LONG n = handleCount(h.get());
            for (LONG i = 0; i < n; ++i) h->DrawHandle(dc, i);
        }
        // Handle 0 names no target, so an object that kept dc cannot draw through it later.
        dc->put_hDC(0);
    }
}

// Neither scale nor offsets are set here; both conversions use what dc already holds.
int DrawObjList::HitTest(IDvDC* dc, double mx, double my) {
    int result = kHitNone;
    if (!dc) return result;
    const std::vector<Entry> entries = m_entries;
    for (const Entry& e : entries) {
        nvcom::ComPtr<IDvDrawHandles> h = handlesOf(e.obj.get());
        if (!h) continue;
        const LONG n = handleCount(h.get());
        for (LONG i = 0; i < n; ++i) {
            double hx = 0, hy = 0;
            LONG flags = 0;
            if (FAILED(h->GetHandle(i, &hx, &hy, &flags))) continue;
            dc->PixelToScreen(&hx, &hy);
            // The reach is in screen pixels and includes its ends: a handle at x 100 is hit from
            // 95 to 105 at any zoom.
            if (hx - kHandleReach <= mx && mx <= hx + kHandleReach && hy - kHandleReach <= my &&
                my <= hy + kHandleReach) {
                result = static_cast<int>(i);
                m_active = h;
                break;
            }
        }
        if (result == kHitNone) {
            double px = mx, py = my;
            dc->ScreenToPixel(&px, &py);
            VARIANT_BOOL inside = VARIANT_FALSE;
            if (SUCCEEDED(h->PointIsInside(px, py, &inside)) && inside == VARIANT_TRUE) {
                m_active = h;
                result = kHitInside;
            }
        }
    }
    return result;
}

}  // namespace tamsynui
