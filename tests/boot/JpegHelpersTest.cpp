// Huffman-table expansion on the standard tables of the JPEG standard (ITU-T T.81 Annex K.3)
// and on malformed tables, and the colour conversion at its clamp edges.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/seams/BootSeam.h"

namespace {

using Bytes = std::vector<UINT8>;

// Checks the expansion of JPEG Huffman segments into code lists and the conversion of YCbCr to
// packed RGB. MakeTable lays out a segment as a class byte, sixteen counts by code length and the
// symbols, without checking that they agree, so damaged segments can be built too.
// ExpandHuffmanTable turns it into triples of length, code and symbol followed by a terminator.
// Buffers are prefilled with 0xBEEF, which shows whether a refused table wrote anything.
Bytes MakeTable(UINT8 ClassId, const std::vector<UINT8> &Counts, const std::vector<UINT8> &Symbols) {
  Bytes t;
  t.push_back(ClassId);
  t.insert(t.end(), Counts.begin(), Counts.end());
  t.insert(t.end(), Symbols.begin(), Symbols.end());
  return t;
}

// Gives 0 to Count - 1; Range(12) is the symbol list of both DC tables.
std::vector<UINT8> Range(UINT8 Count) {
  std::vector<UINT8> v;
  for (UINT8 i = 0; i < Count; i++) v.push_back(i);
  return v;
}

// The order carries the codes: symbols are handed out by rising code length. With counts 0, 2, 1,
// 3, the symbols 01 and 02 get two bits, 03 gets three, and 00, 04 and 11 get four.
const std::vector<UINT8> kLumaAcSymbols = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Same ordering rule as the luminance list; swapping two entries would swap their codes.
const std::vector<UINT8> kChromaAcSymbols = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// The code is right-aligned in bits, so its leading zeros only show through length: 00 is {2, 0}.
struct Code {
  UINT16 length;
  UINT16 bits;
};

// symbols is the full count, while known holds just a sample of codes to compare.
struct StandardTable {
  const char *name;
  Bytes table;
  UINTN symbols;
  // Codes printed in the standard's tables K.3 to K.6, by symbol.
  std::map<UINT8, Code> known;
};

// Codes follow from the counts: add one within a length, and shift left when the length grows. In
// K.3 the code 00 is followed by 010 to 110 and then 1110. The K.5 counts add up to 37 before the
// last, and 0x7D adds 125 for 162 symbols.
std::vector<StandardTable> StandardTables() {
  return {
      {"K.3 luminance DC",
       MakeTable(0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, Range(12)),
       12,
       {{0, {2, 0b00}}, {1, {3, 0b010}}, {5, {3, 0b110}}, {6, {4, 0b1110}}, {11, {9, 0b111111110}}}},
      {"K.4 chrominance DC",
       MakeTable(0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, Range(12)),
       12,
       {{0, {2, 0b00}}, {2, {2, 0b10}}, {3, {3, 0b110}}, {11, {11, 0b11111111110}}}},
      {"K.5 luminance AC",
       MakeTable(0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D}, kLumaAcSymbols),
       162,
       {{0x01, {2, 0b00}},
        {0x02, {2, 0b01}},
        {0x03, {3, 0b100}},
        {0x00, {4, 0b1010}},
        {0x11, {4, 0b1100}},
        {0x05, {5, 0b11010}},
        {0x31, {6, 0b111010}},
        {0xF0, {11, 0b11111111001}},
        {0x82, {15, 0b111111111000000}},
        {0x09, {16, 0b1111111110000010}},
        {0xFA, {16, 0b1111111111111110}}}},
      {"K.6 chrominance AC",
       MakeTable(0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, kChromaAcSymbols),
       162,
       {{0x00, {2, 0b00}},
        {0x01, {2, 0b01}},
        {0x02, {3, 0b100}},
        {0x11, {4, 0b1011}},
        {0x21, {5, 0b11010}},
        {0xF0, {10, 0b1111111010}},
        {0xFA, {16, 0b1111111111111110}}}},
  };
}

