// The core's handle and protocol database: installs, opens with the agent rules, notifications,
// locate services, device paths and refusals of bad arguments.
#include <gtest/gtest.h>

#include <vector>

#include "host/core/HostCore.h"
#include "host/core/HostPool.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/DriverBinding.h"
#include "tests/host/core/CoreTestSupport.h"

using coretest::AsPath;
using coretest::DevicePathBuilder;
using coretest::TestGuid;

namespace {

// Drives the handle database through gBS: the tests install protocols under a few test GUIDs, then
// ask the lookup, open, notification and connect services what they see. HandleTest supplies
// handles, OpenProtocolRules runs a table of paired opens, and DriverTest adds a small bus driver
// whose callbacks call back into gBS while a connect, disconnect or uninstall is under way.
// Callbacks report through globals or the counters in TestDriver. Exact counts and not-found
// answers need a database where no earlier test has left handles under these GUIDs.
EFI_GUID gGuidA = TestGuid(1);
EFI_GUID gGuidB = TestGuid(2);
EFI_GUID gGuidC = TestGuid(3);
// The tests compare the addresses of these ints and do not read their values. Three distinct
// addresses are enough to tell which interface a service handed back.
int gInterfaceA = 1;
int gInterfaceB = 2;
int gInterfaceC = 3;

class HandleTest : public ::testing::Test {
 protected:
  // The null handle asks the install to create a new one. A failed install is recorded with EXPECT
  // because ASSERT needs a function that returns void, so the test carries on and a caller that
  // depends on the handle has to check it.
  EFI_HANDLE NewHandle(EFI_GUID *Guid, VOID *Interface) {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(gBS->InstallProtocolInterface(&Handle, Guid, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
    return Handle;
  }
};

TEST_F(HandleTest, InstalledInterfaceIsFoundByEveryLookup) {
  EFI_HANDLE Handle = NewHandle(&gGuidA, &gInterfaceA);
  ASSERT_NE(Handle, nullptr);
  // Handle is no longer null, so this adds a second protocol to the same handle instead of
  // creating another.
  ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &gGuidB, EFI_NATIVE_INTERFACE, &gInterfaceB), EFI_SUCCESS);

  VOID *Interface = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(Handle, &gGuidB, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &gInterfaceB);
  EXPECT_EQ(gBS->LocateProtocol(&gGuidA, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &gInterfaceA);
  EXPECT_EQ(gBS->LocateProtocol(&gGuidC, nullptr, &Interface), EFI_NOT_FOUND);
  // Interface still held gInterfaceA from the lookup before, so a failed lookup has to overwrite
  // it with null.
  EXPECT_EQ(Interface, nullptr);

  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gGuidB, nullptr, &Count, &Handles), EFI_SUCCESS);
  ASSERT_EQ(Count, 1u);
  EXPECT_EQ(Handles[0], Handle);
  EXPECT_EQ(gBS->FreePool(Handles), EFI_SUCCESS);

