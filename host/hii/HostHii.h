// The emulated board's HII database: installs the database, string, font, image and config
// routing protocols on a handle of its own, with the built-in simple font already registered.
#pragma once

#include "platform/Protocol/HiiConfigRouting.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/HiiFont.h"
#include "platform/Protocol/HiiImage.h"
#include "platform/Protocol/HiiString.h"

namespace host {

/**
  Starts the HII database on the running core: an empty database holding only the built-in font
  package list, and its protocols installed on a new handle. A second call starts afresh. The
  state is dropped when the core shuts down.

  @retval EFI_SUCCESS  The protocols are installed.
  @retval other        The status of InstallMultipleProtocolInterfaces; the protocols can still be
                       used through the accessors below.
**/
EFI_STATUS StartHiiDatabase();

EFI_HII_DATABASE_PROTOCOL *HiiDatabase();
EFI_HII_STRING_PROTOCOL *HiiString();
EFI_HII_FONT_PROTOCOL *HiiFont();
EFI_HII_IMAGE_PROTOCOL *HiiImage();
EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRouting();

// The HII handle of the built-in font package list.
EFI_HII_HANDLE HiiBuiltInFontHandle();

// The GUID of the built-in font package list.
extern const EFI_GUID kHiiBuiltInFontListGuid;

}  // namespace host
