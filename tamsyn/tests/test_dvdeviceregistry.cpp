// The device parameter registry and the CV7XX parameter object: caching, kinds and ranges against
// a scripted connection that records what would go to the camera, refused texts that could become
// a second camera command, and reads and writes against the camera simulator over a real link.
#include <gtest/gtest.h>

#include <deque>

#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "platform/com/errorinfo.h"
#include "sim/camsim.h"
#include "tamsyn/ICV7XX.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvDeviceRegistry.h"
#include "tamsyn/connection.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/testsupport.h"

using namespace tamsyn;
using tamsyntest::registerServer;

namespace {

// A command link that answers from a script: each command gets the scripted result, and the lines
// queued meanwhile are what LineRead hands out.
class ScriptConnection : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<IDvASCIIConnection> {
public:
    NV_COM_MAP_BEGIN(ScriptConnection)
    NV_COM_ENTRY(IDvASCIIConnection)
    NV_COM_ENTRY_VIA(IDispatch, IDvASCIIConnection)
    NV_COM_ENTRY_VIA(IDvConnection, IDvASCIIConnection)
    NV_COM_MAP_END()

    std::vector<std::string> commands;
    std::vector<LONG> timeouts;
    HRESULT nextResult = S_OK;
    std::deque<std::string> lines;  // the camera's answer to the next command
    std::deque<std::string> queue;  // handed out by LineRead

    HRESULT Disconnect() override { return S_OK; }
    HRESULT Connect(BSTR) override { return S_OK; }
    HRESULT get_Connected(VARIANT_BOOL* p) override {
        *p = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT Reconnect() override { return S_OK; }
    HRESULT get__Connection(LONG_PTR* p) override {
        *p = 0;
        return S_OK;
    }
    HRESULT CommandSend(BSTR cmd, LONG timeout) override {
        commands.push_back(nvcom::toString(cmd));
        timeouts.push_back(timeout);
        // as the real link does: the queue is emptied, then the camera's lines arrive
        queue.swap(lines);
        lines.clear();
        return nextResult;
    }
    HRESULT get_Name(BSTR* p) override {
        *p = nullptr;
        return S_OK;
    }
    HRESULT ImageUploadStart(LONG, VARIANT_BOOL, VARIANT_BOOL, VARIANT_BOOL, LONG, LONG) override { return S_OK; }
    HRESULT ImageUploadAbort() override { return S_OK; }
    HRESULT LineRead(LONG timeout, BSTR* line) override {
        timeouts.push_back(timeout);
        *line = nullptr;
        if (!queue.empty()) {
            *line = nvcom::allocBstr(queue.front());
            queue.pop_front();
        }
        return S_OK;
    }
    HRESULT get_LineQueue(IDvLineQueue** q) override {
        *q = nullptr;
        return E_NOTIMPL;
    }
    HRESULT get_CommandProcessing(VARIANT_BOOL* p) override {
        *p = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_AutoEnableOutput(VARIANT_BOOL* p) override {
        *p = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT put_AutoEnableOutput(VARIANT_BOOL) override { return S_OK; }
};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerServer();
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvDeviceRegistry, &reg), S_OK);
        ASSERT_EQ(nvcom::makeObject(&conn), S_OK);
        connPtr = nvcom::ComPtr<IDvASCIIConnection>::attach(static_cast<IDvASCIIConnection*>(conn));  // makeObject's reference
        ASSERT_EQ(reg->DefineString(5, nvcom::Bstr("/JOB/0/CAT6/okEventString"), nvcom::Bstr("dflt")), S_OK);
        ASSERT_EQ(reg->DefineLong(7, nvcom::Bstr("/PID/PID0/max2D"), 1), S_OK);
    }
    void connect() { ASSERT_EQ(reg->Connect(connPtr.get()), S_OK); }
    std::string readString(LONG id, LONG fromDevice, HRESULT* hr = nullptr) {
        BSTR b = nullptr;
        const HRESULT r = reg->ReadString(id, fromDevice, &b);
        if (hr) *hr = r;
        nvcom::Bstr owned = nvcom::Bstr::attach(b);
        return nvcom::toString(owned.get());
    }

    nvcom::ComPtr<IDvDeviceRegistry> reg;
    nvcom::ComObject<ScriptConnection>* conn = nullptr;
    nvcom::ComPtr<IDvASCIIConnection> connPtr;
};

