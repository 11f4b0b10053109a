#include "forms/stringtable.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "forms/core/runtimeerror.h"

namespace nvforms {
namespace {

// Tables of libraries loaded at any time register themselves; a library unloaded takes its out.
struct Registry {
    std::mutex lock;
    std::vector<const StringTable*> tables;
};

// An object, not a block on the heap: this library may be unloaded with the last module that loaded
// it, and a pointer to a heap block would go with it, leaving the block unreachable. The first
// table's constructor makes it, so it is destroyed after every table (each table is made after it,
// and a library that holds tables is unloaded before this one, which it depends on).
Registry& registry() {
    static Registry r;
    return r;
}

// The entry of an id; a missing one raises run-time error 326.
const StringTable::Entry& foundEntry(const StringTable& table, int id) {
    const StringTable::Entry* e = table.find(id);
    if (!e) Raise(kErrResourceNotFound, table.name(), resourceNotFoundText(id));
    return *e;
}

}  // namespace

StringTable::StringTable(const char* name, const Entry* entries, std::size_t count)
    : m_name(name), m_entries(entries), m_count(count) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.tables.push_back(this);
}

StringTable::~StringTable() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.tables.erase(std::remove(r.tables.begin(), r.tables.end(), this), r.tables.end());
}

const StringTable::Entry* StringTable::find(int id) const {
    const Entry* end = m_entries + m_count;
    const Entry* it = std::lower_bound(m_entries, end, id, [](const Entry& e, int wanted) { return e.id < wanted; });
    return it != end && it->id == id ? it : nullptr;
}

std::optional<std::string> TryLoadResString(const StringTable& table, int id) {
    const StringTable::Entry* e = table.find(id);
    if (!e) return std::nullopt;
    return std::string(e->text);
}

std::optional<std::string> TryLoadResKeyName(const StringTable& table, int id) {
    const StringTable::Entry* e = table.find(id);
    if (!e || !*e->keyName) return std::nullopt;
    return std::string(e->keyName);
}

std::string LoadResString(const StringTable& table, int id) { return foundEntry(table, id).text; }

std::string LoadResKeyName(const StringTable& table, int id) { return foundEntry(table, id).keyName; }

std::string resourceNotFoundText(int id) {
    return "Resource with identifier '" + std::to_string(id) + "' not found";
}

const StringTable* findStringTable(std::string_view name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const StringTable* t : r.tables)
        if (name == t->name()) return t;
    return nullptr;
}

}  // namespace nvforms
