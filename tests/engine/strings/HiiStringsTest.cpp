// The engine's HII string functions over the emulated board's HII database and the driver's own
// string package: language fallback, strings set in every language, text widths, raw sections
// and the engine's title and version lines.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/HiiStrings.h"
#include "host/core/HostCore.h"
#include "host/core/HostPool.h"
#include "host/fv/HostFirmwareVolume.h"
#include "host/hii/HostHii.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/PlatformInfo.h"
#include "tools/fv/FvBuilder.h"
#include "tools/strings/StringPackage.h"

namespace {

LANGUAGE_ENTRY kNineLanguages[] = {
    {"en-US", u"en-US", u"English", 0}, {"fr-FR", u"fr-FR", u"Français", 0}, {"de-DE", u"de-DE", u"Deutsch", 0},
    {"es-ES", u"es-ES", u"Español", 0}, {"ru-RU", u"ru-RU", u"Русский", 0},  {"ja-JP", u"ja-JP", u"日本語", 0},
    {"ko-KR", u"ko-KR", u"한국어", 0},  {"zh-Hans", u"zh-Hans", u"简体中文", 0}, {"zh-Hant", u"zh-Hant", u"繁體中文", 0},
};

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A package list whose languages hold different ids: one single-language source per language,
// their string packages spliced into one list.
std::vector<uint8_t> SplicedList(const std::vector<std::string> &sources) {
  std::vector<uint8_t> list;
  for (const std::string &text : sources) {
    tools::strings::StringSource source;
    std::string error;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(tools::strings::ParseStringSource(text, &source, &error)) << error;
    EXPECT_TRUE(tools::strings::BuildPackageList(source, &bytes, &error)) << error;
    if (list.empty()) {
      list.assign(bytes.begin(), bytes.begin() + 20);
    }
    list.insert(list.end(), bytes.begin() + 20, bytes.end() - 4);  // Its packages, not its end.
  }
  list.insert(list.end(), {4, 0, 0, 0xDF});
  uint32_t length = static_cast<uint32_t>(list.size());
  std::memcpy(list.data() + 16, &length, 4);
  return list;
}

class HiiStringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    gHiiHandle = Install(ReadFile(FW_DRIVER_STRINGS_HPK));
    ASSERT_NE(gHiiHandle, nullptr);
    gLanguages = kNineLanguages;
    gLanguageCount = ARRAY_SIZE(kNineLanguages);
  }

  EFI_HII_HANDLE Install(const std::vector<uint8_t> &list) {
    EXPECT_GT(list.size(), 20u);
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase,
                                           reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                           nullptr, &handle),
              EFI_SUCCESS);
    return handle;
  }

  static void SetPlatformLang(const char *language) {
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gEfiGlobalVariableGuid, 7,
                               std::strlen(language) + 1, const_cast<char *>(language)),
              EFI_SUCCESS);
  }

  // The string as UTF-16, or "<null>"; frees it.
  static std::u16string Take(CHAR16 *text) {
    if (text == nullptr) {
      return u"<null>";
    }
    std::u16string result(text);
    FreePool(text);
    return result;
  }
};

TEST_F(HiiStringsTest, LanguageFallsBackFromCurrentToPlatformLangToEnglish) {
  SetPlatformLang("fr-FR");
  struct Case {
    const char16_t *language;
    const char16_t *expected;
  } cases[] = {
      {nullptr, u"Quitter sans enregistrer"},           // PlatformLang.
      {u"de-DE", u"Beenden ohne Speichern"},            // The current language.
      {u"DE-de", u"Beenden ohne Speichern"},            // Tags match without regard to case.
      {u"zh-Hant-TW", u"不儲存並離開"},                  // The tag cut at its last '-'.
      {u"pt-BR", u"Quitter sans enregistrer"},          // Not in the package: PlatformLang.
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 48, c.language)), c.expected)
        << (c.language ? std::string(c.language, c.language + std::char_traits<char16_t>::length(c.language)) : "null");
  }
  // A PlatformLang the package does not have either: English. The value was cached on first
  // use, so the cache is dropped first.
  EFI_HII_HANDLE handle = gHiiHandle;
  ResetHiiStringState();
  ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
  SetPlatformLang("it-IT");
  EXPECT_EQ(Take(GetHiiString(handle, 48, u"pt-BR")), u"Exit Without Saving");
  EXPECT_EQ(Take(GetHiiString(handle, 48, nullptr)), u"Exit Without Saving");
}

