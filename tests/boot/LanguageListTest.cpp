// The language list built at every boot from PlatformLangCodes or PlatformLang, over the emulated
// HII database, and the page fix-ups of the graphical setup's start.
#include <gtest/gtest.h>

#include <string>

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/seams/BootSeam.h"
#include "host/core/HostCore.h"
#include "host/hii/HiiBuilders.h"
#include "host/hii/HostHii.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"

namespace {

using host::hii::MakePackageList;
using host::hii::MakeStringPackage;

// Checks how BuildLanguageList turns the platform's language variables into gLanguages and
// gLanguageCount, with a code, a display name and a string ID for each entry. The fixture
// registers one package list, known by this GUID, with English, French and German strings, and
// keeps its handle in gHiiHandle. A test then writes the variables, builds the list and reads the
// globals. The names are also read back through the HII database, because the build adds them
// there as strings.
constexpr EFI_GUID kList = {0x3C1F0A77, 0x51D2, 0x4B6E, {0x9A, 0x10, 0x2E, 0x44, 0x8B, 0x0C, 0x6D, 0x19}};

class LanguageListTest : public ::testing::Test {
 protected:
  // The database has to run before its protocols can be located, and gHiiDatabase is needed for
  // the registration that follows.
  void SetUp() override {
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    // The first string of each package is the language's name for itself, which the tests expect
    // as the display name; the second is only filler.
    std::vector<UINT8> List = MakePackageList(
        kList, {MakeStringPackage("en-US", {u"English", u"Main"}), MakeStringPackage("fr-FR", {u"Fran\u00E7ais", u"Principal"}),
                MakeStringPackage("de-DE", {u"Deutsch", u"Haupt"})});
    ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase, host::hii::AsList(List), nullptr, &gHiiHandle), EFI_SUCCESS);
  }
  void TearDown() override { ResetEngineState(); }

  // Stores the terminating null as well, so an empty value is a variable of one byte. A size of 0
  // would delete it instead.
  static void SetAscii(const char16_t *Name, const std::string &Value) {
    ASSERT_EQ(host::SetVariableRaw(reinterpret_cast<const CHAR16 *>(Name), gEfiGlobalVariableGuid,
                                   EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, Value.c_str(),
                                   Value.size() + 1),
              EFI_SUCCESS);
  }
  // A null text becomes "(null)", so a missing name fails a comparison instead of crashing the
  // test.
  static std::u16string Wide(const CHAR16 *Text) {
    return Text == nullptr ? u"(null)" : std::u16string(reinterpret_cast<const char16_t *>(Text));
  }
  // The text is copied before FreePool gives the string's buffer back.
  static std::u16string StringIn(EFI_STRING_ID Id, const CHAR16 *Language) {
    CHAR16 *Text = GetHiiString(gHiiHandle, Id, Language);
    std::u16string Out = Wide(Text);
    FreePool(Text);
    return Out;
  }
};

TEST_F(LanguageListTest, PlatformLangCodesGiveOneNamedEntryEach) {
  SetAscii(u"PlatformLangCodes", "en-US;fr-FR;de-DE");
  // PlatformLang names one supported language, yet it must not narrow the list taken from
  // PlatformLangCodes.
  SetAscii(u"PlatformLang", "fr-FR");
  ASSERT_EQ(BuildLanguageList(), EFI_SUCCESS);
  ASSERT_EQ(gLanguageCount, 3u);
  const char *Codes[] = {"en-US", "fr-FR", "de-DE"};
  const char16_t *Names[] = {u"English", u"Fran\u00E7ais", u"Deutsch"};
  for (UINTN i = 0; i < 3; i++) {
    EXPECT_STREQ(gLanguages[i].AsciiCode, Codes[i]);
    // Each code here is five characters long, which is what the + 5 relies on.
    EXPECT_EQ(Wide(gLanguages[i].Code), std::u16string(Codes[i], Codes[i] + 5));
    EXPECT_EQ(Wide(gLanguages[i].DisplayName), Names[i]);
    // The name's own string reads the same in every language of the list.
    ASSERT_NE(gLanguages[i].NameStringId, 0);
    // Deutsch, for example, must read as Deutsch under en-US and fr-FR too, so a language keeps
    // its own name whatever language is current.
    for (UINTN j = 0; j < 3; j++) {
      EXPECT_EQ(StringIn(gLanguages[i].NameStringId, gLanguages[j].Code), Names[i]) << i << " in " << j;
    }
  }
}

