// Fuzz target of the signature-list walk: the input is a key variable's data. A buffer the check
// accepts is then walked for the key state against a default taken from its own first bytes.
// fuzz-deps: fw_boot
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "boot/security/SecureBootState.h"
#include "host/core/HostCore.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/PlatformHash.h"

namespace {

// A stand-in hash: the digest is the data's first 32 bytes, zero padded; it reads every byte it
// is given, so a block past the key's end is caught.
EFI_STATUS EFIAPI FakeHash(const EFI_GUID *Algorithm, UINTN Count, const UINT8 *const *Data, const UINTN *Length,
                           UINT8 *Digest) {
  ZeroMem(Digest, 32);
  volatile UINT8 Sum = 0;
  for (UINTN I = 0; I < Count; I++) {
    for (UINTN J = 0; J < Length[I]; J++) {
      Sum = static_cast<UINT8>(Sum + Data[I][J]);
      if (J < 32) {
        Digest[J] = Data[I][J];
      }
    }
  }
  return EFI_SUCCESS;
}

PLATFORM_HASH_PROTOCOL sHash = {FakeHash};

void BootOnce() {
  static bool Booted = false;
  if (!Booted) {
    host::BootCore();
    EFI_HANDLE Handle = nullptr;
    (void)gBS->InstallProtocolInterface(&Handle, &gPlatformHashProtocolGuid, EFI_NATIVE_INTERFACE, &sHash);
    SetMem(gKnownTestCertificateDigests[0].Bytes, 32, 0x30);  // A certificate of 32 or more '0' bytes.
    std::atexit([] { host::ShutdownCore(); });
    Booted = true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Input, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  BootOnce();
  // An exact-size copy, so that any read past the data is caught.
  std::vector<UINT8> Data(Input + 1, Input + Size);
  UINTN Count = 0;
  const UINT8 *Buffer = Data.empty() ? Input : Data.data();
  EFI_STATUS Status = CheckSignatureListBuffer(Buffer, Data.size(), &Count);
  if (Status == EFI_SUCCESS && Count > Data.size() / SIGNATURE_OWNER_SIZE) {
    __builtin_trap();
  }
  // The key state runs over any data (the first byte picks the default's length).
  UINTN DefaultSize = Data.empty() ? 0 : (Input[0] * 7u) % (Data.size() + 1);
  std::vector<UINT8> Default(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(DefaultSize));
  SECURE_KEY_STATE State = SecureKeyState(Buffer, Data.size(), Default.empty() ? nullptr : Default.data(), Default.size());
  if (State > SECURE_KEY_TEST_CERTIFICATE) {
    __builtin_trap();
  }
  return 0;
}
