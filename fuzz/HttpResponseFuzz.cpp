// Fuzz target of the HTTP client's response-head reader: status line, header lines, Content-Length
// and the coded-body refusal, read from a pool block of exactly the input's size.
// fuzz-deps: fw_update
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "update/net/Http.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto *bytes = static_cast<UINT8 *>(AllocatePool(size == 0 ? 1 : size));
  if (bytes == nullptr) {
    return 0;
  }
  CopyMem(bytes, data, size);
  HTTP_RESPONSE_HEAD head;
  EFI_STATUS status = ParseHttpResponseHead(bytes, size, &head);
  if (status == EFI_SUCCESS && (head.BodyOffset > size || head.StatusCode < 100 || head.StatusCode > 999)) {
    __builtin_trap();
  }
  (void)GetResponseCode(reinterpret_cast<const CHAR8 *>(bytes), size);
  FreePool(bytes);
  fuzz::CheckPoolAndReset();
  return 0;
}
