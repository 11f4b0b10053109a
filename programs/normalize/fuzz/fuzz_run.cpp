// Whole normalization runs over scripted images and replies: the input's first bytes choose the
// run (lighting hardware, option, lights and their order, the search limit), then each command's
// reply and each image's statistics come from the bytes that follow (a byte 0xFF refuses the
// command, 0xFE closes the window while it waits; an image is its dark mean, light mean and
// spread). Whatever the camera does, the run ends, every command it sends is one the camera
// knows with its values in their ranges, and what it stores and shows are those values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "forms/core/runtimeerror.h"
#include "programs/normalize/normalizecore.h"
#include "programs/normalize/normalizelogic.h"
#include "testsupport/fuzzsupport.h"

namespace {

using fuzzsupport::check;

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The input as a stream; past its end, bytes that refuse nothing and make a plain image.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0x80; }
    std::int16_t word() { return static_cast<std::int16_t>(next() | next() << 8); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// "PHOTOEX MANUAL e g 30 10030 150 410" with the exposure and gain in the camera's ranges.
void checkPhotometry(const std::string& cmd) {
    long exposure = -1, gain = -1;
    char tail[64] = {};
    check(std::sscanf(cmd.c_str(), "PHOTOEX MANUAL %ld %ld %63[ 0-9]", &exposure, &gain, tail) == 3);
    check(std::string(tail) == "30 10030 150 410");
    check(exposure >= 30 && exposure <= 20000);
    check(gain >= 0 && gain <= 1023);
}

void checkCommandLine(const std::string& cmd) {
    check(!cmd.empty());
    for (unsigned char c : cmd) check(c >= 0x20 && c < 0x7F);
}

void checkCommand(const std::string& cmd) {
    checkCommandLine(cmd);
    if (startsWith(cmd, "PHOTOEX")) return checkPhotometry(cmd);
    if (startsWith(cmd, "ADC 4 ")) {
        check(cmd.size() == 9 && (cmd[6] == '0' || cmd[6] == '1'));
        return;
    }
    check(cmd == "CONTROL" || cmd == "TRIG T" || cmd == "VT 2" || cmd == "CONTRAST_REPORT REFLECTANCE_CALIBRATED" ||
          startsWith(cmd, "CONTRASTCAL ") || startsWith(cmd, "XLIGHTCONTRASTCAL "));
}

// A stored value "code exposure gain" after the command word (and the light's name).
void checkStored(const std::string& values) {
    char code[8] = {};
    long exposure = -1, gain = -1;
    check(std::sscanf(values.c_str(), "%7s %ld %ld", code, &exposure, &gain) == 3);
    check(exposure >= 30 && exposure <= 20000 && gain >= 0 && gain <= 1023);
}

class FuzzCamera final : public normalize::CameraPort, public normalize::RunView {
public:
    explicit FuzzCamera(Bytes& in) : m_in(in) {}

    void Send(const std::string& cmd) override {
        checkCommand(cmd);
        if (startsWith(cmd, "CONTRASTCAL ")) checkStored(cmd.substr(12));
        if (startsWith(cmd, "XLIGHTCONTRASTCAL ")) checkStored(cmd.substr(cmd.find(' ', 18) + 1));
        reply();
    }
    normalize::ImageStats TriggerImage() override {
        Send("VT 2");
        check(++m_images < 100000);
        const double dark = m_in.next() / 4.0;
        const double light = m_in.next() + m_in.next() / 256.0;
        const double spread = m_in.next() / 8.0;
        return {dark, light, spread};
    }
    void SwitchLight(const std::string& state, int light) override {
        check(state == "ON" || state == "OFF");
        for (int type : {0, 1, 10})
            if (const auto cmd = normalize::LightSwitchCommand(type, state, light)) checkCommandLine(*cmd);
        reply();
    }
    void Pause(int ms) override {
        check(ms > 0);
        m_now += ms;
    }
    std::int64_t NowMs() override { return m_now; }

    void ShowStep(const std::string& text) override { check(!text.empty()); }
    void ShowSettings(long, long exposure, long gain) override {
        check(exposure >= 30 && exposure <= 20000 && gain >= 0 && gain <= 1023);
    }
    void SetButtonGreen(bool) override {}
    void SetFrameEnabled(bool) override {}
    void SetNormalizeEnabled(bool) override {}
    void Message(const std::string& text, int, const std::string&) override { check(!text.empty()); }
    void ReportError(const std::string& procName, long, const std::string&) override { check(!procName.empty()); }
    void WriteLog(const std::string& line) override { check(line.find('\n') == std::string::npos); }
    bool Continuous() override { return false; }
    void ArmContinuous() override {}

private:
    void reply() {
        const uint8_t b = m_in.next();
        if (b == 0xFF) nvforms::Raise(nvforms::kErrAppDefined, "camera", "command error");
        if (b == 0xFE) throw normalize::ClosingAbort{};
    }
    Bytes& m_in;
    std::int64_t m_now = 0;
    int m_images = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    normalize::RunSettings settings;
    static const int kHardware[] = {0, 1, 10, 2};
    settings.hardware = kHardware[in.next() % 4];
    settings.optionIndex = in.next() % 4 - 1;
    settings.lightSelected = in.next() % 12 - 1;
    settings.lightsEnabled = in.word();
    for (auto& light : settings.lightOrder) light = static_cast<std::int16_t>(in.next() % 12 - 1);
    settings.logResults = in.next() & 1;
    const int limit = 1 + in.next() % 24;

    FuzzCamera camera(in);
    normalize::NormalizeCore core(camera, camera);
    core.setSearchImageLimit(limit);
    core.Run(settings);
    check(!core.running());
    for (const normalize::LightResult& r : core.results()) {
        check(r.light >= 0 && r.light <= 9);
        checkStored(r.coarseOffset + " " + r.exposure + " " + r.gain);
    }
    // A second run on what the first left behind starts clean.
    core.Run(settings);
    check(!core.running());
    return 0;
}
