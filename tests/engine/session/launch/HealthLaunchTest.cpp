// A boot option on a device that needs a repair: the launch's first load fails, the device's
// health check repairs it, and the second load starts the option; a device that stays
// unhealthy starts nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/launch/BootLaunch.h"
#include "engine/EngineState.h"
#include "engine/session/DriverHealth.h"
#include "host/bootdev/BootDevices.h"
#include "host/core/HostCore.h"
#include "host/drivers/HealthDriver.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"

namespace {

using host::drivers::HealthDriver;
using Runs = std::vector<std::string>;

// Drives LaunchBootOption over an emulated driver whose health table each test fills in before the
// launch. The fixture ties the repair to the boot: the repair hook registers the loader on the
// controller, so a recorded run proves that a repair came first. BootPath gives the option's
// device path, and the tests then read two records, the driver's repairs and the applications run.
const std::vector<uint8_t> kLoader = {'M', 'Z', 0x90, 0, 'h', 'e', 'a', 'l', 't', 'h'};

class HealthLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineState();
    gImageHandle = host::CoreImageHandle();
    // The form browser the check asks for.
    const EFI_GUID Browser = {0xB9D4C360, 0xBCFB, 0x4F9B, {0x92, 0x98, 0x53, 0xC1, 0x36, 0x98, 0x22, 0x58}};
    // Only the protocol's presence matters here: the interface is the address of a one-byte
    // member, with no functions behind it.
    ASSERT_EQ(gBS->InstallProtocolInterface(&mBrowserHandle, const_cast<EFI_GUID *>(&Browser), EFI_NATIVE_INTERFACE,
                                            &mBrowser),
              EFI_SUCCESS);
    host::drivers::HealthDriverOptions Options;
    Options.healthOnController = true;
    mDriver = std::make_unique<HealthDriver>(Options);
    ASSERT_EQ(mDriver->Start(), EFI_SUCCESS);
    mDevice = mDriver->AddController(0);
    ASSERT_NE(mDevice, nullptr);
    // The loader is there only once the device is repaired.
    mDriver->onRepair = [this](EFI_HANDLE Controller, EFI_HANDLE) {
      EXPECT_EQ(host::bootdev::RegisterBootApplication(Controller, "repaired-disk", kLoader), EFI_SUCCESS);
    };
  }
  void TearDown() override {
    mDriver.reset();
    ResetBootLaunchState();
    ResetEngineState();
  }

  // The device's path followed by the removable-media loader's file path.
  std::vector<uint8_t> BootPath() {
    // Drops the 4-byte end node of the controller's path so that the file node can follow it. For
    // the 21 characters of the file name the node length is 4 + 22 * 2 = 48, terminator included.
    // The high length byte is written as 0, so a name that takes the node past 255 bytes would
    // need both bytes computed.
    std::vector<uint8_t> Path = mDriver->ControllerPath(mDevice);
    Path.resize(Path.size() - 4);
    std::u16string File = u"\\EFI\\BOOT\\BOOTX64.EFI";
    UINT16 Length = static_cast<UINT16>(4 + (File.size() + 1) * 2);
    Path.insert(Path.end(), {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, static_cast<uint8_t>(Length), 0});
    for (char16_t C : File) Path.insert(Path.end(), {static_cast<uint8_t>(C), static_cast<uint8_t>(C >> 8)});
    Path.insert(Path.end(), {0, 0, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    return Path;
  }

  std::unique_ptr<HealthDriver> mDriver;
  EFI_HANDLE mDevice = nullptr;
  EFI_HANDLE mBrowserHandle = nullptr;
  UINT8 mBrowser = 0;
};

TEST_F(HealthLaunchTest, ADeviceThatNeedsARepairIsRepairedAndThenBoots) {
  // The key pairs the controller with a null child handle, so the state belongs to the controller
  // itself.
  mDriver->health[{mDevice, nullptr}].status = EfiDriverHealthStatusRepairRequired;
  std::vector<uint8_t> Path = BootPath();
  EXPECT_EQ(LaunchBootOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), nullptr, 0, TRUE),
            EFI_SUCCESS);
  ASSERT_EQ(mDriver->repairs.size(), 1u);
  EXPECT_EQ(mDriver->repairs[0].first, mDevice);
  EXPECT_EQ(host::bootdev::BootApplicationRuns(), Runs{"repaired-disk"});
}

TEST_F(HealthLaunchTest, ADeviceThatStaysUnhealthyStartsNothing) {
  host::drivers::HealthEntry &Entry = mDriver->health[{mDevice, nullptr}];
  Entry.status = EfiDriverHealthStatusRepairRequired;
  Entry.afterRepair = EfiDriverHealthStatusFailed;
  // Without the hook no loader is registered. The repair is still tried, but exactly once: a
  // device that stays failed must not be repaired in a loop.
  mDriver->onRepair = nullptr;
  std::vector<uint8_t> Path = BootPath();
  EXPECT_TRUE(EFI_ERROR(LaunchBootOption(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), nullptr, 0,
                                         TRUE)));
  EXPECT_EQ(mDriver->repairs.size(), 1u);
  EXPECT_TRUE(host::bootdev::BootApplicationRuns().empty());
}

}  // namespace
