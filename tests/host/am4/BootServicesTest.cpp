// The platform's post and boot services (their calls recorded in order), the legacy region
// copies, and the platform firmware's own variables.
#include <cstring>

#include "platform/Protocol/BootPlatformServices.h"
#include "tests/host/am4/Am4TestSupport.h"

namespace {

using namespace am4_test;
using host::am4::Am4Description;
using host::am4::DefaultAm4Board;

// Checks what a caller gets from an installed board: a test fills in a description, hands it to
// Install, looks a protocol up by its GUID and compares the answers with the description. Changes
// to the description have to come before Install, as the services answer for the board that was
// installed. Service calls also land in a log outside the tests, which the first test compares as
// a whole. The variable test relies on storage that outlives Install, so it installs twice and
// reads the same variable again.
TEST(Am4BootServices, CallsAreAnsweredAndRecorded) {
  Am4Description board = DefaultAm4Board();
  board.bootServices.postErrorPending = true;
  board.bootServices.postErrorCheckStatus = POST_ERROR_ENTER_SETUP;
  board.bootServices.reporterStatus = EFI_SUCCESS;
  board.bootServices.osLoaderHintValid = true;
  board.bootServices.osLoaderFallback = true;
  Install(board);
  auto *check = Locate<POST_ERROR_PROTOCOL>(gPostErrorProtocolGuid);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->ErrorPending, 1);
  EXPECT_EQ(check->ForceShow, 0);
  EXPECT_EQ(check->Refresh(), EFI_SUCCESS);
  auto *reporter = Locate<POST_ERROR_REPORTER_PROTOCOL>(gPostErrorReporterGuid);
  ASSERT_NE(reporter, nullptr);
  EXPECT_EQ(reporter->HasErrors(check), EFI_SUCCESS);
  // Starts at 9 so that the 0 expected below proves CheckErrors wrote its output.
  UINT8 enter = 9;
  EXPECT_EQ(check->CheckErrors(&enter), POST_ERROR_ENTER_SETUP);
  EXPECT_EQ(enter, 0);
  auto *keys = Locate<POST_KEY_SERVICE_PROTOCOL>(gPostKeyServiceProtocolGuid);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->Poll(keys, 0), EFI_SUCCESS);
  auto *events = Locate<BOOT_EVENT_PROTOCOL>(gBootEventProtocolGuid);
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events->BeforeStartImage(), EFI_SUCCESS);
  EXPECT_EQ(events->AfterStartImage(), EFI_SUCCESS);
  auto *hint = Locate<OS_LOADER_HINT_PROTOCOL>(gOsLoaderHintProtocolGuid);
  ASSERT_NE(hint, nullptr);
  OS_LOADER_HINT_RECORD record;
  ASSERT_EQ(hint->GetRecord(&record), EFI_SUCCESS);
  EXPECT_EQ(record.Valid, 1);
  EXPECT_EQ(std::u16string(record.Folder), u"Microsoft");
  EXPECT_TRUE(hint->WantsFallback());
  EXPECT_EQ(Locate<BOOT_FLOW_LAUNCH_PROTOCOL>(gBootFlowLaunchProtocolGuid), nullptr);  // Not on this board.
  // The whole list is compared, so a missing, extra or reordered call fails. Lookups and plain
  // field reads such as ErrorPending leave no entry.
  const std::vector<std::string> expected = {
      "PostError.Refresh",          "PostErrorReporter.HasErrors", "PostError.CheckErrors",
      "PostKeyService.Poll",        "BootEvent.BeforeStartImage",  "BootEvent.AfterStartImage",
      "OsLoaderHint.GetRecord",     "OsLoaderHint.WantsFallback",
  };
  EXPECT_EQ(host::am4::OutsideCalls(), expected);
}

TEST(Am4BootServices, LegacyRegionCopiesAreAlignedAndBounded) {
  Install();
  auto *copy = Locate<LEGACY_TABLE_COPY_PROTOCOL>(gLegacyTableCopyProtocolGuid);
  ASSERT_NE(copy, nullptr);
  const char rsdp[36] = "RSD PTR ";
  LEGACY_TABLE_COPY_RESULT first{}, second{};
  ASSERT_EQ(copy->Copy(rsdp, 16, sizeof(rsdp), &first), EFI_SUCCESS);
  const char ife[6] = "IFE$";
  // The first copy took 36 bytes; rounded up to a multiple of 16, that puts this one at offset 48.
  ASSERT_EQ(copy->Copy(ife, 16, sizeof(ife), &second), EFI_SUCCESS);
  uint8_t *region = host::am4::LegacyRegion();
  EXPECT_EQ(first.Address, region);
  EXPECT_EQ(first.Size, 36u);
  EXPECT_EQ(static_cast<uint8_t *>(second.Address) - region, 48);  // The next 16-byte boundary.
  EXPECT_EQ(std::memcmp(second.Address, "IFE$", 5), 0);
  EXPECT_EQ(copy->Copy(rsdp, 16, sizeof(rsdp), nullptr), EFI_SUCCESS);
  // Same source and size as the call that just succeeded, so only the alignment can be the cause:
  // 3 is not a power of two.
  EXPECT_EQ(copy->Copy(rsdp, 3, sizeof(rsdp), nullptr), EFI_INVALID_PARAMETER);
  static const std::vector<uint8_t> big(0x20000, 0xAA);
  // 0x20000 bytes is 128 KiB, more than the region has left, so the copy is refused.
  EXPECT_EQ(copy->Copy(big.data(), 16, big.size(), nullptr), EFI_OUT_OF_RESOURCES);

  Am4Description noCsm = DefaultAm4Board();
  noCsm.legacy.csm = false;
  Install(noCsm);
  EXPECT_EQ(Locate<LEGACY_TABLE_COPY_PROTOCOL>(gLegacyTableCopyProtocolGuid), nullptr);
}

TEST(Am4BootServices, PlatformVariablesAreWrittenOnceAndKept) {
  Install();
  EFI_GUID items = {0x0024FD50, 0x3BC1, 0x436C, {0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85}};
  UINT8 data[64] = {};
  UINTN size = sizeof(data);
  ASSERT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"SIBoardItemControl"), &items, nullptr, &size, data), EFI_SUCCESS);
  EXPECT_EQ(size, 29u);
  EXPECT_EQ(data[21], 1);
  // A value the user or an earlier boot left is not replaced by the default.
  data[21] = 0;
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"SIBoardItemControl"), &items,
                             EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                             29, data),
            EFI_SUCCESS);
  Install();
  // The first read cut size from 64 to 29; it must state the buffer's full capacity again before
  // the next read.
  size = sizeof(data);
  ASSERT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"SIBoardItemControl"), &items, nullptr, &size, data), EFI_SUCCESS);
  EXPECT_EQ(data[21], 0);
}

}  // namespace
