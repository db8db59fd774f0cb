// Driver health over health-reporting drivers of the emulated board: the producer and
// controller lines, the list and its count variable, the action of a line in each state (the
// messages, a repair, the configuration form, a reconnect, a reboot) and the health check of a
// boot device.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/session/DriverHealth.h"
#include "host/core/HostCore.h"
#include "host/core/HostPool.h"
#include "host/drivers/HealthDriver.h"
#include "tests/engine/session/SessionTestSupport.h"
#include "tests/support/engine/SeamFakeLog.h"

namespace sessiontest {
namespace {

using host::drivers::HealthDriver;
using host::drivers::HealthDriverOptions;
using host::drivers::HealthEntry;

// The message boxes of the engine's post manager, recorded; Choice answers each.
struct BoxCall {
  // The box keeps its own copies of both strings, so a test can still compare them after the
  // caller has released its buffers.
  std::u16string Title;
  std::u16string Text;
  UINT8 Style;
};
// RecordBox appends here and SetUp empties it. A test with several phases clears it in between, so
// that a size or an empty check counts the boxes of the last phase alone.
std::vector<BoxCall> sBoxes;
// The tests use 0 for OK and 1 for Cancel, and SetUp puts it back to 0.
UINT8 sChoice = 0;

// Title and Message must not be null, because each is turned into a string on recording; Selection
// may be null for a box that wants no answer. The call returns at once with the prepared choice,
// so no test waits for input.
EFI_STATUS EFIAPI RecordBox(CHAR16 *Title, CHAR16 *Message, UINT8 Type, UINT8 *Selection) {
  sBoxes.push_back({Title, Message, Type});
  if (Selection != nullptr) *Selection = sChoice;
  return EFI_SUCCESS;
}

const char *kSource = R"(
guid G = 5E551000-0000-0000-0000-0000000000E3
string S_T = "Configure"
string S_M = "Controller needs attention"
string S_N = "Second message"
formset guid=G title=S_T help=S_T class=platform_setup {
  form id=1 title=S_T {
    subtitle prompt=S_T help=S_T
  }
}
)";
// String ids follow the order of declaration in kSource, with S_T at 2. S_M is therefore 3 and S_N
// is 4, and inserting a string above them would shift both constants.
constexpr EFI_STRING_ID kMessage = 3;
constexpr EFI_STRING_ID kSecondMessage = 4;

// Fixture for tests that call the engine directly: it publishes the engine's strings, installs a
// recording post manager and owns the health drivers a test adds. Most tests then set statuses on
// a driver, build the list with RefreshDriverHealthList and look at the nodes, the boxes and the
// driver's own records.
class DriverHealthTest : public SessionFixture {
 protected:
  // A member rather than a local of SetUp, because the handle database keeps the address of the
  // interface and the engine calls through it during the test.
  POST_MANAGER_PROTOCOL PostManager = {};
  EFI_HANDLE PostHandle = nullptr;

