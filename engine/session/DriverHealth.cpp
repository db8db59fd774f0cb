// Driver health: the producer and controller lines of the driver-health page, the actions of a
// chosen line and the health check of a boot device.
#include "engine/session/DriverHealth.h"

#include "engine/HiiStrings.h"
#include "engine/ifr/IfrTables.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/TextApplication.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/ComponentName.h"

// Turns the states that EFI_DRIVER_HEALTH_PROTOCOL producers report into text lines, and carries
// out the repair, form change, reconnect or reboot that a state calls for. RefreshDriverHealthList
// has to run first for the controller lines: it selects the producer and fills
// gControllerHealthList, which GetControllerHealthText and RunDriverHealthAction then work on. The
// status stored in a node links those two, since the text call renews it and the action call
// branches on it. GetDriverHealthItemText and CheckBootDeviceHealth keep to local variables and
// leave the selection as it is. ResetDriverHealthState drops the list and the cached pointers
// together.
EFI_GUID gDriverHealthCountGuid = DRIVER_HEALTH_COUNT_GUID;
CONTROLLER_HEALTH_NODE *gControllerHealthList = nullptr;
EFI_HANDLE gHealthProducerHandle = nullptr;
EFI_DRIVER_HEALTH_PROTOCOL *gHealthProducer = nullptr;
POST_MANAGER_PROTOCOL *gPostManager = nullptr;

namespace {

// The form browser must be there before a boot device is repaired.
EFI_GUID kFormBrowser2Guid = {0xB9D4C360, 0xBCFB, 0x4F9B, {0x92, 0x98, 0x53, 0xC1, 0x36, 0x98, 0x22, 0x58}};

// Indexed directly by the EFI_DRIVER_HEALTH_STATUS value, so the order must stay that of the
// enumeration: 0 is healthy, 3 is failed, 5 is reboot required.
const CHAR16 *const kStatusTexts[] = {u"Healthy", u"Repair Required", u"Configuration Required",
                                      u"Failed", u"Reconnect Required", u"Reboot Required"};
constexpr UINTN kStatusTextCount = sizeof(kStatusTexts) / sizeof(kStatusTexts[0]);

// Characters of a line at most (names are cut to fit).
constexpr UINTN kLineLength = 256;
// The longest first language of a SupportedLanguages list that is used.
constexpr UINTN kLanguageLength = 32;
// How deep the open-protocol walk follows agents.
constexpr UINTN kOpenTreeDepth = 8;

// A driver can report a value outside the table. Such a value, for example 6, gives null, and
// MakeLine then prints the name without a status.
const CHAR16 *StatusText(UINT32 Status) { return Status < kStatusTextCount ? kStatusTexts[Status] : nullptr; }

// The first language of a component-name protocol's SupportedLanguages, cut at the first ';'.
VOID FirstLanguage(const EFI_COMPONENT_NAME2_PROTOCOL *Names, CHAR8 *Language) {
  // The caller's buffer must hold kLanguageLength + 1 bytes. The loop below writes at most 32 of
  // the 33, so this zero fill is what ends the string. "en;fr" comes out as "en", and a missing
  // list as an empty string.
  ZeroMem(Language, kLanguageLength + 1);
  if (Names == nullptr || Names->SupportedLanguages == nullptr) {
    return;
  }
  for (UINTN Index = 0; Index < kLanguageLength && Names->SupportedLanguages[Index] != 0 &&
                        Names->SupportedLanguages[Index] != ';';
       Index++) {
    Language[Index] = Names->SupportedLanguages[Index];
  }
}

// The interface stays the driver's property and must not be freed. Null covers both a null handle
// and a handle without the protocol.
EFI_COMPONENT_NAME2_PROTOCOL *ComponentNameOf(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (Handle == nullptr || EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiComponentName2ProtocolGuid, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(Interface);
}

// "name     status", or the name alone without a status.
CHAR16 *MakeLine(const CHAR16 *Name, const CHAR16 *Status) {
  // Room for 256 characters including the closing zero, which is 512 bytes. The line belongs to
  // the caller.
  auto *Line = static_cast<CHAR16 *>(AllocateZeroPool(kLineLength * sizeof(CHAR16)));
  if (Line == nullptr) {
    return nullptr;
  }
  if (Status != nullptr) {
    (VOID) FormatString(Line, kLineLength, u"%s     %s", Name, Status);
  } else {
    (VOID) FormatString(Line, kLineLength, u"%s", Name);
  }
  return Line;
}

// The driver-health handles; the caller frees the array.
EFI_STATUS ProducerHandles(EFI_HANDLE **Handles, UINTN *Count) {
  *Handles = nullptr;
  *Count = 0;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiDriverHealthProtocolGuid, nullptr, Count, Handles);
  // A success with no handles is turned into EFI_NOT_FOUND, so a caller that sees success has at
  // least one handle and an array to free.
  if (!EFI_ERROR(Status) && *Count == 0) {
    FreePoolAndClear(Handles);
    Status = EFI_NOT_FOUND;
  }
  return Status;
}

EFI_DRIVER_HEALTH_PROTOCOL *HealthOf(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (Handle == nullptr || EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDriverHealthProtocolGuid, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_DRIVER_HEALTH_PROTOCOL *>(Interface);
}

VOID FreeHealthList(VOID) {
  while (gControllerHealthList != nullptr) {
    // The link is read before its node is freed. The head ends up null, so a second call does
    // nothing.
    CONTROLLER_HEALTH_NODE *Next = gControllerHealthList->Next;
    FreePool(gControllerHealthList);
    gControllerHealthList = Next;
  }
}

// Adds at the end without walking the list, because the caller keeps Tail between calls. A null
// *Tail means an empty list: the new node then replaces the head, so FreeHealthList must have run
// before the first append. On FALSE the list is unchanged.
BOOLEAN AppendNode(CONTROLLER_HEALTH_NODE **Tail, EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 Status) {
  auto *Node = static_cast<CONTROLLER_HEALTH_NODE *>(AllocateZeroPool(sizeof(CONTROLLER_HEALTH_NODE)));
  if (Node == nullptr) {
    return FALSE;
  }
  *Node = {Controller, Child, Status, nullptr};
  if (*Tail == nullptr) {
    gControllerHealthList = Node;
  } else {
    (*Tail)->Next = Node;
  }
  *Tail = Node;
  return TRUE;
}

POST_MANAGER_PROTOCOL *PostManager(VOID) {
  // Only a successful lookup is remembered; after a failure the next call looks for the protocol
  // again.
  if (gPostManager == nullptr) {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(&gPostManagerProtocolGuid, nullptr, &Interface))) {
      gPostManager = static_cast<POST_MANAGER_PROTOCOL *>(Interface);
    }
  }
  return gPostManager;
}

