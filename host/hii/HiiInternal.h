// Private state of the emulated HII database and its protocols, shared by the files of host/hii.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Protocol/HiiConfigRouting.h"
#include "platform/Protocol/HiiDatabase.h"
#include "platform/Protocol/HiiFont.h"
#include "platform/Protocol/HiiImage.h"
#include "platform/Protocol/HiiString.h"

namespace host::hii {

// A T read from Data + Offset, which need not be aligned. The caller has checked that it fits.
template <typename T>
T ReadAt(const UINT8 *Data, UINTN Offset) {
  T Value;
  std::memcpy(&Value, Data + Offset, sizeof(T));
  return Value;
}

// One font named by a string package's SIBT_FONT block.
struct StringFont {
  EFI_HII_FONT_STYLE style = 0;
  UINT16 size = 0;
  std::u16string name;
};

struct StringEntry {
  std::u16string text;
  int font = -1;  // Font id of the package, -1 for none.
};

// A string package, decoded. Its bytes in the package list are rebuilt after every change.
struct StringPackage {
  std::string language;  // The whole Language field: the primary tag, then ';'-separated others.
  CHAR16 languageWindow[16] = {};
  EFI_STRING_ID languageName = 0;
  std::map<EFI_STRING_ID, StringEntry> strings;
  std::map<UINT8, StringFont> fonts;

  std::string Primary() const { return language.substr(0, language.find(';')); }
};

struct Package {
  UINT8 type = 0;
  std::vector<UINT8> bytes;  // The whole package, its header included.
  std::unique_ptr<StringPackage> strings;  // For string packages.
  const EFI_GUID *Guid() const;             // For GUID packages, else null.
};

struct PackageList {
  UINT64 signature = 0;
  EFI_GUID guid{};
  EFI_HANDLE driver = nullptr;
  std::vector<std::shared_ptr<Package>> packages;
};

struct Notification {
  UINT64 signature = 0;
  UINT8 packageType = 0;
  EFI_GUID packageGuid{};
  EFI_HII_DATABASE_NOTIFY function = nullptr;
  EFI_HII_DATABASE_NOTIFY_TYPE kinds = 0;
  bool alive = true;
};

constexpr UINT64 kPackageListSignature = 0x5453494C48494948ULL;   // "HIIHLIST"
constexpr UINT64 kNotificationSignature = 0x594649544F4E4948ULL;  // "HINOTIFY"

struct HiiState {
  std::vector<std::unique_ptr<PackageList>> lists;  // Database order.
  std::vector<std::shared_ptr<Notification>> notifications;
  bool hasKeyboardLayout = false;
  EFI_GUID keyboardLayout{};
  EFI_HANDLE protocolHandle = nullptr;
  EFI_HII_HANDLE builtInFont = nullptr;
};

HiiState &State();
PackageList *FindList(EFI_HII_HANDLE Handle);

// Package parsing. Each returns false for a malformed package.
bool ParseStringPackage(const UINT8 *Data, UINTN Size, StringPackage &Out);
std::vector<UINT8> BuildStringPackage(const StringPackage &Package);
bool DecodeScsu(const UINT8 *Data, UINTN Size, std::u16string &Out);

// Reports a change of one package to the registered notifications, in registration order.
void NotifyPackage(PackageList *List, const std::shared_ptr<Package> &Pkg,
                   EFI_HII_DATABASE_NOTIFY_TYPE Kind);

// Adds a package to a list (with NEW_PACK or ADD_PACK reported) and rebuilds a string package's
// bytes after a change.
void RebuildStringBytes(Package &Pkg);

// The protocol instances.
extern EFI_HII_DATABASE_PROTOCOL gHostHiiDatabase;
extern EFI_HII_STRING_PROTOCOL gHostHiiString;
extern EFI_HII_FONT_PROTOCOL gHostHiiFont;
extern EFI_HII_IMAGE_PROTOCOL gHostHiiImage;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL gHostHiiConfigRouting;

// The built-in simple font: Latin, Greek, Cyrillic, symbols, box drawing and blocks narrow; CJK,
// kana and Hangul wide.
const std::vector<UINT8> &BuiltInFontPackageList();
void ResetGlyphIndexes();

// Helpers for strings held in pool.
EFI_STRING PoolString(const std::u16string &Text);
std::u16string ToU16(const CHAR16 *Text);
std::u16string AsciiToU16(const std::string &Text);

}  // namespace host::hii