  void SetUp() override {
    // The base set-up comes first, since the steps below already go through gHiiDatabase and gBS.
    SessionFixture::SetUp();
    sBoxes.clear();
    sChoice = 0;
    // The engine's strings: 123 the title, 124 and 125 the reconnect and reboot questions.
    std::vector<std::u16string> Strings(125, u"-");
    // String ids count from 1 while the vector counts from 0, so index 122 becomes id 123. The "-"
    // entries fill the ids before it and keep these three in place.
    Strings[122] = u"Driver Health";
    Strings[123] = u"Reconnect the controller?";
    Strings[124] = u"Reboot now?";
    std::vector<uint8_t> List = host::hii::MakePackageList(EFI_GUID{0x5E551000, 7, 7, {7}},
                                                           {host::hii::MakeStringPackage("en-US", Strings)});
    ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase, host::hii::AsList(List), nullptr, &gHiiHandle), EFI_SUCCESS);
    PostManager.DisplayMessageBox = RecordBox;
    ASSERT_EQ(gBS->InstallProtocolInterface(&PostHandle, &gPostManagerProtocolGuid, EFI_NATIVE_INTERFACE, &PostManager),
              EFI_SUCCESS);
  }
  void TearDown() override {
    // The drivers go before the base tears down. Left to the fixture's destructor, they would be
    // destroyed after SessionFixture::TearDown, when the environment they were started in has
    // already been taken down.
    Drivers.clear();
    SessionFixture::TearDown();
  }

  // Held by pointer so that the references AddDriver hands out stay valid when the vector grows;
  // several tests keep one while adding another driver.
  std::vector<std::unique_ptr<HealthDriver>> Drivers;
  HealthDriver &AddDriver(HealthDriverOptions Options = {}) {
    Drivers.push_back(std::make_unique<HealthDriver>(Options));
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // has to return a reference.
    EXPECT_EQ(Drivers.back()->Start(), EFI_SUCCESS);
    return *Drivers.back();
  }

  // Takes ownership of a text returned by the engine: copies it, then frees the pool buffer. A
  // null text becomes "<null>", so a missing line shows up as a failed comparison and not as a
  // crash.
  static std::u16string Take(CHAR16 *Text) {
    std::u16string Result = Text != nullptr ? Text : u"<null>";
    FreePoolAndClear(&Text);
    return Result;
  }
  static UINT64 StoredCount(UINT32 *Attributes = nullptr) {
    // Starts at a value no test expects, so a read that fails cannot pass for a real count such as
    // 0.
    UINT64 Count = 0xDEAD;
    UINTN Size = sizeof(Count);
    EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(DRIVER_HEALTH_COUNT_VARIABLE), &gDriverHealthCountGuid,
                                         Attributes, &Size, &Count);
    EXPECT_EQ(Status, EFI_SUCCESS);
    // The stored variable has to be exactly 8 bytes wide; a narrower one would leave part of the
    // start value in Count.
    EXPECT_EQ(Size, sizeof(Count));
    return Count;
  }
  // Lowercase digits without prefix or padding, the form in which the engine's lines print a
  // handle: 0x1A2B gives "1a2b".
  static std::string Hex(const void *Handle) {
    char Buffer[32];
    std::snprintf(Buffer, sizeof(Buffer), "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(Handle)));
    return Buffer;
  }
  // Widens character by character, which is right for ASCII; here it receives the digits from Hex.
  static std::u16string Wide(const std::string &Text) { return std::u16string(Text.begin(), Text.end()); }
  // Walks to a zero-based position and gives null when the list is shorter. A non-null Node(2)
  // together with a null Node(3) therefore proves a list of exactly three.
  CONTROLLER_HEALTH_NODE *Node(UINTN Index) {
    CONTROLLER_HEALTH_NODE *At = gControllerHealthList;
    for (UINTN I = 0; At != nullptr && I < Index; I++) At = At->Next;
    return At;
  }
};

TEST_F(DriverHealthTest, ProducerLinesNameEachDriverByItsFirstLanguageOrItsPathOrItsHandle) {
  HealthDriver &Named = AddDriver();
  Named.driverStatus = EfiDriverHealthStatusFailed;
  HealthDriverOptions ByPath;
  ByPath.componentName = false;
  ByPath.devicePath = true;
  AddDriver(ByPath);
  HealthDriverOptions Bare;
  Bare.componentName = false;
  HealthDriver &Silent = AddDriver(Bare);
  Silent.reportsDriverStatus = false;

  // Name and status are joined by five spaces, and the drivers appear in the order they were
  // added.
  EXPECT_EQ(Take(GetDriverHealthItemText(0)), u"Health Test Driver     Failed");
  EXPECT_EQ(Take(GetDriverHealthItemText(1)), u"Path0104     Healthy") << "the fake's short text of a vendor node";
  // This driver reports no status, so the line stops after the handle, with no trailing spaces.
  EXPECT_EQ(Take(GetDriverHealthItemText(2)), u"Driver At Handle " + Wide(Hex(Silent.DriverHandle())));
  // Null past the last producer is what tells a caller that counts upwards to stop.
  EXPECT_EQ(GetDriverHealthItemText(3), nullptr);
}

