// What the tests of the main program's windows share: a case that leaves no window loaded behind
// it and resets the program-wide state it changed.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "forms/form.h"
#include "forms/tests/window_testing.h"
#include "programs/zelkova/base/appstate.h"

namespace zelkovatest {

class WindowsTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (nvforms::Form* f : nvforms::Forms::loaded()) f->Unload();
        windowtest::qtPumpUntil([] { return nvforms::Forms::Count() == 0; }, 5000);
        EXPECT_EQ(nvforms::Forms::Count(), 0);
        zelkova::ReleaseProgramState();
    }
};

}  // namespace zelkovatest
