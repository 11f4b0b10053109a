// What the Symbology window's tests share: a simulated network camera of a firmware level in a
// network of the test's own, the coordinator's focus on it, control taken through a command
// connection of the test's, the window opened as the program's one instance, the broadcasts of
// the process seen by a probe, a stepped clock and scripted prompts.
#pragma once

#include <gtest/gtest.h>

#include <QListWidget>

#include <string>
#include <vector>

#include "forms/controls.h"
#include "forms/form.h"
#include "forms/tests/window_testing.h"
#include "kit/connection.h"
#include "kit/eventadaptor.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/tests/setupdialog_testing.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "programs/zelkova/verification/selectlist.h"
#include "programs/zelkova/verification/symbology.h"
#include "sim/camera.h"
#include "testsupport/privatenet.h"

namespace symbologytest {

class SymbologyTest : public zelkovatest::SetupDialogTest<zelkova::Symbology> {
public:
    SymbologyTest() : SetupDialogTest("SYMCAM", "Symbology") {}

    // The window as the program shows it, once its first read is over (its verification broadcast).
    zelkova::Symbology& open() {
        m_window = nvforms::Forms::get<zelkova::Symbology>(QStringLiteral("Symbology"));
        EXPECT_NE(m_window, nullptr);
        m_window->Show();
        EXPECT_TRUE(waitForRead(0));
        return *m_window;
    }
    // True once the window told the result of another read than the first `before`.
    bool waitForRead(size_t before) {
        return windowtest::qtPumpUntil([&] { return readsSeen() > before; }, zelkovatest::kBudgetMs);
    }
    size_t readsSeen() const {
        size_t n = 0;
        for (const std::string& b : m_broadcasts) n += b == "VERIFICATION_ON" || b == "VERIFICATION_OFF";
        return n;
    }

    // The user selects (or clears) entry i of the symbology list.
    void pickBarcode(int i, bool on = true) {
        QListWidget* list = child<zelkova::SelectList>("Barcodes")->findChild<QListWidget*>();
        list->item(i)->setSelected(on);
    }
    void pressApply() { child<nvforms::CommandButton>("Apply")->press(); }
};

}  // namespace symbologytest
