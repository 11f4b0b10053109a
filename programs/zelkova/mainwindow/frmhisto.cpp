/*
 * Draws a grey-level histogram with its two axes and writes the value labels above it.
 * UpdateHistogram turns a region and an image report into figures, through the source that
 * StatisticsOf builds, keeps them in m_figures, then refreshes the three pictures and rewrites the
 * labels. The Paint handlers read nothing but m_figures, so a resize or a repaint shows the last
 * figures again without another measurement. The bars and both axes set the same scale, 256 levels
 * across and scaleMax counts down, which keeps numbers, grid and bars in line.
 */
#include "programs/zelkova/mainwindow/frmhisto.h"

#include "forms/formbuilder.h"
#include "forms/labels.h"
#include "forms/picturebox.h"
#include "platform/com/variant.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/controls/searcharea.h"

namespace zelkova {
namespace {

// An OLE system colour: the high bit says that the low byte is an index into the system's colours,
// not a red value.
constexpr unsigned kButtonFace = 0x8000000Fu;
// Plain colours are 0x00BBGGRR, so red sits in the lowest byte.
constexpr unsigned kRed = 0x0000FFu;
constexpr unsigned kBlue = 0xFF0000u;
constexpr unsigned kGreen = 0x00FF00u;
// Gives sixteen numbers, 0 to 240.
constexpr int kLevelLabelStep = 16;
// The scales' small print: a level's number fits in the width of its 16 levels.
constexpr nvforms::FontSpec kScaleFont{.name = "Small Fonts", .size = 6};

// The statistics frame: two columns of caption and value labels, three rows.
constexpr int kFrameHeight = 1095;
constexpr int kRow = 285;
constexpr int kCapWidth = 960;
constexpr int kValWidth = 1200;
// The first column ends at 120 + 960 + 1200 = 2280, which leaves 240 twips before the second; that
// one ends at 4680, inside the frame's 5400.
constexpr int kCol2 = 2520;
constexpr int kVscaleWidth = 735;
constexpr int kHscaleHeight = 285;

// Rows 0, 1 and 2 start at 240, 525 and 810; the last labels, 255 high, end at 1065, just inside
// the frame's 1095.
constexpr int row(int i) { return 240 + i * kRow; }

}  // namespace

void RegisterHistogramForm() {
    nvforms::RegisterFormSpec("zelkova", frmHisto::kSpec, [] { return new frmHisto(); });
}

// The source keeps its own smart pointer to the report, captured by value. A null image still
// gives a callable source, one that answers nothing.
HistoStatisticsSource StatisticsOf(IDvImageReport* img) {
    nvcom::ComPtr<IDvImageReport> report(img);
    return [report](const HistoRegion& r) -> std::optional<HistoStatistics> {
        if (!report) return std::nullopt;
        SAFEARRAY* counts = nullptr;
        HistoStatistics s;
        const HRESULT hr = report->StatisticsGet(r.left, r.top, r.right, r.bottom, &counts, &s.mean, &s.stdDev);
        // Wrapped before the checks, so the failing returns below release the array too.
        const nvcom::Variant holder = nvcom::Variant::fromArray(counts, VT_I4);  // frees the array
        // A success code alone is not enough: with fewer than 256 elements some levels would have
        // no count. Elements past the first 256 are ignored.
        if (FAILED(hr) || !counts || SafeArrayElementCount(counts) < kGreyLevels) return std::nullopt;
        for (LONG i = 0; i < kGreyLevels; ++i) {
            LONG n = 0;
            // The index is the array's own, so its lower bound has to be 0. An index out of bounds
            // fails here and drops the whole measurement, never half of it.
            if (FAILED(SafeArrayGetElement(counts, &i, &n))) return std::nullopt;
            s.counts[i] = n;
        }
        return s;
    };
}

// The bars and the count axis get what the frame and the level axis leave: 4500 - 1095 - 285 =
// 3120, the split Form_Resize makes as well. If one of these heights changes, 3120 must follow.
const nvforms::FormSpec frmHisto::kSpec{
    .name = "frmHisto",
    .captionId = IDS_HISTO_CAPTION,
    .clientWidth = 5400,
    .clientHeight = 4500,
    .font = {.name = "MS Sans Serif", .size = 8.25},
    .strings = kStringTableName,
    .rows = {
        {.name = "frameOptions", .kind = "Frame", .rect = {0, 0, 5400, kFrameHeight}},
        {.name = "capHighPeak", .kind = "Label", .captionId = IDS_HISTO_HIGH_PEAK,
         .rect = {120, row(0), kCapWidth, 255}, .container = "frameOptions"},
        {.name = "lblHiPeak", .kind = "Label", .rect = {120 + kCapWidth, row(0), kValWidth, 255},
         .container = "frameOptions"},
        {.name = "capLowPeak", .kind = "Label", .captionId = IDS_HISTO_LOW_PEAK,
         .rect = {120, row(1), kCapWidth, 255}, .container = "frameOptions"},
        {.name = "lblLowPeak", .kind = "Label", .rect = {120 + kCapWidth, row(1), kValWidth, 255},
         .container = "frameOptions"},
        {.name = "capMean", .kind = "Label", .captionId = IDS_HISTO_MEAN, .rect = {120, row(2), kCapWidth, 255},
         .container = "frameOptions"},
        {.name = "lblMean", .kind = "Label", .rect = {120 + kCapWidth, row(2), kValWidth, 255},
         .container = "frameOptions"},
        {.name = "capMedian", .kind = "Label", .captionId = IDS_HISTO_MEDIAN,
         .rect = {kCol2, row(0), kCapWidth, 255}, .container = "frameOptions"},
        {.name = "lblMedian", .kind = "Label", .rect = {kCol2 + kCapWidth, row(0), kValWidth, 255},
         .container = "frameOptions"},
        {.name = "capStdDev", .kind = "Label", .captionId = IDS_HISTO_STDDEV,
         .rect = {kCol2, row(1), kCapWidth, 255}, .container = "frameOptions"},
        {.name = "lblStdDev", .kind = "Label", .rect = {kCol2 + kCapWidth, row(1), kValWidth, 255},
         .container = "frameOptions"},
        {.name = "capMinMax", .kind = "Label", .captionId = IDS_HISTO_MIN_MAX,
         .rect = {kCol2, row(2), kCapWidth, 255}, .container = "frameOptions"},
        {.name = "lblMinMax", .kind = "Label", .rect = {kCol2 + kCapWidth, row(2), kValWidth, 255},
         .container = "frameOptions"},
        {.name = "picHisto", .kind = "PictureBox", .rect = {kVscaleWidth, kFrameHeight, 5400 - kVscaleWidth, 3120},
         .backColor = kButtonFace},
        {.name = "picVscale", .kind = "PictureBox", .rect = {0, kFrameHeight, kVscaleWidth, 3120},
         .font = kScaleFont, .backColor = kButtonFace},
        {.name = "picHscale", .kind = "PictureBox",
         .rect = {kVscaleWidth, 4500 - kHscaleHeight, 5400 - kVscaleWidth, kHscaleHeight}, .font = kScaleFont,
         .backColor = kButtonFace},
    }};

frmHisto::frmHisto() {
    using F = frmHisto;
    // Ties the names used in kSpec to the handlers and members; until this has run the control
    // pointers are null.
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"picHisto", "Paint", &F::picHisto_Paint},
                           {"picVscale", "Paint", &F::picVscale_Paint},
                           {"picHscale", "Paint", &F::picHscale_Paint},
                           {"frameOptions", &F::frameOptions},
                           {"lblHiPeak", &F::lblHiPeak},
                           {"lblLowPeak", &F::lblLowPeak},
                           {"lblMean", &F::lblMean},
                           {"lblMedian", &F::lblMedian},
                           {"lblStdDev", &F::lblStdDev},
                           {"lblMinMax", &F::lblMinMax},
                           {"picHisto", &F::picHisto},
                           {"picVscale", &F::picVscale},
                           {"picHscale", &F::picHscale},
                       });
}

