// The engine's entry on the driver's built image: what it publishes, and that an entry which
// fails at any step (or at any allocation) leaves nothing installed: no protocol of its own and
// no string package in the HII database.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/SetupData.h"
#include "engine/cache/VariableCache.h"
#include "engine/seams/BootSeam.h"
#include "engine/session/EngineEntry.h"
#include "engine/session/FormBrowser.h"
#include "host/core/HostCore.h"
#include "host/core/HostPool.h"
#include "host/driver/DriverImage.h"
#include "host/hii/HostHii.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/FormBrowser2.h"
#include "platform/Protocol/HiiPackageList.h"
#include "platform/Protocol/LogoStatus.h"
#include "platform/Protocol/PostManager.h"
#include "platform/Protocol/SetupVariableAccess.h"
#include "tests/support/engine/SeamFakeLog.h"

namespace {

// Boot-service slots a case replaces, and their originals.
EFI_OPEN_PROTOCOL sOpenProtocol;
EFI_LOCATE_PROTOCOL sLocateProtocol;
EFI_HANDLE_PROTOCOL sHandleProtocol;

EFI_STATUS EFIAPI OpenProtocolWithoutPackageList(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface,
                                                 EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle,
                                                 UINT32 Attributes) {
  if (std::memcmp(Protocol, &gEfiHiiPackageListProtocolGuid, sizeof(EFI_GUID)) == 0) {
    return EFI_UNSUPPORTED;
  }
  return sOpenProtocol(Handle, Protocol, Interface, AgentHandle, ControllerHandle, Attributes);
}

EFI_STATUS EFIAPI LocateProtocolWithoutFont(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  if (std::memcmp(Protocol, &gEfiHiiFontProtocolGuid, sizeof(EFI_GUID)) == 0) {
    return EFI_NOT_FOUND;
  }
  return sLocateProtocol(Protocol, Registration, Interface);
}

EFI_STATUS EFIAPI HandleProtocolWithoutVolume(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  if (std::memcmp(Protocol, &gEfiFirmwareVolume2ProtocolGuid, sizeof(EFI_GUID)) == 0) {
    return EFI_UNSUPPORTED;
  }
  return sHandleProtocol(Handle, Protocol, Interface);
}

// Refuses the post manager's install; other installs (two pairs at most here) go through.
EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES sInstallMultipleOriginal;
EFI_STATUS EFIAPI InstallMultipleWithoutPostManager(EFI_HANDLE *Handle, ...) {
  VOID *Items[5] = {};
  EFI_VA_LIST Args;
  EFI_VA_START(Args, Handle);
  for (VOID *&Item : Items) {
    Item = EFI_VA_ARG(Args, VOID *);
    if (Item == nullptr) break;
  }
  EFI_VA_END(Args);
  if (Items[0] != nullptr && std::memcmp(Items[0], &gPostManagerProtocolGuid, sizeof(EFI_GUID)) == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  return sInstallMultipleOriginal(Handle, Items[0], Items[1], Items[2], Items[3], Items[4]);
}

// What the HII database and the handle database hold of the driver's publications.
struct Publications {
  UINTN postManagers = 0;
  UINTN formBrowsers = 0;
  UINTN logoStatus = 0;
  UINTN engineState = 0;  // Installed by the engine-initialisation hook.
  UINTN packageLists = 0;
};

UINTN HandlesWith(EFI_GUID *Guid) {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, Guid, nullptr, &Count, &Handles))) {
    return 0;
  }
  (void)gBS->FreePool(Handles);
  return Count;
}

Publications Published() {
  Publications Now;
  Now.postManagers = HandlesWith(&gPostManagerProtocolGuid);
  Now.formBrowsers = HandlesWith(&gEfiFormBrowser2ProtocolGuid);
  Now.logoStatus = HandlesWith(&gLogoStatusProtocolGuid);
  Now.engineState = HandlesWith(&gEngineStateProtocolGuid);
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Database)))) {
    UINTN Size = 0;
    (void)Database->ListPackageLists(Database, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, nullptr);  // Size only.
    Now.packageLists = Size / sizeof(EFI_HII_HANDLE);
  }
  return Now;
}

class EngineEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    fakes::Calls().clear();
    fakes::Results().clear();
    sOpenProtocol = gBS->OpenProtocol;
    sLocateProtocol = gBS->LocateProtocol;
    sHandleProtocol = gBS->HandleProtocol;
    sInstallMultipleOriginal = gBS->InstallMultipleProtocolInterfaces;
  }
  void TearDown() override {
    RestoreBootServices();
    fakes::Results().clear();
    host::HostPool::Instance().FailAllocation(0);
    Unload();
  }

  void RestoreBootServices() {
    gBS->OpenProtocol = sOpenProtocol;
    gBS->LocateProtocol = sLocateProtocol;
    gBS->HandleProtocol = sHandleProtocol;
    gBS->InstallMultipleProtocolInterfaces = sInstallMultipleOriginal;
  }

  // Loads the driver's image and runs the engine's entry; `before` runs just before StartImage.
  EFI_STATUS Start(const std::function<void()> &before = nullptr) {
    EFI_STATUS Status = host::driver::LoadDriverImageFromFile(FW_DRIVER_FV, SetupEngineEntry, &mImage);
    EXPECT_EQ(Status, EFI_SUCCESS);
    mBaseline = Published();
    if (before) before();
    Status = gBS->StartImage(mImage.imageHandle, nullptr, nullptr);
    RestoreBootServices();
    return Status;
  }

  void Unload() {
    ResetEngineState();
    host::driver::UnloadDriverImage(&mImage);
    mImage = {};
  }

  static bool Called(const char *Name) {
    for (const std::string &Call : fakes::Calls()) {
      if (Call == Name) return true;
    }
    return false;
  }

  host::driver::DriverImage mImage;
  Publications mBaseline;
};

TEST_F(EngineEntryTest, TheEntryPublishesItsProtocolsOnOneHandleWithItsStrings) {
  ASSERT_EQ(Start(), EFI_SUCCESS);
  Publications Now = Published();
  EXPECT_EQ(Now.postManagers, 1u);
  EXPECT_EQ(Now.formBrowsers, 1u);
  EXPECT_EQ(Now.logoStatus, 1u);
  EXPECT_EQ(Now.packageLists, mBaseline.packageLists + 1);  // The driver's strings.
  ASSERT_NE(gDriverHandle, nullptr);
  VOID *Interface = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(gDriverHandle, &gPostManagerProtocolGuid, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &gPostManagerProtocol);
  EXPECT_EQ(gBS->HandleProtocol(gDriverHandle, &gEfiFormBrowser2ProtocolGuid, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &gFormBrowser2Protocol);
  EXPECT_EQ(gBS->HandleProtocol(gDriverHandle, &gLogoStatusProtocolGuid, &Interface), EFI_SUCCESS);
  EXPECT_EQ(static_cast<LOGO_STATUS_PROTOCOL *>(Interface)->MarkLogoNotDisplayed(), EFI_SUCCESS);
  EXPECT_TRUE(Called("MarkLogoNotDisplayed"));
  // The model: indexed setup data with the driver's own title and version lines, a variable cache,
  // the engine-initialisation hook and the console notifications.
  ASSERT_NE(gScreenStrings, nullptr);
  EXPECT_EQ(gScreenStrings->TitleStringId, 3);
  EXPECT_EQ(gScreenStrings->FooterStringId, 4);
  EXPECT_NE(gVariableCache, nullptr);
  EXPECT_TRUE(Called("ApplyEngineInitDefaults"));
  EXPECT_TRUE(Called("RegisterConsoleNotifications"));
  EXPECT_EQ(gPostStatus, 0u);
}

TEST_F(EngineEntryTest, AnotherDriversFormBrowserIsReplaced) {
  EFI_FORM_BROWSER2_PROTOCOL Other = {};
  EFI_HANDLE OtherHandle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&OtherHandle, &gEfiFormBrowser2ProtocolGuid, EFI_NATIVE_INTERFACE, &Other),
            EFI_SUCCESS);
  ASSERT_EQ(Start(), EFI_SUCCESS);
  EFI_FORM_BROWSER2_PROTOCOL *Found = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Found)),
            EFI_SUCCESS);
  EXPECT_EQ(Found, &gFormBrowser2Protocol);
  EXPECT_EQ(HandlesWith(&gEfiFormBrowser2ProtocolGuid), 1u);
}

