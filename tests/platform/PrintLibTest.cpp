// Formatted print: integer forms against the C library's wide formatter, the UEFI-only
// conversions on fixed cases, and the buffer bound.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cwchar>
#include <string>

#include "platform/Library/PrintLib.h"
#include "platform/Uefi/UefiBaseType.h"

namespace {

// Each byte goes through unsigned char first, so that a byte from 0x80 up is not sign-extended:
// 0xE9 becomes 0x00E9 and not 0xFFE9.
std::u16string Widen16(const char *Text) {
  std::u16string Out;
  for (; *Text != 0; Text++) Out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*Text)));
  return Out;
}

std::wstring WidenW(const char *Text) {
  std::wstring Out;
  for (; *Text != 0; Text++) Out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*Text)));
  return Out;
}

// Brings both formatters' output to one type, so that they can be compared and shown in a failure
// message. Characters from 0x80 up all turn into '?', which is harmless for the integer cases
// because their text is plain ASCII.
std::string Narrow(const char16_t *Text) {
  std::string Out;
  for (; *Text != 0; Text++) Out.push_back(*Text < 0x80 ? static_cast<char>(*Text) : '?');
  return Out;
}

std::string Narrow(const wchar_t *Text) {
  std::string Out;
  for (; *Text != 0; Text++) Out.push_back(*Text < 0x80 ? static_cast<char>(*Text) : '?');
  return Out;
}

// One integer conversion with its arguments. Width is the '*' argument when the format has one.
enum class ArgKind { Int, UInt, Int64, UInt64, StarInt, StarInt64, StarPrecisionInt };

// Value is stored as 64 bits and cast to the type Kind names just before the call. So -1 with
// UInt64 is passed as the largest 64-bit number, and 4294967295 with UInt as the largest 32-bit
// one. Star is read by the Star kinds alone.
struct IntCase {
  const char *Format;
  ArgKind Kind;
  int64_t Value;
  int Star;
};

// GoogleTest finds this by argument lookup, so it has to stay in the same namespace as IntCase.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const IntCase &Case, std::ostream *Out) { *Out << '"' << Case.Format << "\" " << Case.Value; }

class FormatAgainstSwprintf : public ::testing::TestWithParam<IntCase> {};

// Runs one format through both formatters and compares text and count. The switch is needed
// because a variable argument has no declared type: each kind must pass exactly the type its
// conversion will read.
TEST_P(FormatAgainstSwprintf, MatchesForIntegerForms) {
  const IntCase &Case = GetParam();
  std::u16string Format16 = Widen16(Case.Format);
  std::wstring FormatW = WidenW(Case.Format);
  CHAR16 Ours[128];
  wchar_t Theirs[128];
  UINTN Count = 0;
  int Expected = 0;
  switch (Case.Kind) {
    case ArgKind::Int:
      Count = FormatString(Ours, 128, Format16.c_str(), static_cast<int>(Case.Value));
      Expected = std::swprintf(Theirs, 128, FormatW.c_str(), static_cast<int>(Case.Value));
      break;
    case ArgKind::UInt:
      Count = FormatString(Ours, 128, Format16.c_str(), static_cast<unsigned>(Case.Value));
      Expected = std::swprintf(Theirs, 128, FormatW.c_str(), static_cast<unsigned>(Case.Value));
      break;
    case ArgKind::Int64:
      Count = FormatString(Ours, 128, Format16.c_str(), static_cast<INT64>(Case.Value));
      Expected = std::swprintf(Theirs, 128, FormatW.c_str(), static_cast<INT64>(Case.Value));
      break;
    case ArgKind::UInt64:
      Count = FormatString(Ours, 128, Format16.c_str(), static_cast<UINT64>(Case.Value));
      Expected = std::swprintf(Theirs, 128, FormatW.c_str(), static_cast<UINT64>(Case.Value));
      break;
    case ArgKind::StarInt:
    // A '*' precision is taken from the arguments just as a '*' width is, as an int before the
    // value, so both kinds share one call.
    case ArgKind::StarPrecisionInt:
      Count = FormatString(Ours, 128, Format16.c_str(), Case.Star, static_cast<int>(Case.Value));
      Expected = std::swprintf(Theirs, 128, FormatW.c_str(), Case.Star, static_cast<int>(Case.Value));
      break;
    case ArgKind::StarInt64:
      Count = FormatString(Ours, 128, Format16.c_str(), Case.Star, static_cast<INT64>(Case.Value));
      Expected = std::swprintf(Theirs, 128, FormatW.c_str(), Case.Star, static_cast<INT64>(Case.Value));
      break;
  }
  // swprintf returns a negative number on failure. Stopping here keeps the comparison away from a
  // buffer with no valid text and from a negative count cast to unsigned.
  ASSERT_GE(Expected, 0);
  EXPECT_EQ(Narrow(Ours), Narrow(Theirs)) << "format \"" << Case.Format << "\"";
  EXPECT_EQ(Count, static_cast<UINTN>(Expected)) << "format \"" << Case.Format << "\"";
}