  EFI_GUID **Guids = nullptr;
  ASSERT_EQ(gBS->ProtocolsPerHandle(Handle, &Guids, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  // The GUIDs come back in the order of installation. The entries are pointers, and the FreePool
  // below releases the array that holds them, not the GUIDs.
  EXPECT_TRUE(*Guids[0] == gGuidA);
  EXPECT_TRUE(*Guids[1] == gGuidB);
  EXPECT_EQ(gBS->FreePool(Guids), EFI_SUCCESS);

  // Removing the last protocol frees the handle: it is then a bad handle.
  EXPECT_EQ(gBS->UninstallProtocolInterface(Handle, &gGuidA, &gInterfaceB), EFI_NOT_FOUND);
  EXPECT_EQ(gBS->UninstallProtocolInterface(Handle, &gGuidA, &gInterfaceA), EFI_SUCCESS);
  EXPECT_EQ(gBS->UninstallProtocolInterface(Handle, &gGuidB, &gInterfaceB), EFI_SUCCESS);
  // A live handle that lacks the protocol would give EFI_UNSUPPORTED, so this status shows that
  // the handle itself is gone.
  EXPECT_EQ(gBS->HandleProtocol(Handle, &gGuidB, &Interface), EFI_INVALID_PARAMETER);
}

TEST_F(HandleTest, LocateHandleReportsTheSizeItNeeds) {
  // The core's own handles (the status-code service) are there from boot.
  UINTN Boot = 0;
  // Zero bytes and a null buffer make this a size query. Boot then holds the bytes that the
  // existing handles need, the baseline for the AllHandles check further down.
  EXPECT_EQ(gBS->LocateHandle(AllHandles, nullptr, nullptr, &Boot, nullptr), EFI_BUFFER_TOO_SMALL);
  EFI_HANDLE First = NewHandle(&gGuidA, &gInterfaceA);
  EFI_HANDLE Second = NewHandle(&gGuidA, &gInterfaceB);
  NewHandle(&gGuidB, &gInterfaceB);

  UINTN Size = 0;
  EXPECT_EQ(gBS->LocateHandle(ByProtocol, &gGuidA, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 2 * sizeof(EFI_HANDLE));
  EFI_HANDLE Buffer[8] = {};
  Size = sizeof(EFI_HANDLE);
  EXPECT_EQ(gBS->LocateHandle(ByProtocol, &gGuidA, nullptr, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  // Size is both input and output, so the real capacity has to be set again before each call.
  // Otherwise the service would work with whatever the last call left there.
  Size = sizeof(Buffer);
  ASSERT_EQ(gBS->LocateHandle(ByProtocol, &gGuidA, nullptr, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 2 * sizeof(EFI_HANDLE));
  EXPECT_EQ(Buffer[0], First);
  EXPECT_EQ(Buffer[1], Second);
  Size = sizeof(Buffer);
  EXPECT_EQ(gBS->LocateHandle(AllHandles, nullptr, nullptr, &Size, Buffer), EFI_SUCCESS);
  // Boot is already in bytes, so it is added as it is, and the three handles are the ones made
  // above. The eight slots leave room for five boot handles beside them.
  EXPECT_EQ(Size, Boot + 3 * sizeof(EFI_HANDLE));
  Size = sizeof(Buffer);
  EXPECT_EQ(gBS->LocateHandle(ByProtocol, &gGuidC, nullptr, &Size, Buffer), EFI_NOT_FOUND);
}

TEST_F(HandleTest, DuplicateGuidOnAHandleIsRefused) {
  EFI_HANDLE Handle = NewHandle(&gGuidA, &gInterfaceA);
  EXPECT_EQ(gBS->InstallProtocolInterface(&Handle, &gGuidA, EFI_NATIVE_INTERFACE, &gInterfaceB),
            EFI_INVALID_PARAMETER);
  EFI_HANDLE Fresh = nullptr;
  // Both pairs name gGuidB: the first creates the handle and the second collides with it. Undoing
  // the first leaves the new handle without a protocol, so it is freed and Fresh stays null.
  EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&Fresh, &gGuidB, &gInterfaceB, &gGuidB, &gInterfaceC, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Fresh, nullptr);
}

TEST_F(HandleTest, FailedMultipleInstallUndoesWhatItInstalled) {
  EFI_HANDLE Handle = NewHandle(&gGuidC, &gInterfaceC);
  // A and B go in, then C collides with the one already there: A and B must come out again.
  EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&Handle, &gGuidA, &gInterfaceA, &gGuidB, &gInterfaceB, &gGuidC,
                                                   &gInterfaceC, nullptr),
            EFI_INVALID_PARAMETER);
  VOID *Interface = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(Handle, &gGuidA, &Interface), EFI_UNSUPPORTED);
  EXPECT_EQ(gBS->HandleProtocol(Handle, &gGuidB, &Interface), EFI_UNSUPPORTED);
  EXPECT_EQ(gBS->HandleProtocol(Handle, &gGuidC, &Interface), EFI_SUCCESS);

  EFI_HANDLE Multi = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Multi, &gGuidA, &gInterfaceA, &gGuidB, &gInterfaceB, nullptr),
            EFI_SUCCESS);
  // gGuidA matches, but gGuidB is paired with the wrong interface and fails the call. The status
  // is EFI_INVALID_PARAMETER, whereas a single uninstall with a wrong interface gives
  // EFI_NOT_FOUND.
  EXPECT_EQ(gBS->UninstallMultipleProtocolInterfaces(Multi, &gGuidA, &gInterfaceA, &gGuidB, &gInterfaceC, nullptr),
            EFI_INVALID_PARAMETER);
  // The failed uninstall put A back.
  EXPECT_EQ(gBS->HandleProtocol(Multi, &gGuidA, &Interface), EFI_SUCCESS);
  EXPECT_EQ(gBS->UninstallMultipleProtocolInterfaces(Multi, &gGuidA, &gInterfaceA, &gGuidB, &gInterfaceB, nullptr),
            EFI_SUCCESS);
}

TEST_F(HandleTest, DevicePathAlreadyOnAnotherHandleIsAlreadyStarted) {
  std::vector<uint8_t> Path = DevicePathBuilder().Node(1).Node(2).Build();
  // The copy holds the same bytes at another address, so the refusal below shows that paths are
  // compared by content and not by pointer.
  std::vector<uint8_t> Copy = Path;
  std::vector<uint8_t> Longer = DevicePathBuilder().Node(1).Node(2).Node(3).Build();
  EFI_HANDLE First = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&First, &gEfiDevicePathProtocolGuid, AsPath(Path), nullptr),
            EFI_SUCCESS);
  EFI_HANDLE Second = nullptr;
  // gGuidA stands before the path in the list, so the refusal must leave neither a handle nor a
  // gGuidA interface behind.
  EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&Second, &gGuidA, &gInterfaceA, &gEfiDevicePathProtocolGuid,
                                                   AsPath(Copy), nullptr),
            EFI_ALREADY_STARTED);
  EXPECT_EQ(Second, nullptr);
  VOID *Interface = nullptr;
  EXPECT_EQ(gBS->LocateProtocol(&gGuidA, nullptr, &Interface), EFI_NOT_FOUND);
  // A child path below the first one is a new device.
  EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&Second, &gEfiDevicePathProtocolGuid, AsPath(Longer), nullptr),
            EFI_SUCCESS);
}

