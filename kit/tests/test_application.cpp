// The settings mirror: setting lines in and out, lookups, copies between mirrors, and the
// exchanges with a simulated camera (queries by their own word, writes checked by their status).
#include <algorithm>

#include "kit/tests/access_testing.h"
#include "kit/tests/shortwait_testing.h"
#include "platform/printable.h"
#include "forms/core/runtimeerror.h"
#include "platform/com/connpoint.h"
#include "forms/prompter.h"
#include "forms/testing/scriptedprompter.h"
#include "testsupport/privatenet.h"

using namespace accesstest;
using zelkit::Application;

namespace {

nvcom::ComPtr<_Application> mirror() { return make<Application, _Application>(); }

// A mirror as the program's own code holds it, with its C++ members.
nvcom::ComPtr<nvcom::ComObject<Application>> replyMirror() {
    nvcom::ComObject<Application>* raw = nullptr;
    EXPECT_EQ(nvcom::makeObject<Application>(&raw), S_OK);
    return nvcom::ComPtr<nvcom::ComObject<Application>>::attach(raw);
}

nvcom::ComPtr<_AppSetting> settingOf(_Application* app, const std::string& command) {
    nvcom::ComPtr<_AppSetting> s;
    EXPECT_EQ(app->setting(nvcom::Bstr(command), VARIANT_FALSE, s.put()), S_OK);
    return s;
}

std::string commandString(_AppSetting* s) {
    nvcom::Bstr b;
    EXPECT_EQ(s->get_CommandString(b.put()), S_OK);
    return b.str();
}

std::vector<std::string> params(_AppSetting* s) {
    nvcom::Variant v;
    EXPECT_EQ(s->get_Params(&v), S_OK);
    std::vector<std::string> out;
    if (!(v.vt & VT_ARRAY)) return out;
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(v.parray, 1, &lo);
    SafeArrayGetUBound(v.parray, 1, &hi);
    EXPECT_EQ(lo, 0);
    for (LONG i = lo; i <= hi; ++i) {
        BSTR b = nullptr;
        SafeArrayGetElement(v.parray, &i, &b);
        out.push_back(nvcom::toString(b));
        SysFreeString(b);
    }
    return out;
}

bool changed(_AppSetting* s) {
    VARIANT_BOOL v = VARIANT_FALSE;
    EXPECT_EQ(s->get_Changed(&v), S_OK);
    return v != VARIANT_FALSE;
}

// The command parts of the mirror, in order.
std::vector<std::string> commands(_Application* app) {
    nvcom::Variant all;
    EXPECT_EQ(app->get_Settings(&all), S_OK);
    std::vector<std::string> out;
    LONG lo = 1, hi = 0;
    SafeArrayGetLBound(all.parray, 1, &lo);
    SafeArrayGetUBound(all.parray, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
        IDispatch* d = nullptr;
        SafeArrayGetElement(all.parray, &i, &d);
        auto s = nvcom::ComPtr<IDispatch>::attach(d).as<_AppSetting>();
        nvcom::Bstr b;
        s->get_CommandPart(b.put());
        out.push_back(b.str());
    }
    return out;
}

bool hasBeenQueried(_Application* app, const std::string& command) {
    VARIANT_BOOL v = VARIANT_FALSE;
    EXPECT_EQ(app->HasBeenQueried(nvcom::Bstr(command), &v), S_OK);
    return v != VARIANT_FALSE;
}

// A command link of its own to the camera at address.
nvcom::ComPtr<IDvASCIIConnection> commandLink(const std::string& address) {
    nvcom::ComPtr<IDvASCIIConnection> c;
    EXPECT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &c), S_OK);
    if (c) {
        EXPECT_EQ(c->Connect(nvcom::Bstr(address)), S_OK);
    }
    return c;
}

}  // namespace

