// String tables: the user-interface texts of a library, loaded by number. Each library keeps a data
// file of lines "id<TAB>English text<TAB>key name" (the key name may be left out; '#' starts a
// comment line; "\t", "\n", "\r" and "\\" stand for a tab, line feed, carriage return and
// backslash). The build compiles the file into the library (norvale_add_string_table in
// cmake/norvale.cmake): a generated source defines one StringTable object with the entries sorted
// by id, and a generated header declares it. Texts are UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nvforms {

class StringTable {
public:
    struct Entry {
        int id;
        const char* text;
        const char* keyName;  // "" when the table names none
    };

    // entries sorted by id, no id twice. The table registers itself under its name while it lives.
    StringTable(const char* name, const Entry* entries, std::size_t count);
    ~StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    const char* name() const { return m_name; }
    std::size_t size() const { return m_count; }
    // The entry of an id; nullptr when the table has none.
    const Entry* find(int id) const;

private:
    const char* m_name;
    const Entry* m_entries;
    std::size_t m_count;
};

// The English text of an id. A missing id raises run-time error 326 (kErrResourceNotFound) with
// resourceNotFoundText(id), the table's name as its source.
std::string LoadResString(const StringTable& table, int id);
// The key name of an id; "" when the table names no key for it. A missing id raises 326 as above.
std::string LoadResKeyName(const StringTable& table, int id);

// The same for a caller that tests: nothing when the table has no such id (or, for the key name,
// names no key for it).
std::optional<std::string> TryLoadResString(const StringTable& table, int id);
std::optional<std::string> TryLoadResKeyName(const StringTable& table, int id);

// "Resource with identifier 'n' not found".
std::string resourceNotFoundText(int id);

// A registered table by name; nullptr when no loaded library has one of that name.
const StringTable* findStringTable(std::string_view name);

}  // namespace nvforms
