// The registry: three hives (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT) kept as
// text files in the ".reg" export form, one file per hive, in the registry folder
// (platform/win/runtime.h: RegistryDir()). The calls follow the Win32 registry functions so the
// code above reads like the design it follows; they return Win32 error codes (ERROR_SUCCESS ...).
//
// Key and value names compare without regard to case. Every write takes an exclusive lock on the
// hive and replaces its file atomically (write, fsync, rename), so a reader never sees a torn file
// and two processes writing at once lose nothing. A damaged hive file gives ERROR_BADDB and is
// never overwritten with an empty hive.
//
// A REG_SZ whose bytes a quoted string cannot hold (control characters) is kept as "hex(1):"
// bytes; REG_EXPAND_SZ and REG_MULTI_SZ are kept as "hex(2):" and "hex(7):". Key and value names
// keep the case they were created with; subkeys and values enumerate in the order of creation
// (the order of the file). A key path part may not be empty nor hold ']', CR or LF, a value name
// may not hold CR or LF, and keys go at most 512 levels deep: such names give
// ERROR_INVALID_PARAMETER. A hive file that cannot be read gives ERROR_CANTREAD, one that cannot
// be replaced ERROR_CANTWRITE.
//
// The hives name the libraries classes load from, so they are read only while no other account
// can have changed them: the registry folder and each hive file must belong to this user and be
// writable by nobody else (the rule the runtime folder follows). Otherwise every call on that
// hive gives ERROR_ACCESS_DENIED, nothing of it is read nor written, and stderr says why (once
// per process and problem).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/wintypes.h"

struct RegKeyHandle;
using HKEY = RegKeyHandle*;

NV_EXPORT extern HKEY const HKEY_CLASSES_ROOT;
NV_EXPORT extern HKEY const HKEY_CURRENT_USER;
NV_EXPORT extern HKEY const HKEY_LOCAL_MACHINE;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_CANTOPEN = 1011;
constexpr LONG ERROR_CANTREAD = 1012;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr LONG ERROR_KEY_HAS_CHILDREN = 1020;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// Access rights are accepted for the callers' sake; every key of the user's own hives may be
// read and written.
constexpr DWORD KEY_QUERY_VALUE = 0x0001;
constexpr DWORD KEY_SET_VALUE = 0x0002;
constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_WRITE = 0x20006;
constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// subKey may be null or empty (the key itself); path parts are separated by '\'.
// An open key names its hive and path: once that key is deleted, calls on the handle give
// ERROR_KEY_DELETED (until a key of the same path is created again). A null, closed or unknown
// handle gives ERROR_INVALID_HANDLE; closing a predefined root does nothing.
NV_EXPORT LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, DWORD samDesired, HKEY* result);
NV_EXPORT LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD samDesired, HKEY* result, DWORD* disposition);
NV_EXPORT LONG RegCloseKey(HKEY key);
// name null or empty: the key's default value. data null: only type and size are returned.
// A too-small buffer gives ERROR_MORE_DATA with *cbData set to the size needed. REG_SZ data is
// returned with its terminating zero (counted in *cbData).
NV_EXPORT LONG RegQueryValueEx(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* cbData);
NV_EXPORT LONG RegSetValueEx(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD cbData);
NV_EXPORT LONG RegDeleteValue(HKEY key, const char* name);
// Deletes a key that has no subkeys (ERROR_KEY_HAS_CHILDREN otherwise). subKey "" deletes the key
// itself; a hive's root is never deleted (ERROR_ACCESS_DENIED).
NV_EXPORT LONG RegDeleteKey(HKEY key, const char* subKey);
// Deletes a key with all its subkeys and values; subKey null or empty empties the key and keeps it.
NV_EXPORT LONG RegDeleteTree(HKEY key, const char* subKey);
// *cchName: in, the buffer size in characters; out, the name's length without the zero (also on
// ERROR_MORE_DATA, so the buffer needed is one more).
NV_EXPORT LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* cchName);
NV_EXPORT LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD* type, BYTE* data,
                            DWORD* cbData);

namespace nvreg {

// Owns an open key and closes it.
class Key {
public:
    Key() = default;
    explicit Key(HKEY k) : m_key(k) {}
    ~Key() { reset(); }
    Key(Key&& o) noexcept : m_key(o.m_key) { o.m_key = nullptr; }
    Key& operator=(Key&& o) noexcept {
        if (this != &o) { reset(); m_key = o.m_key; o.m_key = nullptr; }
        return *this;
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return m_key; }
    HKEY* put() { reset(); return &m_key; }
    explicit operator bool() const { return m_key != nullptr; }
    void reset() { if (m_key) { RegCloseKey(m_key); m_key = nullptr; } }
private:
    HKEY m_key = nullptr;
};

// Convenience reads and writes of one value; subKey relative to root, name empty for the default.
NV_EXPORT std::optional<std::string> getString(HKEY root, const std::string& subKey, const std::string& name);
NV_EXPORT std::optional<DWORD> getDword(HKEY root, const std::string& subKey, const std::string& name);
NV_EXPORT LONG setString(HKEY root, const std::string& subKey, const std::string& name, const std::string& value);
NV_EXPORT LONG setDword(HKEY root, const std::string& subKey, const std::string& name, DWORD value);
NV_EXPORT std::vector<std::string> subKeys(HKEY root, const std::string& subKey);
NV_EXPORT std::vector<std::string> valueNames(HKEY root, const std::string& subKey);

// Gathers the changes this thread makes to one hive into a single replace of its file, for a
// caller that writes many keys at once (registering a server). While it lives, the hive's lock
// is held, this thread's calls on that hive change and read a copy in memory, and other threads
// and processes go on seeing the file as it was (their writes wait). commit() (or the destructor)
// writes the file once, only when something changed. When the hive cannot be read or written,
// every change inside gives that error and commit() returns it. Batches on one hive nest: the
// outermost one writes.
class NV_EXPORT HiveBatch {
public:
    explicit HiveBatch(HKEY root);
    ~HiveBatch() { commit(); }
    HiveBatch(const HiveBatch&) = delete;
    HiveBatch& operator=(const HiveBatch&) = delete;
    // ERROR_SUCCESS, or why the hive could not be read or written. Later calls return the same.
    LONG commit();

private:
    int m_hive = -1;
    bool m_open = false;
    LONG m_result = ERROR_SUCCESS;
};

// "HKCR", "HKCU" or "HKLM" for the three roots, "" for any other key: how messages name a root.
NV_EXPORT std::string RootKeyName(HKEY root);

// The file that holds a hive (for tests and diagnostics).
NV_EXPORT std::string hiveFile(HKEY root);

// Every key and string value under subKey as sorted lines "key|" and "key|name=value" (keys
// relative to root), so two states of a tree compare whatever order the file holds them in.
NV_EXPORT std::vector<std::string> dumpTree(HKEY root, const std::string& subKey = "");

}  // namespace nvreg
