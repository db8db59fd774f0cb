// Unicode collation: wildcard matching, case-insensitive compare, case mapping and FAT names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/text/HostText.h"

namespace {

// One row of the matching table; the literals are constant, so the test copies them before the
// call.
struct MatchCase {
  const char16_t *String;
  const char16_t *Pattern;
  bool Expected;
};

// The rows cover variable names such as Boot0001, empty input, stars that must retry, sets and
// malformed sets. In "mississippi" the pattern *sip* first meets "sis", so the matcher has to give
// that start up and try a later one. A pattern must cover the whole string: "abc" does not match
// "ab".
TEST(UnicodeCollation, MetaiMatch) {
  const MatchCase Cases[] = {
      {u"Boot0001", u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", true},
      {u"BOOT00AF", u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", true},
      {u"Boot00aF", u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", true},
      {u"Boot00G1", u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", false},
      {u"Boot001", u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", false},
      {u"Boot00010", u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", false},
      {u"BootOrder", u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", false},
      {u"Key0003", u"Key[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", true},
      {u"Driver1000", u"Driver[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", true},
      {u"", u"", true},
      {u"", u"*", true},
      {u"", u"?", false},
      {u"abc", u"*", true},
      {u"abc", u"a*", true},
      {u"abc", u"*c", true},
      {u"abc", u"*b*", true},
      {u"abc", u"*d*", false},
      {u"mississippi", u"*sip*", true},
      {u"mississippi", u"m*iss*ppi", true},
      {u"mississippi", u"m*iss*ppx", false},
      {u"aaaaaaaaab", u"*a*a*a*b", true},
      {u"abc", u"a?c", true},
      {u"ac", u"a?c", false},
      {u"BOOTX64.EFI", u"*.efi", true},
      {u"readme.txt", u"*.EFI", false},
      {u"x", u"[abcx]", true},
      {u"X", u"[abcx]", true},
      {u"-", u"[a-]", true},    // A '-' before ']' is literal.
      {u"b", u"[a-]", false},
      {u"a", u"[a", false},     // A set without ']' is malformed.
      {u"abc", u"ABC", true},
      {u"\u00E9t\u00E9", u"\u00C9T\u00C9", true},
      {u"ab", u"abc", false},
      {u"abc", u"ab", false},
  };
  EFI_UNICODE_COLLATION_PROTOCOL *Collation = host::UnicodeCollation2Interface();
  for (const MatchCase &Case : Cases) {
    // The protocol takes non-const pointers, so each string gets a writable, terminated copy.
    std::u16string String = Case.String;
    std::u16string Pattern = Case.Pattern;
    // Comparing with zero turns the BOOLEAN into a bool for the check. The pointer difference in
    // the message is the zero-based row.
    EXPECT_EQ(Collation->MetaiMatch(Collation, String.data(), Pattern.data()) != 0, Case.Expected)
        << "pattern index " << (&Case - Cases);
  }
}

// Equal strings must give 0, but for the others just the sign is checked. A is a prefix of C and
// sorts before it; C against B shows that the length decides even when the case differs.
TEST(UnicodeCollation, StriCollAndCaseMapping) {
  EFI_UNICODE_COLLATION_PROTOCOL *Collation = host::UnicodeCollationInterface();
  std::u16string A = u"PlatformLang";
  std::u16string B = u"PLATFORMLANG";
  std::u16string C = u"PlatformLangCodes";
  EXPECT_EQ(Collation->StriColl(Collation, A.data(), B.data()), 0);
  EXPECT_LT(Collation->StriColl(Collation, A.data(), C.data()), 0);
  EXPECT_GT(Collation->StriColl(Collation, C.data(), B.data()), 0);

  // The division and multiplication signs, 0xF7 and 0xD7, lie 0x20 apart like the letter pair 0xE9
  // and 0xC9. Mapping the whole range by that offset would swap them, so both must come through
  // unchanged.
  std::u16string Text = u"Hello \u00C9t\u00E9 \u00F7\u00D7 42";
  Collation->StrUpr(Collation, Text.data());
  EXPECT_EQ(Text, u"HELLO \u00C9T\u00C9 \u00F7\u00D7 42");
  Collation->StrLwr(Collation, Text.data());
  EXPECT_EQ(Text, u"hello \u00E9t\u00E9 \u00F7\u00D7 42");

  EXPECT_STREQ(host::UnicodeCollation2Interface()->SupportedLanguages, "en");
  EXPECT_STREQ(host::UnicodeCollationInterface()->SupportedLanguages, "eng");
}

TEST(UnicodeCollation, FatNames) {
  EFI_UNICODE_COLLATION_PROTOCOL *Collation = host::UnicodeCollation2Interface();
  CHAR8 Fat[11];
  // The blanks give every byte a known value, so the checks can compare the whole field, including
  // the part behind the name.
  std::memset(Fat, ' ', sizeof(Fat));
  std::u16string Name = u"boot x.64";
  // FALSE means that no character had to be replaced; dropping the blank and the period does not
  // count. Nine characters leave seven, and the eighth byte is blank.
  EXPECT_FALSE(Collation->StrToFat(Collation, Name.data(), 8, Fat));
  EXPECT_EQ(std::string(Fat, 8), "BOOTX64 ");  // Blanks and periods dropped, the rest kept.

  std::memset(Fat, ' ', sizeof(Fat));
  // The plus sign and the Chinese character each become an underscore, hence TRUE. The eight bytes
  // fill up at 'f', and the three blanks behind them show that nothing was written past FatSize.
  Name = u"a+b\u4E2Dcdefghij";
  EXPECT_TRUE(Collation->StrToFat(Collation, Name.data(), 8, Fat));
  EXPECT_EQ(std::string(Fat, 11), "A_B_CDEF   ");  // Never more than FatSize bytes.

  CHAR8 Stored[8] = {'E', 'F', 'I', ' ', ' ', ' ', ' ', ' '};
  CHAR16 Out[9];
  Collation->FatToStr(Collation, 3, Stored, Out);
  EXPECT_EQ(std::u16string(Out), u"EFI");
  // A zero byte ends the name before the given size, so B and C do not appear.
  CHAR8 WithZero[4] = {'A', 0, 'B', 'C'};
  Collation->FatToStr(Collation, 4, WithZero, Out);
  EXPECT_EQ(std::u16string(Out), u"A");
}

}  // namespace
