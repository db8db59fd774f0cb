// Fuzz target of the update-index reader: any text, from a pool block of exactly its size (it is
// not terminated); every record read must hold terminated names.
// fuzz-deps: fw_update
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "update/net/UpdateIndex.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto *text = static_cast<CHAR8 *>(AllocatePool(size == 0 ? 1 : size));
  if (text == nullptr) {
    return 0;
  }
  CopyMem(text, data, size);
  HTTP_SESSION session = {};
  UINTN records = 0;
  EFI_STATUS status = AnalyzeIdx(&session, text, size, &records);
  if ((status == EFI_SUCCESS) != (records != 0) || records > UPDATE_INDEX_MAX_RECORDS) {
    __builtin_trap();
  }
  for (UINTN index = 0; index < records; index++) {
    const UPDATE_INDEX_RECORD &record = session.IdexDataptr[index];
    if (record.Name[UPDATE_NAME_CHARS - 1] != 0 || record.ROMPath[UPDATE_NAME_CHARS - 1] != 0) {
      __builtin_trap();
    }
  }
  if (session.IdexDataptr != nullptr) {
    FreePool(session.IdexDataptr);
  }
  FreePool(text);
  fuzz::CheckPoolAndReset();
  return 0;
}
