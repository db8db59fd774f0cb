// GUID of GUID-defined sections whose data is an LZMA stream in the "alone" layout: five
// property bytes, the 64-bit uncompressed size, then the stream.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define LZMA_CUSTOM_DECOMPRESS_GUID \
  {0xEE4E5898, 0x3914, 0x4259, {0x9D, 0x6E, 0xDC, 0x7B, 0xD7, 0x94, 0x03, 0xCF}}

// GUID-defined sections that carry a CRC-32 of their data in front of the data.
#define EFI_CRC32_GUIDED_SECTION_EXTRACTION_GUID \
  {0xFC1BCDB0, 0x7D31, 0x49AA, {0x93, 0x6A, 0xA4, 0x60, 0x0D, 0x9D, 0xD0, 0x83}}

// Bytes in front of the LZMA stream: properties (5) and uncompressed size (8).
#define LZMA_ALONE_HEADER_SIZE 13

inline EFI_GUID gLzmaCustomDecompressGuid = LZMA_CUSTOM_DECOMPRESS_GUID;
inline EFI_GUID gEfiCrc32GuidedSectionExtractionGuid = EFI_CRC32_GUIDED_SECTION_EXTRACTION_GUID;
