// The HII string protocol: strings of two languages, the string block forms, and the statuses.
#include <cstring>

#include "host/core/HostPool.h"

#include "tests/host/hii/HiiTestSupport.h"

namespace hiitest {
namespace {

using namespace host::hii;

// These tests check the string protocol, reached through the fixture's mStrings, by registering
// package lists, then reading, changing and adding strings by language and id. Most start from
// AddTwoLanguages, whose list holds ids 1 to 3 in English and French. HiiStringBlockTest and the
// font block test instead splice raw block bytes into an empty string package and patch its length
// before adding it. Reads mostly go through the fixture's Get, which returns the text or a
// "<status N>" marker, while the status tests call the protocol directly. Sizes are in and out
// parameters, so they are set again after a call that changed them.
class HiiStringTest : public HiiFixture {
 protected:
  // Both packages have three strings, so the next id NewString hands out for this list is 4.
  EFI_HII_HANDLE AddTwoLanguages() {
    return Add(MakePackageList(kListA, {MakeStringPackage("en-US", {u"Yes", u"No", u"Save"}),
                                        MakeStringPackage("fr-FR", {u"Oui", u"Non", u"Enregistrer"})}));
  }
  // Asks for the size first, then fetches the list. The size counts the terminator, which the
  // resize drops: "en-US;fr-FR" has 11 characters and reports 12. The handle must be a registered
  // one.
  std::string Languages(EFI_HII_HANDLE Handle) {
    UINTN Size = 0;
    EXPECT_EQ(mStrings->GetLanguages(mStrings, Handle, nullptr, &Size), EFI_BUFFER_TOO_SMALL);
    std::string Text(Size, '\0');
    EXPECT_EQ(mStrings->GetLanguages(mStrings, Handle, Text.data(), &Size), EFI_SUCCESS);
    Text.resize(Size - 1);
    return Text;
  }
};

TEST_F(HiiStringTest, TwoLanguagesRoundTripThroughSetNewAndExport) {
  EFI_HII_HANDLE Handle = AddTwoLanguages();
  EXPECT_EQ(Languages(Handle), "en-US;fr-FR");
  EXPECT_EQ(Get(Handle, "en-US", 2), u"No");
  EXPECT_EQ(Get(Handle, "fr-FR", 2), u"Non");
  EXPECT_EQ(Get(Handle, "FR-fr", 3), u"Enregistrer");  // Tags compare without case.

  // Only the French text of id 3 changes. The English one is checked further down to still read
  // "Save".
  ASSERT_EQ(mStrings->SetString(mStrings, Handle, 3, "fr-FR", const_cast<CHAR16 *>(u"Sauver"), nullptr),
            EFI_SUCCESS);
  EFI_STRING_ID NewId = 0;
  // The text mixes Latin-1 and Han characters, so the later comparison also shows that 16-bit
  // characters survive the export.
  ASSERT_EQ(mStrings->NewString(mStrings, Handle, &NewId, "en-US", nullptr,
                                const_cast<CHAR16 *>(u"Exit \u00E9\u4E2D"), nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(NewId, 4);
  // The new id exists in every language: empty until it is set there.
  EXPECT_EQ(Get(Handle, "fr-FR", NewId), u"");
  ASSERT_EQ(mStrings->SetString(mStrings, Handle, NewId, "fr-FR", const_cast<CHAR16 *>(u"Sortie"), nullptr),
            EFI_SUCCESS);

  // The rebuilt packages carry the changes: a copy of the exported list reads the same.
  UINTN Size = 0;
  // A null buffer with size 0 asks for the size of the whole list, which then sizes the vector.
  ASSERT_EQ(mDb->ExportPackageLists(mDb, Handle, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<UINT8> Exported(Size);
  ASSERT_EQ(mDb->ExportPackageLists(mDb, Handle, &Size,
                                    reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Exported.data())),
            EFI_SUCCESS);
  // The source list is removed before its copy is added, so the reads below can only be served
  // from the exported bytes.
  ASSERT_EQ(mDb->RemovePackageList(mDb, Handle), EFI_SUCCESS);
  EFI_HII_HANDLE Copy = Add(Exported);
  EXPECT_EQ(Get(Copy, "en-US", 1), u"Yes");
  EXPECT_EQ(Get(Copy, "fr-FR", 3), u"Sauver");
  EXPECT_EQ(Get(Copy, "en-US", 3), u"Save");
  EXPECT_EQ(Get(Copy, "en-US", 4), u"Exit \u00E9\u4E2D");
  EXPECT_EQ(Get(Copy, "fr-FR", 4), u"Sortie");
}

TEST_F(HiiStringTest, GetStringStatuses) {
  EFI_HII_HANDLE Handle = AddTwoLanguages();
  UINTN Size = 0;
  EXPECT_EQ(mStrings->GetString(mStrings, "en-US", Handle, 1, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 8u);  // "Yes" and the terminator.
  // Four bytes of room for a string that needs eight. The fill characters show whether a partial
  // copy was made.
  CHAR16 Small[2] = {u'#', u'#'};
  Size = sizeof(Small);
  EXPECT_EQ(mStrings->GetString(mStrings, "en-US", Handle, 1, Small, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 8u);
  EXPECT_EQ(Small[0], u'#');  // Nothing written.

  CHAR16 Buffer[16];
  // The failed calls above left 8 in Size, so it is set to the real capacity of Buffer again.
  Size = sizeof(Buffer);
  EXPECT_EQ(mStrings->GetString(mStrings, "de-DE", Handle, 1, Buffer, &Size, nullptr), EFI_INVALID_LANGUAGE);
  // A bare "en" does not match "en-US": the whole tag has to be equal, apart from case.
  EXPECT_EQ(mStrings->GetString(mStrings, "en", Handle, 1, Buffer, &Size, nullptr), EFI_INVALID_LANGUAGE);
  EXPECT_EQ(mStrings->GetString(mStrings, "en-US", Handle, 9, Buffer, &Size, nullptr), EFI_NOT_FOUND);
  // String ids start at 1, so 0 is a bad argument and not merely an absent string.
  EXPECT_EQ(mStrings->GetString(mStrings, "en-US", Handle, 0, Buffer, &Size, nullptr), EFI_INVALID_PARAMETER);
  // A language the list lacks: a string id of the list says the language is missing, another one
  // that the string is.
  EXPECT_EQ(mStrings->GetString(mStrings, "de-DE", Handle, 9, Buffer, &Size, nullptr), EFI_NOT_FOUND);
  // 0x99 was never handed out as a handle. It is rejected by lookup, which gives a different
  // status from the null arguments below.
  EXPECT_EQ(mStrings->GetString(mStrings, "en-US", reinterpret_cast<EFI_HII_HANDLE>(0x99), 1, Buffer,
                                &Size, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(mStrings->GetString(mStrings, nullptr, Handle, 1, Buffer, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mStrings->GetString(mStrings, "en-US", Handle, 1, Buffer, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // Size is not zero here, which makes the null buffer an error. With size 0 the same call is a
  // size query, as in the first check of this test.
  EXPECT_EQ(mStrings->GetString(mStrings, "en-US", Handle, 1, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);

  // A non-null start value proves that GetString itself writes the null for a string without a
  // font.
  EFI_FONT_INFO *Font = reinterpret_cast<EFI_FONT_INFO *>(0x1);
  EXPECT_EQ(mStrings->GetString(mStrings, "en-US", Handle, 1, Buffer, &Size, &Font), EFI_SUCCESS);
  EXPECT_EQ(Font, nullptr);  // No font block names this string.
}

TEST_F(HiiStringTest, SetAndNewStringStatuses) {
  EFI_HII_HANDLE Handle = AddTwoLanguages();
  CHAR16 *Text = const_cast<CHAR16 *>(u"X");
  EXPECT_EQ(mStrings->SetString(mStrings, Handle, 9, "en-US", Text, nullptr), EFI_NOT_FOUND);
  // A missing language is reported as not found here, whereas GetString answers with the invalid
  // language status for the same id and tag.
  EXPECT_EQ(mStrings->SetString(mStrings, Handle, 1, "de-DE", Text, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(mStrings->SetString(mStrings, Handle, 1, "en-US", nullptr, nullptr), EFI_INVALID_PARAMETER);
  // None of the refused calls may have touched the stored text.
  EXPECT_EQ(Get(Handle, "en-US", 1), u"Yes");

  EFI_STRING_ID Id = 0;
  // Id, language and text are each required, so each is left out in turn. The language name and
  // the font may be null.
  EXPECT_EQ(mStrings->NewString(mStrings, Handle, nullptr, "en-US", nullptr, Text, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mStrings->NewString(mStrings, Handle, &Id, nullptr, nullptr, Text, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mStrings->NewString(mStrings, Handle, &Id, "en-US", nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(mStrings->NewString(mStrings, reinterpret_cast<EFI_HII_HANDLE>(0x99), &Id, "en-US", nullptr, Text,
                                nullptr), EFI_NOT_FOUND);

  EXPECT_EQ(mStrings->SetString(mStrings, Handle, 0, "en-US", Text, nullptr), EFI_INVALID_PARAMETER);

  // A new language gets a package of its own: its name is string 1 there, the new string takes
  // the list's next free id, and every older id is there too, empty.
  ASSERT_EQ(mStrings->NewString(mStrings, Handle, &Id, "de-DE", u"Deutsch", const_cast<CHAR16 *>(u"Ja"), nullptr),
            EFI_SUCCESS);
  // Still 4, because the refused NewString calls above used up no id.
  EXPECT_EQ(Id, 4);
  // The new package is listed after the existing ones.
  EXPECT_EQ(Languages(Handle), "en-US;fr-FR;de-DE");
  EXPECT_EQ(Get(Handle, "de-DE", Id), u"Ja");
  // Id 1 holds the language's name in this package while it is "Yes" in the English one, so the
  // same id need not mean a translation of the same text.
  EXPECT_EQ(Get(Handle, "de-DE", 1), u"Deutsch");
  EXPECT_EQ(Get(Handle, "de-DE", 2), u"");
  EXPECT_EQ(Get(Handle, "en-US", Id), u"");
}

TEST_F(HiiStringTest, LanguagesOfAListWithoutStringsIsEmpty) {
  EFI_HII_HANDLE Handle = Add(MakePackageList(kListA, {MakePackage(EFI_HII_PACKAGE_FORMS, {})}));
  UINTN Size = 0;
  EXPECT_EQ(mStrings->GetLanguages(mStrings, Handle, nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  // No languages still make a valid empty string, whose terminator takes one byte.
  EXPECT_EQ(Size, 1u);
  // The size would be enough, so the null buffer is now the error and not a request for the size.
  Size = 4;
  EXPECT_EQ(mStrings->GetLanguages(mStrings, Handle, nullptr, &Size), EFI_INVALID_PARAMETER);
  Size = 0;
  // The handle is checked even for a size query: an unknown one gives not found, not a required
  // size.
  EXPECT_EQ(mStrings->GetLanguages(mStrings, reinterpret_cast<EFI_HII_HANDLE>(0x99), nullptr, &Size),
            EFI_NOT_FOUND);
}

TEST_F(HiiStringTest, SecondaryLanguagesFollowThePrimary) {
  // One package can serve several tags separated by semicolons. The first is its primary language,
  // and the rest are secondary ones.
  EFI_HII_HANDLE Handle = Add(MakePackageList(kListA, {MakeStringPackage("en-US;en-GB;en-AU", {u"Colour"}),
                                                       MakeStringPackage("fr-FR", {u"Couleur"})}));
  // GetLanguages names only the primary tag of each package.
  EXPECT_EQ(Languages(Handle), "en-US;fr-FR");
  char Buffer[32];
  UINTN Size = sizeof(Buffer);
  EXPECT_EQ(mStrings->GetSecondaryLanguages(mStrings, Handle, "en-US", Buffer, &Size), EFI_SUCCESS);
  EXPECT_STREQ(Buffer, "en-GB;en-AU");
  // "en-GB;en-AU" is 11 characters plus the terminator. The same 12 is reported below when the
  // buffer is too small.
  EXPECT_EQ(Size, 12u);
  Size = sizeof(Buffer);
  EXPECT_EQ(mStrings->GetSecondaryLanguages(mStrings, Handle, "fr-FR", Buffer, &Size), EFI_SUCCESS);
  // A package with a single tag succeeds with an empty string. Having no secondary languages is
  // not an error.
  EXPECT_STREQ(Buffer, "");
  Size = sizeof(Buffer);
  // The lookup takes primary tags only, so a secondary tag is refused although the package lists
  // it.
  EXPECT_EQ(mStrings->GetSecondaryLanguages(mStrings, Handle, "en-GB", Buffer, &Size), EFI_INVALID_LANGUAGE);
  Size = 3;
  EXPECT_EQ(mStrings->GetSecondaryLanguages(mStrings, Handle, "en-US", Buffer, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 12u);
  EXPECT_EQ(Get(Handle, "en-US", 1), u"Colour");
}

//
// The block forms a package from outside may use.
//
struct BlockCase {
  // Also becomes the suffix of the test's name, with dashes turned into underscores.
  const char *name;
  // The blocks alone, without package header or end block, which the test adds around them.
  std::vector<UINT8> blocks;
  std::vector<std::u16string> expected;  // Ids 1, 2, ...; u"-" for an absent id.
};

// Gives the characters as little-endian byte pairs followed by a 16-bit zero. U+4E2D becomes 2D 4E
// 00 00.
std::vector<UINT8> Ucs2(const std::u16string &Text) {
  std::vector<UINT8> Out;
  for (char16_t C : Text) {
    Out.push_back(static_cast<UINT8>(C));
    Out.push_back(static_cast<UINT8>(C >> 8));
  }
  Out.push_back(0);
  Out.push_back(0);
  return Out;
}

// Joins byte runs in order, so that a case can mix literal block headers with encoded text. A
// braced single value such as {U} is a vector of one byte, not one of that length.
std::vector<UINT8> Cat(std::initializer_list<std::vector<UINT8>> Parts) {
  std::vector<UINT8> Out;
  for (const auto &Part : Parts) {
    Out.insert(Out.end(), Part.begin(), Part.end());
  }
  return Out;
}

// Ids are implied by position: each string takes the next id, and a skip block advances the
// counter without defining anything. In the skip1 case A is id 1, the count of 2 passes over ids 2
// and 3, and D becomes id 4. A duplicate block takes an id too, and repeats the text of the id it
// names. The extension block's length of 5 covers its three header bytes and two data bytes, and
// it takes no id, so "After" is id 1.
std::vector<BlockCase> BlockCases() {
  const UINT8 U = EFI_HII_SIBT_STRING_UCS2;
  // The SCSU cases follow that standard's initial windows. 0xE9 lies 0x69 into window 0, which
  // starts at U+0080, giving U+00E9. 0x16 selects window 6 at U+30A0, so 0x82 gives U+30A2, and
  // 0x10 goes back to window 0. 0x0E quotes a single big-endian 16-bit character, while 0x0F stays
  // in 16-bit mode until 0xE0 returns to single bytes.
  return {
      {"ucs2", Cat({{U}, Ucs2(u"One"), {U}, Ucs2(u"Two")}), {u"One", u"Two"}},
      {"skip1-leaves-ids-absent", Cat({{U}, Ucs2(u"A"), {EFI_HII_SIBT_SKIP1, 2, U}, Ucs2(u"D")}), {u"A", u"-", u"-", u"D"}},
      {"skip2", Cat({{EFI_HII_SIBT_SKIP2, 1, 0, U}, Ucs2(u"B")}), {u"-", u"B"}},
      {"duplicate-repeats-an-earlier-string", Cat({{U}, Ucs2(u"Same"), {EFI_HII_SIBT_DUPLICATE, 1, 0}}), {u"Same", u"Same"}},
      {"strings-ucs2-counts", Cat({{EFI_HII_SIBT_STRINGS_UCS2, 3, 0}, Ucs2(u"x"), Ucs2(u""), Ucs2(u"z")}), {u"x", u"", u"z"}},
      {"ucs2-font", Cat({{EFI_HII_SIBT_STRING_UCS2_FONT, 0}, Ucs2(u"F")}), {u"F"}},
      {"scsu-ascii-and-latin1-window", {EFI_HII_SIBT_STRING_SCSU, 'c', 'a', 'f', 0xE9, 0}, {u"caf\u00E9"}},
      {"scsu-window-change-to-katakana", {EFI_HII_SIBT_STRING_SCSU, 0x16, 0x82, 0x10, 'a', 0}, {u"\u30A2a"}},
      {"scsu-quoted-unicode", {EFI_HII_SIBT_STRING_SCSU, 0x0E, 0x4E, 0x2D, 0}, {u"\u4E2D"}},
      {"scsu-unicode-mode", {EFI_HII_SIBT_STRING_SCSU, 0x0F, 0x4E, 0x2D, 0xE0, 'k', 0}, {u"\u4E2Dk"}},
      {"strings-scsu", {EFI_HII_SIBT_STRINGS_SCSU, 2, 0, 'h', 'i', 0, 'y', 'o', 0}, {u"hi", u"yo"}},
      {"unknown-ext-block-is-stepped-over", Cat({{EFI_HII_SIBT_EXT1, 0x7E, 5, 1, 2, U}, Ucs2(u"After")}), {u"After"}},
  };
}

class HiiStringBlockTest : public HiiFixture, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(HiiStringBlockTest, DecodesEveryId) {
  const BlockCase &Case = GetParam();
  std::vector<UINT8> Pkg = MakeStringPackage("en-US", {});
  // A package built without strings ends in its end block. That byte is taken off so the case's
  // blocks come before it, and an end block is put back after them.
  Pkg.pop_back();
  Pkg.insert(Pkg.end(), Case.blocks.begin(), Case.blocks.end());
  Pkg.push_back(EFI_HII_SIBT_END);
  // The splice changed the package's size, so the header word is rebuilt: the length in the low 24
  // bits, the type in the top 8. With the old length the added blocks would lie outside the
  // package.
  UINT32 Header = static_cast<UINT32>(Pkg.size()) | (static_cast<UINT32>(EFI_HII_PACKAGE_STRINGS) << 24);
  std::memcpy(Pkg.data(), &Header, 4);
  EFI_HII_HANDLE Handle = Add(MakePackageList(kListA, {Pkg}));
  ASSERT_NE(Handle, nullptr);
  for (UINTN Index = 0; Index < Case.expected.size(); Index++) {
    EFI_STRING_ID Id = static_cast<EFI_STRING_ID>(Index + 1);
    if (Case.expected[Index] == u"-") {
      // 14 is the number of EFI_NOT_FOUND without its error bit, which is how Get shows an absent
      // id.
      EXPECT_EQ(Get(Handle, "en-US", Id), u"<status 14>") << "id " << Id;
    } else {
      EXPECT_EQ(Get(Handle, "en-US", Id), Case.expected[Index]) << "id " << Id;
    }
  }
  // One id past the last must be absent, which catches a block that counts too many strings.
  EXPECT_EQ(Get(Handle, "en-US", static_cast<EFI_STRING_ID>(Case.expected.size() + 1)), u"<status 14>");
}

INSTANTIATE_TEST_SUITE_P(Blocks, HiiStringBlockTest, ::testing::ValuesIn(BlockCases()),
                         [](const auto &Info) {
                           std::string Name = Info.param.name;
                           // Test names may hold only letters, digits and underscores, so the
                           // dashes of the case names are replaced.
                           for (char &C : Name) {
                             if (C == '-') C = '_';
                           }
                           return Name;
                         });

TEST_F(HiiStringTest, FontBlocksNameTheFontOfTheirStrings) {
  // Bytes 2 and 3 are the block's 16-bit length, filled in below. Then come the font id 3, the
  // 16-bit size 19 and the 32-bit style, with the name after them.
  std::vector<UINT8> Font = {EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT, 0, 0, 3 /* id */, 19, 0,
                             EFI_HII_FONT_STYLE_BOLD, 0, 0, 0};
  std::vector<UINT8> Name = Ucs2(u"Mono");
  Font.insert(Font.end(), Name.begin(), Name.end());
  // 11 fixed bytes and 10 for "Mono" with its terminator make 21. This fits the low byte, so the
  // high one stays 0.
  Font[2] = static_cast<UINT8>(Font.size());
  std::vector<UINT8> Pkg = MakeStringPackage("en-US", {});
  Pkg.pop_back();
  Pkg.insert(Pkg.end(), Font.begin(), Font.end());
  // The string refers to its font by the id 3 declared above. The font block takes no string id,
  // so "Bold" is string 1.
  std::vector<UINT8> Text = Cat({{EFI_HII_SIBT_STRING_UCS2_FONT, 3}, Ucs2(u"Bold"), {EFI_HII_SIBT_END}});
  Pkg.insert(Pkg.end(), Text.begin(), Text.end());
  UINT32 Header = static_cast<UINT32>(Pkg.size()) | (static_cast<UINT32>(EFI_HII_PACKAGE_STRINGS) << 24);
  std::memcpy(Pkg.data(), &Header, 4);
  EFI_HII_HANDLE Handle = Add(MakePackageList(kListA, {Pkg}));

  CHAR16 Buffer[8];
  UINTN Size = sizeof(Buffer);
  EFI_FONT_INFO *Info = nullptr;
  ASSERT_EQ(mStrings->GetString(mStrings, "en-US", Handle, 1, Buffer, &Size, &Info), EFI_SUCCESS);
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(Info->FontSize, 19);
  EXPECT_EQ(Info->FontStyle, static_cast<EFI_HII_FONT_STYLE>(EFI_HII_FONT_STYLE_BOLD));
  EXPECT_EQ(std::u16string(Info->FontName), u"Mono");
  FreePoolAndClear(&Info);

  // A string set with a font of its own keeps it through a rebuild of the package.
  struct {
    // EFI_FONT_INFO ends in a one-character name array, so the member after it provides the room
    // for the rest of the name.
    EFI_FONT_INFO Info;
    CHAR16 More[8];
  } Wanted{};
  Wanted.Info.FontSize = 16;
  // Ten bytes: four characters and the terminator, two bytes each.
  std::memcpy(Wanted.Info.FontName, u"Wide", 10);
  EFI_STRING_ID Id = 0;
  ASSERT_EQ(mStrings->NewString(mStrings, Handle, &Id, "en-US", nullptr, const_cast<CHAR16 *>(u"W"), &Wanted.Info),
            EFI_SUCCESS);
  Size = sizeof(Buffer);
  ASSERT_EQ(mStrings->GetString(mStrings, "en-US", Handle, Id, Buffer, &Size, &Info), EFI_SUCCESS);
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(Info->FontSize, 16);
  EXPECT_EQ(std::u16string(Info->FontName), u"Wide");
  FreePoolAndClear(&Info);
  // Reading string 1 again shows that adding a second font left the first one and its link intact.
  Size = sizeof(Buffer);
  ASSERT_EQ(mStrings->GetString(mStrings, "en-US", Handle, 1, Buffer, &Size, &Info), EFI_SUCCESS);
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(std::u16string(Info->FontName), u"Mono");
  FreePoolAndClear(&Info);
}

TEST_F(HiiStringTest, GetStringReportsAFailedFontCopy) {
  struct {
    EFI_FONT_INFO Info;
    CHAR16 More[4];
  } Font{};
  std::memcpy(Font.Info.FontName, u"F", 4);
  EFI_HII_HANDLE Handle = AddTwoLanguages();
  EFI_STRING_ID Id = 0;
  ASSERT_EQ(mStrings->NewString(mStrings, Handle, &Id, "en-US", nullptr, const_cast<CHAR16 *>(u"T"), &Font.Info),
            EFI_SUCCESS);
  // Armed only after the string is stored, so the setup is unaffected. The text goes into the
  // caller's buffer, which is large enough, leaving the font copy as the request that fails.
  host::HostPool::Instance().FailAllocation(1);
  CHAR16 Buffer[4];
  UINTN Size = sizeof(Buffer);
  EFI_FONT_INFO *Info = nullptr;
  EXPECT_EQ(mStrings->GetString(mStrings, "en-US", Handle, Id, Buffer, &Size, &Info), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Info, nullptr);
}

}  // namespace
}  // namespace hiitest
