// Writing a dialog's changed camera settings through the program-wide mirror, against a simulated
// network camera: nothing goes out without a change, a change goes out as its line, a refused one
// is told in a box with polling resumed, and what the refusal left goes back to the window that
// brought it, never to another window's call; a call made while another one waits for the camera
// writes its own changes after that write's reply and gets its own outcome. The symbology name asked of the camera comes from the same mirror's query.
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <optional>

#include "forms/app.h"
#include "forms/core/runtimeerror.h"
#include "kit/application.h"
#include "kit/tests/shortwait_testing.h"
#include "sim/camera.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/tamsyn_ids.h"
#include "testsupport/privatenet.h"
#include "programs/zelkova/tests/zelkova_testing.h"

namespace {

using namespace zelkovatest;

constexpr const char* kCameraAddress = "127.0.0.2";

camsim::CameraConfig networkCamera() {
    camsim::CameraConfig cfg;
    cfg.address = kCameraAddress;
    cfg.name = "CAM-A";
    cfg.announceIntervalMs = 0;
    cfg.controlCheck = false;  // writes without taking control first
    return cfg;
}

nvcom::ComPtr<IDvASCIIConnection> commandLink() {
    nvcom::ComPtr<IDvASCIIConnection> c;
    EXPECT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &c), S_OK);
    if (c) {
        EXPECT_EQ(c->Connect(nvcom::Bstr(kCameraAddress)), S_OK);
    }
    return c;
}

// A dialog's private mirror holding changed settings (each line marked changed).
nvcom::ComPtr<_Application> dialogMirror(std::initializer_list<std::pair<const char*, const char*>> changes) {
    nvcom::ComPtr<_Application> app;
    EXPECT_EQ(nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, app.putVoid()), S_OK);
    for (const auto& [command, line] : changes)
        EXPECT_EQ(app->PokeSettingString(nvcom::Bstr(command), nvcom::Bstr(line), VARIANT_TRUE), S_OK);
    return app;
}

bool changed(_Application* app) {
    VARIANT_BOOL v = VARIANT_TRUE;
    EXPECT_EQ(app->Changed(&v), S_OK);
    return v != VARIANT_FALSE;
}

bool changedSetting(_Application* app, const char* command) {
    nvcom::ComPtr<_AppSetting> s;
    EXPECT_EQ(app->setting(nvcom::Bstr(command), VARIANT_FALSE, s.put()), S_OK);
    VARIANT_BOOL v = VARIANT_FALSE;
    EXPECT_EQ(s->get_Changed(&v), S_OK);
    return v != VARIANT_FALSE;
}

std::string lineOf(_Application* app, const char* command) {
    nvcom::ComPtr<_AppSetting> s;
    EXPECT_EQ(app->setting(nvcom::Bstr(command), VARIANT_FALSE, s.put()), S_OK);
    nvcom::Bstr line;
    EXPECT_EQ(s->get_CommandString(line.put()), S_OK);
    return line.str();
}

// The lines the camera received since `from`.
std::vector<std::string> sentSince(const camsim::Camera& cam, size_t from) {
    std::vector<std::string> log = cam.commandLog();
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())));
    return log;
}

class Writes : public ::testing::Test {
protected:
    void start() {
        ASSERT_TRUE(registerServers());
        setMachineValue("ZkSplashEnabled", "0");
        m_program.start();
        ASSERT_TRUE(zelkova::g_MainForm);
        m_cam = std::make_unique<camsim::Camera>(networkCamera());
        ASSERT_TRUE(m_cam->start());
        m_link = commandLink();
        ASSERT_TRUE(m_link);
    }
    void TearDown() override {
        if (m_link) m_link->Disconnect();
        nvforms::DoEvents();  // what the link posted before it closed
        m_link.reset();
        m_program.close();
    }
    CleanRegistry m_registry;
    Program m_program;
    std::unique_ptr<camsim::Camera> m_cam;
    nvcom::ComPtr<IDvASCIIConnection> m_link;
};

