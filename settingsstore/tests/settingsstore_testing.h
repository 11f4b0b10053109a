// Helpers shared by the settings store tests: a store object with plain-text calls, and direct
// access to the registry values the store keeps.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/com/comptr.h"
#include "settingsstore/zktalreghelper.h"
#include "testsupport/testsupport.h"

namespace storetest {

// The store's server module, as the build leaves it.
inline std::string modulePath() { return testsupport::binDir() + "/libzktalreghelper.so"; }

// A store made directly from the class (no registration needed).
nvcom::ComPtr<_CRegHelper> makeStore(const std::string& appName = {});

// Plain-text calls; the HRESULT goes to *hr when given, else a failure fails the test.
std::string query(_CRegHelper* s, const std::string& section, const std::string& name, const std::string& dflt,
                  HRESULT* hr = nullptr);
HRESULT set(_CRegHelper* s, const std::string& section, const std::string& name, const std::string& value);
std::string machine(_CRegHelper* s, const std::string& section, const std::string& name);
std::vector<std::string> jobList(_CRegHelper* s);

// The description of the calling thread's error information ("" when none).
std::string errorText();

// Values under the current user's "SOFTWARE\Norvale\<path>" (path: "Zelkova\Options").
std::optional<std::string> stored(const std::string& path, const std::string& name);
void put(const std::string& path, const std::string& name, const std::string& value);
void putBinary(const std::string& path, const std::string& name, const std::string& bytes);
// Values under the local machine's "SOFTWARE\Norvale" (section may be empty).
void putMachine(const std::string& section, const std::string& name, const std::string& value);
// Values of the file dialog's recently-used list of job files.
void putJob(const std::string& name, const std::string& value);

// Identity of the current user's hive file: a write replaces the file, so any write changes it.
struct HiveState {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime {};
    std::string content;
    bool operator==(const HiveState& o) const;
};
HiveState userHive();

// Puts text in place of the current user's hive file (a new file, as a writer would).
void replaceUserHive(const std::string& text);

}  // namespace storetest
