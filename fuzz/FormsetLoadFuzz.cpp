// Fuzz target of formset loading: the input holds compiled setup data and an installed FORMS
// package (a 4-byte length of the setup data first). The compiled pages are bound to the installed
// formset or it is parsed, the tables merged and REF destinations resolved; then the formset is
// removed and added again through the queued package changes.
// fuzz-deps: fw_tool_ifr fw_tool_setupdata fw_tool_strings fw_host_fv fw_host_hii fw_engine fw_fake_boot fw_fake_screens fw_fake_update fw_seam_fake_log fw_engine
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/SetupData.h"
#include "engine/formsets/DynamicFormsets.h"
#include "engine/formsets/FormsetLoader.h"
#include "host/core/HostCore.h"
#include "host/hii/HostHii.h"
#include "platform/Library/PoolLib.h"
#include "tools/ifr/IfrSession.h"
#include "tools/setupdata/SetupDataWriter.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) {
    return 0;
  }
  uint32_t setupSize = 0;
  std::memcpy(&setupSize, data, 4);
  if (setupSize > size - 4) {
    return 0;
  }
  std::vector<uint8_t> setup(data + 4, data + 4 + setupSize);
  std::vector<uint8_t> forms(data + 4 + setupSize, data + size);
  ResetEngineState();
  (void)host::StartHiiDatabase();
  if (LocateHiiProtocols() != EFI_SUCCESS) {
    return 0;
  }
  std::vector<uint8_t> list = tools::ifr::PackageListAround(forms, EFI_GUID{0x1F5F0002, 0, 0, {}});
  EFI_HII_HANDLE handle = nullptr;
  (void)gHiiDatabase->NewPackageList(gHiiDatabase, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                     nullptr, &handle);
  if (!setup.empty()) {
    std::vector<uint8_t> section = tools::setupdata::SetupDataSectionData(setup);
    gSetupDataBuffer = AllocateCopyPool(section.size(), section.data());
    gSetupDataBufferSize = section.size();
    gSetupData = static_cast<uint8_t *>(gSetupDataBuffer) + sizeof(EFI_GUID);
    gSetupDataSize = section.size() - sizeof(EFI_GUID);
    (void)IndexSetupData();
  }
  if (LoadDynamicFormsets() == EFI_SUCCESS && handle != nullptr) {
    (void)gHiiDatabase->UpdatePackageList(gHiiDatabase, handle,
                                          reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()));
    DrainPageChanges();
    (void)gHiiDatabase->RemovePackageList(gHiiDatabase, handle);
    DrainPageChanges();
  }
  ResetEngineState();
  return 0;
}
