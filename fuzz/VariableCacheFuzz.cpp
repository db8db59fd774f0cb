// Fuzz target of the variable cache's readers of outside data: the LegacyDevOrder walk over an
// NVRAM value, and the decoder of a driver's configuration response (checks, header match, value
// search, number and string decoding).
//
// Input: byte 0 splits the rest; the first part is a LegacyDevOrder value, the second is read as
// UTF-16 text (byte pairs) and decoded as a response, with byte 1 as the width asked for.
// fuzz-deps: fw_engine fw_fake_boot fw_fake_screens fw_fake_update fw_seam_fake_log fw_engine
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/cache/ConfigString.h"
#include "engine/cache/VariableCache.h"
#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"

namespace {

const CHAR16 kRequest[] =
    u"GUID=527e1b3c648a0d4f9e215b70c418a36f&NAME=0044&PATH=0104140000&OFFSET=0&WIDTH=10";

volatile UINT8 sSink;

void Decode(const CHAR16 *Response, const CHAR16 *Request, BOOLEAN IsNameValue, UINTN Width) {
  UINT8 *Data = nullptr;
  UINTN Size = 0;
  if (DecodeConfigResponse(Response, Request, IsNameValue, u"Alpha", Width, &Data, &Size) == EFI_SUCCESS) {
    for (UINTN Index = 0; Index < Size; Index++) {
      sSink = Data[Index];
    }
  }
  FreePoolAndClear(&Data);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) {
    return 0;
  }
  size_t Split = data[0] <= size - 2 ? data[0] : size - 2;
  UINTN Width = data[1];
  const uint8_t *Rest = data + 2;
  size_t RestSize = size - 2;

  // The walk over a value of exactly its size: a read or write past it trips the sanitizer.
  if (Split != 0) {
    UINT8 *Order = static_cast<UINT8 *>(AllocateCopyPool(Split, Rest));
    if (Order != nullptr) {
      NormalizeLegacyDevOrder(Order, Split, 0xFFF0);
      FreePoolAndClear(&Order);
    }
  }

  // The response as a terminated UTF-16 string.
  size_t Units = (RestSize - Split) / 2;
  CHAR16 *Response = static_cast<CHAR16 *>(AllocateZeroPool((Units + 1) * sizeof(CHAR16)));
  if (Response != nullptr) {
    CopyMem(Response, Rest + Split, Units * sizeof(CHAR16));
    for (BOOLEAN IsNameValue : {FALSE, TRUE}) {
      (void)ValidateConfigResponse(Response, IsNameValue);
      Decode(Response, kRequest, IsNameValue, Width);
      Decode(Response, Response, IsNameValue, Width);  // A request whose header always matches.
    }
    FreePoolAndClear(&Response);
  }
  fuzz::CheckPoolAndReset();
  return 0;
}