TEST(ExpandHuffmanTable, StandardTablesGiveTheStandardsCodes) {
  for (const StandardTable &c : StandardTables()) {
    // 17 is the class byte plus the sixteen counts; a slip in the long symbol lists fails here
    // rather than as a wrong code.
    ASSERT_EQ(c.table.size(), 17 + c.symbols) << c.name;
    // The four spare values leave room behind the terminator, so a write past it lands on a
    // marker.
    std::vector<UINT16> out(HUFFMAN_EXPANDED_MAX_VALUES + 4, 0xBEEF);
    UINTN Count = 0;
    ASSERT_EQ(ExpandHuffmanTable(out.data(), out.size(), c.table.data(), c.table.size(), &Count), EFI_SUCCESS)
        << c.name;
    // Three values for each symbol plus the terminator: 12 symbols give 37, 162 give 487.
    ASSERT_EQ(Count, 3 * c.symbols + 1) << c.name;
    EXPECT_EQ(out[Count - 1], HUFFMAN_TABLE_TERMINATOR) << c.name;
    EXPECT_EQ(out[Count], 0xBEEF) << c.name << ": nothing past the terminator";
    std::map<UINT8, Code> found;
    // The bound leaves out the terminator: with Count 37 the last triple starts at 33, and 36 is
    // not entered.
    for (UINTN i = 0; i + 1 < Count; i += 3) {
      if (i > 0) {
        // Increasing length; within a length, consecutive codes.
        ASSERT_GE(out[i], out[i - 3]) << c.name;
        // out[i - 2] is the code of the previous triple. The shift at a change of length is left
        // to the known codes below.
        if (out[i] == out[i - 3]) {
          EXPECT_EQ(out[i + 1], out[i - 2] + 1) << c.name;
        }
      }
      found[static_cast<UINT8>(out[i + 2])] = {out[i], out[i + 1]};
    }
    for (const auto &[symbol, code] : c.known) {
      // Must come before the lookups, since operator[] on the map would insert an empty code for
      // an absent symbol.
      ASSERT_TRUE(found.count(symbol)) << c.name << " symbol " << int(symbol);
      EXPECT_EQ(found[symbol].length, code.length) << c.name << " symbol " << std::hex << int(symbol);
      EXPECT_EQ(found[symbol].bits, code.bits) << c.name << " symbol " << std::hex << int(symbol);
    }
  }
}

