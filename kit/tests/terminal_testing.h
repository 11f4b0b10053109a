// Helpers of the terminal's tests: the servers it makes its objects from, its children found by
// name, the lines of its pane, keys typed into its command box, the settings it keeps, and a
// probe wrapper that tells when an event of the camera has reached every wrapper.
#pragma once
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>

#include <ostream>
#include <string>
#include <vector>

#include "kit/terminal.h"
#include "kit/tests/access_testing.h"
#include "forms/lists.h"
#include "forms/terminalpane.h"
#include "forms/toolbar.h"
#include "platform/registry/registry.h"
#include "sim/record.h"

namespace terminaltest {

using namespace accesstest;

inline void registerSettingsStore() {
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libzktalreghelper.so", "DllRegisterServer"), S_OK);
}

// The object model's and the settings store's servers registered.
class TerminalTest : public AccessTest {
protected:
    void SetUp() override {
        AccessTest::SetUp();
        registerSettingsStore();
    }
};

// ---- the terminal's children ----

inline nvforms::TerminalPane* pane(zelkit::Terminal& t) { return t.findChild<nvforms::TerminalPane*>("ctlMsg"); }
inline nvforms::ComboBox* commandBox(zelkit::Terminal& t) { return t.findChild<nvforms::ComboBox*>("cmbCommand"); }
inline nvforms::Toolbar* toolbar(zelkit::Terminal& t) { return t.findChild<nvforms::Toolbar*>("Toolbar1"); }
inline nvforms::Button* button(zelkit::Terminal& t, const char* key) { return toolbar(t)->Buttons(key); }

// A press of a toolbar button as the user makes it: a disabled one does nothing (false).
inline bool press(zelkit::Terminal& t, const char* key) {
    nvforms::Button* b = button(t, key);
    if (!b || !b->Enabled()) return false;
    toolbar(t)->pressed(b);
    return true;
}

// One line of the pane: its text and colour (0x00BBGGRR).
struct PaneLine {
    std::string text;
    nvforms::OleColor colour;
    bool operator==(const PaneLine&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const PaneLine& l) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "%06X", static_cast<unsigned>(l.colour));
    return os << '"' << l.text << "\" " << colour;
}
using Lines = std::vector<PaneLine>;

inline Lines lines(zelkit::Terminal& t) {
    Lines out;
    nvforms::TerminalPane* p = pane(t);
    for (int i = 0; i < p->LineCount(); ++i)
        out.push_back({p->lineText(i).toLatin1().toStdString(), static_cast<nvforms::OleColor>(p->lineColour(i))});
    return out;
}

// ---- keys in the command box ----

inline QComboBox* comboWidget(zelkit::Terminal& t) { return qobject_cast<QComboBox*>(commandBox(t)->inner()); }

inline void key(QWidget* w, QEvent::Type type, int k, const QString& text, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent e(type, k, mods, text);
    QApplication::sendEvent(w, &e);
}

// A key pressed and released in the command box, as the keyboard delivers it.
inline void stroke(zelkit::Terminal& t, int k, const QString& text, Qt::KeyboardModifiers mods = {}) {
    key(comboWidget(t), QEvent::KeyPress, k, text, mods);
    key(comboWidget(t), QEvent::KeyRelease, k, text, mods);
}

// Types text into the box (as the user's typing leaves it) and presses Enter.
inline void typeLine(zelkit::Terminal& t, const std::string& text) {
    commandBox(t)->setText(QString::fromLatin1(text.c_str()));
    stroke(t, Qt::Key_Return, QStringLiteral("\r"));
}

inline std::vector<std::string> history(zelkit::Terminal& t) {
    std::vector<std::string> out;
    for (int i = 0; i < commandBox(t)->ListCount(); ++i) out.push_back(commandBox(t)->List(i).toLatin1().toStdString());
    return out;
}

// ---- settings ----

inline std::string storeKey(const char* section) {
    return std::string("SOFTWARE\\Norvale\\") + zelkit::kTerminalSettingsApp + "\\" + section;
}
inline std::string stored(const char* section, const std::string& name) {
    return nvreg::getString(HKEY_CURRENT_USER, storeKey(section), name).value_or("<none>");
}
inline void store(const char* section, const std::string& name, const std::string& value) {
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, storeKey(section), name, value), ERROR_SUCCESS);
}

// ---- the camera ----

// A record whose formatted output the terminal prints.
inline camsim::CycleRecord formattedRecord(const std::string& text, bool passed) {
    camsim::CycleRecord rec;
    rec.Passed = passed ? 1 : 0;
    rec.DecodePassed = rec.Passed;
    rec.FormattedOutputEnabled = 1;
    rec.setFormattedData(text);
    rec.setDecodeData(text);
    return rec;
}

// A report wrapper of the test on the same camera: the object model fires each channel event to
// every wrapper in one go, so once the probe has an event the terminal has had it too.
class Probe {
public:
    Probe() : m_wrapper(make<zelkit::ReportConnection, _ReportConnection>()), m_log(IID___ReportConnection) {
        EXPECT_EQ(m_log.advise(m_wrapper.get()), S_OK);
    }
    _ReportConnection* wrapper() const { return m_wrapper.get(); }
    size_t count(DISPID id) const { return m_log.count(id); }
    // Waits until the probe has seen n events of the id in all.
    bool waitFor(DISPID id, size_t n) const {
        return testsupport::pumpUntil([&] { return m_log.count(id) >= n; }, kWait);
    }
    void clear() { m_log.clear(); }

private:
    nvcom::ComPtr<_ReportConnection> m_wrapper;
    EventLog m_log;
};

}  // namespace terminaltest
