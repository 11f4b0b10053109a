// Global atoms: process-wide, reference-counted texts of at most 255 characters that compare
// without regard to case (ASCII and the Latin-1 letters, since camera text is 8-bit).
//
// A text that travels with a message is added exactly (addExactAtom): it shares an atom only with
// the same spelling, so "Hello World" and "HELLO WORLD" in flight at once each keep theirs.
// GlobalAddAtom still finds any atom of the same folded text, preferring the same spelling.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "platform/nocase.h"
#include "platform/win/msgstate.h"

namespace nvrt::detail {

namespace {

constexpr unsigned kFirstAtom = 0xC000;
constexpr unsigned kAtomCount = 0x10000 - kFirstAtom;

// Called with the table locked. A new atom for text, indexed by its folded key and its exact
// name; 0 when the table is full.
ATOM makeAtomLocked(AtomTable& t, const std::string& text, const std::string& key) {
    if (t.m_byId.size() >= kAtomCount) return 0;
    unsigned id = t.m_next;
    for (unsigned i = 0; i < kAtomCount; ++i) {
        if (!t.m_byId.count(static_cast<ATOM>(id))) break;
        id = id == 0xFFFF ? kFirstAtom : id + 1;
    }
    t.m_next = id == 0xFFFF ? kFirstAtom : id + 1;
    const auto atom = static_cast<ATOM>(id);
    t.m_byId[atom] = AtomEntry{text, key, 1};
    t.m_byKey.emplace(key, atom);
    t.m_byName[text] = atom;
    return atom;
}

// Called with the table locked: one more reference, or 0 when the count is at its end.
ATOM addRefLocked(AtomTable& t, ATOM atom) {
    AtomEntry& e = t.m_byId[atom];
    if (e.refs == INT_MAX) return 0;
    ++e.refs;
    return atom;
}

bool validText(const char* text, size_t* len) {
    if (!text) return false;
    *len = ::strnlen(text, kMaxAtomText + 1);
    return *len != 0 && *len <= kMaxAtomText;
}

}  // namespace

ATOM addExactAtom(const std::string& text) {
    size_t len = 0;
    if (!validText(text.c_str(), &len) || len != text.size()) return 0;
    AtomTable& t = S().m_atoms;
    std::lock_guard lk(t.m_lock);
    auto n = t.m_byName.find(text);
    if (n != t.m_byName.end()) return addRefLocked(t, n->second);
    return makeAtomLocked(t, text, nvtext::toUpperLatin1(text));
}

}  // namespace nvrt::detail

using nvrt::detail::AtomTable;
using nvrt::detail::S;

ATOM GlobalAddAtom(const char* text) {
    size_t len = 0;
    if (!nvrt::detail::validText(text, &len)) return 0;
    const std::string name(text, len);
    const std::string key = nvtext::toUpperLatin1(name);
    AtomTable& t = S().m_atoms;
    std::lock_guard lk(t.m_lock);
    auto exact = t.m_byName.find(name);
    if (exact != t.m_byName.end()) return nvrt::detail::addRefLocked(t, exact->second);
    auto folded = t.m_byKey.find(key);
    if (folded != t.m_byKey.end()) return nvrt::detail::addRefLocked(t, folded->second);
    return nvrt::detail::makeAtomLocked(t, name, key);
}

ATOM GlobalDeleteAtom(ATOM atom) {
    AtomTable& t = S().m_atoms;
    std::lock_guard lk(t.m_lock);
    auto it = t.m_byId.find(atom);
    if (it == t.m_byId.end()) return atom;
    if (--it->second.refs == 0) {
        auto [first, last] = t.m_byKey.equal_range(it->second.key);
        for (auto k = first; k != last; ++k)
            if (k->second == atom) {
                t.m_byKey.erase(k);
                break;
            }
        t.m_byName.erase(it->second.name);
        t.m_byId.erase(it);
    }
    return 0;
}

UINT GlobalGetAtomName(ATOM atom, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    AtomTable& t = S().m_atoms;
    std::lock_guard lk(t.m_lock);
    auto it = t.m_byId.find(atom);
    if (it == t.m_byId.end()) {
        buffer[0] = '\0';
        return 0;
    }
    const size_t n = std::min(it->second.name.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, it->second.name.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

int GlobalAtomRefCount(ATOM atom) {
    AtomTable& t = S().m_atoms;
    std::lock_guard lk(t.m_lock);
    auto it = t.m_byId.find(atom);
    return it == t.m_byId.end() ? 0 : it->second.refs;
}
