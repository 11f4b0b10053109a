// frmMain's histogram panel and lighting hardware choice: the statistics of the search area of the
// latest image, the bars with their grid and the two scales, and the option buttons of the
// lighting hardware with the lighting options dialog.
#include <QString>

#include "forms/core/format.h"
#include "forms/core/runtimeerror.h"
#include "forms/prompter.h"
#include "imageview/DvImageView.h"
#include "platform/com/variant.h"
#include "programs/normalize/appstate.h"
#include "programs/normalize/dialogs.h"
#include "programs/normalize/frmmain.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvCycleReportCollection.h"

namespace normalize {
namespace {

constexpr unsigned kRed = 0x0000FF;    // OLE colours, 0x00BBGGRR
constexpr unsigned kBlue = 0xFF0000;
constexpr unsigned kGreen = 0x00FF00;
// The set high bit makes this an index into the system colours, unlike the plain 0x00BBGGRR values
// above.
constexpr unsigned kButtonFace = 0x8000000F;
constexpr int kScaleLabelStep = 16;

// The histogram of one rectangle of an image, into histo.
void statisticsInto(IDvImageReport* image, const SearchBounds& b, normalize::GreyHistogram& histo) {
    SAFEARRAY* psa = nullptr;
    double mean = 0, stddev = 0;
    const HRESULT hr = image->StatisticsGet(b.Left(), b.Top(), b.Right(), b.Bottom(), &psa, &mean, &stddev);
    // The wrapper is made before hr is checked, so it already exists when CheckHResult throws. The
    // loop below still reads through psa while holder is in scope.
    const nvcom::Variant holder = nvcom::Variant::fromArray(psa, VT_I4);
    nvforms::CheckHResult(hr);
    // A bin that cannot be read, or a null array, leaves histo as it was, so callers clear it
    // first.
    for (LONG i = 0; psa && i < 256; ++i) {
        LONG v = 0;
        if (SUCCEEDED(SafeArrayGetElement(psa, &i, &v))) histo[i] = v;
    }
}

// The paint handlers leave scales of their own on the boxes, so the unit is set again before the
// rectangle is measured in it.
void fillButtonFace(nvforms::PictureBox* box) {
    box->setScaleMode(nvforms::vbTwips);
    box->Line(0, 0, box->ScaleWidth(), box->ScaleHeight(), kButtonFace, nvforms::LineKind::FilledBox);
}

}  // namespace

// Null when the view has no records, no first record or no image in it; callers must test the
// result. The collection counts from 1.
nvcom::ComPtr<IDvImageReport> frmMain::firstRecordImage() const {
    nvcom::ComPtr<IDvCycleReportCollection> records;
    nvforms::ComRef held = DvImageView1->Records();
    if (held) held->QueryInterface(IDvCycleReportCollection::IID_, records.putVoid());
    nvcom::ComPtr<IDvCycleReport> first;
    if (records) records->get_Item(nvcom::Variant(LONG{1}), first.put());
    nvcom::ComPtr<IDvImageReport> image;
    if (first) first->get_ReportImage(image.put());
    return image;
}

// Measures the record just received, not the one the view holds. An error thrown here leaves
// measureImage before it updates the panel, raises m_measured or ends the wait for an image.
void frmMain::measureReport(const nvforms::ComRef& objReport) {
    nvcom::ComPtr<IDvCycleReport> report;
    if (objReport) objReport->QueryInterface(IDvCycleReport::IID_, report.putVoid());
    nvcom::ComPtr<IDvImageReport> image;
    if (report) report->get_ReportImage(image.put());
    if (!image) nvforms::Raise(nvforms::kErrObjectNotSet, "frmMain", "The record holds no image");
    LONG width = 0, height = 0;
    image->get_Width(&width);
    image->get_Height(&height);
    const SearchBounds& b = g_histoROI->bounds();
    // The larger edge is itself a pixel that must exist, whichever way round the rectangle is.
    // Calibration mode's right edge 450 and bottom edge 368 need an image of at least 451 x 369. A
    // size that could not be read stays 0 and is refused too.
    if (std::max(b.Left(), b.Right()) >= width || std::max(b.Top(), b.Bottom()) >= height)
        nvforms::Raise(nvforms::kErrSubscriptOutOfRange, "frmMain",
                       "The image (" + std::to_string(width) + " x " + std::to_string(height) +
                           ") is smaller than the search area");
    g_nHisto.fill(0);
    statisticsInto(image.get(), b, g_nHisto);
}

void frmMain::UpdateHistogram() {
    g_nHisto.fill(0);
    m_haveHistogram = true;
    // Zero makes the three paint handlers show the button face, and it stays zero when the search
    // area is empty. m_stats is then untouched, so the labels repeat the previous means.
    g_nHistoScale = 0;
    const SearchBounds& b = g_histoROI->bounds();
    if (b.Left() != b.Right() && b.Top() != b.Bottom()) {
        // A statement that fails is passed over: a missing image leaves the histogram empty.
        try {
            if (const auto image = firstRecordImage()) statisticsInto(image.get(), b, g_nHisto);
        } catch (const nvforms::RuntimeError&) {
        }
        // Runs also when no image could be read, then on an all-zero histogram. The previous dark
        // mean is handed in along with the new counts.
        m_stats = HistogramStatistics(g_nHisto, m_stats.darkMean);
        g_nHistoScale = m_stats.scale;
    }
    // The paint handlers read g_nHisto and g_nHistoScale, so both must be final before the boxes
    // are refreshed.
    picHisto->Refresh();
    picVscale->Refresh();
    picHscale->Refresh();
    lblDarkMeanValue->setCaption(QString::fromStdString(nvforms::Format(m_stats.darkMean, "###0.00")));
    lblLightMeanValue->setCaption(QString::fromStdString(nvforms::Format(m_stats.lightMean, "###0.00")));
}

// Without a histogram, or with a plot of no height (an empty search area), the box shows the
// button face.
void frmMain::picHisto_Paint() {
    if (!m_haveHistogram || g_nHistoScale <= 0) {
        fillButtonFace(picHisto);
        return;
    }
    try {
        // One unit is one pixel count vertically and one grey level horizontally, with y growing
        // downwards. At scale 100, a count of 30 gives a bar from y 70 to y 100.
        picHisto->setScaleHeight(g_nHistoScale);
        picHisto->setScaleWidth(256);
        for (int i = 0; i < 256; ++i)
            picHisto->Line(i, g_nHistoScale - g_nHisto[i], i + 1, g_nHistoScale, i % 2 == 0 ? kRed : kBlue,
                           nvforms::LineKind::FilledBox);
        const int step = GridStep(g_nHistoScale);
        // Drawn after the bars so that the grid lies over them. A step of 0 would never end the
        // loop, hence the test.
        for (int y = g_nHistoScale; step > 0 && y >= 0; y -= step) picHisto->Line(0, y, 256, y, kGreen);
    } catch (const nvforms::RuntimeError& e) {
        ReportError("frmMain picHisto_Paint", e);
    }
}

void frmMain::picHscale_Paint() {
    if (!m_haveHistogram || g_nHistoScale <= 0) {
        fillButtonFace(picHscale);
        return;
    }
    picHscale->setScaleWidth(256);
    // Labels 0, 16, 32 up to 240, on the same 256-unit width as the bars.
    for (int i = 0; i < 256; i += kScaleLabelStep) {
        picHscale->setCurrentX(i);
        picHscale->setCurrentY(0);
        picHscale->Print(QString::number(i));
    }
}

void frmMain::picVscale_Paint() {
    if (!m_haveHistogram || g_nHistoScale <= 0) {
        fillButtonFace(picVscale);
        return;
    }
    picVscale->setScaleHeight(g_nHistoScale);
    const int step = GridStep(g_nHistoScale);
    // The same walk as the grid in picHisto_Paint, so labels and lines agree; the two must change
    // together.
    for (int y = g_nHistoScale; step > 0 && y >= 0; y -= step) {
        picVscale->setCurrentX(0);
        picVscale->setCurrentY(y);
        picVscale->Print(QString::number(g_nHistoScale - y));
    }
    // The loop reaches the top only when the scale is a multiple of the step. With scale 100 and
    // step 30 it prints 0, 30, 60 and 90, and this adds the 100.
    picVscale->setCurrentX(0);
    picVscale->setCurrentY(0);
    picVscale->Print(QString::number(g_nHistoScale));
}

// ---- lighting hardware

void frmMain::optLightingHardwareSelected_Click(int Index) {
    if (!g_ctlDvImageCon || Index < 0 || Index > 2) return;
    nvforms::WaitGuard guard(this);
    ModuleState& m = Module();
    const HardwareOption& option = HardwareOptions()[Index];
    cmdConfigureLighting->setVisible(Index == 2 && m.g_nLightHardware == 10);
    // Choosing the type already in force asks nothing and sends nothing.
    if (option.type == m.g_nLightHardware) return;
    if (ConfirmLightType(option.description) == nvforms::vbYes) {
        // The form can go away while the box is up, so the guard is asked before members are
        // touched again.
        if (guard.formGone()) return;
        m.g_nLightHardware = static_cast<std::int16_t>(option.type);
        try {
            SetLightHardware(option.type);
        } catch (const nvforms::RuntimeError& e) {
            if (!guard.formGone()) ReportError("optLightingHardwareSelected_Click", e);
        } catch (const ClosingAbort&) {
        }
    } else if (!guard.formGone()) {
        // The click has already moved the selection; a refusal puts it back on the stored type.
        ShowLightHardware();
    }
}

// SendCommand passes over CONTROL when control is still held, and throws on a refusal or a missing
// reply, so the outputs are assigned only after the type was accepted. Without a link it returns
// silently.
void frmMain::SetLightHardware(int type) {
    SendCommand("CONTROL");
    SendCommand("XLIGHTCHANNELS " + std::to_string(type));
    if (type == 1 || type == 10) AssignLightOutputs(g_ctlDvASCIICon.get());
}

int frmMain::ConfirmLightType(const std::string& description) {
    return nvforms::MsgBox(ConfirmLightTypeText(description), nvforms::vbYesNo, std::string("Change Light Type?"));
}

void frmMain::ShowLightHardware() {
    const int option = OptionOfHardware(Module().g_nLightHardware);
    // A type without a button gives a negative index and leaves the selection alone.
    if (option >= 0) optLightingHardwareSelected[option]->setValue(true);
}

// Returns -1 when no button is selected, so check before using it as an index.
int frmMain::nGetLightOptionIndex() const {
    for (int i = 0; i < 3; ++i)
        if (optLightingHardwareSelected[i]->Value()) return i;
    return -1;
}

void frmMain::cmdConfigureLighting_Click() {
    auto* options = nvforms::Forms::get<frmLightingOptions>(
        QString::fromUtf8(frmLightingOptions::kSpec.name.data(), frmLightingOptions::kSpec.name.size()));
    if (options) options->Show(nvforms::vbModal, this);
}

}  // namespace normalize