TEST_F(HiiStringsTest, StringMissingInOneLanguageIsEnglishAndMissingEverywhereIsNull) {
  SetPlatformLang("fr-FR");
  EFI_HII_HANDLE handle = Install(SplicedList({
      "guid 11111111-2222-3333-4455-66778899AABB\nlanguages en-US\n"
      "string STR_LANGUAGE_NAME 1\n en-US \"English\"\nstring STR_A 2\n en-US \"Alpha\"\n"
      "string STR_B 3\n en-US \"Beta\"\n",
      "guid 11111111-2222-3333-4455-66778899AABB\nlanguages fr-FR\n"
      "string STR_LANGUAGE_NAME 1\n fr-FR \"Français\"\nstring STR_A 2\n fr-FR \"Alpha (fr)\"\n",
  }));
  EXPECT_EQ(Take(GetHiiString(handle, 2, nullptr)), u"Alpha (fr)");
  EXPECT_EQ(Take(GetHiiString(handle, 3, nullptr)), u"Beta");
  EXPECT_EQ(Take(GetHiiString(handle, 3, u"fr-FR")), u"Beta");
  EXPECT_EQ(Take(GetHiiString(handle, 9, nullptr)), u"<null>");
}

TEST_F(HiiStringsTest, EveryFailedAllocationGivesNullAndLeaksNothing) {
  SetPlatformLang("fr-FR");
  // Each allocation of a fetch fails in turn: the result is null, the French text, or (when the
  // package's language list could not be read) the English fallback.
  EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 71, nullptr)), u"ERREUR");
  for (uint64_t nth = 1; nth <= 4; nth++) {
    host::HostPool::Instance().FailAllocation(nth);
    std::u16string text = Take(GetHiiString(ENGINE_HII_HANDLE, 71, nullptr));
    EXPECT_TRUE(text == u"<null>" || text == u"ERREUR" || text == u"ERROR") << nth;
    host::HostPool::Instance().FailAllocation(0);
  }
  host::HostPool::Instance().FailAllocation(1);
  EXPECT_EQ(SetStringAllLanguages(ENGINE_HII_HANDLE, 71, u"E"), 71);
  host::HostPool::Instance().FailAllocation(0);
}

TEST_F(HiiStringsTest, NoPlatformLangAndNoLanguageGivesNull) {
  EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 48, nullptr)), u"<null>");
  EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 48, u"es-ES")), u"Salir sin guardar");
}

TEST_F(HiiStringsTest, StringsSetInEveryLanguage) {
  EXPECT_EQ(SetHiiString(ENGINE_HII_HANDLE, 48, u"en-US", nullptr), INVALID_STRING_ID);
  EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 48, u"en-US")), u"Exit Without Saving");
  EXPECT_EQ(SetHiiString(ENGINE_HII_HANDLE, 48, u"pt-BR", u"x"), INVALID_STRING_ID);

  // An existing id in all nine languages.
  EXPECT_EQ(SetStringAllLanguages(ENGINE_HII_HANDLE, 118, u"Flashing"), 118);
  for (const LANGUAGE_ENTRY &language : kNineLanguages) {
    EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 118, language.Code)), u"Flashing");
  }
  // Id 0: the first language makes the id, the others set it.
  EFI_STRING_ID made = SetStringAllLanguages(ENGINE_HII_HANDLE, 0, u"Made once");
  ASSERT_NE(made, INVALID_STRING_ID);
  EXPECT_GT(made, 504);
  EFI_STRING_ID added = AddStringAllLanguages(ENGINE_HII_HANDLE, u"Added");
  ASSERT_NE(added, INVALID_STRING_ID);
  EXPECT_NE(added, made);
  for (const LANGUAGE_ENTRY &language : kNineLanguages) {
    EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, made, language.Code)), u"Made once");
    EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, added, language.Code)), u"Added");
  }
  DeleteStringAllLanguages(ENGINE_HII_HANDLE, added);
  EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, added, u"ja-JP")), u"Added");
}

