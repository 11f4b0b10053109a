/*
 * Holds the state that camera links share and the helpers around it: port names, the computer
 * name, failure texts, registry keys and serial settings. A link goes through Open, which records
 * name and sink, then MakeTransport, and at the end Close, which undoes both. A counter raised by
 * Open and Close tells a transport creation still in progress that it has been overtaken. Serial
 * settings travel from the registry into the fields of SerialPortSettings and from there into a
 * device control block.
 */
#include "tamsyn/connection.h"

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "local/debugmsg.h"
#include "platform/nocase.h"
#include "tamsyn/comerror.h"
#include "tamsyn/datatransport.h"
#include "tamsyn/strings.h"

namespace tamsyn {

// ---------------------------------------------------------------------------------------------
// CConnection

CConnection::~CConnection() {
    // Close must have run before destruction. The base destructor cannot make up for it, because
    // the derived part of the object is already gone by then.
    if (m_isCreated) handleAssert("connection", __LINE__, "!m_isCreated");
    delete m_transport;
    m_transport = nullptr;
}

HRESULT CConnection::Open(const char* name, ConnectionSink* sink) {
    // Raising the count makes a MakeTransport that is still waiting in an earlier open give up.
    ++m_opens;
    m_name = name ? name : "";
    m_sink = sink;
    m_lastError = 0;
    m_lastErrorExtra = 0;
    return S_OK;
}

void CConnection::Close() {
    ++m_opens;
    m_isCreated = false;
    m_name.clear();
    // The member is cleared before the delete, so code that runs during the transport's
    // destruction finds a null transport and not a half-destroyed one. The sink is still set at
    // that point.
    CDataTransport* t = m_transport;
    m_transport = nullptr;
    delete t;  // its destructor closes the link
    m_sink = nullptr;
}

HRESULT CConnection::MakeTransport(unsigned short port, CDataTransport** out) {
    *out = nullptr;
    // Count and name are copied because a Close during the wait changes both. If the count was 3
    // here and a Close makes it 4, this open is superseded; the copied name keeps the pointer
    // passed below valid.
    const uint32_t mine = m_opens;
    const std::string name = m_name;
    CDataTransport* transport = nullptr;
    const HRESULT hr = CreateTransport(name.c_str(), port, &transport, [this, mine] { return m_opens != mine; });
    // The count is checked again after the call, since the transport may have been completed
    // although the open was overtaken. It belongs to nobody then and is destroyed here.
    if (m_opens != mine) {
        if (transport) {
            transport->Close();
            delete transport;
        }
        return E_ABORT;
    }
    *out = transport;
    return hr;
}

void CConnection::SetLastError(HRESULT code, int32_t extra) {
    m_lastError = code;
    m_lastErrorExtra = extra;
}

// ---------------------------------------------------------------------------------------------
// Shared helpers

namespace {

std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = FormatMessageText(format, args);
    va_end(args);
    return s;
}

}  // namespace

bool IsSerialPortName(const char* name) {
    if (!name || !nvtext::startsWithNoCase(name, "COM")) return false;
    const char* p = name + 3;
    // At least one digit is required, which rejects COMPUTER. The cast keeps characters above 127
    // from reaching isdigit as negative values.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == ':') ++p;
    return *p == '\0';
}

const std::string& GetLocalComputerName() {
    // The lambda runs once, so an empty result after a failure is kept for the rest of the process
    // too.
    static const std::string name = [] {
        char buf[256] = {};
        if (::gethostname(buf, sizeof buf - 1) != 0) return std::string();
        std::string n(buf);
        // Without a dot, find returns npos and substr keeps the whole name.
        n = n.substr(0, n.find('.'));  // the host's own name, not its domain
        if (n.size() > 15) n.resize(15);
        return n;
    }();
    return name;
}

std::string ConnectionErrorText(HRESULT code, int32_t extra) {
    auto text = [](unsigned id) {
        const char* s = LoadTamsynString(id);
        return std::string(s ? s : "");
    };
    // HRESULT is signed and these codes have the top bit set, so the comparison is made unsigned.
    switch (static_cast<uint32_t>(code)) {
        case 0x80040C70u: return text(177);
        case 0x80040C71u: return text(178);
        case 0x80040C72u: return text(179);
        case 0x80040C73u: {
            const char* format = LoadTamsynString(180);
            if (!format) return {};
            return formatText(format, static_cast<int>(extra));
        }
        default: return {};
    }
}

