// The learn window offscreen beside the main window, against a simulated camera: on the network
// (a loopback address in a network of the test's own) and on a serial pseudo-terminal, with
// scripted prompts on a stepped clock. The camera's own learn makes the records whose outcome the
// window shows.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/buttons.h"
#include "forms/labels.h"
#include "forms/lists.h"
#include "forms/tests/forms_testing.h"
#include "imageview/IDvDrawObj.h"
#include "kit/connection.h"
#include "kit/eventadaptor.h"
#include "platform/serial/portnames.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/setup/learn.h"
#include "programs/zelkova/tests/setupdialog_testing.h"
#include "programs/zelkova/tests/zelkova_image_testing.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/tamsyn_ids.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;

constexpr const char* kWaiting = "Waiting for Learn...";
const QColor kRegionColour(0, 255, 255);

// A decoded cycle whose symbol lies at those corners (x0, y0, ... x3, y3), carrying no learn.
camsim::CycleRecord symbolAt(camsim::CycleRecord rec, std::initializer_list<int32_t> corners) {
    std::copy(corners.begin(), corners.end(), rec.SymbolCorners);
    rec.Decoded = 1;
    rec.LearnStatus = -1;
    return rec;
}

class LearnTest : public ::testing::Test {
public:
    void TearDown() override {
        m_probe.unadvise();
        QObject::disconnect(&m_probe, nullptr, nullptr, nullptr);
        m_command = nullptr;
        m_program.reset();
        m_cam.reset();
    }

