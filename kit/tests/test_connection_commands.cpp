// The connection wrappers' commands (query, broadcast, closing every channel) and what a dropped
// channel does: the event, the cleared focus and the box, in that order.
#include <algorithm>
#include <cstdio>

#include "kit/tests/access_testing.h"
#include "kit/eventadaptor.h"
#include "forms/testing/scriptedprompter.h"
#include "testsupport/privatenet.h"

using namespace accesstest;
using zelkit::CommandConnection;
using zelkit::ImageConnection;
using zelkit::ReportConnection;

namespace {

class AccessCommands : public AccessTest {};

std::string query(_CommandConnection* w, const std::string& item, HRESULT* hr) {
    nvcom::Bstr result;
    *hr = w->CommandQuery(nvcom::Bstr(item), result.put());
    return result.str();
}

bool logged(const camsim::Camera& cam, const std::string& line) {
    for (const std::string& l : cam.commandLog())
        if (l == line) return true;
    return false;
}

// A new wrapper of class T with its error switch set, and a recorder of its events (not yet
// advised).
template <class T, class I>
void watched(const IID& events, bool throwErrors, nvcom::ComPtr<IUnknown>* wrapper, std::unique_ptr<EventLog>* log) {
    auto w = make<T, I>();
    w->put_ThrowErrors(throwErrors ? VARIANT_TRUE : VARIANT_FALSE);
    *wrapper = w.get();
    *log = std::make_unique<EventLog>(events);
}

}  // namespace

// A query sends the item, a blank and a question mark, and answers with the first line whose
// first word is the item: lines of other words (longer ones that begin with it too) are skipped.
TEST_F(AccessCommands, QueryAnswersWithTheLineOfItsOwnWord) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    auto coord = coordinator();
    ASSERT_EQ(focus(coord.get(), "127.0.0.2"), S_OK);
    nvforms::ScriptedPrompter prompts;
    auto cmd = make<CommandConnection, _CommandConnection>();
    struct Case {
        const char* item;
        std::vector<std::string> lines;  // the camera's lines before its status line
        const char* status;
        const char* answer;
    };
    const Case cases[] = {
        {"TRIG", {"TRIG 1"}, "OK", "TRIG 1"},
        {"TRIG", {"TRIGX 5", "TRIG 2 3"}, "OK", "TRIG 2 3"},
        {"CALIBRATED", {"CALIBRATED_STRING \"a b\"", "CALIBRATED 1"}, "OK", "CALIBRATED 1"},
        {"TRIG", {"TRIG"}, "OK", "TRIG"},
        {"TRIG", {}, "OK", ""},                // status only
        {"TRIG", {}, "ERROR unknown", ""},     // refused
        {"TRIG", {"TRIGGER 4"}, "OK", ""},     // only another word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " / " + c.status + " / " + c.answer);
        cam.setScriptedReply(std::string(c.item) + " ?", camsim::ScriptedReply{c.lines, c.status, 0});
        HRESULT hr = E_FAIL;
        EXPECT_EQ(query(cmd.get(), c.item, &hr), c.answer);
        EXPECT_EQ(hr, S_OK);
        EXPECT_TRUE(logged(cam, std::string(c.item) + " ?"));
        cam.clearScriptedReplies();
        takeError();
    }
    // A command the camera refuses comes back as S_FALSE with the object model's text; one
    // without any status after the wait is no error.
    cam.setScriptedReply("SAVE", camsim::ScriptedReply{{}, "ERROR full", 0});
    EXPECT_EQ(cmd->CommandSend(nvcom::Bstr("SAVE"), 2000), S_FALSE);
    EXPECT_EQ(takeError().description, "SAVE command error");
    cam.setScriptedReply("SAVE", camsim::ScriptedReply{{}, "", 0});
    EXPECT_EQ(cmd->CommandSend(nvcom::Bstr("SAVE"), 100), S_OK);
}

