// imageview_bench_paint [seconds per round, 2 or more] [rounds]
//
// Frames per second of the image view painting a 660 x 494 report (search region, symbol outline,
// result text, acquisition time, two drawing objects with handles) into a shown offscreen widget,
// against two plain widgets that copy the same picture, already converted to screen pixels, into
// the same rectangle: one with nothing else (the blit), one drawing the same overlays and texts
// straight with QPainter at every paint (the blit with overlays). The view's repaints of one
// report (a drawing object dragged, the cursor read-out) are the figure against the anchors; a
// further case hands the view a new report before every paint (two reports in turn), so each paint
// also converts its picture, as the live picture does once per record. Rounds alternate between the
// cases, so a busy moment of the machine meets all; each round repaints for at least the given
// time. Prints the median rates, the slowest and fastest round, the ratios and the CPU time per
// frame of each.
#include <QApplication>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "cyclereport/ccyclereport.h"
#include "cyclereport/xfer_report.h"
#include "imageview/DvDrawObj.h"
#include "imageview/DvImageView.h"
#include "platform/com/cocreate.h"
#include "sim/record.h"
#include "tamsyn/bench/report_stream_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double seconds = 0;
    double cpuSeconds = 0;
    long frames = 0;
    double rate() const { return seconds > 0 ? frames / seconds : 0; }
    double cpuMsPerFrame() const { return frames > 0 ? 1000.0 * cpuSeconds / frames : 0; }
};

// The image view, counting its paints.
class CountingView : public tamsynui::DvImageView {
public:
    long paints = 0;

protected:
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        DvImageView::paintEvent(e);
    }
};

// The anchors: the same picture, already converted to screen pixels, copied into the same
// rectangle; with overlays, also the search region, the symbol outline and the two texts drawn
// straight at every paint, as the view draws them.
class PlainView : public QWidget {
public:
    QImage image;
    QRect target;
    bool overlays = false;
    QRect searchRegion;
    QPoint corners[4];
    QString result, time;
    QFont font;
    long paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter p(this);
        p.drawImage(target.topLeft(), image);
        if (!overlays) return;
        p.setPen(QPen(Qt::green, 2));
        p.drawRect(searchRegion);
        p.setPen(QPen(Qt::green, 6));
        p.drawLine(corners[2], corners[3]);
        p.drawLine(corners[3], corners[0]);
        p.setPen(QPen(Qt::green, 2));
        p.drawLine(corners[0], corners[1]);
        p.drawLine(corners[1], corners[2]);
        p.setFont(font);
        p.setPen(QColor(250, 162, 27));
        p.drawText(target, Qt::AlignCenter, result);
        p.drawText(target.adjusted(0, 0, 0, -4), Qt::AlignHCenter | Qt::AlignBottom, time);
    }
};

nvcom::ComPtr<IDvCycleReport> benchReport() {
    camsim::CycleRecord r = camsim::sampleRecord(camsim::kVerifyNone, 660, 494);
    r.SearchLeft = 100, r.SearchTop = 80, r.SearchRight = 560, r.SearchBottom = 420;
    const int32_t corners[8] = {200, 150, 460, 160, 450, 350, 210, 340};
    std::copy(corners, corners + 8, r.SymbolCorners);
    r.TimeStamp = 1765696205;
    auto* holder = new CCycleReport(false);
    holder->AllocRecord();
    const std::vector<uint8_t> bytes = camsim::encodeStream(r, camsim::WireOptions()).flat();
    MemoryReportReader in(bytes.data(), bytes.size());
    nvcom::ComPtr<IDvCycleReport> report;
    if (ReportRecv(in, holder->Record()) == 0 &&
        SUCCEEDED(CoCreateInstance(CLSID_DvCycleReport, nullptr, CLSCTX_INPROC_SERVER, IDvCycleReport::IID_,
                                   report.putVoid())))
        report->_SetFromData(reinterpret_cast<LONG_PTR>(holder));
    holder->Release();
    return report;
}

bool waitExposed(QWidget* w) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
        QApplication::processEvents();
        if (w->windowHandle() && w->windowHandle()->isExposed()) return true;
    }
    return false;
}

// Repaints w for seconds; before each paint, next() may hand it something new.
template <class W>
Sample round(W* w, double seconds, const std::function<void()>& next = {}) {
    Sample s;
    const long before = w->paints;
    const std::clock_t cpu0 = std::clock();
    const auto t0 = Clock::now();
    const auto until = t0 + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        if (next) next();
        w->repaint();
    }
    s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    s.cpuSeconds = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    s.frames = w->paints - before;
    return s;
}

