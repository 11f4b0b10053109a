// The in-memory form of a hive and its text form (the ".reg" export layout). Internal to the
// registry library.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

namespace nvreg {

// Deepest key path a hive holds (parts below the hive's own name). Bounds the recursion of
// writing and freeing a tree, whatever a file says.
constexpr size_t kMaxKeyDepth = 512;
// Largest hive file read or written.
constexpr size_t kMaxHiveBytes = 64u * 1024u * 1024u;

// A value keeps its data as stored: REG_SZ and REG_EXPAND_SZ without their terminating zero,
// every other type exactly as given.
struct Value {
    std::string name;  // empty: the key's default value
    DWORD type = 0;
    std::string data;
};

// A key keeps its subkeys and values in the order they were created.
struct Node {
    std::string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Node>> kids;

    Node* findKid(std::string_view n) const;
    size_t kidIndex(std::string_view n) const;  // kids.size() when missing
    Node& addKid(std::string_view n);
    const Value* findValue(std::string_view n) const;
    Value* findValue(std::string_view n);
};

// ASCII case folding only; other bytes compare exactly.
bool iequal(std::string_view a, std::string_view b);

// Text of a REG_SZ that a quoted string can hold (no control characters).
bool quotable(std::string_view s);

// Parses the text of the hive named hiveName ("HKEY_CURRENT_USER" ...) into root (which must be
// empty). False when the text is not a well-formed hive of that name. An empty text is an
// empty hive.
bool parseHive(std::string_view text, std::string_view hiveName, Node& root);

// The text of a hive; parseHive gives the same tree back.
std::string writeHive(const Node& root);

}  // namespace nvreg
