// The hashed stored form of the engine's passwords, and the check of a typed password against any
// stored form.
#include "engine/text/PasswordHash.h"

#include "engine/Hooks.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/Sha256Lib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/Rng.h"

namespace {

// Salt and key lengths of a field of Size bytes.
VOID HashLayout(UINTN Size, UINTN *SaltLength, UINTN *KeyLength) {
  // Callers guarantee at least PASSWORD_HASH_MIN_FIELD bytes; below 4 the subtraction would wrap.
  // 12 bytes give 4 of salt and 4 of key, 40 give 16 and 20, and 64 give 16 and 32 with the last
  // 12 bytes unused.
  UINTN Room = Size - 4;
  *SaltLength = Room / 2 > 16 ? 16 : Room / 2;
  *KeyLength = Room - *SaltLength;
  if (*KeyLength > SHA256_DIGEST_BYTES) {
    *KeyLength = SHA256_DIGEST_BYTES;
  }
}

// The first hash covers salt and text, and each later one also takes in the previous digest, so
// the rounds must run in sequence. Rounds is a power of two: 12 means 4096 hashes in total,
// counting the first.
VOID DeriveKey(const CHAR16 *Text, const UINT8 *Salt, UINTN SaltLength, UINT8 Rounds, UINT8 *Key, UINTN KeyLength) {
  UINT8 Digest[SHA256_DIGEST_BYTES];
  UINTN TextBytes = StrLen(Text) * sizeof(CHAR16);
  const VOID *First[2] = {Salt, Text};
  UINTN FirstLength[2] = {SaltLength, TextBytes};
  Sha256HashBlocks(2, First, FirstLength, Digest);
  UINTN Count = static_cast<UINTN>(1) << Rounds;
  for (UINTN Round = 1; Round < Count; Round++) {
    const VOID *Blocks[3] = {Digest, Salt, Text};
    UINTN Lengths[3] = {sizeof(Digest), SaltLength, TextBytes};
    // Digest is both an input and the output here, so the hash must have consumed it before the
    // result is written.
    Sha256HashBlocks(3, Blocks, Lengths, Digest);
  }
  CopyMem(Key, Digest, KeyLength);
  // The digest contains the whole key, so it must not stay behind on the stack.
  SecureZeroMem(Digest, sizeof(Digest));
}

VOID FillSalt(UINT8 *Salt, UINTN Length) {
  EFI_RNG_PROTOCOL *Rng = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiRngProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Rng))) &&
      Rng != nullptr && !EFI_ERROR(Rng->GetRNG(Rng, nullptr, Length, Salt))) {
    return;
  }
  // Without an entropy source the salt only needs to differ between saves: the clock, the
  // monotonic count and a counter of this boot, hashed.
  static UINT64 sCounter = 0;
  EFI_TIME Time = {};
  (VOID) gRT->GetTime(&Time, nullptr);  // Zeros still give a salt that differs by the counters.
  UINT64 Monotonic = 0;
  (VOID) gBS->GetNextMonotonicCount(&Monotonic);  // As above.
  // Keeps two salts of one boot different even when the clock and the monotonic count both read
  // zero.
  sCounter++;
  const VOID *Blocks[3] = {&Time, &Monotonic, &sCounter};
  UINTN Lengths[3] = {sizeof(Time), sizeof(Monotonic), sizeof(sCounter)};
  UINT8 Digest[SHA256_DIGEST_BYTES];
  Sha256HashBlocks(3, Blocks, Lengths, Digest);
  CopyMem(Salt, Digest, Length > sizeof(Digest) ? sizeof(Digest) : Length);
}

// Gathers the differences of all bytes without leaving early, so the run time does not tell where
// the first mismatch lies.
BOOLEAN EqualInConstantTime(const UINT8 *A, const UINT8 *B, UINTN Size) {
  UINT8 Difference = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    Difference = static_cast<UINT8>(Difference | (A[Index] ^ B[Index]));
  }
  return Difference == 0;
}

}  // namespace

// The limit of 20 on the fourth byte bounds the work a stored field can demand, since
// VerifyStoredPassword uses that byte as its shift count.
BOOLEAN IsHashedPasswordField(const UINT8 *Field, UINTN Size) {
  return Field != nullptr && Size >= PASSWORD_HASH_MIN_FIELD && Field[0] == 0xFF && Field[1] == 0xFF &&
         Field[2] == PASSWORD_HASH_TAG && Field[3] >= 1 && Field[3] <= 20;
}

EFI_STATUS MakeHashedPassword(const CHAR16 *Text, UINT8 *Field, UINTN Size) {
  if (Text == nullptr || Field == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Size < PASSWORD_HASH_MIN_FIELD) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // Bytes behind the key must be zero, because VerifyStoredPassword compares the whole field with
  // a zero-filled buffer.
  ZeroMem(Field, Size);
  if (Text[0] == 0) {
    return EFI_SUCCESS;
  }
  UINTN SaltLength;
  UINTN KeyLength;
  HashLayout(Size, &SaltLength, &KeyLength);
  Field[0] = 0xFF;
  Field[1] = 0xFF;
  Field[2] = PASSWORD_HASH_TAG;
  Field[3] = PASSWORD_HASH_ROUNDS_LOG2;
  FillSalt(Field + 4, SaltLength);
  DeriveKey(Text, Field + 4, SaltLength, PASSWORD_HASH_ROUNDS_LOG2, Field + 4 + SaltLength, KeyLength);
  return EFI_SUCCESS;
}

// Rebuilds in Work what the field would hold for the typed text, then compares all Size bytes.
BOOLEAN VerifyStoredPassword(const UINT8 *Stored, UINTN Size, const CHAR16 *Typed, BOOLEAN Encoded) {
  if (Stored == nullptr || Typed == nullptr || Size == 0) {
    return FALSE;
  }
  // The extra unit keeps a terminator behind a text that fills the whole field.
  auto *Work = static_cast<UINT8 *>(AllocateZeroPool(Size + sizeof(CHAR16)));
  if (Work == nullptr) {
    return FALSE;
  }
  BOOLEAN Match = FALSE;
  if (IsHashedPasswordField(Stored, Size)) {
    UINTN SaltLength;
    UINTN KeyLength;
    HashLayout(Size, &SaltLength, &KeyLength);
    // Header and salt are copied from the field, so only the key and the zero tail can differ.
    CopyMem(Work, Stored, 4 + SaltLength);
    if (Typed[0] != 0) {
      // The round count comes from the field, not from the current constant, so fields saved with
      // another count still verify.
      DeriveKey(Typed, Stored + 4, SaltLength, Stored[3], Work + 4 + SaltLength, KeyLength);
    }
    Match = Typed[0] != 0 && EqualInConstantTime(Work, Stored, Size);
  } else {
    // The older forms: the folded text, zero-padded to the field, or that text encoded.
    UINTN TextBytes = StrLen(Typed) * sizeof(CHAR16);
    // A longer text cannot match and would overrun Work. A mere prefix fails too, as its zero
    // padding meets the remaining characters.
    if (TextBytes <= Size) {
      CopyMem(Work, Typed, TextBytes);
      Match = EqualInConstantTime(Work, Stored, Size);
      if (!Match && Encoded) {
        RunEncodePasswordHook(reinterpret_cast<CHAR16 *>(Work), Size);
        Match = EqualInConstantTime(Work, Stored, Size);
      }
    }
  }
  SecureZeroMem(Work, Size + sizeof(CHAR16));
  FreePool(Work);
  return Match;
}