// Shows a box titled by the page's title string; returns the choice (a box that could not be
// shown counts as Cancel).
UINT8 ShowBox(EFI_STRING_ID TextId, UINT8 Style, const CHAR16 *Text = nullptr) {
  // Callers compare the choice with 0 for Ok, so starting at 1 keeps a box that never appeared
  // from approving a reconnect or a reboot.
  UINT8 Choice = 1;
  // This reads the cached pointer and does not look for the protocol itself. RunDriverHealthAction
  // calls PostManager before it can get here.
  if (gPostManager == nullptr || gPostManager->DisplayMessageBox == nullptr) {
    return Choice;
  }
  CHAR16 *Title = GetHiiString(ENGINE_HII_HANDLE, DRIVER_HEALTH_TITLE_STRING_ID, nullptr);
  // The engine string is fetched only when no Text is passed. Own is freed below, while Text
  // remains the caller's.
  CHAR16 *Own = Text == nullptr ? GetHiiString(ENGINE_HII_HANDLE, TextId, nullptr) : nullptr;
  CHAR16 Empty[1] = {0};
  EFI_STATUS Status = gPostManager->DisplayMessageBox(Title != nullptr ? Title : Empty,
                                                      Text != nullptr ? const_cast<CHAR16 *>(Text)
                                                                      : (Own != nullptr ? Own : Empty),
                                                      Style, &Choice);
  // The call may have changed Choice before it failed, so Cancel is set again.
  if (EFI_ERROR(Status)) {
    Choice = 1;
  }
  FreePoolAndClear(&Title);
  FreePoolAndClear(&Own);
  return Choice;
}

