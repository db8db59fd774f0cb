// The values of the secure-boot and TPM setup pages: for each secure-boot key variable whether it
// is present, equal to its factory default, a superset of it, or holding a known test
// certificate (SecureVarPresent); the UEFI secure-boot mode variables handed to the engine's copy;
// and the TPM state bytes of the Setup variable. Computed when the session loads defaults or
// discards changes.
#pragma once

#include <cstddef>

#include "platform/Uefi/UefiBaseType.h"

// SECURE_KEY_STATE: one byte per key variable, in the order dbx, dbt, dbr, db, KEK, PK.
#define SECURE_KEY_ABSENT 0
#define SECURE_KEY_PRESENT 1
#define SECURE_KEY_DEFAULT 2           // The key equals its factory default.
#define SECURE_KEY_DEFAULT_EXTENDED 3  // The default starts one of its lists and the key is longer.
#define SECURE_KEY_TEST_CERTIFICATE 4  // One of its certificates is a known test certificate.
#define SECURE_KEY_VARIABLE_COUNT 6
typedef UINT8 SECURE_KEY_STATE;

// The variable that holds the six states (boot-services access).
#define SECURE_VAR_PRESENT_GUID \
  {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}}
#define EFI_IMAGE_SECURITY_DATABASE_GUID \
  {0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}}
// The first byte of PCRBitmap tells which PCR banks are chosen.
#define PCR_BITMAP_GUID \
  {0x70FFF0FF, 0xA543, 0x45B9, {0x8B, 0xE3, 0x1B, 0xDB, 0x90, 0x41, 0x20, 0x80}}

inline EFI_GUID gSecureVarPresentGuid = SECURE_VAR_PRESENT_GUID;
inline EFI_GUID gEfiImageSecurityDatabaseGuid = EFI_IMAGE_SECURITY_DATABASE_GUID;
inline EFI_GUID gPcrBitmapGuid = PCR_BITMAP_GUID;

// Signature types (UEFI).
inline EFI_GUID gEfiCertX509Sha256Guid = {0x3BD2A492, 0x96C0, 0x4079, {0xB4, 0x20, 0xFC, 0xF9, 0x8E, 0xF1, 0x03, 0xED}};
inline EFI_GUID gEfiCertX509Sha384Guid = {0x7076876E, 0x80C2, 0x4EE6, {0xAA, 0xD2, 0x28, 0xB3, 0x49, 0xA6, 0x86, 0x5B}};
inline EFI_GUID gEfiCertX509Sha512Guid = {0x446DBF63, 0x2502, 0x4CDA, {0xBC, 0xFA, 0x24, 0x65, 0xD2, 0xB0, 0xFE, 0x9D}};
inline EFI_GUID gEfiCertSha256Guid = {0xC1C41626, 0x504C, 0x4092, {0xAC, 0xA9, 0x41, 0xF9, 0x36, 0x93, 0x43, 0x28}};
inline EFI_GUID gEfiCertX509Guid = {0xA5C059A1, 0x94E4, 0x4AA7, {0x87, 0xB5, 0xAB, 0x15, 0x5C, 0x2B, 0xF0, 0x72}};
inline EFI_GUID gEfiCertRsa2048Guid = {0x3C5766E8, 0x269C, 0x4E34, {0xAA, 0x14, 0xED, 0x77, 0x6E, 0x85, 0xB3, 0xB6}};
inline EFI_GUID gEfiCertRsa2048Sha256Guid = {0xE2B36190, 0x879B, 0x4A3D, {0xAD, 0x8D, 0xF2, 0xE7, 0xBB, 0xA3, 0x27, 0x84}};
inline EFI_GUID gEfiCertRsa2048Sha1Guid = {0x67F8444F, 0x8743, 0x48F1, {0xA3, 0x28, 0x1E, 0xAA, 0xB8, 0x73, 0x60, 0x80}};
inline EFI_GUID gEfiCertExternalManagementGuid = {0x452E8CED, 0xDFFF, 0x4B8C, {0xAE, 0x01, 0x51, 0x18, 0x86, 0x2E, 0x68, 0x2C}};

