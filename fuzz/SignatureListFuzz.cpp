// Fuzz target of the signature-list walk: the input is a key variable's data. A buffer the check
// accepts is then walked for the key state against a default taken from its own first bytes.
// fuzz-deps: fw_boot
#include <cstddef>
#include <cstdint>
#include <vector>

#include "boot/security/SecureBootState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Input, size_t Size) {
  if (Size == 0) {
    return 0;
  }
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