void frmHisto::UpdateHistogram(SearchArea* roi, IDvImageReport* img) {
    HistoRegion region;
    if (roi) region = {roi->Left(), roi->Top(), roi->Right(), roi->Bottom()};
    // Without a region the rectangle is all zeros and the source is empty; either is enough for
    // the update to stop before measuring. The figures must be renewed before the refreshes, since
    // the Paint handlers draw from them.
    UpdateHistoFigures(m_figures, region, roi ? StatisticsOf(img) : HistoStatisticsSource());
    picHisto->Refresh();
    picVscale->Refresh();
    picHscale->Refresh();
    writeLabels();
}

void frmHisto::writeLabels() {
    const HistoTexts t = HistoFigureTexts(m_figures);
    lblHiPeak->setCaption(QString::fromStdString(t.hiPeak));
    lblLowPeak->setCaption(QString::fromStdString(t.lowPeak));
    lblMean->setCaption(QString::fromStdString(t.mean));
    lblStdDev->setCaption(QString::fromStdString(t.stdDev));
    lblMedian->setCaption(QString::fromStdString(t.median));
    lblMinMax->setCaption(QString::fromStdString(t.minMax));
}

// Bars from the bottom up, red on even levels and blue on odd ones, under a green grid every
// tenth of the scale.
void frmHisto::picHisto_Paint() {
    if (!m_figures.hasBars()) return;  // the inside stays cleared to the button face
    // The y axis grows downwards, so a bar runs from the bottom edge at scaleMax up to scaleMax
    // minus its count: with a scale of 1300, a count of 300 fills 1300 to 1000. Computed figures
    // have a scaleMax of at least 100, so the scale height is not zero here.
    const double top = m_figures.scaleMax;
    picHisto->setScaleLeft(0);
    picHisto->setScaleTop(0);
    picHisto->setScaleWidth(kGreyLevels);
    picHisto->setScaleHeight(top);
    for (int i = 0; i < kGreyLevels; ++i) {
        picHisto->Line(i, top, i + 1, top - m_figures.histogram[i], i % 2 == 0 ? kRed : kBlue,
                       nvforms::LineKind::FilledBox);
    }
    const std::int32_t step = HistoGridStep(m_figures.scaleMax);
    // Drawn after the bars so that the lines stay visible across them. A scale of 1300 gives a
    // step of 130 and eleven lines, from 1300 to 0; a step of 0 would never end the loop, hence
    // the test.
    for (std::int32_t y = m_figures.scaleMax; step > 0 && y >= 0; y -= step)
        picHisto->Line(0, y, kGreyLevels, y, kGreen);
}

