/*
 * Lets the tests swap a hive's file behind the registry's back, flatten a hive into comparable
 * text, and count how often its file is replaced. The dump walks the tree depth first through the
 * public calls, closing each subkey on the way back, and prints names and data as hex so that two
 * states compare as plain strings. The watch keeps an inotify descriptor on the hive's folder, and
 * its running count moves on only when it is asked.
 */
#include "platform/registry/tests/registry_testing.h"

#include <cstdio>
#include <sys/inotify.h>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

#include "testsupport/testsupport.h"

namespace regtest {

void replaceHive(HKEY root, const std::string& text) {
    std::string path = nvreg::hiveFile(root);
    // The new text is written beside the hive because rename is atomic only within one file
    // system.
    testsupport::writeFile(path + ".test-new", text);
    // A hive others may write is refused; the file must be as private as the registry makes it.
    ::chmod((path + ".test-new").c_str(), 0600);
    std::rename((path + ".test-new").c_str(), path.c_str());
}

void reparse(HKEY root) { replaceHive(root, testsupport::readFile(nvreg::hiveFile(root))); }

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string r;
    // The unsigned type keeps bytes from 0x80 up from turning into negative indexes. Byte 0xC3
    // gives digits 12 and 3, so "c3".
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
    // The data may have shrunk since the size was asked for; if it grew, the second call fails and
    // the result is empty. The terminating zero of a REG_SZ stays in, so "here" comes back as 5
    // bytes.
    data.resize(size);
    return data;
}

namespace {

bool dumpKey(HKEY key, const std::string& path, std::string& out) {
    out += "K " + path + "\n";
    for (DWORD i = 0;; ++i) {
        // Two characters hold only a one-letter name and its zero, so longer names go through the
        // retry. For "old" the call reports 3 and the buffer grows to 4.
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
        // Closed before the result is looked at, so a failure deeper down leaks no handle while it
        // ends the whole walk.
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

ReplaceWatch::ReplaceWatch(HKEY root) {
    const std::string path = nvreg::hiveFile(root);
    // The folder is watched, not the file: a rename puts a new inode under the name, and a watch
    // on the old file would miss later ones.
    const size_t slash = path.rfind('/');
    m_name = path.substr(slash + 1);
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Creations are watched too: the kernel folds an event into an unread one just like it, so
    // back-to-back renames would count once without the writer's new temporary file between them.
    if (m_fd >= 0 && ::inotify_add_watch(m_fd, path.substr(0, slash).c_str(), IN_MOVED_TO | IN_CREATE) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

ReplaceWatch::~ReplaceWatch() {
    if (m_fd >= 0) ::close(m_fd);
}

int ReplaceWatch::replaces() {
    if (m_fd < 0) return -1;
    // Events of finished calls are queued already; read until the queue is empty.
    alignas(inotify_event) char buf[8192];
    for (;;) {
        ssize_t n = ::read(m_fd, buf, sizeof buf);
        // The descriptor does not block, so an empty queue makes read return -1 and ends the loop.
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            if ((ev->mask & IN_MOVED_TO) && ev->len > 0 && m_name == ev->name) ++m_count;
            // Records vary in length: ev->len counts the name with its padding and is added to the
            // fixed header.
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
    return m_count;
}

}  // namespace regtest