// A caller's text with a line end or another control character inside would reach the camera as
// a second command: it is refused before anything goes out. One control character alone is a
// control command and still goes.
TEST_F(AccessCommands, TextWithAControlCharacterInsideIsNeverSent) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    auto coord = coordinator();
    ASSERT_EQ(focus(coord.get(), "127.0.0.2"), S_OK);
    nvforms::ScriptedPrompter prompts;
    auto cmd = make<CommandConnection, _CommandConnection>();
    ASSERT_TRUE(cam.waitFor([&] { return cam.connections(camsim::Link::Command) == 1; }, kWait));
    const std::string texts[] = {"TRIG\r\nXYZ 7\r\nZ", "TRIG\nXYZ 7", "TRIG\rXYZ 7", "XYZ\x01 7", "\x18XYZ 7"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        HRESULT hr = S_OK;
        EXPECT_EQ(query(cmd.get(), text, &hr), "");
        EXPECT_EQ(hr, E_INVALIDARG);
        EXPECT_EQ(takeError().description, zelkit::ConnectionCore::kEmbeddedControlText);
        EXPECT_EQ(cmd->CommandSend(nvcom::Bstr(text), 500), E_INVALIDARG);
        takeError();
    }
    EXPECT_TRUE(cam.commandLog().empty());
    EXPECT_TRUE(cam.controlBytes().empty());
    EXPECT_EQ(cam.setting("XYZ"), "");
    EXPECT_EQ(cmd->CommandSend(nvcom::Bstr("\x18"), 500), S_OK);
    ASSERT_TRUE(cam.waitFor([&] { return cam.controlBytes().size() == 1; }, kWait));
    EXPECT_EQ(cam.controlBytes().at(0).byte, 0x18);
}

// A line already waiting when the query starts is no answer, nor is the camera's unasked line.
TEST_F(AccessCommands, QuerySkipsLinesThatCameBeforeItsAnswer) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    auto coord = coordinator();
    ASSERT_EQ(focus(coord.get(), "127.0.0.2"), S_OK);
    nvforms::ScriptedPrompter prompts;
    auto cmd = make<CommandConnection, _CommandConnection>();
    EventLog log(IID___CommandConnection);
    ASSERT_EQ(log.advise(cmd.get()), S_OK);
    ASSERT_TRUE(cam.waitFor([&] { return cam.connections(camsim::Link::Command) == 1; }, kWait));
    cam.sendUnsolicited("STALE 1");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log.count(zelkit::DISPID_OnNewLine) == 1; }, kWait));
    EXPECT_EQ(log.entries().at(0).event.text(0), "STALE 1");
    cam.setScriptedReply("TRIG ?", camsim::ScriptedReply{{"NOISE 2", "TRIG 1"}, "OK", 0});
    HRESULT hr = E_FAIL;
    EXPECT_EQ(query(cmd.get(), "TRIG", &hr), "TRIG 1");
    EXPECT_EQ(hr, S_OK);
    ASSERT_EQ(cam.commandLog().size(), 1u);
    EXPECT_EQ(cam.commandLog().back(), "TRIG ?");
}

TEST_F(AccessCommands, UnboundWrappersSendNothingAndAnswerEmpty) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    auto coord = coordinator();
    nvforms::ScriptedPrompter prompts;
    auto cmd = make<CommandConnection, _CommandConnection>();
    auto img = make<ImageConnection, _ImageConnection>();
    auto rep = make<ReportConnection, _ReportConnection>();
    HRESULT hr = E_FAIL;
    EXPECT_EQ(query(cmd.get(), "TRIG", &hr), "");
    EXPECT_EQ(hr, S_OK);
    nvcom::Bstr item("TRIG"), result;
    BSTR byReference = item.get();
    EXPECT_EQ(img->CommandQuery(&byReference, result.put()), S_OK);
    EXPECT_EQ(result.str(), "");
    EXPECT_EQ(cmd->CommandSend(nvcom::Bstr("TRIG"), 500), S_OK);
    EXPECT_EQ(rep->CommandSend(nvcom::Bstr("TRIG"), 500), S_OK);
    EXPECT_EQ(cmd->ImageUploadStart(), S_OK);
    EXPECT_EQ(img->FreezeModeSet(1, -1), S_OK);
    EXPECT_EQ(img->DisconnectAll(), S_OK);
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    EXPECT_EQ(rep->get_ASCIIConnection(ascii.put()), S_OK);
    EXPECT_FALSE(ascii);
    EXPECT_TRUE(cam.commandLog().empty()) << "a sent command would have waited for its status";
}

