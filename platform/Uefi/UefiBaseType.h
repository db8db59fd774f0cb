// Base types of the UEFI environment: integer widths, status codes, GUIDs, time and the
// calling convention that every table and protocol function uses.
#pragma once

#include <cstddef>
#include <cstdint>

//
// Calling convention. UEFI uses the Microsoft x64 convention for every function that is reached
// through a table. gcc and clang honour ms_abi on Linux too, so the same declarations serve the
// emulated board and a real firmware build.
//
#if defined(__x86_64__)
#define EFIAPI __attribute__((ms_abi))
#define EFI_VA_LIST __builtin_ms_va_list
#define EFI_VA_START(Marker, Parameter) __builtin_ms_va_start(Marker, Parameter)
#define EFI_VA_ARG(Marker, Type) __builtin_va_arg(Marker, Type)
#define EFI_VA_END(Marker) __builtin_ms_va_end(Marker)
#else
#error "This firmware is built for x86-64 only."
#endif

#define IN
#define OUT
#define OPTIONAL
#define CONST const

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int8_t INT8;
typedef int16_t INT16;
typedef int32_t INT32;
typedef int64_t INT64;
typedef uint64_t UINTN;
typedef int64_t INTN;
typedef uint8_t BOOLEAN;
typedef char CHAR8;
typedef char16_t CHAR16;
typedef void VOID;

static_assert(sizeof(UINTN) == sizeof(void *), "UINTN must be pointer sized");
static_assert(sizeof(CHAR16) == 2, "CHAR16 must be 16 bits");

#ifndef TRUE
#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)
#endif

typedef UINTN EFI_STATUS;
typedef VOID *EFI_HANDLE;
typedef VOID *EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_LBA;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

//
// GUID: 128 bits in the mixed-endian layout of the UEFI specification.
//
struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

inline bool CompareGuid(const EFI_GUID *Guid1, const EFI_GUID *Guid2) {
  const UINT8 *A = reinterpret_cast<const UINT8 *>(Guid1);
  const UINT8 *B = reinterpret_cast<const UINT8 *>(Guid2);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (A[Index] != B[Index]) {
      return false;
    }
  }
  return true;
}

inline bool operator==(const EFI_GUID &A, const EFI_GUID &B) { return CompareGuid(&A, &B); }

struct EFI_MAC_ADDRESS {
  UINT8 Addr[32];
};

struct EFI_IPv4_ADDRESS {
  UINT8 Addr[4];
};

struct EFI_IPv6_ADDRESS {
  UINT8 Addr[16];
};

union EFI_IP_ADDRESS {
  UINT32 Addr[4];
  EFI_IPv4_ADDRESS v4;
  EFI_IPv6_ADDRESS v6;
};

//
// Time as the real-time clock services exchange it.
//
struct EFI_TIME {
  UINT16 Year;    // 1900 - 9999
  UINT8 Month;    // 1 - 12
  UINT8 Day;      // 1 - 31
  UINT8 Hour;     // 0 - 23
  UINT8 Minute;   // 0 - 59
  UINT8 Second;   // 0 - 59
  UINT8 Pad1;
  UINT32 Nanosecond;  // 0 - 999,999,999
  INT16 TimeZone;     // -1440 to 1440 or EFI_UNSPECIFIED_TIMEZONE
  UINT8 Daylight;
  UINT8 Pad2;
};
static_assert(sizeof(EFI_TIME) == 16);

#define EFI_TIME_ADJUST_DAYLIGHT 0x01
#define EFI_TIME_IN_DAYLIGHT 0x02
#define EFI_UNSPECIFIED_TIMEZONE 0x07FF

struct EFI_TIME_CAPABILITIES {
  UINT32 Resolution;
  UINT32 Accuracy;
  BOOLEAN SetsToZero;
};

//
// Status codes. Errors have the top bit set; warnings do not.
//
#define MAX_BIT 0x8000000000000000ULL
#define ENCODE_ERROR(StatusCode) ((EFI_STATUS)(MAX_BIT | (StatusCode)))
#define ENCODE_WARNING(StatusCode) ((EFI_STATUS)(StatusCode))
#define EFI_ERROR(StatusCode) (((INTN)(EFI_STATUS)(StatusCode)) < 0)