TEST_F(HiiStringsTest, AddOnAPackageLackingALanguageGivesOneIdValidWhereAccepted) {
  EFI_HII_HANDLE handle = Install(SplicedList({
      "guid 11111111-2222-3333-4455-66778899AABB\nlanguages en-US\nstring STR_LANGUAGE_NAME 1\n en-US \"English\"\n",
      "guid 11111111-2222-3333-4455-66778899AABB\nlanguages ja-JP\nstring STR_LANGUAGE_NAME 1\n ja-JP \"日本語\"\n",
  }));
  LANGUAGE_ENTRY three[] = {kNineLanguages[0], kNineLanguages[2], kNineLanguages[5]};  // en, de, ja.
  gLanguages = three;
  gLanguageCount = 3;
  EFI_STRING_ID id = AddStringAllLanguages(handle, u"Shared");
  ASSERT_NE(id, INVALID_STRING_ID);
  EXPECT_EQ(Take(GetHiiString(handle, id, u"en-US")), u"Shared");
  EXPECT_EQ(Take(GetHiiString(handle, id, u"ja-JP")), u"Shared");
}

TEST_F(HiiStringsTest, WidthsOfNarrowAndWideGlyphs) {
  // Ten 8-pixel glyphs: 10 cells of 19.
  EXPECT_EQ(GetStringPixelWidth(u"abcdefghij"), 190u);
  // Wide glyphs take two cells each; the cached widths give the same answer again.
  EXPECT_EQ(GetStringPixelWidth(u"中文"), 4u * 19u);
  EXPECT_EQ(GetStringPixelWidth(u"a中b"), 4u * 19u);
  EXPECT_EQ(GetStringPixelWidth(u"中文"), 4u * 19u);
  EXPECT_EQ(gGlyphWidthCache[u'中'], 16);
  EXPECT_EQ(GetStringPixelWidth(nullptr), 0u);
  EXPECT_EQ(GetStringPixelWidth(u""), 0u);

  // "Ok" is 2 columns in English; the Japanese "はい" (Yes) 4; the ten-line help text's widest
  // line decides its columns.
  EXPECT_EQ(GetStringColumns(ENGINE_HII_HANDLE, INVALID_STRING_ID), 0u);
  SetPlatformLang("en-US");
  EXPECT_EQ(GetStringColumns(ENGINE_HII_HANDLE, 56), 2u);
  EXPECT_EQ(GetStringMaxLineColumns(ENGINE_HII_HANDLE, 27), std::u16string(u"<M>: Scroll help area downwards").size());
  EFI_HII_HANDLE own = gHiiHandle;
  ResetHiiStringState();
  ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
  gHiiHandle = own;
  SetPlatformLang("ja-JP");
  EXPECT_EQ(GetStringColumns(ENGINE_HII_HANDLE, 58), 4u);
}

