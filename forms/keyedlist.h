// The keyed, 1-based collections of the common controls (toolbar buttons and their menu entries,
// tabs, list images): an element is found by its position or by its key.
#pragma once
#include <memory>
#include <utility>
#include <vector>

#include <QString>

namespace nvforms {

// A position (1-based) or a key, as the collections' Item, Remove and a button's Image take it.
// Keys compare exactly (case-sensitive); an empty key names nothing.
struct KeyOrIndex {
    KeyOrIndex() = default;
    KeyOrIndex(int index) : m_index(index) {}
    KeyOrIndex(const QString& key) : m_key(key), m_isKey(true) {}
    KeyOrIndex(const char* key) : m_key(QString::fromLatin1(key)), m_isKey(true) {}

    bool isKey() const { return m_isKey; }
    const QString& key() const { return m_key; }
    int index() const { return m_index; }
    // Nothing named: index 0 or an empty key.
    bool isNone() const { return m_isKey ? m_key.isEmpty() : m_index == 0; }
    bool operator==(const KeyOrIndex& o) const {
        return m_isKey == o.m_isKey && (m_isKey ? m_key == o.m_key : m_index == o.m_index);
    }

private:
    int m_index = 0;
    QString m_key;
    bool m_isKey = false;
};

// The elements of one collection, owned here. T has members `Key()` and `setIndex(int)`.
// Add refuses a key already present and a position outside 1..Count+1 (null result). A pointer
// to an element stays valid until that element is removed or the collection cleared.
template <class T>
class KeyedList {
public:
    int Count() const { return static_cast<int>(m_items.size()); }

    // position 0 appends. The new element is built by make() and keeps the key it was made with.
    template <class Make>
    T* add(int position, const QString& key, Make make) {
        if (position == 0) position = Count() + 1;
        if (position < 1 || position > Count() + 1) return nullptr;
        if (!key.isEmpty() && find(key) >= 0) return nullptr;
        auto it = m_items.insert(m_items.begin() + (position - 1), make());
        renumber();
        return it->get();
    }

    // The 0-based slot of what which names, or -1.
    int slotOf(const KeyOrIndex& which) const {
        if (which.isKey()) return which.key().isEmpty() ? -1 : find(which.key());
        return which.index() >= 1 && which.index() <= Count() ? which.index() - 1 : -1;
    }
    T* item(const KeyOrIndex& which) const {
        const int slot = slotOf(which);
        return slot < 0 ? nullptr : m_items[static_cast<size_t>(slot)].get();
    }
    T* at(int slot) const { return m_items[static_cast<size_t>(slot)].get(); }

    // Takes the element out (the caller decides when it dies); null when which names nothing.
    std::unique_ptr<T> take(const KeyOrIndex& which) {
        const int slot = slotOf(which);
        if (slot < 0) return nullptr;
        std::unique_ptr<T> out = std::move(m_items[static_cast<size_t>(slot)]);
        m_items.erase(m_items.begin() + slot);
        renumber();
        return out;
    }
    void clear() { m_items.clear(); }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    int find(const QString& key) const {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i]->Key() == key) return static_cast<int>(i);
        return -1;
    }
    void renumber() {
        for (size_t i = 0; i < m_items.size(); ++i) m_items[i]->setIndex(static_cast<int>(i) + 1);
    }

    std::vector<std::unique_ptr<T>> m_items;
};

}  // namespace nvforms