TEST_F(DriverHealthTest, TheListHoldsEveryControllerAndChildTheProducerReportsAndItsCountIsStored) {
  HealthDriver &Driver = AddDriver();
  EFI_HANDLE C0 = Driver.AddController(0);
  EFI_HANDLE C1 = Driver.AddController(1);
  // The child gets a health entry of its own, keyed by the pair of controller and child; a null
  // child in the key stands for the controller itself.
  EFI_HANDLE K0 = Driver.AddChild(C0, 0);
  Driver.health[{C0, nullptr}].status = EfiDriverHealthStatusRepairRequired;
  Driver.health[{C0, K0}].status = EfiDriverHealthStatusHealthy;
  Driver.health[{C1, nullptr}].status = EfiDriverHealthStatusReconnectRequired;
  HealthDriverOptions Unnamed;
  Unnamed.componentName = false;
  HealthDriver &Empty = AddDriver(Unnamed);

  EXPECT_EQ(RefreshDriverHealthList(0), EFI_SUCCESS);
  EXPECT_EQ(gHealthProducerHandle, Driver.DriverHandle());
  UINT32 Attributes = 0;
  // Three entries: C0, the child K0 under C0, and C1. A child directly follows its controller in
  // the list.
  EXPECT_EQ(StoredCount(&Attributes), 3u);
  // Boot-service access alone: the count is neither kept over a reset nor visible to the operating
  // system at run time.
  EXPECT_EQ(Attributes, static_cast<UINT32>(EFI_VARIABLE_BOOTSERVICE_ACCESS));
  ASSERT_NE(Node(2), nullptr);
  EXPECT_EQ(Node(3), nullptr);
  EXPECT_EQ(Node(0)->ControllerHandle, C0);
  EXPECT_EQ(Node(0)->ChildHandle, nullptr);
  EXPECT_EQ(Node(1)->ChildHandle, K0);
  EXPECT_EQ(Node(2)->ControllerHandle, C1);
  EXPECT_EQ(Node(2)->HealthStatus, static_cast<UINT32>(EfiDriverHealthStatusReconnectRequired));

  // A line reads the status again; names come in the first language of the driver.
  Driver.health[{C0, K0}].status = EfiDriverHealthStatusConfigurationRequired;
  EXPECT_EQ(Take(GetControllerHealthText(Node(0))), u"Controller 0     Repair Required");
  // The list was built while this child was healthy, so the new text proves a fresh read, and the
  // next check shows that the read also updates the node.
  EXPECT_EQ(Take(GetControllerHealthText(Node(1))), u"Child 0     Configuration Required");
  EXPECT_EQ(Node(1)->HealthStatus, static_cast<UINT32>(EfiDriverHealthStatusConfigurationRequired));
  // The node stays in the list while its entry disappears from the driver, which makes the next
  // status read fail.
  Driver.health.erase({C1, nullptr});
  EXPECT_EQ(GetControllerHealthText(Node(2)), nullptr) << "a status that cannot be read gives no line";

  // A producer without controllers stores 0; its lines fall back to the handles.
  EXPECT_EQ(RefreshDriverHealthList(1), EFI_SUCCESS);
  EXPECT_EQ(gHealthProducerHandle, Empty.DriverHandle());
  EXPECT_EQ(gControllerHealthList, nullptr);
  EXPECT_EQ(StoredCount(), 0u);
  // A node built by hand and never linked into the list. Its status is looked up at the current
  // producer, now the unnamed driver, which is why the entry below is added to Empty and not to
  // Driver.
  CONTROLLER_HEALTH_NODE Foreign = {C0, K0, 0, nullptr};
  Empty.health[{C0, K0}].status = EfiDriverHealthStatusHealthy;
  EXPECT_EQ(Take(GetControllerHealthText(&Foreign)),
            u"Controller " + Wide(Hex(C0)) + u" Child " + Wide(Hex(K0)) + u"     Healthy");
}

