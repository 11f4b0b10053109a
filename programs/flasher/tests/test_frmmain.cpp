// The utility's windows offscreen: the first start, folding the advanced frame, the static address
// dialog, the progress dialog, and the unattended run of the command line with "-QUIT" (the run's
// camera a scripted one, the time a stepped clock). Pictures of each window are kept when
// NORVALE_TEST_SHOTS names a folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/com/cocreate.h"
#include "forms/eventloop.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/forms_testing.h"
#include "forms/tests/window_testing.h"
#include "platform/registry/registry.h"
#include "testsupport/privatenet.h"
#include "testsupport/testsupport.h"
#include "programs/flasher/dialogs.h"
#include "programs/flasher/frmmain.h"
#include "programs/flasher/iniutils.h"
#include "programs/flasher/tests/flasher_testing.h"

namespace {

using namespace cvflasher;
using nvforms::CheckBox;
using nvforms::CommandButton;
using nvforms::ComboBox;
using nvforms::TextBox;

constexpr int kModalLimitMs = 20000;

// An address on loopback that nobody answers (the window asks a selected camera for its version).
std::string quietAddress() {
    const unsigned pid = static_cast<unsigned>(::getpid());
    return "127.79." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(1 + (pid & 0xFF) % 254);
}

class FrmMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The coordinator's discovery listener keeps off the machine's own port.
        if (!std::getenv("NORVALE_DISCOVERY_PORT")) testsupport::useFreeDiscoveryPort();
        ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
        nvforms::InstallEventLoopBridge();
        RegDeleteTree(HKEY_CURRENT_USER, kFlasherKey);  // every case starts as the first start
        char templ[] = "/tmp/flasher-form-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_dir = templ;
        kernel = m_dir + "/kernel.bin";
        std::ofstream(kernel, std::ios::binary) << "SIMFW KERNEL 1.1.0.7";
    }
    void TearDown() override {
        if (nvforms::Form* f = nvforms::Forms::find(QString::fromLatin1(kMainFormName))) f->Unload();
        windowtest::qtPumpUntil([] { return nvforms::Forms::find(QString::fromLatin1(kMainFormName)) == nullptr; }, 5000);
        SetCameraFactory({});
        SetProgramCommandLine("");
        nvforms::clearModalHandlers();
        nvforms::RemoveEventLoopBridge();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    frmMain* load() { return nvforms::Forms::get<frmMain>(QString::fromLatin1(kMainFormName)); }
    template <class T>
    static T* ctl(frmMain* f, const char* name) {
        T* c = f->control<T>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static std::vector<flashertest::Line> paneLines(frmMain* f) {
        auto* pane = f->findChild<nvforms::TerminalPane*>(QStringLiteral("msgs"));
        std::vector<flashertest::Line> out;
        for (int i = 0; i < pane->LineCount(); ++i) out.push_back({pane->lineText(i).toStdString(), pane->lineColour(i)});
        return out;
    }

    windowtest::ClockScope clockScope;
    nvforms::ScriptedPrompter prompts;
    std::string kernel;

private:
    std::string m_dir;
};

TEST_F(FrmMainTest, FirstStartKernelOnlyBootloaderOffAndNoUpdate) {
    frmMain* f = load();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Caption(), QString::fromUtf8("Corvane\u2122 Radizov"));
    auto* list = ctl<ComboBox>(f, "cmbDevice");
    ASSERT_GE(list->ListCount(), 1);
    EXPECT_EQ(list->List(0), QStringLiteral("<Static IP Address>"));
    EXPECT_EQ(list->ListIndex(), -1);
    EXPECT_EQ(ctl<CheckBox>(f, "chkLoadKernel")->Value(), 1);
    EXPECT_EQ(ctl<CheckBox>(f, "chkLoadRegistry")->Value(), 0);
    EXPECT_EQ(ctl<CheckBox>(f, "chkLoadBootloader")->Value(), 0);
    EXPECT_FALSE(ctl<CheckBox>(f, "chkLoadBootloader")->Enabled());
    EXPECT_EQ(GetFlasherSetting("LoadBootloader", ""), "0");
    for (const char* box : {"txtKernelFile", "txtRegFile", "txtBootloaderFile"})
        EXPECT_TRUE(ctl<TextBox>(f, box)->Text().isEmpty()) << box;
    EXPECT_FALSE(ctl<CommandButton>(f, "btnUpdate")->Enabled());
    struct Caption {
        const char* name;
        const char* text;
    } const captions[] = {{"btnUpdate", "Update!"}, {"btnAdvanced", "Advanced <<"}, {"btnBrowseKernel", "..."}};
    for (const Caption& c : captions) EXPECT_EQ(ctl<CommandButton>(f, c.name)->Caption(), QString::fromLatin1(c.text));
    EXPECT_EQ(ctl<nvforms::Frame>(f, "MainFrame")->Caption(), QStringLiteral("Camera:"));
    EXPECT_EQ(ctl<nvforms::Frame>(f, "frameAdvanced")->Caption(), QStringLiteral("Advanced Options"));
}

