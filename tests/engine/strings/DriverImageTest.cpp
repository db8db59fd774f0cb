// The driver's image as the build makes it: its firmware volume carries the compiled setup data
// and its image the string package, and the engine's start-up finds and indexes both through the
// loaded image and the firmware volume.
#include <gtest/gtest.h>

#include <string>

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/SetupData.h"
#include "host/driver/DriverImage.h"
#include "host/hii/HostHii.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"

namespace {

struct EntryRecord {
  EFI_STATUS strings = EFI_NOT_STARTED;
  EFI_STATUS protocols = EFI_NOT_STARTED;
  EFI_STATUS find = EFI_NOT_STARTED;
  EFI_STATUS index = EFI_NOT_STARTED;
};
EntryRecord sEntry;

// The start of the engine's entry: strings, HII protocols, setup data, screen strings.
EFI_STATUS EFIAPI TestEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = InitializeUefiGlobals(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  sEntry.strings = InstallDriverStrings(ImageHandle);
  sEntry.protocols = LocateHiiProtocols();
  sEntry.find = FindSetupData(ImageHandle);
  if (EFI_ERROR(sEntry.find)) {
    return sEntry.find;
  }
  sEntry.index = IndexSetupData();
  UseEngineScreenStrings();
  return sEntry.index;
}

TEST(DriverImageTest, BuiltImageCarriesStringsAndSetupDataThatTheEntryFindsAndIndexes) {
  ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
  sEntry = EntryRecord{};
  host::driver::DriverImage image;
  ASSERT_EQ(host::driver::LoadDriverImageFromFile(FW_DRIVER_FV, TestEntry, &image),
            EFI_SUCCESS);
  EFI_STATUS status = gBS->StartImage(image.imageHandle, nullptr, nullptr);
  EXPECT_EQ(status, EFI_SUCCESS);
  EXPECT_EQ(sEntry.strings, EFI_SUCCESS);
  EXPECT_EQ(sEntry.protocols, EFI_SUCCESS);
  EXPECT_EQ(sEntry.find, EFI_SUCCESS);
  EXPECT_EQ(sEntry.index, EFI_SUCCESS);

  // The strings: every language of the package, through the engine's own handle.
  ASSERT_NE(gHiiHandle, nullptr);
  CHAR16 *text = GetHiiString(ENGINE_HII_HANDLE, 40, u"ko-KR");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"저장 후 설정 종료");
  FreePool(text);

  // The setup data: indexed from the section in the driver's firmware file, the screen strings
  // pointed at the driver's title and version lines, the root page readable.
  ASSERT_NE(gScreenStrings, nullptr);
  EXPECT_EQ(gScreenStrings->TitleStringId, 3);
  EXPECT_EQ(gScreenStrings->FooterStringId, 4);
  const PAGE_INFO *root = nullptr;
  ASSERT_EQ(GetPageInfo(0, &root), EFI_SUCCESS);
  EXPECT_EQ(root->ControlCount, 0u);
  EXPECT_FALSE(IsModalPage(0));

  ResetSetupDataState();
  ResetEngineState();
  ResetHiiStringState();
  host::driver::UnloadDriverImage(&image);
}

}  // namespace