TEST_F(HandleTest, LocateDevicePathFindsTheLongestMatch) {
  std::vector<uint8_t> Root = DevicePathBuilder().Node(1).Build();
  std::vector<uint8_t> Bus = DevicePathBuilder().Node(1).Node(2).Build();
  std::vector<uint8_t> Other = DevicePathBuilder().Node(1).Node(9).Build();
  EFI_HANDLE RootHandle = nullptr;
  EFI_HANDLE BusHandle = nullptr;
  EFI_HANDLE OtherHandle = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&RootHandle, &gEfiDevicePathProtocolGuid, AsPath(Root), &gGuidA,
                                                   &gInterfaceA, nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&BusHandle, &gEfiDevicePathProtocolGuid, AsPath(Bus), &gGuidA,
                                                   &gInterfaceB, nullptr),
            EFI_SUCCESS);
  // This handle has a path but no gGuidA. It lets the table tell the longest matching path from
  // the longest one that also carries the wanted protocol.
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&OtherHandle, &gEfiDevicePathProtocolGuid, AsPath(Other),
                                                   nullptr),
            EFI_SUCCESS);

  // Consumed is the number of bytes of Wanted that the match covers, at five bytes a node. Nodes
  // 1, 2, 3 match the bus handle for two nodes: 10. For 1, 9, 3 the two-node match lacks gGuidA,
  // so the search falls back to the root: 5. When the wanted protocol is the device path itself,
  // that two-node match counts and gives 10.
  struct Case {
    std::vector<uint8_t> Wanted;
    EFI_GUID *Protocol;
    EFI_STATUS Status;
    EFI_HANDLE Device;
    UINTN Consumed;
  } Cases[] = {
      {DevicePathBuilder().Node(1).Node(2).Node(3).Build(), &gGuidA, EFI_SUCCESS, BusHandle, 10},
      {DevicePathBuilder().Node(1).Node(9).Node(3).Build(), &gGuidA, EFI_SUCCESS, RootHandle, 5},
      {DevicePathBuilder().Node(1).Node(9).Build(), &gEfiDevicePathProtocolGuid, EFI_SUCCESS, OtherHandle, 10},
      {DevicePathBuilder().Node(7).Build(), &gGuidA, EFI_NOT_FOUND, nullptr, 0},
      {DevicePathBuilder().Node(1).Node(2).Build(), &gGuidC, EFI_NOT_FOUND, nullptr, 0},
      // A node shorter than its header would loop for ever: refused.
      {{HARDWARE_DEVICE_PATH, 1, 2, 0, END_DEVICE_PATH_TYPE, 0xFF, 4, 0}, &gGuidA, EFI_INVALID_PARAMETER, nullptr, 0},
  };
  for (Case &Entry : Cases) {
    EFI_DEVICE_PATH_PROTOCOL *Path = AsPath(Entry.Wanted);
    EFI_HANDLE Device = nullptr;
    EXPECT_EQ(gBS->LocateDevicePath(Entry.Protocol, &Path, &Device), Entry.Status);
    EXPECT_EQ(Device, Entry.Device);
    // LocateDevicePath moves Path past the matched nodes. When it fails the pointer has to stay at
    // the start, hence the zeros in the failing rows.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(Path) - Entry.Wanted.data(), static_cast<ptrdiff_t>(Entry.Consumed));
  }
}

int gNotifyCount = 0;
VOID EFIAPI CountNotify(EFI_EVENT, VOID *) { gNotifyCount++; }

TEST_F(HandleTest, RegisterProtocolNotifyHandsOutEachNewHandleOnce) {
  // Installed before the registration, so it is not handed out until the reinstall near the end
  // counts as a new installation.
  EFI_HANDLE Before = NewHandle(&gGuidA, &gInterfaceA);
  EFI_EVENT Event = nullptr;
  gNotifyCount = 0;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, nullptr, &Event), EFI_SUCCESS);
  VOID *Registration = nullptr;
  ASSERT_EQ(gBS->RegisterProtocolNotify(&gGuidA, Event, &Registration), EFI_SUCCESS);

  // Nothing was installed since the registration: the earlier handle is not handed out.
  EFI_HANDLE Found = nullptr;
  // Room for a single handle is enough, because a search by registration returns one handle per
  // call.
  UINTN Size = sizeof(Found);
  EXPECT_EQ(gBS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Found), EFI_NOT_FOUND);

  EFI_HANDLE First = NewHandle(&gGuidA, &gInterfaceB);
  NewHandle(&gGuidA, &gInterfaceC);  // Handed out second, seen through its interface.
  NewHandle(&gGuidB, &gInterfaceB);  // Another protocol: no notification.
  // The test runs at TPL_APPLICATION, so a function at TPL_CALLBACK has run by the time each
  // install returns. Two of the three installs used gGuidA.
  EXPECT_EQ(gNotifyCount, 2);

  Size = sizeof(Found);
  ASSERT_EQ(gBS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, First);
  VOID *Interface = nullptr;
  // With the key, LocateProtocol draws on the same pending handles as LocateHandle. First is
  // already handed out, so this gives the second handle's interface, and a further call to either
  // service finds nothing.
  ASSERT_EQ(gBS->LocateProtocol(&gGuidA, Registration, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &gInterfaceC);
  Size = sizeof(Found);
  EXPECT_EQ(gBS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Found), EFI_NOT_FOUND);
  EXPECT_EQ(gBS->LocateProtocol(&gGuidA, Registration, &Interface), EFI_NOT_FOUND);

  // A handle that loses the protocol before it is handed out is skipped; a reinstall hands the
  // handle out again.
  EFI_HANDLE Gone = NewHandle(&gGuidA, &gInterfaceA);
  ASSERT_EQ(gBS->UninstallProtocolInterface(Gone, &gGuidA, &gInterfaceA), EFI_SUCCESS);
  // Gone came first but has lost the protocol again, so the search has to pass over it and reach
  // Before. Before gets its turn although it is older than the registration.
  ASSERT_EQ(gBS->ReinstallProtocolInterface(Before, &gGuidA, &gInterfaceA, &gInterfaceB), EFI_SUCCESS);
  Size = sizeof(Found);
  ASSERT_EQ(gBS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, Before);
  Size = sizeof(Found);
  EXPECT_EQ(gBS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Found), EFI_NOT_FOUND);

  // Closing the event ends the registration; its key is then a bad key.
  ASSERT_EQ(gBS->CloseEvent(Event), EFI_SUCCESS);
  Size = sizeof(Found);
  // While the registration existed, having nothing to hand out gave EFI_NOT_FOUND. The different
  // status shows that the key itself is no longer known.
  EXPECT_EQ(gBS->LocateHandle(ByRegisterNotify, nullptr, Registration, &Size, &Found), EFI_INVALID_PARAMETER);
}