// A check box's stored value edited by hand into a text that is no number, one beyond every range,
// a negative one or nothing: the window loads and shows, each box checked or not.
TEST_F(FrmMainTest, HandEditedBoxValuesNeverStopTheStart) {
    for (const char* name : {"LoadKernel", "LoadBootloader"}) {
        for (const char* value : {"1E400", "abc", "99999999999", "-1", ""}) {
            SCOPED_TRACE(std::string(name) + " = \"" + value + "\"");
            SaveFlasherSetting(name, value);
            frmMain* f = load();
            ASSERT_NE(f, nullptr);
            f->Show();
            EXPECT_TRUE(windowtest::qtPumpUntil([&] { return f->isVisible(); }, 5000));
            for (const char* box : {"chkLoadKernel", "chkLoadRegistry", "chkLoadBootloader"}) {
                const int v = ctl<CheckBox>(f, box)->Value();
                EXPECT_TRUE(v == 0 || v == 1) << box << " " << v;
            }
            f->Unload();
            windowtest::qtPumpUntil([] { return nvforms::Forms::find(QString::fromLatin1(kMainFormName)) == nullptr; },
                                    5000);
            SaveFlasherSetting(name, "");
        }
    }
}

TEST_F(FrmMainTest, FoldingTheAdvancedFrameMovesThePaneAndComesBackToTheFirstHeight) {
    frmMain* f = load();
    auto* frame = ctl<nvforms::Frame>(f, "frameAdvanced");
    auto* pane = f->findChild<nvforms::TerminalPane*>(QStringLiteral("msgs"));
    auto* button = ctl<CommandButton>(f, "btnAdvanced");
    f->MsgPrint(QStringLiteral("status line"), kStatusColour);
    f->MsgPrint(QStringLiteral("warning line"), kWarnColour);
    f->MsgPrint(QStringLiteral("error line"), kErrColour);
    const int height = f->height();
    const QRect frameRect = frame->geometry();
    EXPECT_EQ(pane->y(), frameRect.bottom() + 1 + 4);
    const QImage unfolded = formstest::shot(f, "frmMain_unfolded.png");

    button->press();
    EXPECT_FALSE(frame->Visible());
    EXPECT_EQ(button->Caption(), QStringLiteral("Advanced >>"));
    EXPECT_EQ(pane->y(), frameRect.y());
    EXPECT_EQ(f->height(), height - frameRect.height());
    const QImage folded = formstest::shot(f, "frmMain_folded.png");
    EXPECT_LT(folded.height(), unfolded.height());

    button->press();
    EXPECT_TRUE(frame->Visible());
    EXPECT_EQ(button->Caption(), QStringLiteral("Advanced <<"));
    EXPECT_EQ(pane->y(), frameRect.bottom() + 1 + 4);
    EXPECT_EQ(f->height(), height);
    // The pane's lines in their colours.
    const QImage again = formstest::shot(f);
    const QRect paneRect(pane->mapTo(f, QPoint(0, 0)), pane->size());
    for (QColor c : {QColor(0, 255, 0), QColor(255, 255, 0), QColor(255, 0, 0)})
        EXPECT_TRUE(formstest::anyPixelNear(again, paneRect, c, 40)) << c.name().toStdString();
}

