// The text services are found by GUID once installed, as product code finds them.
#include <gtest/gtest.h>

#include <string>

#include "host/text/HostText.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"

namespace {

// Installs both text services through the host helpers, then looks each one up through the boot
// services and calls it, so a wrong GUID or interface pointer shows up as a failure. The ASSERT
// checks come first because the later lines use the pointers they guard.
TEST(HostTextInstall, ServicesAreFoundByGuid) {
  EFI_HANDLE TextHandle = nullptr;
  EFI_HANDLE CollationHandle = nullptr;
  ASSERT_EQ(host::InstallDevicePathToText(&TextHandle), EFI_SUCCESS);
  ASSERT_EQ(host::InstallUnicodeCollation(&CollationHandle), EFI_SUCCESS);

  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *ToText = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, nullptr, reinterpret_cast<VOID **>(&ToText)),
            EFI_SUCCESS);
  // A PCI node of 6 bytes, function 2 before device 0x1F, followed by the end node.
  const UINT8 Path[] = {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 2, 0x1F, 0x7F, 0xFF, 4, 0};
  CHAR16 *Text = ToText->ConvertDevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path), FALSE,
                                                 FALSE);
  ASSERT_NE(Text, nullptr);
  EXPECT_EQ(std::u16string(Text), u"Pci(0x1F,0x2)");
  FreePoolAndClear(&Text);

  // One install call has to publish both collation protocols. They share an interface type, so the
  // language code tells them apart: "en" for the newer one, "eng" for the older.
  EFI_UNICODE_COLLATION_PROTOCOL *Collation2 = nullptr;
  EFI_UNICODE_COLLATION_PROTOCOL *Collation = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Collation2)),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->LocateProtocol(&gEfiUnicodeCollationProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Collation)),
            EFI_SUCCESS);
  EXPECT_STREQ(Collation2->SupportedLanguages, "en");
  EXPECT_STREQ(Collation->SupportedLanguages, "eng");
  std::u16string Name = u"Boot000A";
  // The upper-case A of 000A must fall into the lower-case range a-f, so the match has to ignore
  // case inside sets too.
  std::u16string Pattern = u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";
  EXPECT_TRUE(Collation2->MetaiMatch(Collation2, Name.data(), Pattern.data()));
}

}  // namespace