#pragma pack(push, 1)
// EFI_SIGNATURE_LIST's header; SignatureHeaderSize bytes and then the signatures follow it.
struct EFI_SIGNATURE_LIST {
  EFI_GUID SignatureType;
  UINT32 SignatureListSize;
  UINT32 SignatureHeaderSize;
  UINT32 SignatureSize;
};
#pragma pack(pop)
static_assert(sizeof(EFI_SIGNATURE_LIST) == 28);
static_assert(offsetof(EFI_SIGNATURE_LIST, SignatureListSize) == 16);
static_assert(offsetof(EFI_SIGNATURE_LIST, SignatureSize) == 24);

// Bounds of one signature list.
#define SIGNATURE_LIST_MIN_SIZE 45      // A header and the smallest signature.
#define SIGNATURE_LIST_CERT_MIN_SIZE 76 // The lists looked at for a test certificate.
#define SIGNATURE_LIST_MAX_SIZE 0x20000 // Also the largest buffer of lists.
// Each signature starts with its owner's GUID.
#define SIGNATURE_OWNER_SIZE 16

// The SHA-256 digests of the known test certificates (of their DER bytes). They are a build
// setting: FW_SECURE_BOOT_TEST_CERT_SHA256_1 and _2 as 64 hexadecimal digits; a digest left
// unset is all zero and matches nothing.
#define KNOWN_TEST_CERTIFICATE_COUNT 2
struct KNOWN_CERTIFICATE_DIGEST {
  UINT8 Bytes[32];
};
extern KNOWN_CERTIFICATE_DIGEST gKnownTestCertificateDigests[KNOWN_TEST_CERTIFICATE_COUNT];

/**
  Checks that a buffer is a sequence of signature lists: each a whole header of an accepted type,
  a size between 45 and 0x20000 bytes, no signature header, and signatures of at least their
  owner GUID that fill the list whole. Trailing bytes shorter than a list header, or shorter than
  the list that would start there, end the walk.

  @param Buffer  The lists.
  @param Size    Bytes of Buffer (at most 0x20000).
  @param Count   When not null, receives the number of signatures.

  @retval EFI_SUCCESS             The lists are sound.
  @retval EFI_SECURITY_VIOLATION  A null or oversized buffer, a buffer smaller than its first
                                  list, or a list that breaks one of the rules.
**/
[[nodiscard]] EFI_STATUS CheckSignatureListBuffer(const VOID *Buffer, UINTN Size, UINTN *Count);

/**
  The state of one key held in Key (already checked by CheckSignatureListBuffer) against its
  default (null when there is none) and the known test certificates, hashed with the platform's
  hash protocol when one is given.
**/
SECURE_KEY_STATE SecureKeyState(const UINT8 *Key, UINTN KeySize, const UINT8 *Default, UINTN DefaultSize);

/**
  Computes the state of the six key variables and writes SecureVarPresent, then hands the mode
  variables to the engine's cache (RefreshSecureBootModeVariables). A key variable that is not a
  sound buffer of signature lists stops the pass before anything is written.

  @return The status of the last variable read of RefreshSecureBootModeVariables, or
          EFI_SECURITY_VIOLATION when a key stopped the pass, or the status of writing
          SecureVarPresent when that failed.
**/
[[nodiscard]] EFI_STATUS RunSecureBootKeyCheck(VOID);

/**
  Reads SecureVarPresent and the one-byte mode variables SetupMode, SecureBoot, VendorKeys,
  AuditMode and DeployedMode and stores each into the engine's cached copy of that variable, when
  the engine has one.

  @return The status of the last read (DeployedMode).
**/
EFI_STATUS RefreshSecureBootModeVariables(VOID);

/**
  Writes the TPM page values into the cached Setup variable: the TPM protocol's record, the
  chosen PCR banks, and whether the TPM is wanted but does not answer.

  @retval EFI_SUCCESS  Written, or no TPM protocol (nothing written).
  @retval other        The setup-variable service is missing, or a write failed.
**/
[[nodiscard]] EFI_STATUS RefreshTpmSetupValues(VOID);

// Helpers of the list walks: GUID equality and a little-endian 32-bit read.
BOOLEAN SecurityGuidEqual(const EFI_GUID *A, const EFI_GUID *B);
UINT32 SecurityReadUint32(const UINT8 *Bytes);

/** Restores the known test-certificate digests to their build values and forgets the hash protocol. **/
VOID ResetSecureBootState(VOID);