    // The program with the main window, and (unless none) a camera in its focus under this
    // computer's control when asked.
    void startProgram() {
        ASSERT_TRUE(registerServers());
        setMachineValue("ZkSplashEnabled", "0");
        m_program = std::make_unique<Program>();
        m_program->start();
        ASSERT_TRUE(zelkova::g_MainForm);
        ASSERT_EQ(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_,
                                                                   m_command.putVoid()),
                  S_OK);
        QObject::connect(&m_probe, &zelkit::EventAdaptor::event, [this](int id, const QVariantList& args) {
            if (id == zelkit::DISPID_OnBroadcastMessage && args.size() >= 3)
                m_broadcasts.push_back(args.at(0).toString().toStdString() + ":" + args.at(1).toString().toStdString() +
                                       ":" + args.at(2).toString().toStdString());
        });
        ASSERT_EQ(m_probe.advise(m_command.get(), IID___CommandConnection), S_OK);
    }
    void startNetworkCamera(bool control) {
        startProgram();
        camsim::CameraConfig cfg = imageCamera();
        cfg.level = 7;
        m_cam = std::make_unique<camsim::Camera>(cfg);
        ASSERT_TRUE(m_cam->start());
        zelkova::g_FirmwareLevel = 7;
        focusImageCamera(*m_program, *m_cam);
        if (control) takeControl();
    }
    void takeControl() { takeControlThrough(m_command.get()); }
    // The window as the main window's "learn" button opens it; its report link is up.
    zelkova::Learn& open() {
        m_window = nvforms::Forms::get<zelkova::Learn>(QStringLiteral("Learn"));
        EXPECT_NE(m_window, nullptr);
        zelkova::ShowChildWindow(m_window, true);
        if (m_cam) {
            EXPECT_TRUE(windowtest::qtPumpUntil(
                [&] { return flag(&_ReportConnection::get_IsConnected, m_window->connection()); }, kBudgetMs));
        }
        m_broadcasts.clear();
        mark();
        return *m_window;
    }
    void close() {
        zelkova::ShowChildWindow(m_window, false);
        windowtest::qtPumpUntil([] { return nvforms::Forms::find(QStringLiteral("Learn")) == nullptr; }, kBudgetMs);
        m_window = nullptr;
    }
    void mark() { m_mark = m_cam ? m_cam->commandLog().size() : 0; }
    // What the window sent since the mark, queries left out (the main window asks its own).
    std::vector<std::string> writes() const {
        return linesFrom(m_cam->commandLog(), m_mark,
                         [](const std::string& l) { return !isQuery(l) && l != "REPORTCANCEL"; });
    }
    template <class T>
    T* child(const char* name) const {
        T* c = m_window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    nvforms::OptionButton* option(int i) const {
        return child<nvforms::OptionButton>(("LearnOption(" + std::to_string(i) + ")").c_str());
    }
    nvforms::CheckBox* assist() const { return child<nvforms::CheckBox>("EnableAssist"); }
    std::string status() const { return child<nvforms::Label>("Status")->Caption().toStdString(); }
    void press(const char* button) { child<nvforms::CommandButton>(button)->press(); }
    void choose(const char* list, const std::string& entry) {
        chooseEntry(*child<nvforms::ComboBox>(list), entry);
    }
    tamsynui::DvImageView* view() const { return imageView(*m_program); }
    bool regionShown() const { return hasColour(formstest::shot(view()), kRegionColour); }
    // A record on every stream of the camera, handled by the window once its wrapper has it.
    void deliver(const std::function<void()>& send) {
        int delivered = 0;
        zelkit::EventAdaptor records;
        QObject::connect(&records, &zelkit::EventAdaptor::event, [&](int id, const QVariantList&) {
            if (id == zelkit::DISPID_OnNewRecord) ++delivered;
        });
        ASSERT_EQ(records.advise(m_window->connection(), IID___ReportConnection), S_OK);
        send();
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return delivered > 0; }, kBudgetMs));
        records.unadvise();
        windowtest::qtPumpUntil([] { return false; }, 20);
    }
    std::vector<std::string> learnBroadcasts() const {
        std::vector<std::string> out;
        for (const std::string& b : m_broadcasts)
            if (b.rfind("Learn:", 0) == 0) out.push_back(b);
        return out;
    }
    std::string stored() const {
        nvcom::Bstr value;
        zelkova::g_RegHelper->QueryAppSetting(nvcom::Bstr("LearnSelect"), nvcom::Bstr("(none)"),
                                              nvcom::Bstr("Learn Options"), value.put());
        return value.str();
    }
    void store(const std::string& word) {
        zelkova::g_RegHelper->SetAppSetting(nvcom::Bstr("LearnSelect"), nvcom::Bstr(word), nvcom::Bstr("Learn Options"));
    }

    CleanRegistry m_registry;
    std::unique_ptr<camsim::Camera> m_cam;
    std::unique_ptr<Program> m_program;
    nvcom::ComPtr<_CommandConnection> m_command;
    zelkit::EventAdaptor m_probe;
    std::vector<std::string> m_broadcasts;
    zelkova::Learn* m_window = nullptr;
    size_t m_mark = 0;
};

