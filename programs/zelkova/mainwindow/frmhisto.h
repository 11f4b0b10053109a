// `frmHisto`: the grey-level histogram of a region of the latest camera image with its peaks, mean,
// median, spread and extremes. The main window feeds it with UpdateHistogram; closing it from its
// title bar only hides it, so its figures survive until it is shown again.
#pragma once

#include "forms/core/formspec.h"
#include "forms/form.h"
#include "programs/zelkova/mainwindow/frmhisto_figures.h"
#include "tamsyn/IDvImageReport.h"

namespace nvforms {
class Frame;
class Label;
class PictureBox;
}  // namespace nvforms

namespace zelkova {

class SearchArea;

// The window's table in the registry of window tables.
void RegisterHistogramForm();

// The image report's measurement of a region (nothing when it fails).
HistoStatisticsSource StatisticsOf(IDvImageReport* img);

class frmHisto final : public nvforms::Form {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmHisto();

    // Recomputes the figures of the region's rectangle over the image, repaints the three
    // pictures and writes the value labels. A missing region or image measures nothing.
    void UpdateHistogram(SearchArea* roi, IDvImageReport* img);

    const HistoFigures& figures() const { return m_figures; }

signals:
    // Whenever the window is asked to close, whoever asks.
    void Closing();

protected:
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Resize() override;

private:
    void picHisto_Paint();
    void picVscale_Paint();
    void picHscale_Paint();
    void writeLabels();

    nvforms::Frame* frameOptions = nullptr;
    nvforms::Label* lblHiPeak = nullptr;
    nvforms::Label* lblLowPeak = nullptr;
    nvforms::Label* lblMean = nullptr;
    nvforms::Label* lblMedian = nullptr;
    nvforms::Label* lblStdDev = nullptr;
    nvforms::Label* lblMinMax = nullptr;
    nvforms::PictureBox* picHisto = nullptr;
    nvforms::PictureBox* picVscale = nullptr;
    nvforms::PictureBox* picHscale = nullptr;

    HistoFigures m_figures;
};

}  // namespace zelkova
