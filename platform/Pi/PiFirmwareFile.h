// Firmware file system (FFS) layout of the UEFI Platform Initialization specification: file
// headers (normal and large), file types, attributes, states and integrity checks, and the
// section headers that make up a file's contents.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

typedef UINT8 EFI_FV_FILETYPE;
typedef UINT8 EFI_FFS_FILE_ATTRIBUTES;
typedef UINT8 EFI_FFS_FILE_STATE;
typedef UINT8 EFI_SECTION_TYPE;

// File types.
#define EFI_FV_FILETYPE_ALL 0x00
#define EFI_FV_FILETYPE_RAW 0x01
#define EFI_FV_FILETYPE_FREEFORM 0x02
#define EFI_FV_FILETYPE_SECURITY_CORE 0x03
#define EFI_FV_FILETYPE_PEI_CORE 0x04
#define EFI_FV_FILETYPE_DXE_CORE 0x05
#define EFI_FV_FILETYPE_PEIM 0x06
#define EFI_FV_FILETYPE_DRIVER 0x07
#define EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER 0x08
#define EFI_FV_FILETYPE_APPLICATION 0x09
#define EFI_FV_FILETYPE_MM 0x0A
#define EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE 0x0B
#define EFI_FV_FILETYPE_COMBINED_MM_DXE 0x0C
#define EFI_FV_FILETYPE_MM_CORE 0x0D
#define EFI_FV_FILETYPE_MM_STANDALONE 0x0E
#define EFI_FV_FILETYPE_MM_CORE_STANDALONE 0x0F
#define EFI_FV_FILETYPE_OEM_MIN 0xC0
#define EFI_FV_FILETYPE_OEM_MAX 0xDF
#define EFI_FV_FILETYPE_DEBUG_MIN 0xE0
#define EFI_FV_FILETYPE_DEBUG_MAX 0xEF
#define EFI_FV_FILETYPE_FFS_MIN 0xF0
#define EFI_FV_FILETYPE_FFS_MAX 0xFF
#define EFI_FV_FILETYPE_FFS_PAD 0xF0

// File attributes.
#define FFS_ATTRIB_LARGE_FILE 0x01
#define FFS_ATTRIB_DATA_ALIGNMENT_2 0x02
#define FFS_ATTRIB_FIXED 0x04
#define FFS_ATTRIB_DATA_ALIGNMENT 0x38
#define FFS_ATTRIB_CHECKSUM 0x40

// File state bits. In a volume with erase polarity 1 the stored byte is the complement.
#define EFI_FILE_HEADER_CONSTRUCTION 0x01
#define EFI_FILE_HEADER_VALID 0x02
#define EFI_FILE_DATA_VALID 0x04
#define EFI_FILE_MARKED_FOR_UPDATE 0x08
#define EFI_FILE_DELETED 0x10
#define EFI_FILE_HEADER_INVALID 0x20

// IntegrityCheck.Checksum.File of a file without FFS_ATTRIB_CHECKSUM.
#define FFS_FIXED_CHECKSUM 0xAA

// Largest size a normal header's 24-bit field holds.
#define FFS_MAX_FILE_SIZE 0x00FFFFFF
#define MAX_FFS_SIZE 0x01000000

#pragma pack(push, 1)

union EFI_FFS_INTEGRITY_CHECK {
  struct {
    UINT8 Header;  // Makes the 8-bit sum of the header zero (State and File counted as 0).
    UINT8 File;    // Makes the 8-bit sum of the data zero, or FFS_FIXED_CHECKSUM.
  } Checksum;
  UINT16 Checksum16;
};
static_assert(sizeof(EFI_FFS_INTEGRITY_CHECK) == 2);

struct EFI_FFS_FILE_HEADER {
  EFI_GUID Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EFI_FV_FILETYPE Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  UINT8 Size[3];  // Bytes of the file, header included; 0 for a large file.
  EFI_FFS_FILE_STATE State;
};
static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Type) == 18);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Size) == 20);
static_assert(offsetof(EFI_FFS_FILE_HEADER, State) == 23);

// Header of a file with FFS_ATTRIB_LARGE_FILE (volumes of the FFS3 file system).
struct EFI_FFS_FILE_HEADER2 {
  EFI_GUID Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EFI_FV_FILETYPE Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  UINT8 Size[3];
  EFI_FFS_FILE_STATE State;
  UINT64 ExtendedSize;  // Bytes of the file, header included.
};
static_assert(sizeof(EFI_FFS_FILE_HEADER2) == 32);
static_assert(offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize) == 24);

#pragma pack(pop)

