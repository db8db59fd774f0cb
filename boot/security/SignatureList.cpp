// Signature lists of the secure-boot key variables: the walk that checks a buffer of lists, and
// the state of one key against its default and the known test certificates.
#include "boot/security/SecureBootState.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/PlatformHash.h"

#ifndef FW_SECURE_BOOT_TEST_CERT_SHA256_1
// Validates buffers of UEFI signature lists and rates a key by its default and by the digests of
// known test certificates. The checker and the rating walk step from list to list by the size in
// each header, reading fields as bytes so that alignment does not matter. The rating expects a
// buffer the checker has accepted, yet bounds its own steps too. Certificates are hashed through a
// platform protocol that is looked up once and remembered until the reset, which also restores the
// digests set at build time.
#define FW_SECURE_BOOT_TEST_CERT_SHA256_1 ""
#endif
#ifndef FW_SECURE_BOOT_TEST_CERT_SHA256_2
#define FW_SECURE_BOOT_TEST_CERT_SHA256_2 ""
#endif

namespace {

// A list of a type not named here makes the checker refuse the whole buffer, not just skip that
// list.
EFI_GUID *const kAcceptedTypes[] = {
    &gEfiCertX509Sha256Guid, &gEfiCertX509Sha384Guid, &gEfiCertX509Sha512Guid,
    &gEfiCertSha256Guid,     &gEfiCertX509Guid,       &gEfiCertRsa2048Guid,
    &gEfiCertRsa2048Sha256Guid, &gEfiCertRsa2048Sha1Guid, &gEfiCertExternalManagementGuid,
};

PLATFORM_HASH_PROTOCOL *sHash = nullptr;
// Records that the lookup was tried, not that it succeeded: after a failure sHash stays null and
// no new lookup is made until ResetSecureBootState.
BOOLEAN sHashLocated = FALSE;

constexpr INTN HexDigit(CHAR8 C) {
  if (C >= '0' && C <= '9') {
    return C - '0';
  }
  if (C >= 'a' && C <= 'f') {
    return C - 'a' + 10;
  }
  if (C >= 'A' && C <= 'F') {
    return C - 'A' + 10;
  }
  return -1;
}

// A digest setting of 64 hexadecimal digits; anything else leaves the digest zero.
constexpr KNOWN_CERTIFICATE_DIGEST ParseDigest(const CHAR8 *Text) {
  KNOWN_CERTIFICATE_DIGEST Digest = {};
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  if (Length != 64) {
    return Digest;
  }
  // Filled apart from Digest so that a bad digit, even the last one, returns an all-zero digest
  // and not a half-parsed one.
  KNOWN_CERTIFICATE_DIGEST Parsed = {};
  for (UINTN I = 0; I < 32; I++) {
    INTN High = HexDigit(Text[2 * I]);
    INTN Low = HexDigit(Text[2 * I + 1]);
    if (High < 0 || Low < 0) {
      return Digest;
    }
    // Two digits make one byte, high digit first: "A7" gives 10 * 16 + 7 = 167.
    Parsed.Bytes[I] = static_cast<UINT8>(High * 16 + Low);
  }
  return Parsed;
}

constexpr KNOWN_CERTIFICATE_DIGEST kBuildDigests[KNOWN_TEST_CERTIFICATE_COUNT] = {
    ParseDigest(FW_SECURE_BOOT_TEST_CERT_SHA256_1),
    ParseDigest(FW_SECURE_BOOT_TEST_CERT_SHA256_2),
};

PLATFORM_HASH_PROTOCOL *HashProtocol() {
  if (!sHashLocated) {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(&gPlatformHashProtocolGuid, nullptr, &Interface))) {
      sHash = static_cast<PLATFORM_HASH_PROTOCOL *>(Interface);
    }
    sHashLocated = TRUE;
  }
  return sHash;
}

