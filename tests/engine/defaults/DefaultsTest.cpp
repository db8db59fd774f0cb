// The defaults caches, user defaults and page and control values over assembled formsets in the
// emulated HII database, their store a plain NVRAM variable; defaults stores written from text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/SetupData.h"
#include "engine/cache/VariableCache.h"
#include "engine/defaults/DefaultsCache.h"
#include "engine/defaults/PageValues.h"
#include "engine/formsets/FormsetLoader.h"
#include "engine/ifr/IfrTables.h"
#include "engine/seams/ScreensSeam.h"
#include "host/drivers/BoardSetupDriver.h"
#include "host/hii/HostHii.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "tools/ifr/IfrAssembler.h"
#include "tools/nvar/NvarText.h"

namespace {

#define STORE_GUID "5A1E4000-0000-0000-0000-0000000000D1"
const EFI_GUID kStoreGuid = {0x5A1E4000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xD1}};

const char *kSource = "guid G = " STORE_GUID R"(
string S_T = "T"
formset guid=G title=S_T help=S_T class=platform_setup {
  defaultstore name=S_T id=0
  varstore_efi id=1 guid=G attributes=7 size=16 name="DefStore"
  form id=1 title=S_T {
    checkbox prompt=S_T help=S_T question=0x11 varstore=1 offset=0 flags=default
    checkbox prompt=S_T help=S_T question=0x12 varstore=1 offset=1 flags=mfg
    numeric prompt=S_T help=S_T question=0x13 varstore=1 offset=2 qflags=callback flags=size8 min=0 max=100 step=1 {
      default default_id=0 type=u8 value=7
      default default_id=1 type=u8 value=9
    }
    date prompt=S_T help=S_T question=0x14 varstore=1 offset=4 flags=0
    time prompt=S_T help=S_T question=0x15 varstore=1 offset=8 flags=0
    date prompt=S_T help=S_T question=0x16 varstore=1 offset=12 flags=rtc
  }
}
)";

// A driver whose callback records the RETRIEVE calls.
struct RecordingDriver {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access = {};
  std::vector<std::pair<EFI_BROWSER_ACTION, EFI_QUESTION_ID>> Calls;
  UINT8 LastValue = 0;
};
RecordingDriver *sDriver = nullptr;

EFI_STATUS EFIAPI RecordCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION Action,
                                 EFI_QUESTION_ID QuestionId, UINT8, EFI_IFR_TYPE_VALUE *Value,
                                 EFI_BROWSER_ACTION_REQUEST *) {
  sDriver->Calls.emplace_back(Action, QuestionId);
  sDriver->LastValue = Value->u8;
  return EFI_SUCCESS;
}

class DefaultsTest : public ::testing::Test {
 protected:
  RecordingDriver Driver;
  EFI_HANDLE DriverHandle = nullptr;
  UINT32 StoreIndex = 0;
  UINT32 PageIndex = 0;

  void SetUp() override {
    ResetEngineState();
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    sDriver = &Driver;
    Driver.Access.Callback = RecordCallback;
  }
  void TearDown() override {
    ResetEngineState();
    gResetRequired = 0;
    sDriver = nullptr;
  }