TEST_F(DriverHealthTest, AChildIsListedEvenWhenItsControllerGivesNoStatus) {
  HealthDriver &Driver = AddDriver();
  EFI_HANDLE C0 = Driver.AddController(0);
  EFI_HANDLE K0 = Driver.AddChild(C0, 0);
  // C0 itself has no entry, so it is left out of the list and the count is 1, yet its child still
  // has to be found.
  Driver.health[{C0, K0}].status = EfiDriverHealthStatusFailed;

  EXPECT_EQ(RefreshDriverHealthList(0), EFI_SUCCESS);
  EXPECT_EQ(StoredCount(), 1u);
  ASSERT_NE(Node(0), nullptr);
  EXPECT_EQ(Node(0)->ControllerHandle, C0);
  EXPECT_EQ(Node(0)->ChildHandle, K0);
  EXPECT_EQ(Node(0)->HealthStatus, static_cast<UINT32>(EfiDriverHealthStatusFailed));
  EXPECT_EQ(Node(1), nullptr);
}

TEST_F(DriverHealthTest, EveryStateHasItsText) {
  HealthDriver &Driver = AddDriver();
  EFI_HANDLE C0 = Driver.AddController(0);
  Driver.health[{C0, nullptr}].status = EfiDriverHealthStatusHealthy;
  ASSERT_EQ(RefreshDriverHealthList(0), EFI_SUCCESS);
  const std::u16string Texts[] = {u"Healthy",  u"Repair Required",    u"Configuration Required",
                                  u"Failed",   u"Reconnect Required", u"Reboot Required"};
  // The states run from 0 to 5 in the order of Texts, so the number serves as the index: 3 is
  // Failed and 5 is Reboot Required.
  for (UINT32 State = 0; State < 6; State++) {
    // The list is not rebuilt inside the loop; both texts have to pick up the changed status by
    // themselves.
    Driver.health[{C0, nullptr}].status = State;
    Driver.driverStatus = State;
    EXPECT_EQ(Take(GetControllerHealthText(Node(0))), u"Controller 0     " + Texts[State]);
    EXPECT_EQ(Take(GetDriverHealthItemText(0)), u"Health Test Driver     " + Texts[State]);
  }
  // A state the protocol does not define gets no status text.
  Driver.driverStatus = 9;
  // The five separating spaces are dropped along with the status, leaving the bare name.
  EXPECT_EQ(Take(GetDriverHealthItemText(0)), u"Health Test Driver");
}

TEST_F(DriverHealthTest, ALanguageListWithOneEntryAndNoSeparatorStillNamesTheDriver) {
  HealthDriverOptions One;
  // A single language with no semicolon after it: the end of the string has to end the first
  // language too.
  One.languages = "fr-FR";
  One.driverName = u"Pilote";
  AddDriver(One);
  EXPECT_EQ(Take(GetDriverHealthItemText(0)), u"Pilote     Healthy");
}