// Shows the first DRIVER_HEALTH_MESSAGE_LIMIT messages of a list in one Ok box, one per line.
VOID ShowDriverHealthMessages(const EFI_DRIVER_HEALTH_HII_MESSAGE *Messages) {
  if (Messages == nullptr) {
    return;
  }
  CHAR16 *Strings[DRIVER_HEALTH_MESSAGE_LIMIT] = {};
  UINTN Found = 0;
  UINTN Length = 0;
  // An entry with a null HiiHandle ends the list. The limit also keeps Found within Strings.
  for (UINTN Index = 0; Index < DRIVER_HEALTH_MESSAGE_LIMIT && Messages[Index].HiiHandle != nullptr; Index++) {
    CHAR16 *Text = GetHiiString(Messages[Index].HiiHandle, Messages[Index].StringId, nullptr);
    // A message whose string cannot be read is left out, and Found moves only for stored strings,
    // so the array has no gaps.
    if (Text != nullptr) {
      // The extra character is the line feed after each message. "Disk" and "Bad" give 5 + 4 = 9,
      // and the allocation below adds one more for the closing zero.
      Length += StrLen(Text) + 1;
      Strings[Found++] = Text;
    }
  }
  if (Found != 0) {
    auto *All = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
    if (All != nullptr) {
      CHAR16 *At = All;
      for (UINTN Index = 0; Index < Found; Index++) {
        UINTN Characters = StrLen(Strings[Index]);
        CopyMem(At, Strings[Index], Characters * sizeof(CHAR16));
        At += Characters;
        *At++ = u'\n';
      }
      (VOID) ShowBox(0, DRIVER_HEALTH_BOX_OK, All);
      FreePool(All);
    }
  }
  // The strings are released here even when the joined text could not be allocated.
  for (UINTN Index = 0; Index < Found; Index++) {
    FreePool(Strings[Index]);
  }
}

// Reads a node's status with its messages and form; the node keeps the status read.
EFI_STATUS ReadNodeHealth(CONTROLLER_HEALTH_NODE *Node, EFI_DRIVER_HEALTH_HII_MESSAGE **Messages,
                          EFI_HII_HANDLE *Form) {
  *Messages = nullptr;
  *Form = nullptr;
  EFI_DRIVER_HEALTH_STATUS Health = EfiDriverHealthStatusHealthy;
  // Needs a selected producer, which RunDriverHealthAction checks. On success the message list
  // passes to the caller, who frees it.
  EFI_STATUS Status = gHealthProducer->GetHealthStatus(gHealthProducer, Node->ControllerHandle, Node->ChildHandle,
                                                       &Health, Messages, Form);
  if (!EFI_ERROR(Status)) {
    // Stored only on success, so after a failed read the node still carries its earlier status.
    Node->HealthStatus = Health;
  } else {
    FreePoolAndClear(Messages);  // A driver that failed keeps no list of ours alive.
    *Form = nullptr;
  }
  return Status;
}

// Makes the configuration form the chosen line's destination; a running text-mode application
// builds that page again and shows it.
VOID OpenConfigurationForm(CONTROL_INFO *Control, EFI_HII_HANDLE Form) {
  UINT64 Wanted = reinterpret_cast<UINT64>(Form);
  for (UINT32 Index = 0; Index < SessionPageCount(); Index++) {
    auto *Page = const_cast<PAGE_INFO *>(SessionPage(Index));
    if (Page == nullptr || Page->HiiHandle != Wanted) {
      continue;
    }
    // Without a control there is no line to redirect and no parent to record; the page object is
    // still rebuilt below.
    if (Control != nullptr) {
      Control->DestinationPageIndex = static_cast<UINT16>(Index);
      Page->ParentPageIndex = Control->PageIndex;
    }
    Page->PageFlags &= ~static_cast<UINT32>(PAGE_FLAG_FIRST_OF_FORMSET);
    APPLICATION_OBJECT *App = EngineApplication();
    if (App != nullptr && App->Pages != nullptr && Index < App->PageCount) {
      VOID *Object = nullptr;
      // The new page object is created and initialized before the old one is destroyed. If either
      // step fails, the application keeps its old object and its current page.
      if (!EFI_ERROR(gPageMethods.Create(&Object))) {
        if (EFI_ERROR(gPageMethods.Initialize(Object, Page))) {
          (VOID) gPageMethods.Destroy(Object, TRUE);  // Always success.
        } else {
          if (App->Pages[Index] != nullptr) {
            (VOID) gPageMethods.Destroy(App->Pages[Index], TRUE);  // Always success.
          }
          App->Pages[Index] = static_cast<PAGE_OBJECT *>(Object);
          App->CurrentPage = Index;
          App->Redraw = 1;
          App->RedrawLevel = 2;
        }
      }
    }
    // The first page with the wanted handle is taken; later pages of the same formset are left
    // alone.
    return;
  }
}