TEST_F(RegistryTest, RangesKindsAndAMissingConnectionSendNothing) {
    LONG v = 0;
    BSTR s = nullptr;
    // before Connect every read and write fails, definitions succeed
    EXPECT_EQ(reg->ReadLong(7, 0, &v), E_FAIL);
    EXPECT_EQ(reg->WriteLong(7, 3, 0), E_FAIL);
    EXPECT_EQ(reg->WriteString(5, nvcom::Bstr("x"), 0), E_FAIL);
    connect();
    for (LONG id : {-1L, 1024L}) {
        EXPECT_EQ(reg->DefineLong(id, nvcom::Bstr("/a"), 0), E_FAIL);
        EXPECT_EQ(reg->DefineString(id, nvcom::Bstr("/a"), nullptr), E_FAIL);
        EXPECT_EQ(reg->ReadLong(id, 1, &v), E_FAIL);
        EXPECT_EQ(reg->ReadString(id, 1, &s), E_FAIL);
        EXPECT_EQ(reg->WriteLong(id, 1, 1), E_FAIL);
        EXPECT_EQ(reg->WriteString(id, nvcom::Bstr("a"), 1), E_FAIL);
    }
    EXPECT_EQ(reg->ReadLong(5, 1, &v), E_FAIL);  // a text entry read as a number
    EXPECT_EQ(reg->ReadString(7, 1, &s), E_FAIL);
    EXPECT_EQ(reg->WriteString(7, nvcom::Bstr("1"), 1), E_FAIL);
    EXPECT_EQ(reg->WriteLong(5, 1, 1), E_FAIL);
    EXPECT_TRUE(conn->commands.empty());
    // a connection object without the command link interface leaves none attached
    nvcom::ComPtr<IDvDeviceRegistry> other;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvDeviceRegistry, &other), S_OK);
    EXPECT_EQ(reg->Connect(reinterpret_cast<IDvASCIIConnection*>(static_cast<IDispatch*>(other.get()))), S_OK);
    EXPECT_EQ(reg->ReadLong(7, 1, &v), E_FAIL);
}

TEST_F(RegistryTest, ReadsGoToTheCameraWhenStaleOrAskedAndAreCachedOtherwise) {
    connect();
    conn->lines = {"!hello there"};
    EXPECT_EQ(readString(5, 0), "hello there");  // the first read goes to the camera
    ASSERT_EQ(conn->commands, std::vector<std::string>{"!/JOB/0/CAT6/okEventString"});
    EXPECT_EQ(conn->timeouts, (std::vector<LONG>{8000, 8000}));
    EXPECT_EQ(readString(5, 0), "hello there");  // cached
    EXPECT_EQ(conn->commands.size(), 1u);

    LONG v = 0;
    conn->lines = {"!480 px"};
    EXPECT_EQ(reg->ReadLong(7, 0, &v), S_OK);
    EXPECT_EQ(v, 480);
    EXPECT_EQ(conn->timeouts.back(), 2000);
    EXPECT_EQ(reg->WriteLong(7, 12, 0), S_OK);  // the cache only
    EXPECT_EQ(conn->commands.size(), 2u);
    EXPECT_EQ(reg->ReadLong(7, 0, &v), S_OK);
    EXPECT_EQ(v, 12);
    conn->lines = {"!"};  // only "!": 0
    EXPECT_EQ(reg->ReadLong(7, 1, &v), S_OK);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(conn->commands.size(), 3u);
    // numbers beyond a long stop at its ends
    for (const auto& [line, expected] : {std::pair<std::string, LONG>{"!99999999999", 2147483647},
                                         std::pair<std::string, LONG>{"!-99999999999", -2147483647 - 1}}) {
        conn->lines = {line};
        EXPECT_EQ(reg->ReadLong(7, 1, &v), S_OK);
        EXPECT_EQ(v, expected) << line;
    }

    // no value line in time: the cached value; a line without "!": E_FAIL, the cache stays
    EXPECT_EQ(readString(5, 1), "hello there");
    conn->lines = {"garbage"};
    HRESULT hr;
    readString(5, 1, &hr);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(readString(5, 0), "hello there");
    // a camera that refuses the read: its verdict comes back and nothing is cached
    conn->nextResult = S_FALSE;
    conn->lines = {"!ERR"};
    readString(5, 1, &hr);
    EXPECT_EQ(hr, S_FALSE);
    conn->nextResult = S_OK;
    EXPECT_EQ(readString(5, 0), "hello there");

    // a definition makes the entry stale again, with its default
    ASSERT_EQ(reg->DefineString(5, nvcom::Bstr("/JOB/0/CAT6/okEventString"), nvcom::Bstr("dflt")), S_OK);
    const size_t before = conn->commands.size();
    EXPECT_EQ(readString(5, 0), "dflt");  // went to the camera, which sent no line
    EXPECT_EQ(conn->commands.size(), before + 1);
}

TEST_F(RegistryTest, WritesSendPathAndValue) {
    connect();
    EXPECT_EQ(reg->WriteLong(7, -42, 1), S_OK);
    EXPECT_EQ(reg->WriteString(5, nvcom::Bstr("GOOD READ"), 1), S_OK);
    EXPECT_EQ(conn->commands, (std::vector<std::string>{"!/PID/PID0/max2D=-42", "!/JOB/0/CAT6/okEventString=GOOD READ"}));
    EXPECT_EQ(conn->timeouts, (std::vector<LONG>{-1, -1}));
    conn->nextResult = S_FALSE;  // the camera refused: its verdict is handed on
    EXPECT_EQ(reg->WriteLong(7, 5, 1), S_FALSE);
}