#define EFI_SUCCESS 0ULL
#define EFI_LOAD_ERROR ENCODE_ERROR(1)
#define EFI_INVALID_PARAMETER ENCODE_ERROR(2)
#define EFI_UNSUPPORTED ENCODE_ERROR(3)
#define EFI_BAD_BUFFER_SIZE ENCODE_ERROR(4)
#define EFI_BUFFER_TOO_SMALL ENCODE_ERROR(5)
#define EFI_NOT_READY ENCODE_ERROR(6)
#define EFI_DEVICE_ERROR ENCODE_ERROR(7)
#define EFI_WRITE_PROTECTED ENCODE_ERROR(8)
#define EFI_OUT_OF_RESOURCES ENCODE_ERROR(9)
#define EFI_VOLUME_CORRUPTED ENCODE_ERROR(10)
#define EFI_VOLUME_FULL ENCODE_ERROR(11)
#define EFI_NO_MEDIA ENCODE_ERROR(12)
#define EFI_MEDIA_CHANGED ENCODE_ERROR(13)
#define EFI_NOT_FOUND ENCODE_ERROR(14)
#define EFI_ACCESS_DENIED ENCODE_ERROR(15)
#define EFI_NO_RESPONSE ENCODE_ERROR(16)
#define EFI_NO_MAPPING ENCODE_ERROR(17)
#define EFI_TIMEOUT ENCODE_ERROR(18)
#define EFI_NOT_STARTED ENCODE_ERROR(19)
#define EFI_ALREADY_STARTED ENCODE_ERROR(20)
#define EFI_ABORTED ENCODE_ERROR(21)
#define EFI_ICMP_ERROR ENCODE_ERROR(22)
#define EFI_TFTP_ERROR ENCODE_ERROR(23)
#define EFI_PROTOCOL_ERROR ENCODE_ERROR(24)
#define EFI_INCOMPATIBLE_VERSION ENCODE_ERROR(25)
#define EFI_SECURITY_VIOLATION ENCODE_ERROR(26)
#define EFI_CRC_ERROR ENCODE_ERROR(27)
#define EFI_END_OF_MEDIA ENCODE_ERROR(28)
#define EFI_END_OF_FILE ENCODE_ERROR(31)
#define EFI_INVALID_LANGUAGE ENCODE_ERROR(32)
#define EFI_COMPROMISED_DATA ENCODE_ERROR(33)
#define EFI_IP_ADDRESS_CONFLICT ENCODE_ERROR(34)
#define EFI_HTTP_ERROR ENCODE_ERROR(35)

#define EFI_WARN_UNKNOWN_GLYPH ENCODE_WARNING(1)
#define EFI_WARN_DELETE_FAILURE ENCODE_WARNING(2)
#define EFI_WARN_WRITE_FAILURE ENCODE_WARNING(3)
#define EFI_WARN_BUFFER_TOO_SMALL ENCODE_WARNING(4)
#define EFI_WARN_STALE_DATA ENCODE_WARNING(5)
#define EFI_WARN_FILE_SYSTEM ENCODE_WARNING(6)
#define EFI_WARN_RESET_REQUIRED ENCODE_WARNING(7)

// The printable name of a status code, as %r prints it ("Success", "Not Found", ...).
// Codes without a name give null.
const CHAR8 *EfiStatusName(EFI_STATUS Status);

#define EFI_PAGE_SIZE 4096
#define EFI_PAGE_MASK 0xFFF
#define EFI_SIZE_TO_PAGES(Size) (((Size) >> 12) + (((Size) & EFI_PAGE_MASK) ? 1 : 0))
#define EFI_PAGES_TO_SIZE(Pages) ((Pages) << 12)

#define ARRAY_SIZE(Array) (sizeof(Array) / sizeof((Array)[0]))
#define SIGNATURE_16(A, B) ((A) | ((B) << 8))
#define SIGNATURE_32(A, B, C, D) (SIGNATURE_16(A, B) | (SIGNATURE_16(C, D) << 16))
#define SIGNATURE_64(A, B, C, D, E, F, G, H) \
  (SIGNATURE_32(A, B, C, D) | ((UINT64)(SIGNATURE_32(E, F, G, H)) << 32))

#define MIN(a, b) (((a) < (b)) ? (a) : (b))
#define MAX(a, b) (((a) > (b)) ? (a) : (b))