// Whether an entry of the open-protocol information of Handle's protocols, opened by a driver or
// for a child, names Target as its agent or controller, directly or through its agent's own
// entries.
BOOLEAN IsControllerInOpenTree(EFI_HANDLE Handle, EFI_HANDLE Target, UINTN Depth) {
  // Depth starts at 0 and stops above 8, so at most nine levels are visited. This ends the walk
  // when agents open each other's protocols in a circle.
  if (Handle == nullptr || Depth > kOpenTreeDepth) {
    return FALSE;
  }
  EFI_GUID **Protocols = nullptr;
  UINTN ProtocolCount = 0;
  if (EFI_ERROR(gBS->ProtocolsPerHandle(Handle, &Protocols, &ProtocolCount))) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  for (UINTN P = 0; P < ProtocolCount && !Found; P++) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN EntryCount = 0;
    if (EFI_ERROR(gBS->OpenProtocolInformation(Handle, Protocols[P], &Entries, &EntryCount))) {
      continue;
    }
    for (UINTN E = 0; E < EntryCount && !Found; E++) {
      // Entries with neither attribute, such as those of a plain GET_PROTOCOL open, do not show
      // that an agent manages the controller.
      if ((Entries[E].Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER)) == 0) {
        continue;
      }
      if (Entries[E].AgentHandle == Target || Entries[E].ControllerHandle == Target) {
        Found = TRUE;
      } else if (Entries[E].AgentHandle != Handle) {
        // An agent equal to Handle would only repeat this level, so it is not followed. Longer
        // circles are stopped by the depth check, and a null agent returns FALSE at once.
        Found = IsControllerInOpenTree(Entries[E].AgentHandle, Target, Depth + 1);
      }
    }
    FreePoolAndClear(&Entries);
  }
  // Only the array is freed; the GUIDs it points at belong to the firmware.
  FreePoolAndClear(&Protocols);
  return Found;
}

// One producer whose open tree reaches the controller is enough, and the search stops there. No
// producers, or a failed lookup, counts as not managed.
BOOLEAN IsManagedByHealthProducer(EFI_HANDLE Controller) {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  if (EFI_ERROR(ProducerHandles(&Handles, &Count))) {
    return FALSE;
  }
  BOOLEAN Managed = FALSE;
  for (UINTN Index = 0; Index < Count && !Managed; Index++) {
    Managed = IsControllerInOpenTree(Handles[Index], Controller, 0);
  }
  FreePool(Handles);
  return Managed;
}

}  // namespace

