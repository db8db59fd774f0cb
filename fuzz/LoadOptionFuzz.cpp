// Fuzz target of the option-variable parsers: EFI_LOAD_OPTION (Boot####, Driver####) and
// EFI_KEY_OPTION (Key####), on their own and through the boot manager's load of the NVRAM.
//
// Input: the whole input is one variable's data. It is parsed as a load option and as a key
// option from an exact-size copy (any read past it trips the sanitizer), and every byte a parsed
// view names is read. Then it is stored as Boot0001, Driver0001 and Key0001 beside a valid
// Boot0002 whose CRC its key option may name, and the options and hot keys are loaded.
// fuzz-deps: fw_boot fw_engine fw_fake_screens fw_fake_update fw_seam_fake_log fw_boot fw_engine fw_screens fw_host_text
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boot/options/BootOptions.h"
#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"
#include "host/text/HostText.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"

namespace {

volatile UINT8 sSink;

void Touch(const VOID *Data, UINTN Size) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  for (UINTN Index = 0; Index < Size; Index++) {
    sSink = Bytes[Index];
  }
}

void Check(bool Condition) {
  if (!Condition) {
    std::abort();
  }
}

const uint8_t kValidBoot[] = {
    0x01, 0, 0, 0, 16, 0, 'O', 0, 'K', 0, 0, 0,
    0x01, 0x01, 6, 0, 2, 0x1F,  // Pci(0x1F,0x2)
    0x04, 0x04, 6, 0, 0, 0,     // An empty file path node.
    0x7F, 0xFF, 4, 0,
};

void ParseAlone(const uint8_t *data, size_t size) {
  UINT8 *Copy = static_cast<UINT8 *>(AllocateCopyPool(size != 0 ? size : 1, size != 0 ? data : kValidBoot));
  if (Copy == nullptr) {
    return;
  }
  LOAD_OPTION_VIEW View;
  if (ParseLoadOption(Copy, size, &View) == EFI_SUCCESS) {
    Check(6 + View.DescriptionSize + View.FilePathListLength + View.OptionalDataSize == size);
    Check(View.DescriptionSize >= 2 && View.Description[View.DescriptionSize / 2 - 1] == 0);
    Touch(View.Description, View.DescriptionSize);
    Touch(View.FilePathList, View.FilePathListLength);
    Touch(View.OptionalData, View.OptionalDataSize);
  }
  EFI_KEY_OPTION_HEADER Header;
  EFI_INPUT_KEY Keys[KEY_OPTION_MAX_KEYS];
  if (ParseKeyOption(Copy, size, &Header, Keys) == EFI_SUCCESS) {
    Check(size == sizeof(Header) + KEY_OPTION_INPUT_KEY_COUNT(Header.KeyData) * sizeof(EFI_INPUT_KEY));
    Touch(Keys, KEY_OPTION_INPUT_KEY_COUNT(Header.KeyData) * sizeof(EFI_INPUT_KEY));
  }
  FreePoolAndClear(&Copy);
}


void LoadThroughNvram(const uint8_t *data, size_t size) {
  host::BootCore();
  EFI_HANDLE Handle = nullptr;
  if (host::InstallUnicodeCollation(&Handle) != EFI_SUCCESS) {
    std::abort();
  }
  (void)host::SetVariableRaw(u"Boot0002", gEfiGlobalVariableGuid, 7, kValidBoot, sizeof(kValidBoot));
  if (size != 0) {
    (void)host::SetVariableRaw(u"Boot0001", gEfiGlobalVariableGuid, 7, data, size);
    (void)host::SetVariableRaw(u"Driver0001", gEfiGlobalVariableGuid, 7, data, size);
    std::vector<uint8_t> Key(data, data + size);
    // A key option that names Boot0002 with its right CRC reaches the hot-key table.
    if (Key.size() >= 10) {
      UINT32 Crc = 0;
      (void)gBS->CalculateCrc32(const_cast<uint8_t *>(kValidBoot), sizeof(kValidBoot), &Crc);
      std::memcpy(Key.data() + 4, &Crc, 4);
      Key[8] = 2;
      Key[9] = 0;
    }
    (void)host::SetVariableRaw(u"Key0001", gEfiGlobalVariableGuid, 7, Key.data(), Key.size());
    (void)host::SetVariableRaw(u"BootOrder", gEfiGlobalVariableGuid, 7, data, size & ~static_cast<size_t>(1));
  }
  if (LoadBootOptions() == EFI_SUCCESS) {
    Check(FindBootOption(2) != nullptr);
    for (UINTN Index = 0; Index < gBootOptionCount; Index++) {
      Touch(gBootOptions[Index].FilePathList, 4);
      (void)IsLegacyBootOption(&gBootOptions[Index]);
    }
    for (UINTN Entry = 0; Entry <= CountBootMenuEntries(); Entry++) {
      (void)GetBootMenuEntryName(Entry, 0, FALSE);
    }
  }
  LoadBootHotKeys();
  for (UINTN Index = 0; Index < gBootHotKeyCount; Index++) {
    Check(gBootHotKeys[Index].KeyCount <= KEY_OPTION_MAX_KEYS);
    EFI_KEY_DATA Pressed[KEY_OPTION_MAX_KEYS] = {};
    for (UINTN Key = 0; Key < gBootHotKeys[Index].KeyCount; Key++) {
      Pressed[Key].Key = gBootHotKeys[Index].Keys[Key];
      Pressed[Key].KeyState.KeyShiftState = gBootHotKeys[Index].ShiftState;
    }
    if (gBootHotKeys[Index].KeyCount != 0) {
      Check(FindBootHotKey(Pressed, gBootHotKeys[Index].KeyCount) != nullptr);
    }
  }
  host::ShutdownCore();  // Runs the state resets: the tables go back to the pool.
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::RegisterStateReset("boot options", [] { ResetBootOptionsState(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ParseAlone(data, size);
  LoadThroughNvram(data, size);
  fuzz::CheckPoolAndReset();
  return 0;
}
