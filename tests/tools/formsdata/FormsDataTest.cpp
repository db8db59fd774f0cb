// The second compilation of the board's forms: the built setup data starts its variable table with
// the records the engine and the boot code address by index, and the forms' stores are bound to
// them by name and GUID or follow them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/passwords/Passwords.h"
#include "boot/security/HddPassword.h"
#include "engine/EngineState.h"
#include "engine/SetupData.h"
#include "engine/cache/VariableCache.h"
#include "engine/cache/VariableRules.h"
#include "engine/forms/RecordAccess.h"
#include "engine/formsets/FormsetLoader.h"
#include "engine/session/SaveActions.h"
#include "host/drivers/BoardSetupDriver.h"
#include "host/hii/HostHii.h"
#include "host/support/FileIo.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/PoolLib.h"
#include "platform/Protocol/SetupVariableAccess.h"
#include "tools/formsdata/FixedVariables.h"
#include "tools/formsdata/FormsData.h"
#include "tools/ifr/IfrAssembler.h"

namespace {

using tools::formsdata::kFixedVariableCount;

std::u16string NameOf(const VARIABLE_INFO &record) {
  std::u16string name;
  for (size_t i = 0; i < VARIABLE_NAME_LENGTH && record.Name[i] != 0; i++) {
    name.push_back(static_cast<char16_t>(record.Name[i]));
  }
  return name;
}

std::string Narrow(const std::u16string &text) { return std::string(text.begin(), text.end()); }

bool SameGuid(const EFI_GUID &a, const EFI_GUID &b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// The built setup data, indexed by the engine as the driver's entry does.
class BuiltSetupDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string bytes;
    std::string error;
    ASSERT_TRUE(host::ReadRegularFile(FW_SETUP_DATA_BIN, &bytes, &error)) << error;
    std::vector<UINT8> section(sizeof(EFI_GUID));
    std::memcpy(section.data(), &gSetupDataSectionGuid, sizeof(EFI_GUID));
    section.insert(section.end(), bytes.begin(), bytes.end());
    gSetupDataBuffer = AllocateCopyPool(section.size(), section.data());
    gSetupDataBufferSize = section.size();
    gSetupData = static_cast<UINT8 *>(gSetupDataBuffer) + sizeof(EFI_GUID);
    gSetupDataSize = section.size() - sizeof(EFI_GUID);
    ASSERT_EQ(IndexSetupData(), EFI_SUCCESS);
  }
  void TearDown() override { ResetEngineState(); }

  // A copy of record index (the records of the table are only 4-byte aligned); null when none.
  static const VARIABLE_INFO *Variable(UINT32 index) {
    static VARIABLE_INFO copy;
    const VARIABLE_INFO *record = nullptr;
    if (GetVariableInfo(gCompiledVariableTable, gCompiledVariableTableSize, index, &record) != EFI_SUCCESS) {
      return nullptr;
    }
    std::memcpy(&copy, record, sizeof(copy));
    return &copy;
  }
  static UINT32 VariableCount() {
    UINT32 count = 0;
    return GetOffsetTableCount(gCompiledVariableTable, gCompiledVariableTableSize, &count) == EFI_SUCCESS ? count : 0;
  }
};