// Some cases to trace: "%6.3d" of -7 gives "  -007", the precision padding the digits and the
// width the rest. "%06.3d" of 7 gives "   007", since a precision switches the zero flag off.
// "%.0d|" of 0 gives just "|". "%*d|" with -6 is left-aligned in six columns.
INSTANTIATE_TEST_SUITE_P(
    IntegerForms, FormatAgainstSwprintf,
    ::testing::Values(
        IntCase{"%d", ArgKind::Int, 0, 0}, IntCase{"%d", ArgKind::Int, -1, 0},
        IntCase{"%i", ArgKind::Int, 12345, 0}, IntCase{"%d", ArgKind::Int, INT_MIN, 0},
        IntCase{"%d", ArgKind::Int, INT_MAX, 0}, IntCase{"%5d", ArgKind::Int, -42, 0},
        IntCase{"%-5d|", ArgKind::Int, -42, 0}, IntCase{"%05d", ArgKind::Int, -42, 0},
        IntCase{"%05d", ArgKind::Int, 42, 0}, IntCase{"%02d", ArgKind::Int, 7, 0},
        IntCase{"%02d", ArgKind::Int, 123, 0}, IntCase{"%+d", ArgKind::Int, 5, 0},
        IntCase{"% d", ArgKind::Int, 5, 0}, IntCase{"%-05d|", ArgKind::Int, 9, 0},
        IntCase{"%.3d", ArgKind::Int, 7, 0}, IntCase{"%6.3d", ArgKind::Int, -7, 0},
        IntCase{"%06.3d", ArgKind::Int, 7, 0}, IntCase{"%.0d|", ArgKind::Int, 0, 0},
        IntCase{"%u", ArgKind::UInt, 4294967295LL, 0}, IntCase{"%u", ArgKind::Int, -1, 0},
        IntCase{"%x", ArgKind::UInt, 0xBEEF, 0}, IntCase{"%X", ArgKind::UInt, 0xBEEF, 0},
        IntCase{"%x", ArgKind::Int, -1, 0}, IntCase{"%08X", ArgKind::UInt, 0x1A2B, 0},
        IntCase{"%04x", ArgKind::UInt, 0x12345, 0}, IntCase{"%-6x|", ArgKind::UInt, 0xAB, 0},
        IntCase{"&OFFSET=%x", ArgKind::UInt, 0x1C, 0},
        IntCase{"%ld", ArgKind::Int64, INT64_MIN, 0}, IntCase{"%ld", ArgKind::Int64, INT64_MAX, 0},
        IntCase{"%lld", ArgKind::Int64, -1234567890123LL, 0},
        IntCase{"%lu", ArgKind::UInt64, -1, 0}, IntCase{"%lx", ArgKind::UInt64, -1, 0},
        IntCase{"%lX", ArgKind::UInt64, 0x123456789ABCDEFLL, 0},
        IntCase{"%016lx", ArgKind::UInt64, 0xABCDEF, 0}, IntCase{"%llx", ArgKind::UInt64, 1, 0},
        IntCase{"%20ld|", ArgKind::Int64, -99, 0}, IntCase{"%*d", ArgKind::StarInt, 42, 6},
        IntCase{"%0*d", ArgKind::StarInt, -42, 6}, IntCase{"%*d|", ArgKind::StarInt, 42, -6},
        IntCase{"%*lx", ArgKind::StarInt64, 0xFFFF, 10},
        IntCase{"%.*d", ArgKind::StarPrecisionInt, 5, 4},
        IntCase{"%d%%", ArgKind::Int, 50, 0},
        IntCase{"Boot%04X", ArgKind::UInt, 0x1F, 0}));