TEST_F(FrmMainTest, StaticAddressIsCheckedThenAddedAndSelected) {
    frmMain* f = load();
    auto* list = ctl<ComboBox>(f, "cmbDevice");
    const int before = list->ListCount();
    const std::string ip = quietAddress();
    prompts.expectMessage(nvforms::vbOK)
        .title("IP Error")
        .text("Invalid IP address!")
        .style(nvforms::vbOKOnly + nvforms::vbCritical);
    bool seen = false;
    nvforms::onModal(
        QString::fromLatin1(kStaticIpFormName),
        [&](nvforms::Form& dialog) {
            seen = true;
            EXPECT_EQ(dialog.Caption(), QStringLiteral("Enter Camera Static IP Address"));
            auto* txt = dialog.control<TextBox>(QStringLiteral("txtIP"));
            EXPECT_EQ(txt->MaxLength(), 15);
            EXPECT_EQ(dialog.control<nvforms::Label>(QStringLiteral("lblIP"))->Caption(), QStringLiteral("IP Address:"));
            txt->setText(QStringLiteral("192.0.2.256"));
            formstest::shot(&dialog, "StaticIpDialog.png");
            dialog.control<CommandButton>(QStringLiteral("OK"))->press();
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(txt->Text(), QStringLiteral("192.0.2.256"));
            txt->setText(QString::fromStdString(ip));
            dialog.control<CommandButton>(QStringLiteral("OK"))->press();
        },
        kModalLimitMs);
    list->setListIndex(0);
    EXPECT_TRUE(seen);
    ASSERT_EQ(list->ListCount(), before + 1);
    EXPECT_EQ(list->Text().toStdString(), "<Static IP Address> : " + ip);
    // stored as the address: the placeholder would make the next start aim at no address at all
    EXPECT_EQ(GetFlasherSetting("LastCameraUsed", ""), ip);
    EXPECT_EQ(f->GetSelectedAddress().address, ip);
    EXPECT_FALSE(f->GetSelectedAddress().serial);
}

TEST_F(FrmMainTest, CancelledStaticAddressKeepsTheListAndTheButton) {
    frmMain* f = load();
    auto* list = ctl<ComboBox>(f, "cmbDevice");
    const int before = list->ListCount();
    nvforms::onModal(
        QString::fromLatin1(kStaticIpFormName),
        [](nvforms::Form& dialog) { dialog.control<CommandButton>(QStringLiteral("Cancel"))->press(); }, kModalLimitMs);
    list->setListIndex(0);
    EXPECT_EQ(list->ListCount(), before);
    EXPECT_EQ(list->Text(), QStringLiteral("<Static IP Address>"));
    EXPECT_FALSE(ctl<CommandButton>(f, "btnUpdate")->Enabled());
    EXPECT_EQ(GetFlasherSetting("LastCameraUsed", "none"), "none");
}

TEST_F(FrmMainTest, ProgressDialogShowsTheFileAndStartsEachAtZero) {
    auto* dlg = nvforms::Forms::get<dlgProgress>(QString::fromLatin1(kProgressFormName));
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->Caption(), QStringLiteral("Transfer File"));
    auto* file = dlg->control<nvforms::Label>(QStringLiteral("txtFile"));
    auto* prog = dlg->findChild<nvforms::ProgressBar*>(QStringLiteral("prog"));
    ASSERT_NE(prog, nullptr);
    EXPECT_TRUE(file->Caption().isEmpty());
    EXPECT_EQ(prog->Min(), 0);
    EXPECT_EQ(prog->Max(), 100);
    dlg->Show();
    dlg->SetFileName(QStringLiteral("/srv/firmware/kernel.bin"));
    dlg->setPercent(40);
    EXPECT_EQ(prog->Value(), 40);
    formstest::shot(dlg, "dlgProgress.png");
    dlg->SetFileName(QStringLiteral("/srv/firmware/btl.bin"));
    EXPECT_EQ(file->Caption(), QStringLiteral("/srv/firmware/btl.bin"));
    EXPECT_EQ(prog->Value(), 0);
    dlg->Unload();
}