TEST_F(DriverHealthTest, HealthyAndFailedLinesShowAtMostFifteenMessages) {
  Publish(kSource);
  HealthDriver &Driver = AddDriver();
  EFI_HANDLE C0 = Driver.AddController(0);
  HealthEntry &Entry = Driver.health[{C0, nullptr}];
  Entry.status = EfiDriverHealthStatusFailed;
  for (int Index = 0; Index < 20; Index++) {
    // this->Driver is the fixture's own driver, whose HII handle carries the strings of kSource;
    // the local Driver, which reports health, hides it. The first message differs from the others,
    // so a wrong order would be noticed.
    Entry.messages.emplace_back(this->Driver.HiiHandle, Index == 0 ? kMessage : kSecondMessage);
  }
  ASSERT_EQ(RefreshDriverHealthList(0), EFI_SUCCESS);
  // The line's control may be null for states that open no form; the second argument is the
  // position in the list.
  RunDriverHealthAction(nullptr, 0);
  ASSERT_EQ(sBoxes.size(), 1u);
  EXPECT_EQ(sBoxes[0].Title, u"Driver Health");
  EXPECT_EQ(sBoxes[0].Style, DRIVER_HEALTH_BOX_OK);
  std::u16string Expected = u"Controller needs attention\n";
  // Fifteen lines in all: the first message once and the second fourteen times. The last five of
  // the twenty are dropped.
  for (int Index = 1; Index < 15; Index++) Expected += u"Second message\n";
  EXPECT_EQ(sBoxes[0].Text, Expected);

  // No messages: no box.
  sBoxes.clear();
  Entry.messages.clear();
  Entry.status = EfiDriverHealthStatusHealthy;
  // The rebuilt list carries the new Healthy status into the node before the action runs.
  ASSERT_EQ(RefreshDriverHealthList(0), EFI_SUCCESS);
  RunDriverHealthAction(nullptr, 0);
  EXPECT_TRUE(sBoxes.empty());
  RunDriverHealthAction(nullptr, 7);  // No such node.
  EXPECT_TRUE(sBoxes.empty());
}

TEST_F(DriverHealthTest, ARepairIsCarriedOutAndItsMessagesShown) {
  Publish(kSource);
  HealthDriver &Driver = AddDriver();
  EFI_HANDLE C0 = Driver.AddController(0);
  HealthEntry &Entry = Driver.health[{C0, nullptr}];
  Entry.status = EfiDriverHealthStatusRepairRequired;
  Entry.messages.emplace_back(this->Driver.HiiHandle, kMessage);
  ASSERT_EQ(RefreshDriverHealthList(0), EFI_SUCCESS);
  RunDriverHealthAction(nullptr, 0);
  ASSERT_EQ(Driver.repairs.size(), 1u);
  EXPECT_EQ(Driver.repairs[0].first, C0);
  EXPECT_TRUE(Driver.progress.empty()) << "the page repairs without a progress notification";
  // The status is read again after the repair, so the node no longer asks for one.
  EXPECT_EQ(Node(0)->HealthStatus, static_cast<UINT32>(EfiDriverHealthStatusHealthy));
  ASSERT_EQ(sBoxes.size(), 1u);
  EXPECT_EQ(sBoxes[0].Text, u"Controller needs attention\n");

  // A failing repair ends the action without a box.
  sBoxes.clear();
  Entry.status = EfiDriverHealthStatusRepairRequired;
  Entry.repairStatus = EFI_DEVICE_ERROR;
  // The first repair left both the entry and the node healthy. Both are set back by hand, which
  // avoids rebuilding the list.
  Node(0)->HealthStatus = EfiDriverHealthStatusRepairRequired;
  RunDriverHealthAction(nullptr, 0);
  // The second repair was attempted, so the missing box comes from its failure and not from a
  // skipped action.
  EXPECT_EQ(Driver.repairs.size(), 2u);
  EXPECT_TRUE(sBoxes.empty());
}

