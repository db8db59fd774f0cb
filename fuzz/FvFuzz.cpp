// Fuzz target of the firmware-volume parser: flash-image search, volume headers, file lists,
// section trees with LZMA and nested volumes, the firmware volume 2 protocol's reads, and the
// fvdump listing.
// fuzz-deps: fw_host_fv fw_tool_fvbuild
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"
#include "host/fv/FvImage.h"
#include "host/fv/HostFirmwareVolume.h"
#include "host/fv/HostSectionExtraction.h"
#include "platform/Library/PoolLib.h"
#include "tools/fv/FvDump.h"

namespace {

void ReadEverything(EFI_FIRMWARE_VOLUME2_PROTOCOL *fv) {
  std::vector<uint8_t> key(fv->KeySize, 0);
  for (int files = 0; files < 256; files++) {
    EFI_FV_FILETYPE type = EFI_FV_FILETYPE_ALL;
    EFI_GUID name;
    EFI_FV_FILE_ATTRIBUTES attributes;
    UINTN size;
    if (fv->GetNextFile(fv, key.data(), &type, &name, &attributes, &size) != EFI_SUCCESS) {
      return;
    }
    UINT32 authentication;
    static const EFI_SECTION_TYPE kTypes[] = {
        EFI_SECTION_ALL, EFI_SECTION_RAW, EFI_SECTION_FREEFORM_SUBTYPE_GUID,
        EFI_SECTION_USER_INTERFACE, EFI_SECTION_FIRMWARE_VOLUME_IMAGE};
    for (EFI_SECTION_TYPE sectionType : kTypes) {
      for (UINTN instance = 0; instance < 3; instance++) {
        VOID *buffer = nullptr;
        UINTN bufferSize = 0;
        if (fv->ReadSection(fv, &name, sectionType, instance, &buffer, &bufferSize,
                            &authentication) != EFI_SUCCESS) {
          break;
        }
        FreePool(buffer);
      }
    }
    uint8_t small[8];
    VOID *buffer = small;
    UINTN bufferSize = sizeof(small);
    EFI_FV_FILETYPE foundType;
    (void)fv->ReadFile(fv, &name, &buffer, &bufferSize, &foundType, &attributes, &authentication);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::ostringstream listing;
  (void)tools::fv::DumpImage(data, size, listing);

  host::fv::HostVolume *volume = nullptr;
  if (!EFI_ERROR(host::fv::CreateVolume(data, size, nullptr, &volume))) {
    ReadEverything(host::fv::VolumeFv2(volume));
    host::fv::DestroyVolume(volume);
  }

  // The same bytes as a bare section stream, and its first section through the LZMA
  // extraction protocol when the stream says the section fits (its callers check that).
  std::vector<host::fv::Section> sections;
  (void)host::fv::ParseSections(data, size, 0, &sections);
  if (!sections.empty()) {
    EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL *extraction = host::fv::LzmaSectionExtraction();
    VOID *output = nullptr;
    UINTN outputSize = 0;
    UINT32 authentication;
    if (extraction->ExtractSection(extraction, data, &output, &outputSize, &authentication) ==
        EFI_SUCCESS) {
      FreePool(output);
    }
  }

  // Every pool block handed out was freed, once, and nothing was written out of bounds.
  fuzz::CheckPoolAndReset();
  return 0;
}
