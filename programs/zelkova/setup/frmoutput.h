// The output strings dialog: per output channel (a tab each) and per read result (a grid row
// each) the format string the camera sends, whether it is sent and whether the channel's header
// and trailer go with it, the header and trailer themselves and (from the fixed buffer level) the
// channel's fixed buffer length. One program-wide instance, opened with ShowChildWindow; it follows
// the focused camera through a command connection of its own, reads a channel's eight settings on
// its first showing, edits a private mirror and writes through ApplySettings. First-release
// cameras get the older output dialog instead, at every connection reset.
#pragma once

#include <string>
#include <vector>

#include "forms/controls.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupwindow.h"
#include "programs/zelkova/setup/outputrules.h"

struct _Application;
struct _CommandConnection;
struct IDvASCIIConnection;

namespace nvforms {
class GridView;
class ImageList;
class Line;
class TabStrip;
}  // namespace nvforms

namespace zelkova {

class EditFormatString;

class frmOutput final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmOutput();
    ~frmOutput() override;

protected:
    void Form_Load() override;
    void Form_Unload(int& Cancel) override;
    void Form_Resize() override;

private:
    // connection
    void onConnectionEvent(int dispid, const QVariantList& args);
    void m_conn_OnConnectionReset();
    void m_conn_OnControlStatusChanged();
    bool isConnected() const;
    bool haveControl() const;
    nvcom::ComPtr<IDvASCIIConnection> asciiConnection() const;
    // showing
    void UpdateButtons(bool bHaveControl);
    void EnableButtons();
    void AddGridRow(const QString& label);
    void QueryChannel(std::string channel);
    void FillGrid(const std::string& channel);
    void FillGridRow(int row, const std::string& channel, const std::string& condition);
    void RefreshGrid();
    void UpdateRowColor(int row);
    bool marked(int row, int col) const;
    void setMark(int row, int col, bool on);
    std::vector<std::string> params(const std::string& command) const;
    bool setParam(const std::string& command, int index, const std::string& value);
    // editing
    void ShowEditor(bool bShow, const QString& key, int left, int top, int width, int height, const QString& text,
                    bool bRefresh);
    void EditGridCell(bool bShow, const QString& key, bool bRefresh);
    void m_tabstrip_Click();
    void m_grid_Click();
    void toggleMark(int row, int col);
    void m_header_Click();
    void m_trailer_Click();
    void editLabel(nvforms::Label* label, const QString& key);
    void m_edformat_OnEdit(const QString& key, const QString& text);
    void m_fixedBufSize_Change();
    void m_fixedBufSize_Validate(bool& Cancel);
    void btnOK_Click();
    void btnApply_Click();
    void btnCancel_Click();
    // layout
    int GridHeight() const;
    void FitToGrid();

    nvcom::ComPtr<_CommandConnection> m_conn;
    zelkit::EventAdaptor m_connEvents;
    nvcom::ComPtr<_Application> m_app;
    std::string m_channel;
    QString m_tabCaptions[kChannelCount];

    nvforms::TabStrip* m_tabstrip = nullptr;
    nvforms::Frame* m_frame = nullptr;
    nvforms::Line* m_topline = nullptr;
    nvforms::Frame* m_enableframe = nullptr;
    nvforms::Label* Send_Label = nullptr;
    nvforms::Label* Header_Label = nullptr;
    nvforms::Label* Trailer_Label = nullptr;
    nvforms::Line* Line1 = nullptr;
    nvforms::Line* Line2 = nullptr;
    nvforms::Line* Line3 = nullptr;
    nvforms::Line* Line4 = nullptr;
    nvforms::Line* Line5 = nullptr;
    nvforms::Line* Line6 = nullptr;
    nvforms::Label* m_header = nullptr;
    nvforms::Label* m_trailer = nullptr;
    nvforms::GridView* m_grid = nullptr;
    nvforms::Frame* FixedFrame = nullptr;
    nvforms::TextBox* m_fixedBufSize = nullptr;
    nvforms::Label* lblFixedState = nullptr;
    EditFormatString* m_edformat = nullptr;
    nvforms::ImageList* ImageList1 = nullptr;
    nvforms::CommandButton* btnOK = nullptr;
    nvforms::CommandButton* btnApply = nullptr;
    nvforms::CommandButton* btnCancel = nullptr;
};

// Registers the kind the output dialogs' tables name beyond the runtime's ("EditFormatString"), once.
void RegisterOutputKinds();

}  // namespace zelkova
