// The learn window: the focused camera teaches itself its decoder settings, its photometry or both
// from the scene in front of it, or runs an assisted decoder learn over a four-corner region that
// the user places on the main window's live image; a learn is undone from here too, and its
// outcome is read from the first cycle report that carries one. What a learn sends, how a result
// reads and what an undo sends are learnrules.h's; this file holds the window and its camera.
// The program holds one instance, shown modeless and owned by the main window.
#pragma once

#include <QPointer>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "forms/comvalue.h"
#include "forms/core/formspec.h"
#include "kit/commandoutcome.h"
#include "kit/connection_interfaces.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/mainservices.h"
#include "programs/zelkova/base/setupwindow.h"

struct IDvDrawHandles;

namespace nvforms {
class CheckBox;
class ComboBox;
class CommandButton;
class Frame;
class Label;
class OptionButton;
}  // namespace nvforms

namespace zelkova {

class MatrixROI;

class Learn final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    static constexpr long kCommandTimeoutMs = 500;
    // The drawing object's key on the main window's image view.
    static constexpr const char* kRegionKey = "Matrix ROI";

    Learn();
    ~Learn() override;

    // What a test reads.
    _ReportConnection* connection() const { return m_conn.get(); }
    bool learnPending() const { return m_learnPending; }
    // The learn region, as the user drags its corners on the image view; null before it was shown.
    IDvDrawHandles* region() const;

signals:
    // Declared for the main window, which listens; this window raises neither.
    void ShowROI();
    void HideROI();

protected:
    void Form_Load() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;

private:
    // The window (learn.cpp).
    void LoadCaptions();
    void UpdateControls();
    void EnableControls(bool bEnable);
    void LearnOption_Click(int Index);
    void EnableAssist_Click();
    void Done_Click();
    int selectedOption() const;
    std::string FormatLearnStatus(int16_t nStatus);

    // The camera and the main window (learn_camera.cpp).
    void onConnEvent(int dispid, const QVariantList& args);
    void m_conn_OnConnectionReset();
    void m_conn_OnNewRecord(const nvforms::ComRef& objReport);
    void Learn_Click();
    void Unlearn_Click();
    void ShowMatrixROI(bool bShow);
    std::string BuildLearnCommand() const;
    bool haveControl() const;
    bool isSerial() const;
    // How a command went: answered in time, out on the line but not answered in time (the
    // camera may still take it), or not sent or refused (told in a box).
    enum class Sent { Answered, Unanswered, Failed };
    // What the last command told Unanswered went through.
    zelkit::CommandOutcome m_unanswered;
    Sent sendCommand(const std::string& command);
    void tellUnanswered(const std::string& command, const char* consequence);
    void broadcast(const char* message, const char* param);
    void holdPolling();
    void endLearn();

    nvcom::ComPtr<_ReportConnection> m_conn;
    zelkit::EventAdaptor m_connEvents;
    int16_t m_option = 0;
    bool m_learnPending = false;
    QPointer<nvforms::Form> m_mainForm;
    nvcom::ComPtr<MatrixROI> m_matrixROI;
    std::array<int32_t, 4> m_cornerX{};
    std::array<int32_t, 4> m_cornerY{};
    std::string m_darkOnLight, m_lightOnDark;
    // The main window's serial polling, held off from a learn's send until its result (or the
    // window's close, or a reset).
    std::optional<SerialHookSuspension> m_pollingHeld;

    nvforms::OptionButton* LearnOption[3] = {};
    nvforms::Frame* Frame1 = nullptr;
    nvforms::CheckBox* EnableAssist = nullptr;
    nvforms::Label* NumRowsLabel = nullptr;
    nvforms::ComboBox* NumRows = nullptr;
    nvforms::Label* NumColsLabel = nullptr;
    nvforms::ComboBox* NumCols = nullptr;
    nvforms::Label* PolarityLabel = nullptr;
    nvforms::ComboBox* Polarity = nullptr;
    nvforms::CommandButton* LearnButton = nullptr;
    nvforms::CommandButton* Unlearn = nullptr;
    nvforms::CommandButton* Done = nullptr;
    nvforms::Label* Status = nullptr;
};

}  // namespace zelkova