TEST(ExpandHuffmanTable, CountsSummingPastTheSegmentAreRefused) {
  // Counts name 20 symbols; the segment holds 5.
  Bytes t = MakeTable(0x00, {0, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Range(5));
  // Room for all 20 named symbols, so the refusal cannot come from the size of the destination.
  std::vector<UINT16> out(3 * 20 + 1, 0xBEEF);
  // A corrupt table must leave Count alone, whereas a destination that is too small sets it to the
  // size needed.
  UINTN Count = 77;
  EXPECT_EQ(ExpandHuffmanTable(out.data(), out.size(), t.data(), t.size(), &Count), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(Count, 77u);
  for (UINT16 v : out) ASSERT_EQ(v, 0xBEEF) << "nothing written";
}

TEST(ExpandHuffmanTable, DestinationTooSmallIsRefusedWithoutWriting) {
  Bytes t = MakeTable(0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, Range(12));
  // An exact-size heap block one value short: the sanitizer build catches a write past it.
  std::vector<UINT16> out(3 * 12, 0xBEEF);
  UINTN Count = 0;
  EXPECT_EQ(ExpandHuffmanTable(out.data(), out.size(), t.data(), t.size(), &Count), EFI_BUFFER_TOO_SMALL);
  // The required size, 3 * 12 + 1, so that a caller can allocate and try again.
  EXPECT_EQ(Count, 37u);
  for (UINT16 v : out) ASSERT_EQ(v, 0xBEEF);
}

TEST(ExpandHuffmanTable, MalformedTablesAreRefused) {
  struct Case {
    const char *defect;
    Bytes table;
  };
  Bytes cut = MakeTable(0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, Range(12));
  // Leaves the class byte and nine of the sixteen counts.
  cut.resize(10);
  // One bit has two codes, so three are too many. Two codes of length two use half the code space
  // and leave four of length three, so five are too many. Sixteen counts of 255 name 4080 symbols
  // where 255 are stored.
  const Case cases[] = {
      {"truncated-counts", cut},
      {"length-one-oversubscribed", MakeTable(0x00, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Range(3))},
      {"length-three-oversubscribed", MakeTable(0x00, {0, 2, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Range(7))},
      {"counts-of-255-everywhere", MakeTable(0x00, std::vector<UINT8>(16, 255), Range(255))},
  };
  for (const Case &c : cases) {
    std::vector<UINT16> out(HUFFMAN_EXPANDED_MAX_VALUES, 0xBEEF);
    UINTN Count = 0;
    EXPECT_EQ(ExpandHuffmanTable(out.data(), out.size(), c.table.data(), c.table.size(), &Count),
              EFI_VOLUME_CORRUPTED)
        << c.defect;
    EXPECT_EQ(out[0], 0xBEEF) << c.defect;
  }
  UINTN Count = 0;
  UINT16 One = 0;
  // The table passed here is the truncated one, so this status also shows that the null
  // destination is noticed before the content is judged.
  EXPECT_EQ(ExpandHuffmanTable(nullptr, 1, cut.data(), cut.size(), &Count), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ExpandHuffmanTable(&One, 1, nullptr, 0, &Count), EFI_INVALID_PARAMETER);
}

// With no symbols, 3 * 0 + 1 makes a capacity of one value enough.
TEST(ExpandHuffmanTable, EmptyTableIsJustTheTerminator) {
  Bytes t = MakeTable(0x11, std::vector<UINT8>(16, 0), {});
  UINT16 out[1] = {0};
  UINTN Count = 0;
  ASSERT_EQ(ExpandHuffmanTable(out, 1, t.data(), t.size(), &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 1u);
  EXPECT_EQ(out[0], HUFFMAN_TABLE_TERMINATOR);
}

// Chroma is centred on 0, so cb = cr = 0 gives grey. For {128, 0, 200}, red is 128 + 1.402 * 200 =
// 408, clamped to 255, green is 128 - 0.714 * 200, below 0, and blue stays 128.
TEST(YCbCrToRgb, ChannelsAtTheClampEdges) {
  // rgb is packed as 0xRRGGBB.
  struct Case {
    INT16 y, cb, cr;
    UINT32 rgb;
  };
  // In the last case red comes to about 46787, beyond a signed 16-bit value; wrapped, it would be
  // negative and clamp to 0 instead of 255.
  const Case cases[] = {
      {0, 0, 0, 0x000000},
      {255, 0, 0, 0xFFFFFF},
      {128, 0, 0, 0x808080},
      {128, 0, 200, 0xFF0080},  // red clamps to 255, green goes negative and clamps to 0
      {0, 0, -100, 0x004700},   // red negative: 0
      {0, -100, 0, 0x002200},   // blue negative: 0
      {255, 127, 127, 0xFF78FF},
      {256, 0, 0, 0xFFFFFF},    // one past the top
      {-1, 0, 0, 0x000000},     // one below the bottom
      {32767, 32767, 32767, 0xFF00FF},
      {-32768, -32768, -32768, 0x00FF00},
      // Large inputs saturate instead of wrapping around 16 bits.
      {32767, 0, 10000, 0xFFFFFF},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(YCbCrToRgb(c.y, c.cb, c.cr), c.rgb) << c.y << "," << c.cb << "," << c.cr;
  }
}

}  // namespace