// The engine's protocol-notify signal: a null interface installed on a new handle and removed at
// once. A caller at TPL_APPLICATION has the notify function run in between, and it finds the
// handle; the protocol does not stay installed.
int gSignalRuns = 0;
EFI_STATUS gSignalLocate = EFI_SUCCESS;
// Global so that OnSignal can reach it. It has to be filled before the first install, because the
// callback runs inside that install.
VOID *gSignalRegistration = nullptr;
EFI_GUID gSignalGuid = TestGuid(20);
VOID EFIAPI OnSignal(EFI_EVENT, VOID *) {
  gSignalRuns++;
  // The non-null start value gives the check below its meaning: null has to come from the service,
  // either as the interface it found or as the cleared result of a failed lookup.
  VOID *Interface = &gSignalRuns;
  gSignalLocate = gBS->LocateProtocol(&gSignalGuid, gSignalRegistration, &Interface);
  EXPECT_EQ(Interface, nullptr);
}

TEST_F(HandleTest, InstallAndUninstallOfANullInterfaceSignalsTheRegistrations) {
  gSignalRuns = 0;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnSignal, nullptr, &Event), EFI_SUCCESS);
  ASSERT_EQ(gBS->RegisterProtocolNotify(&gSignalGuid, Event, &gSignalRegistration), EFI_SUCCESS);
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &gSignalGuid, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gSignalRuns, 1);
  EXPECT_EQ(gSignalLocate, EFI_SUCCESS);
  ASSERT_EQ(gBS->UninstallProtocolInterface(Handle, &gSignalGuid, nullptr), EFI_SUCCESS);
  VOID *Interface = nullptr;
  EXPECT_EQ(gBS->LocateProtocol(&gSignalGuid, nullptr, &Interface), EFI_NOT_FOUND);

  // From a caller at TPL_CALLBACK the notify function runs after the uninstall: nothing is left
  // to hand out.
  EFI_TPL Old = gBS->RaiseTPL(TPL_CALLBACK);
  // Null again so that the install creates a new handle; the earlier one was freed with its last
  // protocol.
  Handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &gSignalGuid, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
  ASSERT_EQ(gBS->UninstallProtocolInterface(Handle, &gSignalGuid, nullptr), EFI_SUCCESS);
  // The signal is still pending, since a function at TPL_CALLBACK cannot interrupt code running at
  // that same level.
  EXPECT_EQ(gSignalRuns, 1);
  // Going back to the lower level runs the pending function before RestoreTPL returns, by which
  // time the handle is gone.
  gBS->RestoreTPL(Old);
  EXPECT_EQ(gSignalRuns, 2);
  EXPECT_EQ(gSignalLocate, EFI_NOT_FOUND);
  EXPECT_EQ(gBS->CloseEvent(Event), EFI_SUCCESS);
}

bool gSawBoth = false;
VOID EFIAPI LookForB(EFI_EVENT, VOID *) {
  VOID *Interface = nullptr;
  gSawBoth = gBS->LocateProtocol(&gGuidB, nullptr, &Interface) == EFI_SUCCESS;
}

TEST_F(HandleTest, NotificationOfAMultipleInstallRunsWhenAllInterfacesAreIn) {
  gSawBoth = false;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, LookForB, nullptr, &Event), EFI_SUCCESS);
  VOID *Registration = nullptr;
  // The registration is for gGuidA, the first pair of the install below. If the function ran
  // straight after that pair, gGuidB would still be missing and gSawBoth would stay false.
  ASSERT_EQ(gBS->RegisterProtocolNotify(&gGuidA, Event, &Registration), EFI_SUCCESS);
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Handle, &gGuidA, &gInterfaceA, &gGuidB, &gInterfaceB, nullptr),
            EFI_SUCCESS);
  EXPECT_TRUE(gSawBoth);
  EXPECT_EQ(gBS->CloseEvent(Event), EFI_SUCCESS);
}

// OpenProtocol's agent rules: each case opens once as "first", then tries "second".
struct OpenCase {
  const char *Name;
  UINT32 First;
  // True when the second open comes from the agent that made the first, false when it comes from
  // another handle.
  bool SameAgent;
  UINT32 Second;
  EFI_STATUS Status;
};

class OpenProtocolRules : public HandleTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenProtocolRules, SecondOpenAnswers) {
  const OpenCase &Case = GetParam();
  EFI_HANDLE Controller = NewHandle(&gGuidA, &gInterfaceA);
  // An agent needs to be no more than a valid handle. Both may carry the same GUID and interface,
  // because the ban on duplicates applies within one handle.
  EFI_HANDLE AgentOne = NewHandle(&gGuidB, &gInterfaceB);
  EFI_HANDLE AgentTwo = NewHandle(&gGuidB, &gInterfaceB);
  VOID *Interface = nullptr;
  // Controller is both the handle being opened and the controller it is opened for, in both opens.
  // The cases therefore differ in agent and attributes alone.
  ASSERT_EQ(gBS->OpenProtocol(Controller, &gGuidA, &Interface, AgentOne, Controller, Case.First), EFI_SUCCESS);
  EXPECT_EQ(gBS->OpenProtocol(Controller, &gGuidA, &Interface, Case.SameAgent ? AgentOne : AgentTwo, Controller,
                              Case.Second),
            Case.Status);
}

constexpr UINT32 kByDriver = EFI_OPEN_PROTOCOL_BY_DRIVER;
constexpr UINT32 kExclusive = EFI_OPEN_PROTOCOL_EXCLUSIVE;
constexpr UINT32 kGet = EFI_OPEN_PROTOCOL_GET_PROTOCOL;

