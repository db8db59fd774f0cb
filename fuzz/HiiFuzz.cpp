// Fuzz target of the emulated HII database's parsers: package lists from other drivers (string
// blocks, simple fonts, forms, device paths, keyboard layouts) and configuration strings (ConfigHdr,
// OFFSET/WIDTH/VALUE elements, ALTCFG sections), and the forms' stores, questions and defaults
// that routing reads when it exports every store. The first input byte picks the parser.
// fuzz-deps: fw_host_hii
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzPool.h"
#include "host/core/HostCore.h"
#include "host/core/HostPool.h"
#include "host/hii/HostHii.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiConfigAccess.h"

namespace {

// A driver of the fuzzed package list: a device path and a config access protocol that answers
// from a block, so that routing walks the list's forms (stores, questions, defaults) when it
// exports every store.
UINT8 sDriverPath[] = {0x01, 0x04, 0x14, 0x00, 0x21, 0x8C, 0x0E, 0x5F, 0x1D, 0x3B, 0x57, 0x4C,
                       0x9A, 0x61, 0x2E, 0x44, 0x7D, 0x10, 0xB3, 0x09, 0x7F, 0xFF, 0x04, 0x00};
UINT8 sDriverBlock[512];
EFI_HANDLE sDriver = nullptr;

EFI_STATUS EFIAPI DriverExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *request, EFI_STRING *progress,
                                EFI_STRING *results) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = host::HiiConfigRouting();
  return routing->BlockToConfig(routing, request, sDriverBlock, sizeof(sDriverBlock), results, progress);
}

EFI_STATUS EFIAPI DriverRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *config, EFI_STRING *progress) {
  *progress = const_cast<CHAR16 *>(config);
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI DriverCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                                 EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL sDriverAccess = {DriverExtract, DriverRoute, DriverCallback};

void PackageList(const uint8_t *data, size_t size) {
  if (size < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    return;
  }
  // The database reads PackageLength bytes: a caller's length always covers its own buffer.
  std::vector<uint8_t> list(data, data + size);
  UINT32 length;
  std::memcpy(&length, list.data() + 16, 4);
  if (length > size) {
    length = static_cast<UINT32>(size);
    std::memcpy(list.data() + 16, &length, 4);
  }
  EFI_HII_DATABASE_PROTOCOL *db = host::HiiDatabase();
  EFI_HII_STRING_PROTOCOL *strings = host::HiiString();
  EFI_HII_FONT_PROTOCOL *font = host::HiiFont();
  EFI_HII_HANDLE handle = nullptr;
  if (EFI_ERROR(db->NewPackageList(db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                   sDriver, &handle))) {
    return;
  }
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = host::HiiConfigRouting();
  EFI_STRING everything = nullptr;
  (void)routing->ExportConfig(routing, &everything);
  FreePoolAndClear(&everything);
  UINTN exportSize = 0;
  (void)db->ExportPackageLists(db, handle, &exportSize, nullptr);
  std::vector<uint8_t> exported(exportSize);
  (void)db->ExportPackageLists(db, handle, &exportSize,
                               reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(exported.data()));
  char languages[256];
  UINTN languagesSize = sizeof(languages);
  if (!EFI_ERROR(strings->GetLanguages(strings, handle, languages, &languagesSize))) {
    std::string first(languages, std::strcspn(languages, ";"));
    for (EFI_STRING_ID id = 0; id < 8; id++) {
      CHAR16 text[64];
      UINTN textSize = sizeof(text);
      EFI_FONT_INFO *info = nullptr;
      (void)strings->GetString(strings, first.c_str(), handle, id, text, &textSize, &info);
      FreePoolAndClear(&info);
    }
    EFI_STRING_ID added = 0;
    (void)strings->NewString(strings, handle, &added, first.c_str(), nullptr,
                             const_cast<CHAR16 *>(u"x"), nullptr);
  }
  for (CHAR16 c : {u'A', static_cast<CHAR16>(0xE000), static_cast<CHAR16>(0xFFFD)}) {
    EFI_IMAGE_OUTPUT *blt = nullptr;
    (void)font->GetGlyph(font, c, nullptr, &blt, nullptr);
    if (blt != nullptr) {
      FreePool(blt->Image.Bitmap);
      FreePool(blt);
    }
  }
  std::vector<EFI_HII_HANDLE> handles(8);
  UINTN handlesSize = handles.size() * sizeof(EFI_HII_HANDLE);
  (void)db->ListPackageLists(db, EFI_HII_PACKAGE_FORMS, nullptr, &handlesSize, handles.data());
  (void)db->RemovePackageList(db, handle);
}

void ConfigString(const uint8_t *data, size_t size) {
  std::u16string text(size / 2, u'\0');
  std::memcpy(text.data(), data, text.size() * 2);
  for (char16_t &c : text) {
    if (c == 0) {
      c = u'&';
    }
  }
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = host::HiiConfigRouting();
  std::vector<UINT8> block(64);
  UINTN blockSize = block.size();
  EFI_STRING progress = nullptr;
  (void)routing->ConfigToBlock(routing, text.data(), block.data(), &blockSize, &progress);
  EFI_STRING config = nullptr;
  (void)routing->BlockToConfig(routing, text.data(), block.data(), block.size(), &config, &progress);
  FreePoolAndClear(&config);
  UINT16 alt = 1;
  EFI_STRING altResp = nullptr;
  (void)routing->GetAltConfig(routing, text.data(), nullptr, nullptr, nullptr, &alt, &altResp);
  FreePoolAndClear(&altResp);
  EFI_STRING results = nullptr;
  (void)routing->ExtractConfig(routing, text.data(), &progress, &results);
  FreePoolAndClear(&results);
  (void)routing->RouteConfig(routing, text.data(), &progress);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  host::BootCore();
  if (EFI_ERROR(host::StartHiiDatabase()) ||
      EFI_ERROR(gBS->InstallMultipleProtocolInterfaces(&sDriver, &gEfiDevicePathProtocolGuid, sDriverPath,
                                                       &gEfiHiiConfigAccessProtocolGuid, &sDriverAccess, nullptr))) {
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (1u << 20)) {
    return 0;
  }
  // The database itself keeps nothing in pool.
  size_t before = host::HostPool::Instance().LiveBlockCount();
  if (data[0] % 2 == 0) {
    PackageList(data + 1, size - 1);
  } else {
    ConfigString(data + 1, size - 1);
  }
  // Everything handed out was freed and nothing was written out of bounds.
  fuzz::CheckPoolAndReset(before);
  return 0;
}
