// What the main program's window tests share: the servers registered as an installation does, the
// machine-wide and per-user values a test starts from, and the program started as its main() starts
// it (event loop bridge, a clock, scripted prompts), closed again at the end.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "forms/core/manualclock.h"
#include "forms/eventloop.h"
#include "forms/form.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/registry_snapshot.h"
#include "forms/tests/window_testing.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/registry/registry.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "settingsstore/zktalreghelper_ids.h"
#include "testsupport/testsupport.h"

namespace zelkovatest {

inline constexpr int kBudgetMs = 20000;

// A command the camera never answered keeps its link: the link waits for that answer before the
// next command goes out, and gives it up this long after the command's own wait. Runs the events
// until then (the link's time is the real one), for a test whose next command comes after it.
inline constexpr int kLinkGivesUpMs = 10000;
inline void waitUntilTheLinkGivesUpItsAnswer() {
    const auto givenUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLinkGivesUpMs);
    windowtest::qtPumpUntil([&] { return std::chrono::steady_clock::now() >= givenUp; }, kLinkGivesUpMs + 5000);
}
inline constexpr const char* kMachineKey = "SOFTWARE\\Norvale";

inline bool registerServers() {
    return nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer") == S_OK &&
           nvcom::callModuleEntry(testsupport::binDir() + "/libzktalreghelper.so", "DllRegisterServer") == S_OK;
}

inline void setMachineValue(const std::string& name, const std::string& value) {
    ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, kMachineKey, name, value), ERROR_SUCCESS);
}

// A settings store of the program's own, as a second process would see the values.
inline nvcom::ComPtr<_CRegHelper> freshStore() {
    nvcom::ComPtr<_CRegHelper> store;
    EXPECT_EQ(nvcom::createByClsid(CLSID_CRegHelper, &store), S_OK);
    if (store) {
        EXPECT_EQ(store->Create(nvcom::Bstr(zelkova::kAppName)), S_OK);
    }
    return store;
}

// Stores values of a section as the program's earlier run left them.
inline void storeValues(const std::string& section, std::initializer_list<std::pair<std::string, std::string>> values) {
    nvcom::ComPtr<_CRegHelper> store = freshStore();
    ASSERT_TRUE(store);
    for (const auto& [name, value] : values)
        ASSERT_EQ(store->SetAppSetting(nvcom::Bstr(name), nvcom::Bstr(value), nvcom::Bstr(section)), S_OK);
    ASSERT_EQ(store->FlushAllValues(), S_OK);
}

// A value as written to the store (empty when missing).
inline std::string storedValue(const std::string& section, const std::string& name) {
    nvcom::ComPtr<_CRegHelper> store = freshStore();
    nvcom::Bstr value;
    if (store) store->QueryAppSetting(nvcom::Bstr(name), nvcom::Bstr(""), nvcom::Bstr(section), value.put());
    return value.str();
}

// The registry a test case starts from, put back when it ends, so the cases of a table never see
// each other's values.
class CleanRegistry {
private:
    formstest::RegistrySnapshot m_user{HKEY_CURRENT_USER, "SOFTWARE\\Norvale"};
    formstest::RegistrySnapshot m_machine{HKEY_LOCAL_MACHINE, kMachineKey};
};

// The program for one test: started on a stepped clock as main() starts it; at the end its main
// window is closed (the close sequence runs) and the program-wide state released.
class Program {
public:
    explicit Program(std::int64_t clockStartMs = 0) : m_clock(clockStartMs) {
        nvforms::InstallEventLoopBridge();
        nvforms::setClock(&m_clock);
    }
    ~Program() {
        close();
        zelkova::ReleaseProgramState();
        nvforms::setClock(nullptr);
        nvforms::RemoveEventLoopBridge();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void start() { zelkova::Main(); }
    // Closes the main window as the user does (its close sequence runs) and waits until it is gone.
    void close() {
        if (zelkova::g_MainForm) zelkova::g_MainForm->Unload();
        windowtest::qtPumpUntil([] { return zelkova::g_MainForm.isNull(); }, kBudgetMs);
    }
    zelkova::BasicInterface& main() const { return *zelkova::g_MainForm; }
    nvforms::ManualClock& clock() { return m_clock; }
    nvforms::ScriptedPrompter& prompts() { return m_prompts; }

private:
    nvforms::ManualClock m_clock;
    nvforms::ScriptedPrompter m_prompts;
};

// The names of the loaded windows in load order.
inline std::vector<std::string> loadedNames() {
    std::vector<std::string> out;
    for (const nvforms::Form* f : nvforms::Forms::loaded()) out.push_back(f->Name().toStdString());
    return out;
}

// A command line that asks a setting ("WORD ?") rather than writing one.
inline bool isQuery(const std::string& line) {
    return line.size() > 2 && line.compare(line.size() - 2, 2, " ?") == 0;
}

// The lines of a camera's command log after its first `from`, those `keep` turns down left out.
inline std::vector<std::string> linesFrom(const std::vector<std::string>& log, size_t from,
                                          const std::function<bool(const std::string&)>& keep = {}) {
    std::vector<std::string> out;
    for (size_t i = std::min(from, log.size()); i < log.size(); ++i)
        if (!keep || keep(log[i])) out.push_back(log[i]);
    return out;
}

}  // namespace zelkovatest