// The stored option opens the window; each option has its captions, frame and learn line; the
// close stores the option selected then.
TEST_F(LearnTest, OptionsTable) {
    TEST_PRIVATE_NETWORK();
    startNetworkCamera(true);
    struct Case {
        const char* stored;  // nullptr: none
        int option;
        bool frame;
        const char* learnCaption;
        const char* unlearnCaption;
        const char* line;
        const char* storedAfter;
    };
    const Case cases[] = {
        {nullptr, 1, true, "Learn Decoder", "Unlearn Decoder", "LEARNEX BOTH NONE", "DECODER"},
        {"PHOTO", 0, false, "Learn Photometry", "Set Photo to AUTO", "LEARNEX NONE PHOTO", "PHOTO"},
        {"DECODER", 1, true, "Learn Decoder", "Unlearn Decoder", "LEARNEX BOTH NONE", "DECODER"},
        {"BOTH", 2, false, "Learn Decoder and Photometry", "Unlearn Decoder and Set Photo to AUTO",
         "LEARNEX BOTH PHOTO", "BOTH"},
        {"decoder", 0, false, "Learn Photometry", "Set Photo to AUTO", "LEARNEX NONE PHOTO", "PHOTO"},
        {"PHOTOMETRY", 0, false, "Learn Photometry", "Set Photo to AUTO", "LEARNEX NONE PHOTO", "PHOTO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        if (c.stored) store(c.stored);
        open();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(option(i)->Value(), i == c.option) << i;
        EXPECT_EQ(child<nvforms::Frame>("Frame1")->Visible(), c.frame);
        EXPECT_EQ(assist()->Value(), 0);
        EXPECT_FALSE(child<nvforms::ComboBox>("NumRows")->Visible());
        EXPECT_EQ(child<nvforms::CommandButton>("Learn")->Caption().toStdString(), c.learnCaption);
        EXPECT_EQ(child<nvforms::CommandButton>("Unlearn")->Caption().toStdString(), c.unlearnCaption);
        EXPECT_EQ(status(), "");
        press("Learn");
        EXPECT_EQ(writes(), std::vector<std::string>{c.line});
        EXPECT_EQ(status(), kWaiting);
        EXPECT_TRUE(m_window->learnPending());
        ASSERT_EQ(m_command->CommandSend(nvcom::Bstr("LEARNCANCEL"), 500), S_OK);
        close();
        EXPECT_EQ(stored(), c.storedAfter);
    }
    // A choice of the user's is what the next opening starts with.
    open();
    option(2)->setValue(true);
    EXPECT_EQ(child<nvforms::CommandButton>("Learn")->Caption().toStdString(), "Learn Decoder and Photometry");
    EXPECT_FALSE(child<nvforms::Frame>("Frame1")->Visible());
    close();
    EXPECT_EQ(stored(), "BOTH");
    open();
    EXPECT_TRUE(option(2)->Value());
    close();
}

// The assisted learn: its fields, its region on the main window's image and the line built from the
// region's corners, the lists and the polarity.
TEST_F(LearnTest, AssistedLearnTable) {
    TEST_PRIVATE_NETWORK();
    startNetworkCamera(true);
    open();
    formstest::shot(m_window, "zelkova_Learn_network.png");
    ASSERT_TRUE(option(1)->Value());
    EXPECT_FALSE(regionShown());
    assist()->setValue(nvforms::vbChecked);
    formstest::shot(m_window, "zelkova_Learn_assist.png");
    for (const char* name : {"NumRows", "NumCols", "Polarity", "NumRowsLabel", "NumColsLabel", "PolarityLabel"})
        EXPECT_TRUE(child<nvforms::Control>(name)->Visible()) << name;
    EXPECT_EQ(child<nvforms::ComboBox>("NumRows")->ListCount(), 137);
    EXPECT_EQ(child<nvforms::ComboBox>("NumCols")->List(136).toStdString(), "144");
    EXPECT_EQ(learnBroadcasts(), std::vector<std::string>{"Learn:ROI:DISABLE"});
    EXPECT_TRUE(regionShown());
    EXPECT_FALSE(view()->ShowCycleGraphics() || view()->ShowCycleText() || view()->ShowOverlay());
    ASSERT_NE(m_window->region(), nullptr);

    struct Case {
        std::vector<std::pair<double, double>> moved;  // new corners 0.. by the user's drags
        const char* rows;
        const char* cols;
        const char* polarity;
        const char* line;
    };
    const Case cases[] = {
        {{}, "8", "8", "DARK ON LIGHT", "LEARNASSIST 100 100 200 100 200 200 100 200 8 8 DL"},
        {{{150.5, 151.5}, {250.5, 151.5}, {251.5, 300.4}, {150.6, 299.5}}, "20", "144", "LIGHT ON DARK",
         "LEARNASSIST 150 152 250 152 252 300 151 300 20 144 LD"},
        {{{-0.5, 1.5}}, "144", "9", "DARK ON LIGHT", "LEARNASSIST 0 2 250 152 252 300 151 300 144 9 DL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        for (size_t k = 0; k < c.moved.size(); ++k)
            ASSERT_EQ(m_window->region()->MoveHandleTo(static_cast<LONG>(k), c.moved[k].first, c.moved[k].second), S_OK);
        choose("NumRows", c.rows);
        choose("NumCols", c.cols);
        choose("Polarity", c.polarity);
        mark();
        press("Learn");
        EXPECT_EQ(writes(), std::vector<std::string>{c.line});
    }
    ASSERT_EQ(m_command->CommandSend(nvcom::Bstr("LEARNCANCEL"), 500), S_OK);

    // Cleared, the region goes and the view draws the cycle again; shown again, it stands on the
    // stored corners, whatever the drags did.
    m_broadcasts.clear();
    assist()->setValue(nvforms::vbUnchecked);
    EXPECT_EQ(learnBroadcasts(), std::vector<std::string>{"Learn:ROI:ENABLE"});
    EXPECT_FALSE(regionShown());
    EXPECT_TRUE(view()->ShowCycleGraphics() && view()->ShowCycleText() && view()->ShowOverlay());
    EXPECT_FALSE(child<nvforms::ComboBox>("Polarity")->Visible());
    assist()->setValue(nvforms::vbChecked);
    mark();
    press("Learn");
    EXPECT_EQ(writes(), std::vector<std::string>{"LEARNASSIST 100 100 200 100 200 200 100 200 144 9 DL"});

    // Another option hides the frame and clears the box, which takes the region away.
    m_broadcasts.clear();
    option(2)->setValue(true);
    EXPECT_FALSE(child<nvforms::Frame>("Frame1")->Visible());
    EXPECT_EQ(assist()->Value(), 0);
    EXPECT_EQ(learnBroadcasts(), std::vector<std::string>{"Learn:ROI:ENABLE"});
    EXPECT_FALSE(regionShown());
    close();
}

// The stored corners follow the last decoded symbol while no learn is pending, and stay while one is.
TEST_F(LearnTest, CornersFollowDecodedSymbolsOnlyWhileNoLearnIsPending) {
    TEST_PRIVATE_NETWORK();
    startNetworkCamera(true);
    open();
    const camsim::CycleRecord rec = m_cam->record();
    deliver([&] { m_cam->pushRecord(symbolAt(rec, {10, 20, 110, 20, 110, 120, 10, 120})); });
    camsim::CycleRecord undecoded = symbolAt(rec, {1, 1, 1, 1, 1, 1, 1, 1});
    undecoded.Decoded = 0;
    deliver([&] { m_cam->pushRecord(undecoded); });
    press("Learn");  // a plain decoder learn, pending from here
    ASSERT_TRUE(m_window->learnPending());
    deliver([&] { m_cam->pushRecord(symbolAt(rec, {30, 40, 130, 40, 130, 140, 30, 140})); });
    EXPECT_TRUE(m_window->learnPending()) << "a report without a learn leaves it pending";
    EXPECT_EQ(status(), kWaiting);
    deliver([&] { m_cam->trigger(); });  // the camera's learn
    EXPECT_FALSE(m_window->learnPending());
    assist()->setValue(nvforms::vbChecked);
    mark();
    press("Learn");
    EXPECT_EQ(writes(), std::vector<std::string>{"LEARNASSIST 10 20 110 20 110 120 10 120 8 8 DL"});
    close();
}

// The outcome of a real learn as the next report carries it, by the option selected when it comes.
TEST_F(LearnTest, StatusTextFromTheLearnRecord) {
    TEST_PRIVATE_NETWORK();
    startNetworkCamera(true);
    m_cam->setSetting("BARCODE ENABLE", "0x2");
    struct Case {
        int option;
        int decoderResult;  // what the camera's learn finds
        int shownOption;    // selected when the report comes
        const char* text;
    };
    const Case cases[] = {
        {1, 2, 1, "Decoder Learn Status = 2D OK\r\n"},
        {0, 2, 0, "Photometry Learned"},
        {2, 0, 2, "Decoder Learn Status = Failed\r\nPhotometry Learned"},
        {1, 3, 1, "Decoder Learn Status = \r\n"},
        {2, 3, 2, "Decoder Learn Status = \r\nPhotometry Learned"},
        {1, 2, 0, ""},
        {2, 1, 2, "Decoder Learn Status = 1D OK\r\nBarcode Type = Code 39 \r\nPhotometry Learned"},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_cam->setLearnResult(c.decoderResult);
        option(c.option)->setValue(true);
        press("Learn");
        ASSERT_EQ(status(), kWaiting);
        option(c.shownOption)->setValue(true);
        deliver([&] { m_cam->trigger(); });
        // A one-dimensional result asks the camera for its barcode types first.
        windowtest::qtPumpUntil([&] { return status() != kWaiting; }, kBudgetMs);
        EXPECT_EQ(status(), c.text);
        EXPECT_FALSE(m_window->learnPending());
    }
    formstest::shot(m_window, "zelkova_Learn_status.png");
    close();
}

// Each option's undo: the commands in order, the status lines, the broadcasts in order.
TEST_F(LearnTest, UndoTable) {
    TEST_PRIVATE_NETWORK();
    startNetworkCamera(true);
    struct Case {
        int option;
        std::vector<std::string> commands;
        const char* status;
        std::vector<std::string> broadcasts;
    };
    const Case cases[] = {
        {0, {"PHOTO AUTO"}, "PHOTO AUTO command sent", {"Learn:UPDATEPHOTO:"}},
        {1, {"UNLEARN"}, "UNLEARN command sent", {"Learn:UNLEARN:"}},
        {2, {"PHOTO AUTO", "UNLEARN"}, "UNLEARN command sent\r\nPHOTO AUTO command sent",
         {"Learn:UPDATEPHOTO:", "Learn:UNLEARN:"}},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        option(c.option)->setValue(true);
        mark();
        m_broadcasts.clear();
        press("Unlearn");
        EXPECT_EQ(writes(), c.commands);
        EXPECT_EQ(status(), c.status);
        windowtest::qtPumpUntil([&] { return learnBroadcasts().size() >= c.broadcasts.size(); }, kBudgetMs);
        EXPECT_EQ(learnBroadcasts(), c.broadcasts);
        EXPECT_FALSE(m_window->learnPending());
    }
    // A refused undo tells so in the camera's words and sends no broadcast.
    m_cam->setScriptedReply("UNLEARN", camsim::ScriptedReply{{}, "ERROR", 0});
    m_program->prompts()
        .expectMessage(nvforms::vbOK)
        .text("The camera refused UNLEARN: !UNLEARN ERROR")
        .title("Communication Error")
        .style(nvforms::vbExclamation);
    option(1)->setValue(true);
    m_broadcasts.clear();
    press("Unlearn");
    EXPECT_TRUE(learnBroadcasts().empty());
    m_program->prompts().checkAllAsked();
    close();
}

// A camera slower than the window's 500 ms wait takes the learn and answers it late: its late
// acceptance is the learn's outcome (no box), the window shows the learn as waiting, and the result
// the camera reports afterwards is shown. An undo it answers late is done, and announced, so the
// windows that show its settings read them again.
TEST_F(LearnTest, ACameraSlowerThanTheWaitLearnsAndTheResultIsShown) {
    TEST_PRIVATE_NETWORK();
    startNetworkCamera(true);
    m_cam->setLearnResult(2);
    open();
    option(1)->setValue(true);
    m_cam->setReplyDelay(1200);
    press("Learn");
    m_program->prompts().checkAllAsked();
    EXPECT_TRUE(m_program->prompts().asked().empty());
    EXPECT_EQ(status(), kWaiting);
    EXPECT_TRUE(m_window->learnPending());
    ASSERT_TRUE(m_cam->waitFor([&] { return m_cam->learnArmed(); }, kBudgetMs));
    deliver([&] { m_cam->trigger(); });
    windowtest::qtPumpUntil([&] { return status() != kWaiting; }, kBudgetMs);
    EXPECT_EQ(status(), "Decoder Learn Status = 2D OK\r\n");
    EXPECT_FALSE(m_window->learnPending());

    mark();
    m_broadcasts.clear();
    press("Unlearn");
    m_program->prompts().checkAllAsked();
    EXPECT_TRUE(m_program->prompts().asked().empty());
    EXPECT_EQ(writes(), std::vector<std::string>{"UNLEARN"});
    EXPECT_EQ(status(), "UNLEARN command sent");
    windowtest::qtPumpUntil([&] { return !learnBroadcasts().empty(); }, kBudgetMs);
    EXPECT_EQ(learnBroadcasts(), std::vector<std::string>{"Learn:UNLEARN:"});
    m_cam->setReplyDelay(0);
    close();
}

// A learn the camera refuses after the window's wait ran out is told in the camera's words, and the
// window does not show it as waiting (nothing comes for it); a refusal in the wait is told the
// same way. An undo the camera never answers is told as one it may still have taken, once the link
// gave its answer up, and the windows that show its settings read them again.
TEST_F(LearnTest, ALearnRefusedLateIsToldAndAnUndoNeverAnsweredMayStillHaveBeenTaken) {
    TEST_PRIVATE_NETWORK();
    startNetworkCamera(true);
    open();
    option(1)->setValue(true);
    for (const int delayMs : {1200, 0}) {
        SCOPED_TRACE(delayMs);
        m_cam->setScriptedReply("LEARNEX", camsim::ScriptedReply{{}, "ERROR refused by test", delayMs});
        m_program->prompts()
            .expectMessage(nvforms::vbOK)
            .text("The camera refused LEARNEX BOTH NONE: !LEARNEX ERROR refused by test")
            .title("Communication Error")
            .style(nvforms::vbExclamation);
        press("Learn");
        m_program->prompts().checkAllAsked();
        EXPECT_NE(status(), kWaiting);
        EXPECT_FALSE(m_window->learnPending());
    }

    mark();
    m_broadcasts.clear();
    m_cam->setScriptedReply("UNLEARN", camsim::ScriptedReply{{}, "", 0});
    m_program->prompts()
        .expectMessage(nvforms::vbOK)
        .text("The camera did not answer UNLEARN within 10500 ms. It may still have taken it. The windows that "
              "show its settings read them again.")
        .title("Communication Error")
        .style(nvforms::vbExclamation);
    press("Unlearn");
    m_program->prompts().checkAllAsked();
    EXPECT_EQ(writes(), std::vector<std::string>{"UNLEARN"});
    windowtest::qtPumpUntil([&] { return !learnBroadcasts().empty(); }, kBudgetMs);
    EXPECT_EQ(learnBroadcasts(), std::vector<std::string>{"Learn:UNLEARN:"});
    close();
}

// Every close gives the image view back to the cycle: "ROI" "ENABLE", no region, the cycle's
// graphics, text and overlay on, whatever they were.
TEST_F(LearnTest, EveryCloseGivesTheImageViewBack) {
    TEST_PRIVATE_NETWORK();
    startNetworkCamera(true);
    for (bool assisted : {false, true}) {
        SCOPED_TRACE(assisted);
        open();
        view()->setShowCycleGraphics(false);
        view()->setShowCycleText(false);
        view()->setShowOverlay(false);
        if (assisted) assist()->setValue(nvforms::vbChecked);
        EXPECT_EQ(regionShown(), assisted);
        m_broadcasts.clear();
        close();
        windowtest::qtPumpUntil([&] { return !learnBroadcasts().empty(); }, kBudgetMs);
        EXPECT_EQ(learnBroadcasts(), std::vector<std::string>{"Learn:ROI:ENABLE"});
        EXPECT_FALSE(regionShown());
        EXPECT_TRUE(view()->ShowCycleGraphics() && view()->ShowCycleText() && view()->ShowOverlay());
    }
}

// Without control every control but Done is off, and taking control turns them on; a control
// change ends an assisted learn.
TEST_F(LearnTest, ControlsFollowControl) {
    TEST_PRIVATE_NETWORK();
    startNetworkCamera(false);
    open();
    const char* const controls[] = {"LearnOption(0)", "LearnOption(1)", "LearnOption(2)", "Frame1",
                                    "EnableAssist", "Learn", "Unlearn"};
    for (const char* name : controls) EXPECT_FALSE(child<nvforms::Control>(name)->Enabled()) << name;
    EXPECT_TRUE(child<nvforms::Control>("Done")->Enabled());
    takeControl();
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return child<nvforms::Control>("Learn")->Enabled(); }, kBudgetMs));
    for (const char* name : controls) EXPECT_TRUE(child<nvforms::Control>(name)->Enabled()) << name;
    assist()->setValue(nvforms::vbChecked);
    ASSERT_TRUE(regionShown());
    m_broadcasts.clear();
    ASSERT_EQ(m_command->CommandSend(nvcom::Bstr("RELEASE"), 500), S_OK);
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !child<nvforms::Control>("Learn")->Enabled(); }, kBudgetMs));
    EXPECT_EQ(assist()->Value(), 0);
    EXPECT_FALSE(regionShown());
    EXPECT_EQ(learnBroadcasts(), std::vector<std::string>{"Learn:ROI:ENABLE"});
    close();
}