HKEY OpenMachineKey(const std::string& subkey, DWORD access, bool* created) {
    const std::string path = "SOFTWARE\\Norvale\\" + subkey;
    if (created) *created = false;
    HKEY key = nullptr;
    // Opening is tried before creating, so that created can tell a new key from an existing one.
    // The caller must close the returned key.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key) == ERROR_SUCCESS) return key;
    key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), access, &key, &disposition) != ERROR_SUCCESS) return nullptr;
    if (created) *created = true;
    return key;
}

// ---------------------------------------------------------------------------------------------
// SerialPortSettings

SerialPortSettings::SerialPortSettings(const char* portName)
    : m_keyPath(std::string("Device\\") + (portName ? portName : "") + "\\ConnectionParameters\\Serial") {}

namespace {

// Pairs a registry value name with the field it fills. Load and Save walk the same table, so a new
// setting needs a row here and a default in Load.
struct SettingValue {
    const char* name;
    DWORD SerialPortSettings::*field;
};
constexpr SettingValue kValues[] = {
    {"BaudRate", &SerialPortSettings::BaudRate}, {"ByteSize", &SerialPortSettings::ByteSize},
    {"Parity", &SerialPortSettings::Parity},     {"StopBits", &SerialPortSettings::StopBits},
    {"FlowControl", &SerialPortSettings::FlowControl},
};

}  // namespace

void SerialPortSettings::Load() {
    // The fields are reset first, so a repeated Load does not keep values from the previous one.
    BaudRate = 115200;
    ByteSize = 8;
    Parity = 0;
    StopBits = 0;
    FlowControl = 0;
    bool created = false;
    {
        // The holder's block ends before Save is called, so this query-only key is closed before
        // Save opens the key again with full access.
        RegKeyHolder key(OpenMachineKey(m_keyPath, KEY_QUERY_VALUE, &created));
        if (!key) return;
        for (const SettingValue& v : kValues) {
            // Read as a 4-byte value whatever its type; anything of another size keeps the default.
            DWORD data = 0;
            DWORD size = sizeof data;
            DWORD type = 0;
            if (RegQueryValueEx(key.get(), v.name, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS &&
                size == sizeof data)
                this->*v.field = data;
        }
    }
    if (created) Save();
}

bool SerialPortSettings::Save() {
    RegKeyHolder key(OpenMachineKey(m_keyPath, KEY_ALL_ACCESS));
    if (!key) return false;
    for (const SettingValue& v : kValues) {
        const DWORD data = this->*v.field;
        RegSetValueEx(key.get(), v.name, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    }
    return true;
}

DCB SerialPortSettings::BuildLineSettings() const {
    DCB dcb;
    // Bits and characters not assigned below, such as EofChar, rely on this zeroing.
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = BaudRate;
    dcb.ByteSize = static_cast<BYTE>(ByteSize);
    dcb.Parity = static_cast<BYTE>(Parity);
    dcb.StopBits = static_cast<BYTE>(StopBits);
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.fBinary = 1;
    dcb.fAbortOnError = 1;
    // Parity checking is on whenever a parity scheme is chosen: Parity 2 gives 1, Parity 0 gives
    // 0.
    dcb.fParity = Parity != 0 ? 1 : 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    // Values 0 and 1 differ only in fOutX and fInX, which are 1 for XON/XOFF; both leave DTR and
    // RTS disabled. Value 2 lets CTS hold back output and RTS follow the receive buffer.
    switch (FlowControl) {
        case 0:
        case 1:
            dcb.fTXContinueOnXoff = 1;
            dcb.fOutxCtsFlow = 0;
            dcb.fOutxDsrFlow = 0;
            dcb.fDsrSensitivity = 0;
            dcb.fOutX = FlowControl == 1 ? 1 : 0;
            dcb.fInX = FlowControl == 1 ? 1 : 0;
            dcb.fDtrControl = DTR_CONTROL_DISABLE;
            dcb.fRtsControl = RTS_CONTROL_DISABLE;
            break;
        case 2:
            dcb.fOutxCtsFlow = 1;
            dcb.fDtrControl = DTR_CONTROL_ENABLE;
            dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
            dcb.fTXContinueOnXoff = 1;
            dcb.fOutxDsrFlow = 0;
            dcb.fDsrSensitivity = 0;
            dcb.fOutX = 0;
            dcb.fInX = 0;
            break;
        default:
            break;  // no flow flag at all
    }
    return dcb;
}

}  // namespace tamsyn