TEST_F(Writes, OnlyChangesGoOut) {
    TEST_PRIVATE_NETWORK();
    start();
    camsim::Camera& cam = *m_cam;

    // No change anywhere: nothing is sent, no box.
    size_t mark = cam.commandLog().size();
    EXPECT_TRUE(zelkova::ApplySettings(m_link.get(), dialogMirror({}).get()));
    EXPECT_EQ(sentSince(cam, mark), std::vector<std::string>{});
    EXPECT_TRUE(m_program.prompts().asked().empty());

    // A change: its line, the dialog's mark taken, polling resumed.
    auto first = dialogMirror({{"EXPOSURE", "EXPOSURE 200"}});
    EXPECT_TRUE(zelkova::ApplySettings(m_link.get(), first.get()));
    EXPECT_EQ(sentSince(cam, mark), std::vector<std::string>{"EXPOSURE 200"});
    EXPECT_EQ(cam.setting("EXPOSURE"), "200");
    EXPECT_FALSE(changed(first.get()));
    EXPECT_FALSE(changed(zelkova::g_AppSettings.get()));
    EXPECT_FALSE(m_program.main().SerialHookSuspended());

    // The same dialog again without a new change: nothing more.
    mark = cam.commandLog().size();
    EXPECT_TRUE(zelkova::ApplySettings(m_link.get(), first.get()));
    EXPECT_EQ(sentSince(cam, mark), std::vector<std::string>{});
}

// Whatever status refuses a write ("BUSY", "NOCONTROL", "FAIL", "ERROR" or none in time), the
// write stops there with a box naming the refused line and the call's settings not sent; the
// refused setting is read back, nothing stays pending in the program-wide mirror, and the
// dialog's mirror gets its unwritten settings back, marked changed for its next OK. Another
// window's call then writes only its own settings; the dialog's next call writes what it kept.
TEST_F(Writes, ARefusedWriteStopsAndLeavesNothingForAnotherWindow) {
    TEST_PRIVATE_NETWORK();
    start();
    camsim::Camera& cam = *m_cam;
    const char* const statuses[] = {"BUSY", "NOCONTROL", "FAIL", "ERROR 12", ""};
    for (const char* status : statuses) {
        SCOPED_TRACE(std::string("status '") + status + "'");
        zelkova::g_AppSettings = nullptr;  // as the main window empties it at a connection reset
        cam.setSetting("GAIN", "9");
        cam.setScriptedReply("GAIN", {.lines = {}, .status = status});
        m_program.prompts().expectMessage(nvforms::vbOK).title(zelkova::kWriteErrorTitle).style(nvforms::vbExclamation);
        size_t mark = cam.commandLog().size();
        auto dialog = dialogMirror({{"EXPOSURE", "EXPOSURE 300"}, {"GAIN", "GAIN 12"}, {"TEXT", "TEXT 7"}});
        EXPECT_FALSE(zelkova::ApplySettings(m_link.get(), dialog.get()));
        EXPECT_EQ(sentSince(cam, mark), (std::vector<std::string>{"EXPOSURE 300", "GAIN 12", "GAIN ?"}));
        m_program.prompts().checkAllAsked();
        ASSERT_FALSE(m_program.prompts().asked().empty());
        const std::string told = m_program.prompts().asked().back().text;
        EXPECT_EQ(told.rfind("Error writing GAIN 12\r\n", 0), 0u) << told;
        const std::string notSent = std::string(zelkova::kNotSentText) + "\r\nTEXT 7\r\n";
        EXPECT_EQ(told.substr(told.size() - std::min(told.size(), notSent.size())), notSent) << told;
        EXPECT_FALSE(m_program.main().SerialHookSuspended()) << "polling resumes after a failed write too";
        EXPECT_FALSE(changed(zelkova::g_AppSettings.get())) << "nothing left for another window's call";
        EXPECT_FALSE(changedSetting(dialog.get(), "EXPOSURE"));
        EXPECT_TRUE(changedSetting(dialog.get(), "GAIN")) << "kept for the dialog's next OK";
        EXPECT_TRUE(changedSetting(dialog.get(), "TEXT")) << "kept for the dialog's next OK";

        // Another window's OK writes its own setting alone.
        cam.clearScriptedReplies();
        mark = cam.commandLog().size();
        EXPECT_TRUE(zelkova::ApplySettings(m_link.get(), dialogMirror({{"FOCUS", "FOCUS 5"}}).get()));
        EXPECT_EQ(sentSince(cam, mark), std::vector<std::string>{"FOCUS 5"});
        EXPECT_EQ(cam.setting("GAIN"), "9");

        // The dialog's OK again: what it kept goes out now.
        mark = cam.commandLog().size();
        EXPECT_TRUE(zelkova::ApplySettings(m_link.get(), dialog.get()));
        std::vector<std::string> sent = sentSince(cam, mark);
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(sent, (std::vector<std::string>{"GAIN 12", "TEXT 7"}));
        EXPECT_EQ(cam.setting("GAIN"), "12");
        EXPECT_FALSE(changed(dialog.get()));
        EXPECT_FALSE(changed(zelkova::g_AppSettings.get()));
    }
}