TEST_F(FrmMainTest, BrowseTakesTheChosenPathAndStoresIt) {
    frmMain* f = load();
    auto* path = ctl<TextBox>(f, "txtKernelFile");
    path->setText(QStringLiteral("/typed/but/not/stored.bin"));
    prompts.expectOpenFile(kernel).title("Select Binary Image File");
    ctl<CommandButton>(f, "btnBrowseKernel")->press();
    ASSERT_EQ(prompts.asked().size(), 1u);
    EXPECT_EQ(prompts.asked()[0].file.filter, "Binary Files (*.bin)|*.bin");
    EXPECT_EQ(prompts.asked()[0].file.fileName, "/typed/but/not/stored.bin");
    EXPECT_EQ(path->Text().toStdString(), kernel);
    EXPECT_EQ(GetFlasherSetting("KernelFile", ""), kernel);
    // A cancelled dialog leaves the path and the setting as they were.
    prompts.expectCancel(nvforms::PromptKind::OpenFile);
    ctl<CommandButton>(f, "btnBrowseKernel")->press();
    EXPECT_EQ(path->Text().toStdString(), kernel);
    EXPECT_EQ(GetFlasherSetting("KernelFile", ""), kernel);
}

// A typed path counts at once, as a browsed one: "Update!" follows each keystroke's path; the
// typed path is not stored.
TEST_F(FrmMainTest, TypingAPathEnablesUpdateAtOnce) {
    frmMain* f = load();
    nvforms::onModal(
        QString::fromLatin1(kStaticIpFormName),
        [](nvforms::Form& dialog) {
            dialog.control<TextBox>(QStringLiteral("txtIP"))->setText(QString::fromStdString(quietAddress()));
            dialog.control<CommandButton>(QStringLiteral("OK"))->press();
        },
        kModalLimitMs);
    ctl<ComboBox>(f, "cmbDevice")->setListIndex(0);
    auto* update = ctl<CommandButton>(f, "btnUpdate");
    auto* path = ctl<TextBox>(f, "txtKernelFile");
    ASSERT_FALSE(update->Enabled());
    path->setText(QString::fromStdString(kernel));
    EXPECT_TRUE(update->Enabled());
    path->setText(QString::fromStdString(kernel + ".missing"));
    EXPECT_FALSE(update->Enabled());
    path->setText(QString::fromStdString(kernel));
    EXPECT_TRUE(update->Enabled());
    EXPECT_EQ(GetFlasherSetting("KernelFile", "none"), "none");
}

// A message longer than the pane is wide goes on in the pane's next rows.
TEST_F(FrmMainTest, LongMessagesWrapInThePane) {
    frmMain* f = load();
    auto* pane = f->findChild<nvforms::TerminalPane*>(QStringLiteral("msgs"));
    EXPECT_TRUE(pane->WrapLines());
    f->ErrPrint(QStringLiteral("Error sending files to camera  - 80004005 : ") + QString("a long description ").repeated(8));
    QApplication::processEvents();
    EXPECT_FALSE(pane->horizontalScrollBar()->isVisible());
    formstest::shot(f, "frmMain_wrapped.png");
}

