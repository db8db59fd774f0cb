// Fuzz target of the update archive reader: the ZIP local header, the member name and the raw
// deflate data, with the CRC check; the archive sits in a pool block of exactly its size.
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
  HTTP_SESSION session = {};
  session.ZipData = static_cast<UINT8 *>(AllocatePool(size == 0 ? 1 : size));
  if (session.ZipData == nullptr) {
    return 0;
  }
  CopyMem(session.ZipData, data, size);
  session.zipRomSize = size;
  EFI_STATUS status = UnzipRom(&session);
  if (status == EFI_SUCCESS && (session.Rom == nullptr || session.RomSize == 0)) {
    __builtin_trap();
  }
  if (session.Rom != nullptr) {
    FreePool(session.Rom);
  }
  FreePool(session.ZipData);
  ResetUpdateIndexState();
  fuzz::CheckPoolAndReset();
  return 0;
}
