// FilmstripRecorder: the monitor window that shows the focused camera's images as a strip of
// thumbnails, keeps only the cycles its filter selects (passed, failed, or by verification grade),
// can be paused, and while recording saves the image of every kept cycle into the image folder of
// the preferences. Which entries the filter offers, what it keeps and what the buttons show are
// decided in filmstrip_rules.h.
#pragma once

#include <array>
#include <string>

#include "forms/comvalue.h"
#include "forms/core/formspec.h"
#include "forms/form.h"
#include "kit/connection_interfaces.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/mainwindow/filmstrip_rules.h"
#include "tamsyn/IDvCycleReport.h"

namespace nvforms {
class Button;
class ComboBox;
class ImageList;
class TimerControl;
class Toolbar;
}  // namespace nvforms
namespace tamsynui {
class DvImageView;
}

namespace zelkova {

inline constexpr const char* kFilmstripName = "FilmstripRecorder";

// Lists the window's table in the registry of window tables and registers its one instance under
// its name (a window registered there already, by a test, is kept).
void RegisterFilmstripRecorder();

class FilmstripRecorder final : public nvforms::Form {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    static constexpr int kBlinkMs = 850;

    FilmstripRecorder();
    ~FilmstripRecorder() override;

    // Rebuilds the filter's list when the kind it should offer changed, and empties the strip.
    void UpdateFilterList();
    void UpdateButtonStates();

    // What a test reads.
    const FilmstripFilter& filter() const { return m_filter; }
    bool recording() const { return m_recording; }
    bool stopped() const { return m_stopped; }
    FilterListKind builtList() const { return m_built; }
    _ImageConnection* imageConnection() const { return m_iconn.get(); }

protected:
    void Form_Load() override;
    void Form_Unload(int& Cancel) override;
    void Form_Resize() override;

private:
    // The design beyond the table: the buttons and their pictures.
    void setDesignProperties();
    void fillFilter(FilterListKind kind);
    QString filterText(StringId id) const;

    // Handlers.
    void Filter_Click();
    void Toolbar1_ButtonClick(nvforms::Button* Button);
    void RecTimer_Timer();
    void onImageEvent(int dispid, const QVariantList& args);
    void onReportEvent(int dispid, const QVariantList& args);
    void m_iconn_OnNewRecord(const nvforms::ComRef& objReport);
    void m_iconn_OnConnectionReset();
    void m_rconn_OnBroadcastMessage(const QString& bstrSender, const QString& bstrMsg);

    void saveImage(IDvCycleReport* report);
    void releaseConnections();

    // Controls (bound by name).
    nvforms::ImageList* ImageList1 = nullptr;
    nvforms::Toolbar* Toolbar1 = nullptr;
    nvforms::ComboBox* Filter = nullptr;
    tamsynui::DvImageView* ImageCtl = nullptr;
    nvforms::TimerControl* RecTimer = nullptr;

    nvcom::ComPtr<_ImageConnection> m_iconn;
    zelkit::EventAdaptor m_iconnEvents;
    nvcom::ComPtr<_ReportConnection> m_rconn;
    zelkit::EventAdaptor m_rconnEvents;

    std::array<QString, 12> m_filterTexts;  // in the order of AllFilterEntries()
    FilmstripFilter m_filter;
    bool m_recording = false;
    bool m_stopped = false;
    // A failed save was told in this recording run (the next run tells again).
    bool m_saveFailureTold = false;
    FilterListKind m_wanted = FilterListKind::PassFail;
    FilterListKind m_built = FilterListKind::PassFail;
};

}  // namespace zelkova
