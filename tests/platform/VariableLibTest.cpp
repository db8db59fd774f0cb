// Reading variables into pool buffers, over a small fake GetVariable patched into the runtime
// services.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/HostPool.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/VariableLib.h"

namespace {

// The one vendor GUID under which the fake store answers.
const EFI_GUID kVendor = {0x4599D26F, 0x1A11, 0x49B8, {0xB9, 0x1F, 0x85, 0x87, 0x45, 0xCF, 0xF8, 0x24}};

// The fake store: one variable, or none, and a count of calls.
struct FakeVariable {
  bool present = false;
  std::u16string name;
  std::vector<UINT8> data;
  UINT32 attributes = 0;
  size_t growOnSecondRead = 0;  // Bytes the variable grows by after the first read.
  // Drives the growth on the second read, so a test that reads more than once sets it back to 0 to
  // line the trigger up again.
  int calls = 0;
};
FakeVariable sFake;

// Keeps to the service's contract: a buffer that is too small is answered with the size needed and
// no data, so a caller can ask for the size first and read afterwards.
EFI_STATUS EFIAPI FakeGetVariable(CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize,
                                  VOID *Data) {
  sFake.calls++;
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr) return EFI_INVALID_PARAMETER;
  if (*DataSize != 0 && Data == nullptr) return EFI_INVALID_PARAMETER;
  if (!sFake.present || sFake.name != Name || !CompareGuid(Guid, &kVendor)) return EFI_NOT_FOUND;
  // Growing comes before the size check, so a buffer sized from the first answer is already too
  // small when the second call arrives.
  if (sFake.calls == 2) sFake.data.resize(sFake.data.size() + sFake.growOnSecondRead, 0xEE);
  if (*DataSize < sFake.data.size()) {
    *DataSize = sFake.data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  *DataSize = sFake.data.size();
  // An empty vector may hand out a null pointer, which memcpy must not be given.
  if (!sFake.data.empty()) std::memcpy(Data, sFake.data.data(), sFake.data.size());
  if (Attributes != nullptr) *Attributes = sFake.attributes;
  return EFI_SUCCESS;
}

// Starts each test with an empty store and the fake in place. The real service is put back in
// TearDown, which runs even when an ASSERT ends the test early.
class GetVariableAllocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sFake = FakeVariable();
    mSaved = gRT->GetVariable;
    gRT->GetVariable = FakeGetVariable;
  }
  void TearDown() override { gRT->GetVariable = mSaved; }
  EFI_GET_VARIABLE mSaved = nullptr;
};

TEST_F(GetVariableAllocTest, ReadsDataWithAnExtraZeroByte) {
  sFake.present = true;
  sFake.name = u"Lang";
  sFake.data = {'e', 'n', 'g'};
  sFake.attributes = 7;
  UINT32 Attributes = 0;
  UINTN Size = 12345;  // A stale size on entry must not matter.
  UINT8 *Data = static_cast<UINT8 *>(GetVariableAlloc(u"Lang", &kVendor, &Attributes, &Size));
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(Size, 3u);
  EXPECT_EQ(Attributes, 7u);
  // Four bytes are compared, the three letters and the zero behind them. Size still reports 3, so
  // the extra byte is not counted as data.
  EXPECT_EQ(std::memcmp(Data, "eng", 4), 0);  // The terminator byte is there.
  EXPECT_EQ(host::HostPool::Instance().LiveBlockSizes().front(), 4u);
  FreePoolAndClear(&Data);

  Data = static_cast<UINT8 *>(GetVariableAlloc(u"Lang", &kVendor, nullptr, &Size));
  ASSERT_NE(Data, nullptr);
  FreePoolAndClear(&Data);
}

TEST_F(GetVariableAllocTest, MissingEmptyAndChangingVariablesGiveNull) {
  UINTN Size = 99;
  EXPECT_EQ(GetVariableAlloc(u"Lang", &kVendor, nullptr, &Size), nullptr);
  EXPECT_EQ(Size, 0u);

  // The variable now exists but has no data, and that must look the same to the caller as a
  // missing one: null and size 0.
  sFake.present = true;
  sFake.name = u"Empty";
  sFake.calls = 0;
  Size = 99;
  EXPECT_EQ(GetVariableAlloc(u"Empty", &kVendor, nullptr, &Size), nullptr);
  EXPECT_EQ(Size, 0u);

  sFake.name = u"Grows";
  sFake.data = {1, 2};
  // The first call reports 2 bytes, and the second one finds 10 and fails. The count of 2 below
  // shows that the read is not tried a third time.
  sFake.growOnSecondRead = 8;
  sFake.calls = 0;
  EXPECT_EQ(GetVariableAlloc(u"Grows", &kVendor, nullptr, &Size), nullptr);
  EXPECT_EQ(sFake.calls, 2);

  // The counter already stands at 2, so the growth is not triggered again and cannot be the reason
  // for this null.
  EXPECT_EQ(GetVariableAlloc(u"Grows", &kVendor, nullptr, nullptr), nullptr);
  // Pool exhaustion: nothing is read, nothing is leaked.
  sFake.growOnSecondRead = 0;
  // The growth is switched off first, so that the failed allocation is the only thing left to go
  // wrong.
  host::HostPool::Instance().FailAllocation(1);
  EXPECT_EQ(GetVariableAlloc(u"Grows", &kVendor, nullptr, &Size), nullptr);
}

}  // namespace