  void SetStored(const std::vector<UINT8> &Bytes) {
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"DefStore"), const_cast<EFI_GUID *>(&kStoreGuid), 7, Bytes.size(),
                               const_cast<UINT8 *>(Bytes.data())),
              EFI_SUCCESS);
  }
  std::vector<UINT8> Stored() {
    std::vector<UINT8> Bytes(64);
    UINTN Size = Bytes.size();
    if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"DefStore"), const_cast<EFI_GUID *>(&kStoreGuid), nullptr,
                                   &Size, Bytes.data()))) {
      return {};
    }
    Bytes.resize(Size);
    return Bytes;
  }
  void SetDefaultsStore(const CHAR16 *Name, const std::string &Text) {
    std::vector<uint8_t> Store;
    std::string Error;
    ASSERT_TRUE(nvartext::BuildNvarStore(Text, Store, Error)) << Error;
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(Name), const_cast<EFI_GUID *>(&gDefaultsStoreGuid), 7,
                               Store.size(), Store.data()),
              EFI_SUCCESS);
  }

  // Installs the formset (with the recording driver behind it) and loads the session's tables.
  void Load() {
    tools::ifr::AssembledForms Assembled;
    std::string Error;
    ASSERT_TRUE(tools::ifr::AssembleIfr(kSource, "formset", &Assembled, &Error)) << Error;
    std::vector<uint8_t> List = tools::ifr::BuildFormsPackageList(Assembled, EFI_GUID{0x5A1E5000, 9, 0, {}});
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&DriverHandle, &gEfiHiiConfigAccessProtocolGuid, &Driver.Access,
                                                     nullptr),
              EFI_SUCCESS);
    EFI_HII_HANDLE Handle = nullptr;
    ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                                           DriverHandle, &Handle),
              EFI_SUCCESS);
    ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
    StoreIndex = GetVariableCount();
    for (UINT32 Index = 0; Index < GetVariableCount(); Index++) {
      if (std::u16string(GetVariableRecord(Index)->Name) == u"DefStore") StoreIndex = Index;
    }
    ASSERT_LT(StoreIndex, GetVariableCount());
    for (UINT32 Index = 0; Index < SessionPageCount(); Index++) {
      const PAGE_INFO *Page = SessionPage(Index);
      if (Page != nullptr && Page->HiiHandle == reinterpret_cast<UINTN>(Handle)) PageIndex = Index;
    }
    ASSERT_NE(PageIndex, 0u);
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  }

  CONTROL_INFO *Control(UINT16 QuestionId) {
    UINT32 Index = 0;
    CONTROL_INFO *Found = nullptr;
    EXPECT_EQ(FindControlByQuestionId(PageIndex, QuestionId, &Index), EFI_SUCCESS);
    EXPECT_EQ(GetControlInfo(PageIndex, Index, &Found), EFI_SUCCESS);
    return Found;
  }
  std::vector<UINT8> Cached(const VARIABLE_CACHE_ENTRY *Cache) {
    const UINT8 *Data = static_cast<const UINT8 *>(Cache[StoreIndex].Data);
    return Data == nullptr ? std::vector<UINT8>{} : std::vector<UINT8>(Data, Data + Cache[StoreIndex].Size);
  }
};

TEST_F(DefaultsTest, FormDefaultsAndDefaultsStoresFillTheCaches) {
  SetStored(std::vector<UINT8>(16, 0x55));
  Load();
  ASSERT_EQ(LoadDefaultsCaches(), EFI_SUCCESS);
  std::vector<UINT8> Std = Cached(gStdDefaultsCache);
  std::vector<UINT8> Mfg = Cached(gMfgDefaultsCache);
  ASSERT_EQ(Std.size(), 16u);
  ASSERT_EQ(Mfg.size(), 16u);
  EXPECT_EQ(Std[0], 1);  // Checkbox default.
  EXPECT_EQ(Std[1], 0);
  EXPECT_EQ(Mfg[1], 1);  // Checkbox manufacturing default.
  EXPECT_EQ(Std[2], 7);
  EXPECT_EQ(Mfg[2], 9);
  EXPECT_EQ(Std[15], 0x55);  // No question there: the stored value.

  // The vendor's stores override the forms; a shorter value is copied over the start.
  SetDefaultsStore(u"StdDefaults", "guid 0 " STORE_GUID "\nvar DefStore checksum 0A 0B 0C\n");
  SetDefaultsStore(u"MfgDefaults", "var DefStore ascii guid=" STORE_GUID " " + std::string(20 * 3, ' ') +
                                       "01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20\n");
  ASSERT_EQ(LoadDefaultsCaches(), EFI_SUCCESS);
  Std = Cached(gStdDefaultsCache);
  Mfg = Cached(gMfgDefaultsCache);
  ASSERT_EQ(Std.size(), 16u);
  EXPECT_EQ(Std[0], 0x0A);
  EXPECT_EQ(Std[2], 0x0C);
  EXPECT_EQ(Std[3], 0x55);
  ASSERT_EQ(Mfg.size(), 20u);  // A longer value replaces the entry.
  EXPECT_EQ(Mfg[19], 0x20);

  // A damaged store leaves the forms' defaults.
  SetDefaultsStore(u"StdDefaults", "guid 0 " STORE_GUID "\nvar DefStore badsum 0A 0B 0C\n");
  ASSERT_EQ(LoadDefaultsCaches(), EFI_SUCCESS);
  EXPECT_EQ(Cached(gStdDefaultsCache)[2], 7);

  // A reset button's defaults: DefaultId 0 the standard ones, 1 the manufacturing ones.
  EXPECT_EQ(ApplyResetButtonDefaults(Control(0x13), 1), EFI_SUCCESS);
  EXPECT_EQ(Cached(gVariableCache)[2], 9);
  EXPECT_EQ(ApplyResetButtonDefaults(Control(0x13), 0), EFI_SUCCESS);
  EXPECT_EQ(Cached(gVariableCache)[2], 7);
}