TEST_F(DriverHealthTest, AConfigurationFormBecomesTheLinesDestination) {
  Publish(kSource);
  auto *Page = const_cast<PAGE_INFO *>(SessionPage(PageIndex));
  // The flag is set beforehand so that the test can see the action clear it. SessionPage gives a
  // const page, hence the cast.
  Page->PageFlags |= PAGE_FLAG_FIRST_OF_FORMSET;
  HealthDriver &Driver = AddDriver();
  EFI_HANDLE C0 = Driver.AddController(0);
  HealthEntry &Entry = Driver.health[{C0, nullptr}];
  Entry.status = EfiDriverHealthStatusConfigurationRequired;
  Entry.form = this->Driver.HiiHandle;
  Entry.messages.emplace_back(this->Driver.HiiHandle, kMessage);
  ASSERT_EQ(RefreshDriverHealthList(0), EFI_SUCCESS);
  CONTROL_INFO Line = {};
  Line.PageIndex = 1;
  // Starts without a destination, so the page index found afterwards can only have come from the
  // action.
  Line.DestinationPageIndex = CONTROL_NO_DESTINATION;
  RunDriverHealthAction(&Line, 0);
  EXPECT_EQ(Line.DestinationPageIndex, PageIndex);
  // The form's page gets the page of the line as its parent, here page 1.
  EXPECT_EQ(Page->ParentPageIndex, 1);
  EXPECT_EQ(Page->PageFlags & PAGE_FLAG_FIRST_OF_FORMSET, 0u);
  ASSERT_EQ(sBoxes.size(), 1u);

  // A healthy line that now reads Configuration Required takes the same path.
  Line.DestinationPageIndex = CONTROL_NO_DESTINATION;
  // Only the node says healthy; the driver's entry still requires configuration. The action must
  // therefore follow the status it reads, not the one stored in the node.
  Node(0)->HealthStatus = EfiDriverHealthStatusHealthy;
  RunDriverHealthAction(&Line, 0);
  EXPECT_EQ(Line.DestinationPageIndex, PageIndex);
}

TEST_F(DriverHealthTest, AReconnectAsksFirstAndCancelLeavesTheControllerConnected) {
  HealthDriver &Driver = AddDriver();
  EFI_HANDLE C0 = Driver.AddController(0);
  Driver.health[{C0, nullptr}].status = EfiDriverHealthStatusReconnectRequired;
  ASSERT_EQ(RefreshDriverHealthList(0), EFI_SUCCESS);
  // The starting point for the count: a later value of 2 means exactly one more start.
  ASSERT_EQ(Driver.starts, 1u);

  // Cancel. The question is still shown, but the controller must not be stopped.
  sChoice = 1;
  RunDriverHealthAction(nullptr, 0);
  ASSERT_EQ(sBoxes.size(), 1u);
  EXPECT_EQ(sBoxes[0].Text, u"Reconnect the controller?");
  EXPECT_EQ(sBoxes[0].Style, DRIVER_HEALTH_BOX_OK_CANCEL);
  EXPECT_EQ(Driver.stops, 0u);

  sChoice = 0;
  RunDriverHealthAction(nullptr, 0);
  EXPECT_EQ(Driver.stops, 1u);
  EXPECT_EQ(Driver.starts, 2u) << "disconnected and connected again";
}

TEST_F(DriverHealthTest, ARebootRepairsWhatNeedsItFreesTheListAndResetsCold) {
  HealthDriver &Driver = AddDriver();
  EFI_HANDLE C0 = Driver.AddController(0);
  EFI_HANDLE C1 = Driver.AddController(1);
  Driver.health[{C0, nullptr}].status = EfiDriverHealthStatusRebootRequired;
  Driver.health[{C1, nullptr}].status = EfiDriverHealthStatusRepairRequired;
  ASSERT_EQ(RefreshDriverHealthList(0), EFI_SUCCESS);

  sChoice = 1;
  // Declined: neither the reset nor the freeing of the list may have happened.
  RunDriverHealthAction(nullptr, 0);
  EXPECT_TRUE(host::ResetRecords().empty());
  EXPECT_NE(gControllerHealthList, nullptr);

  sChoice = 0;
  RunDriverHealthAction(nullptr, 0);
  EXPECT_EQ(sBoxes.back().Text, u"Reboot now?");
  // The chosen line is C0, but the repair goes to C1, the controller that requires one. C0 needs
  // just the reboot and is not repaired.
  ASSERT_EQ(Driver.repairs.size(), 1u);
  EXPECT_EQ(Driver.repairs[0].first, C1);
  EXPECT_EQ(gControllerHealthList, nullptr);
  ASSERT_EQ(host::ResetRecords().size(), 1u);
  EXPECT_EQ(host::ResetRecords()[0].type, EfiResetCold);
}

