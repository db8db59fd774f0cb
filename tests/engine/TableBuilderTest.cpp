// Growth of the engine's table buffers and their merge into one offset table.
#include <gtest/gtest.h>

#include <vector>

#include "engine/EngineState.h"
#include "engine/forms/RecordAccess.h"
#include "engine/forms/TableBuilder.h"
#include "host/core/HostPool.h"
#include "platform/Library/PoolLib.h"

namespace {

struct GrowthStep {
  UINTN size;       // bytes appended
  UINTN capacity;   // capacity after the append
  UINT32 offset;    // where the bytes went
};

// The steps run in order on one buffer, so each expected offset and capacity depends on the
// appends before it.
struct GrowthCase {
  const char *name;
  GROWABLE_BUFFER_KIND kind;
  std::vector<GrowthStep> steps;
};

TEST(TableBuilder, BuffersGrowByTheirSteps) {
  // Once a buffer has its first block, it grows when an append would reach the end, not just pass
  // it: a second 128-byte record in 256 bytes leads to 512. Control data rounds each start up to
  // 8, so 70 bytes are followed by offset 72. For page records, 5000 rounds down to 4096 and one
  // more 4096 is added, taking 4096 to 12288. The root page is the exception at the start, as its
  // 32 bytes fill its first capacity exactly.
  const GrowthCase cases[] = {
      {"control data starts at 4096 and keeps 8-byte records",
       GrowableControlData,
       {{70, 4096, 0}, {64, 4096, 72}, {3950, 4096, 136}, {8, 8192, 4088}}},
      {"control data takes as many steps as a big first record needs",
       GrowableControlData,
       {{10000, 12288, 0}}},
      {"control data never fills to its last byte",
       GrowableControlData,
       {{4088, 4096, 0}, {8, 8192, 4088}}},
      {"page records: a record above 4096 grows by its size rounded down plus 4096",
       GrowablePageRecords,
       {{100, 4096, 0}, {5000, 4096 + 4096 + 4096, 100}}},
      {"page records: a record of exactly 4096 takes one step",
       GrowablePageRecords,
       {{100, 4096, 0}, {4096, 8192, 100}}},
      {"root page starts at its first header and grows by 128",
       GrowableRootPage,
       {{32, 32, 0}, {4, 160, 32}, {124, 288, 36}}},
      {"variable records: 256 and 256 when the next record would reach the end",
       GrowableVariableRecords,
       {{128, 256, 0}, {128, 512, 128}, {128, 512, 256}, {128, 768, 384}}},
      {"page-id records", GrowablePageIdRecords, {{20, 256, 0}, {220, 256, 20}, {16, 512, 240}}},
      {"variable offsets", GrowableVariableOffsets, {{124, 128, 0}, {4, 256, 124}}},
      {"page offsets", GrowablePageOffsets, {{508, 512, 0}, {4, 640, 508}}},
  };
  for (const GrowthCase &c : cases) {
    GROWABLE_BUFFER Buffer;
    InitGrowableBuffer(&Buffer, c.kind);
    for (const GrowthStep &step : c.steps) {
      std::vector<UINT8> data(step.size, 0xA5);
      // No case expects this value, so an offset that was not written shows up.
      UINT32 Offset = 0xFFFFFFFF;
      ASSERT_EQ(AppendToGrowableBuffer(&Buffer, data.data(), data.size(), &Offset), EFI_SUCCESS) << c.name;
      EXPECT_EQ(Buffer.Capacity, step.capacity) << c.name << " after " << step.size;
      EXPECT_EQ(Offset, step.offset) << c.name << " after " << step.size;
      EXPECT_EQ(Buffer.Data[Offset + step.size - 1], 0xA5) << c.name;
    }
    // Grown space stays zero.
    EXPECT_EQ(Buffer.Data[Buffer.Capacity - 1], 0) << c.name;
    FreeGrowableBuffer(&Buffer);
    EXPECT_EQ(Buffer.Data, nullptr);
  }
}

TEST(TableBuilder, FailedGrowthLeavesTheBufferAsItWas) {
  GROWABLE_BUFFER Buffer;
  InitGrowableBuffer(&Buffer, GrowableVariableRecords);
  UINT8 Record[128] = {1};
  ASSERT_EQ(AppendToGrowableBuffer(&Buffer, Record, sizeof(Record), nullptr), EFI_SUCCESS);
  UINT8 *Before = Buffer.Data;
  // The second record would end at 256 and reach the capacity, so the next append must allocate.
  // The old block may be given up only after the new one exists, or the pointer and contents
  // compared below would be lost.
  host::HostPool::Instance().FailAllocation(1);
  EXPECT_EQ(AppendToGrowableBuffer(&Buffer, Record, sizeof(Record), nullptr), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Buffer.Data, Before);
  EXPECT_EQ(Buffer.Used, 128u);
  EXPECT_EQ(Buffer.Capacity, 256u);
  // Record has just 128 bytes, so the request has to be refused on its size before anything is
  // copied from the source.
  EXPECT_EQ(AppendToGrowableBuffer(&Buffer, Record, GROWABLE_BUFFER_LIMIT, nullptr), EFI_OUT_OF_RESOURCES);
  FreeGrowableBuffer(&Buffer);
}

// The zeroed start matters: the merge test expects Attributes of 0 in the records it does not
// change.
VARIABLE_INFO MakeVariable(UINT16 VarStoreId) {
  VARIABLE_INFO Variable = {};
  Variable.VarStoreId = VarStoreId;
  Variable.Size = static_cast<UINT16>(VarStoreId * 2);
  Variable.Name[0] = u'V';
  return Variable;
}

TEST(TableBuilder, VariableTableMergesIntoOneReadableTable) {
  TABLE_BUILDER Builder;
  InitTableBuilder(&Builder, TableBuilderVariables);
  for (UINT16 Id = 1; Id <= 5; Id++) {
    VARIABLE_INFO Variable = MakeVariable(Id);
    UINT32 Index = 0xFFFF;
    ASSERT_EQ(AppendTableRecord(&Builder, &Variable, sizeof(Variable), &Index), EFI_SUCCESS);
    EXPECT_EQ(Index, Id - 1u);
  }
  EXPECT_EQ(TableBuilderCount(&Builder), 5u);
  // Records are changed in place through the builder. The pointer is fetched anew by index because
  // an append that grows the buffer can move the records.
  static_cast<VARIABLE_INFO *>(TableBuilderRecord(&Builder, 2))->Attributes = 3;
  VOID *Table = nullptr;
  UINTN TableSize = 0;
  ASSERT_EQ(MergeTableBuilder(&Builder, nullptr, 0, &Table, &TableSize), EFI_SUCCESS);
  // A successful merge empties the builder, and the new table belongs to the caller, who frees it
  // below.
  EXPECT_EQ(Builder.Records.Data, nullptr);
  // One count, five offsets and five records: 4 + 20 + 640 = 664 bytes, with no padding in
  // between.
  EXPECT_EQ(TableSize, 4u + 5u * 4u + 5u * 128u);
  for (UINT32 Index = 0; Index < 5; Index++) {
    const VARIABLE_INFO *Variable = nullptr;
    ASSERT_EQ(GetVariableInfo(Table, TableSize, Index, &Variable), EFI_SUCCESS);
    EXPECT_EQ(Variable->VarStoreId, Index + 1);
    EXPECT_EQ(Variable->Attributes, Index == 2 ? 3u : 0u);
  }
  FreePoolAndClear(&Table);
}

TEST(TableBuilder, PageTableKeepsIndexZeroForTheRootPage) {
  TABLE_BUILDER Builder;
  InitTableBuilder(&Builder, TableBuilderPages);
  // The 8 extra bytes hold the two control offsets announced below; GetPageInfo refuses a page
  // whose count does not fit.
  std::vector<UINT8> Page(sizeof(PAGE_INFO) + 8, 0);
  PAGE_INFO *Header = reinterpret_cast<PAGE_INFO *>(Page.data());
  Header->ControlCount = 2;
  Header->FormId = 7;
  UINT32 Index = 0;
  ASSERT_EQ(AppendTableRecord(&Builder, Page.data(), Page.size(), &Index), EFI_SUCCESS);
  // Index 0 is reserved from the start, so the first page appended gets 1 and the count is already
  // 2. The reserved entry has no record until the merge supplies the root page.
  EXPECT_EQ(Index, 1u);
  EXPECT_EQ(TableBuilderCount(&Builder), 2u);
  EXPECT_EQ(Builder.Offsets.Capacity, 512u);
  EXPECT_EQ(TableBuilderRecord(&Builder, 0), nullptr);

  VOID *Table = nullptr;
  UINTN TableSize = 0;
  // A page table cannot be merged without its root page. The refusal must leave the builder
  // intact, because the same builder is merged again below.
  EXPECT_EQ(MergeTableBuilder(&Builder, nullptr, 0, &Table, &TableSize), EFI_INVALID_PARAMETER);

  PAGE_INFO Root = {};
  Root.FormId = 0xAAAA;
  ASSERT_EQ(MergeTableBuilder(&Builder, &Root, sizeof(Root), &Table, &TableSize), EFI_SUCCESS);
  const PAGE_INFO *Read = nullptr;
  // The merged table is its own offset base, so it is passed twice. In compiled setup data the
  // base is a different, larger buffer.
  ASSERT_EQ(GetPageInfo(Table, TableSize, Table, TableSize, 0, &Read), EFI_SUCCESS);
  EXPECT_EQ(Read->FormId, 0xAAAA);
  ASSERT_EQ(GetPageInfo(Table, TableSize, Table, TableSize, 1, &Read), EFI_SUCCESS);
  EXPECT_EQ(Read->FormId, 7);
  EXPECT_EQ(Read->ControlCount, 2u);
  FreePoolAndClear(&Table);
}

TEST(TableBuilder, FailedAppendKeepsTheTable) {
  TABLE_BUILDER Builder;
  InitTableBuilder(&Builder, TableBuilderPageIds);
  PAGE_ID_INFO PageId = {};
  ASSERT_EQ(AppendTableRecord(&Builder, &PageId, sizeof(PageId), nullptr), EFI_SUCCESS);
  // Fill the records buffer to its step, then fail the growth.
  for (int i = 0; i < 11; i++) ASSERT_EQ(AppendTableRecord(&Builder, &PageId, sizeof(PageId), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Builder.Records.Capacity, 256u);
  // Twelve records of 20 bytes use 240 of the 256, and a thirteenth would end at 260, so it needs
  // the allocation that fails here. Count and used bytes must both stay, or offsets and records
  // would no longer agree.
  host::HostPool::Instance().FailAllocation(1);
  EXPECT_EQ(AppendTableRecord(&Builder, &PageId, sizeof(PageId), nullptr), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(TableBuilderCount(&Builder), 12u);
  EXPECT_EQ(Builder.Records.Used, 240u);
  FreeTableBuilder(&Builder);
}

TEST(EngineState, ResetFreesEverythingTheEngineHolds) {
  VARIABLE_INFO Variable = MakeVariable(1);
  ASSERT_EQ(AppendTableRecord(&gVariableBuilder, &Variable, sizeof(Variable), nullptr), EFI_SUCCESS);
  // A null source is accepted and still takes up the 64 bytes.
  ASSERT_EQ(AppendToGrowableBuffer(&gControlDataBuilder, nullptr, 64, nullptr), EFI_SUCCESS);
  gVariableTable = AllocateZeroPool(16);
  gSetupDataBuffer = AllocateZeroPool(32);
  // Both names refer to one block, so the reset must free it once and clear both.
  gSetupData = gSetupDataBuffer;
  gPageTable = AllocateZeroPool(8);
  // Shows that blocks are really held, so the zero at the end is the work of the reset. That zero
  // covers the whole pool, not just the blocks made here.
  ASSERT_GT(host::HostPool::Instance().LiveBlockCount(), 0u);
  ResetEngineState();
  EXPECT_EQ(gVariableTable, nullptr);
  EXPECT_EQ(gSetupData, nullptr);
  EXPECT_EQ(gPageTable, nullptr);
  EXPECT_EQ(TableBuilderCount(&gVariableBuilder), 0u);
  // The reset leaves the builder with its kind, ready for the next append without a new
  // InitTableBuilder call.
  EXPECT_EQ(gVariableBuilder.Kind, TableBuilderVariables);
  EXPECT_EQ(host::HostPool::Instance().LiveBlockCount(), 0u);
}

TEST(EngineState, StateLeftBehindIsFreedByTheTestReset) {
  // Nothing freed here: the registered engine reset must leave the pool empty at the test's end.
  VARIABLE_INFO Variable = MakeVariable(1);
  ASSERT_EQ(AppendTableRecord(&gVariableBuilder, &Variable, sizeof(Variable), nullptr), EFI_SUCCESS);
  // Together with the builder's buffers above, this leaves both sorts of memory behind: a growable
  // buffer and a plain pool block held by a global pointer.
  gPageIdTable = AllocateZeroPool(20);
}

}  // namespace
