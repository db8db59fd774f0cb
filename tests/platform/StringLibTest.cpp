// String helpers: bounded copies and their statuses, comparisons, number text, width
// conversion, pool copies and the wiping free.
#include <gtest/gtest.h>

#include <string>

#include "host/core/HostPool.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"

namespace {

TEST(StringLib, LengthsAndSizes) {
  EXPECT_EQ(StrLen(u"abc"), 3u);
  // Sizes are bytes with the terminator: three characters and the zero make four units of two
  // bytes, so 8.
  EXPECT_EQ(StrSize(u"abc"), 8u);
  EXPECT_EQ(StrLen(nullptr), 0u);
  EXPECT_EQ(StrSize(nullptr), 0u);
  EXPECT_EQ(StrnLenS(u"abcdef", 4), 4u);
  EXPECT_EQ(AsciiStrLen("abc"), 3u);
  EXPECT_EQ(AsciiStrSize("abc"), 4u);
  // There is no zero in this array. The bound passed below is the only thing that ends the scan.
  const CHAR8 Unterminated[3] = {'x', 'y', 'z'};
  EXPECT_EQ(AsciiStrnLenS(Unterminated, sizeof(Unterminated)), 3u);
}

TEST(StringLib, Comparisons) {
  EXPECT_EQ(StrCmp(u"Boot0001", u"Boot0001"), 0);
  // A text that is a prefix of the other one sorts before it.
  EXPECT_LT(StrCmp(u"Boot", u"Boot0001"), 0);
  EXPECT_GT(StrCmp(u"b", u"a"), 0);
  // The two names differ in their eighth character only, so a limit of 7 finds them equal and a
  // limit of 8 does not.
  EXPECT_EQ(StrnCmp(u"Boot0001", u"Boot0002", 7), 0);
  EXPECT_NE(StrnCmp(u"Boot0001", u"Boot0002", 8), 0);
  EXPECT_EQ(StriCmp(u"PlatformLang", u"PLATFORMlang"), 0);
  EXPECT_NE(StriCmp(u"\u00E9", u"\u00C9"), 0);  // Only A-Z fold.
  EXPECT_EQ(AsciiStriCmp("en-US", "EN-us"), 0);
  EXPECT_LT(AsciiStrnCmp("en-GB", "en-US", 5), 0);
  EXPECT_EQ(AsciiStrnCmp("en-GB", "en-US", 3), 0);
  EXPECT_GT(AsciiStrCmp("\xE9", "e"), 0);  // Bytes compare unsigned.
}

TEST(StringLib, BoundedCopyAndAppendStatuses) {
  CHAR16 Buffer[6] = u"old";
  // Five characters and the terminator fill all six slots. The next call brings six characters,
  // which would need seven slots.
  EXPECT_EQ(StrCpyS(Buffer, 6, u"12345"), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"12345");
  EXPECT_EQ(StrCpyS(Buffer, 6, u"123456"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(std::u16string(Buffer), u"12345");  // Unchanged on failure.
  EXPECT_EQ(StrCpyS(Buffer, 0, u"1"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(StrCpyS(nullptr, 6, u"1"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(StrCpyS(Buffer, 6, nullptr), EFI_INVALID_PARAMETER);
  // Source and destination overlap here, which is refused with a status of its own.
  EXPECT_EQ(StrCpyS(Buffer, 6, Buffer + 1), EFI_ACCESS_DENIED);

  EXPECT_EQ(StrnCpyS(Buffer, 6, u"abcdefgh", 3), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"abc");
  EXPECT_EQ(StrCatS(Buffer, 6, u"de"), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"abcde");
  EXPECT_EQ(StrCatS(Buffer, 6, u"f"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(std::u16string(Buffer), u"abcde");
  EXPECT_EQ(StrCatS(Buffer, 5, u""), EFI_BAD_BUFFER_SIZE);  // No terminator within 5.
  // Cuts the text down to "ab", so the append has room. Its limit of 2 then takes only "XY" out of
  // "XYZW".
  Buffer[2] = 0;
  EXPECT_EQ(StrnCatS(Buffer, 6, u"XYZW", 2), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"abXY");

  CHAR8 Narrow[4];
  EXPECT_EQ(AsciiStrCpyS(Narrow, 4, "abc"), EFI_SUCCESS);
  EXPECT_EQ(AsciiStrCatS(Narrow, 4, "d"), EFI_BUFFER_TOO_SMALL);
  EXPECT_STREQ(Narrow, "abc");
}

TEST(StringLib, Search) {
  const CHAR16 *Text = u"PciRoot(0x0)/Pci(0x1F,0x2)";
  // "PciRoot(0x0)/" is 13 characters long. The "Pci" at the very start is no hit, because an 'R'
  // follows it and not a bracket.
  EXPECT_EQ(StrStr(Text, u"Pci("), Text + 13);
  EXPECT_EQ(StrStr(Text, u"Usb"), nullptr);
  EXPECT_EQ(StrStr(Text, u""), Text);
  const CHAR16 *Restart = u"aab";  // A partial match must not skip the real one.
  EXPECT_EQ(StrStr(Restart, u"ab"), Restart + 1);
  const CHAR8 *Ascii = "HTTP/1.1 200 OK";
  EXPECT_EQ(AsciiStrStr(Ascii, "200"), Ascii + 9);
  EXPECT_EQ(AsciiStrStr(Ascii, "404"), nullptr);
}

TEST(StringLib, WidthConversion) {
  CHAR16 Wide[8];
  EXPECT_EQ(AsciiStrToUnicodeStrS("en-US", Wide, 8), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Wide), u"en-US");
  // Eight characters need nine slots with the terminator, one more than Wide has.
  EXPECT_EQ(AsciiStrToUnicodeStrS("12345678", Wide, 8), EFI_BUFFER_TOO_SMALL);
  CHAR8 Narrow[8] = "keep";
  EXPECT_EQ(UnicodeStrToAsciiStrS(u"fr\u00E9", Narrow, 8), EFI_SUCCESS);
  EXPECT_STREQ(Narrow, "fr\xE9");
  EXPECT_EQ(UnicodeStrToAsciiStrS(u"ab\u4E2D", Narrow, 8), EFI_INVALID_PARAMETER);
  EXPECT_STREQ(Narrow, "fr\xE9");  // Refused before anything was written.
}

// One text with the values it must give when read as decimal and as hex.
struct NumberCase {
  const char *Text;
  UINT64 Decimal;
  UINT64 Hex;
};

// Each text goes through four readers, wide and 8-bit, decimal and hex, so that the width of the
// characters cannot change the result. "0x1F" read as decimal stops at the 'x' and gives 0, while
// the same text read as hex gives 31.
TEST(StringLib, NumberText) {
  const NumberCase Cases[] = {
      {"0", 0, 0},
      {"123", 123, 0x123},
      {"  \t42xyz", 42, 0x42},
      {"0x1F", 0, 0x1F},
      {"0X00ff", 0, 0xFF},
      {"x1F", 0, 0},  // "x" without a leading zero is no prefix.
      {"000017", 17, 0x17},
      {"abc", 0, 0xABC},
      {"18446744073709551615", MAX_UINT64, MAX_UINT64},
      {"18446744073709551616", MAX_UINT64, MAX_UINT64},  // Overflow saturates.
      {"FFFFFFFFFFFFFFFF", 0, MAX_UINT64},
      {"1FFFFFFFFFFFFFFFF", 1, MAX_UINT64},
      {"-5", 0, 0},
      {"", 0, 0},
  };
  for (const NumberCase &Case : Cases) {
    std::u16string Wide;
    for (const char *C = Case.Text; *C != 0; C++) Wide.push_back(static_cast<char16_t>(*C));
    EXPECT_EQ(StrDecimalToUintn(Wide.c_str()), Case.Decimal) << Case.Text;
    EXPECT_EQ(StrHexToUint64(Wide.c_str()), Case.Hex) << Case.Text;
    EXPECT_EQ(AsciiStrDecimalToUint64(Case.Text), Case.Decimal) << Case.Text;
    EXPECT_EQ(AsciiStrHexToUintn(Case.Text), Case.Hex) << Case.Text;
  }
  EXPECT_EQ(StrDecimalToUintn(nullptr), 0u);
}

TEST(StringLib, PoolCopies) {
  CHAR16 *Copy = AllocateCopyString(u"Setup");
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(std::u16string(Copy), u"Setup");
  FreePoolAndClear(&Copy);
  CHAR8 *Ascii = AllocateCopyAsciiString("en-US");
  ASSERT_NE(Ascii, nullptr);
  EXPECT_STREQ(Ascii, "en-US");
  FreePoolAndClear(&Ascii);
  EXPECT_EQ(AllocateCopyString(nullptr), nullptr);
  // Set only now, after the two successful copies, because it is the next allocation that fails.
  host::HostPool::Instance().FailAllocation(1);
  EXPECT_EQ(AllocateCopyString(u"x"), nullptr);
}

// Observes the block's bytes at the moment it is freed, through a patched FreePool.
std::u16string sSeenAtFree;
// Holds the service that was in place, both for the recorder to pass the call on and for the test
// to put it back.
EFI_FREE_POOL sRealFreePool = nullptr;
// The text is copied before the real free runs, since afterwards the block may no longer be read.
// Seven units are the six letters of "secret" and the terminator, so the block must hold at least
// that many.
EFI_STATUS EFIAPI RecordingFreePool(VOID *Buffer) {
  sSeenAtFree.assign(static_cast<const char16_t *>(Buffer), 7);
  return sRealFreePool(Buffer);
}

TEST(StringLib, WipeAndFreeStringClearsTheTextBeforeFreeing) {
  CHAR16 *Password = AllocateCopyString(u"secret");
  ASSERT_NE(Password, nullptr);
  sRealFreePool = gBS->FreePool;
  gBS->FreePool = RecordingFreePool;
  WipeAndFreeString(&Password);
  // Put back before the checks, so that later frees in this test and in others go to the real
  // service again.
  gBS->FreePool = sRealFreePool;
  EXPECT_EQ(Password, nullptr);
  // The recorded text starts out empty, so matching seven zeros also proves that the free took
  // place.
  EXPECT_EQ(sSeenAtFree, std::u16string(7, u'\0'));

  WipeAndFreeString(&Password);  // Null pointer: nothing happens.
  WipeAndFreeString(nullptr);
}

}  // namespace