// A dialog's write the camera answers only after the write's 30 s wait ran out (the test's link
// shortens the wait, so the answer is late without the wait being spent): taken late, the setting
// is written and nothing is told; refused late, the box gives the camera's own words and the
// dialog keeps its edit for its next OK.
TEST_F(Writes, AWriteAnsweredAfterItsWaitIsWhatTheCameraAnswered) {
    TEST_PRIVATE_NETWORK();
    start();
    camsim::Camera& cam = *m_cam;
    kittest::ShortWaitLink link(m_link.get(), 300);
    cam.setScriptedReply("HEADER", {.lines = {}, .status = "OK", .delayMs = 1200});
    auto taken = dialogMirror({{"HEADER", "HEADER \"U1\""}});
    EXPECT_TRUE(zelkova::ApplySettings(&link, taken.get()));
    m_program.prompts().checkAllAsked();
    EXPECT_FALSE(changed(taken.get()));
    EXPECT_FALSE(changed(zelkova::g_AppSettings.get()));
    EXPECT_EQ(link.asked(), std::vector<LONG>{zelkit::Application::kWriteSendTimeoutMs});

    cam.setScriptedReply("HEADER", {.lines = {}, .status = "ERROR refused by test", .delayMs = 1200});
    m_program.prompts()
        .expectMessage(nvforms::vbOK)
        .title(zelkova::kWriteErrorTitle)
        .text("Error writing HEADER \"U1\"\r\n!HEADER ERROR refused by test\r\n")
        .style(nvforms::vbExclamation);
    auto refused = dialogMirror({{"HEADER", "HEADER \"U1\""}});
    EXPECT_FALSE(zelkova::ApplySettings(&link, refused.get()));
    m_program.prompts().checkAllAsked();
    EXPECT_TRUE(changedSetting(refused.get(), "HEADER")) << "kept for the dialog's next OK";
    EXPECT_FALSE(changed(zelkova::g_AppSettings.get()));
}

// The link dropping while a write waits for the camera: the drop is the link's own news (its
// "Connection Error" box), so the write adds no box that only says the link is gone; the
// dialog keeps its edit for its next OK.
TEST_F(Writes, ALinkDroppingDuringAWriteGivesNoSecondBox) {
    TEST_PRIVATE_NETWORK();
    start();
    camsim::Camera& cam = *m_cam;
    cam.setScriptedReply("GAIN", {.lines = {}, .status = "OK", .delayMs = 3000});
    // The drop belongs to this test: it never comes after it (the timer goes with its context).
    QObject during;
    QTimer::singleShot(300, &during, [&cam] { cam.dropConnections(camsim::Link::Command); });
    const size_t asked = m_program.prompts().asked().size();
    auto dialog = dialogMirror({{"GAIN", "GAIN 12"}});
    EXPECT_FALSE(zelkova::ApplySettings(m_link.get(), dialog.get()));
    for (size_t i = asked; i < m_program.prompts().asked().size(); ++i)
        ADD_FAILURE() << "a box: " << m_program.prompts().asked()[i].title << ": " << m_program.prompts().asked()[i].text;
    EXPECT_TRUE(changedSetting(dialog.get(), "GAIN")) << "kept for the dialog's next OK";
    EXPECT_FALSE(m_program.main().SerialHookSuspended());
}

