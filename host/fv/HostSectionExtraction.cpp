// GUIDed section extraction of LZMA-compressed sections over the LZMA SDK's decoder.
#include "host/fv/HostSectionExtraction.h"

#include <cstring>
#include <vector>

#include "host/fv/FvImage.h"
#include "platform/Guid/LzmaDecompress.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Pi/PiFirmwareFile.h"

namespace host::fv {

namespace {

// Unpacks a GUID-defined firmware section whose payload is LZMA data and hands the result back in
// a pool buffer. The section's size, type, GUID and data offset are checked in that order before
// the decoder runs, and the outputs are written only after decoding and allocation have both
// succeeded. One static protocol instance carries this function, both for direct use and for
// publication in the protocol database.
EFI_STATUS EFIAPI ExtractLzmaSection(CONST EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL *This,
                                     CONST VOID *InputSection, VOID **OutputBuffer,
                                     UINTN *OutputSize, UINT32 *AuthenticationStatus) {
  if (This == nullptr || InputSection == nullptr || OutputBuffer == nullptr ||
      OutputSize == nullptr || AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const uint8_t *section = static_cast<const uint8_t *>(InputSection);
  // The caller has checked that the section, as its header sizes it, lies in its buffer.
  size_t total = FfsReadSize24(section);
  size_t header = sizeof(EFI_COMMON_SECTION_HEADER);
  // This size value marks a long section: the real size is the 32-bit field at offset 4, and the
  // GUID moves from offset 4 to 8.
  if (total == EFI_SECTION_SIZE_IN_HEADER2) {
    uint32_t extended;
    std::memcpy(&extended, section + 4, sizeof(extended));
    total = extended;
    header = sizeof(EFI_COMMON_SECTION_HEADER2);
  }
  // The last 4 bytes are the data offset and attributes, so the minimum is 4 + 16 + 4 = 24 bytes,
  // or 28 with the long header.
  size_t fixed = header + sizeof(EFI_GUID) + 4;
  if (section[3] != EFI_SECTION_GUID_DEFINED || total < fixed) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_GUID guid;
  std::memcpy(&guid, section + header, sizeof(guid));
  if (!(guid == gLzmaCustomDecompressGuid)) {
    return EFI_INVALID_PARAMETER;
  }
  uint16_t dataOffset;
  std::memcpy(&dataOffset, section + header + sizeof(EFI_GUID), sizeof(dataOffset));
  // The offset counts from the section's start, so a value below the fixed part would feed header
  // bytes to the decoder, and one above total would make the subtraction below wrap.
  if (dataOffset < fixed || dataOffset > total) {
    return EFI_VOLUME_CORRUPTED;
  }
  std::vector<uint8_t> decoded;
  EFI_STATUS status = LzmaDecodeAlone(section + dataOffset, total - dataOffset, &decoded);
  if (EFI_ERROR(status)) {
    return status;
  }
  VOID *output = AllocatePool(decoded.size());
  if (output == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!decoded.empty()) {
    std::memcpy(output, decoded.data(), decoded.size());
  }
  *OutputBuffer = output;
  *OutputSize = decoded.size();
  *AuthenticationStatus = 0;
  return EFI_SUCCESS;
}

EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL sLzmaExtraction = {ExtractLzmaSection};

}  // namespace

EFI_GUIDED_SECTION_EXTRACTION_PROTOCOL *LzmaSectionExtraction() { return &sLzmaExtraction; }

EFI_STATUS InstallLzmaSectionExtraction(EFI_HANDLE *Handle) {
  if (Handle == nullptr || gBS == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The protocol GUID equals the section's own GUID, which lets a consumer find the extractor by
  // the GUID it reads in a section.
  return gBS->InstallProtocolInterface(Handle, &gLzmaCustomDecompressGuid, EFI_NATIVE_INTERFACE,
                                       &sLzmaExtraction);
}

}  // namespace host::fv