// What the code that reads each fixed index expects to find there.
TEST_F(BuiltSetupDataTest, EachFixedRecordIsWhereItsReaderLooks) {
  struct Expected {
    UINT32 index;
    const char16_t *name;
    EFI_GUID guid;
    UINT16 size;  // 0: a value of varying length.
    bool saved;   // Written back by a save of setup.
  };
  const EFI_GUID global = EFI_GLOBAL_VARIABLE;
  const EFI_GUID jox = JOX_VYK_SETUP_VARIABLE_GUID;
  const EFI_GUID dynamicPages = DYNAMIC_PAGE_COUNT_GUID;
  const Expected cases[] = {
      {VARIABLE_INDEX_SETUP, u"Setup", gSetupVariableGuid, host::drivers::kSetupVariableSize, true},
      {VARIABLE_INDEX_PLATFORM_LANG, u"PlatformLang", global, 0, true},
      {VARIABLE_INDEX_BOOT_TIMEOUT, u"Timeout", global, sizeof(UINT16), true},
      {VARIABLE_INDEX_SETUP_PASSWORDS, u"JOXVYKSetup", jox, sizeof(JOX_VYK_SETUP), true},
      {VARIABLE_INDEX_HDD_SECURITY, u"IDESecDev", gIdeSecDevGuid, sizeof(HDD_SECURITY_CONFIG), true},
      {VARIABLE_INDEX_BOOT_ORDER, u"BootOrder", global, 0, true},
      {VARIABLE_INDEX_LEGACY_DEV_ORDER, u"LegacyDevOrder", gLegacyDevOrderGuid, 0, true},
      {VARIABLE_INDEX_LEGACY_DEVICE_COUNT, u"LegacyDeviceCount", tools::formsdata::FixedVariableTable()[15].VendorGuid,
       sizeof(UINT16), false},
      {VARIABLE_INDEX_DYNAMIC_PAGE_COUNT, DYNAMIC_PAGE_COUNT_NAME, dynamicPages, sizeof(UINT64), false},
      {VARIABLE_INDEX_DRIVER_ORDER, u"DriverOrder", global, 0, true},
  };
  ASSERT_GT(VariableCount(), kFixedVariableCount);  // The prefix, then the forms' own stores.
  for (const Expected &want : cases) {
    SCOPED_TRACE(Narrow(want.name));
    const VARIABLE_INFO *record = Variable(want.index);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(NameOf(*record), want.name);
    EXPECT_TRUE(SameGuid(record->VendorGuid, want.guid));
    EXPECT_EQ(record->Size, want.size);
    EXPECT_EQ((record->VariableFlags & VARIABLE_FLAG_NO_WRITE_BACK) == 0, want.saved);
    EXPECT_EQ(record->HiiHandle, 0u);
  }
  // IDESecDev keeps boot-service access only, so that a save writes a volatile variable.
  EXPECT_EQ(Variable(VARIABLE_INDEX_HDD_SECURITY)->Attributes, static_cast<UINT32>(EFI_VARIABLE_BOOTSERVICE_ACCESS));
  // The board's Setup store is reached through its driver's configuration, and it is there once.
  EXPECT_EQ(Variable(VARIABLE_INDEX_SETUP)->VariableFlags, 0u);
  for (UINT32 index = 1; index < VariableCount(); index++) {
    const VARIABLE_INFO *record = Variable(index);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(NameOf(*record) == u"Setup" && SameGuid(record->VendorGuid, gSetupVariableGuid)) << index;
  }
  // A record the engine takes for plain NVRAM but that no code names is kept in memory and never
  // written, so that neither a read nor a save reaches NVRAM under a made-up name.
  for (UINT32 index : {10u, 13u, 47u, 54u}) {
    EXPECT_EQ(Variable(index)->VariableFlags & (VARIABLE_FLAG_MEMORY_ONLY | VARIABLE_FLAG_NO_WRITE_BACK),
              static_cast<UINT32>(VARIABLE_FLAG_MEMORY_ONLY | VARIABLE_FLAG_NO_WRITE_BACK))
        << index;
  }
}

// Every question of the board's forms is on its Setup variable, at index 0.
TEST_F(BuiltSetupDataTest, TheBoardsQuestionsReferToTheSetupRecord) {
  UINT32 pages = 0;
  ASSERT_EQ(GetOffsetTableCount(gCompiledPageTable, gCompiledPageTableSize, &pages), EFI_SUCCESS);
  ASSERT_GT(pages, 1u);
  UINT32 questions = 0;
  bool sawFastBoot = false;
  for (UINT32 index = 1; index < pages; index++) {
    const PAGE_INFO *page = nullptr;
    ASSERT_EQ(GetPageInfo(gCompiledPageTable, gCompiledPageTableSize, gSetupDataBase, gSetupDataBaseSize, index, &page),
              EFI_SUCCESS);
    for (UINT32 c = 0; c < page->ControlCount; c++) {
      UINT32 offset = 0;
      const CONTROL_INFO *control = nullptr;
      ASSERT_EQ(GetPageControlOffset(page, c, &offset), EFI_SUCCESS);
      ASSERT_EQ(GetControlInfo(gCompiledControlData, gCompiledControlDataSize, offset, &control), EFI_SUCCESS);
      if (control->QuestionId == 0 || control->ControlType == CONTROL_TYPE_SUBMENU) {
        continue;
      }
      questions++;
      EXPECT_EQ(control->VariableIndex, static_cast<UINT32>(VARIABLE_INDEX_SETUP))
          << "question " << control->QuestionId << " of form " << page->FormId;
      sawFastBoot = sawFastBoot || control->QuestionId == 4103;  // The boot tab's fast boot (Setup byte 7).
    }
  }
  EXPECT_GT(questions, 30u);
  EXPECT_TRUE(sawFastBoot);
}

// Small forms compiled in this process: how a store is bound.
class AppendParsedFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineState();
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
  }
  void TearDown() override { ResetEngineState(); }

  // A formset whose one question is on the store the line declares (varstore id 1).
  static bool Compile(const std::string &store, tools::setupdata::SetupDataSpec *spec, std::string *error) {
    std::string source = R"(guid G = 5A1E7000-0000-0000-0000-000000000001
string S_TITLE = "Title"
string S_Q = "Question"
formset guid=G title=S_TITLE help=S_TITLE class=platform_setup {
  )" + store + R"(
  form id=1 title=S_TITLE {
    checkbox prompt=S_Q help=S_Q question=0x10 varstore=1 offset=1
  }
}
)";
    tools::ifr::AssembledForms forms;
    if (!tools::ifr::AssembleIfr(source, "forms", &forms, error)) {
      return false;
    }
    *spec = {};
    spec->pages.resize(1);
    spec->pageIds.resize(1);
    return tools::formsdata::AppendParsedForms(forms.package, spec, error);
  }

  // The variable index of question 0x10.
  static UINT32 QuestionVariable(const tools::setupdata::SetupDataSpec &spec) {
    for (const tools::setupdata::ControlSpec &control : spec.controls) {
      if (control.header.QuestionId == 0x10) {
        return control.header.VariableIndex;
      }
    }
    return 0xFFFFFFFF;
  }
};