// A window that writes each edit at once keeps no refused edit: its mirror takes the camera's
// value read back, and its next edit sends only itself.
TEST_F(Writes, AWindowWritingAtOnceTakesTheCamerasValueBack) {
    TEST_PRIVATE_NETWORK();
    start();
    camsim::Camera& cam = *m_cam;
    cam.setSetting("WARP", "0");
    cam.setScriptedReply("WARP", {.lines = {}, .status = "BUSY"});
    m_program.prompts().expectMessage(nvforms::vbOK).title(zelkova::kWriteErrorTitle).style(nvforms::vbExclamation);
    auto window = dialogMirror({{"WARP", "WARP 1"}});
    EXPECT_FALSE(zelkova::ApplySettings(m_link.get(), window.get(), zelkova::Unwritten::ReadBack));
    m_program.prompts().checkAllAsked();
    EXPECT_FALSE(changed(window.get()));
    EXPECT_EQ(lineOf(window.get(), "WARP"), "WARP 0") << "the camera's value";
    cam.clearScriptedReplies();
    ASSERT_EQ(window->PokeSettingString(nvcom::Bstr("GAIN"), nvcom::Bstr("GAIN 4"), VARIANT_TRUE), S_OK);
    const size_t mark = cam.commandLog().size();
    EXPECT_TRUE(zelkova::ApplySettings(m_link.get(), window.get(), zelkova::Unwritten::ReadBack));
    EXPECT_EQ(sentSince(cam, mark), std::vector<std::string>{"GAIN 4"});
}

// A drag sends one change after another; calls made while the write of an earlier one waits for
// the camera (from events handled in its wait) go into the one program-wide mirror: the running
// write sends the newest value after its own, so the camera ends with what was set last.
TEST_F(Writes, CallsMadeWhileAWriteWaitsEndWithTheNewestValueOnTheCamera) {
    TEST_PRIVATE_NETWORK();
    start();
    camsim::Camera& cam = *m_cam;
    cam.setScriptedReply("EXPOSURE 100", {.lines = {}, .status = "OK", .delayMs = 300});
    std::vector<bool> nestedWritten;
    auto later = dialogMirror({{"EXPOSURE", "EXPOSURE 150"}});
    auto last = dialogMirror({{"EXPOSURE", "EXPOSURE 180"}});
    QTimer::singleShot(0, [&] {
        for (_Application* mirror : {later.get(), last.get()})
            nestedWritten.push_back(zelkova::ApplySettings(m_link.get(), mirror));
    });
    const size_t mark = cam.commandLog().size();
    EXPECT_TRUE(zelkova::ApplySettings(m_link.get(), dialogMirror({{"EXPOSURE", "EXPOSURE 100"}}).get()));
    ASSERT_EQ(nestedWritten, (std::vector<bool>{true, true})) << "the nested calls ran inside the waiting write";
    EXPECT_EQ(sentSince(cam, mark), (std::vector<std::string>{"EXPOSURE 100", "EXPOSURE 180"}));
    EXPECT_EQ(cam.setting("EXPOSURE"), "180");
    EXPECT_FALSE(changed(later.get()));
    EXPECT_FALSE(changed(last.get()));
    EXPECT_FALSE(changed(zelkova::g_AppSettings.get()));
    EXPECT_FALSE(m_program.main().SerialHookSuspended());
    EXPECT_TRUE(m_program.prompts().asked().empty());
}