// Each step that can fail the entry, and each whose failure the entry survives. A failing entry
// leaves nothing installed; the surviving ones say what they publish.
TEST_F(EngineEntryTest, TheEntryFailureMatrix) {
  struct Case {
    const char *step;
    std::function<void()> inject;
    EFI_STATUS status;
    UINTN protocols;      // Handles with each of the three protocols afterwards (0 or 1).
    UINTN packageLists;   // Package lists the entry added and left.
    bool notifications;   // RegisterConsoleNotifications was called.
    UINTN engineState;    // Handles with the engine state protocol afterwards.
  } cases[] = {
      {"nothing fails", [] {}, EFI_SUCCESS, 1, 1, true, 1},
      {"the string package (ignored)", [] { gBS->OpenProtocol = OpenProtocolWithoutPackageList; }, EFI_SUCCESS, 1, 0,
       true, 1},
      {"the HII protocols", [] { gBS->LocateProtocol = LocateProtocolWithoutFont; }, EFI_NOT_FOUND, 0, 0, false, 0},
      {"the setup data", [] { gBS->HandleProtocol = HandleProtocolWithoutVolume; }, EFI_UNSUPPORTED, 0, 0, false, 0},
      // Without the post manager nothing else is published; the notifications still start the
      // post screen and the driver stays.
      {"the post manager's install", [] { gBS->InstallMultipleProtocolInterfaces = InstallMultipleWithoutPostManager; },
       EFI_SUCCESS, 0, 1, true, 1},
      // The engine state protocol of the initialisation hook goes too: its table leaves with
      // the unloaded image.
      {"the console notifications",
       [] { fakes::Results()["RegisterConsoleNotifications"] = EFI_DEVICE_ERROR; }, EFI_DEVICE_ERROR, 0, 0, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.step);
    fakes::Calls().clear();
    EXPECT_EQ(Start(c.inject), c.status);
    Publications Now = Published();
    EXPECT_EQ(Now.postManagers, c.protocols);
    EXPECT_EQ(Now.formBrowsers, c.protocols);
    EXPECT_EQ(Now.logoStatus, c.protocols);
    EXPECT_EQ(Now.engineState, c.engineState);
    EXPECT_EQ(Now.packageLists, mBaseline.packageLists + c.packageLists);
    EXPECT_EQ(Called("RegisterConsoleNotifications"), c.notifications);
    if (EFI_ERROR(c.status)) {
      EXPECT_EQ(gDriverHandle, nullptr);
      EXPECT_EQ(gHiiHandle, nullptr);
      EXPECT_EQ(gVariableCache, nullptr);  // The session state went with the tear-down.
    }
    fakes::Results().clear();
    Unload();
  }
}

// Every allocation of the entry, made to fail in turn: the entry either succeeds (a failure it
// may survive) with its protocols published together, or fails with nothing of it left.
TEST_F(EngineEntryTest, AnEntryFailingAtAnyAllocationLeavesNothingInstalled) {
  host::HostPool &Pool = host::HostPool::Instance();
  ASSERT_EQ(host::driver::LoadDriverImageFromFile(FW_DRIVER_FV, SetupEngineEntry, &mImage), EFI_SUCCESS);
  uint64_t First = Pool.AllocationCount();
  ASSERT_EQ(gBS->StartImage(mImage.imageHandle, nullptr, nullptr), EFI_SUCCESS);
  uint64_t EntryAllocations = Pool.AllocationCount() - First;
  Unload();
  ASSERT_GT(EntryAllocations, 0u);
  // The first allocations one by one, then a spread over the rest (the variable cache's many).
  std::vector<uint64_t> Points;
  for (uint64_t Nth = 1; Nth <= EntryAllocations; Nth += Nth < 64 ? 1 : EntryAllocations / 64 + 1) {
    Points.push_back(Nth);
  }
  UINTN Failed = 0;
  for (uint64_t Nth : Points) {
    SCOPED_TRACE("allocation " + std::to_string(Nth) + " of " + std::to_string(EntryAllocations));
    EFI_STATUS Status = Start([&] { Pool.FailAllocation(Nth); });
    Pool.FailAllocation(0);
    Publications Now = Published();
    if (EFI_ERROR(Status)) {
      Failed++;
      EXPECT_EQ(Now.postManagers, 0u);
      EXPECT_EQ(Now.formBrowsers, 0u);
      EXPECT_EQ(Now.logoStatus, 0u);
      EXPECT_EQ(Now.engineState, 0u);
      EXPECT_EQ(Now.packageLists, mBaseline.packageLists);
    } else {
      EXPECT_EQ(Now.formBrowsers, Now.postManagers);
      EXPECT_EQ(Now.logoStatus, Now.postManagers);
    }
    Unload();
  }
  EXPECT_GT(Failed, 0u);
}

}  // namespace
