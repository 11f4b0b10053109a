/*
 * Shows three blocks of camera text, each fetched by its own command. Form_Load makes the window's
 * connection wrapper, subscribes to its events and calls the reset handler once by hand; later
 * resets reach the same handler through onConnectionEvent. The handler runs readBlocks, which
 * clears the boxes, then sends a command, reads the queued reply and fills the box, block by
 * block. Other events can run during these waits, so m_reading and m_readAgain turn a reset that
 * comes meanwhile into a further pass, and WaitGuard tells whether the window still exists.
 */
#include "programs/zelkova/setup/frmsettings.h"

#include <QPlainTextEdit>

#include <string>
#include <vector>

#include "forms/formbuilder.h"
#include "forms/prompter.h"
#include "kit/connection.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/setup/frmsettings_rules.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvLineQueue.h"

namespace zelkova {

namespace {

using nvforms::ControlRow;

// The step is the frame height plus a gap of 120: frame 0 covers 120 to 2175 and frame 1 starts at
// 2295.
constexpr int kFrameLeft = 120, kFrameWidth = 7455, kFrameHeight = 2055, kFrameStep = 2175;

ControlRow frameRow(const SettingsBlock& block, const char* text, int index) {
    return {.name = block.frame, .kind = "Frame", .text = text,
            .rect = {kFrameLeft, 120 + index * kFrameStep, kFrameWidth, kFrameHeight}};
}
ControlRow boxRow(const SettingsBlock& block) {
    // The box's position is relative to its frame: it ends at 270 + 1665 = 1935, which leaves 120
    // below it, as at both sides.
    return {.name = block.box, .kind = "TextBox", .rect = {120, 270, kFrameWidth - 240, kFrameHeight - 390},
            .container = block.frame, .multiLine = true};
}

// The lines the link holds now: the reply of the command just acknowledged.
LONG queuedLines(IDvASCIIConnection* conn) {
    nvcom::ComPtr<IDvLineQueue> queue;
    LONG n = 0;
    // On a failure the count stays 0, so the caller reads no lines and the block's text is empty.
    if (SUCCEEDED(conn->get_LineQueue(queue.put())) && queue) queue->Count(&n);
    return n;
}

// A block's reply: the command, then as many lines as were queued when it was acknowledged.
std::vector<std::string> readReply(IDvASCIIConnection* conn, const SettingsBlock& block) {
    SendCameraCommand(conn, block.command, kSettingsTimeoutMs);
    // The count is taken once, before the first read: asking for a line beyond it could wait the
    // full timeout.
    const LONG n = queuedLines(conn);
    std::vector<std::string> lines;
    for (LONG i = 0; i < n; ++i) {
        nvcom::Bstr line;
        // A failure here abandons the whole block, including the lines already collected.
        nvforms::CheckHResult(conn->LineRead(kSettingsTimeoutMs, line.put()));
        lines.push_back(line.str());
    }
    return lines;
}

}  // namespace

const nvforms::FormSpec frmSettings::kSpec = [] {
    nvforms::FormSpec spec{
        .name = "frmSettings",
        .caption = "Settings",
        .clientWidth = kFrameWidth + 2 * kFrameLeft,
        .clientHeight = 120 + 3 * kFrameStep,
        .font = {.name = "MS Sans Serif", .size = 8.25},
    };
    // These texts pair with kSettingsBlocks by index, so both must keep the same order.
    const char* const frameTexts[] = {"Hardware Settings Installed in Manufacturing",
                                      "Customer Settings Installed in Manufacturing", "Manufacturing Data"};
    for (int i = 0; i < 3; ++i) {
        spec.rows.push_back(frameRow(kSettingsBlocks[i], frameTexts[i], i));
        spec.rows.push_back(boxRow(kSettingsBlocks[i]));
    }
    return spec;
}();

frmSettings::frmSettings() {
    using F = frmSettings;
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"HardwareFrame", &F::HardwareFrame},
                           {"HardwareText", &F::HardwareText},
                           {"CustomerFrame", &F::CustomerFrame},
                           {"CustomerText", &F::CustomerText},
                           {"ManufacturingFrame", &F::ManufacturingFrame},
                           {"ManufacturingText", &F::ManufacturingText},
                       },
                       [this] {
                           // Both scroll bars: long lines scroll sideways instead of wrapping.
                           for (int i = 0; i < 3; ++i) {
                               // The scroll settings belong to the Qt editor inside the text box,
                               // so it is looked up as a child.
                               auto* edit = box(i)->findChild<QPlainTextEdit*>();
                               if (!edit) continue;
                               edit->setLineWrapMode(QPlainTextEdit::NoWrap);
                               edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                               edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                           }
                       });
    connect(&m_events, &zelkit::EventAdaptor::event, this, &frmSettings::onConnectionEvent);
}

