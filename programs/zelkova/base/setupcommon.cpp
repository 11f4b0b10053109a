#include "programs/zelkova/base/setupcommon.h"

#include <cstdio>

#include "kit/appsetting_interfaces.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/variant.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvLineQueue.h"

namespace zelkova {

namespace {

constexpr char kQuote = '"';
constexpr const char* kPidPrefix = "PID";
constexpr const char* kDirCommand = "DIR";
constexpr int kLargestPid = 32767;

bool beginsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

LONG queuedLines(IDvASCIIConnection* conn) {
    nvcom::ComPtr<IDvLineQueue> queue;
    LONG n = 0;
    if (SUCCEEDED(conn->get_LineQueue(queue.put())) && queue) queue->Count(&n);
    return n;
}

}  // namespace

std::string Quote(const std::string& text) { return kQuote + text + kQuote; }

std::string Unquote(const std::string& param) {
    if (param.size() >= 2 && param.front() == kQuote && param.back() == kQuote)
        return param.substr(1, param.size() - 2);
    std::string out;
    for (char c : param)
        if (c != kQuote) out += c;
    return out;
}

std::string StripQuotes(const std::string& text) {
    if (text.size() < 2) return {};
    return text.substr(1, text.size() - 2);
}

bool CameraTextOk(const std::string& text) {
    for (char c : text)
        if (c == kQuote || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

bool PidOfListingLine(const std::string& line, int16_t* pid) {
    if (!beginsWith(line, kPidPrefix)) return false;
    const size_t colon = line.find(':');
    const size_t first = 3;  // the character after "PID"
    if (colon == std::string::npos || colon <= first) return false;
    int value = 0;
    for (size_t i = first; i < colon; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > kLargestPid) return false;
    }
    *pid = static_cast<int16_t>(value);
    return true;
}

bool EndsPidListing(const std::string& line) { return beginsWith(line, kDirCommand); }

std::vector<int16_t> ReadPidList(IDvASCIIConnection* conn) {
    std::vector<int16_t> pids;
    if (!conn) return pids;
    SendCameraCommand(conn, kDirCommand, kDirTimeoutMs);
    const LONG n = queuedLines(conn);
    for (LONG i = 0; i < n; ++i) {
        nvcom::Bstr line;
        nvforms::CheckHResult(conn->LineRead(kDirLineTimeoutMs, line.put()));
        const std::string text = line.str();
        if (EndsPidListing(text)) break;
        int16_t pid = 0;
        if (PidOfListingLine(text, &pid)) pids.push_back(pid);
    }
    return pids;
}

void QueryRequired(_Application* app, IDvASCIIConnection* conn, const std::string& command) {
    if (!conn) return;
    auto* asker = dynamic_cast<zelkit::ReplyQuery*>(app);
    if (!asker) nvforms::Raise(nvforms::kErrNoSuchInterface);
    if (!asker->QueryReply(conn, command))
        nvforms::Raise(nvforms::kErrAppDefined, kQueryFailedSource, kQueryFailedText + command);
}

std::vector<std::string> MirrorParams(_Application* app, const std::string& command) {
    std::vector<std::string> out;
    VARIANT_BOOL held = VARIANT_FALSE;
    if (!app || FAILED(app->HasBeenQueried(nvcom::Bstr(command), &held)) || held == VARIANT_FALSE) return out;
    nvcom::ComPtr<_AppSetting> setting;
    nvforms::CheckHResult(app->setting(nvcom::Bstr(command), VARIANT_FALSE, setting.put()));
    nvcom::Variant params;
    nvforms::CheckHResult(setting->get_Params(&params));
    if (!(params.vt & VT_ARRAY) || !params.parray) return out;
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(params.parray, 1, &lo);
    SafeArrayGetUBound(params.parray, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
        BSTR b = nullptr;
        SafeArrayGetElement(params.parray, &i, &b);
        out.push_back(nvcom::toString(b));
        SysFreeString(b);
    }
    return out;
}

std::string SettingParam(_Application* app, const std::string& command, int i) {
    if (!app) nvforms::Raise(nvforms::kErrObjectNotSet);
    nvcom::ComPtr<_AppSetting> setting;
    nvforms::CheckHResult(app->setting(nvcom::Bstr(command), VARIANT_FALSE, setting.put()));
    if (!setting) nvforms::Raise(nvforms::kErrObjectNotSet);
    nvcom::Variant params;
    nvforms::CheckHResult(setting->get_Params(&params));
    if (!(params.vt & VT_ARRAY) || !params.parray) nvforms::Raise(nvforms::kErrSubscriptOutOfRange);
    LONG first = 0, last = -1;
    SafeArrayGetLBound(params.parray, 1, &first);
    SafeArrayGetUBound(params.parray, 1, &last);
    LONG at = first + i;
    if (i < 0 || at > last) nvforms::Raise(nvforms::kErrSubscriptOutOfRange);
    BSTR item = nullptr;
    if (FAILED(SafeArrayGetElement(params.parray, &at, &item))) nvforms::Raise(nvforms::kErrSubscriptOutOfRange);
    std::string value = nvcom::toString(item);
    SysFreeString(item);
    return value;
}

std::string ParamOr(const std::vector<std::string>& params, size_t i) {
    return i < params.size() ? params[i] : std::string();
}

void SetMirrorParam(_Application* app, const std::string& command, int index, const std::string& value) {
    if (!app) nvforms::Raise(nvforms::kErrObjectNotSet);
    nvcom::ComPtr<_AppSetting> setting;
    nvforms::CheckHResult(app->setting(nvcom::Bstr(command), VARIANT_FALSE, setting.put()));
    nvforms::CheckHResult(setting->SetParam(static_cast<SHORT>(index), nvcom::Bstr(value)));
}

void SendCameraCommand(IDvASCIIConnection* conn, const std::string& command, long timeoutMs) {
    if (!conn) nvforms::Raise(nvforms::kErrObjectNotSet);
    const HRESULT hr = conn->CommandSend(nvcom::Bstr(command), timeoutMs);
    if (hr == S_FALSE) throw nvforms::RuntimeErrorFromHResult(E_FAIL);
    nvforms::CheckHResult(hr);
}

std::string FailureBoxText(const FailureBox& box, const nvforms::RuntimeError& e) {
    switch (box.number) {
    case ErrorNumberForm::None: return box.lead;
    case ErrorNumberForm::Decimal: return box.lead + std::to_string(e.number()) + e.description();
    case ErrorNumberForm::Hex: {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(e.number()));
        return box.lead + digits + e.description();
    }
    }
    return box.lead;
}

}  // namespace zelkova