TEST(FormatString, UefiConversions) {
  const EFI_GUID Guid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
  CHAR16 Buffer[128];

  FormatString(Buffer, 128, u"%g", &Guid);
  EXPECT_EQ(std::u16string(Buffer), u"8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
  FormatString(Buffer, 128, u"[%g]", static_cast<const EFI_GUID *>(nullptr));
  EXPECT_EQ(std::u16string(Buffer), u"[<null guid>]");

  FormatString(Buffer, 128, u"%r|%r|%r", EFI_SUCCESS, EFI_NOT_FOUND, EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ(std::u16string(Buffer), u"Success|Not Found|Warning Buffer Too Small");
  // Code 100 has no name, so the whole status is printed as 16 hex digits: the error bit on top
  // and 100, which is 0x64, at the bottom.
  FormatString(Buffer, 128, u"%r", ENCODE_ERROR(100));
  EXPECT_EQ(std::u16string(Buffer), u"8000000000000064");
  // The width applies to the status name. "Aborted" has 7 letters, so a width of 12 adds 5 spaces,
  // in front or behind.
  FormatString(Buffer, 128, u"%12r|%-12r|", EFI_ABORTED, EFI_ABORTED);
  EXPECT_EQ(std::u16string(Buffer), u"     Aborted|Aborted     |");

  // In the wide formatter %s takes 16-bit text, while %a and %S take 8-bit text.
  FormatString(Buffer, 128, u"%s/%a/%S", u"wide", "ascii", "also ascii");
  EXPECT_EQ(std::u16string(Buffer), u"wide/ascii/also ascii");
  FormatString(Buffer, 128, u"[%6s][%-6a][%.2s]", u"ab", "cd", u"efgh");
  EXPECT_EQ(std::u16string(Buffer), u"[    ab][cd    ][ef]");
  FormatString(Buffer, 128, u"%s", static_cast<const CHAR16 *>(nullptr));
  EXPECT_EQ(std::u16string(Buffer), u"<null string>");
  FormatString(Buffer, 128, u"%s", u"\u00E9\u4E2D");
  EXPECT_EQ(std::u16string(Buffer), u"\u00E9\u4E2D");

  FormatString(Buffer, 128, u"%c %c|%3c", u'\u25BA', 'A', 'z');
  EXPECT_EQ(std::u16string(Buffer), u"\u25BA A|  z");

  FormatString(Buffer, 128, u"%p", reinterpret_cast<VOID *>(0xDEADBEEF));
  EXPECT_EQ(std::u16string(Buffer), u"00000000DEADBEEF");

  // An unknown conversion is copied as it stands, and a lone '%' at the end of the format is
  // dropped.
  FormatString(Buffer, 128, u"100%% %q %");
  EXPECT_EQ(std::u16string(Buffer), u"100% %q ");
}

TEST(FormatString, NeverWritesPastTheBuffer) {
  CHAR16 Buffer[8];
  // The whole array is filled with '#' while a smaller size is passed, so the first slot behind
  // the stated size shows whether the formatter kept its bound.
  for (CHAR16 &Slot : Buffer) Slot = u'#';
  // The size counts the terminator: 5 slots leave room for 4 characters, and the return value is
  // what was stored, not the 8 that were wanted.
  EXPECT_EQ(FormatString(Buffer, 5, u"%s", u"abcdefgh"), 4u);
  EXPECT_EQ(std::u16string(Buffer), u"abcd");
  EXPECT_EQ(Buffer[5], u'#');

  for (CHAR16 &Slot : Buffer) Slot = u'#';
  // The full text would be "00001234"; three characters fit, so only padding zeros are left.
  EXPECT_EQ(FormatString(Buffer, 4, u"%08X", 0x1234u), 3u);
  EXPECT_EQ(std::u16string(Buffer), u"000");
  EXPECT_EQ(Buffer[4], u'#');

  for (CHAR16 &Slot : Buffer) Slot = u'#';
  // A width of a billion must be cut at the buffer as well. Only 5 spaces are stored and counted.
  EXPECT_EQ(FormatString(Buffer, 6, u"%*d", 1000000000, 5), 5u);
  EXPECT_EQ(std::u16string(Buffer), u"     ");

  for (CHAR16 &Slot : Buffer) Slot = u'#';
  EXPECT_EQ(FormatString(Buffer, 1, u"abc"), 0u);
  EXPECT_EQ(Buffer[0], 0);
  EXPECT_EQ(Buffer[1], u'#');

  // With size 0 not even a terminator may be written, which is why a null buffer is accepted too.
  EXPECT_EQ(FormatString(Buffer, 0, u"abc"), 0u);
  EXPECT_EQ(Buffer[1], u'#');
  EXPECT_EQ(FormatString(nullptr, 0, u"abc"), 0u);
}

// Turns an argument list into the va_list that FormatStringV takes, so that the test can call that
// form with ordinary arguments.
UINTN ForwardV(CHAR16 *Buffer, UINTN Size, const CHAR16 *Format, ...) {
  va_list Marker;
  va_start(Marker, Format);
  UINTN Count = FormatStringV(Buffer, Size, Format, Marker);
  va_end(Marker);
  return Count;
}

TEST(FormatString, VaListFormAndAsciiSibling) {
  CHAR16 Wide[64];
  // "n", "-3" and the nine hex digits make 12 characters, and two spaces bring the count to 14.
  EXPECT_EQ(ForwardV(Wide, 64, u"%s %d %lx", u"n", -3, 0x1FFFFFFFFULL), 14u);
  EXPECT_EQ(std::u16string(Wide), u"n -3 1ffffffff");

  const EFI_GUID Zero = {};
  CHAR8 Narrow[80];
  const char Expected[] = "ServiceName = isp|own|wide|00000000-0000-0000-0000-000000000000";
  // In the 8-bit sibling the meaning of %s and %S swaps: %s takes 8-bit text here and %S takes
  // 16-bit text.
  EXPECT_EQ(AsciiFormatString(Narrow, 80, "ServiceName = %a|%s|%S|%g", "isp", "own", u"wide", &Zero),
            sizeof(Expected) - 1);
  EXPECT_STREQ(Narrow, Expected);
  // 0xE9 fits into one byte and is kept, while 0x4E2D does not and becomes '?'.
  EXPECT_EQ(AsciiFormatString(Narrow, 80, "%S", u"\u00E9\u4E2D"), 2u);
  EXPECT_STREQ(Narrow, "\xE9?");
  EXPECT_EQ(AsciiFormatString(Narrow, 80, "[%c%c]", u'\u25BA', 'k'), 4u);
  EXPECT_STREQ(Narrow, "[?k]");  // A character beyond the byte range is not cut to its low byte.
}

}  // namespace
