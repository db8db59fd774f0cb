// Fuzz target of the compiled setup data: the header and table checks, indexing, and every
// accessor over the tables of data that was accepted.
// fuzz-deps: fw_engine fw_fake_boot fw_fake_screens fw_fake_update fw_seam_fake_log fw_engine
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/EngineState.h"
#include "engine/SetupData.h"
#include "engine/forms/RecordAccess.h"
#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The section as FindSetupData keeps it: the subtype GUID, then the fuzzed setup data, in a
  // pool block of exactly that size so that any read past it is caught.
  gSetupDataBuffer = AllocatePool(sizeof(EFI_GUID) + size);
  if (gSetupDataBuffer == nullptr) {
    return 0;
  }
  CopyMem(gSetupDataBuffer, &gSetupDataSectionGuid, sizeof(EFI_GUID));
  CopyMem(static_cast<uint8_t *>(gSetupDataBuffer) + sizeof(EFI_GUID), data, size);
  gSetupDataBufferSize = sizeof(EFI_GUID) + size;
  gSetupData = static_cast<uint8_t *>(gSetupDataBuffer) + sizeof(EFI_GUID);
  gSetupDataSize = size;

  if (IndexSetupData() == EFI_SUCCESS) {
    for (UINT32 PageIndex = 0; PageIndex < 64; PageIndex++) {
      const PAGE_INFO *Page = nullptr;
      if (GetPageInfo(PageIndex, &Page) != EFI_SUCCESS) {
        break;
      }
      (void)IsModalPage(PageIndex);
      for (UINT32 ControlIndex = 0; ControlIndex < Page->ControlCount && ControlIndex < 64; ControlIndex++) {
        UINT32 Offset = 0;
        const CONTROL_INFO *Control = nullptr;
        if (GetPageControlOffset(Page, ControlIndex, &Offset) == EFI_SUCCESS &&
            GetControlInfo(gCompiledControlData, gCompiledControlDataSize, Offset, &Control) == EFI_SUCCESS) {
          const UINT8 *Value = nullptr;
          (void)GetControlDefaultSlot(Control, ControlStandardDefault, &Value);
        }
      }
    }
    for (UINT32 Index = 0; Index < 64 && GetSpecialControl(Index) != nullptr; Index++) {
    }
    volatile UINT32 Sum = 0;
    for (UINTN Index = 0; Index < gPackageLengthCount; Index++) {
      Sum = Sum + gPackageLengthTable[Index].PackageLength;
    }
    (void)Sum;
  }

  ResetSetupDataState();
  ResetEngineState();
  fuzz::CheckPoolAndReset();
  return 0;
}
