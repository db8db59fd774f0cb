// The board's GUIDed section extraction for LZMA-compressed sections, as a platform installs it
// for drivers that walk images themselves.
#pragma once

#include "platform/Protocol/GuidedSectionExtraction.h"
#include "platform/Uefi/Uefi.h"

namespace host::fv {

// The board's one LZMA extraction instance.
EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL *LzmaSectionExtraction();

/**
  Installs the LZMA extraction instance under LZMA_CUSTOM_DECOMPRESS_GUID on *Handle (a new
  handle when null).

  @retval EFI_SUCCESS  Installed.
  @retval other        The protocol database's status.
**/
[[nodiscard]] EFI_STATUS InstallLzmaSectionExtraction(EFI_HANDLE *Handle);

}  // namespace host::fv