TEST_F(LanguageListTest, FallsBackToPlatformLangThenEnglish) {
  SetAscii(u"PlatformLang", "fr-FR");
  ASSERT_EQ(BuildLanguageList(), EFI_SUCCESS);
  ASSERT_EQ(gLanguageCount, 1u);
  EXPECT_STREQ(gLanguages[0].AsciiCode, "fr-FR");
  EXPECT_EQ(Wide(gLanguages[0].DisplayName), u"Fran\u00E7ais");

  // Starts over within the test: the reset drops the engine's globals, and SetUp registers the
  // package list again.
  ResetEngineState();
  SetUp();
  // A write of size 0 deletes the variable, so that neither source names a language and English is
  // left.
  ASSERT_EQ(host::SetVariableRaw(reinterpret_cast<const CHAR16 *>(u"PlatformLang"), gEfiGlobalVariableGuid, 0, nullptr, 0),
            EFI_SUCCESS);
  SetAscii(u"PlatformLangCodes", "");  // Empty counts as missing.
  ASSERT_EQ(BuildLanguageList(), EFI_SUCCESS);
  ASSERT_EQ(gLanguageCount, 1u);
  EXPECT_STREQ(gLanguages[0].AsciiCode, "en-US");
  EXPECT_EQ(Wide(gLanguages[0].DisplayName), u"English");
}

TEST_F(LanguageListTest, ABuildReplacesTheListOfTheLastOne) {
  SetAscii(u"PlatformLangCodes", "en-US;de-DE");
  ASSERT_EQ(BuildLanguageList(), EFI_SUCCESS);
  // The IDs are kept aside because the next build replaces the entries they come from.
  EFI_STRING_ID English = gLanguages[0].NameStringId;
  EFI_STRING_ID German = gLanguages[1].NameStringId;
  ASSERT_EQ(BuildLanguageList(), EFI_SUCCESS);
  ASSERT_EQ(gLanguageCount, 2u);
  EXPECT_STREQ(gLanguages[1].AsciiCode, "de-DE");
  // The names the first build added are the second's too: the string package does not grow.
  EXPECT_EQ(gLanguages[0].NameStringId, English);
  EXPECT_EQ(gLanguages[1].NameStringId, German);
  EXPECT_EQ(StringIn(German, u"en-US"), u"Deutsch");
  // A code that is new to the list gets its own name.
  SetAscii(u"PlatformLangCodes", "fr-FR;de-DE");
  ASSERT_EQ(BuildLanguageList(), EFI_SUCCESS);
  // Slot 0 now belongs to French, so reusing the ID by position instead of by language would show
  // the wrong name.
  EXPECT_NE(gLanguages[0].NameStringId, English);
  EXPECT_EQ(StringIn(gLanguages[0].NameStringId, u"de-DE"), u"Fran\u00E7ais");
  EXPECT_EQ(gLanguages[1].NameStringId, German);
  // Stray separators add no empty entries.
  SetAscii(u"PlatformLangCodes", ";en-US;;de-DE;");
  ASSERT_EQ(BuildLanguageList(), EFI_SUCCESS);
  ASSERT_EQ(gLanguageCount, 2u);
  EXPECT_STREQ(gLanguages[0].AsciiCode, "en-US");
  EXPECT_STREQ(gLanguages[1].AsciiCode, "de-DE");
}

}  // namespace
