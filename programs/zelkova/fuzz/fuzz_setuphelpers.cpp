// What every setup dialog does with the camera's replies and a person's typing: the quoting of
// free-text parameters, the check of a typed text before it goes into a command line, the lines of
// a stored parameter set listing, and two "DIR" listings in a row over a link that delivers the
// input's lines. The input's first byte says how the link answers the "DIR" commands (accepted,
// refused, failed) and how many lines are queued when each command returns, the rest is the
// camera's lines in order (an empty line: a wait that ran out). Whatever the lines, a text accepted
// for sending holds no quote or control character, Unquote(Quote(t)) == t, every listed number
// comes from a "PID<n>:" line, and a listing counts as complete only by a "!DIR" status line that
// came after its own command: a late one of an earlier listing given up on never answers it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/nocase.h"
#include "programs/zelkova/base/setupcommon.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvLineQueue.h"
#include "testsupport/fuzzsupport.h"

namespace {

using fuzzsupport::linesOf;
using fuzzsupport::check;

// The camera's side of the link: its lines in order. A command clears what is queued (as the
// program's link does) and then finds the next `queuedAfterSend` lines queued; a read takes the
// oldest queued line, or else the next line to come, or "" once the camera said all it had.
struct Camera {
    std::vector<std::string> lines;
    size_t arrived = 0;  // lines that reached the program
    size_t read = 0;     // of them, those read or cleared
    size_t sentAt = 0;   // the position of the last command
    size_t queuedAfterSend = 0;
    HRESULT answer = S_OK;