BOOLEAN IsKnownTestCertificate(const UINT8 *Data, UINTN Length) {
  PLATFORM_HASH_PROTOCOL *Hash = HashProtocol();
  // Without a working hash no certificate can be recognised, so the key keeps the state found by
  // the comparison with its default.
  if (Hash == nullptr || Hash->HashData == nullptr) {
    return FALSE;
  }
  UINT8 Digest[PLATFORM_HASH_SHA256_SIZE] = {};
  const UINT8 *Blocks[1] = {Data};
  UINTN Lengths[1] = {Length};
  if (EFI_ERROR(Hash->HashData(&gEfiHashAlgorithmSha256Guid, 1, Blocks, Lengths, Digest))) {
    return FALSE;
  }
  static const UINT8 Zero[32] = {};
  for (UINTN I = 0; I < KNOWN_TEST_CERTIFICATE_COUNT; I++) {
    if (CompareMem(gKnownTestCertificateDigests[I].Bytes, Zero, 32) != 0 &&
        CompareMem(gKnownTestCertificateDigests[I].Bytes, Digest, 32) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

BOOLEAN SecurityGuidEqual(const EFI_GUID *A, const EFI_GUID *B) { return CompareMem(A, B, sizeof(EFI_GUID)) == 0; }

UINT32 SecurityReadUint32(const UINT8 *Bytes) {
  return static_cast<UINT32>(Bytes[0]) | (static_cast<UINT32>(Bytes[1]) << 8) |
         (static_cast<UINT32>(Bytes[2]) << 16) | (static_cast<UINT32>(Bytes[3]) << 24);
}

// A writable copy; kBuildDigests stays constant so that the reset has values to restore.
KNOWN_CERTIFICATE_DIGEST gKnownTestCertificateDigests[KNOWN_TEST_CERTIFICATE_COUNT] = {kBuildDigests[0],
                                                                                 kBuildDigests[1]};

EFI_STATUS CheckSignatureListBuffer(const VOID *Buffer, UINTN Size, UINTN *Count) {
  if (Buffer == nullptr || Size > SIGNATURE_LIST_MAX_SIZE) {
    return EFI_SECURITY_VIOLATION;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Buffer);
  UINTN Offset = 0;
  UINTN Signatures = 0;
  BOOLEAN First = TRUE;
  for (;;) {
    // Cannot wrap, since a list is stepped over only when it fits in what remains. After a 76-byte
    // list in an 80-byte buffer 4 bytes remain, too few for a header, and the walk ends with
    // success.
    UINTN Remaining = Size - Offset;
    // Only a whole header is read; a shorter tail ends the walk (the first list must be whole).
    if (Remaining < sizeof(EFI_SIGNATURE_LIST)) {
      if (First) {
        return EFI_SECURITY_VIOLATION;
      }
      break;
    }
    const UINT8 *List = Bytes + Offset;
    UINT32 ListSize = SecurityReadUint32(List + 16);
    UINT32 HeaderSize = SecurityReadUint32(List + 20);
    UINT32 SignatureSize = SecurityReadUint32(List + 24);
    if (Remaining < ListSize) {
      if (First) {
        return EFI_SECURITY_VIOLATION;
      }
      break;
    }
    BOOLEAN Accepted = FALSE;
    for (EFI_GUID *Type : kAcceptedTypes) {
      Accepted = Accepted || SecurityGuidEqual(reinterpret_cast<const EFI_GUID *>(List), Type);
    }
    // The order matters: the minimum list size keeps the subtraction of the 28-byte header from
    // wrapping, and the minimum signature size rules out a division by zero. A list of 76 bytes
    // with 48-byte signatures passes, as 76 - 28 = 48 holds exactly one.
    if (!Accepted || ListSize < SIGNATURE_LIST_MIN_SIZE || ListSize > SIGNATURE_LIST_MAX_SIZE || HeaderSize != 0 ||
        SignatureSize < SIGNATURE_OWNER_SIZE || (ListSize - sizeof(EFI_SIGNATURE_LIST)) % SignatureSize != 0) {
      return EFI_SECURITY_VIOLATION;
    }
    Signatures += (ListSize - sizeof(EFI_SIGNATURE_LIST)) / SignatureSize;
    Offset += ListSize;
    First = FALSE;
    if (Offset == Size) {
      break;
    }
  }
  // Reached only on success; after a violation the caller's count is left untouched.
  if (Count != nullptr) {
    *Count = Signatures;
  }
  return EFI_SUCCESS;
}

SECURE_KEY_STATE SecureKeyState(const UINT8 *Key, UINTN KeySize, const UINT8 *Default, UINTN DefaultSize) {
  if (Key == nullptr || KeySize == 0) {
    return SECURE_KEY_ABSENT;
  }
  SECURE_KEY_STATE State = SECURE_KEY_PRESENT;
  // The default at a list start, compared only within the key's bytes.
  if (Default != nullptr && DefaultSize != 0 && DefaultSize <= KeySize) {
    for (UINTN Offset = 0; KeySize - Offset >= sizeof(EFI_SIGNATURE_LIST);) {
      UINT32 ListSize = SecurityReadUint32(Key + Offset + 16);
      if (ListSize < SIGNATURE_LIST_MIN_SIZE || ListSize > SIGNATURE_LIST_MAX_SIZE) {
        break;
      }
      if (KeySize - Offset >= DefaultSize && CompareMem(Key + Offset, Default, DefaultSize) == 0) {
        // Equal sizes can match only at offset 0, so that state means the whole key is the
        // default. With two 76-byte lists and a default equal to the second, the match comes at
        // offset 76 and gives SECURE_KEY_DEFAULT_EXTENDED.
        State = DefaultSize == KeySize ? SECURE_KEY_DEFAULT : SECURE_KEY_DEFAULT_EXTENDED;
        break;
      }
      // Keeps Offset within KeySize; past it, the unsigned subtraction in the loop condition would
      // wrap and the walk would read beyond the key.
      if (ListSize > KeySize - Offset) {
        break;
      }
      Offset += ListSize;
    }
  }
  // The first certificate of each RSA-2048 or X.509 list against the known test certificates.
  for (UINTN Offset = 0; KeySize - Offset >= sizeof(EFI_SIGNATURE_LIST);) {
    const UINT8 *List = Key + Offset;
    UINT32 ListSize = SecurityReadUint32(List + 16);
    UINT32 HeaderSize = SecurityReadUint32(List + 20);
    UINT32 SignatureSize = SecurityReadUint32(List + 24);
    // A list below 76 bytes ends this walk and is not skipped, so the lists after it are not
    // examined.
    if (ListSize < SIGNATURE_LIST_CERT_MIN_SIZE || ListSize > SIGNATURE_LIST_MAX_SIZE || ListSize > KeySize - Offset) {
      break;
    }
    const EFI_GUID *Type = reinterpret_cast<const EFI_GUID *>(List);
    // Computed in 64 bits so that a huge HeaderSize cannot wrap past the bound below. With no
    // header the certificate starts at 28 + 16 = 44; a signature size of 816 leaves 800 bytes to
    // hash, which just fits a list of 844.
    UINT64 DataStart = sizeof(EFI_SIGNATURE_LIST) + static_cast<UINT64>(HeaderSize) + SIGNATURE_OWNER_SIZE;
    if ((SecurityGuidEqual(Type, &gEfiCertRsa2048Guid) || SecurityGuidEqual(Type, &gEfiCertX509Guid)) &&
        SignatureSize >= SIGNATURE_OWNER_SIZE &&
        DataStart + (SignatureSize - SIGNATURE_OWNER_SIZE) <= ListSize &&
        IsKnownTestCertificate(List + DataStart, SignatureSize - SIGNATURE_OWNER_SIZE)) {
      // Takes precedence over the default comparison: a key identical to its default is still
      // reported as a test certificate.
      return SECURE_KEY_TEST_CERTIFICATE;
    }
    Offset += ListSize;
  }
  return State;
}

VOID ResetSecureBootState(VOID) {
  gKnownTestCertificateDigests[0] = kBuildDigests[0];
  gKnownTestCertificateDigests[1] = kBuildDigests[1];
  // Both are cleared together, so the next certificate check looks the protocol up again.
  sHash = nullptr;
  sHashLocated = FALSE;
}