// The window cannot be closed while a run holds the camera; the refusal is said in the pane.
TEST_F(FrmMainTest, ClosingDuringARunIsRefused) {
    struct ClosingCamera : flashertest::ScriptedCamera {
        std::function<void()> during;
        void filesSend(const std::vector<std::string>& paths) override {
            during();
            ScriptedCamera::filesSend(paths);
        }
    };
    SaveFlasherSetting("KernelFile", kernel);
    SaveFlasherSetting("LoadBootloader", "0");
    QPointer<frmMain> f = load();
    bool stillThere = false;
    SetCameraFactory([&](IDvCoordinator*) {
        auto made = std::make_unique<ClosingCamera>();
        made->during = [&] {
            f->close();
            stillThere = f && f->isVisible() && f->Running();
        };
        return made;
    });
    f->AddStaticEntry(QString::fromStdString(quietAddress()));
    prompts.expectMessage(nvforms::vbYes).title("Corvane\u2122 Radizov").style(nvforms::vbYesNo + nvforms::vbQuestion);
    ctl<CommandButton>(f, "btnUpdate")->press();
    ASSERT_TRUE(f);
    EXPECT_TRUE(stillThere);
    const auto lines = paneLines(f);
    EXPECT_NE(std::find(lines.begin(), lines.end(), flashertest::yellow("Update running, please wait for it to finish.")),
              lines.end());
    EXPECT_EQ(lines.back(), flashertest::green("Done."));
    EXPECT_FALSE(f->Running());
}

// The program is ended from outside during the upload: the first request is told to wait, the
// second stops the transfer. Only then is ONLINE tried, and the run's last word says what came of
// it, in the pane and on standard error (the window may go with the program); nothing promised the
// camera on line before. Not ended after all (no program session here), the window keeps the word.
TEST_F(FrmMainTest, ASecondEndRequestsLastWordIsWhatCameOfOnline) {
    // What the camera saw and the pane said at the stop, kept beyond the run (which ends it).
    struct Seen {
        std::vector<flashertest::Line> linesAtStop;
        std::vector<std::string> commands;
    };
    struct StoppedCamera : flashertest::ScriptedCamera {
        QPointer<frmMain> form;
        Seen* seen = nullptr;
        void filesSend(const std::vector<std::string>& paths) override {
            form->CloseFromOutside();
            form->CloseFromOutside();
            seen->linesAtStop = paneLines(form);
            sends.push_back(paths);
            // What the transfer gives back once the program's end stopped it.
            throw nvforms::RuntimeError(static_cast<std::int32_t>(0x80004004u), "Operation aborted");
        }
        void release() override {
            ScriptedCamera::release();
            seen->commands = commands;
        }
    };
    const std::string stopped = "The update was stopped as the program ends: ";
    const std::string stays = "stays off line until it is reset or set on line by other means.";
    struct Case {
        const char* name;
        std::function<void(flashertest::ScriptedCamera&)> script;
        flashertest::Line lastWord;
        bool released;
    } const cases[] = {
        {"answered", {}, flashertest::green(stopped + "the camera is on line again, with its firmware unchanged."), true},
        {"refused", [](flashertest::ScriptedCamera& c) { c.refused.insert("ONLINE"); },
         flashertest::red(stopped + "the camera refused ONLINE and " + stays), false},
        {"never answered", [](flashertest::ScriptedCamera& c) { c.unanswered.insert("ONLINE"); },
         flashertest::red(stopped + "the camera did not answer ONLINE. Unless it still takes it, the camera " + stays),
         false},
    };
    SaveFlasherSetting("KernelFile", kernel);
    SaveFlasherSetting("LoadBootloader", "0");
    // One window for every case: choosing the address asks it for its version, which takes long.
    QPointer<frmMain> f = load();
    ASSERT_TRUE(f);
    f->AddStaticEntry(QString::fromStdString(quietAddress()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        SetCameraFactory([&](IDvCoordinator*) {
            auto made = std::make_unique<StoppedCamera>();
            made->form = f;
            made->seen = &seen;
            if (c.script) c.script(*made);
            return made;
        });
        prompts.expectMessage(nvforms::vbYes);
        ::testing::internal::CaptureStderr();
        ctl<CommandButton>(f, "btnUpdate")->press();
        const std::string stderrText = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(f) << "the window stays while the program is not ended";
        ASSERT_FALSE(seen.linesAtStop.empty());
        EXPECT_EQ(seen.linesAtStop.back(), flashertest::yellow("The program is being ended: the transfer stops."));
        const auto offline = std::find(seen.commands.begin(), seen.commands.end(), "OFFLINE");
        EXPECT_EQ(std::vector<std::string>(offline, seen.commands.end()),
                  c.released ? (std::vector<std::string>{"OFFLINE", "ONLINE", "RELEASE"})
                             : (std::vector<std::string>{"OFFLINE", "ONLINE"}));
        const auto lines = paneLines(f);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.lastWord);
        EXPECT_EQ(flashertest::lastLineOf(stderrText), "cv_flasher: " + c.lastWord.text);
        if (!c.released) formstest::shot(f, "frmMain_stopped_off_line.png");
    }
}