// Without a main window there is no image view to lay a region on: checking the box tells nobody,
// and the assisted learn is built from the stored corners.
TEST_F(LearnTest, WithoutMainWindowTheAssistedLearnUsesTheStoredCorners) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    m_program = std::make_unique<Program>();  // the program's clock and prompts, no main window
    camsim::CameraConfig cfg = imageCamera();
    m_cam = std::make_unique<camsim::Camera>(cfg);
    ASSERT_TRUE(m_cam->start());
    ASSERT_EQ(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_, m_command.putVoid()),
              S_OK);
    QObject::connect(&m_probe, &zelkit::EventAdaptor::event, [this](int id, const QVariantList& args) {
        if (id == zelkit::DISPID_OnBroadcastMessage && !args.isEmpty()) m_broadcasts.push_back(args.at(0).toString().toStdString());
    });
    ASSERT_EQ(m_probe.advise(m_command.get(), IID___CommandConnection), S_OK);
    nvcom::ComPtr<IDvCoordinator> coordinator;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvCoordinator, &coordinator), S_OK);
    ASSERT_EQ(coordinator->DeviceFocusSet(nvcom::Bstr("127.0.0.2"), nvcom::Bstr(""), nvcom::Bstr("")), S_OK);
    takeControl();
    m_window = nvforms::Forms::get<zelkova::Learn>(QStringLiteral("Learn"));
    ASSERT_NE(m_window, nullptr);
    m_window->Show();
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] { return flag(&_ReportConnection::get_IsConnected, m_window->connection()); }, kBudgetMs));
    m_broadcasts.clear();
    mark();
    deliver([&] { m_cam->pushRecord(symbolAt(m_cam->record(), {11, 12, 21, 12, 21, 22, 11, 22})); });
    assist()->setValue(nvforms::vbChecked);
    EXPECT_EQ(m_window->region(), nullptr);
    choose("Polarity", "LIGHT ON DARK");
    press("Learn");
    EXPECT_EQ(writes(), std::vector<std::string>{"LEARNASSIST 11 12 21 12 21 22 11 22 8 8 LD"});
    m_window->Unload();
    windowtest::qtPumpUntil([] { return nvforms::Forms::find(QStringLiteral("Learn")) == nullptr; }, kBudgetMs);
    m_window = nullptr;
    EXPECT_TRUE(m_broadcasts.empty()) << "no region, no broadcast";
    coordinator->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr(""));
}