// A broadcast reaches every wrapper of the process, the sender included, before it returns.
TEST_F(AccessCommands, BroadcastReachesEveryWrapperBeforeReturning) {
    TEST_PRIVATE_NETWORK();
    auto coord = coordinator();
    nvforms::ScriptedPrompter prompts;
    auto cmd = make<CommandConnection, _CommandConnection>();
    auto img = make<ImageConnection, _ImageConnection>();
    auto shared = std::make_shared<EventLog::List>();
    EventLog cmdLog(IID___CommandConnection, "cmd", shared), imgLog(IID___ImageConnection, "img", shared);
    ASSERT_EQ(cmdLog.advise(cmd.get()), S_OK);
    ASSERT_EQ(imgLog.advise(img.get()), S_OK);
    ASSERT_EQ(img->BroadcastMessage(nvcom::Bstr("frmSetup"), nvcom::Bstr("ROI"), nvcom::Bstr("ENABLE")), S_OK);
    ASSERT_EQ(shared->size(), 2u);
    for (const auto& e : *shared) {
        SCOPED_TRACE(e.tag);
        EXPECT_EQ(e.event.id, zelkit::DISPID_OnBroadcastMessage);
        EXPECT_EQ(e.event.text(0), "frmSetup");
        EXPECT_EQ(e.event.text(1), "ROI");
        EXPECT_EQ(e.event.text(2), "ENABLE");
    }
}

// Closing every channel of the camera through one wrapper leaves every wrapper bound to it
// unconnected; the bindings stay.
TEST_F(AccessCommands, DisconnectAllLeavesEveryWrapperOfTheCameraUnconnected) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    auto coord = coordinator();
    ASSERT_EQ(focus(coord.get(), "127.0.0.2"), S_OK);
    nvforms::ScriptedPrompter prompts;
    auto img = make<ImageConnection, _ImageConnection>();
    auto rep = make<ReportConnection, _ReportConnection>();
    auto cmd = make<CommandConnection, _CommandConnection>();
    ASSERT_TRUE(flag(&_ImageConnection::get_IsConnected, img.get()));
    ASSERT_TRUE(flag(&_ReportConnection::get_IsConnected, rep.get()));
    EXPECT_EQ(img->FreezeModeSet(1, 2), S_OK);
    EXPECT_TRUE(cam.waitFor([&] { return cam.streamState(camsim::Link::Image).freezeMode == 1; }, kWait));
    EXPECT_EQ(rep->DisconnectAll(), S_OK);
    EXPECT_FALSE(flag(&_ImageConnection::get_IsConnected, img.get()));
    EXPECT_FALSE(flag(&_ReportConnection::get_IsConnected, rep.get()));
    EXPECT_FALSE(flag(&_CommandConnection::get_IsConnected, cmd.get()));
    nvcom::ComPtr<IDvDevice> device;
    EXPECT_EQ(img->get_Device(device.put()), S_OK);
    EXPECT_TRUE(device) << "still bound";
    EXPECT_EQ(focusName(coord.get()), "CAM-A");
}

