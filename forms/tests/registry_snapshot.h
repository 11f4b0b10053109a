// A registry key's tree (path "" for a whole hive) as it stood when the snapshot was taken, put
// back when the snapshot goes:
// a test that changes settings or registrations (a port offered, a toggle stored) leaves the
// registry as it found it, so the cases of a test program run whole in one process never see
// each other's values.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace formstest {

class RegistrySnapshot {
public:
    RegistrySnapshot(HKEY root, std::string path) : m_root(root), m_path(std::move(path)) {
        m_existed = take(m_path);
    }
    ~RegistrySnapshot() {
        nvreg::HiveBatch batch(m_root);  // one write of the hive's file
        RegDeleteTree(m_root, m_path.c_str());
        if (!m_existed) {
            RegDeleteKey(m_root, m_path.c_str());
            return;
        }
        for (const auto& [key, values] : m_keys) {
            nvreg::Key k;
            if (RegCreateKeyEx(m_root, key.c_str(), KEY_ALL_ACCESS, k.put(), nullptr) != ERROR_SUCCESS) {
                ADD_FAILURE() << "registry key not restored: " << key;
                continue;
            }
            for (const Value& v : values)
                RegSetValueEx(k.get(), v.name.c_str(), v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
        }
    }
    RegistrySnapshot(const RegistrySnapshot&) = delete;
    RegistrySnapshot& operator=(const RegistrySnapshot&) = delete;

private:
    struct Value {
        std::string name;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
    };

    // Records the values of key and of every key below it; false when key does not exist.
    bool take(const std::string& key) {
        nvreg::Key k;
        if (RegOpenKeyEx(m_root, key.c_str(), 0, KEY_READ, k.put()) != ERROR_SUCCESS) return false;
        std::vector<Value>& values = m_keys[key];
        for (DWORD i = 0; i < 100000; ++i) {
            char name[1024];
            DWORD nameLen = sizeof name, type = 0, size = 0;
            if (RegEnumValue(k.get(), i, name, &nameLen, &type, nullptr, &size) != ERROR_SUCCESS) break;
            Value v{name, type, std::vector<BYTE>(size)};
            if (RegQueryValueEx(k.get(), name, &v.type, v.data.data(), &size) == ERROR_SUCCESS) {
                v.data.resize(size);
                values.push_back(std::move(v));
            }
        }
        for (DWORD i = 0; i < 100000; ++i) {
            char name[1024];
            DWORD nameLen = sizeof name;
            if (RegEnumKeyEx(k.get(), i, name, &nameLen) != ERROR_SUCCESS) break;
            take(key.empty() ? std::string(name) : key + "\\" + name);
        }
        return true;
    }

    HKEY m_root;
    std::string m_path;
    bool m_existed = false;
    std::map<std::string, std::vector<Value>> m_keys;
};

}  // namespace formstest
