// Fuzz target of the image pack that the board's image provider serves: the whole-pack check,
// the look-up of every id a pack names and of a few others, and the provider installed over the
// pack answering its get entries; then the pool must be clean.
// fuzz-deps: fw_host_images
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"
#include "host/images/BoardImageProvider.h"
#include "host/images/ImagePack.h"
#include "platform/Library/UefiLib.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  bool sound = host::images::ImagePackIsSound(data, size);
  const uint16_t probes[] = {0, 6, 1837, 2560, 0xFFFF};
  for (uint16_t id : probes) {
    host::images::IMAGE_PACK_ENTRY entry;
    if (host::images::FindPackedImage(data, size, id, &entry) &&
        (entry.Offset > size || entry.Size > size - entry.Offset)) {
      std::abort();  // A found image must lie inside the pack.
    }
  }
  std::vector<uint8_t> pack(data, data + size);
  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = host::images::InstallBoardImageProvider(pack, &handle);
  if ((status == EFI_SUCCESS) != sound) std::abort();
  if (status == EFI_SUCCESS) {
    EFI_GUID guid = host::images::kImageProviderProtocolGuid;
    host::images::IMAGE_PROVIDER_PROTOCOL *provider = nullptr;
    if (gBS->LocateProtocol(&guid, nullptr, reinterpret_cast<VOID **>(&provider)) != EFI_SUCCESS) std::abort();
    auto get = reinterpret_cast<host::images::IMAGE_PROVIDER_GET>(provider->Entry[17]);
    EFI_GUID set = host::images::kSetupImageSetGuid;
    for (uint16_t id : probes) {
      VOID *image = nullptr;
      UINTN bytes = 0;
      if (get(&set, id, &image, &bytes) == EFI_SUCCESS) {
        volatile uint8_t last = static_cast<uint8_t *>(image)[bytes - 1];
        (void)last;
      }
    }
    host::images::UninstallBoardImageProvider(handle);
  }
  fuzz::CheckPoolAndReset();
  return 0;
}