TEST_F(DefaultsTest, DatesAndTimesInAVariable) {
  SetStored({0, 0, 0, 0, 0xE8, 0x07, 3, 15, 10, 20, 30, 0, 0, 0, 0, 0});
  Load();
  EFI_TIME Time = {};
  ASSERT_EQ(GetDateTimeValue(Control(0x14), &Time), EFI_SUCCESS);
  EXPECT_EQ(Time.Year, 2024);
  EXPECT_EQ(Time.Month, 3);
  EXPECT_EQ(Time.Day, 15);
  struct Case {
    UINT16 Year;
    UINT8 Month, Day;
    EFI_STATUS Status;
    UINT8 StoredMonth, StoredDay;
  } Cases[] = {
      {2025, 2, 31, EFI_SUCCESS, 2, 31},  // A variable keeps the day the date control gave.
      {2025, 2, 29, EFI_SUCCESS, 2, 29},
      {2024, 13, 10, EFI_SUCCESS, 2, 10},  // Month 13 keeps the current month.
      {2024, 0, 10, EFI_SUCCESS, 0, 10},   // Month 0 is stored unchanged.
      {2024, 4, 31, EFI_SUCCESS, 4, 31},
      {2024, 12, 31, EFI_SUCCESS, 12, 31},
      {2024, 12, 32, EFI_SUCCESS, 12, 31},  // Day 32 keeps the current day.
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Year << "-" << int(C.Month) << "-" << int(C.Day));
    EFI_TIME Set = {};
    Set.Year = C.Year;
    Set.Month = C.Month;
    Set.Day = C.Day;
    EXPECT_EQ(SetDateTimeValue(Control(0x14), &Set), C.Status);
    std::vector<UINT8> Now = Cached(gVariableCache);
    EXPECT_EQ(Now[6], C.StoredMonth);
    EXPECT_EQ(Now[7], C.StoredDay);
  }
  // 24:00:00 keeps the current hour.
  EFI_TIME Set = {};
  Set.Hour = 24;
  Set.Minute = 5;
  Set.Second = 6;
  EXPECT_EQ(SetDateTimeValue(Control(0x15), &Set), EFI_SUCCESS);
  std::vector<UINT8> Now = Cached(gVariableCache);
  EXPECT_EQ(Now[8], 10);
  EXPECT_EQ(Now[9], 5);
  EXPECT_EQ(Now[10], 6);
  // A date in the real-time clock never touches the cache.
  std::vector<UINT8> Before = Cached(gVariableCache);
  EFI_TIME Clock = {};
  ASSERT_EQ(GetDateTimeValue(Control(0x16), &Clock), EFI_SUCCESS);
  EXPECT_GE(Clock.Year, 2000);
  EXPECT_EQ(Cached(gVariableCache), Before);
}

