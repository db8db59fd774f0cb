// Checked readers of offset tables and records, on well-formed, truncated and lying buffers.
// Buffers are exactly as long as the data, so the sanitizer build catches any read past them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/forms/RecordAccess.h"

namespace {

using Bytes = std::vector<UINT8>;

// Writes in the byte order of the host and copies bytes, so the position need not be aligned. A
// short buffer grows with zeros up to the end of the value; inside a long enough buffer one field
// is overwritten and the size stays, which is how the tests below falsify a count or an offset.
void Put32(Bytes &b, size_t at, UINT32 v) {
  if (b.size() < at + 4) b.resize(at + 4);
  std::memcpy(&b[at], &v, 4);
}

// An offset table of Count records of RecordSize bytes each; record i is filled with i + 1.
Bytes MakeTable(UINT32 Count, size_t RecordSize) {
  Bytes b;
  // The header is the count and one 4-byte offset per record. MakeTable(2, 20) has a 12-byte
  // header, records at 12 and 32, and 52 bytes in total; the cases below rely on these numbers.
  // With a count of 0 just the 4 count bytes remain.
  size_t header = 4 + 4 * Count;
  Put32(b, 0, Count);
  b.resize(header + Count * RecordSize);
  for (UINT32 i = 0; i < Count; i++) {
    // Offsets count from the start of the table, not from the end of its header.
    Put32(b, 4 + 4 * i, static_cast<UINT32>(header + i * RecordSize));
    std::memset(&b[header + i * RecordSize], static_cast<int>(i + 1), RecordSize);
  }
  return b;
}

TEST(RecordAccess, VariableTableReadsEveryRecord) {
  Bytes t = MakeTable(3, sizeof(VARIABLE_INFO));
  UINT32 Count = 0;
  ASSERT_EQ(GetOffsetTableCount(t.data(), t.size(), &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 3u);
  for (UINT32 i = 0; i < 3; i++) {
    const VARIABLE_INFO *Variable = nullptr;
    ASSERT_EQ(GetVariableInfo(t.data(), t.size(), i, &Variable), EFI_SUCCESS);
    // The fill value names the record, and looking at both the first and the last of its 128 bytes
    // shows that the pointer is at the record's start and the record is whole.
    EXPECT_EQ(reinterpret_cast<const UINT8 *>(Variable)[0], i + 1);
    EXPECT_EQ(reinterpret_cast<const UINT8 *>(Variable)[127], i + 1);
  }
  const VARIABLE_INFO *Variable = nullptr;
  // An index equal to the count is a normal miss, kept apart from a corrupt table and from bad
  // arguments by its own status.
  EXPECT_EQ(GetVariableInfo(t.data(), t.size(), 3, &Variable), EFI_NOT_FOUND);
  EXPECT_EQ(GetVariableInfo(nullptr, t.size(), 0, &Variable), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetVariableInfo(t.data(), t.size(), 0, nullptr), EFI_INVALID_PARAMETER);
}

// One table with a single defect, the index to ask for and the status expected. A miss in a
// well-formed table is EFI_NOT_FOUND; a table that contradicts its own size is
// EFI_VOLUME_CORRUPTED.
struct LyingTable {
  const char *defect;
  Bytes table;
  UINT32 index;
  EFI_STATUS status;
};

std::vector<LyingTable> LyingTables() {
  std::vector<LyingTable> cases;
  cases.push_back({"empty-buffer", Bytes{}, 0, EFI_VOLUME_CORRUPTED});
  cases.push_back({"truncated-count", Bytes{1, 0, 0}, 0, EFI_VOLUME_CORRUPTED});
  {
    Bytes t = MakeTable(2, 20);
    // A thousand offsets would need a header of 4004 bytes, but the table has 52.
    Put32(t, 0, 1000);
    cases.push_back({"count-does-not-fit", t, 0, EFI_VOLUME_CORRUPTED});
  }
  {
    Bytes t = MakeTable(2, 20);
    // In 32 bits, 4 * 0xFFFFFFFF + 4 wraps to 0, so a header size computed that way would seem to
    // fit.
    Put32(t, 0, 0xFFFFFFFF);
    cases.push_back({"count-wraps-offset-arithmetic", t, 1, EFI_VOLUME_CORRUPTED});
  }
  {
    Bytes t = MakeTable(2, 20);
    // Here 4 * 0x40000001 wraps to 4 in 32 bits, giving a header of 8 bytes that would pass
    // against 52.
    Put32(t, 0, 0x40000001);
    cases.push_back({"count-times-four-wraps-32-bits", t, 0, EFI_VOLUME_CORRUPTED});
  }
  cases.push_back({"index-is-count", MakeTable(2, 20), 2, EFI_NOT_FOUND});
  // The index must be compared with the count before its slot is located, since 4 + 4 * 0xFFFFFFFF
  // wraps to 0 in 32 bits and would point back at the count.
  cases.push_back({"index-far-past-count", MakeTable(2, 20), 0xFFFFFFFF, EFI_NOT_FOUND});
  cases.push_back({"zero-records", MakeTable(0, 20), 0, EFI_NOT_FOUND});
  {
    Bytes t = MakeTable(2, 20);
    // The slot at byte 8 belongs to record 1. Its offset becomes 52, the table's size, which
    // leaves no bytes for a record.
    Put32(t, 8, static_cast<UINT32>(t.size()));
    cases.push_back({"offset-at-end", t, 1, EFI_VOLUME_CORRUPTED});
  }
  {
    Bytes t = MakeTable(2, 20);
    // Adding the 20 bytes of a record to 0xFFFFFFF0 wraps to 4 in 32 bits, so the end of the
    // record would appear to lie inside the table.
    Put32(t, 4, 0xFFFFFFF0);
    cases.push_back({"offset-far-past-end", t, 0, EFI_VOLUME_CORRUPTED});
  }
  {
    Bytes t = MakeTable(2, 20);
    // Offset 2 is within the buffer and has enough bytes after it, but it lies below the 12-byte
    // header, so count and offsets would be read as a record.
    Put32(t, 4, 2);
    cases.push_back({"offset-into-the-table-header", t, 0, EFI_VOLUME_CORRUPTED});
  }
  {
    Bytes t = MakeTable(2, 20);
    // Record 1 starts at 32 and now has 19 of its 20 bytes.
    t.pop_back();
    cases.push_back({"last-record-cut-short", t, 1, EFI_VOLUME_CORRUPTED});
  }
  return cases;
}

TEST(RecordAccess, LyingPageIdTablesAreRefused) {
  for (const LyingTable &c : LyingTables()) {
    // A heap copy of exactly the table's size: nothing past it may be read.
    std::vector<UINT8> exact(c.table);
    // A marker that is never dereferenced. Unlike a null start value, it also reveals a reader
    // that clears the output before it fails.
    const PAGE_ID_INFO *PageId = reinterpret_cast<const PAGE_ID_INFO *>(1);
    // An empty vector may return a null pointer, and null is a different case: GetVariableInfo
    // answers it with EFI_INVALID_PARAMETER. A non-null address with size 0 keeps this case about
    // the length.
    EXPECT_EQ(GetPageIdInfo(exact.empty() ? reinterpret_cast<const UINT8 *>("") : exact.data(), exact.size(),
                            c.index, &PageId),
              c.status)
        << c.defect;
    EXPECT_EQ(PageId, reinterpret_cast<const PAGE_ID_INFO *>(1)) << c.defect << ": output untouched";
  }
}

TEST(RecordAccess, EntryReportsTheBytesToTheEnd) {
  Bytes t = MakeTable(2, 20);
  const VOID *Record = nullptr;
  UINTN Size = 0;
  ASSERT_EQ(GetOffsetTableEntry(t.data(), t.size(), 0, &Record, &Size), EFI_SUCCESS);
  // The table stores no record lengths, so the size given is what remains of the buffer: 52 - 12 =
  // 40 for record 0, which includes record 1, and 52 - 32 = 20 for record 1. The typed readers
  // have to compare it with the size they need.
  EXPECT_EQ(Size, 40u);
  ASSERT_EQ(GetOffsetTableEntry(t.data(), t.size(), 1, &Record, &Size), EFI_SUCCESS);
  EXPECT_EQ(Size, 20u);
  // A record that does not hold a whole variable record is refused by the typed reader.
  const VARIABLE_INFO *Variable = nullptr;
  EXPECT_EQ(GetVariableInfo(t.data(), t.size(), 1, &Variable), EFI_VOLUME_CORRUPTED);
}

// A page record with the given controls, as the parser writes it.
Bytes MakePage(std::vector<UINT32> ControlOffsets, UINT16 FormId) {
  // The control offsets follow the header directly, 4 bytes each. The buffer gets its full size
  // here, so the later Put32 calls only fill it.
  Bytes p(sizeof(PAGE_INFO) + 4 * ControlOffsets.size());
  PAGE_INFO Header = {};
  Header.FormId = FormId;
  Header.ControlCount = static_cast<UINT32>(ControlOffsets.size());
  std::memcpy(p.data(), &Header, sizeof(Header));
  for (size_t i = 0; i < ControlOffsets.size(); i++) Put32(p, sizeof(PAGE_INFO) + 4 * i, ControlOffsets[i]);
  return p;
}

TEST(RecordAccess, CompiledPagesCountFromTheSetupData) {
  // Setup data: 16 bytes of header, a page table of two pages, then the two page records. The
  // page offsets count from the start of the setup data, not from the table.
  Bytes setup(16, 0xEE);
  size_t tableAt = setup.size();
  Put32(setup, tableAt, 2);
  // The 12 bytes are the count and two offsets, which puts the first page at 16 + 12 = 28.
  size_t firstAt = tableAt + 12;
  Bytes first = MakePage({0, 8, 16}, 100);
  first.resize(CompiledPageInfoSize(3));  // compiled records are longer than header and offsets
  Bytes second = MakePage({}, 200);
  second.resize(CompiledPageInfoSize(0));
  // Must come after the resize of the first page, or the second offset would point into the first
  // page's longer compiled record.
  size_t secondAt = firstAt + first.size();
  // These two writes also grow the buffer to exactly 28 bytes, so they have to precede the inserts
  // for the pages to land at the offsets just stored.
  Put32(setup, tableAt + 4, static_cast<UINT32>(firstAt));
  Put32(setup, tableAt + 8, static_cast<UINT32>(secondAt));
  setup.insert(setup.end(), first.begin(), first.end());
  setup.insert(setup.end(), second.begin(), second.end());

  const PAGE_INFO *Page = nullptr;
  // Table and offset base are passed separately, each with its own size. The page offset of 28
  // lies beyond the 12 bytes of the table and is valid only against the setup data.
  ASSERT_EQ(GetPageInfo(setup.data() + tableAt, 12, setup.data(), setup.size(), 0, &Page), EFI_SUCCESS);
  EXPECT_EQ(Page->FormId, 100);
  UINT32 Offset = 0;
  ASSERT_EQ(GetPageControlOffset(Page, 2, &Offset), EFI_SUCCESS);
  EXPECT_EQ(Offset, 16u);
  // The count in the header sets the limit, not the length of the record, which goes on past the
  // three offsets.
  EXPECT_EQ(GetPageControlOffset(Page, 3, &Offset), EFI_NOT_FOUND);
  ASSERT_EQ(GetPageInfo(setup.data() + tableAt, 12, setup.data(), setup.size(), 1, &Page), EFI_SUCCESS);
  EXPECT_EQ(Page->FormId, 200);
  EXPECT_EQ(Page->ControlCount, 0u);
}

TEST(RecordAccess, PageWhoseControlCountDoesNotFitIsRefused) {
  // Here cut is the size to shorten the page to, with 0 for no change; it is not a number of bytes
  // to remove.
  struct Case {
    const char *defect;
    UINT32 count;
    size_t cut;
  };
  // The page has room for three offsets, 12 bytes. A count of 4 needs 16. 0x40000001 times 4 wraps
  // to 4 in 32 bits and would seem to fit. The last case keeps an honest count but leaves 19 bytes
  // less than a header.
  const Case cases[] = {
      {"control-count-one-too-many", 4, 0},
      {"control-count-wraps-32-bits", 0x40000001, 0},
      {"control-count-huge", 0xFFFFFFFF, 0},
      {"header-cut-short", 3, sizeof(PAGE_INFO) + 12 - 31},
  };
  for (const Case &c : cases) {
    Bytes page = MakePage({0, 8, 16}, 1);
    Put32(page, offsetof(PAGE_INFO, ControlCount), c.count);
    if (c.cut) page.resize(c.cut);
    Bytes t;
    // A table of one record whose page starts at byte 8, right after the count and the single
    // offset. The same buffer serves as table and as offset base.
    Put32(t, 0, 1);
    Put32(t, 4, 8);
    t.insert(t.end(), page.begin(), page.end());
    const PAGE_INFO *Page = nullptr;
    EXPECT_EQ(GetPageInfo(t.data(), t.size(), t.data(), t.size(), 0, &Page), EFI_VOLUME_CORRUPTED) << c.defect;
    EXPECT_EQ(Page, nullptr) << c.defect;
  }
}

// A control record with the given slot width and default list, at an 8-byte boundary.
Bytes MakeControl(UINT16 SlotWidth, UINT8 DefaultCount) {
  // The buffer gets the size that its own header claims, so the record is consistent until a test
  // shortens it.
  Bytes c(ControlInfoSize(SlotWidth, DefaultCount));
  CONTROL_INFO Header = {};
  Header.SlotWidth = SlotWidth;
  Header.ValueWidth = SlotWidth;
  Header.DefaultCount = DefaultCount;
  Header.ControlType = CONTROL_TYPE_NUMERIC;
  std::memcpy(c.data(), &Header, sizeof(Header));
  for (size_t i = sizeof(CONTROL_INFO); i < c.size(); i++) c[i] = static_cast<UINT8>(i);
  return c;
}

TEST(RecordAccess, ControlSizesFollowTheSlotWidth) {
  // The size is 64 for the header, two slots for the manufacturing and standard defaults, then a
  // 2-byte id and a slot for each further default. Width 4 with 2 defaults gives 64 + 2 * 4 + 2 *
  // (2 + 4) = 84. The largest inputs give 16843069, so the sum must not be held in 16 bits.
  EXPECT_EQ(ControlInfoSize(0, 0), 64u);
  EXPECT_EQ(ControlInfoSize(0, 3), 64u + 6u);  // each default still takes its 2-byte id
  EXPECT_EQ(ControlInfoSize(4, 2), 64u + 8u + 12u);
  EXPECT_EQ(ControlInfoSize(0xFFFF, 0xFF), 64u + 2u * 0xFFFF + 0x10001u * 0xFF);
}

TEST(RecordAccess, ControlDefaultsAreReadFromTheirSlots) {
  Bytes data(8, 0);  // the empty control's place is elsewhere; this record sits at offset 8
  Bytes control = MakeControl(2, 2);
  // Manufacturing 0x1111, standard 0x2222, defaults {0x0000: 0x3333}, {0x0001: 0x4444}.
  const UINT16 values[] = {0x1111, 0x2222, 0x0000, 0x3333, 0x0001, 0x4444};
  // With width 2 the slots are at 64 and 66 and the entries at 68 and 72, each an id followed by
  // its value. Entry 1 therefore has its id at 72 and its value at 74, and the record ends at 76.
  std::memcpy(&control[sizeof(CONTROL_INFO)], values, sizeof(values));
  data.insert(data.end(), control.begin(), control.end());

  const CONTROL_INFO *Control = nullptr;
  ASSERT_EQ(GetControlInfo(data.data(), data.size(), 8, &Control), EFI_SUCCESS);
  const UINT8 *Value = nullptr;
  UINT16 Read = 0;
  ASSERT_EQ(GetControlDefaultSlot(Control, ControlManufacturingDefault, &Value), EFI_SUCCESS);
  std::memcpy(&Read, Value, 2);
  EXPECT_EQ(Read, 0x1111);
  ASSERT_EQ(GetControlDefaultSlot(Control, ControlStandardDefault, &Value), EFI_SUCCESS);
  std::memcpy(&Read, Value, 2);
  EXPECT_EQ(Read, 0x2222);
  UINT16 DefaultId = 0xFFFF;
  ASSERT_EQ(GetControlDefaultEntry(Control, 1, &DefaultId, &Value), EFI_SUCCESS);
  std::memcpy(&Read, Value, 2);
  EXPECT_EQ(DefaultId, 1);
  EXPECT_EQ(Read, 0x4444);
  EXPECT_EQ(GetControlDefaultEntry(Control, 2, &DefaultId, &Value), EFI_NOT_FOUND);
}

TEST(RecordAccess, ControlWithoutSlotsHasOnlyDefaultIds) {
  Bytes control = MakeControl(0, 2);
  const UINT16 ids[] = {0x0000, 0x0001};
  std::memcpy(&control[sizeof(CONTROL_INFO)], ids, sizeof(ids));
  const CONTROL_INFO *Control = nullptr;
  ASSERT_EQ(GetControlInfo(control.data(), control.size(), 0, &Control), EFI_SUCCESS);
  // A non-null start value, so that the null expected at the end proves that the entry reader
  // wrote it. A control of width 0 has ids but no values, and the call still succeeds.
  const UINT8 *Value = reinterpret_cast<const UINT8 *>(1);
  EXPECT_EQ(GetControlDefaultSlot(Control, ControlStandardDefault, &Value), EFI_NOT_FOUND);
  UINT16 DefaultId = 0;
  ASSERT_EQ(GetControlDefaultEntry(Control, 1, &DefaultId, &Value), EFI_SUCCESS);
  EXPECT_EQ(DefaultId, 1);
  EXPECT_EQ(Value, nullptr);
}

TEST(RecordAccess, LyingControlRecordsAreRefused) {
  struct Case {
    const char *defect;
    UINT16 slotWidth;
    UINT8 defaultCount;
    UINT32 offset;
    size_t cut;  // bytes removed from the end
  };
  // The header keeps its claim while the bytes go. Cutting 2 * 0xFFFF leaves a bare 64-byte header
  // that announces two huge slots. In the last case 2630 - 2540 = 90 bytes remain, enough for the
  // header, two 8-byte slots and one 10-byte entry out of 255.
  const Case cases[] = {
      {"offset-not-on-8-byte-boundary", 2, 1, 4, 0},
      {"offset-past-end", 2, 1, 4096, 0},
      {"header-cut-short", 0, 0, 0, 1},
      {"value-area-cut-short", 4, 2, 0, 1},
      {"slot-width-lies", 0xFFFF, 0, 0, 2 * 0xFFFF},
      {"default-count-lies", 8, 0xFF, 0, 10 * 0xFF - 10},
  };
  for (const Case &c : cases) {
    Bytes data = MakeControl(c.slotWidth, c.defaultCount);
    data.resize(data.size() - c.cut);
    const CONTROL_INFO *Control = nullptr;
    EXPECT_EQ(GetControlInfo(data.data(), data.size(), c.offset, &Control), EFI_VOLUME_CORRUPTED) << c.defect;
    EXPECT_EQ(Control, nullptr) << c.defect;
  }
}

// A FORMS package: a 4-byte header, then opcodes of the given lengths (each opcode's second
// byte holds its length).
Bytes MakePackage(std::vector<UINT8> Lengths) {
  // Each length must be at least 2, since the two header bytes are written without a check. Bytes
  // after them stay zero, which a later case uses.
  Bytes p(4, 0);
  for (UINT8 Length : Lengths) {
    size_t at = p.size();
    p.resize(at + Length);
    p[at] = 0x05;
    p[at + 1] = Length;
  }
  return p;
}

TEST(RecordAccess, CompiledOffsetsBecomePointers) {
  Bytes package = MakePackage({6, 10, 8});  // opcodes at 4, 10 and 20
  CONTROL_INFO Control = {};
  Control.OpcodeOffset = 20;
  // The condition counts from the opcode, and a negative distance is stored as a wrapped 64-bit
  // value: 20 + (-10) gives 10.
  Control.ConditionOffset = static_cast<UINT64>(-10);  // the condition comes before the opcode
  ASSERT_EQ(ResolveCompiledControlPointers(&Control, package.data(), package.size()), EFI_SUCCESS);
  EXPECT_EQ(Control.Opcode, package.data() + 20);
  EXPECT_EQ(Control.Condition, package.data() + 10);

  CONTROL_INFO ConditionOnly = {};
  ConditionOnly.ConditionOffset = 4;  // relative to the package when there is no opcode
  ASSERT_EQ(ResolveCompiledControlPointers(&ConditionOnly, package.data(), package.size()), EFI_SUCCESS);
  EXPECT_EQ(ConditionOnly.Opcode, nullptr);
  EXPECT_EQ(ConditionOnly.Condition, package.data() + 4);

  CONTROL_INFO Neither = {};
  // Zero offsets mean that there is nothing to resolve, so not even a package is needed. Zero
  // cannot be a real opcode position, as the package header is there.
  EXPECT_EQ(ResolveCompiledControlPointers(&Neither, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(Neither.Opcode, nullptr);
}

TEST(RecordAccess, LyingCompiledOffsetsAreRefusedAndLeaveTheRecord) {
  struct Case {
    const char *defect;
    UINT64 opcode;
    UINT64 condition;
  };
  // The package has 28 bytes. An opcode at 27 lacks its length byte; the one at 20 claims 9 bytes
  // and would end at 29. Conditions are taken from the valid opcode at 10: -40 gives -30, 100
  // gives 110, and 1 gives 11, where the byte read as the length is the zero at 12.
  const Case cases[] = {
      {"opcode-in-package-header", 2, 0},
      {"opcode-at-end", 28, 0},
      {"opcode-far-past-end", 0xFFFFFFFFFFFFFFF0ULL, 0},
      {"opcode-header-cut-off", 27, 0},
      {"opcode-length-runs-past-end", 20, 0},
      {"condition-before-package", 10, static_cast<UINT64>(-40)},
      {"condition-past-end", 10, 100},
      {"condition-zero-length-opcode", 10, 1},
  };
  Bytes package = MakePackage({6, 10, 8});
  package[21] = 9;  // the last opcode claims one byte more than the package has
  for (const Case &c : cases) {
    CONTROL_INFO Control = {};
    Control.OpcodeOffset = c.opcode;
    Control.ConditionOffset = c.condition;
    EXPECT_EQ(ResolveCompiledControlPointers(&Control, package.data(), package.size()), EFI_VOLUME_CORRUPTED)
        << c.defect;
    // In the condition cases the opcode itself is good, so both offsets must be checked before
    // either is replaced by a pointer.
    EXPECT_EQ(Control.OpcodeOffset, c.opcode) << c.defect;
    EXPECT_EQ(Control.ConditionOffset, c.condition) << c.defect;
  }
  CONTROL_INFO Control = {};
  Control.OpcodeOffset = 4;
  EXPECT_EQ(ResolveCompiledControlPointers(&Control, nullptr, 0), EFI_INVALID_PARAMETER);
}

}  // namespace