// A driver that repeats its own BY_DRIVER open gets EFI_ALREADY_STARTED, while another agent gets
// EFI_ACCESS_DENIED. An exclusive open keeps out another agent's exclusive or driver open, but the
// GET_PROTOCOL and TEST_PROTOCOL rows succeed beside existing opens. The lambda makes Name the
// suffix of the test name, so names must be unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenProtocolRules,
    ::testing::Values(OpenCase{"ByDriverTwiceSameAgent", kByDriver, true, kByDriver, EFI_ALREADY_STARTED},
                      OpenCase{"ByDriverOtherAgent", kByDriver, false, kByDriver, EFI_ACCESS_DENIED},
                      OpenCase{"GetProtocolBesideADriver", kByDriver, false, kGet, EFI_SUCCESS},
                      OpenCase{"ExclusiveTwice", kExclusive, false, kExclusive, EFI_ACCESS_DENIED},
                      OpenCase{"ByDriverAfterExclusive", kExclusive, false, kByDriver, EFI_ACCESS_DENIED},
                      OpenCase{"DriverExclusiveSameAgent", kByDriver | kExclusive, true, kByDriver | kExclusive,
                               EFI_ALREADY_STARTED},
                      OpenCase{"GetProtocolTwice", kGet, true, kGet, EFI_SUCCESS},
                      OpenCase{"TestBesideExclusive", kExclusive, false, EFI_OPEN_PROTOCOL_TEST_PROTOCOL,
                               EFI_SUCCESS}),
    [](const ::testing::TestParamInfo<OpenCase> &Info) { return std::string(Info.param.Name); });

