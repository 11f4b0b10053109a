/*
 * Gives the settings store tests two routes to the same values: through the store's own interface,
 * and straight to the registry behind its cache. A test can thus plant a value before the store
 * reads it, or see what a flush really wrote. Further helpers snapshot the user hive file and swap
 * it for given text.
 */
#include "settingsstore/tests/settingsstore_testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

#include "platform/com/errorinfo.h"
#include "platform/registry/registry.h"
#include "settingsstore/reghelper.h"
#include "testsupport/testsupport.h"

namespace storetest {

namespace {
// Both paths repeat constants private to reghelper.cpp and must change together with them.
const std::string kUserRoot = "SOFTWARE\\Norvale\\";
const std::string kJobKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSaveMRU\\zkj";
}  // namespace

// An empty appName skips Create, which leaves a store whose setting calls fail with
// ZKREG_E_NOAPPNAME. The attached pointer takes over the one reference makeRegHelper hands out.
nvcom::ComPtr<_CRegHelper> makeStore(const std::string& appName) {
    nvcom::ComObject<zkreg::CRegHelper>* obj = nullptr;
    EXPECT_EQ(zkreg::makeRegHelper(&obj), S_OK);
    nvcom::ComPtr<_CRegHelper> store = nvcom::ComPtr<_CRegHelper>::attach(obj);
    if (store && !appName.empty()) {
        EXPECT_EQ(store->Create(nvcom::Bstr(appName).get()), S_OK);
    }
    return store;
}

// With hr given, the caller judges the result; without it, any result but S_OK fails the test and
// shows the error text.
std::string query(_CRegHelper* s, const std::string& section, const std::string& name, const std::string& dflt,
                  HRESULT* hr) {
    BSTR out = nullptr;
    HRESULT r = s->QueryAppSetting(nvcom::Bstr(name).get(), nvcom::Bstr(dflt).get(), nvcom::Bstr(section).get(), &out);
    if (hr) {
        *hr = r;
    } else {
        EXPECT_EQ(r, S_OK) << errorText();
    }
    nvcom::Bstr owned = nvcom::Bstr::attach(out);
    return nvcom::toString(owned.get());
}

HRESULT set(_CRegHelper* s, const std::string& section, const std::string& name, const std::string& value) {
    return s->SetAppSetting(nvcom::Bstr(name).get(), nvcom::Bstr(value).get(), nvcom::Bstr(section).get());
}

std::string machine(_CRegHelper* s, const std::string& section, const std::string& name) {
    BSTR out = nullptr;
    EXPECT_EQ(s->QueryOViewSetting(nvcom::Bstr(name).get(), nvcom::Bstr(section).get(), &out), S_OK);
    nvcom::Bstr owned = nvcom::Bstr::attach(out);
    return nvcom::toString(owned.get());
}

std::vector<std::string> jobList(_CRegHelper* s) {
    nvcom::ComPtr<_Collection> list;
    EXPECT_EQ(s->GetJobMostRecentlyUsedList(list.put()), S_OK);
    std::vector<std::string> r;
    if (!list) return r;
    // Starting at -1 means the loop below runs zero times if Count fails without writing n.
    LONG n = -1;
    EXPECT_EQ(list->Count(&n), S_OK);
    for (LONG i = 1; i <= n; ++i) {
        nvcom::Variant index(i), item;
        EXPECT_EQ(list->Item(&index, &item), S_OK);
        std::string t;
        // The type is tested before the conversion, so a number that merely converts to text does
        // not pass as a path.
        EXPECT_TRUE(item.vt == VT_BSTR && nvcom::variantToString(item, &t));
        r.push_back(t);
    }
    return r;
}

std::string errorText() {
    nvcom::ErrorDetails d;
    return nvcom::takeErrorInfo(&d) ? d.description : std::string();
}

// Here path begins with the program's name, unlike the section given to query: program "App" with
// section "View" is "App\View".
std::optional<std::string> stored(const std::string& path, const std::string& name) {
    return nvreg::getString(HKEY_CURRENT_USER, kUserRoot + path, name);
}

void put(const std::string& path, const std::string& name, const std::string& value) {
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kUserRoot + path, name, value), ERROR_SUCCESS);
}

// Stores exactly the bytes given, with no terminating zero added, so a test can plant data that
// lacks one.
void putBinary(const std::string& path, const std::string& name, const std::string& bytes) {
    nvreg::Key key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, (kUserRoot + path).c_str(), KEY_ALL_ACCESS, key.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key.get(), name.c_str(), REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                            static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
}

void putMachine(const std::string& section, const std::string& name, const std::string& value) {
    std::string key = "SOFTWARE\\Norvale";
    if (!section.empty()) key += "\\" + section;
    ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, key, name, value), ERROR_SUCCESS);
}

// The name is "MRUList" for the order or a single letter for an entry: the order "ba" lists the
// path under b first.
void putJob(const std::string& name, const std::string& value) {
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kJobKey, name, value), ERROR_SUCCESS);
}

// Device and inode count as well as content, so a hive replaced by a new file with identical bytes
// still compares as different.
bool HiveState::operator==(const HiveState& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && content == o.content;
}

HiveState userHive() {
    HiveState h;
    std::string path = nvreg::hiveFile(HKEY_CURRENT_USER);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return h;
    h.exists = true;
    h.dev = st.st_dev;
    h.ino = st.st_ino;
    h.mtime = st.st_mtim;
    h.content = testsupport::readFile(path);
    return h;
}

// The new text goes to a file beside the hive and is renamed over it, so the hive's path never
// shows half-written content. The mode is set before the rename for the same reason.
void replaceUserHive(const std::string& text) {
    std::string path = nvreg::hiveFile(HKEY_CURRENT_USER);
    testsupport::writeFile(path + ".test-new", text);
    // A hive others may write is refused; the file must be as private as the registry makes it.
    ::chmod((path + ".test-new").c_str(), 0600);
    ASSERT_EQ(std::rename((path + ".test-new").c_str(), path.c_str()), 0);
}

}  // namespace storetest