// A channel that is lost and cannot be reopened: the wrapper re-raises the drop, clears the
// focus (every following wrapper rebinds to nothing), then shows the box unless errors are thrown;
// the report channel of a report wrapper shows it always.
TEST_F(AccessCommands, DroppedChannelRaisesClearsTheFocusThenTells) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    auto coord = coordinator();
    struct Case {
        zelkit::WrapperKind kind;
        camsim::Link link;
        bool throwErrors;
        bool box;
    };
    using K = zelkit::WrapperKind;
    using L = camsim::Link;
    const Case cases[] = {
        {K::Command, L::Command, false, true}, {K::Command, L::Command, true, false},
        {K::Image, L::Image, false, true},     {K::Image, L::Image, true, false},
        {K::Report, L::Report, false, true},   {K::Report, L::Report, true, true},
        {K::Report, L::Command, true, false},  {K::Image, L::Command, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(camsim::linkName(c.link)) + " link, wrapper " + std::to_string(int(c.kind)) +
                     (c.throwErrors ? ", errors thrown" : ", errors shown"));
        for (L l : {L::Command, L::Image, L::Report}) cam.setRefuseConnections(l, false);
        ASSERT_EQ(focus(coord.get(), "127.0.0.2"), S_OK);
        nvforms::ScriptedPrompter prompts;
        if (c.box) prompts.expectMessage(nvforms::vbOK).title("Connection Error").style(nvforms::vbCritical);
        nvcom::ComPtr<IUnknown> wrapper;
        std::unique_ptr<EventLog> log;
        if (c.kind == K::Command)
            watched<CommandConnection, _CommandConnection>(IID___CommandConnection, c.throwErrors, &wrapper, &log);
        else if (c.kind == K::Image)
            watched<ImageConnection, _ImageConnection>(IID___ImageConnection, c.throwErrors, &wrapper, &log);
        else
            watched<ReportConnection, _ReportConnection>(IID___ReportConnection, c.throwErrors, &wrapper, &log);
        ASSERT_EQ(log->advise(wrapper.get()), S_OK);
        ASSERT_TRUE(cam.waitFor([&] { return cam.connections(c.link) == 1; }, kWait));

        cam.setRefuseConnections(c.link, true);
        cam.dropConnections(c.link);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return log->count(zelkit::DISPID_OnConnectionDropped) == 1; }, kWait));
        std::vector<DISPID> order;  // the device's forwarded status changes aside
        for (DISPID id : log->ids())
            if (id == zelkit::DISPID_OnConnectionDropped || id == zelkit::DISPID_OnConnectionReset) order.push_back(id);
        EXPECT_EQ(order, (std::vector<DISPID>{zelkit::DISPID_OnConnectionDropped, zelkit::DISPID_OnConnectionReset}))
            << "the drop first, then the rebind to no camera";
        EXPECT_EQ(focusName(coord.get()), "<none>");
        prompts.checkAllAsked();
        if (c.box) {
            ASSERT_EQ(prompts.asked().size(), 1u);
            const Event& drop = log->entries().at(0).event;
            LONG code = 0;
            nvcom::variantToLong(drop.args.at(0), &code);
            char hex[16];
            std::snprintf(hex, sizeof hex, "%lX", static_cast<unsigned long>(static_cast<uint32_t>(code)));
            EXPECT_EQ(prompts.asked().at(0).text,
                      "Connection Dropped Unexpectedly\r\n" + drop.text(1) + "\r\nError = " + hex);
            EXPECT_FALSE(drop.text(1).empty());
        }
        log->unadvise();
    }
}

