// What the tests of the output dialogs share: a simulated camera of a given level in focus (the
// I/O tests' camera fixture), the dialogs opened as the program opens them, their grid cells,
// clicks and the format string editor.
#pragma once

#include <QPointer>

#include <string>

#include "forms/core/gridmodel.h"
#include "forms/gridview.h"
#include "forms/labels.h"
#include "forms/tabstrip.h"
#include "programs/zelkova/setup/basicoutput.h"
#include "programs/zelkova/setup/editformatstring.h"
#include "programs/zelkova/setup/frmoutput.h"
#include "programs/zelkova/tests/zelkova_io_testing.h"
#include "testsupport/privatenet.h"

namespace outputtest {

using iotest::Lines;

class OutputTest : public iotest::IoCameraTest {
protected:
    // The output strings dialog opened for a camera of that level (none for level 0).
    QPointer<zelkova::frmOutput> openOutput(int level, bool control = true) {
        if (level > 0) {
            startCamera(level);
            focusCamera(control);
            mark();
        }
        auto* d = nvforms::Forms::get<zelkova::frmOutput>(QStringLiteral("frmOutput"));
        EXPECT_NE(d, nullptr);
        if (d) d->Show();
        return d;
    }
    QPointer<zelkova::BasicOutput> openBasic(int level, bool control = true) {
        if (level > 0) {
            startCamera(level);
            focusCamera(control);
            mark();
        }
        auto* d = nvforms::Forms::get<zelkova::BasicOutput>(QStringLiteral("BasicOutput"));
        EXPECT_NE(d, nullptr);
        if (d) d->Show();
        return d;
    }
    static bool loaded(const char* name) { return nvforms::Forms::find(QString::fromLatin1(name)) != nullptr; }

    static nvforms::GridModel& grid(QWidget* d) { return ctl<nvforms::GridView>(d, "m_grid").model(); }
    static std::string cell(QWidget* d, int row, int col) { return grid(d).TextMatrix(row, col); }
    static bool hasMark(QWidget* d, int row, int col) { return grid(d).cell(row, col).hasPicture(); }
    static unsigned textColor(QWidget* d, int row) { return grid(d).cell(row, 4).foreColor; }
    // A click on a cell, as the grid makes it current first.
    static void clickCell(QWidget* d, int row, int col) {
        auto& view = ctl<nvforms::GridView>(d, "m_grid");
        view.model().setRow(row);
        view.model().setCol(col);
        emit view.Click();
    }
    static void clickTab(QWidget* d, int tab) {
        auto& strip = ctl<nvforms::TabStrip>(d, "m_tabstrip");
        strip.setSelectedItem(strip.Tabs(tab));
    }
    static void clickLabel(QWidget* d, const char* name) { emit ctl<nvforms::Label>(d, name).Click(); }
    static zelkova::EditFormatString& editor(QWidget* d) { return ctl<zelkova::EditFormatString>(d, "m_edformat"); }
    static std::string label(QWidget* d, const char* name) { return ctl<nvforms::Label>(d, name).Caption().toStdString(); }
};

}  // namespace outputtest