void frmHisto::picVscale_Paint() {
    if (!m_figures.hasBars()) return;
    const std::int32_t top = m_figures.scaleMax;
    picVscale->setScaleTop(0);
    picVscale->setScaleHeight(top);
    const std::int32_t step = HistoGridStep(top);
    for (std::int32_t y = top; step > 0 && y >= 0; y -= step) {
        picVscale->setCurrentX(0);
        picVscale->setCurrentY(y);
        // The number is the distance from the bottom: at y = 1170 on a scale of 1300 it is 130.
        // The step is the grid's, so the numbers belong to its lines.
        picVscale->Print(QString::number(top - y));
    }
    picVscale->setCurrentX(0);
    picVscale->setCurrentY(0);
    picVscale->Print(QString::number(top));
}

void frmHisto::picHscale_Paint() {
    if (!m_figures.hasBars()) return;
    picHscale->setScaleLeft(0);
    picHscale->setScaleWidth(kGreyLevels);
    // A window made narrower than the numbers need leaves out a number that would run into the one
    // before it, rather than printing them over each other.
    const double gap = picHscale->TextWidth(QStringLiteral("0")) / 2;
    // The first level at which another number may start, in level units like the text widths. If
    // "16" were 20 units wide and the gap 5, this would become 41: 32 is skipped and 48 printed.
    double freeFrom = 0;
    for (int level = 0; level < kGreyLevels; level += kLevelLabelStep) {
        const QString text = QString::number(level);
        if (level < freeFrom) continue;
        picHscale->setCurrentX(level);
        picHscale->setCurrentY(0);
        picHscale->Print(text);
        freeFrom = level + picHscale->TextWidth(text) + gap;
    }
}

// The frame stays at the top; the count axis at the left, the level axis at the bottom, the bars
// in the rest.
void frmHisto::Form_Resize() {
    const int frameHeight = frameOptions->Height();
    const int innerWidth = ScaleWidth();
    const int innerHeight = ScaleHeight();
    const int barsHeight = innerHeight - (frameHeight + picHscale->Height());
    const int barsWidth = innerWidth - picVscale->Width();
    if (barsHeight <= 0 || barsWidth <= 0) return;  // too small to lay out: left as it was
    picVscale->Move(0, frameHeight, picVscale->Width(), barsHeight);
    // No height is passed, so the level axis keeps its own, which barsHeight has already set
    // aside.
    picHscale->Move(picVscale->Width(), innerHeight - picHscale->Height(), barsWidth);
    picHisto->Move(picVscale->Width(), frameHeight, barsWidth, barsHeight);
    picHisto->Refresh();
    picVscale->Refresh();
    picHscale->Refresh();
}

// The user's close keeps the window and its figures; the program's close goes through.
void frmHisto::Form_QueryUnload(int& Cancel, int UnloadMode) {
    if (UnloadMode == nvforms::vbFormControlMenu) {
        Hide();
        Cancel = 1;
    }
    // Sent for a hide as well as for a real unload; in the first case the window is already hidden
    // when listeners hear of it.
    emit Closing();
}

}  // namespace zelkova
