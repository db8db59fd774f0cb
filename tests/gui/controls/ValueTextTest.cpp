// Values as text and back, by value kind and display format, at the limits of every width.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui/controls/ValueText.h"
#include "platform/Library/PoolLib.h"

namespace {

// Converts values to text and text back to values, and compares both directions with tables of
// expected results, then with round trips over the limits of eight integer kinds. Narrow and Shown
// turn the converters' 16-bit text into a std::string that an expectation can compare and print.
// ValueToText and TextToValue hand their results back through an output pointer as pool memory, so
// each successful conversion here is paired with a FreePool. The last test works on item records
// instead, and hands them over to FreeItemData by storage kind.
std::string Narrow(const CHAR16 *text) {
  std::string out;
  // A null text ends the loop before the first read and gives an empty string.
  for (; text != nullptr && *text != 0; text++) {
    // The cast keeps one byte per character, so only plain ASCII texts compare faithfully.
    out.push_back(static_cast<char>(*text));
  }
  return out;
}

// The converter gets the address of the whole 64-bit raw value and reads as much as the kind
// needs: 0xFF as ItemValueInt8 shows "-1". "<null>" keeps a converter that made no text (kind 999)
// apart from one that made an empty text (format 0x30).
std::string Shown(UINT64 raw, UINT32 kind, UINT8 format) {
  CHAR16 *text = nullptr;
  ValueToText(nullptr, &raw, &text, kind, format);
  std::string out = text == nullptr ? "<null>" : Narrow(text);
  if (text != nullptr) {
    FreePool(text);
  }
  return out;
}

TEST(ValueText, NumbersToTextTable) {
  struct Case {
    UINT32 kind;
    UINT8 format;
    UINT64 raw;
    const char *text;
  } cases[] = {
      {ItemValueUint8, ITEM_FORMAT_SIGNED, 255, "255"},
      {ItemValueUint8, ITEM_FORMAT_HEX, 255, "FF"},
      {ItemValueInt8, ITEM_FORMAT_SIGNED, 0xFF, "-1"},
      {ItemValueInt8, ITEM_FORMAT_SIGNED, 0x80, "-128"},
      {ItemValueInt8, ITEM_FORMAT_HEX, 0xFF, "FF"},
      {ItemValueUint16, ITEM_FORMAT_UNSIGNED, 0xFFFF, "65535"},
      {ItemValueInt16, ITEM_FORMAT_SIGNED, 0x8000, "-32768"},
      {ItemValueUint32, ITEM_FORMAT_SIGNED, 0xFFFFFFFF, "4294967295"},
      {ItemValueInt32, ITEM_FORMAT_SIGNED, 0x80000000, "-2147483648"},
      {ItemValueInt32, ITEM_FORMAT_UNSIGNED, 0xFFFFFFFF, "-1"},  // A signed kind stays signed.
      {ItemValueUint64, ITEM_FORMAT_UNSIGNED, ~0ULL, "18446744073709551615"},  // Unsigned prints unsigned.
      {ItemValueUint64, ITEM_FORMAT_HEX, ~0ULL, "FFFFFFFFFFFFFFFF"},
      {ItemValueInt64, ITEM_FORMAT_SIGNED, 0x8000000000000000ULL, "-9223372036854775808"},
      {ItemValueInt64, ITEM_FORMAT_SIGNED, 0x7FFFFFFFFFFFFFFFULL, "9223372036854775807"},
      {ItemValueInt64, ITEM_FORMAT_SIGNED, 0, "0"},
      {ItemValueUint32, 0x30, 5, ""},  // Another format: an empty text.
      {ItemValueBoolean, 0, 1, "1"},
      {ItemValueBoolean, 0, 0, "0"},
      {999, 0, 1, "<null>"},
  };
  for (const Case &test : cases) {
    // The format is widened to int because a UINT8 would be printed as a character.
    EXPECT_EQ(Shown(test.raw, test.kind, test.format), test.text) << test.kind << "/" << int(test.format);
  }
}

TEST(ValueText, DatesTimesAndStrings) {
  // The fields begin with year, month, day, hour, minute and second. The date text puts the month
  // first, so 3 and 7 come out as "03/07", each padded to two digits.
  EFI_TIME time = {2024, 3, 7, 9, 5, 42, 0, 0, 0, 0, 0};
  CHAR16 *text = nullptr;
  ValueToText(nullptr, &time, &text, ItemValueDate, 0);
  EXPECT_EQ(Narrow(text), "03/07/2024");
  FreePool(text);
  ValueToText(nullptr, &time, &text, ItemValueTime, 0);
  EXPECT_EQ(Narrow(text), "09:05:42");
  FreePool(text);
  ValueToText(nullptr, &time, &text, ItemValueShortTime, 0);
  EXPECT_EQ(Narrow(text), "09:05");
  FreePool(text);
  const char16_t source[] = u"Boot order";
  // For this kind the value is the text itself. The result is freed below while the source is a
  // local array, so it has to be a separate pool copy.
  ValueToText(nullptr, source, &text, ItemValuePassword, 0);
  EXPECT_EQ(Narrow(text), "Boot order");
  FreePool(text);
  // IntToText writes into the caller's buffer, so nothing is freed. The longest text is that of
  // INT64_MIN: a sign, 19 digits and the terminator, 21 characters.
  CHAR16 buffer[INT_TEXT_CHARS];
  IntToText(nullptr, INT64_MIN, buffer);
  EXPECT_EQ(Narrow(buffer), "-9223372036854775808");
  IntToText(nullptr, 0, buffer);
  EXPECT_EQ(Narrow(buffer), "0");
}

// Signed results are expected sign-extended to 64 bits: hex "80" as ItemValueInt8 gives
// 0xFFFFFFFFFFFFFF80. Empty text differs by format: hex reads it as 0, decimal refuses it.
TEST(ValueText, TextToNumbersTable) {
  struct Case {
    const char16_t *text;
    UINT32 kind;
    UINT8 format;
    bool valid;
    UINT64 value;
  } cases[] = {
      {u"12", ItemValueUint32, ITEM_FORMAT_HEX, true, 0x12},
      {u"12", ItemValueUint32, ITEM_FORMAT_UNSIGNED, true, 12},
      {u"x1", ItemValueUint32, ITEM_FORMAT_HEX, false, 0},
      {u"ff", ItemValueUint8, ITEM_FORMAT_HEX, true, 0xFF},
      {u"FF", ItemValueInt8, ITEM_FORMAT_HEX, true, ~0ULL},  // As "-1" gives it.
      {u"80", ItemValueInt8, ITEM_FORMAT_HEX, true, static_cast<UINT64>(-128)},
      {u"7FFF", ItemValueInt16, ITEM_FORMAT_HEX, true, 0x7FFF},
      {u"FFFFFFFF", ItemValueInt32, ITEM_FORMAT_HEX, true, ~0ULL},
      {u"1FF", ItemValueInt8, ITEM_FORMAT_HEX, false, 0},
      {u"100", ItemValueUint8, ITEM_FORMAT_HEX, false, 0},   // Past 8 bits.
      {u"FFFFFFFFFFFFFFFF", ItemValueUint64, ITEM_FORMAT_HEX, true, ~0ULL},
      {u"10000000000000000", ItemValueUint64, ITEM_FORMAT_HEX, false, 0},  // 65 bits.
      {u"0000000000000000001", ItemValueUint64, ITEM_FORMAT_HEX, true, 1},  // Leading zeros are fine.
      {u"", ItemValueUint16, ITEM_FORMAT_HEX, true, 0},
      {u"255", ItemValueUint8, ITEM_FORMAT_SIGNED, true, 255},
      {u"256", ItemValueUint8, ITEM_FORMAT_SIGNED, false, 0},
      {u"-1", ItemValueUint8, ITEM_FORMAT_SIGNED, false, 0},
      {u"-128", ItemValueInt8, ITEM_FORMAT_SIGNED, true, static_cast<UINT64>(-128)},
      {u"-129", ItemValueInt8, ITEM_FORMAT_SIGNED, false, 0},
      {u"127", ItemValueInt8, ITEM_FORMAT_SIGNED, true, 127},
      {u"128", ItemValueInt8, ITEM_FORMAT_SIGNED, false, 0},
      {u" 42 ", ItemValueUint16, ITEM_FORMAT_UNSIGNED, true, 42},
      {u"42abc", ItemValueUint16, ITEM_FORMAT_UNSIGNED, false, 0},  // Trailing garbage.
      {u"", ItemValueUint16, ITEM_FORMAT_UNSIGNED, false, 0},
      {u"18446744073709551615", ItemValueUint64, ITEM_FORMAT_UNSIGNED, true, ~0ULL},
      {u"18446744073709551616", ItemValueUint64, ITEM_FORMAT_UNSIGNED, false, 0},
      {u"-9223372036854775808", ItemValueInt64, ITEM_FORMAT_SIGNED, true, 0x8000000000000000ULL},
      {u"9223372036854775808", ItemValueInt64, ITEM_FORMAT_SIGNED, false, 0},
  };
  for (const Case &test : cases) {
    // The pointer starts out non-null, so finding null after refused text proves that the
    // converter cleared it.
    VOID *value = reinterpret_cast<VOID *>(1);
    TextToValue(nullptr, reinterpret_cast<const CHAR16 *>(test.text), &value, test.kind, test.format);
    std::string name(test.text, test.text + std::char_traits<char16_t>::length(test.text));
    if (test.valid) {
      ASSERT_NE(value, nullptr) << name.size();
      // Eight bytes are read whatever the kind, so even an 8-bit result must come back as a full
      // UINT64.
      EXPECT_EQ(*static_cast<UINT64 *>(value), test.value) << test.kind;
      FreePool(value);
    } else {
      EXPECT_EQ(value, nullptr) << test.kind << " " << int(test.format);
    }
  }
  // Booleans, dates and times leave the value as it was; other kinds clear it.
  VOID *kept = reinterpret_cast<VOID *>(7);
  TextToValue(nullptr, reinterpret_cast<const CHAR16 *>(u"1"), &kept, ItemValueBoolean, 0);
  EXPECT_EQ(kept, reinterpret_cast<VOID *>(7));
  // The short time kind clears the pointer, unlike the boolean kind just above.
  TextToValue(nullptr, reinterpret_cast<const CHAR16 *>(u"1"), &kept, ItemValueShortTime, 0);
  EXPECT_EQ(kept, nullptr);
}

TEST(ValueText, DigitCountsAndRoundTrips) {
  INT8 minus120 = -120;
  UINT8 ff = 255;
  // The minus sign counts as a digit: "-120" gives 4.
  EXPECT_EQ(CountDigits(nullptr, &minus120, ITEM_FORMAT_SIGNED, ItemValueInt8), 4);
  EXPECT_EQ(CountDigits(nullptr, &ff, ITEM_FORMAT_HEX, ItemValueUint8), 2);
  EXPECT_EQ(CountDigits(nullptr, &ff, ITEM_FORMAT_UNSIGNED, ItemValueUint8), 3);
  UINT64 zero = 0;
  // Zero counts as no digits, the same answer that the format 0x40 gets below for a nonzero value.
  EXPECT_EQ(CountDigits(nullptr, &zero, ITEM_FORMAT_SIGNED, ItemValueUint64), 0);
  UINT64 max = ~0ULL;
  EXPECT_EQ(CountDigits(nullptr, &max, ITEM_FORMAT_UNSIGNED, ItemValueUint64), 20);
  EXPECT_EQ(CountDigits(nullptr, &max, 0x40, ItemValueUint64), 0);

  // Every width's limits go to text and back unchanged, in each format that reads them.
  const UINT32 kinds[] = {ItemValueUint8, ItemValueUint16, ItemValueUint32, ItemValueUint64,
                          ItemValueInt8,  ItemValueInt16,  ItemValueInt32,  ItemValueInt64};
  for (UINT32 kind : kinds) {
    UINTN bits = NumericValueWidth(kind) * 8;
    // Shifting a 64-bit value by 64 is undefined, so the full width gets its mask directly. For 8
    // bits the mask is 0x100 - 1 = 0xFF.
    UINT64 mask = bits == 64 ? ~0ULL : (1ULL << bits) - 1;
    // For 8 bits these are 0, 1, 0xFF, 0x7F and 0x80, which covers the unsigned maximum, -1, and
    // the signed maximum and minimum.
    UINT64 limits[] = {0, 1, mask, mask >> 1, (mask >> 1) + 1};
    for (UINT64 raw : limits) {
      for (UINT8 format : {ITEM_FORMAT_SIGNED, ITEM_FORMAT_HEX}) {
        CHAR16 *text = nullptr;
        ValueToText(nullptr, &raw, &text, kind, format);
        ASSERT_NE(text, nullptr);
        VOID *back = nullptr;
        TextToValue(nullptr, text, &back, kind, format);
        ASSERT_NE(back, nullptr) << kind << " " << Narrow(text);
        UINT64 expected = 0;
        ReadNumber(nullptr, &raw, &expected, kind);
        // Both sides are cut to the kind's width, so the bits above it do not decide the
        // comparison.
        EXPECT_EQ(*static_cast<UINT64 *>(back) & mask, expected & mask) << kind << " " << Narrow(text);
        FreePool(back);
        FreePool(text);
      }
    }
  }
}

TEST(ValueText, ItemDataIsFreedByItsStorageKind) {
  // An option list: the array and the record; with no entries the record still goes.
  auto *list = static_cast<OPTION_LIST_DATA *>(AllocateZeroPool(sizeof(OPTION_LIST_DATA)));
  list->Count = 2;
  list->Options = static_cast<OPTION_ENTRY *>(AllocateZeroPool(2 * sizeof(OPTION_ENTRY)));
  FreeItemData(nullptr, list, ItemStorageOptionList);
  auto *empty = static_cast<OPTION_LIST_DATA *>(AllocateZeroPool(sizeof(OPTION_LIST_DATA)));
  // The zeroed record has a count of 0 and a null array.
  FreeItemData(nullptr, empty, ItemStorageOptionList);
  FreeItemData(nullptr, AllocateZeroPool(8), ItemStorageBuffer);
  FreeItemData(nullptr, AllocateZeroPool(8), ItemStoragePlainBuffer);
  FreeItemData(nullptr, nullptr, ItemStorageBuffer);
  // Other kinds are not this function's to free.
  VOID *kept = AllocateZeroPool(8);
  // The block must survive this call, because the FreePool after it is meant to be its only
  // release.
  FreeItemData(nullptr, kept, 203);
  FreePool(kept);
}

}  // namespace