TEST_F(DriverHealthTest, WithoutThePostManagerNothingIsDone) {
  // Takes away the protocol that SetUp installed. The pending repair below would run without
  // asking a question, so an empty repair record shows that the action gives up before it reaches
  // the driver.
  ASSERT_EQ(gBS->UninstallProtocolInterface(PostHandle, &gPostManagerProtocolGuid, &PostManager), EFI_SUCCESS);
  HealthDriver &Driver = AddDriver();
  EFI_HANDLE C0 = Driver.AddController(0);
  Driver.health[{C0, nullptr}].status = EfiDriverHealthStatusRepairRequired;
  ASSERT_EQ(RefreshDriverHealthList(0), EFI_SUCCESS);
  RunDriverHealthAction(nullptr, 0);
  EXPECT_TRUE(Driver.repairs.empty());
}

TEST_F(DriverHealthTest, AFailedAllocationKeepsTheListAndItsStoredCountInStep) {
  HealthDriver &Driver = AddDriver();
  for (UINT8 Index = 0; Index < 3; Index++) {
    Driver.health[{Driver.AddController(Index), nullptr}].status = EfiDriverHealthStatusHealthy;
  }
  // Each round fails a later allocation, from the first to the sixth, which moves the failure
  // through the steps of the refresh. The list left by one round is the starting state of the
  // next.
  for (uint64_t Nth = 1; Nth <= 6; Nth++) {
    SCOPED_TRACE(Nth);
    host::HostPool::Instance().FailAllocation(Nth);
    EFI_STATUS Status = RefreshDriverHealthList(0);
    // Zero switches the failure off again, so the checks below are not hit by it themselves.
    host::HostPool::Instance().FailAllocation(0);
    UINT64 Nodes = 0;
    for (CONTROLLER_HEALTH_NODE *At = gControllerHealthList; At != nullptr; At = At->Next) Nodes++;
    // A refresh that reports an error is not held to a count; one that reports success must have
    // stored the number of nodes really linked.
    if (!EFI_ERROR(Status)) {
      EXPECT_EQ(StoredCount(), Nodes);
    }
    EXPECT_EQ(GetDriverHealthItemText(5), nullptr);
  }
}

// The boot device check, for a device whose driver reports on the device's own handle.
struct BootCheckCase {
  // Shown in the trace of a failing row.
  const char *Name;
  EFI_DRIVER_HEALTH_STATUS Status;
  // What the driver reports once a repair has succeeded; without a repair it has no effect.
  EFI_DRIVER_HEALTH_STATUS AfterRepair;
  EFI_STATUS RepairStatus;
  bool FormBrowser;
  EFI_STATUS Expected;
  // Counts attempts, so a repair that returns an error still counts as 1.
  size_t Repairs;
};

