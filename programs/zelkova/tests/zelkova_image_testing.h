// What the main window's image tests share: the program started with a simulated network camera in
// focus, records pushed by the camera and waited for, and the status bar's fields read back.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <string>

#include "forms/labels.h"
#include "imageview/DvImageView.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/controls/zkstatusbar.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "sim/camera.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvCycleReportCollection.h"
#include "tamsyn/IDvReportConnection.h"

namespace zelkovatest {

inline camsim::CameraConfig imageCamera() {
    camsim::CameraConfig cfg;
    cfg.address = "127.0.0.2";
    cfg.name = "CAM-A";
    cfg.announceIntervalMs = 0;
    return cfg;
}

// The program with the camera in focus and its image connection up, sending every record pushed
// (the link's own rate limit of two a second lifted, as a test pushes faster).
inline void focusImageCamera(Program& program, camsim::Camera& cam) {
    zelkova::BasicInterface& main = program.main();
    _ImageConnection* iconn = main.imageConnection();
    ASSERT_TRUE(iconn);
    ASSERT_EQ(main.coordinator()->DeviceFocusSet(nvcom::Bstr("127.0.0.2"), nvcom::Bstr(""), nvcom::Bstr("")), S_OK);
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] {
            VARIANT_BOOL v = VARIANT_FALSE;
            return SUCCEEDED(iconn->get_IsConnected(&v)) && v != VARIANT_FALSE;
        },
        kBudgetMs));
    nvcom::ComPtr<IDvImageConnection> images;
    ASSERT_EQ(iconn->get_ImageConnection(images.put()), S_OK);
    ASSERT_TRUE(images);
    ASSERT_EQ(images->put_MaxRate(0), S_OK);
    // The link asks for its rate once as it opens and once for this change.
    const auto rateRequests = [&cam] {
        int n = 0;
        for (const camsim::ControlLogEntry& e : cam.controlLog())
            n += e.link == camsim::Link::Image && e.record.code == camsim::REPREQ_MAX_RATE;
        return n;
    };
    ASSERT_TRUE(cam.waitFor([&] { return rateRequests() >= 2 && cam.streamState(camsim::Link::Image).maxRate == 0; },
                            kBudgetMs));
}

// Whether any pixel of the picture has that colour.
inline bool hasColour(const QImage& img, QColor c) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == c) return true;
    return false;
}

inline tamsynui::DvImageView* imageView(Program& program) {
    return program.main().findChild<tamsynui::DvImageView*>(QStringLiteral("ImageCtl"));
}

// The newest record's cycle count on the main window's view (-1 when none).
inline long newestCycle(Program& program) {
    nvcom::ComPtr<IDvCycleReportCollection> records;
    const nvforms::ComRef all = imageView(program)->Records();
    if (all) all->QueryInterface(IDvCycleReportCollection::IID_, records.putVoid());
    LONG count = 0;
    if (!records || FAILED(records->get_Count(&count)) || count < 1) return -1;
    nvcom::ComPtr<IDvCycleReport> rec;
    if (FAILED(records->get_Item(nvcom::Variant(LONG{1}), rec.put())) || !rec) return -1;
    LONG cycle = -1;
    rec->get_CountCycle(&cycle);
    return cycle;
}

// Sends the record on every stream of the camera and waits until the window has shown it (each
// record a test pushes carries a cycle count of its own).
inline bool pushAndWait(Program& program, camsim::Camera& cam, const camsim::CycleRecord& rec) {
    cam.pushRecord(rec);
    return windowtest::qtPumpUntil([&] { return newestCycle(program) == rec.CountCycle; }, kBudgetMs);
}

inline nvforms::Label* statusField(Program& program, const char* name) {
    return program.main().findChild<nvforms::Label*>(QString::fromLatin1(name));
}
inline std::string fieldText(Program& program, const char* name) {
    return statusField(program, name)->Caption().toStdString();
}

}  // namespace zelkovatest
