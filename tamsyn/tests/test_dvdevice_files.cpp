// A device sends files to its camera's RAM drive only while this computer controls the camera.
#include <gtest/gtest.h>

#include "platform/com/cocreate.h"
#include "platform/com/errorinfo.h"
#include "platform/com/variant.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/tamsyn_enums.h"
#include "tamsyn/tamsyn_ids.h"
#include "testsupport/testsupport.h"

TEST(DvDeviceFiles, RefusedWithoutControlBeforeLookingAtTheFiles) {
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
    nvcom::ComPtr<IDvDevice> device;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvDevice, &device), S_OK);
    nvcom::Variant missing("/no/such/file.bin");
    EXPECT_EQ(device->FilesSend(RAMDRV_FILES, missing), E_UNEXPECTED);
    nvcom::ErrorDetails d;
    ASSERT_TRUE(nvcom::takeErrorInfo(&d));
    EXPECT_EQ(d.description, "Device object must be connected and in control of the camera before files can be transferred");
    EXPECT_EQ(d.source, "Tamsyn.DvDevice.1");
}