CHAR16 *GetDriverHealthItemText(UINTN ProducerIndex) {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  if (EFI_ERROR(ProducerHandles(&Handles, &Count))) {
    return nullptr;
  }
  if (ProducerIndex >= Count) {
    FreePool(Handles);
    return nullptr;
  }
  EFI_HANDLE Handle = Handles[ProducerIndex];
  // The array can go now because the handle value was copied out of it; freeing the array does not
  // affect the handle.
  FreePool(Handles);

  EFI_DRIVER_HEALTH_PROTOCOL *Health = HealthOf(Handle);
  EFI_DRIVER_HEALTH_STATUS DriverStatus = EfiDriverHealthStatusHealthy;
  // A null controller and child ask for the state of the driver as a whole. If the query fails the
  // line is still made, without a status.
  BOOLEAN StatusRead = Health != nullptr && !EFI_ERROR(Health->GetHealthStatus(Health, nullptr, nullptr,
                                                                               &DriverStatus, nullptr, nullptr));

  CHAR16 *Line = nullptr;
  CHAR16 *Name = nullptr;
  // Two pointers keep ownership apart: a name from GetDriverName belongs to the driver and must
  // not be freed, while OwnName is allocated here and is released after MakeLine has copied it.
  CHAR16 *OwnName = nullptr;
  EFI_COMPONENT_NAME2_PROTOCOL *Names = ComponentNameOf(Handle);
  if (Names != nullptr && Names->GetDriverName != nullptr) {
    CHAR8 Language[kLanguageLength + 1];
    FirstLanguage(Names, Language);
    if (EFI_ERROR(Names->GetDriverName(Names, Language, &Name))) {
      Name = nullptr;
    }
  }
  if (Name == nullptr) {
    const EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Handle);
    if (Path != nullptr) {
      OwnName = DevicePathToShortText(Path);
      // The handle text is used only for a handle that has no device path. When a path exists but
      // its text cannot be made, there is no line at all.
      if (OwnName == nullptr) {
        return nullptr;
      }
    } else {
      OwnName = static_cast<CHAR16 *>(AllocateZeroPool(kLineLength * sizeof(CHAR16)));
      if (OwnName == nullptr) {
        return nullptr;
      }
      (VOID) FormatString(OwnName, kLineLength, u"Driver At Handle %lx", reinterpret_cast<UINT64>(Handle));
    }
    Name = OwnName;
  }
  Line = MakeLine(Name, StatusRead ? StatusText(DriverStatus) : nullptr);
  FreePoolAndClear(&OwnName);
  return Line;
}

EFI_STATUS RefreshDriverHealthList(UINTN ProducerIndex) {
  // The old selection is cleared before the lookup. With an index out of range the globals then
  // stay null, and the text and action calls do nothing instead of using the previous producer.
  FreeHealthList();
  gHealthProducerHandle = nullptr;
  gHealthProducer = nullptr;

  EFI_HANDLE *Producers = nullptr;
  UINTN ProducerCount = 0;
  if (!EFI_ERROR(ProducerHandles(&Producers, &ProducerCount)) && ProducerIndex < ProducerCount) {
    gHealthProducerHandle = Producers[ProducerIndex];
    gHealthProducer = HealthOf(gHealthProducerHandle);
  }
  FreePoolAndClear(&Producers);

  // A fixed 64-bit count keeps the variable at 8 bytes. It is written as 0 when no producer was
  // found.
  UINT64 NodeCount = 0;
  EFI_HANDLE *All = nullptr;
  UINTN AllCount = 0;
  if (gHealthProducer != nullptr &&
      !EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &AllCount, &All))) {
    CONTROLLER_HEALTH_NODE *Tail = nullptr;
    BOOLEAN Room = TRUE;
    // The producer is asked about every handle and every pair of handles, and an error means it
    // does not report on that one. With 100 handles this makes 100 + 100 * 100 = 10,100 calls.
    for (UINTN H = 0; H < AllCount && Room; H++) {
      EFI_DRIVER_HEALTH_STATUS Health = EfiDriverHealthStatusHealthy;
      // The children are asked about even when the controller itself gives no status.
      if (!EFI_ERROR(gHealthProducer->GetHealthStatus(gHealthProducer, All[H], nullptr, &Health, nullptr, nullptr))) {
        // Running out of pool ends both loops. The nodes made so far stay in the list, and
        // NodeCount still matches them.
        Room = AppendNode(&Tail, All[H], nullptr, Health);
        NodeCount += Room ? 1 : 0;
      }
      for (UINTN C = 0; C < AllCount && Room; C++) {
        if (EFI_ERROR(gHealthProducer->GetHealthStatus(gHealthProducer, All[H], All[C], &Health, nullptr, nullptr))) {
          continue;
        }
        Room = AppendNode(&Tail, All[H], All[C], Health);
        NodeCount += Room ? 1 : 0;
      }
    }
    FreePool(All);
  }
  // Without the non-volatile attribute the count is gone after a reset. A success here says
  // nothing about whether a producer was found.
  return gRT->SetVariable(const_cast<CHAR16 *>(DRIVER_HEALTH_COUNT_VARIABLE), &gDriverHealthCountGuid,
                          EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(NodeCount), &NodeCount);
}