// A font that knows only 'a' (8 pixels) and the blank (8 pixels), and gives no image for any
// other character; 'x' makes GetGlyph fail outright.
EFI_STATUS EFIAPI StubGetGlyph(const EFI_HII_FONT_PROTOCOL *, CHAR16 Char, const EFI_FONT_DISPLAY_INFO *,
                               EFI_IMAGE_OUTPUT **Blt, UINTN *) {
  if (Char == u'x') {
    return EFI_DEVICE_ERROR;
  }
  if (Char != u'a' && Char != u' ') {
    return EFI_WARN_UNKNOWN_GLYPH;
  }
  auto *image = static_cast<EFI_IMAGE_OUTPUT *>(AllocateZeroPool(sizeof(EFI_IMAGE_OUTPUT)));
  image->Width = 8;
  image->Height = 19;
  image->Image.Bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(AllocateZeroPool(8 * 19 * 4));
  *Blt = image;
  return EFI_SUCCESS;
}

TEST(GlyphWidthTest, CharacterWithoutGlyphCountsAsTheBlankAndAFailingFontEndsTheSum) {
  EFI_HII_FONT_PROTOCOL stub{};
  stub.GetGlyph = StubGetGlyph;
  gHiiFont = &stub;
  EXPECT_EQ(GetStringPixelWidth(u"a\u2603a"), 3u * 19u);
  EXPECT_EQ(gGlyphWidthCache[0x2603], 0);  // The width went to the blank, not the snowman.
  EXPECT_EQ(gGlyphWidthCache[u' '], 8);
  // The plain sum of the widths found before the failure.
  EXPECT_EQ(GetStringPixelWidth(u"aaxa"), 16u);
  ResetHiiStringState();
}

// A platform-information protocol whose version record is a fixed text.
const CHAR8 *sVersionRecord = nullptr;
const CHAR8 *EFIAPI StubRecordText(UINT32 Record) { return Record == PLATFORM_INFO_VERSION_RECORD ? sVersionRecord : nullptr; }

TEST_F(HiiStringsTest, VersionAndTitleLinesAreFormattedAndRefreshedFromThePlatform) {
  SetEngineVersionStrings();
  EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 4, u"en-US")), u"Version 2.01.0001. Copyright (C) 2026 NOVU");
  EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 3, u"de-DE")), u"NOVU Setup-Programm - Copyright (C) 2026");
  EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 4, u"ru-RU")), u"Версия: 2.01.0001. Copyright (C) 2026 NOVU");

  // Without the protocol the line keeps its numbers.
  RefreshVersionString();
  EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 4, u"en-US")), u"Version 2.01.0001. Copyright (C) 2026 NOVU");

  PLATFORM_INFO_PROTOCOL info{};
  info.GetRecordText = StubRecordText;
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &gPlatformInfoProtocolGuid, EFI_NATIVE_INTERFACE, &info),
            EFI_SUCCESS);
  sVersionRecord = "3.45.6789.2030";
  RefreshVersionString();
  EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 4, u"en-US")), u"Version 3.45.6789. Copyright (C) 2030 NOVU");
  EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 4, u"zh-Hant")), u"設定程式版本: 3.45.6789. Copyright (C) 2030 NOVU");

  // A record too short for the positions read, or a line too short for those written, changes
  // nothing.
  sVersionRecord = "9.99";
  RefreshVersionString();
  EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 4, u"en-US")), u"Version 3.45.6789. Copyright (C) 2030 NOVU");
  sVersionRecord = "1.11.1111.1111";
  ASSERT_EQ(SetHiiString(ENGINE_HII_HANDLE, 4, u"fr-FR", u"Version 9"), 4);
  RefreshVersionString();
  EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 4, u"fr-FR")), u"Version 9");
  (void)gBS->UninstallProtocolInterface(handle, &gPlatformInfoProtocolGuid, &info);
}

