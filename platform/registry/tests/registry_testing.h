// Helpers shared by the registry tests.
#pragma once
#include <string>

#include "platform/registry/registry.h"

namespace regtest {

// Replaces the hive file by a byte-for-byte copy of itself: a new file, so the next call of any
// process reads and parses it again instead of using what it holds in memory.
void reparse(HKEY root);

// Puts text in place of the hive file (atomically, as a writer would).
void replaceHive(HKEY root, const std::string& text);

// The whole tree of a hive read through the public calls, one line per key and per value
// ("K path", "V name type hexdata"), in enumeration order. "ERROR n" when a call fails.
std::string dump(HKEY root);

// Data of a value as RegQueryValueEx hands it out ("" with rc set on failure).
std::string query(HKEY key, const char* name, DWORD* type = nullptr, LONG* rc = nullptr);

std::string hex(const std::string& bytes);

// Counts how often a hive's file is replaced (a writer's rename onto it) from its construction on.
class ReplaceWatch {
public:
    explicit ReplaceWatch(HKEY root);
    ~ReplaceWatch();
    ReplaceWatch(const ReplaceWatch&) = delete;
    ReplaceWatch& operator=(const ReplaceWatch&) = delete;
    // Replaces seen so far (-1 when the folder could not be watched).
    int replaces();

private:
    int m_fd = -1;
    std::string m_name;
    int m_count = 0;
};

}  // namespace regtest