CHAR16 *GetControllerHealthText(CONTROLLER_HEALTH_NODE *Node) {
  if (Node == nullptr || gHealthProducer == nullptr) {
    return nullptr;
  }
  EFI_DRIVER_HEALTH_STATUS Health = EfiDriverHealthStatusHealthy;
  if (EFI_ERROR(gHealthProducer->GetHealthStatus(gHealthProducer, Node->ControllerHandle, Node->ChildHandle, &Health,
                                                 nullptr, nullptr))) {
    return nullptr;
  }
  // Keeps the stored status in step with the text being shown, because RunDriverHealthAction
  // chooses by this field.
  Node->HealthStatus = Health;
  CHAR16 *Name = nullptr;
  // The name is asked of the producer's handle, since it is the driver that names the controllers
  // it manages.
  EFI_COMPONENT_NAME2_PROTOCOL *Names = ComponentNameOf(gHealthProducerHandle);
  if (Names != nullptr && Names->GetControllerName != nullptr) {
    CHAR8 Language[kLanguageLength + 1];
    FirstLanguage(Names, Language);
    if (EFI_ERROR(Names->GetControllerName(Names, Node->ControllerHandle, Node->ChildHandle, Language, &Name))) {
      Name = nullptr;
    }
  }
  // A stack buffer is enough because MakeLine copies the name before this method returns. Name may
  // also point at the driver's own string, so it is never freed here.
  CHAR16 Fallback[kLineLength] = {};
  if (Name == nullptr) {
    (VOID) FormatString(Fallback, kLineLength, u"Controller %lx Child %lx", reinterpret_cast<UINT64>(Node->ControllerHandle),
                        reinterpret_cast<UINT64>(Node->ChildHandle));
    Name = Fallback;
  }
  return MakeLine(Name, StatusText(Health));
}

VOID RunDriverHealthAction(CONTROL_INFO *Control, UINTN NodeIndex) {
  // Calling PostManager here also fills the pointer that ShowBox uses later.
  if (PostManager() == nullptr || gHealthProducer == nullptr) {
    return;
  }
  CONTROLLER_HEALTH_NODE *Node = gControllerHealthList;
  // Index 0 is the head of the list. An index past the end leaves Node null, and nothing happens.
  for (UINTN Index = 0; Node != nullptr && Index < NodeIndex; Index++) {
    Node = Node->Next;
  }
  if (Node == nullptr) {
    return;
  }
  EFI_DRIVER_HEALTH_HII_MESSAGE *Messages = nullptr;
  EFI_HII_HANDLE Form = nullptr;
  // Records that the status was already read in this call. A second ReadNodeHealth would set
  // Messages to null and lose the list from the first.
  BOOLEAN Read = FALSE;
  switch (Node->HealthStatus) {
    case EfiDriverHealthStatusHealthy:
    case EfiDriverHealthStatusFailed:
      // The state may have changed since the list was made, so it is read again. If a node stored
      // as healthy now requires configuration, the code falls through and opens the form at once.
      // Any other new state only shows its messages here and is acted on at the next choice.
      if (EFI_ERROR(ReadNodeHealth(Node, &Messages, &Form))) {
        return;
      }
      Read = TRUE;
      if (Node->HealthStatus != EfiDriverHealthStatusConfigurationRequired) {
        ShowDriverHealthMessages(Messages);
        break;
      }
      [[fallthrough]];
    case EfiDriverHealthStatusConfigurationRequired:
      if (!Read && EFI_ERROR(ReadNodeHealth(Node, &Messages, &Form))) {
        return;
      }
      if (Form != nullptr) {
        // The messages come before the page change, so they are read while the old page is still
        // current.
        ShowDriverHealthMessages(Messages);
        OpenConfigurationForm(Control, Form);
      }
      break;
    case EfiDriverHealthStatusRepairRequired:
      // A failed repair leaves the stored status as it was, so choosing the line again tries once
      // more. The last argument is the progress callback, and none is used.
      if (EFI_ERROR(gHealthProducer->Repair(gHealthProducer, Node->ControllerHandle, Node->ChildHandle, nullptr))) {
        return;
      }
      // Reading again stores the state after the repair, so the next choice of this line follows
      // the new state.
      if (!EFI_ERROR(ReadNodeHealth(Node, &Messages, &Form))) {
        ShowDriverHealthMessages(Messages);
      }
      break;
    case EfiDriverHealthStatusReconnectRequired:
      // Only choice 0 goes on. The connect that follows is recursive, so the controller's children
      // are connected again too.
      if (ShowBox(DRIVER_HEALTH_RECONNECT_STRING_ID, DRIVER_HEALTH_BOX_OK_CANCEL) == 0) {
        (VOID) gBS->DisconnectController(Node->ControllerHandle, nullptr, nullptr);  // Connected again below.
        (VOID) gBS->ConnectController(Node->ControllerHandle, nullptr, nullptr, TRUE);  // No driver may want it.
      }
      break;
    case EfiDriverHealthStatusRebootRequired:
      if (ShowBox(DRIVER_HEALTH_REBOOT_STRING_ID, DRIVER_HEALTH_BOX_OK_CANCEL) == 0) {
        // Repairs still pending on other nodes are tried before the reset. They are picked by
        // stored status, without asking the producer again.
        for (CONTROLLER_HEALTH_NODE *Each = gControllerHealthList; Each != nullptr; Each = Each->Next) {
          if (Each->HealthStatus == EfiDriverHealthStatusRepairRequired) {
            (VOID) gHealthProducer->Repair(gHealthProducer, Each->ControllerHandle, Each->ChildHandle,
                                           nullptr);  // The reboot follows either way.
          }
        }
        // Node points into this list, so it must not be used after this call.
        FreeHealthList();
        gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
      }
      break;
    default:
      break;
  }
  // Messages is still null on paths that read none. The early returns above hold no list either,
  // because ReadNodeHealth clears it when it fails.
  FreePoolAndClear(&Messages);
}

