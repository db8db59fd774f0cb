// Fuzz target of the legacy device order's save: the cached LegacyDevOrder (an NVRAM value), the
// legacy options' group offsets and device lists, and the stored BootOrder all come from the
// input; the save must copy only whole records that lie inside the value and never run past it.
//
// Input: byte 0 the number of legacy options (at most 4); per option 2 bytes of group offset, a
// device count (at most 4) and one byte per device; then a BootOrder count and one byte per
// entry (an option number); the rest is the cached LegacyDevOrder value.
// fuzz-deps: fw_engine fw_fake_boot fw_fake_screens fw_fake_update fw_seam_fake_log fw_engine
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/seams/BootSeam.h"
#include "engine/session/SaveActions.h"
#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"

namespace {

// A BBS node (type 5, subtype 1) and the end node: what makes an option a legacy one.
UINT8 sBbsPath[] = {5, 1, 8, 0, 2, 0, 0, 0, 0x7F, 0xFF, 4, 0};

BOOT_OPTION sOptions[4];

struct Reader {
  const uint8_t *Data;
  size_t Size;
  size_t At = 0;
  uint8_t Byte() { return At < Size ? Data[At++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader In = {data, size};
  UINTN Count = In.Byte() % 5;
  std::memset(sOptions, 0, sizeof(sOptions));
  for (UINTN Index = 0; Index < Count; Index++) {
    BOOT_OPTION &Option = sOptions[Index];
    Option.Number = static_cast<UINT16>(Index + 1);
    Option.FilePathList = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(sBbsPath);
    UINT64 Offset = In.Byte();
    Offset |= static_cast<UINT64>(In.Byte()) << 8;
    Option.LegacyGroupOffset = Offset == 0xFFFF ? ~0ULL : Offset;
    Option.LegacyDeviceCount = In.Byte() % 5;
    Option.LegacyDevices =
        static_cast<LEGACY_DEVICE_ENTRY *>(AllocateZeroPool(sizeof(LEGACY_DEVICE_ENTRY) * (Option.LegacyDeviceCount + 1)));
    for (UINTN Device = 0; Device < Option.LegacyDeviceCount; Device++) {
      Option.LegacyDevices[Device].BbsIndex = In.Byte();
    }
  }
  gBootOptions = sOptions;
  gBootOptionCount = Count;
  gFreeBootNumber = 0xFFFF;

  UINT16 Order[16];
  UINTN OrderCount = In.Byte() % 17;
  for (UINTN Index = 0; Index < OrderCount; Index++) {
    Order[Index] = In.Byte();
  }
  (void)gRT->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid, 7, OrderCount * 2,
                         OrderCount != 0 ? Order : nullptr);

  // The cached value of exactly its size: a read or write past it trips the sanitizer.
  VARIABLE_CACHE_ENTRY Entry = {nullptr, 0};
  if (In.At < size) {
    Entry.Data = AllocateCopyPool(size - In.At, data + In.At);
    Entry.Size = size - In.At;
  }
  (void)SaveLegacyDevOrder(&Entry);  // Whatever it reports, nothing may run out of bounds.
  FreePoolAndClear(&Entry.Data);

  for (UINTN Index = 0; Index < Count; Index++) {
    FreePoolAndClear(&sOptions[Index].LegacyDevices);
  }
  gBootOptions = nullptr;
  gBootOptionCount = 0;
  fuzz::CheckPoolAndReset();
  return 0;
}
