#include "platform/registry/tests/registry_testing.h"

#include <cstdio>
#include <sys/stat.h>
#include <vector>

#include "testsupport/testsupport.h"

namespace regtest {

void replaceHive(HKEY root, const std::string& text) {
    std::string path = nvreg::hiveFile(root);
    testsupport::writeFile(path + ".test-new", text);
    // A hive others may write is refused; the file must be as private as the registry makes it.
    ::chmod((path + ".test-new").c_str(), 0600);
    std::rename((path + ".test-new").c_str(), path.c_str());
}

void reparse(HKEY root) { replaceHive(root, testsupport::readFile(nvreg::hiveFile(root))); }

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string r;
    for (unsigned char c : bytes) {
        r += digits[c >> 4];
        r += digits[c & 15];
    }
    return r;
}

std::string query(HKEY key, const char* name, DWORD* type, LONG* rc) {
    DWORD size = 0;
    LONG r = RegQueryValueEx(key, name, type, nullptr, &size);
    std::string data(size, '\0');
    if (r == ERROR_SUCCESS) r = RegQueryValueEx(key, name, type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (rc) *rc = r;
    if (r != ERROR_SUCCESS) return {};
    data.resize(size);
    return data;
}

namespace {

bool dumpKey(HKEY key, const std::string& path, std::string& out) {
    out += "K " + path + "\n";
    for (DWORD i = 0;; ++i) {
        std::vector<char> name(2);
        DWORD cch = static_cast<DWORD>(name.size());
        DWORD type = 0, cb = 0;
        LONG rc = RegEnumValue(key, i, name.data(), &cch, &type, nullptr, &cb);
        if (rc == ERROR_MORE_DATA) {
            name.resize(cch + 1);
            cch = static_cast<DWORD>(name.size());
            rc = RegEnumValue(key, i, name.data(), &cch, &type, nullptr, &cb);
        }
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) {
            out += "ERROR " + std::to_string(rc) + "\n";
            return false;
        }
        std::string n(name.data(), cch);
        out += "V " + hex(n) + " " + std::to_string(type) + " " + hex(query(key, n.c_str())) + "\n";
    }
    for (DWORD i = 0;; ++i) {
        std::vector<char> name(2);
        DWORD cch = static_cast<DWORD>(name.size());
        LONG rc = RegEnumKeyEx(key, i, name.data(), &cch);
        if (rc == ERROR_MORE_DATA) {
            name.resize(cch + 1);
            cch = static_cast<DWORD>(name.size());
            rc = RegEnumKeyEx(key, i, name.data(), &cch);
        }
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) {
            out += "ERROR " + std::to_string(rc) + "\n";
            return false;
        }
        std::string n(name.data(), cch);
        HKEY sub = nullptr;
        rc = RegOpenKeyEx(key, n.c_str(), 0, KEY_READ, &sub);
        if (rc != ERROR_SUCCESS) {
            out += "ERROR " + std::to_string(rc) + "\n";
            return false;
        }
        bool ok = dumpKey(sub, path + "\\" + n, out);
        RegCloseKey(sub);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::string dump(HKEY root) {
    std::string out;
    dumpKey(root, "", out);
    return out;
}

}  // namespace regtest