EFI_STATUS CheckBootDeviceHealth(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // LocateDevicePath moves the pointer it is given, so it works on a local one and the caller's
  // stays in place.
  auto *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
  EFI_HANDLE Controller = nullptr;
  // Finds the handle whose device path matches the longest leading part, so a path to a file on a
  // partition leads to the partition's handle.
  EFI_STATUS Status = gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Controller);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!IsManagedByHealthProducer(Controller)) {
    return EFI_UNSUPPORTED;
  }
  VOID *Interface = nullptr;
  Status = gBS->HandleProtocol(Controller, &gEfiDriverHealthProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Health = static_cast<EFI_DRIVER_HEALTH_PROTOCOL *>(Interface);
  EFI_DRIVER_HEALTH_STATUS State = EfiDriverHealthStatusHealthy;
  Status = Health->GetHealthStatus(Health, Controller, nullptr, &State, nullptr, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Browser = nullptr;
  // Only the presence of the protocol matters; Browser is not used afterwards. The test comes
  // before the state is looked at, so a missing browser fails the check for a healthy device too.
  Status = gBS->LocateProtocol(&kFormBrowser2Guid, nullptr, &Browser);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Repair is called only in the repair-required state; other states go straight to the second
  // read.
  if (State == EfiDriverHealthStatusRepairRequired &&
      EFI_ERROR(Health->Repair(Health, Controller, nullptr, nullptr))) {
    return EFI_UNSUPPORTED;
  }
  // The second read decides. A device that goes from repair required to healthy gives EFI_SUCCESS,
  // while one that now wants a reboot gives EFI_UNSUPPORTED. An error here also becomes
  // EFI_UNSUPPORTED, whereas the first read returns its own error.
  Status = Health->GetHealthStatus(Health, Controller, nullptr, &State, nullptr, nullptr);
  return (!EFI_ERROR(Status) && State == EfiDriverHealthStatusHealthy) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// With gPostManager cleared, the next action looks up the protocol anew. The count variable is not
// touched and keeps the value of the last refresh.
VOID ResetDriverHealthState(VOID) {
  FreeHealthList();
  gHealthProducerHandle = nullptr;
  gHealthProducer = nullptr;
  gPostManager = nullptr;
}