TEST_F(LearnTest, WithoutCameraOnlyDoneIsOn) {
    startProgram();
    open();
    formstest::shot(m_window, "zelkova_Learn_nocamera.png");
    for (const char* name : {"LearnOption(0)", "LearnOption(1)", "LearnOption(2)", "Frame1", "EnableAssist",
                             "Learn", "Unlearn"})
        EXPECT_FALSE(child<nvforms::Control>(name)->Enabled()) << name;
    EXPECT_TRUE(child<nvforms::Control>("Done")->Enabled());
    press("Done");
    EXPECT_TRUE(windowtest::qtPumpUntil([] { return nvforms::Forms::find(QStringLiteral("Learn")) == nullptr; },
                                        kBudgetMs));
    m_window = nullptr;
}

// On a serial camera a learn holds the main window's polling off until its record comes (sent
// unasked); a close, a refused learn or a reset gives it back.
TEST_F(LearnTest, SerialLearnHoldsPollingOffUntilItsOutcome) {
    TEST_PRIVATE_NETWORK();
    startProgram();
    testsupport::TempDir dir;
    camsim::CameraConfig cfg = imageCamera();
    cfg.commandPort = cfg.reportPort = cfg.imagePort = -1;
    cfg.udp = false;
    cfg.serialPath = dir.file("ttyCAM");
    cfg.serialCreatePty = true;
    m_cam = std::make_unique<camsim::Camera>(cfg);
    ASSERT_TRUE(m_cam->start());
    ASSERT_TRUE(nvserial::RegisterPort(m_cam->serialDevice(), 4));
    zelkova::BasicInterface& main = m_program->main();
    ASSERT_EQ(main.coordinator()->DeviceFocusSet(nvcom::Bstr("COM4:"), nvcom::Bstr(""), nvcom::Bstr("")), S_OK);
    takeControl();
    open();
    ASSERT_TRUE(child<nvforms::Control>("Learn")->Enabled());
    ASSERT_FALSE(main.SerialHookSuspended());

    press("Learn");
    EXPECT_TRUE(main.SerialHookSuspended());
    press("Learn");  // again while pending: still one hold
    deliver([&] { m_cam->trigger(); });
    windowtest::qtPumpUntil([&] { return status() != kWaiting; }, kBudgetMs);
    EXPECT_EQ(status(), "Decoder Learn Status = 2D OK\r\n");
    EXPECT_FALSE(main.SerialHookSuspended());

    press("Learn");
    EXPECT_TRUE(main.SerialHookSuspended());
    close();
    EXPECT_FALSE(main.SerialHookSuspended()) << "the close gives it back";

    open();
    m_cam->setScriptedReply("LEARNEX", camsim::ScriptedReply{{}, "ERROR", 0});
    m_program->prompts()
        .expectMessage(nvforms::vbOK)
        .text("The camera refused LEARNEX BOTH NONE: !LEARNEX ERROR")
        .title("Communication Error")
        .style(nvforms::vbExclamation);
    press("Learn");
    m_program->prompts().checkAllAsked();
    EXPECT_FALSE(m_window->learnPending());
    EXPECT_FALSE(main.SerialHookSuspended());
    EXPECT_EQ(status(), "");

    // The camera leaving the focus (a reset) gives back polling held for a learn still pending.
    m_cam->clearScriptedReply("LEARNEX");
    press("Learn");
    ASSERT_TRUE(main.SerialHookSuspended());
    ASSERT_EQ(main.coordinator()->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr("")), S_OK);
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !main.SerialHookSuspended(); }, kBudgetMs));
    EXPECT_FALSE(child<nvforms::Control>("Learn")->Enabled());
    close();
}

}  // namespace