TEST_F(DriverHealthTest, ABootDeviceIsRepairedWhenItNeedsItAndStartsOnlyWhenHealthy) {
  const BootCheckCase Cases[] = {
      {"healthy", EfiDriverHealthStatusHealthy, EfiDriverHealthStatusHealthy, EFI_SUCCESS, true, EFI_SUCCESS, 0},
      {"repaired", EfiDriverHealthStatusRepairRequired, EfiDriverHealthStatusHealthy, EFI_SUCCESS, true, EFI_SUCCESS, 1},
      {"repair fails", EfiDriverHealthStatusRepairRequired, EfiDriverHealthStatusHealthy, EFI_DEVICE_ERROR, true,
       EFI_UNSUPPORTED, 1},
      {"still failed", EfiDriverHealthStatusRepairRequired, EfiDriverHealthStatusFailed, EFI_SUCCESS, true,
       EFI_UNSUPPORTED, 1},
      {"reboot required", EfiDriverHealthStatusRebootRequired, EfiDriverHealthStatusHealthy, EFI_SUCCESS, true,
       EFI_UNSUPPORTED, 0},
      {"no form browser", EfiDriverHealthStatusRepairRequired, EfiDriverHealthStatusHealthy, EFI_SUCCESS, false,
       EFI_NOT_FOUND, 0},
  };
  const EFI_GUID BrowserGuid = {0xB9D4C360, 0xBCFB, 0x4F9B, {0x92, 0x98, 0x53, 0xC1, 0x36, 0x98, 0x22, 0x58}};
  // One byte is enough as the interface: the check is expected to depend on the protocol being
  // present, not on its contents.
  UINT8 Browser = 0;
  EFI_HANDLE BrowserHandle = nullptr;
  HealthDriverOptions OnDevice;
  OnDevice.healthOnController = true;
  HealthDriver &Driver = AddDriver(OnDevice);
  for (UINTN Index = 0; Index < sizeof(Cases) / sizeof(Cases[0]); Index++) {
    const BootCheckCase &Case = Cases[Index];
    SCOPED_TRACE(Case.Name);
    // Installs or removes the protocol just when a row differs from the current state; a null
    // BrowserHandle means it is absent.
    if (Case.FormBrowser && BrowserHandle == nullptr) {
      ASSERT_EQ(gBS->InstallProtocolInterface(&BrowserHandle, const_cast<EFI_GUID *>(&BrowserGuid),
                                              EFI_NATIVE_INTERFACE, &Browser),
                EFI_SUCCESS);
    } else if (!Case.FormBrowser && BrowserHandle != nullptr) {
      ASSERT_EQ(gBS->UninstallProtocolInterface(BrowserHandle, const_cast<EFI_GUID *>(&BrowserGuid), &Browser),
                EFI_SUCCESS);
      // Removing its last protocol ends the life of a handle. Null makes a later install create a
      // new one instead of using the old value.
      BrowserHandle = nullptr;
    }
    // A new device for each row, so no status or repair result carries over from the row before.
    EFI_HANDLE Device = Driver.AddController(static_cast<UINT8>(Index));
    HealthEntry &Entry = Driver.health[{Device, nullptr}];
    Entry.status = Case.Status;
    Entry.afterRepair = Case.AfterRepair;
    Entry.repairStatus = Case.RepairStatus;
    // All rows share one driver, whose record would otherwise add up over the rows.
    Driver.repairs.clear();
    auto *Path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Driver.ControllerPath(Device).data());
    EXPECT_EQ(CheckBootDeviceHealth(Path), Case.Expected);
    EXPECT_EQ(Driver.repairs.size(), Case.Repairs);
  }
}

TEST_F(DriverHealthTest, ABootDeviceNoProducerManagesIsUnsupported) {
  HealthDriverOptions OnDevice;
  OnDevice.healthOnController = true;
  HealthDriver &Driver = AddDriver(OnDevice);
  (VOID) Driver.AddController(0);
  // A disk of its own with a device path that no health-reporting driver opened.
  std::vector<UINT8> Path = {HARDWARE_DEVICE_PATH, 4, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                             END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  EFI_HANDLE Disk = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Disk, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, Path.data()),
            EFI_SUCCESS);
  // The path leads to a real handle, but the one producer present lists its own controller and not
  // this disk. That gives unsupported, as opposed to not found.
  EXPECT_EQ(CheckBootDeviceHealth(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data())), EFI_UNSUPPORTED);
  // One node of 6 bytes, a 4-byte header and two data bytes, then the end node. No handle carries
  // this path, so the search fails before any producer matters.
  std::vector<UINT8> Nowhere = {MESSAGING_DEVICE_PATH, 5, 6, 0, 9, 9, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  EXPECT_EQ(CheckBootDeviceHealth(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Nowhere.data())), EFI_NOT_FOUND);
  EXPECT_EQ(CheckBootDeviceHealth(nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace sessiontest