// Section types.
#define EFI_SECTION_ALL 0x00
#define EFI_SECTION_COMPRESSION 0x01
#define EFI_SECTION_GUID_DEFINED 0x02
#define EFI_SECTION_DISPOSABLE 0x03
#define EFI_SECTION_PE32 0x10
#define EFI_SECTION_PIC 0x11
#define EFI_SECTION_TE 0x12
#define EFI_SECTION_DXE_DEPEX 0x13
#define EFI_SECTION_VERSION 0x14
#define EFI_SECTION_USER_INTERFACE 0x15
#define EFI_SECTION_COMPATIBILITY16 0x16
#define EFI_SECTION_FIRMWARE_VOLUME_IMAGE 0x17
#define EFI_SECTION_FREEFORM_SUBTYPE_GUID 0x18
#define EFI_SECTION_RAW 0x19
#define EFI_SECTION_PEI_DEPEX 0x1B
#define EFI_SECTION_MM_DEPEX 0x1C

// Compression types of a compression section.
#define EFI_NOT_COMPRESSED 0x00
#define EFI_STANDARD_COMPRESSION 0x01
// Not a PI type: the compression type under which some firmware stores LZMA data ("alone"
// layout) in a compression section. Readers treat every type above 1 as LZMA.
#define EFI_CUSTOMIZED_COMPRESSION 0x02

// Attributes of a GUID-defined section.
#define EFI_GUIDED_SECTION_PROCESSING_REQUIRED 0x01
#define EFI_GUIDED_SECTION_AUTH_STATUS_VALID 0x02

// A normal section header's 24-bit size of 0xFFFFFF means the long header follows.
#define EFI_SECTION_SIZE_IN_HEADER2 0x00FFFFFF

#pragma pack(push, 1)

struct EFI_COMMON_SECTION_HEADER {
  UINT8 Size[3];  // Bytes of the section, header included.
  EFI_SECTION_TYPE Type;
};
static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4);

struct EFI_COMMON_SECTION_HEADER2 {
  UINT8 Size[3];  // 0xFFFFFF.
  EFI_SECTION_TYPE Type;
  UINT32 ExtendedSize;
};
static_assert(sizeof(EFI_COMMON_SECTION_HEADER2) == 8);

struct EFI_COMPRESSION_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  UINT32 UncompressedLength;
  UINT8 CompressionType;
};
static_assert(sizeof(EFI_COMPRESSION_SECTION) == 9);

struct EFI_COMPRESSION_SECTION2 {
  EFI_COMMON_SECTION_HEADER2 CommonHeader;
  UINT32 UncompressedLength;
  UINT8 CompressionType;
};
static_assert(sizeof(EFI_COMPRESSION_SECTION2) == 13);

struct EFI_GUID_DEFINED_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  EFI_GUID SectionDefinitionGuid;
  UINT16 DataOffset;  // From the section start to the data.
  UINT16 Attributes;
};
static_assert(sizeof(EFI_GUID_DEFINED_SECTION) == 24);
static_assert(offsetof(EFI_GUID_DEFINED_SECTION, DataOffset) == 20);

struct EFI_GUID_DEFINED_SECTION2 {
  EFI_COMMON_SECTION_HEADER2 CommonHeader;
  EFI_GUID SectionDefinitionGuid;
  UINT16 DataOffset;
  UINT16 Attributes;
};
static_assert(sizeof(EFI_GUID_DEFINED_SECTION2) == 28);

struct EFI_FREEFORM_SUBTYPE_GUID_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  EFI_GUID SubTypeGuid;
};
static_assert(sizeof(EFI_FREEFORM_SUBTYPE_GUID_SECTION) == 20);

struct EFI_FREEFORM_SUBTYPE_GUID_SECTION2 {
  EFI_COMMON_SECTION_HEADER2 CommonHeader;
  EFI_GUID SubTypeGuid;
};
static_assert(sizeof(EFI_FREEFORM_SUBTYPE_GUID_SECTION2) == 24);

struct EFI_VERSION_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  UINT16 BuildNumber;
  CHAR16 VersionString[1];  // Zero-terminated.
};
static_assert(sizeof(EFI_VERSION_SECTION) == 8);

struct EFI_USER_INTERFACE_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  CHAR16 FileNameString[1];  // Zero-terminated.
};
static_assert(sizeof(EFI_USER_INTERFACE_SECTION) == 6);

#pragma pack(pop)

// Field readers. The caller has checked that the header lies inside its buffer.
inline UINT32 FfsReadSize24(const UINT8 Size[3]) {
  return (UINT32)Size[0] | ((UINT32)Size[1] << 8) | ((UINT32)Size[2] << 16);
}

inline VOID FfsWriteSize24(UINT8 Size[3], UINT32 Value) {
  Size[0] = (UINT8)Value;
  Size[1] = (UINT8)(Value >> 8);
  Size[2] = (UINT8)(Value >> 16);
}