TEST_F(RegistryTest, TextsThatWouldBecomeAnotherCommandAreRefusedBeforeAnythingIsSent) {
    connect();
    const char* badValues[] = {"1\r!/SYS/reset=1", "a\nb", "\fCONTROL", "x\x18", "tab\there", "del\x7f"};
    for (const char* v : badValues) {
        SCOPED_TRACE(v);
        EXPECT_EQ(reg->WriteString(5, nvcom::Bstr(v), 1), E_INVALIDARG);
        EXPECT_EQ(reg->WriteString(5, nvcom::Bstr(v), 0), E_INVALIDARG);
    }
    const char* badPaths[] = {"/PID/PID0/max2D\r\n!/SYS/reset=1", "/a\x0c", "/PID/PID0/max2D=7"};
    for (const char* p : badPaths) {
        SCOPED_TRACE(p);
        EXPECT_EQ(reg->DefineLong(9, nvcom::Bstr(p), 0), E_INVALIDARG);
        EXPECT_EQ(reg->DefineString(9, nvcom::Bstr(p), nullptr), E_INVALIDARG);
    }
    EXPECT_TRUE(conn->commands.empty());
    EXPECT_EQ(readString(5, 0, nullptr), "dflt");  // went to the camera: the entry was never overwritten
    ASSERT_EQ(conn->commands.size(), 1u);
    EXPECT_EQ(conn->commands[0], "!/JOB/0/CAT6/okEventString");
    // texts from 0x80 up are camera text and go out
    EXPECT_EQ(reg->WriteString(5, nvcom::Bstr("caf\xe9"), 1), S_OK);
    EXPECT_EQ(conn->commands.back(), "!/JOB/0/CAT6/okEventString=caf\xe9");
}

TEST_F(RegistryTest, CV7XXMapsItsPropertiesToTheirParameters) {
    nvcom::ComPtr<ICV7XX> cv;
    ASSERT_EQ(nvcom::createByClsid(CLSID_CV7XX, &cv), S_OK);
    LONG v = 77;
    EXPECT_EQ(cv->get_Num2D(&v), E_FAIL);  // before Connect
    ASSERT_EQ(cv->Connect(connPtr.get()), S_OK);
    struct Case {
        HRESULT (ICV7XX::*put)(LONG);
        LONG value;
        const char* command;
    };
    const Case puts[] = {
        {&ICV7XX::put_Num2D, 2, "!/PID/PID0/max2D=2"},
        {&ICV7XX::put_Num1D, 3, "!/PID/PID0/numBarCodes=3"},
        {&ICV7XX::put_Gain, 250, "!/PID/PID0/Gain=250"},
        {&ICV7XX::put_Exposure, 10500, "!/PID/PID0/exposure=10500"},
        {&ICV7XX::put_DecodeOkBeep, 0, "!/JOB/0/CAT6/okBeepCntrl=0"},
        {&ICV7XX::put_DecodeFailBeep, 2, "!/JOB/0/CAT6/decflBeepCntrl=2"},
        {&ICV7XX::put_TargetLaser, 5, "!/JOB/0/CAT8/MISC/Targeting=1"},
        {&ICV7XX::put_AutoPhotometry, 0, "!/JOB/0/CAT8/MISC/bAutoPhoto=0"},
    };
    for (const Case& c : puts) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ((cv.get()->*c.put)(c.value), S_OK);
        EXPECT_EQ(conn->commands.back(), c.command);
    }
    EXPECT_EQ(cv->put_DecodeOkString(nvcom::Bstr("OK!")), S_OK);
    EXPECT_EQ(conn->commands.back(), "!/JOB/0/CAT6/okEventString=OK!");
    EXPECT_EQ(cv->put_DecodeFailString(nvcom::Bstr("FAIL")), S_OK);
    EXPECT_EQ(conn->commands.back(), "!/JOB/0/CAT6/decflEventString=FAIL");
    const size_t sent = conn->commands.size();
    EXPECT_EQ(cv->put_Application(3), S_OK);
    EXPECT_EQ(cv->put_TriggerAssign(1, 2), S_OK);
    v = 77;
    EXPECT_EQ(cv->get_Gain(&v), S_OK);
    EXPECT_EQ(v, 77);  // untouched
    EXPECT_EQ(cv->get_Application(&v), S_OK);
    EXPECT_EQ(cv->get_TriggerAssign(0, &v), S_OK);
    EXPECT_EQ(v, 77);
    EXPECT_EQ(conn->commands.size(), sent);

    // every read asks the camera
    conn->lines = {"!2"};
    EXPECT_EQ(cv->get_TargetLaser(&v), S_OK);
    EXPECT_EQ(v, 1);
    conn->lines = {"!2"};
    EXPECT_EQ(cv->get_Num2D(&v), S_OK);
    EXPECT_EQ(v, 2);
    conn->lines = {"!2"};
    EXPECT_EQ(cv->get_Num2D(&v), S_OK);
    EXPECT_EQ(conn->commands.back(), "!/PID/PID0/max2D");
    EXPECT_EQ(conn->commands.size(), sent + 3);
    // an injection through a property is refused too
    EXPECT_EQ(cv->put_DecodeOkString(nvcom::Bstr("x\r\nRELEASE")), E_INVALIDARG);
    EXPECT_EQ(conn->commands.size(), sent + 3);
    EXPECT_EQ(cv->Disconnect(), S_OK);
    EXPECT_EQ(cv->get_Exposure(&v), E_FAIL);
}