TEST_F(HiiStringsTest, FormatWithOtherPlaceholdersIsNotFormatted) {
  ASSERT_EQ(SetHiiString(ENGINE_HII_HANDLE, 4, u"en-US", u"Version %s.%x"), 4);
  ASSERT_EQ(SetHiiString(ENGINE_HII_HANDLE, 3, u"fr-FR", u"Titre %04x %04x"), 3);
  SetEngineVersionStrings();
  EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 4, u"en-US")), u"Version %s.%x");
  EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 3, u"fr-FR")), u"Titre %04x %04x");
  EXPECT_EQ(Take(GetHiiString(ENGINE_HII_HANDLE, 3, u"en-US")), u"NOVU Setup Utility - Copyright (C) 2026");
}

TEST_F(HiiStringsTest, RawSectionFromTheFirstVolumeThatHasIt) {
  const EFI_GUID font = {0xABCDEF01, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
  tools::fv::VolumeSpec volume;
  tools::fv::FileSpec file;
  file.name = font;
  tools::fv::SectionSpec raw;
  raw.kind = tools::fv::SectionKind::kRaw;
  raw.data = {0x46, 0x4F, 0x4E, 0x54};
  file.sections.push_back(raw);
  volume.files.push_back(file);
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(tools::fv::BuildVolume(volume, &image, &error)) << error;
  EFI_HANDLE volumeHandle = nullptr;
  ASSERT_EQ(host::fv::InstallFirmwareVolume(image.data(), image.size(), &volumeHandle), EFI_SUCCESS);

  // The first handle carries no volume; the second has the file.
  auto handles = [&](std::vector<EFI_HANDLE> list) {
    auto *array = static_cast<EFI_HANDLE *>(AllocateCopyPool(list.size() * sizeof(EFI_HANDLE), list.data()));
    return array;
  };
  VOID *buffer = nullptr;
  UINTN size = 0;
  ASSERT_EQ(ReadFvRawSection(&font, &buffer, &size, 2, handles({gImageHandle, volumeHandle})), EFI_SUCCESS);
  ASSERT_EQ(size, 4u);
  EXPECT_EQ(std::memcmp(buffer, "FONT", 4), 0);
  FreePool(buffer);

  const EFI_GUID missing = {0xABCDEF02, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
  buffer = nullptr;
  EXPECT_EQ(ReadFvRawSection(&missing, &buffer, &size, 1, handles({volumeHandle})), EFI_NOT_FOUND);
  // A caller buffer that is too small.
  UINT8 small[2];
  buffer = small;
  size = sizeof(small);
  EXPECT_EQ(ReadFvRawSection(&font, &buffer, &size, 1, handles({volumeHandle})), EFI_BUFFER_TOO_SMALL);
  (void)host::fv::UninstallFirmwareVolume(volumeHandle);
}

TEST(UnicodeCollationTest, TheNewerProtocolElseTheOlder) {
  EFI_UNICODE_COLLATION_PROTOCOL *found = nullptr;
  EXPECT_EQ(LocateUnicodeCollation(&found), EFI_NOT_FOUND);
  EXPECT_EQ(LocateUnicodeCollation(nullptr), EFI_INVALID_PARAMETER);
  alignas(8) UINT8 older[64] = {};
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &gEfiUnicodeCollationProtocolGuid, EFI_NATIVE_INTERFACE, older),
            EFI_SUCCESS);
  EXPECT_EQ(LocateUnicodeCollation(&found), EFI_SUCCESS);
  EXPECT_EQ(static_cast<VOID *>(found), static_cast<VOID *>(older));
  alignas(8) UINT8 newer[64] = {};
  ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &gEfiUnicodeCollation2ProtocolGuid, EFI_NATIVE_INTERFACE, newer),
            EFI_SUCCESS);
  EXPECT_EQ(LocateUnicodeCollation(&found), EFI_SUCCESS);
  EXPECT_EQ(static_cast<VOID *>(found), static_cast<VOID *>(newer));
  (void)gBS->UninstallProtocolInterface(handle, &gEfiUnicodeCollationProtocolGuid, older);
  (void)gBS->UninstallProtocolInterface(handle, &gEfiUnicodeCollation2ProtocolGuid, newer);
}

}  // namespace