// Asked to end twice while the camera flashes: both requests are refused in the pane and the run
// goes on. The window goes with the program once the run is over, so the run's last lines, which
// say how it ended and what the camera holds, also go to standard error; the refusals do not.
TEST_F(FrmMainTest, EndRequestsRefusedDuringTheFlashLeaveTheRunsLastLinesOnStandardError) {
    struct FlashingCamera : flashertest::ScriptedCamera {
        QPointer<frmMain> form;
        void commandSend(const std::string& command, int timeoutMs) override {
            if (command == "FLASHUPDATE ?" && ++polls == 2) {
                form->CloseFromOutside();
                form->CloseFromOutside();
            }
            ScriptedCamera::commandSend(command, timeoutMs);
        }
        int polls = 0;
    };
    struct Case {
        const char* name;
        std::vector<std::string> states;
        size_t lastLines;  // the pane's last lines that end the run
    } const cases[] = {
        {"the flash fails", {"EFU_VXWTOMEM", "EFU_VXWWRITING", "EFU_ERROR"}, 2},
        {"the flash succeeds", {"EFU_VXWTOMEM", "EFU_VXWWRITING", "EFU_OK"}, 1},
    };
    SaveFlasherSetting("KernelFile", kernel);
    SaveFlasherSetting("LoadBootloader", "0");
    QPointer<frmMain> f = load();
    ASSERT_TRUE(f);
    f->AddStaticEntry(QString::fromStdString(quietAddress()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetCameraFactory([&](IDvCoordinator*) {
            auto made = std::make_unique<FlashingCamera>();
            made->form = f;
            made->states = c.states;
            return made;
        });
        prompts.expectMessage(nvforms::vbYes);
        ::testing::internal::CaptureStderr();
        ctl<CommandButton>(f, "btnUpdate")->press();
        const std::string stderrText = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(f);
        const auto lines = paneLines(f);
        ASSERT_GE(lines.size(), c.lastLines);
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            flashertest::yellow("The flash update cannot be stopped, please wait for it to finish.")),
                  lines.end());
        std::string expected;
        for (auto l = lines.end() - long(c.lastLines); l != lines.end(); ++l) expected += "cv_flasher: " + l->text + "\n";
        EXPECT_EQ(stderrText, expected);
    }
}

// A scripted camera that notes when the run let go of it (the end of the run's clean-up).
struct TimedCamera : flashertest::ScriptedCamera {
    std::int64_t* releasedAt = nullptr;
    void release() override {
        ScriptedCamera::release();
        *releasedAt = nvforms::clock().now();
    }
};