TEST_F(DefaultsTest, RefreshTakesStoredValuesOrCallsTheDriverBack) {
  SetStored(std::vector<UINT8>(16, 0));
  Load();
  // Storage changed behind the cache: the cache takes the stored byte, no callback.
  std::vector<UINT8> Changed(16, 0);
  Changed[2] = 42;
  SetStored(Changed);
  EXPECT_EQ(RefreshControlValue(Control(0x13)), EFI_SUCCESS);
  EXPECT_EQ(Cached(gVariableCache)[2], 42);
  EXPECT_TRUE(Driver.Calls.empty());
  // Equal now: the callback question is retrieved from its driver with its value.
  EXPECT_EQ(RefreshControlValue(Control(0x13)), EFI_SUCCESS);
  ASSERT_EQ(Driver.Calls.size(), 1u);
  EXPECT_EQ(Driver.Calls[0].first, static_cast<EFI_BROWSER_ACTION>(EFI_BROWSER_ACTION_RETRIEVE));
  EXPECT_EQ(Driver.Calls[0].second, 0x13);
  EXPECT_EQ(Driver.LastValue, 42);
  // A checkbox without the callback flag is never called back.
  EXPECT_EQ(RefreshControlValue(Control(0x11)), EFI_SUCCESS);
  EXPECT_EQ(Driver.Calls.size(), 1u);
}

TEST_F(DefaultsTest, SaveAndLoadPageValues) {
  SetStored(std::vector<UINT8>(16, 0));
  Load();
  UINT8 One = 1;
  ASSERT_EQ(SetValueInVariableCache(StoreIndex, 0, 1, &One), EFI_SUCCESS);
  UINT8 Value = 33;
  ASSERT_EQ(SetValueInVariableCache(StoreIndex, 2, 1, &Value), EFI_SUCCESS);
  EXPECT_EQ(LoadPageValues(PageIndex), EFI_INVALID_PARAMETER);  // Walks until the control index runs out.
  EXPECT_EQ(Cached(gVariableCache)[2], 0);                        // The edit is discarded.
  ASSERT_EQ(SetValueInVariableCache(StoreIndex, 2, 1, &Value), EFI_SUCCESS);
  ClearVisitedPages();
  (VOID) SavePageValues(PageIndex);
  EXPECT_TRUE(IsPageVisited(PageIndex));
  std::vector<UINT8> Now = Stored();
  ASSERT_EQ(Now.size(), 16u);
  EXPECT_EQ(Now[2], 33);
  // Storage lost the variable: the save starts from the cache.
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"DefStore"), const_cast<EFI_GUID *>(&kStoreGuid), 7, 0, nullptr),
            EFI_SUCCESS);
  ClearVisitedPages();
  (VOID) SavePageValues(PageIndex);
  EXPECT_EQ(Stored().size(), 16u);
}