// Another window's call made while the first window's write waits for a late status joins the
// running write: an accepted first write sends the second window's setting after it; a refused
// one stops there, its one box names the refused line and the second window's line as not sent,
// and each window keeps its own unwritten edit for its next OK.
TEST_F(Writes, ACallMadeWhileAWriteWaitsGoesOutWithItOrIsNamedUnsent) {
    TEST_PRIVATE_NETWORK();
    start();
    camsim::Camera& cam = *m_cam;
    struct Case {
        const char* what;
        const char* firstStatus;   // the late status of the first window's write
        const char* secondStatus;  // of the second window's
        bool firstWritten, secondWritten;
    } cases[] = {
        {"the first refused", "ERROR", "OK", false, false},
        {"the first accepted, the second refused", "OK", "ERROR", true, false},
        {"both accepted", "OK", "OK", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zelkova::g_AppSettings = nullptr;
        cam.setSetting("TRIG", "C");
        cam.setScriptedReply("MATCHEX", {.lines = {}, .status = c.firstStatus, .delayMs = 300});
        // An accepted TRIG is the camera's own (a script would answer without setting it).
        if (std::string(c.secondStatus) != "OK") cam.setScriptedReply("TRIG", {.lines = {}, .status = c.secondStatus});
        auto second = dialogMirror({{"TRIG", "TRIG T"}});
        std::optional<bool> secondReturned;
        QTimer::singleShot(0, [&] { secondReturned = zelkova::ApplySettings(m_link.get(), second.get()); });
        const bool failed = !c.firstWritten || !c.secondWritten;
        if (failed) m_program.prompts().expectMessage(nvforms::vbOK).title(zelkova::kWriteErrorTitle);
        const size_t told = m_program.prompts().asked().size();
        auto first = dialogMirror({{"MATCHEX", "MATCHEX T \"WAIT2\" 0 1 1 0"}});
        EXPECT_EQ(zelkova::ApplySettings(m_link.get(), first.get()), !failed);
        ASSERT_EQ(secondReturned, std::optional<bool>(true)) << "the second call joined the first one's write";
        m_program.prompts().checkAllAsked();
        ASSERT_EQ(m_program.prompts().asked().size(), told + (failed ? 1 : 0)) << "one box for the one write";
        if (!c.firstWritten) {
            const std::string box = m_program.prompts().asked().back().text;
            EXPECT_EQ(box.rfind("Error writing MATCHEX", 0), 0u) << box;
            EXPECT_NE(box.find(std::string(zelkova::kNotSentText) + "\r\nTRIG T"), std::string::npos) << box;
        } else if (!c.secondWritten) {
            const std::string box = m_program.prompts().asked().back().text;
            EXPECT_EQ(box.rfind("Error writing TRIG T\r\n", 0), 0u) << box;
        }
        EXPECT_EQ(cam.setting("TRIG"), c.secondWritten ? "T" : "C");
        EXPECT_EQ(changedSetting(second.get(), "TRIG"), !c.secondWritten) << "kept for the second window's next OK";
        EXPECT_EQ(changedSetting(first.get(), "MATCHEX"), !c.firstWritten) << "kept for the first window's next OK";
        EXPECT_FALSE(changed(zelkova::g_AppSettings.get()));
        EXPECT_FALSE(m_program.main().SerialHookSuspended());
        cam.clearScriptedReplies();
    }
}

// Another window loads while the first window's write waits for a late status: the load reads
// its own replies, and the write's outcome is its own status, its box holding no line of the load.
TEST_F(Writes, ALoadMadeWhileAWriteWaitsReadsItsOwnReplies) {
    TEST_PRIVATE_NETWORK();
    start();
    camsim::Camera& cam = *m_cam;
    cam.setSetting("EXPOSURE", "200");
    cam.setSetting("GAIN", "9");
    const std::string write = "MATCHEX T \"WAIT2\" 0 1 1 0";
    for (const char* status : {"OK", "ERROR"}) {
        SCOPED_TRACE(status);
        const bool accepted = std::string(status) == "OK";
        cam.setScriptedReply("MATCHEX", {.lines = {}, .status = status, .delayMs = 300});
        nvcom::ComPtr<_Application> loaded = dialogMirror({});
        bool loadRan = false;
        QTimer::singleShot(0, [&] {
            for (const char* command : {"EXPOSURE", "GAIN"})
                EXPECT_EQ(loaded->Query(m_link.get(), nvcom::Bstr(command)), S_OK);
            loadRan = true;
        });
        if (!accepted)
            m_program.prompts()
                .expectMessage(nvforms::vbOK)
                .title(zelkova::kWriteErrorTitle)
                .text("Error writing " + write + "\r\n!MATCHEX ERROR\r\n");
        EXPECT_EQ(zelkova::ApplySettings(m_link.get(), dialogMirror({{"MATCHEX", write.c_str()}}).get()), accepted);
        ASSERT_TRUE(loadRan);
        m_program.prompts().checkAllAsked();
        EXPECT_EQ(lineOf(loaded.get(), "EXPOSURE"), "EXPOSURE 200");
        EXPECT_EQ(lineOf(loaded.get(), "GAIN"), "GAIN 9");
        cam.clearScriptedReplies();
    }
}

TEST_F(Writes, SymbologyNameComesFromTheCamerasEnableMask) {
    TEST_PRIVATE_NETWORK();
    start();
    const std::pair<const char*, const char*> cases[] = {
        {"0x0004", "Code 93 "}, {"6", "MULTIPLE"}, {"0", "NONE"}, {"1000", "NONE"}, {"0x0001", "128"},
    };
    for (const auto& [mask, name] : cases) {
        SCOPED_TRACE(mask);
        m_cam->setSetting("BARCODE ENABLE", mask);
        EXPECT_EQ(zelkova::GetBarcodeTypeName(m_link.get()), name);
    }
    m_cam->setSetting("BARCODE ENABLE", "zz");
    EXPECT_THROW(zelkova::GetBarcodeTypeName(m_link.get()), nvforms::RuntimeError);
}

}  // namespace