TEST_F(AppendParsedFormsTest, AStoreNamedLikeAFixedRecordIsBoundToIt) {
  struct Case {
    const char *name;
    std::string store;
    UINT32 index;
    UINT16 size;  // Of the record the question is on.
  };
  const Case cases[] = {
      {"the board's Setup variable", R"(varstore guid=EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 id=1 size=16 name="Setup")",
       VARIABLE_INDEX_SETUP, 16},
      {"BootOrder as an NVRAM store",
       R"(varstore_efi guid=8BE4DF61-93CA-11D2-AA0D-00E098032B8C id=1 attributes=7 size=0 name="BootOrder")",
       VARIABLE_INDEX_BOOT_ORDER, 0},
      {"the boot timeout",
       R"(varstore_efi guid=8BE4DF61-93CA-11D2-AA0D-00E098032B8C id=1 attributes=7 size=2 name="Timeout")",
       VARIABLE_INDEX_BOOT_TIMEOUT, 2},
      {"the legacy device count",
       R"(varstore guid=F8954A35-E5A4-42AD-831F-D93E4998CD94 id=1 size=2 name="LegacyDeviceCount")",
       VARIABLE_INDEX_LEGACY_DEVICE_COUNT, 2},
  };
  const std::vector<VARIABLE_INFO> fixed = tools::formsdata::FixedVariableTable();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    tools::setupdata::SetupDataSpec spec;
    std::string error;
    ASSERT_TRUE(Compile(c.store, &spec, &error)) << error;
    EXPECT_EQ(QuestionVariable(spec), c.index);
    ASSERT_GT(spec.variables.size(), c.index);
    const VARIABLE_INFO &record = spec.variables[c.index];
    EXPECT_EQ(record.Size, c.size);
    EXPECT_EQ(record.VarStoreId, 1u);
    if (c.index != VARIABLE_INDEX_SETUP) {
      // The binding keeps what the engine relies on: an engine-internal record stays in memory.
      EXPECT_EQ(record.VariableFlags, fixed[c.index].VariableFlags);
      EXPECT_EQ(record.Attributes, fixed[c.index].Attributes);
    }
    // No second record of the same store.
    for (size_t index = kFixedVariableCount; index < spec.variables.size(); index++) {
      EXPECT_FALSE(NameOf(spec.variables[index]) == NameOf(fixed[c.index]) &&
                   SameGuid(spec.variables[index].VendorGuid, fixed[c.index].VendorGuid))
          << index;
    }
    ResetEngineState();
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
  }
}

TEST_F(AppendParsedFormsTest, AStoreOfItsOwnFollowsTheFixedRecords) {
  tools::setupdata::SetupDataSpec spec;
  std::string error;
  ASSERT_TRUE(Compile(R"(varstore guid=5A1E7000-0000-0000-0000-000000000002 id=1 size=4 name="Mine")", &spec, &error))
      << error;
  UINT32 index = QuestionVariable(spec);
  ASSERT_GE(index, kFixedVariableCount);
  ASSERT_LT(index, spec.variables.size());
  EXPECT_EQ(NameOf(spec.variables[index]), u"Mine");
  EXPECT_EQ(spec.variables[index].Size, 4u);
  // The prefix is the fixed table, untouched.
  const std::vector<VARIABLE_INFO> fixed = tools::formsdata::FixedVariableTable();
  for (UINT32 i = 0; i < kFixedVariableCount; i++) {
    EXPECT_EQ(std::memcmp(&spec.variables[i], &fixed[i], sizeof(VARIABLE_INFO)), 0) << i;
  }
}

TEST_F(AppendParsedFormsTest, AStoreThatWouldChangeAFixedRecordIsRefused) {
  struct Case {
    const char *name;
    std::string store;
    std::string message;
  };
  const Case cases[] = {
      {"a timeout of another size",
       R"(varstore_efi guid=8BE4DF61-93CA-11D2-AA0D-00E098032B8C id=1 attributes=7 size=4 name="Timeout")",
       "fixed variable 2 (Timeout): the forms declare it with 4 bytes, the firmware keeps 2"},
      // A name/value store takes the first record of its GUID and empties its name.
      {"a name/value store of the global GUID", "varstore_name_value guid=8BE4DF61-93CA-11D2-AA0D-00E098032B8C id=1",
       "fixed variable 1 (PlatformLang) was taken over"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    tools::setupdata::SetupDataSpec spec;
    std::string error;
    EXPECT_FALSE(Compile(c.store, &spec, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    ResetEngineState();
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
  }
}

}  // namespace
