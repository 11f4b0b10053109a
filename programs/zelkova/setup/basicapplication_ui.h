// What the application mode dialog's three files share: its name (also the sender of its
// broadcasts) and the turning of texts between the camera, the string table and the controls.
#pragma once

#include <initializer_list>
#include <string>

#include "forms/controls.h"
#include "programs/zelkova/base/strings.h"

namespace zelkova {

inline constexpr const char* kAppWindowName = "BasicApplication";

inline QString stringText(StringId id) { return QString::fromStdString(LoadString(id)); }
inline QString cameraText(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<int>(text.size()));
}
inline std::string controlText(const QString& text) { return text.toLatin1().toStdString(); }

inline void fillList(nvforms::ComboBox* box, std::initializer_list<StringId> ids) {
    box->Clear();
    for (StringId id : ids) box->AddItem(stringText(id));
}

// Selects the first entry of that text; no entry of it leaves the selection.
inline void selectText(nvforms::ComboBox* box, const std::string& text) {
    const QString wanted = cameraText(text);
    for (int i = 0; i < box->ListCount(); ++i) {
        if (box->List(i) == wanted) {
            box->setListIndex(i);
            return;
        }
    }
}

}  // namespace zelkova