    void send() {
        read = arrived;
        sentAt = arrived;
        arrived = std::min(lines.size(), arrived + queuedAfterSend);
    }
    std::string next() {
        if (read == arrived && arrived < lines.size()) ++arrived;
        return read < arrived ? lines[read++] : std::string();
    }
    size_t queued() const { return arrived - read; }
};

class FakeQueue final : public IDvLineQueue {
public:
    explicit FakeQueue(Camera& cam) : m_cam(cam) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, const char**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT Connect(IDvASCIIConnection*) override { return E_NOTIMPL; }
    HRESULT WaitForLines(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT Read(BSTR* line) override {
        *line = m_cam.queued() ? nvcom::Bstr(m_cam.next()).detach() : nullptr;
        return S_OK;
    }
    HRESULT Count(LONG* count) override {
        *count = static_cast<LONG>(m_cam.queued());
        return S_OK;
    }
    HRESULT get_Item(LONG index, BSTR* line) override {
        if (index < 1 || static_cast<size_t>(index) > m_cam.queued()) return E_INVALIDARG;
        *line = nvcom::Bstr(m_cam.lines[m_cam.read + static_cast<size_t>(index) - 1]).detach();
        return S_OK;
    }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT Clear() override {
        m_cam.read = m_cam.arrived;
        return S_OK;
    }

private:
    Camera& m_cam;
};

class FakeLink final : public IDvASCIIConnection {
public:
    explicit FakeLink(Camera& cam) : m_cam(cam), m_queue(cam) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, const char**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT Disconnect() override { return E_NOTIMPL; }
    HRESULT Connect(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Connected(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Reconnect() override { return E_NOTIMPL; }
    HRESULT get__Connection(LONG_PTR*) override { return E_NOTIMPL; }
    HRESULT CommandSend(BSTR, LONG) override {
        m_cam.send();
        return m_cam.answer;
    }
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT ImageUploadStart(LONG, VARIANT_BOOL, VARIANT_BOOL, VARIANT_BOOL, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT ImageUploadAbort() override { return E_NOTIMPL; }
    HRESULT LineRead(LONG, BSTR* line) override {
        *line = nvcom::Bstr(m_cam.next()).detach();
        return S_OK;
    }
    HRESULT get_LineQueue(IDvLineQueue** queue) override {
        *queue = &m_queue;
        return S_OK;
    }
    HRESULT get_CommandProcessing(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_AutoEnableOutput(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_AutoEnableOutput(VARIANT_BOOL) override { return E_NOTIMPL; }

private:
    Camera& m_cam;
    FakeQueue m_queue;
};

bool oneCleanLine(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == '"') return false;
    return true;
}

void textRules(const std::string& line) {
    using namespace zelkova;
    check(Unquote(Quote(line)) == line);
    check(StripQuotes(Quote(line)) == line);
    const std::string unquoted = Unquote(line);
    check(unquoted.size() <= line.size());
    if (CameraTextOk(line)) check(oneCleanLine(line) && Unquote(Quote(line)) == line);
    else check(!oneCleanLine(line));
    int16_t pid = -1;
    if (PidOfListingLine(line, &pid)) {
        check(pid >= 0 && line.rfind("PID", 0) == 0);
        check(line.compare(3, line.find(':') - 3, std::to_string(pid)) == 0 || line[3] == '0');
    }
    if (IsStatusLineOf(line, "DIR")) {
        // Only bytes that are not printable may stand in front of the "!".
        const size_t bang = line.find('!');
        check(bang != std::string::npos && line.size() > bang + 4 && line[bang + 4] == ' ' &&
              nvtext::equalsNoCase(std::string_view(line).substr(bang + 1, 3), "DIR"));
        for (size_t i = 0; i < bang; ++i)
            check(static_cast<unsigned char>(line[i]) < 0x20 || static_cast<unsigned char>(line[i]) >= 0x7F);
    }
    if (EndsPidListing(line)) check(line.rfind("DIR", 0) == 0);
}

bool isNumberIn(int16_t pid, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        int16_t p = -1;
        if (zelkova::PidOfListingLine(line, &p) && p == pid) return true;
    }
    return false;
}

// Where the first "!DIR" status line at or after from is (lines.size() when there is none), and
// whether it came without a silence the reader would have taken for the end of that reply.
size_t statusLineFrom(const std::vector<std::string>& lines, size_t from, bool* withinQuiet) {
    long quietMs = 0;
    *withinQuiet = true;
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            quietMs += 128;
            if (quietMs >= zelkova::kLateReplyQuietMs) *withinQuiet = false;
            continue;
        }
        quietMs = 0;
        if (zelkova::IsStatusLineOf(lines[i], "DIR")) return i;
    }
    return lines.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Camera cam;
    cam.lines = linesOf(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    for (const std::string& line : cam.lines) textRules(line);
    cam.answer = (data[0] & 0xC0) == 0x80 ? S_FALSE : (data[0] & 0xC0) == 0xC0 ? E_FAIL : S_OK;
    cam.queuedAfterSend = data[0] & 0x3F;
    FakeLink link(cam);
    zelkova::DrainLateReply(&link, "DIR", 0);  // no note of an earlier input's listing stays

    size_t lateStatus = cam.lines.size();  // the status line of a listing given up on, if it comes
    for (int listing = 0; listing < 2; ++listing) {
        bool complete = false;
        std::vector<int16_t> pids;
        try {
            pids = zelkova::ReadPidList(&link, &complete);
        } catch (const nvforms::RuntimeError&) {
            check(cam.answer != S_OK);
            continue;
        }
        for (const int16_t pid : pids) check(isNumberIn(pid, cam.lines));
        if (complete) {
            bool own = false;
            for (size_t i = cam.sentAt; i < cam.arrived; ++i)
                own = own || (i != lateStatus && zelkova::IsStatusLineOf(cam.lines[i], "DIR"));
            check(own);
        } else {
            bool withinQuiet = false;
            const size_t at = statusLineFrom(cam.lines, cam.sentAt, &withinQuiet);
            lateStatus = withinQuiet ? at : cam.lines.size();
        }
    }
    zelkova::DrainLateReply(&link, "DIR", 0);
    return 0;
}
