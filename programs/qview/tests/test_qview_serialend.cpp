// The ends of a serial camera's upload: the simulated camera on a pseudo-terminal of its own, and
// between it and the viewer a line of the test's own (testsupport/lineproxy.h) offered as COM27,
// slowed to 19,200 baud where the test needs a long transfer. What a stop signal, a second one,
// Cancel and a transfer the camera cuts leave on disk, in the window and on the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "forms/core/manualclock.h"
#include "forms/testing/userinput.h"
#include "platform/serial/portnames.h"
#include "programs/qview/dialogs.h"
#include "programs/qview/tests/qview_testing.h"
#include "sim/camsim.h"
#include "testsupport/lineproxy.h"
#include "testsupport/capturedstderr.h"
#include "testsupport/privatenet.h"
#include "testsupport/testsupport.h"

namespace {

using namespace qviewtest;

constexpr int kSerialWidth = 64, kSerialHeight = 48;
constexpr int kSerialPort = 27;
constexpr const char* kSerialCamera = "COM27:";
constexpr int kBytesPerSecondAt19200 = 1920;
constexpr int kTransferBudgetMs = 120000;  // a paced transfer on a loaded machine

// A serial camera behind the test's own line, its part queue holding `records` records.
struct SerialCamera {
    testsupport::TempDir dir;
    std::unique_ptr<camsim::Camera> cam;
    std::unique_ptr<serialtest::LineProxy> line;
    std::vector<camsim::CycleRecord> queue;

    bool start(int records) {
        camsim::CameraConfig cfg;
        cfg.commandPort = cfg.reportPort = cfg.imagePort = -1;
        cfg.udp = false;
        cfg.announceIntervalMs = 0;
        cfg.serialPath = dir.file("ttyCAM");
        cfg.serialCreatePty = true;
        switchPartQueueOn(cfg);
        cam = std::make_unique<camsim::Camera>(cfg);
        if (!cam->start()) return false;
        line = std::make_unique<serialtest::LineProxy>(cam->serialDevice());
        if (!line->ok() || !nvserial::RegisterPort(line->pcDevice(), kSerialPort)) return false;
        queue = camsim::samplePartQueue(records, camsim::kVerifyNone, kSerialWidth, kSerialHeight);
        cam->setPartQueue(queue);
        return true;
    }
    // Where each record ends in the part queue's transfer (the request asks for image code 27).
    std::vector<size_t> recordEnds() const {
        std::vector<uint8_t> file;
        std::vector<size_t> ends;
        for (const camsim::CycleRecord& r : queue) {
            camsim::appendSerialRecord(file, r, camsim::WireOptions{}, 27);
            ends.push_back(file.size());
        }
        return ends;
    }
    // The transfer's packets the viewer has taken so far (its acknowledgements on the line).
    size_t packetsTaken() const {
        const std::string answers = line->passed(serialtest::LineProxy::ToCamera);
        const size_t request = answers.find("PARTQREQ 27");
        if (request == std::string::npos) return 0;
        return size_t(std::count(answers.begin() + long(request), answers.end(), '\x06'));
    }
    // Whether the camera took "RELEASE" after the upload's request.
    bool releasedAfterTheRequest() const {
        const std::vector<std::string> log = cam->commandLog();
        const auto request = std::find(log.begin(), log.end(), "PARTQREQ 27");
        return request != log.end() && std::find(request, log.end(), "RELEASE") != log.end();
    }
};

std::vector<std::string> serialFiles(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "COM27_%09d.tif", i);
        out.emplace_back(name);
    }
    return out;
}

std::vector<std::string> serialImagesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".tif") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}


void clickSerialCancel() {
    auto* dlg = dynamic_cast<cvqview::dlgUpload*>(nvforms::Forms::find(QString::fromLatin1(cvqview::kUploadFormName)));
    ASSERT_TRUE(dlg && dlg->isVisible());
    nvforms::testing::QueueClick(dlg->control<nvforms::CommandButton>(QStringLiteral("btnCancel")));
}

LONG recordsShown(const Viewer& v) {
    LONG n = -1;
    if (v->reports()) v->reports()->get_Count(&n);
    return n;
}

