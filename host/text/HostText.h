// Text services of the emulated board: device-path-to-text and Unicode collation.
#pragma once

#include "platform/Protocol/DevicePathToText.h"
#include "platform/Protocol/UnicodeCollation.h"
#include "platform/Uefi/Uefi.h"

namespace host {

// The interfaces themselves, usable without the protocol database.
EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *DevicePathToTextInterface();
EFI_UNICODE_COLLATION_PROTOCOL *UnicodeCollation2Interface();  // SupportedLanguages "en".
EFI_UNICODE_COLLATION_PROTOCOL *UnicodeCollationInterface();   // SupportedLanguages "eng".

// Installs EFI_DEVICE_PATH_TO_TEXT_PROTOCOL on a new handle (or *Handle when it is non-null).
// Returns the status of the install.
EFI_STATUS InstallDevicePathToText(EFI_HANDLE *Handle);

// Installs EFI_UNICODE_COLLATION2_PROTOCOL and EFI_UNICODE_COLLATION_PROTOCOL on one handle
// (new, or *Handle when it is non-null). When the second install fails the first is removed.
EFI_STATUS InstallUnicodeCollation(EFI_HANDLE *Handle);

}  // namespace host