TEST_F(HandleTest, OpenCountsAndCloseRemovesTheAgentsEntries) {
  EFI_HANDLE Controller = NewHandle(&gGuidA, &gInterfaceA);
  EFI_HANDLE Agent = NewHandle(&gGuidB, &gInterfaceB);
  VOID *Interface = nullptr;
  ASSERT_EQ(gBS->OpenProtocol(Controller, &gGuidA, &Interface, Agent, nullptr, kGet), EFI_SUCCESS);
  EXPECT_EQ(Interface, &gInterfaceA);
  ASSERT_EQ(gBS->OpenProtocol(Controller, &gGuidA, &Interface, Agent, nullptr, kGet), EFI_SUCCESS);
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(gBS->OpenProtocolInformation(Controller, &gGuidA, &Entries, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 1u);
  EXPECT_EQ(Entries[0].AgentHandle, Agent);
  // Two opens with the same agent, controller and attributes share one entry and raise its count.
  EXPECT_EQ(Entries[0].OpenCount, 2u);
  EXPECT_EQ(Entries[0].Attributes, kGet);
  EXPECT_EQ(gBS->FreePool(Entries), EFI_SUCCESS);

  // One close removes the whole entry despite its count of two, which is why the next close finds
  // nothing.
  EXPECT_EQ(gBS->CloseProtocol(Controller, &gGuidA, Agent, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gBS->CloseProtocol(Controller, &gGuidA, Agent, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(gBS->CloseProtocol(Controller, &gGuidB, Agent, nullptr), EFI_NOT_FOUND);
  ASSERT_EQ(gBS->OpenProtocolInformation(Controller, &gGuidA, &Entries, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(gBS->FreePool(Entries), EFI_SUCCESS);
}

// A tiny bus driver: Start opens the controller's protocol BY_DRIVER and makes one child; Stop
// undoes it. With Refuse set, Stop fails.
struct TestDriver {
  // Has to stay the first member: FromBinding casts the address of the binding to a pointer to the
  // whole struct.
  EFI_DRIVER_BINDING_PROTOCOL Binding;
  EFI_HANDLE Child = nullptr;
  bool Refuse = false;
  bool LeaveOpen = false;  // Stop reports success but keeps the controller's protocol open.
  int Starts = 0;
  // Counts the call without children. Disconnecting a controller with one child adds one here,
  // although DriverStop runs twice.
  int Stops = 0;
};

TestDriver *FromBinding(EFI_DRIVER_BINDING_PROTOCOL *This) { return reinterpret_cast<TestDriver *>(This); }

// Probes with the same BY_DRIVER open that DriverStart makes, then closes it. The open answers two
// questions at once: whether the controller has gGuidA and whether a driver already holds it. The
// close matters because an entry left behind would make the open in DriverStart fail with
// EFI_ALREADY_STARTED.
EFI_STATUS EFIAPI DriverSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                  EFI_DEVICE_PATH_PROTOCOL *) {
  VOID *Interface = nullptr;
  EFI_STATUS Status =
      gBS->OpenProtocol(Controller, &gGuidA, &Interface, This->DriverBindingHandle, Controller, kByDriver);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  (void)gBS->CloseProtocol(Controller, &gGuidA, This->DriverBindingHandle, Controller);
  return EFI_SUCCESS;
}

// On success two opens remain on the controller: the BY_DRIVER one that marks it as managed and
// one that ties the child to it. DriverStop has to close both.
EFI_STATUS EFIAPI DriverStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  TestDriver *Driver = FromBinding(This);
  VOID *Interface = nullptr;
  EFI_STATUS Status =
      gBS->OpenProtocol(Controller, &gGuidA, &Interface, This->DriverBindingHandle, Controller, kByDriver);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Driver->Child = nullptr;
  EXPECT_EQ(gBS->InstallProtocolInterface(&Driver->Child, &gGuidC, EFI_NATIVE_INTERFACE, &gInterfaceC), EFI_SUCCESS);
  // The child is passed as the controller handle of this open. DisconnectController finds a
  // driver's children through such entries, so without it DriverStop would not be told about the
  // child.
  EXPECT_EQ(gBS->OpenProtocol(Controller, &gGuidA, &Interface, This->DriverBindingHandle, Driver->Child,
                              EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
            EFI_SUCCESS);
  Driver->Starts++;
  return EFI_SUCCESS;
}

// A disconnect calls this with the list of children first and then with none. The first pass
// closes the child's open and removes its protocol, which frees the child handle. The second gives
// up the BY_DRIVER open on the controller.
EFI_STATUS EFIAPI DriverStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Children,
                             EFI_HANDLE *ChildBuffer) {
  TestDriver *Driver = FromBinding(This);
  // Tested before anything is touched, so a refusal leaves the child and the opens as they were.
  if (Driver->Refuse) {
    return EFI_DEVICE_ERROR;
  }
  for (UINTN Index = 0; Index < Children; Index++) {
    EXPECT_EQ(ChildBuffer[Index], Driver->Child);
    // The close comes before the uninstall: once its last protocol is gone the child handle is
    // invalid, and CloseProtocol refuses a bad controller handle.
    EXPECT_EQ(gBS->CloseProtocol(Controller, &gGuidA, This->DriverBindingHandle, ChildBuffer[Index]), EFI_SUCCESS);
    EXPECT_EQ(gBS->UninstallProtocolInterface(ChildBuffer[Index], &gGuidC, &gInterfaceC), EFI_SUCCESS);
    Driver->Child = nullptr;
  }
  if (Children == 0 && Driver->LeaveOpen) {
    Driver->Stops++;
    return EFI_SUCCESS;
  }
  if (Children == 0) {
    EXPECT_EQ(gBS->CloseProtocol(Controller, &gGuidA, This->DriverBindingHandle, Controller), EFI_SUCCESS);
    Driver->Stops++;
  }
  return EFI_SUCCESS;
}

class DriverTest : public HandleTest {
 protected:
  void SetUp() override {
    mDriver.Binding = {DriverSupported, DriverStart, DriverStop, 0x10, nullptr, nullptr};
    // The install creates the handle and writes it straight into the binding, where the callbacks
    // read it as their agent handle.
    ASSERT_EQ(gBS->InstallProtocolInterface(&mDriver.Binding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                            EFI_NATIVE_INTERFACE, &mDriver.Binding),
              EFI_SUCCESS);
    // No image is loaded, so the binding's own handle also serves as the image handle.
    // ConnectTriesTheNamedDriversFirst uses it to name this driver.
    mDriver.Binding.ImageHandle = mDriver.Binding.DriverBindingHandle;
    mController = NewHandle(&gGuidA, &gInterfaceA);
  }
  TestDriver mDriver;
  EFI_HANDLE mController = nullptr;
};

TEST_F(DriverTest, ConnectStartsTheDriverOnceAndDisconnectStopsChildrenFirst) {
  ASSERT_EQ(gBS->ConnectController(mController, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(mDriver.Starts, 1);
  ASSERT_NE(mDriver.Child, nullptr);
  // Connecting again finds the driver already started: nothing new is started.
  EXPECT_EQ(gBS->ConnectController(mController, nullptr, nullptr, FALSE), EFI_NOT_FOUND);
  // DriverSupported ran into the driver's own BY_DRIVER open and failed, so DriverStart was not
  // reached again.
  EXPECT_EQ(mDriver.Starts, 1);
  EXPECT_EQ(gBS->DisconnectController(mController, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(mDriver.Child, nullptr);
  EXPECT_EQ(mDriver.Stops, 1);
  EFI_HANDLE Nothing = NewHandle(&gGuidB, &gInterfaceB);
  EXPECT_EQ(gBS->ConnectController(Nothing, nullptr, nullptr, FALSE), EFI_NOT_FOUND);
}

TEST_F(DriverTest, ConnectTriesTheNamedDriversFirst) {
  // A second driver of a higher version would win; naming the first one's image puts it first.
  TestDriver Other;
  Other.Binding = {DriverSupported, DriverStart, DriverStop, 0x20, nullptr, nullptr};
  ASSERT_EQ(gBS->InstallProtocolInterface(&Other.Binding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                          EFI_NATIVE_INTERFACE, &Other.Binding),
            EFI_SUCCESS);
  // The list of driver image handles ends with a null entry.
  EFI_HANDLE Named[] = {mDriver.Binding.ImageHandle, nullptr};
  ASSERT_EQ(gBS->ConnectController(mController, Named, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(mDriver.Starts, 1);
  EXPECT_EQ(Other.Starts, 0);  // Its Supported found the controller taken.
  ASSERT_EQ(gBS->DisconnectController(mController, nullptr, nullptr), EFI_SUCCESS);
  // Without a list the version decides: 0x20 beats 0x10, so Other takes the controller this time.
  ASSERT_EQ(gBS->ConnectController(mController, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Other.Starts, 1);
  ASSERT_EQ(gBS->DisconnectController(mController, nullptr, nullptr), EFI_SUCCESS);
  // A binding without an interface is skipped, not called.
  EFI_HANDLE Empty = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Empty, &gEfiDriverBindingProtocolGuid, EFI_NATIVE_INTERFACE, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(gBS->ConnectController(mController, nullptr, nullptr, FALSE), EFI_SUCCESS);
  ASSERT_EQ(gBS->DisconnectController(mController, nullptr, nullptr), EFI_SUCCESS);
}

TEST_F(DriverTest, UninstallOfAnInterfaceOpenedByDriverDisconnectsTheDriver) {
  ASSERT_EQ(gBS->ConnectController(mController, nullptr, nullptr, FALSE), EFI_SUCCESS);
  // The core disconnects the BY_DRIVER opener first and then removes the interface. Stops and
  // Child below show that the driver went through both passes.
  EXPECT_EQ(gBS->UninstallProtocolInterface(mController, &gGuidA, &gInterfaceA), EFI_SUCCESS);
  EXPECT_EQ(mDriver.Stops, 1);
  EXPECT_EQ(mDriver.Child, nullptr);
}

TEST_F(DriverTest, UninstallIsDeniedWhileADriverRefusesToStop) {
  ASSERT_EQ(gBS->ConnectController(mController, nullptr, nullptr, FALSE), EFI_SUCCESS);
  mDriver.Refuse = true;
  EXPECT_EQ(gBS->UninstallProtocolInterface(mController, &gGuidA, &gInterfaceA), EFI_ACCESS_DENIED);
  // A reinstall has to displace the driver as well, so the same refusal blocks it and the old
  // interface stays in place.
  EXPECT_EQ(gBS->ReinstallProtocolInterface(mController, &gGuidA, &gInterfaceA, &gInterfaceB), EFI_ACCESS_DENIED);
  VOID *Interface = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(mController, &gGuidA, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &gInterfaceA);
  mDriver.Refuse = false;
  EXPECT_EQ(gBS->DisconnectController(mController, nullptr, nullptr), EFI_SUCCESS);
}

TEST_F(DriverTest, DriverThatKeepsTheInterfaceOpenIsAskedOnce) {
  ASSERT_EQ(gBS->ConnectController(mController, nullptr, nullptr, FALSE), EFI_SUCCESS);
  mDriver.LeaveOpen = true;
  // DriverStop reports success while its open remains. The core has to look at the opens that are
  // left and deny the uninstall, and it must not keep asking: a count of one means one attempt.
  EXPECT_EQ(gBS->UninstallProtocolInterface(mController, &gGuidA, &gInterfaceA), EFI_ACCESS_DENIED);
  EXPECT_EQ(mDriver.Stops, 1);
  mDriver.LeaveOpen = false;
  EXPECT_EQ(gBS->UninstallProtocolInterface(mController, &gGuidA, &gInterfaceA), EFI_SUCCESS);
  // The child went in the first attempt, so this one has no children to stop. It closes the
  // BY_DRIVER open and brings the count to two.
  EXPECT_EQ(mDriver.Stops, 2);
}

TEST_F(DriverTest, ExclusiveOpenDisconnectsTheDriver) {
  ASSERT_EQ(gBS->ConnectController(mController, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EFI_HANDLE Agent = NewHandle(&gGuidB, &gInterfaceB);
  VOID *Interface = nullptr;
  // The driver's BY_DRIVER open stands in the way of an exclusive one, so the core disconnects the
  // driver before it grants the request.
  EXPECT_EQ(gBS->OpenProtocol(mController, &gGuidA, &Interface, Agent, nullptr, kExclusive), EFI_SUCCESS);
  EXPECT_EQ(mDriver.Stops, 1);
  EXPECT_EQ(gBS->CloseProtocol(mController, &gGuidA, Agent, nullptr), EFI_SUCCESS);
}

// Services that hand out pool buffers answer EFI_OUT_OF_RESOURCES when the pool fails, and
// leave nothing behind.
TEST_F(HandleTest, BufferServicesReportAnExhaustedPool) {
  EFI_HANDLE Handle = NewHandle(&gGuidA, &gInterfaceA);
  // The non-zero start shows that the failed call itself sets the count to zero.
  UINTN Count = 7;
  EFI_HANDLE *Handles = nullptr;
  host::HostPool::Instance().FailAllocation(1);
  EXPECT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gGuidA, nullptr, &Count, &Handles), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(Handles, nullptr);
  EFI_GUID **Guids = nullptr;
  // The earlier request was used up by one failed allocation, so it has to be made again before
  // each service.
  host::HostPool::Instance().FailAllocation(1);
  EXPECT_EQ(gBS->ProtocolsPerHandle(Handle, &Guids, &Count), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Guids, nullptr);
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  host::HostPool::Instance().FailAllocation(1);
  EXPECT_EQ(gBS->OpenProtocolInformation(Handle, &gGuidA, &Entries, &Count), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Entries, nullptr);
  EFI_PHYSICAL_ADDRESS Pages = 0;
  host::HostPool::Instance().FailAllocation(1);
  EXPECT_EQ(gBS->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Pages), EFI_OUT_OF_RESOURCES);
  // The next allocation works again.
  EXPECT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gGuidA, nullptr, &Count, &Handles), EFI_SUCCESS);
  EXPECT_EQ(gBS->FreePool(Handles), EFI_SUCCESS);
}

// Bad handles and missing pointers answer the UEFI status; none of them may crash.
TEST_F(HandleTest, BadArgumentsAreRefused) {
  EFI_HANDLE Good = NewHandle(&gGuidA, &gInterfaceA);
  int NotAHandle = 0;
  // A real address that no install handed out, so the services have to recognise it as unknown.
  // The same address is also used below as a bad event and a bad registration key.
  EFI_HANDLE Bad = &NotAHandle;
  VOID *Interface = nullptr;
  UINTN Size = 0;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_GUID **Guids = nullptr;
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  VOID *Registration = nullptr;
  // The installs get the address of Out and could write to it. The check after the loop shows that
  // the refused ones left it alone.
  EFI_HANDLE Out = Bad;
  // The calls run in row order while this array is being filled, and the loop below merely
  // compares the results. Rows therefore rely on earlier refusals having changed nothing:
  // "HandleProtocol missing" gets EFI_UNSUPPORTED because the refused installs did not put gGuidB
  // on Good.
  struct Case {
    const char *Call;
    EFI_STATUS Got;
    EFI_STATUS Want;
  } Cases[] = {
      {"Install on bad handle", gBS->InstallProtocolInterface(&Out, &gGuidB, EFI_NATIVE_INTERFACE, nullptr),
       EFI_INVALID_PARAMETER},
      {"Install null handle pointer", gBS->InstallProtocolInterface(nullptr, &gGuidB, EFI_NATIVE_INTERFACE, nullptr),
       EFI_INVALID_PARAMETER},
      {"Install null guid", gBS->InstallProtocolInterface(&Good, nullptr, EFI_NATIVE_INTERFACE, nullptr),
       EFI_INVALID_PARAMETER},
      {"Install bad interface type",
       gBS->InstallProtocolInterface(&Good, &gGuidB, static_cast<EFI_INTERFACE_TYPE>(7), nullptr),
       EFI_INVALID_PARAMETER},
      {"Uninstall bad handle", gBS->UninstallProtocolInterface(Bad, &gGuidA, &gInterfaceA), EFI_INVALID_PARAMETER},
      {"Uninstall null handle", gBS->UninstallProtocolInterface(nullptr, &gGuidA, &gInterfaceA),
       EFI_INVALID_PARAMETER},
      {"Reinstall bad handle", gBS->ReinstallProtocolInterface(Bad, &gGuidA, &gInterfaceA, &gInterfaceB),
       EFI_INVALID_PARAMETER},
      {"HandleProtocol bad handle", gBS->HandleProtocol(Bad, &gGuidA, &Interface), EFI_INVALID_PARAMETER},
      {"HandleProtocol null out", gBS->HandleProtocol(Good, &gGuidA, nullptr), EFI_INVALID_PARAMETER},
      {"HandleProtocol missing", gBS->HandleProtocol(Good, &gGuidB, &Interface), EFI_UNSUPPORTED},
      {"Open bad attributes", gBS->OpenProtocol(Good, &gGuidA, &Interface, Good, Good, 0x40), EFI_INVALID_PARAMETER},
      {"Open by driver bad agent", gBS->OpenProtocol(Good, &gGuidA, &Interface, Bad, Good, kByDriver),
       EFI_INVALID_PARAMETER},
      {"Open child controller on itself",
       gBS->OpenProtocol(Good, &gGuidA, &Interface, Good, Good, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
       EFI_INVALID_PARAMETER},
      {"Close bad agent", gBS->CloseProtocol(Good, &gGuidA, Bad, nullptr), EFI_INVALID_PARAMETER},
      {"Close bad controller", gBS->CloseProtocol(Good, &gGuidA, Good, Bad), EFI_INVALID_PARAMETER},
      {"OpenInformation bad handle", gBS->OpenProtocolInformation(Bad, &gGuidA, &Entries, &Count),
       EFI_INVALID_PARAMETER},
      {"ProtocolsPerHandle bad handle", gBS->ProtocolsPerHandle(Bad, &Guids, &Count), EFI_INVALID_PARAMETER},
      {"LocateHandle null size", gBS->LocateHandle(AllHandles, nullptr, nullptr, nullptr, nullptr),
       EFI_INVALID_PARAMETER},
      {"LocateHandle null protocol", gBS->LocateHandle(ByProtocol, nullptr, nullptr, &Size, nullptr),
       EFI_INVALID_PARAMETER},
      {"LocateHandle bad key", gBS->LocateHandle(ByRegisterNotify, nullptr, &NotAHandle, &Size, nullptr),
       EFI_INVALID_PARAMETER},
      {"LocateHandle bad type", gBS->LocateHandle(static_cast<EFI_LOCATE_SEARCH_TYPE>(9), nullptr, nullptr, &Size,
                                                  nullptr),
       EFI_INVALID_PARAMETER},
      {"LocateHandleBuffer null out", gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, nullptr),
       EFI_INVALID_PARAMETER},
      {"LocateHandleBuffer bad key", gBS->LocateHandleBuffer(ByRegisterNotify, nullptr, &NotAHandle, &Count, &Handles),
       EFI_INVALID_PARAMETER},
      {"LocateProtocol null out", gBS->LocateProtocol(&gGuidA, nullptr, nullptr), EFI_INVALID_PARAMETER},
      {"LocateProtocol bad registration", gBS->LocateProtocol(&gGuidA, &NotAHandle, &Interface),
       EFI_INVALID_PARAMETER},
      {"RegisterProtocolNotify bad event", gBS->RegisterProtocolNotify(&gGuidA, &NotAHandle, &Registration),
       EFI_INVALID_PARAMETER},
      {"InstallMultiple null handle", gBS->InstallMultipleProtocolInterfaces(nullptr, &gGuidB, nullptr, nullptr),
       EFI_INVALID_PARAMETER},
      {"InstallMultiple bad handle", gBS->InstallMultipleProtocolInterfaces(&Out, &gGuidB, nullptr, nullptr),
       EFI_INVALID_PARAMETER},
      {"UninstallMultiple bad handle", gBS->UninstallMultipleProtocolInterfaces(Bad, &gGuidA, &gInterfaceA, nullptr),
       EFI_INVALID_PARAMETER},
      {"Connect bad handle", gBS->ConnectController(Bad, nullptr, nullptr, FALSE), EFI_INVALID_PARAMETER},
      {"Disconnect bad handle", gBS->DisconnectController(Bad, nullptr, nullptr), EFI_INVALID_PARAMETER},
      {"Disconnect bad driver", gBS->DisconnectController(Good, Bad, nullptr), EFI_INVALID_PARAMETER},
      {"Disconnect nothing connected", gBS->DisconnectController(Good, nullptr, nullptr), EFI_SUCCESS},
  };
  for (const Case &Entry : Cases) {
    EXPECT_EQ(Entry.Got, Entry.Want) << Entry.Call;
  }
  EXPECT_EQ(Out, Bad);
}

}  // namespace
