// The photometric camera's part of the command link and of each cycle: "ADC 4 Shh" sets the
// coarse offset (kept among the settings as "ADC 4", so "ADC 4 ?" answers it and "SAVE" keeps it),
// and every cycle renders the calibration standard as the settings light it.
#include "sim/camera_internal.h"
#include "sim/photometric.h"

#include "platform/nocase.h"

namespace camsim {

bool Camera::handlePhotometric(CommandConn& c, const std::string& word, const std::string& rest) {
    {
        std::lock_guard<std::mutex> lk(m_mu);
        if (!m_cfg.photometric) return false;
    }
    if (!nvtext::equalsNoCase(word, "ADC") || isQueryLine(word + " " + rest)) return false;
    const std::optional<int> offset = adcOffsetOfParams(rest);
    const bool ok = offset && hasControl(c);
    if (ok) {
        std::lock_guard<std::mutex> lk(m_mu);
        m_adcOffset = *offset;
        m_cfg.settings["ADC 4"] = nvtext::toUpperAscii(rest.substr(rest.find_last_of(' ') + 1));
    }
    reply(c, "!" + word + (ok ? " OK" : " ERROR"));
    return true;
}

void Camera::renderCycle(CycleRecord& rec) const {
    const PhotometricState s = photometricStateOf(m_cfg.settings, m_adcOffset, m_cfg.lightScale);
    rec.setImage(kPhotoWidth, kPhotoHeight,
                 std::make_shared<const std::vector<uint8_t>>(renderPhotometric(s, m_cfg.texture)));
    rec.Exposure = s.exposure;
    rec.Gain = s.gain;
}

}  // namespace camsim