Sample median(std::vector<Sample> v) {
    std::sort(v.begin(), v.end(), [](const Sample& a, const Sample& b) { return a.rate() < b.rate(); });
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (seconds < 2.0 || rounds < 1) {
        std::fprintf(stderr, "usage: imageview_bench_paint [seconds per round, 2 or more] [rounds]\n");
        return 2;
    }
    reportbench::PrivateMachine machine("imageview_bench_paint");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const std::string module = QCoreApplication::applicationDirPath().toStdString() + "/libtamsyn.so";
    if (FAILED(nvcom::callModuleEntry(module, "DllRegisterServer"))) {
        std::fprintf(stderr, "imageview_bench_paint: cannot load %s\n", module.c_str());
        return 1;
    }
    nvcom::ComPtr<IDvCycleReport> report = benchReport();
    if (!report) {
        std::fprintf(stderr, "imageview_bench_paint: no report\n");
        return 1;
    }

    CountingView view;
    view.resize(660, 494);
    view.setShowAcqTime(true);
    std::vector<nvcom::ComPtr<IDvDrawObj>> objects;
    for (int k = 0; k < 2; ++k) {
        nvcom::ComObject<tamsynui::CDvDrawObj>* o = nullptr;
        if (FAILED(nvcom::makeObject(&o))) return 1;
        objects.push_back(nvcom::ComPtr<IDvDrawObj>::attach(static_cast<IDvDrawObj*>(o)));
        nvcom::ComPtr<IDvDrawHandles> h;
        o->QueryInterface(IDvDrawHandles::IID_, h.putVoid());
        h->MoveRelative(150.0 * k, 60.0 * k);
        view.DrawObjAdd(nvforms::ComRef(objects.back().get()), k == 0 ? "first" : "second");
    }
    view.NewRecord(nvforms::ComRef(report.get()));
    view.show();

    // The plain widget wraps the same bitmap the report's picture holds.
    nvcom::ComPtr<IDvImageReport> imageReport;
    nvcom::ComPtr<IPictureDisp> picture;
    nvcom::OLE_HANDLE bitmap = 0;
    nvcom::DibSectionInfo dib;
    if (FAILED(report->get_ReportImage(imageReport.put())) || FAILED(imageReport->get_Image(picture.put())) ||
        FAILED(picture->get_Handle(&bitmap)) || !nvcom::GetDibSectionInfo(bitmap, &dib)) {
        std::fprintf(stderr, "imageview_bench_paint: the report has no picture\n");
        return 1;
    }
    // The anchors copy the picture the view shows, converted once through the same colour table.
    QImage indexed(dib.bits, dib.width, dib.height, dib.widthBytes, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (UINT i = 0; i < dib.colorCount; ++i) table.push_back(qRgb(dib.colors[i].red, dib.colors[i].green, dib.colors[i].blue));
    indexed.setColorTable(table);
    PlainView plain, plainOverlays;
    for (PlainView* w : {&plain, &plainOverlays}) {
        w->resize(660, 494);
        w->image = indexed.convertToFormat(QImage::Format_RGB32);
        w->target = QRect(0, 0, 660, 494);
        w->searchRegion = QRect(100, 80, 459, 339);
        const QPoint c[4] = {{200, 150}, {460, 160}, {450, 350}, {210, 340}};
        std::copy(c, c + 4, w->corners);
        w->result = QStringLiteral("Sample decode data");
        w->time = QStringLiteral("12/14/2025 7:10:05 AM");
        w->font = QFont(QStringLiteral("Arial"), 19, QFont::Bold);
        w->show();
    }
    plainOverlays.overlays = true;
    if (!waitExposed(&view) || !waitExposed(&plain) || !waitExposed(&plainOverlays)) {
        std::fprintf(stderr, "imageview_bench_paint: the windows were never shown\n");
        return 1;
    }

    // The new-report case: two reports of the same picture size handed in turn.
    nvcom::ComPtr<IDvCycleReport> other = benchReport();
    bool flip = false;
    const auto nextReport = [&] {
        flip = !flip;
        view.NewRecord(nvforms::ComRef(flip ? other.get() : report.get()));
    };
    round(&view, 0.2);  // warm-up: fonts, caches
    round(&plain, 0.2);
    round(&plainOverlays, 0.2);
    std::vector<Sample> viewRounds, plainRounds, overlayRounds, newRounds;
    for (int r = 0; r < rounds; ++r) {
        viewRounds.push_back(round(&view, seconds));
        plainRounds.push_back(round(&plain, seconds));
        overlayRounds.push_back(round(&plainOverlays, seconds));
        newRounds.push_back(round(&view, seconds, nextReport));
    }
    const Sample v = median(viewRounds), p = median(plainRounds), o = median(overlayRounds), n = median(newRounds);
    std::printf("660 x 494 report, %.1f s per round, median of %d rounds (slowest and fastest round in brackets)\n",
                seconds, rounds);
    const auto line = [](const char* what, const Sample& m, const std::vector<Sample>& all) {
        auto [lo, hi] = std::minmax_element(all.begin(), all.end(),
                                            [](const Sample& a, const Sample& b) { return a.rate() < b.rate(); });
        std::printf("%-52s %9.1f frames/s [%.1f, %.1f] %7.3f ms CPU/frame\n", what, m.rate(), lo->rate(), hi->rate(),
                    m.cpuMsPerFrame());
    };
    line("image view (overlays, text, 2 drawing objects)", v, viewRounds);
    line("image view, a new report before every paint", n, newRounds);
    line("blit of the converted picture", p, plainRounds);
    line("blit of the converted picture with overlays", o, overlayRounds);
    if (p.rate() > 0 && o.rate() > 0)
        std::printf("ratio (frames/s): image view / blit %.2f, image view / blit with overlays %.2f; with a new report "
                    "every paint: %.2f and %.2f\n",
                    v.rate() / p.rate(), v.rate() / o.rate(), n.rate() / p.rate(), n.rate() / o.rate());
    return 0;
}