// A stop signal early in a long upload over a 19,200-baud line: the program waits for the records
// however far its clock goes (the line's own bounds watch the camera), keeps every one on disk,
// gives the camera back and ends.
TEST(ViewerSerialEnd, AStopSignalLetsASlowSerialUploadBringEveryRecord) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ASSERT_TRUE(storeSaveAsTif(true));
    SerialCamera serial;
    ASSERT_TRUE(serial.start(12));
    serial.line->setPace(kBytesPerSecondAt19200);
    testsupport::TempDir home;
    const OwnHome ownHome(home.path());
    nvforms::ManualClock clock;
    Viewer v(&clock);
    v.choose(kSerialCamera);
    ASSERT_EQ(v.gaugeTip(), "12/100 Records");
    v.press("Upload");
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return serial.packetsTaken() >= 2; }, kBudgetMs));
    v->CloseFromOutside();  // as a stop signal closes it
    for (int s = 0; s < 60; ++s) {
        clock.advance(1000);
        windowtest::qtPumpUntil([&] { return false; }, 5);
    }
    ASSERT_TRUE(v->uploading()) << "a minute on the window's clock stops nothing";
    EXPECT_TRUE(windowtest::qtPumpUntil(
        [&] {
            if (!v.closed()) clock.advance(1);
            return v.closed();
        },
        kTransferBudgetMs));
    EXPECT_EQ(serialImagesIn(home.path()), serialFiles(1, 12));
    EXPECT_EQ(serial.cam->partQueueSize(), 0u);
    EXPECT_TRUE(serial.releasedAfterTheRequest());
    EXPECT_TRUE(v.prompts().asked().empty());
}

// The camera's transfer ends inside record 3: by a second stop signal, by Cancel, or by the camera
// itself, which stops sending (the line's own bounds end the receive). Records 1 and 2 came whole:
// they are kept (on disk when the program ends, in the window otherwise) and told, and the camera,
// whose serial line still works, is given back.
TEST(ViewerSerialEnd, ATransferCutInsideARecordKeepsTheRecordsThatCameWholeAndReleasesTheCamera) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ASSERT_TRUE(storeSaveAsTif(true));
    enum class Cut { SecondSignal, Cancel, CameraStops };
    const struct {
        const char* what;
        Cut cut;
    } cases[] = {{"a second stop signal", Cut::SecondSignal}, {"Cancel", Cut::Cancel}, {"the camera stops", Cut::CameraStops}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SerialCamera serial;
        ASSERT_TRUE(serial.start(5));
        const std::vector<size_t> ends = serial.recordEnds();
        const int cutBlock = int((ends[1] + 127) / 128) + 1;  // the first block of record 3 alone
        ASSERT_LT(size_t(cutBlock - 1) * 128, ends[2]);
        camsim::Fault cut;
        cut.kind = c.cut == Cut::CameraStops ? camsim::FaultKind::CloseLink : camsim::FaultKind::StallMidRecord;
        cut.block = cutBlock;
        cut.stallMs = 8000;  // longer than the test takes to act, shorter than the line's own bound
        serial.cam->setFault(camsim::Link::Serial, cut);
        testsupport::TempDir home;
        const OwnHome ownHome(home.path());
        testsupport::CapturedStderr err(home.file("stderr.txt"));
        Viewer v;
        v.choose(kSerialCamera);
        if (c.cut == Cut::Cancel)
            v.prompts().expectMessage(nvforms::vbOK).title("Upload Stopped")
                .text("PartQueue upload cancelled: 2 of 5 records from COM27: received; the remaining 3 were cleared "
                      "on the camera with the request.");
        if (c.cut == Cut::CameraStops)
            v.prompts().expectMessage(nvforms::vbOK).title("Upload Error")
                .text("PartQueue upload interrupted: 2 of 5 records received. The other 3 are lost: the camera "
                      "cleared them with the request.");
        v.press("Upload");
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return serial.packetsTaken() >= size_t(cutBlock - 1); }, kBudgetMs));
        if (c.cut == Cut::SecondSignal) {
            v->CloseFromOutside();
            v->CloseFromOutside();
        } else if (c.cut == Cut::Cancel) {
            clickSerialCancel();
        }
        const bool ended = windowtest::qtPumpUntil(
            [&] { return c.cut == Cut::SecondSignal ? v.closed() : !v->uploading(); }, kTransferBudgetMs);
        const std::string told = err.take();
        ASSERT_TRUE(ended) << told;
        if (c.cut == Cut::SecondSignal) {
            EXPECT_EQ(serialImagesIn(home.path()), serialFiles(1, 2)) << told;
            EXPECT_NE(told.find("PartQueue upload stopped as the program was ended: 2 of 5 records from COM27: "
                                "received; the remaining 3 were cleared on the camera with the request."),
                      std::string::npos)
                << told;
        } else {
            EXPECT_EQ(recordsShown(v), 2);
            v.prompts().checkAllAsked();
        }
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return serial.releasedAfterTheRequest(); }, kBudgetMs))
            << "the camera is given back over its line";
        EXPECT_EQ(serial.cam->partQueueSize(), 0u);
        serial.cam->clearFault(camsim::Link::Serial);
    }
}

}  // namespace