// Lines in and out: the parameters between blanks, double-quoted texts whole with their quotes,
// and the line written back as it was read.
TEST(AccessMirror, SettingLinesRoundTrip) {
    struct Case {
        const char* command;
        const char* line;
        std::vector<std::string> params;
        const char* written;  // nullptr: the line itself
    };
    const Case cases[] = {
        {"TRIG", "TRIG 1 2", {"1", "2"}, nullptr},
        {"TRIG", "1 2", {"1", "2"}, "TRIG 1 2"},
        {"TEXT", "TEXT \"a b\" 5", {"\"a b\"", "5"}, nullptr},
        {"T3", "T3 \"a b\" \"c d\" \"e f g\"", {"\"a b\"", "\"c d\"", "\"e f g\""}, nullptr},
        {"PH", "PH %% %# 1", {"%%", "%#", "1"}, nullptr},
        {"TRIG", "TRIG \"TRIG 1\" TRIG", {"\"TRIG 1\"", "TRIG"}, nullptr},
        {"W", "W 1  2", {"1", "", "2"}, nullptr},
        {"W", "W \"a b", {"\"a", "b"}, nullptr},
        {"ON", "ON", {}, nullptr},
        {"ON", "", {}, "ON"},
        {"SHUTTER MODE", "SHUTTER MODE 3", {"3"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto app = mirror();
        ASSERT_EQ(app->PokeSettingString(nvcom::Bstr(c.command), nvcom::Bstr(c.line), VARIANT_FALSE), S_OK);
        auto s = settingOf(app.get(), c.command);
        EXPECT_EQ(params(s.get()), c.params);
        EXPECT_EQ(commandString(s.get()), c.written ? c.written : c.line);
        EXPECT_FALSE(changed(s.get()));
    }
}

TEST(AccessMirror, LookupsTakeTheFirstOfTheExactWord) {
    auto app = mirror();
    ASSERT_EQ(app->AddSetting(nvcom::Bstr("TRIG"), nvcom::Bstr("1")), S_OK);
    ASSERT_EQ(app->AddSetting(nvcom::Bstr("TRIG"), nvcom::Bstr("2")), S_OK);
    EXPECT_EQ(commands(app.get()), (std::vector<std::string>{"TRIG", "TRIG"}));
    EXPECT_EQ(commandString(settingOf(app.get(), "TRIG").get()), "TRIG 1");
    ASSERT_EQ(app->PokeSettingString(nvcom::Bstr("TRIG"), nvcom::Bstr("TRIG 3"), VARIANT_TRUE), S_OK);
    EXPECT_EQ(commands(app.get()), (std::vector<std::string>{"TRIG", "TRIG"})) << "a poke replaces the first";
    EXPECT_EQ(commandString(settingOf(app.get(), "TRIG").get()), "TRIG 3");
    EXPECT_TRUE(hasBeenQueried(app.get(), "TRIG"));
    EXPECT_FALSE(hasBeenQueried(app.get(), "trig"));

    // A word the mirror lacks: an empty setting, not added; told in a box when asked, titled as the
    // boxes of the program that shows it are.
    const std::string programTitle = nvforms::programTitle();
    nvforms::setProgramTitle("Zelkova");
    nvforms::ScriptedPrompter prompts;
    prompts.expectMessage(nvforms::vbOK).title("Zelkova").text("Did not find setting trig");
    nvcom::ComPtr<_AppSetting> none;
    ASSERT_EQ(app->setting(nvcom::Bstr("trig"), VARIANT_TRUE, none.put()), S_OK);
    nvcom::Bstr part, line;
    EXPECT_EQ(none->get_CommandPart(part.put()), S_OK);
    EXPECT_EQ(part.str(), "");
    EXPECT_EQ(none->get_CommandString(line.put()), nvforms::RuntimeErrorHResult(nvforms::kErrTypeMismatch));
    takeError();
    nvforms::setProgramTitle(programTitle);
    EXPECT_EQ(commands(app.get()).size(), 2u);

    VARIANT cleared;
    EXPECT_EQ(app->Clear(&cleared), S_OK);
    EXPECT_EQ(cleared.vt, VT_EMPTY);
    EXPECT_TRUE(commands(app.get()).empty());
}

TEST(AccessMirror, EditsMarkChangedAndCopiesGoThroughTheLine) {
    auto from = mirror(), to = mirror();
    ASSERT_EQ(from->PokeSettingString(nvcom::Bstr("A"), nvcom::Bstr("A 1 2"), VARIANT_FALSE), S_OK);
    ASSERT_EQ(from->PokeSettingString(nvcom::Bstr("B"), nvcom::Bstr("B x"), VARIANT_FALSE), S_OK);
    auto a = settingOf(from.get(), "A");
    EXPECT_EQ(a->SetParam(2, nvcom::Bstr("9")), nvforms::RuntimeErrorHResult(nvforms::kErrSubscriptOutOfRange));
    takeError();
    EXPECT_FALSE(changed(a.get())) << "a refused index changes nothing";
    ASSERT_EQ(a->SetParam(1, nvcom::Bstr("two words")), S_OK);
    EXPECT_TRUE(changed(a.get()));
    EXPECT_EQ(commandString(a.get()), "A 1 two words");
    VARIANT_BOOL any = VARIANT_FALSE;
    EXPECT_EQ(from->Changed(&any), S_OK);
    EXPECT_NE(any, VARIANT_FALSE);

    ASSERT_EQ(to->CopyChangedSettingsFrom(from.get()), S_OK);
    EXPECT_EQ(commands(to.get()), (std::vector<std::string>{"A"}));
    auto copied = settingOf(to.get(), "A");
    EXPECT_EQ(params(copied.get()), (std::vector<std::string>{"1", "two", "words"}));
    EXPECT_TRUE(changed(copied.get()));
    EXPECT_FALSE(changed(a.get())) << "the source's mark is cleared";

    ASSERT_EQ(settingOf(from.get(), "B")->put_Changed(VARIANT_TRUE), S_OK);
    ASSERT_EQ(to->CopySettingsFrom(from.get()), S_OK);
    EXPECT_EQ(commands(to.get()), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(changed(settingOf(to.get(), "A").get()));
    EXPECT_TRUE(changed(settingOf(to.get(), "B").get()));
    EXPECT_EQ(from->Changed(&any), S_OK);
    EXPECT_EQ(any, VARIANT_FALSE);

    // Parameters given as an array.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG i0 = 0, i1 = 1;
    nvcom::Bstr p0("\"x y\""), p1("3");
    SafeArrayPutElement(psa, &i0, p0.get());
    SafeArrayPutElement(psa, &i1, p1.get());
    nvcom::Variant arr = nvcom::Variant::fromArray(psa, VT_BSTR);
    ASSERT_EQ(copied->ChangeParams(arr), S_OK);
    EXPECT_EQ(commandString(copied.get()), "A \"x y\" 3");
}

// Queries take the first line that is the word followed by a blank or its end, never a status
// line; a failed query stores nothing.
TEST(AccessMirror, QueryKeepsTheReplyOfItsOwnWord) {
    TEST_PRIVATE_NETWORK();
    registerServer();
    camsim::Camera cam(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    auto link = commandLink("127.0.0.2");
    struct Case {
        const char* word;
        std::vector<std::string> lines;
        const char* status;
        const char* stored;  // nullptr: nothing stored
    };
    const Case cases[] = {
        {"TEXT", {"TEXT \"a b\" 5"}, "OK", "TEXT \"a b\" 5"},
        {"TRIG", {"TRIGX 5"}, "OK", nullptr},
        {"TRIG", {"TRIGX 5", "TRIG 2"}, "OK", "TRIG 2"},
        {"TRIG", {}, "OK", nullptr},
        {"TRIG", {}, "ERROR unknown", nullptr},
        {"TRIG", {"TRIG"}, "OK", "TRIG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + c.status + (c.lines.empty() ? "" : " " + c.lines.back()));
        cam.setScriptedReply(std::string(c.word) + " ?", camsim::ScriptedReply{c.lines, c.status, 0});
        auto app = mirror();
        ASSERT_EQ(app->Query(link.get(), nvcom::Bstr(c.word)), S_OK);
        EXPECT_EQ(hasBeenQueried(app.get(), c.word), c.stored != nullptr);
        if (c.stored) {
            EXPECT_EQ(commandString(settingOf(app.get(), c.word).get()), c.stored);
        }
        EXPECT_EQ(cam.commandLog().back(), std::string(c.word) + " ?");
        // Asked once only by QueryIf.
        const size_t sent = cam.commandLog().size();
        ASSERT_EQ(app->QueryIf(link.get(), nvcom::Bstr(c.word)), S_OK);
        EXPECT_EQ(cam.commandLog().size(), c.stored ? sent : sent + 1);
        // The program's own code asks the same and is told whether the reply was stored.
        auto asked = replyMirror();
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->QueryReply(link.get(), c.word), c.stored != nullptr);
        EXPECT_EQ(cam.commandLog().back(), std::string(c.word) + " ?");
        EXPECT_EQ(hasBeenQueried(asked.get(), c.word), c.stored != nullptr);
        // An answer without the setting is not silence.
        EXPECT_EQ(replyMirror()->QueryAnswer(link.get(), c.word),
                  c.stored ? zelkit::QueryOutcome::Stored : zelkit::QueryOutcome::NoReply);
        cam.clearScriptedReplies();
    }
    auto app = mirror();
    EXPECT_EQ(app->Query(nullptr, nvcom::Bstr("TRIG")), S_OK);
    EXPECT_TRUE(commands(app.get()).empty());
    EXPECT_FALSE(replyMirror()->QueryReply(nullptr, "TRIG"));
}

// A camera that sends nothing back to a query (the link holds) is told from one that answers
// without the setting, once the query's wait is over; the next query is answered as usual.
TEST(AccessMirror, AQueryNothingComesBackToIsNoAnswer) {
    TEST_PRIVATE_NETWORK();
    registerServer();
    camsim::Camera cam(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    cam.setSetting("TRIG", "T");
    auto link = commandLink("127.0.0.2");
    cam.setScriptedReply("TRIG ?", camsim::ScriptedReply{{}, "", 0});
    auto asked = replyMirror();
    EXPECT_EQ(asked->QueryAnswer(link.get(), "TRIG"), zelkit::QueryOutcome::NoAnswer);
    EXPECT_FALSE(hasBeenQueried(asked.get(), "TRIG"));
    cam.clearScriptedReplies();
    EXPECT_EQ(asked->QueryAnswer(link.get(), "TRIG"), zelkit::QueryOutcome::Stored);
    EXPECT_EQ(commandString(settingOf(asked.get(), "TRIG").get()), "TRIG T");
    link->Disconnect();
}

// Changed settings are written in order; the first rejected one is dropped, read back (then it
// stands last) and raised with the camera's lines and its status line; the ones after it stay
// changed.
TEST(AccessMirror, WriteStopsAtTheFirstRejectedSetting) {
    TEST_PRIVATE_NETWORK();
    registerServer();
    // The mirror writes what its callers hand it; taking control first is theirs, not its.
    camsim::CameraConfig cfg = cameraAt("127.0.0.2", "CAM-A");
    cfg.controlCheck = false;
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    cam.setSetting("GAIN", "9");
    cam.setScriptedReply("GAIN", camsim::ScriptedReply{{"VALUE OUT OF RANGE", "LIMIT 0 10"}, "ERROR 12", 0});
    auto link = commandLink("127.0.0.2");
    auto app = mirror();
    ASSERT_EQ(app->PokeSettingString(nvcom::Bstr("EXPOSURE"), nvcom::Bstr("EXPOSURE 200"), VARIANT_TRUE), S_OK);
    ASSERT_EQ(app->PokeSettingString(nvcom::Bstr("GAIN"), nvcom::Bstr("GAIN 12"), VARIANT_TRUE), S_OK);
    ASSERT_EQ(app->PokeSettingString(nvcom::Bstr("TEXT"), nvcom::Bstr("TEXT \"a b\""), VARIANT_TRUE), S_OK);

    EXPECT_EQ(app->WriteSettings(link.get()), HR(0x80004005));
    nvcom::ErrorDetails e = takeError();
    EXPECT_EQ(e.source, "WriteSettings");
    EXPECT_EQ(e.description, "Error writing GAIN 12\r\nVALUE OUT OF RANGE\r\nLIMIT 0 10\r\n!GAIN ERROR 12\r\n");
    EXPECT_EQ(cam.setting("EXPOSURE"), "200");
    EXPECT_EQ(commands(app.get()), (std::vector<std::string>{"EXPOSURE", "TEXT", "GAIN"}));
    EXPECT_EQ(commandString(settingOf(app.get(), "GAIN").get()), "GAIN 9") << "read back from the camera";
    EXPECT_FALSE(changed(settingOf(app.get(), "EXPOSURE").get()));
    EXPECT_FALSE(changed(settingOf(app.get(), "GAIN").get()));
    EXPECT_TRUE(changed(settingOf(app.get(), "TEXT").get()));
    EXPECT_EQ(cam.commandLog(), (std::vector<std::string>{"EXPOSURE 200", "GAIN 12", "GAIN ?"}));

    // The rest goes out on the next write.
    cam.clearScriptedReplies();
    EXPECT_EQ(app->WriteSettings(link.get()), S_OK);
    EXPECT_EQ(cam.setting("TEXT"), "\"a b\"");
    VARIANT_BOOL any = VARIANT_TRUE;
    EXPECT_EQ(app->Changed(&any), S_OK);
    EXPECT_EQ(any, VARIANT_FALSE);
}

// The camera's lines about a refused write go into the error's text as printable text, however
// the camera garbles them (control bytes in its reply, noise before it): each control byte shows as
// its code, and the only line breaks are those between the lines.
TEST(AccessMirror, ARefusalsLinesAreShownAsPrintableText) {
    TEST_PRIVATE_NETWORK();
    registerServer();
    camsim::CameraConfig cfg = cameraAt("127.0.0.2", "CAM-A");
    cfg.controlCheck = false;
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    auto link = commandLink("127.0.0.2");
    const std::string garbled("OUT\x01OF\x1b[2J\x7f\x9b\x00RANGE", 18);
    cam.setScriptedReply("GAIN", camsim::ScriptedReply{{garbled}, "ERROR 12", 0});
    auto app = mirror();
    ASSERT_EQ(app->PokeSettingString(nvcom::Bstr("GAIN"), nvcom::Bstr("GAIN 12"), VARIANT_TRUE), S_OK);
    EXPECT_EQ(app->WriteSettings(link.get()), HR(0x80004005));
    EXPECT_EQ(takeError().description,
              "Error writing GAIN 12\r\nOUT\\x01OF\\x1B[2J\\x7F\\x9B\\x00RANGE\r\n!GAIN ERROR 12\r\n");

    camsim::Fault noise;
    noise.kind = camsim::FaultKind::Garbage;
    noise.garbageBytes = 64;
    cam.setFault(camsim::Link::Command, noise);
    cam.setScriptedReply("GAIN", camsim::ScriptedReply{{"VALUE OUT OF RANGE"}, "ERROR 12", 0});
    ASSERT_EQ(app->PokeSettingString(nvcom::Bstr("GAIN"), nvcom::Bstr("GAIN 12"), VARIANT_TRUE), S_OK);
    EXPECT_EQ(app->WriteSettings(link.get()), HR(0x80004005));
    const std::string text = takeError().description;
    ASSERT_EQ(text.rfind("Error writing GAIN 12\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("VALUE OUT OF RANGE\r\n"), std::string::npos) << "the noise came before the reply's line";
    std::string lines = text;
    for (size_t at; (at = lines.find("\r\n")) != std::string::npos;) lines.erase(at, 2);
    for (const char c : lines) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u <= 0x9F)) << "control byte " << int(u) << " in " << text;
    }
    link->Disconnect();
}

// The program changes a setting again while the camera's acknowledgement of its first value is
// being delivered (a drag goes on while a write waits): the newer value stays changed and is the
// one the next write sends.
TEST(AccessMirror, AValueChangedWhileItsWriteWaitsStaysChanged) {
    TEST_PRIVATE_NETWORK();
    registerServer();
    camsim::CameraConfig cfg = cameraAt("127.0.0.2", "CAM-A");
    cfg.controlCheck = false;
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    auto link = commandLink("127.0.0.2");
    auto app = mirror();
    ASSERT_EQ(app->PokeSettingString(nvcom::Bstr("EXPOSURE"), nvcom::Bstr("EXPOSURE 200"), VARIANT_TRUE), S_OK);
    bool poked = false;
    nvcom::ComPtr<IDispatch> sink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [&](DISPID id, DISPPARAMS* p) {
        std::string line;
        if (id != tamsyn::DISPID_OnNewLine || poked || !nvcom::variantToString(*nvcom::eventArg(p, 0), &line)) return;
        if (line != "!EXPOSURE OK") return;
        poked = true;
        app->PokeSettingString(nvcom::Bstr("EXPOSURE"), nvcom::Bstr("EXPOSURE 300"), VARIANT_TRUE);
    });
    DWORD cookie = 0;
    ASSERT_EQ(nvcom::adviseSink(link.get(), IID__IDvConnectionEvents, sink.get(), &cookie), S_OK);

    EXPECT_EQ(app->WriteSettings(link.get()), S_OK);
    ASSERT_TRUE(poked);
    EXPECT_TRUE(changed(settingOf(app.get(), "EXPOSURE").get())) << "300 is still to be written";
    EXPECT_EQ(app->WriteSettings(link.get()), S_OK);
    EXPECT_EQ(cam.setting("EXPOSURE"), "300");
    EXPECT_FALSE(changed(settingOf(app.get(), "EXPOSURE").get()));
    EXPECT_EQ(cam.commandLog(), (std::vector<std::string>{"EXPOSURE 200", "EXPOSURE 300"}));
    nvcom::unadviseSink(link.get(), IID__IDvConnectionEvents, cookie);
    link->Disconnect();
}

// A write tells what the camera answered to its line, whenever the answer came within the link's
// bound (the test's link shortens the write's 30 s wait, so an answer after it costs about a
// second): written when accepted, in the wait or after it, and otherwise raised with the line, the
// camera's lines and its status line, the setting read back. Never written on a refusal, never
// refused on an acceptance.
TEST(AccessMirror, AWriteIsTheCamerasAnswerInItsWaitOrAfterIt) {
    TEST_PRIVATE_NETWORK();
    registerServer();
    camsim::CameraConfig cfg = cameraAt("127.0.0.2", "CAM-A");
    cfg.controlCheck = false;
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    auto real = commandLink("127.0.0.2");
    kittest::ShortWaitLink link(real.get(), 1000);
    for (const kittest::ScriptedAnswer& a : kittest::scriptedAnswers()) {
        SCOPED_TRACE(kittest::describe(a));
        cam.setScriptedReply("GAIN", camsim::ScriptedReply{a.lines, a.status, a.late ? 1800 : 0});
        auto app = mirror();
        ASSERT_EQ(app->PokeSettingString(nvcom::Bstr("GAIN"), nvcom::Bstr("GAIN 12"), VARIANT_TRUE), S_OK);
        const HRESULT hr = app->WriteSettings(&link);
        EXPECT_EQ(hr == S_OK, a.accepts());
        const nvcom::ErrorDetails e = takeError();
        VARIANT_BOOL left = VARIANT_TRUE;
        EXPECT_EQ(app->Changed(&left), S_OK);
        EXPECT_EQ(left, VARIANT_FALSE) << "written, or read back";
        if (a.accepts()) continue;
        EXPECT_EQ(e.source, "WriteSettings");
        std::string words;
        for (const std::string& l : a.lines) words += nvtext::printable(l) + "\r\n";
        EXPECT_EQ(e.description, "Error writing GAIN 12\r\n" + words + "!GAIN " + a.status + "\r\n");
    }
    real->Disconnect();
}

// A write counts only when the camera accepts it: any refusal ("BUSY", "NOCONTROL", "FAIL"), a
// camera that answers nothing, or a link that drops raises; the refused setting leaves the changed
// ones and is read back, so no later write sends it again by itself; the ones after it stay
// changed and are named by the mirror as not refused.
TEST(AccessMirror, WriteThatIsNotAcceptedRaisesAndDropsTheRefusedSetting) {
    TEST_PRIVATE_NETWORK();
    registerServer();
    camsim::CameraConfig cfg = cameraAt("127.0.0.2", "CAM-A");
    cfg.controlCheck = false;
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    auto link = commandLink("127.0.0.2");
    struct Case {
        const char* name;
        const char* status;  // the camera's status for GAIN; "" sends none
        bool dropLink;       // the camera closes the link instead of answering
        HRESULT raised;
        const char* lastLine;  // the description's last line
    };
    const Case cases[] = {
        {"busy", "BUSY", false, HR(0x80004005), "!GAIN BUSY"},
        {"no control", "NOCONTROL", false, HR(0x80004005), "!GAIN NOCONTROL"},
        {"fail", "FAIL", false, HR(0x80004005), "!GAIN FAIL"},
        {"dropped link", "OK", true, HR(0x80040C70), "Socket closed unexpectedly"},
        {"silent", "", false, HR(0x80004005),
         "The camera did not answer GAIN 12 within 40000 ms. It may still have taken it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cam.setSetting("GAIN", "9");
        cam.setScriptedReply("GAIN", camsim::ScriptedReply{{"BUSY WRITING"}, c.status, 0});
        if (c.dropLink) {
            camsim::Fault drop;
            drop.kind = camsim::FaultKind::CloseLink;
            drop.afterRecords = 1;  // the reply to EXPOSURE goes out, GAIN closes the link
            cam.setFault(camsim::Link::Command, drop);
        }
        auto app = replyMirror();
        ASSERT_EQ(app->PokeSettingString(nvcom::Bstr("EXPOSURE"), nvcom::Bstr("EXPOSURE 200"), VARIANT_TRUE), S_OK);
        ASSERT_EQ(app->PokeSettingString(nvcom::Bstr("GAIN"), nvcom::Bstr("GAIN 12"), VARIANT_TRUE), S_OK);
        ASSERT_EQ(app->PokeSettingString(nvcom::Bstr("TEXT"), nvcom::Bstr("TEXT 7"), VARIANT_TRUE), S_OK);
        const size_t before = cam.commandLog().size();

        EXPECT_EQ(app->WriteSettings(link.get()), c.raised);
        const nvcom::ErrorDetails e = takeError();
        const std::string last = std::string(c.lastLine) + (c.dropLink ? "" : "\r\n");
        ASSERT_GE(e.description.size(), last.size());
        EXPECT_EQ(e.description.substr(e.description.size() - last.size()), last);
        if (!c.dropLink) {
            EXPECT_EQ(e.source, "WriteSettings");
            EXPECT_EQ(e.description.substr(0, 22), "Error writing GAIN 12\r");
        }
        EXPECT_EQ(app->RefusedSetting(), "GAIN");
        EXPECT_FALSE(changed(settingOf(app.get(), "EXPOSURE").get()));
        EXPECT_FALSE(changed(settingOf(app.get(), "GAIN").get())) << "refused: no longer to be written";
        EXPECT_TRUE(changed(settingOf(app.get(), "TEXT").get())) << "never sent";
        std::vector<std::string> sent = cam.commandLog();
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[0], "EXPOSURE 200");
        EXPECT_EQ(sent[1], "GAIN 12");
        if (!c.dropLink) {
            // Read back from the camera, so the mirror holds its value again (and stands last).
            EXPECT_EQ(sent, (std::vector<std::string>{"EXPOSURE 200", "GAIN 12", "GAIN ?"}));
            EXPECT_EQ(commands(app.get()), (std::vector<std::string>{"EXPOSURE", "TEXT", "GAIN"}));
            EXPECT_EQ(commandString(settingOf(app.get(), "GAIN").get()), "GAIN 9");
        }

        // Once the camera accepts, the next write sends what was left, never the refused one.
        cam.clearScriptedReplies();
        ASSERT_TRUE(cam.waitFor([&] { return cam.connections(camsim::Link::Command) == 1; }, 10000));
        const size_t next = cam.commandLog().size();
        EXPECT_EQ(app->WriteSettings(link.get()), S_OK);
        EXPECT_EQ(app->RefusedSetting(), "");
        EXPECT_EQ(cam.setting("GAIN"), "9");
        EXPECT_EQ(cam.setting("TEXT"), "7");
        sent = cam.commandLog();
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(next));
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "GAIN 12"), 0);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "TEXT 7"), 1);
        VARIANT_BOOL any = VARIANT_TRUE;
        EXPECT_EQ(app->Changed(&any), S_OK);
        EXPECT_EQ(any, VARIANT_FALSE);
    }
}

// A parameter holding a line end would make two commands: nothing is sent.
TEST(AccessMirror, WriteRefusesControlCharactersBeforeSending) {
    TEST_PRIVATE_NETWORK();
    registerServer();
    camsim::Camera cam(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    auto link = commandLink("127.0.0.2");
    auto app = mirror();
    ASSERT_EQ(app->PokeSettingString(nvcom::Bstr("EXPOSURE"), nvcom::Bstr("EXPOSURE 200"), VARIANT_TRUE), S_OK);
    ASSERT_EQ(app->PokeSettingString(nvcom::Bstr("TRIG"), nvcom::Bstr("TRIG 1"), VARIANT_FALSE), S_OK);
    ASSERT_EQ(settingOf(app.get(), "TRIG")->SetParam(0, nvcom::Bstr("1\rSAVE")), S_OK);
    EXPECT_EQ(app->WriteSettings(link.get()), E_INVALIDARG);
    takeError();
    EXPECT_TRUE(cam.commandLog().empty());
    EXPECT_TRUE(changed(settingOf(app.get(), "EXPOSURE").get()));
}