// "-QUIT": the window closes 3000 ms after a run, and also when the run cannot start (saying why,
// so a script waiting on the program is not left waiting); the exit status tells which.
TEST_F(FrmMainTest, QuitClosesAfterARunAndWhenItCannotStart) {
    struct Case {
        const char* name;
        const char* commandLine;
        bool runs;
        flashertest::Line lastLine;
        int exitStatus;
    } const cases[] = {
        {"found", "-dokernel -quit", true, flashertest::green("Done."), kExitDone},
        {"not found", "-QUIT -CAM nosuch", false, flashertest::red("Cannot find camera NOSUCH"), kExitFailed},
        {"all files off", "-NOKERNEL -NOREG -NOBTL -QUIT", false,
         flashertest::red("No firmware file is chosen to load"), kExitFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetProgramExitStatus(kExitDone);
        // The camera used last is a static address: it comes back as its entry, selected.
        SaveFlasherSetting("LastCameraUsed", quietAddress());
        SaveFlasherSetting("KernelFile", kernel);
        SaveFlasherSetting("LoadKernel", "1");
        SaveFlasherSetting("LoadBootloader", "0");  // an unknown camera reads 0.0.0.0, which allows it
        nvforms::ManualClock& clock = clockScope.clock();
        std::int64_t releasedAt = -1, closingAt = -1;
        SetCameraFactory([&releasedAt](IDvCoordinator*) {
            auto made = std::make_unique<TimedCamera>();
            made->releasedAt = &releasedAt;
            return made;
        });
        SetProgramCommandLine(c.commandLine);
        QPointer<frmMain> f = load();
        ASSERT_TRUE(f);
        std::vector<flashertest::Line> lines;
        QObject::connect(f.data(), &nvforms::Form::QueryUnload, [&](int&, int) {
            closingAt = clock.now();
            lines = paneLines(f);
        });
        f->ProcessCommandLine();
        SetProgramCommandLine("");
        windowtest::qtPumpUntil([&] { return !f; }, 10000);
        EXPECT_EQ(releasedAt >= 0, c.runs);
        EXPECT_FALSE(f) << "the window stays open";
        if (c.runs) {
            EXPECT_GE(closingAt - releasedAt, 3000);
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.lastLine);
        EXPECT_EQ(ProgramExitStatus(), c.exitStatus);
        if (f) f->Unload();
        windowtest::qtPumpUntil([&] { return !f; }, 5000);
    }
    SetProgramExitStatus(kExitDone);
}

// Without -QUIT a run that cannot start leaves the window open, with its reason.
TEST_F(FrmMainTest, WithoutQuitTheWindowStaysWithTheReason) {
    SaveFlasherSetting("KernelFile", kernel + ".missing");
    SaveFlasherSetting("LoadKernel", "1");
    SaveFlasherSetting("LoadBootloader", "0");
    SaveFlasherSetting("LastCameraUsed", quietAddress());
    SetProgramCommandLine("-dokernel");
    QPointer<frmMain> f = load();
    ASSERT_TRUE(f);
    f->ProcessCommandLine();
    SetProgramCommandLine("");
    ASSERT_TRUE(f);
    const auto lines = paneLines(f);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), flashertest::red("Kernel file does not exist: " + kernel + ".missing"));
    EXPECT_EQ(ProgramExitStatus(), kExitFailed);
    SetProgramExitStatus(kExitDone);
}

// The window closed while the command line waits for its camera to announce itself: the wait ends
// with the window, which goes once it is over, and no run starts.
TEST_F(FrmMainTest, ClosingWhileWaitingForTheCameraEndsTheWait) {
    SaveFlasherSetting("KernelFile", kernel);
    SaveFlasherSetting("LoadKernel", "1");
    SaveFlasherSetting("LoadBootloader", "0");
    bool ran = false;
    SetCameraFactory([&ran](IDvCoordinator*) {
        ran = true;
        return std::make_unique<flashertest::ScriptedCamera>();
    });
    SetProgramCommandLine("-CAM nosuch -DOKERNEL");
    QPointer<frmMain> f = load();
    ASSERT_TRUE(f);
    nvforms::ManualClock& clock = clockScope.clock();
    const std::int64_t start = clock.now();
    std::int64_t closedAt = -1;
    // The close arrives as the user's does: an event the wait's DoEvents delivers.
    clock.startTimer(1000, true, [&] {
        QTimer::singleShot(0, f.data(), [&] {
            closedAt = clock.now();
            EXPECT_TRUE(f->Unload());
        });
    });
    f->ProcessCommandLine();
    SetProgramCommandLine("");
    EXPECT_GE(closedAt, start) << "the close came during the wait";
    EXPECT_LT(clock.now() - start, 3000) << "the wait went on after the close";
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !f; }, 5000));
    EXPECT_FALSE(ran);
    SetProgramExitStatus(kExitDone);
}

}  // namespace
