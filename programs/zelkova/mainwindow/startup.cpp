#include "programs/zelkova/mainwindow/startup.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "forms/core/runtimeerror.h"
#include "forms/form.h"
#include "forms/prompter.h"
#include "forms/usersettings.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/base/setupwindow.h"
#include "programs/zelkova/base/shellrules.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "settingsstore/zktalreghelper_ids.h"

namespace zelkova {

QPointer<BasicInterface> g_MainForm;

namespace {

using nvforms::CheckHResult;

// The sections that older versions kept in the runtime's settings area.
constexpr const char* kTakenOverSections[] = {"Window Metrics", "Learn Options"};

// Where images go before the user chose a folder: the desktop's pictures folder when there is one,
// else the home folder; never wherever the program happened to be started.
std::string defaultImageFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures.toStdString();
    return QDir::homePath().toStdString();
}

// Moves every pair of both older sections into the store; whether any was there.
bool takeOverOlderSections(_CRegHelper& store) {
    bool any = false;
    for (const char* section : kTakenOverSections) {
        for (const auto& [key, value] : nvforms::GetAllSettings(kAppName, section)) {
            CheckHResult(store.SetAppSetting(nvcom::Bstr(key), nvcom::Bstr(value), nvcom::Bstr(section)));
            any = true;
        }
    }
    return any;
}

}  // namespace

void PrepareProgramState() {
    g_UsingImageFiles = false;
    nvcom::ComPtr<_CRegHelper> store;
    CheckHResult(nvcom::createByClsid(CLSID_CRegHelper, &store));
    CheckHResult(store->Create(nvcom::Bstr(kAppName)));
    g_RegHelper = store;
    nvcom::Bstr folder;
    CheckHResult(store->QueryAppSetting(nvcom::Bstr("ImageSaveDirectory"), nvcom::Bstr(defaultImageFolder()),
                                        nvcom::Bstr("General"), folder.put()));
    g_ImageSaveDirectory = folder.str();
    if (takeOverOlderSections(*store.get())) {
        CheckHResult(store->FlushAllValues());
        // A section that is not there is no error.
        for (const char* section : kTakenOverSections) nvforms::DeleteSetting(kAppName, section);
    }
    g_ReportsRequested = false;
    // Every setup window keeps its placement when it unloads; at the program's end the store may
    // already be gone, and a placement that cannot be written is not worth an error then.
    SetPlacementSaver([](nvforms::Form& form) {
        if (!g_RegHelper) return;
        try {
            SaveWindowMetrics(&form);
        } catch (const nvforms::RuntimeError&) {
        }
    });
}

void ShowMainWindow() {
    if (g_MainForm) {
        g_MainForm->Unload();
        g_MainForm = nullptr;
    }
    BasicInterface* form = BasicInterface::Create();
    if (form) form->Show();
}

void Main() {
    PrepareProgramState();
    ShowMainWindow();
}

}  // namespace zelkova