// Also covers a window destroyed without Form_Unload having run.
frmSettings::~frmSettings() { m_events.unadvise(); }

// The order must match kSettingsBlocks, since readBlocks uses one index for both. The index is not
// checked; callers pass 0 to 2.
nvforms::TextBox* frmSettings::box(int block) const {
    nvforms::TextBox* const boxes[] = {HardwareText, CustomerText, ManufacturingText};
    return boxes[block];
}

void frmSettings::Form_Load() {
    // Without a wrapper (no object model to bind to) the boxes stay empty, as with no camera.
    if (FAILED(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_,
                                                                 m_conn.putVoid())) ||
        FAILED(m_events.advise(m_conn.get(), IID___CommandConnection)))
        m_conn = nullptr;
    // Making the wrapper raised no reset here: read as if it had.
    m_conn_OnConnectionReset();
}

void frmSettings::Form_Unload(int& Cancel) {
    // Events are cut off before the wrapper is released, while the subscription's source still
    // exists.
    m_events.unadvise();
    m_conn = nullptr;
    SetupWindow::Form_Unload(Cancel);
}

void frmSettings::onConnectionEvent(int dispid, const QVariantList& args) {
    (void)args;
    if (dispid == zelkit::DISPID_OnConnectionReset) m_conn_OnConnectionReset();
}

void frmSettings::m_conn_OnConnectionReset() {
    // A reset while a pass waits for the camera (the wait runs other events) starts the next pass
    // once this one is done, so the boxes end up showing the camera bound last.
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    nvforms::WaitGuard guard(this);
    do {
        // Cleared before the pass, so only a reset that arrives during it asks for another.
        // Several resets in one pass still give a single further pass.
        m_readAgain = false;
        // False can mean that the window has gone, so the loop leaves before it looks at
        // m_readAgain, which is a member of the window.
        if (!readBlocks()) break;
    } while (m_readAgain && !guard.formGone());
    // m_reading may be written only while the window exists; left true, it would make each later
    // reset just set m_readAgain and return.
    if (!guard.formGone()) m_reading = false;
}

bool frmSettings::readBlocks() {
    // Clearing first keeps an earlier camera's text from staying up when there is no connection or
    // a command fails.
    for (int i = 0; i < 3; ++i) box(i)->setText(QString());
    VARIANT_BOOL connected = VARIANT_FALSE;
    // No connection counts as a finished pass with empty boxes, not as an error, so no message
    // appears.
    if (!m_conn || FAILED(m_conn->get_IsConnected(&connected)) || connected == VARIANT_FALSE) return true;
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    if (FAILED(m_conn->get_ASCIIConnection(ascii.put())) || !ascii) return true;
    nvforms::WaitGuard guard(this);
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> lines;
        try {
            lines = readReply(ascii.get(), kSettingsBlocks[i]);
        } catch (const nvforms::RuntimeError& e) {
            if (!guard.formGone())
                nvforms::MsgBox(kSettingsReadError + e.description() + ")", nvforms::vbExclamation,
                                std::string(kSettingsReadErrorTitle));
            // The first failure ends the pass: boxes already filled keep their text, and the
            // remaining commands are not sent.
            return false;
        }
        // This must come before the box is touched, as the wait may have outlived the window. With
        // a reset pending the reply is dropped and true is returned, so the caller's loop starts
        // the next pass.
        if (guard.formGone() || m_readAgain) return !guard.formGone();
        box(i)->setText(QString::fromLatin1(SettingsBlockText(kSettingsBlocks[i], lines).c_str()));
    }
    return true;
}

}  // namespace zelkova