// A camera that goes loses every link, and each wrapper bound to it hears of its own: the user is
// told once a drop. Bound to the camera anew, its next drop is told again.
TEST_F(AccessCommands, ACameraThatGoesIsToldOnceWhateverLinksAndWrappersHearOfIt) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    auto coord = coordinator();
    using L = camsim::Link;
    for (int drop = 1; drop <= 2; ++drop) {
        SCOPED_TRACE("drop " + std::to_string(drop));
        for (L l : {L::Command, L::Image, L::Report}) cam.setRefuseConnections(l, false);
        ASSERT_EQ(focus(coord.get(), "127.0.0.2"), S_OK);
        nvforms::ScriptedPrompter prompts;
        prompts.expectMessage(nvforms::vbOK).title("Connection Error").style(nvforms::vbCritical);
        auto img = make<ImageConnection, _ImageConnection>();
        auto rep = make<ReportConnection, _ReportConnection>();
        auto cmd = make<CommandConnection, _CommandConnection>();
        ASSERT_TRUE(cam.waitFor([&] { return cam.connections(L::Image) == 1 && cam.connections(L::Report) == 1; }, kWait));
        for (L l : {L::Command, L::Image, L::Report}) cam.setRefuseConnections(l, true);
        for (L l : {L::Report, L::Image, L::Command}) cam.dropConnections(l);
        ASSERT_TRUE(testsupport::pumpUntil(
            [&] { return !prompts.asked().empty() && focusName(coord.get()) == "<none>"; }, kWait));
        // The other links' ends and the other wrappers' news of them come close behind.
        testsupport::pumpUntil([&] { return prompts.asked().size() > 1; }, 1000);
        prompts.checkAllAsked();
        EXPECT_EQ(prompts.asked().size(), 1u);
    }
}

// Hosts call the wrappers late-bound by name, with the optional arguments left out, and take
// their events through the forms runtime's event adaptor.
TEST_F(AccessCommands, LateBoundCallsAndEventsThroughTheAdaptor) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    cam.setSetting("TRIG", "1");
    auto coord = coordinator();
    ASSERT_EQ(focus(coord.get(), "127.0.0.2"), S_OK);
    nvforms::ScriptedPrompter prompts;
    auto rep = make<ReportConnection, _ReportConnection>();
    nvcom::ComPtr<IDispatch> disp = rep.as<IDispatch>();
    ASSERT_TRUE(disp);

    zelkit::EventAdaptor adaptor;
    std::vector<std::pair<int, QVariantList>> events;
    QObject::connect(&adaptor, &zelkit::EventAdaptor::event,
                     [&](int id, const QVariantList& args) { events.emplace_back(id, args); });
    ASSERT_EQ(adaptor.advise(rep.get(), IID___ReportConnection), S_OK);

    nvcom::Variant result;
    EXPECT_EQ(nvcom::invokeByName(disp.get(), "CommandQuery", DISPATCH_METHOD, {nvcom::Variant("TRIG")}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(nvcom::toString(result.bstrVal), "TRIG 1");
    // a setting changes from the link that holds control
    EXPECT_EQ(nvcom::invokeByName(disp.get(), "CommandSend", DISPATCH_METHOD, {nvcom::Variant("CONTROL")}, nullptr), S_OK);
    EXPECT_EQ(nvcom::invokeByName(disp.get(), "CommandSend", DISPATCH_METHOD, {nvcom::Variant("TRIG 2")}, nullptr), S_OK);
    EXPECT_EQ(cam.setting("TRIG"), "2");
    nvcom::Variant connected;
    EXPECT_EQ(nvcom::invokeByName(disp.get(), "IsConnected", DISPATCH_PROPERTYGET, {}, &connected), S_OK);
    EXPECT_EQ(connected.vt, VT_BOOL);
    EXPECT_NE(connected.boolVal, VARIANT_FALSE);
    EXPECT_EQ(nvcom::invokeByName(disp.get(), "BroadcastMessage", DISPATCH_METHOD,
                                  {nvcom::Variant("frmMain"), nvcom::Variant("DEBUGMSG")}, nullptr),
              S_OK);

    // The sent lines and the broadcast arrived as the kit's own events.
    std::vector<int> ids;
    for (const auto& e : events) ids.push_back(e.first);
    EXPECT_NE(std::find(ids.begin(), ids.end(), zelkit::DISPID_OnSentLine), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), zelkit::DISPID_OnNewLine), ids.end());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().first, zelkit::DISPID_OnBroadcastMessage);
    EXPECT_EQ(events.back().second, (QVariantList{"frmMain", "DEBUGMSG", ""}));
}