// ---- against the camera simulator ----

class RegistryCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerServer();
        camsim::CameraConfig cfg;
        cfg.address = tamsyntest::ownLoopbackAddress();
        cfg.commandPort = PORT_COMMAND;
        cfg.reportPort = cfg.imagePort = -1;
        cfg.udp = false;
        cfg.announceIntervalMs = 0;
        cfg.registry = {{"/PID/PID0/max2D", "4"},
                        {"/PID/PID0/exposure", "9000"},
                        {"/JOB/0/CAT6/okEventString", "GOOD"},
                        {"/JOB/0/CAT6/decflEventString", "BAD"},
                        {"/JOB/0/CAT8/MISC/Targeting", "2"}};
        cam = std::make_unique<camsim::Camera>(cfg);
        std::string error;
        ASSERT_TRUE(cam->start(&error)) << error;
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &link), S_OK);
        ASSERT_EQ(link->Connect(nvcom::Bstr(cfg.address)), S_OK);
        ASSERT_EQ(nvcom::createByClsid(CLSID_CV7XX, &cv), S_OK);
        ASSERT_EQ(cv->Connect(link.get()), S_OK);
    }
    void TearDown() override {
        cv.reset();
        if (link) link->Disconnect();
        link.reset();
        cam.reset();
    }
    std::unique_ptr<camsim::Camera> cam;
    nvcom::ComPtr<IDvASCIIConnection> link;
    nvcom::ComPtr<ICV7XX> cv;
};

TEST_F(RegistryCameraTest, ReadsAndWritesReachTheCameraAndInjectionsDoNot) {
    LONG v = 0;
    EXPECT_EQ(cv->get_Num2D(&v), S_OK);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(cv->get_Exposure(&v), S_OK);
    EXPECT_EQ(v, 9000);
    EXPECT_EQ(cv->get_TargetLaser(&v), S_OK);
    EXPECT_EQ(v, 1);  // the camera's 2 reads as on

    EXPECT_EQ(cv->put_Num2D(3), S_OK);
    EXPECT_EQ(cam->registryValue("/PID/PID0/max2D"), "3");
    EXPECT_EQ(cv->put_TargetLaser(5), S_OK);
    EXPECT_EQ(cam->registryValue("/JOB/0/CAT8/MISC/Targeting"), "1");

    // the two strings are two parameters
    EXPECT_EQ(cv->put_DecodeOkString(nvcom::Bstr("READ OK")), S_OK);
    EXPECT_EQ(cam->registryValue("/JOB/0/CAT6/okEventString"), "READ OK");
    EXPECT_EQ(cam->registryValue("/JOB/0/CAT6/decflEventString"), "BAD");
    BSTR s = nullptr;
    EXPECT_EQ(cv->get_DecodeFailString(&s), S_OK);
    EXPECT_EQ(nvcom::toString(s), "BAD");
    SysFreeString(s);
    EXPECT_EQ(cv->get_DecodeOkString(&s), S_OK);
    EXPECT_EQ(nvcom::toString(s), "READ OK");
    SysFreeString(s);

    // a value that would end the command and start a second one never reaches the camera
    const size_t before = cam->commandLog().size();
    EXPECT_EQ(cv->put_DecodeFailString(nvcom::Bstr("X\r\x0cRELEASE\r")), E_INVALIDARG);
    EXPECT_EQ(cv->put_DecodeFailString(nvcom::Bstr("X\r\n!/PID/PID0/max2D=9")), E_INVALIDARG);
    testsupport::pumpFor(200);
    EXPECT_EQ(cam->commandLog().size(), before);
    EXPECT_EQ(cam->registryValue("/JOB/0/CAT6/decflEventString"), "BAD");
    EXPECT_EQ(cam->registryValue("/PID/PID0/max2D"), "3");
}

}  // namespace
