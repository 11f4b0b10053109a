/*
 * Answers the Win32 registry calls, plus simpler typed helpers, on top of trees that the hive
 * store loads. A call turns its handle into a hive index and a list of key names, then either
 * walks a snapshot from readHive or passes a closure to updateHive, which runs it on the current
 * tree and writes the file if the closure reports a change. Handles store names and not nodes, so
 * the path is walked again on later calls. The state shared between threads here is the table of
 * live handles, guarded by its own mutex.
 */
#include "platform/registry/registry.h"

#include <algorithm>

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/registry/hive_store.h"

// An open key names its hive and its path; it does not hold the key itself, so a handle whose key
// is deleted meanwhile sees ERROR_KEY_DELETED on every later call (and works again should a key of
// that name be created anew).
struct RegKeyHandle {
    int hive = 0;
    // Key names from the hive's root down; empty means the root itself.
    std::vector<std::string> parts;
};

namespace {

// The predefined keys are the addresses of these entries. They are recognised by pointer, are not
// entered in the live set, and so are never deleted.
RegKeyHandle g_roots[nvreg::kHiveCount] = {{nvreg::kClassesRoot, {}}, {nvreg::kCurrentUser, {}}, {nvreg::kLocalMachine, {}}};

// Handles handed out and not yet closed: a handle is checked here before it is used, so a
// stale or made-up one gives ERROR_INVALID_HANDLE instead of a read through a bad pointer.
struct LiveHandles {
    // Guards set and also the lifetime of the handles in it: resolve copies under this lock and
    // RegCloseKey erases under it before deleting, so a handle cannot vanish halfway through a
    // copy.
    std::mutex mu;
    std::unordered_set<HKEY> set;
};
LiveHandles& live() {
    static LiveHandles* l = new LiveHandles;  // never destroyed: handles may close during exit
    return *l;
}

bool isRoot(HKEY k) {
    for (auto& r : g_roots)
        if (k == &r) return true;
    return false;
}

// Copies out what the handle names; false for a null, closed or unknown handle.
bool resolve(HKEY k, int& hive, std::vector<std::string>& parts) {
    if (!k) return false;
    if (isRoot(k)) {
        hive = k->hive;
        parts.clear();
        return true;
    }
    LiveHandles& l = live();
    std::lock_guard<std::mutex> lk(l.mu);
    // The lookup compares only the pointer's value. k must not be dereferenced before it succeeds,
    // as it may point to freed memory.
    if (!l.set.count(k)) return false;
    hive = k->hive;
    parts = k->parts;
    return true;
}

// The caller owns the result and gives it back through RegCloseKey. Until it is in the live set,
// resolve would reject it.
HKEY newHandle(int hive, std::vector<std::string> parts) {
    auto* h = new RegKeyHandle{hive, std::move(parts)};
    LiveHandles& l = live();
    std::lock_guard<std::mutex> lk(l.mu);
    l.set.insert(h);
    return h;
}

// A key path relative to an open key: parts separated by '\'. Null or empty is the key itself.
// A part may not be empty nor hold what a "[...]" line of the hive file cannot (']', CR, LF).
bool splitPath(const char* s, std::vector<std::string>& out) {
    // Names are appended to out, which is not cleared first; RegOpenKeyEx relies on this to extend
    // a base path. After a failure out may hold the parts before the bad one.
    if (!s || !*s) return true;
    std::string_view v(s);
    size_t start = 0;
    for (;;) {
        size_t slash = v.find('\\', start);
        std::string_view part = v.substr(start, slash == std::string_view::npos ? v.npos : slash - start);
        // A leading, doubled or trailing '\' ends up here as an empty part. For "A\" the second
        // round starts at 2, the end of the text, finds nothing and is refused.
        if (part.empty() || part.find_first_of("]\r\n") != std::string_view::npos) return false;
        out.emplace_back(part);
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// A value name lives on one line of the hive file.
bool validValueName(const char* name) { return !name || !std::strpbrk(name, "\r\n"); }

// Follows parts[from, to) down from n and stops with null at the first missing name. An empty
// range gives n back, and a null n stays null.
const nvreg::Node* findPath(const nvreg::Node* n, const std::vector<std::string>& parts, size_t from = 0,
                            size_t to = SIZE_MAX) {
    to = std::min(to, parts.size());
    for (size_t i = from; n && i < to; ++i) n = n->findKid(parts[i]);
    return n;
}

nvreg::Node* findPath(nvreg::Node* n, const std::vector<std::string>& parts, size_t from = 0, size_t to = SIZE_MAX) {
    // Casting const away is sound because the node came in as non-const.
    return const_cast<nvreg::Node*>(findPath(static_cast<const nvreg::Node*>(n), parts, from, to));
}

// Walks from n along parts, creating what is missing with the names as given.
nvreg::Node* createPath(nvreg::Node* n, const std::vector<std::string>& parts, size_t from, bool& created) {
    // created is only ever set to true here, so the caller must initialise it. Once one part is
    // new, the parts below it are new as well.
    for (size_t i = from; i < parts.size(); ++i) {
        nvreg::Node* k = n->findKid(parts[i]);
        if (!k) {
            k = &n->addKid(parts[i]);
            created = true;
        }
        n = k;
    }
    return n;
}

// The key an open handle names, in a snapshot of its hive.
struct Located {
    LONG rc = ERROR_SUCCESS;
    nvreg::Snapshot snap;
    // Points into snap's tree, which snap keeps alive. Use it only while this Located exists.
    const nvreg::Node* node = nullptr;
};

Located locate(HKEY key, const char* subKey) {
    Located r;
    int hive;
    std::vector<std::string> base, sub;
    if (!resolve(key, hive, base)) {
        r.rc = ERROR_INVALID_HANDLE;
        return r;
    }
    if (!splitPath(subKey, sub)) {
        r.rc = ERROR_INVALID_PARAMETER;
        return r;
    }
    r.snap = nvreg::readHive(hive);
    if (r.snap.status != ERROR_SUCCESS) {
        r.rc = r.snap.status;
        return r;
    }
    const nvreg::Node* b = findPath(r.snap.root.get(), base);
    if (!b) {
        // A missing base means the handle's own key is gone, while a missing subKey below it is
        // ERROR_FILE_NOT_FOUND. RegCreateKeyEx depends on the difference.
        r.rc = ERROR_KEY_DELETED;
        return r;
    }
    r.node = findPath(b, sub);
    if (!r.node) r.rc = ERROR_FILE_NOT_FOUND;
    return r;
}

bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// Hands out a value's data the Win32 way; string types get their terminating zero back.
LONG copyOut(const nvreg::Value& v, DWORD* type, BYTE* data, DWORD* cbData) {
    if (data && !cbData) return ERROR_INVALID_PARAMETER;
    // For a REG_SZ "abc" this is 4. A 3-byte buffer gets ERROR_MORE_DATA with *cbData set to 4,
    // and a null data pointer makes the call a pure size query.
    size_t need = v.data.size() + (isStringType(v.type) ? 1 : 0);
    if (type) *type = v.type;
    if (!cbData) return ERROR_SUCCESS;
    DWORD have = *cbData;
    *cbData = static_cast<DWORD>(need);
    if (!data) return ERROR_SUCCESS;
    if (have < need) return ERROR_MORE_DATA;
    if (!v.data.empty()) std::memcpy(data, v.data.data(), v.data.size());
    if (isStringType(v.type)) data[v.data.size()] = 0;
    return ERROR_SUCCESS;
}

// Copies a name into a caller's buffer of *cch characters (with room for the zero).
LONG copyName(const std::string& n, char* name, DWORD* cch) {
    if (!name || !cch) return ERROR_INVALID_PARAMETER;
    DWORD have = *cch;
    *cch = static_cast<DWORD>(n.size());
    // The count passed in includes the zero, the one passed back does not. "Name" reports 4 but
    // needs a buffer of 5, so a caller sizing a retry from it must add one.
    if (have < n.size() + 1) return ERROR_MORE_DATA;
    std::memcpy(name, n.data(), n.size());
    name[n.size()] = 0;
    return ERROR_SUCCESS;
}

LONG setValueIn(nvreg::Node& key, std::string_view name, DWORD type, std::string data, bool& changed) {
    if (nvreg::Value* v = key.findValue(name)) {
        // Writing an identical value leaves changed alone, which saves rewriting the hive file.
        if (v->type == type && v->data == data) return ERROR_SUCCESS;
        v->type = type;
        v->data = std::move(data);
    } else {
        key.values.push_back(nvreg::Value{std::string(name), type, std::move(data)});
    }
    changed = true;
    return ERROR_SUCCESS;
}

// Opens or creates subKey under key and sets one value there, in one change of the hive.
LONG createAndSet(HKEY key, const char* subKey, const char* name, DWORD type, std::string data) {
    int hive;
    std::vector<std::string> base, sub;
    if (!resolve(key, hive, base)) return ERROR_INVALID_HANDLE;
    // Checked before updateHive, so a bad argument costs neither the lock nor a load.
    if (!splitPath(subKey, sub) || !validValueName(name) || base.size() + sub.size() > nvreg::kMaxKeyDepth)
        return ERROR_INVALID_PARAMETER;
    std::string_view n = name ? name : "";
    return nvreg::updateHive(hive, [&](nvreg::Node& root, bool& changed) -> LONG {
        // The base is looked up and not created: setting a value through a handle must not bring a
        // deleted key back.
        nvreg::Node* b = findPath(&root, base);
        if (!b) return ERROR_KEY_DELETED;
        nvreg::Node* k = createPath(b, sub, 0, changed);
        // data is moved out, which is fine because updateHive runs the closure at most once and
        // before it returns. That also keeps the by-reference captures valid.
        return setValueIn(*k, n, type, std::move(data), changed);
    });
}

}  // namespace

HKEY const HKEY_CLASSES_ROOT = &g_roots[nvreg::kClassesRoot];
HKEY const HKEY_CURRENT_USER = &g_roots[nvreg::kCurrentUser];
HKEY const HKEY_LOCAL_MACHINE = &g_roots[nvreg::kLocalMachine];

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD, DWORD, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Located l = locate(key, subKey);
    if (l.rc != ERROR_SUCCESS) return l.rc;
    int hive;
    std::vector<std::string> parts;
    // locate does not hand back the path, so the handle is resolved again; another thread may have
    // closed it in between.
    if (!resolve(key, hive, parts)) return ERROR_INVALID_HANDLE;
    // The result can be ignored because locate already accepted the same subKey. The new names go
    // behind the base path.
    splitPath(subKey, parts);
    *result = newHandle(hive, std::move(parts));
    return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD, HKEY* result, DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    int hive;
    std::vector<std::string> base, sub;
    if (!resolve(key, hive, base)) return ERROR_INVALID_HANDLE;
    if (!splitPath(subKey, sub) || base.size() + sub.size() > nvreg::kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    // Most keys exist already: answer from the cached hive without taking the lock.
    Located l = locate(key, subKey);
    bool created = false;
    // Only a missing subKey leads to a write; other errors, a deleted base included, are returned
    // as they are.
    if (l.rc == ERROR_FILE_NOT_FOUND) {
        l.rc = nvreg::updateHive(hive, [&](nvreg::Node& root, bool& changed) -> LONG {
            nvreg::Node* b = findPath(&root, base);
            if (!b) return ERROR_KEY_DELETED;
            createPath(b, sub, 0, changed);
            // The tree may be newer than the snapshot read above. If another writer made the key
            // meanwhile, changed stays false and the caller is told the key already existed.
            created = changed;
            return ERROR_SUCCESS;
        });
    }
    if (l.rc != ERROR_SUCCESS) return l.rc;
    base.insert(base.end(), sub.begin(), sub.end());
    *result = newHandle(hive, std::move(base));
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (!key) return ERROR_INVALID_HANDLE;
    if (isRoot(key)) return ERROR_SUCCESS;
    LiveHandles& l = live();
    {
        std::lock_guard<std::mutex> lk(l.mu);
        // Of two threads closing the same handle, only one erases it, so it is deleted once.
        if (!l.set.erase(key)) return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* cbData) {
    Located l = locate(key, nullptr);
    if (l.rc != ERROR_SUCCESS) return l.rc;
    // A null name means the unnamed value, stored under "".
    const nvreg::Value* v = l.node->findValue(name ? name : "");
    if (!v) return ERROR_FILE_NOT_FOUND;
    return copyOut(*v, type, data, cbData);
}

LONG RegSetValueEx(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD cbData) {
    if (!data && cbData) return ERROR_INVALID_PARAMETER;
    // getDword reads exactly four bytes, so other lengths are turned away here.
    if (type == REG_DWORD && cbData != 4) return ERROR_INVALID_PARAMETER;
    std::string bytes;
    // Copied by length, so zeros inside the data survive. Of a string's trailing zeros one is
    // dropped: "ab" passed as 3 bytes is stored as 2, and copyOut reports 3 again.
    if (data) bytes.assign(reinterpret_cast<const char*>(data), cbData);
    // A string's terminating zero is not part of it (the caller may or may not count it).
    if (isStringType(type) && !bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return createAndSet(key, nullptr, name, type, std::move(bytes));
}

LONG RegDeleteValue(HKEY key, const char* name) {
    int hive;
    std::vector<std::string> base;
    if (!resolve(key, hive, base)) return ERROR_INVALID_HANDLE;
    std::string_view n = name ? name : "";
    return nvreg::updateHive(hive, [&](nvreg::Node& root, bool& changed) -> LONG {
        nvreg::Node* b = findPath(&root, base);
        if (!b) return ERROR_KEY_DELETED;
        for (auto it = b->values.begin(); it != b->values.end(); ++it) {
            if (nvreg::iequal(it->name, n)) {
                // erase invalidates the iterator, so the loop must be left at once.
                b->values.erase(it);
                changed = true;
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

namespace {

// Removes base+sub (with everything below it when tree is set). Removing the hive's own root is
// refused; tree with an empty sub clears the key instead (as RegDeleteTree does with no subkey).
LONG deleteKey(HKEY key, const char* subKey, bool tree) {
    int hive;
    std::vector<std::string> base, sub;
    if (!resolve(key, hive, base)) return ERROR_INVALID_HANDLE;
    if (!splitPath(subKey, sub)) return ERROR_INVALID_PARAMETER;
    if (tree && sub.empty()) {
        return nvreg::updateHive(hive, [&](nvreg::Node& root, bool& changed) -> LONG {
            nvreg::Node* b = findPath(&root, base);
            if (!b) return ERROR_KEY_DELETED;
            // Clearing a key that is already empty reports no change, so no file is written.
            changed = !b->values.empty() || !b->kids.empty();
            b->values.clear();
            b->kids.clear();
            return ERROR_SUCCESS;
        });
    }
    std::vector<std::string> full = base;
    full.insert(full.end(), sub.begin(), sub.end());
    // Reached for a hive root with an empty subKey when tree is false.
    if (full.empty()) return ERROR_ACCESS_DENIED;
    return nvreg::updateHive(hive, [&](nvreg::Node& root, bool& changed) -> LONG {
        if (!findPath(&root, base)) return ERROR_KEY_DELETED;
        // Stops one name short to get the parent. With base A and sub B\C, full has three names,
        // the walk ends at A\B, and "C" is then searched among its kids.
        nvreg::Node* parent = findPath(&root, full, 0, full.size() - 1);
        size_t i = parent ? parent->kidIndex(full.back()) : 0;
        if (!parent || i == parent->kids.size()) return ERROR_FILE_NOT_FOUND;
        // Only subkeys block a plain delete; values go with the key.
        if (!tree && !parent->kids[i]->kids.empty()) return ERROR_KEY_HAS_CHILDREN;
        parent->kids.erase(parent->kids.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
        return ERROR_SUCCESS;
    });
}

}  // namespace

LONG RegDeleteKey(HKEY key, const char* subKey) {
    if (!subKey) {
        int hive;
        std::vector<std::string> base;
        return resolve(key, hive, base) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE;
    }
    // An empty but non-null subKey deletes the key the handle names, after which the handle
    // answers ERROR_KEY_DELETED.
    return deleteKey(key, subKey, false);
}

LONG RegDeleteTree(HKEY key, const char* subKey) { return deleteKey(key, subKey, true); }

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* cchName) {
    Located l = locate(key, nullptr);
    if (l.rc != ERROR_SUCCESS) return l.rc;
    if (!name || !cchName) return ERROR_INVALID_PARAMETER;
    // The index is a position in a snapshot taken anew by this call. Deleting key 0 moves key 1 to
    // 0, so a loop that deletes while counting up skips entries.
    if (index >= l.node->kids.size()) return ERROR_NO_MORE_ITEMS;
    return copyName(l.node->kids[index]->name, name, cchName);
}

LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD* type, BYTE* data, DWORD* cbData) {
    Located l = locate(key, nullptr);
    if (l.rc != ERROR_SUCCESS) return l.rc;
    if (!name || !cchName || (data && !cbData)) return ERROR_INVALID_PARAMETER;
    if (index >= l.node->values.size()) return ERROR_NO_MORE_ITEMS;
    const nvreg::Value& v = l.node->values[index];
    LONG rc = copyName(v.name, name, cchName);
    // When the name does not fit, type, data and cbData stay untouched. When only the data does
    // not fit, the name has already been copied.
    if (rc != ERROR_SUCCESS) return rc;
    return copyOut(v, type, data, cbData);
}

namespace nvreg {

namespace {
// The caller supplies l because the returned pointer lives in its snapshot; a local Located would
// leave it dangling.
const nvreg::Value* findValue(HKEY root, const std::string& subKey, const std::string& name, Located& l) {
    l = locate(root, subKey.c_str());
    if (l.rc != ERROR_SUCCESS) return nullptr;
    return l.node->findValue(name);
}
}  // namespace

std::optional<std::string> getString(HKEY root, const std::string& subKey, const std::string& name) {
    Located l;
    const nvreg::Value* v = findValue(root, subKey, name, l);
    // A missing value, an unreadable hive and a non-string type all give nullopt. REG_EXPAND_SZ
    // text comes back as stored, without expansion.
    if (!v || !isStringType(v->type)) return std::nullopt;
    return v->data;
}

std::optional<DWORD> getDword(HKEY root, const std::string& subKey, const std::string& name) {
    Located l;
    const nvreg::Value* v = findValue(root, subKey, name, l);
    if (!v || v->type != REG_DWORD || v->data.size() != 4) return std::nullopt;
    DWORD d = 0;
    // The lowest byte is stored first, so the loop starts at the last: 78 56 34 12 becomes
    // 0x12345678. The unsigned cast keeps bytes from 0x80 up from being sign-extended.
    for (int i = 3; i >= 0; --i) d = (d << 8) | static_cast<unsigned char>(v->data[i]);
    return d;
}

// Compares handles, not paths: an opened handle that names a hive root still gives an empty
// string.
std::string RootKeyName(HKEY root) {
    if (root == HKEY_CLASSES_ROOT) return "HKCR";
    if (root == HKEY_CURRENT_USER) return "HKCU";
    if (root == HKEY_LOCAL_MACHINE) return "HKLM";
    return {};
}

LONG setString(HKEY root, const std::string& subKey, const std::string& name, const std::string& value) {
    return createAndSet(root, subKey.c_str(), name.c_str(), REG_SZ, value);
}

LONG setDword(HKEY root, const std::string& subKey, const std::string& name, DWORD value) {
    std::string data(4, '\0');
    // Stores the lowest byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02
    // 01, as getDword expects.
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return createAndSet(root, subKey.c_str(), name.c_str(), REG_DWORD, std::move(data));
}

std::vector<std::string> subKeys(HKEY root, const std::string& subKey) {
    std::vector<std::string> r;
    Located l = locate(root, subKey.c_str());
    // An error and a key without subkeys both look like an empty list to the caller.
    if (l.rc != ERROR_SUCCESS) return r;
    for (const auto& k : l.node->kids) r.push_back(k->name);
    return r;
}

std::vector<std::string> valueNames(HKEY root, const std::string& subKey) {
    std::vector<std::string> r;
    Located l = locate(root, subKey.c_str());
    if (l.rc != ERROR_SUCCESS) return r;
    for (const auto& v : l.node->values) r.push_back(v.name);
    return r;
}

HiveBatch::HiveBatch(HKEY root) {
    std::vector<std::string> parts;
    if (!resolve(root, m_hive, parts)) {
        m_result = ERROR_INVALID_HANDLE;
        return;
    }
    // Only the hive of root matters, not its path. A failure to lock or load is not visible here
    // and comes out of commit. The batch belongs to the calling thread, so commit must run on that
    // same thread.
    beginBatch(m_hive);
    m_open = true;
}

LONG HiveBatch::commit() {
    if (m_open) {
        // Cleared first so that a second commit returns the stored result and does not end an
        // enclosing batch on the same hive.
        m_open = false;
        m_result = endBatch(m_hive);
    }
    return m_result;
}

std::string hiveFile(HKEY root) {
    int hive;
    std::vector<std::string> parts;
    if (!resolve(root, hive, parts)) return {};
    return nvreg::hivePath(hive);
}

std::vector<std::string> dumpTree(HKEY root, const std::string& subKey) {
    std::vector<std::string> out;
    for (const std::string& v : valueNames(root, subKey))
        out.push_back(subKey + "|" + v + "=" + getString(root, subKey, v).value_or("?"));
    // Each key gets a line of its own, so one without values still shows. Values that are not
    // strings appear as "?".
    out.push_back(subKey + "|");
    for (const std::string& sub : subKeys(root, subKey)) {
        // At the root the name is used alone, since a leading '\' would make splitPath refuse the
        // path.
        std::vector<std::string> inner = dumpTree(root, subKey.empty() ? sub : subKey + "\\" + sub);
        out.insert(out.end(), inner.begin(), inner.end());
    }
    // Sorting makes the result independent of the order in which the hive holds its keys and
    // values.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace nvreg