TEST_F(DefaultsTest, ControlLookup) {
  SetStored(std::vector<UINT8>(16, 0));
  Load();
  UINT32 Count = 0;
  ASSERT_EQ(GetPageControlCount(PageIndex, &Count), EFI_SUCCESS);
  CONTROL_INFO *Found = nullptr;
  EXPECT_EQ(GetControlInfo(PageIndex, Count, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetControlInfo(0, 0, &Found), EFI_NOT_FOUND);  // The root page has no handle.
  UINT32 Index = 0;
  EXPECT_EQ(FindControlByQuestionId(PageIndex, 0x77, &Index), EFI_NOT_FOUND);
  EXPECT_EQ(GetSpecialControlValue(Control(0x11), nullptr), SPECIAL_CONTROL_NONE);
  EXPECT_FALSE(IsEncodedPasswordControl(Control(0x11)));
}

// The board's forms: standard defaults from the forms, manufacturing defaults from an MfgDefaults
// store, and loading the standard ones into the board's Setup store through its driver.
TEST_F(DefaultsTest, BoardFormsDefaultsLoadAndApply) {
  host::drivers::BoardSetupDriver Board(host::drivers::ReadBoardFile(FW_BOARD_FORMS),
                                        host::drivers::ReadBoardFile(FW_DRIVER_STRINGS_HPK));
  Board.Setup()[448] = 2;  // System tuning: optimal (the default is normal, 1).
  Board.Setup()[8] = 0;    // Boot logo off (the default is on).
  ASSERT_EQ(Board.Start(), EFI_SUCCESS);
  SetDefaultsStore(u"MfgDefaults", "guid 0 EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9\n"
                                   "var Setup checksum 00 00 00 00 00 00 00 01 00\n");
  ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
  ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  UINT32 Setup = GetVariableCount();
  for (UINT32 Index = 0; Index < GetVariableCount(); Index++) {
    const VARIABLE_INFO *Info = GetVariableRecord(Index);
    if (std::u16string(Info->Name) == u"Setup" && Info->HiiHandle == reinterpret_cast<UINTN>(Board.HiiHandle())) {
      Setup = Index;
    }
  }
  ASSERT_LT(Setup, GetVariableCount());
  ASSERT_EQ(LoadDefaultsCaches(), EFI_SUCCESS);
  ASSERT_EQ(gStdDefaultsCache[Setup].Size, 451u);
  const UINT8 *Std = static_cast<const UINT8 *>(gStdDefaultsCache[Setup].Data);
  const UINT8 *Mfg = static_cast<const UINT8 *>(gMfgDefaultsCache[Setup].Data);
  EXPECT_EQ(Std[448], 1);
  EXPECT_EQ(Std[8], 1);
  EXPECT_EQ(Std[60], 1);  // SVM enabled.
  // The store the driver's firmware file carries holds exactly these standard defaults.
  std::vector<UINT8> Carried = host::drivers::ReadBoardFile(FW_BOARD_STD_DEFAULTS);
  NVAR_STORE Store = {Carried.data(), Carried.size(), nullptr, nullptr, nullptr};
  InitNvarStore(&Store, 0);
  const EFI_GUID SetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
  std::vector<UINT8> FromStore(451);
  UINTN StoreSize = FromStore.size();
  ASSERT_EQ(NvarGetVariable(u"Setup", &SetupGuid, nullptr, &StoreSize, FromStore.data(), &Store), EFI_SUCCESS);
  EXPECT_EQ(StoreSize, 451u);
  EXPECT_EQ(FromStore, std::vector<UINT8>(Std, Std + 451));
  EXPECT_EQ(Mfg[7], 1);   // Fast boot on in the manufacturing store.
  EXPECT_EQ(Mfg[8], 0);
  // Loading the standard defaults and saving the boot page writes them to the board.
  ASSERT_EQ(SetValueInVariableCache(Setup, 0, 451, Std), EFI_SUCCESS);
  for (UINT32 Index = 0; Index < SessionPageCount(); Index++) {
    const PAGE_INFO *Page = SessionPage(Index);
    if (Page != nullptr && Page->HiiHandle == reinterpret_cast<UINTN>(Board.HiiHandle()) && Page->FormId == 10015) {
      (VOID) SavePageValues(Index);
    }
  }
  UINTN Size = 0;
  auto *Saved = static_cast<UINT8 *>(LoadVariableData(Setup, &Size));
  ASSERT_NE(Saved, nullptr);
  ASSERT_EQ(Size, 451u);
  EXPECT_EQ(Saved[8], 1);
  EXPECT_EQ(Saved[448], 2);  // Not on the boot page: storage keeps it until its page is saved.
  FreePool(Saved);
  FreeDynamicFormsets();
  Board.Stop();
}

}  // namespace
