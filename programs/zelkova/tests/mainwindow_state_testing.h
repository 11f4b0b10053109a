// What the main window's camera-state tests share: the program started beside a simulated camera
// (on the network of the test's own, or behind a pseudo-terminal offered as a serial port), the
// camera in focus, the reset waited for, control taken through the main window's own link, the
// camera's command lines read since a mark and the broadcasts another window of the program hears.
#pragma once

#include <gtest/gtest.h>

#include <QObject>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "forms/tests/window_testing.h"
#include "forms/toolbar.h"
#include "kit/connection.h"
#include "kit/eventadaptor.h"
#include "kit/tests/access_testing.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/tests/zelkova_image_testing.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "sim/camera.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/tamsyn_ids.h"
#include "testsupport/testsupport.h"

namespace zelkovatest {

// One test's program and camera; every start step tells whether it worked, so a test asserts once.
struct ProgramSession {
    using Lines = std::vector<std::string>;

    CleanRegistry registry;
    testsupport::TempDir dir;
    std::unique_ptr<camsim::Camera> cam;
    std::unique_ptr<Program> program;
    nvcom::ComPtr<_ReportConnection> listener;
    zelkit::EventAdaptor events;
    Lines heard;
    size_t mark = 0;

    // The camera started with those settings changed (offered as that serial port unless 0), then
    // the program without its splash screen.
    bool startProgram(const camsim::CameraConfig& cfg,
                      std::initializer_list<std::pair<std::string, std::string>> settings = {}, int serialPort = 0) {
        setMachineValue("ZkSplashEnabled", "0");
        cam = std::make_unique<camsim::Camera>(cfg);
        if (!cam->start()) return false;
        if (serialPort != 0 && !accesstest::offerAsPort(*cam, serialPort)) return false;
        for (const auto& [word, params] : settings) cam->setSetting(word, params);
        program = std::make_unique<Program>();
        program->start();
        return zelkova::g_MainForm != nullptr && !::testing::Test::HasFatalFailure();
    }
    // The network camera in the main window's focus, its image link sending every record.
    bool focusNetwork() {
        focusImageCamera(*program, *cam);
        return !::testing::Test::HasFatalFailure();
    }
    // The serial camera offered as COMn in the main window's focus.
    bool focusSerial(int port) {
        const std::string name = "COM" + std::to_string(port) + ":";
        return SUCCEEDED(
            main().coordinator()->DeviceFocusSet(nvcom::Bstr(name), nvcom::Bstr(""), nvcom::Bstr("")));
    }
    // The main window's reset of the camera in focus is over (its last step asks the verification).
    bool waitForReset() {
        return windowtest::qtPumpUntil([&] { return received("VERIFY ?"); }, kBudgetMs);
    }
    // The main window polls for reports (the control toolbar's button is down).
    bool waitForReports() {
        return windowtest::qtPumpUntil(
            [&] { return main().controlButton("reports")->Value() == nvforms::tbrPressed; }, kBudgetMs);
    }
    // This program takes control through the main window's link and holds it.
    bool takeControl(LONG commandTimeoutMs = 5000) {
        _ImageConnection* iconn = main().imageConnection();
        if (iconn->CommandSend(nvcom::Bstr("CONTROL"), commandTimeoutMs) != S_OK) return false;
        return windowtest::qtPumpUntil(
            [&] {
                VARIANT_BOOL v = VARIANT_FALSE;
                return SUCCEEDED(iconn->get_HaveControl(&v)) && v != VARIANT_FALSE;
            },
            kBudgetMs);
    }
    // Another window's connection hears the process's broadcasts as "sender message".
    bool listen() {
        if (nvcom::createInstance<zelkit::ReportConnection>(nullptr, _ReportConnection::IID_, listener.putVoid()) != S_OK)
            return false;
        QObject::connect(&events, &zelkit::EventAdaptor::event, [this](int id, const QVariantList& a) {
            if (id == zelkit::DISPID_OnBroadcastMessage && a.size() == 3)
                heard.push_back((a[0].toString() + " " + a[1].toString()).toStdString());
        });
        return events.advise(listener.get(), IID___ReportConnection) == S_OK;
    }
    Lines takeHeard() { return std::exchange(heard, {}); }

    zelkova::BasicInterface& main() { return program->main(); }
    bool received(const std::string& line) const {
        for (const std::string& l : cam->commandLog())
            if (l == line) return true;
        return false;
    }
    // The lines the camera received since the last call that `keep` keeps; the mark moves on.
    Lines takeLines(const std::function<bool(const std::string&)>& keep = {}) {
        const Lines log = cam->commandLog();
        Lines out = linesFrom(log, mark, keep);
        mark = log.size();
        return out;
    }
};

}  // namespace zelkovatest
