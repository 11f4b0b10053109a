// The log window: coloured lines under a caption line. The main window writes the progress and the
// errors of loading a camera configuration file into it; a new one is made for each use.
#pragma once

#include <QString>

#include <cstdint>

#include "forms/controls.h"
#include "forms/core/formspec.h"
#include "forms/form.h"
#include "forms/picturebox.h"
#include "forms/terminalpane.h"

namespace zelkova {

class frmLog;

// A new log window, loaded (not shown yet).
frmLog* LoadLogWindow();

class frmLog final : public nvforms::Form {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;

    frmLog();

    // Empties the text pane.
    void Clear();
    // Appends the text as a line in an OLE colour (0x00BBGGRR: 65535 yellow, 255 red).
    void AddText(const QString& text, std::uint32_t colour);
    // The caption line above the text.
    void SetCaption(const QString& text);

protected:
    void Form_Resize() override;

private:
    void btnOK_Click();

    nvforms::PictureBox* Picture1 = nullptr;
    nvforms::Label* lblCaption = nullptr;
    nvforms::TerminalPane* m_log = nullptr;
    nvforms::CommandButton* btnOK = nullptr;
};

}  // namespace zelkova
