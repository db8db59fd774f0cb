// The legacy device order: LegacyDevOrder kept in step with the legacy BIOS's BBS table and with
// BootOrder at every load, the device lists of the legacy options, the BBS boot priorities set
// before a legacy boot, and the edits of the legacy device-order page on the cached order.
#include "boot/options/BootOptions.h"
#include "boot/launch/BootLaunch.h"

#include "engine/HiiStrings.h"
#include "engine/cache/VariableCache.h"
#include "engine/cache/VariableRules.h"
#include "engine/ifr/IfrAccessors.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/PrintLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/VariableLib.h"
#include "platform/Protocol/BlockIo.h"

// Keeps the stored groups of legacy devices, the boot options and the BBS table of the legacy BIOS
// in step. The synchronisation matches groups to the legacy options in BootOrder, rewrites them in
// that order and gives the matched options a device list and a LegacyGroupOffset. That offset is
// the link used afterwards: the priority functions find the group in the stored variable by it,
// and the device-order page finds it in the cached copy. The synchronisation therefore has to come
// first, and code that moves groups must update the offsets.
EFI_GUID gLegacyDevOrderVariableGuid = LEGACY_DEV_ORDER_VARIABLE_GUID;
EFI_LEGACY_BIOS_PROTOCOL *gLegacyBios = nullptr;

namespace {

// The head of a group record: the BBS device type and the length (which counts itself and the
// entries, not the type).
constexpr UINTN kRecordHeadSize = 6;
// A stored entry above this value (high byte 0xFF) is a disabled device.
constexpr UINT16 kLastEnabledEntry = 0xFEFF;
// The type a consumed record gets in the working copy of the synchronisation.
constexpr UINT32 kConsumedType = 255;

UINT16 ReadWord(const UINT8 *At) {
  UINT16 Value = 0;
  CopyMem(&Value, At, sizeof(Value));
  return Value;
}
VOID WriteWord(UINT8 *At, UINT16 Value) { CopyMem(At, &Value, sizeof(Value)); }
UINT32 ReadDword(const UINT8 *At) {
  UINT32 Value = 0;
  CopyMem(&Value, At, sizeof(Value));
  return Value;
}

// One group record of a LegacyDevOrder buffer, checked against the bytes that remain.
struct GROUP_RECORD {
  UINT32 Type;
  // Covers itself and the entries but not the four type bytes: three entries give 8, and the
  // record takes 8 + 4 = 12 bytes. Walks over a buffer therefore advance by Length + 4.
  UINTN Length;   // As stored.
  UINTN Entries;  // (Length - 2) / 2.
  // Leads into the buffer that was read, so writing an entry changes that buffer, and the record
  // is void once it is freed.
  UINT8 *Data;    // The record's first byte.
};

/**
  Reads the record at Offset. FALSE when the head does not fit, when the length is 0 or not below
  the size of the whole buffer, or when the record runs past the buffer's end.
**/
BOOLEAN ReadGroupRecord(UINT8 *Buffer, UINTN Size, UINTN Offset, GROUP_RECORD *Record) {
  // Offset is compared with Size first so that the unsigned subtraction cannot wrap.
  if (Buffer == nullptr || Offset > Size || Size - Offset < kRecordHeadSize) {
    return FALSE;
  }
  UINTN Length = ReadWord(Buffer + Offset + 4);
  // In a buffer of 12 bytes, a record at offset 0 may have a length of 8 at most, as 8 + 4 fills
  // the buffer.
  if (Length == 0 || Length >= Size || Length > Size - Offset - 4) {
    return FALSE;
  }
  Record->Type = ReadDword(Buffer + Offset);
  Record->Length = Length;
  Record->Entries = Length >= 2 ? (Length - 2) / 2 : 0;
  Record->Data = Buffer + Offset;
  return TRUE;
}

UINT16 RecordEntry(const GROUP_RECORD &Record, UINTN Index) { return ReadWord(Record.Data + kRecordHeadSize + 2 * Index); }
VOID SetRecordEntry(const GROUP_RECORD &Record, UINTN Index, UINT16 Value) {
  WriteWord(Record.Data + kRecordHeadSize + 2 * Index, Value);
}

// The BBS table of the legacy BIOS (and its hard-disk information).
struct BBS_VIEW {
  UINT16 HddCount;
  HDD_INFO *Hdd;
  UINT16 Count;
  BBS_TABLE *Table;
};

// Table is the pointer handed out by the protocol, so priorities written through the view go
// straight into that table. Callers give the view up when the status is an error.
EFI_STATUS GetBbsView(BBS_VIEW *View) {
  SetMem(View, sizeof(*View), 0);
  EFI_STATUS Status = LocateLegacyBios();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gLegacyBios->GetBbsInfo(gLegacyBios, &View->HddCount, &View->Hdd, &View->Count, &View->Table);
  // With no table the count becomes 0, so index checks against Count refuse a read through the
  // null pointer.
  if (!EFI_ERROR(Status) && (View->Table == nullptr)) {
    View->Count = 0;
  }
  return Status;
}

// Two 32-bit fields carry one 64-bit handle: IBV2 0x1 and IBV1 0x80 give 0x100000080.
EFI_HANDLE BbsHandle(const BBS_TABLE &Entry) {
  return reinterpret_cast<EFI_HANDLE>(static_cast<UINTN>((static_cast<UINT64>(Entry.IBV2) << 32) | Entry.IBV1));
}

// The BBS device type of a legacy option's first node (0xFFFF when the node is too short).
UINT16 OptionBbsType(const BOOT_OPTION *Option) {
  const UINT8 *Node = reinterpret_cast<const UINT8 *>(Option->FilePathList);
  if (Node == nullptr || DevicePathNodeLength(Node) < 8) {
    return 0xFFFF;
  }
  return ReadWord(Node + 4);
}

BOOLEAN SameDevicePath(const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Second) {
  if (First == nullptr || Second == nullptr) {
    return First == Second ? TRUE : FALSE;
  }
  UINTN Size = GetDevicePathSize(First);
  return (Size != 0 && Size == GetDevicePathSize(Second) && CompareMem(First, Second, Size) == 0) ? TRUE : FALSE;
}

// The type names of the BBS device types, by string id with the built-in English text.
struct TYPE_NAME {
  UINT32 Type;
  EFI_STRING_ID Id;
  const CHAR16 *Text;
};
constexpr TYPE_NAME kTypeNames[] = {
    {BBS_FLOPPY, 8, u"FDD"},     {BBS_HARDDISK, 9, u"HDD"},
    {BBS_CDROM, 10, u"CD/DVD ROM"}, {BBS_USB, 84, u"USB"},
    {BBS_EMBED_NETWORK, 11, u"Embedded Network"}, {BBS_BEV_DEVICE, 12, u"BEV"},
};

// The device path of a BBS device: its handle's, else (not CD/DVD) the Block I/O device whose
// controller node names the BBS bus, device, function and drive number.
EFI_DEVICE_PATH_PROTOCOL *BbsDevicePath(const BBS_TABLE &Entry) {
  EFI_HANDLE Handle = BbsHandle(Entry);
  EFI_DEVICE_PATH_PROTOCOL *Path = Handle != nullptr ? DevicePathFromHandle(Handle) : nullptr;
  if (Path != nullptr || Entry.DeviceType == BBS_CDROM) {
    return Path;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, nullptr, &Count, &Handles))) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Count && Path == nullptr; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *Candidate = DevicePathFromHandle(Handles[Index]);
    ForEachDevicePathNode(Candidate, 0, [&](const UINT8 *Node, UINTN Length) -> BOOLEAN {
      // The drive number takes eight bytes from offset 7, which is why 15 bytes are needed.
      if (DevicePathType(Node) == 5 && DevicePathSubType(Node) == 9 && Length >= 15) {
        UINT64 Drive = 0;
        CopyMem(&Drive, Node + 7, sizeof(Drive));
        if (Node[4] == static_cast<UINT8>(Entry.Bus) && Node[5] == static_cast<UINT8>(Entry.Device) &&
            Node[6] == static_cast<UINT8>(Entry.Function) && Drive == Entry.AssignedDriveNumber) {
          Path = Candidate;
          // Ends the node walk; the handle loop then stops because Path is set. The path belongs
          // to its handle, so callers must not free it.
          return FALSE;
        }
      }
      return TRUE;
    });
  }
  FreePoolAndClear(&Handles);
  return Path;
}

// The display name of one BBS device (at most 50 characters), written into Name.
VOID NameBbsDevice(const BBS_VIEW &Bbs, UINT16 Index, CHAR16 *Name) {
  // Index must be below Bbs.Count, which FillOptionDevices checks, and Name must hold 51
  // characters. The description from the BBS table is preferred; without one, the name is made
  // from the device path and the BBS type.
  const BBS_TABLE &Entry = Bbs.Table[Index];
  Name[0] = 0;
  // A real-mode address, segment times 16 plus offset: F000:1234 becomes 0xF1234. Zero means that
  // there is no description.
  UINTN Address = static_cast<UINTN>(Entry.DescStringSegment) * 16 + Entry.DescStringOffset;
  if (Address != 0) {
    const CHAR8 *Description = reinterpret_cast<const CHAR8 *>(Address);
    UINTN Length = AsciiStrnLenS(Description, 51);
    if (Length > 50) {
      Length = 50;
    }
    for (UINTN At = 0; At < Length; At++) {
      // The unsigned cast keeps a character such as 0xE9 from being sign-extended to 0xFFE9.
      Name[At] = static_cast<UINT8>(Description[At]);
    }
    Name[Length] = 0;
  } else {
    CHAR16 *Device = GetDeviceTypeName(BbsHandle(Entry), Index, Bbs.Hdd, Bbs.HddCount);
    CHAR16 *Type = nullptr;
    for (const TYPE_NAME &Known : kTypeNames) {
      if (Known.Type == Entry.DeviceType) {
        Type = GetDriverStringOr(Known.Id, Known.Text);
      }
    }
    FormatString(Name, 51, u"%s %s", Device != nullptr ? Device : u"Unknown", Type != nullptr ? Type : u"Unknown");
    FreePoolAndClear(&Device);
    FreePoolAndClear(&Type);
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = BbsDevicePath(Entry);
  if (Path != nullptr) {
    CHAR16 *Suffix = GetDeviceSizeSuffix(Path, GetDevicePathSize(Path));
    if (Suffix != nullptr) {
      CHAR16 Joined[51];
      (void)TrimTrailingBlanks(Name);
      // Name is an argument here and cannot be the target as well, hence Joined. The copy back
      // moves the whole array, so Name needs its full 51 characters even for a short text.
      FormatString(Joined, 50, u"%s %s ", Name, Suffix);
      CopyMem(Name, Joined, sizeof(Joined));
      FreePoolAndClear(&Suffix);
    }
  }
}

/**
  Fixes the entries of a copied group and creates the option's device list from them: disabled
  devices come back when the group is the embedded network's or DisabledDevs does not list them,
  disabled entries move behind enabled ones, and each device gets its name.
**/
BOOLEAN FillOptionDevices(BOOT_OPTION *Option, const GROUP_RECORD &Copy, const BBS_VIEW &Bbs) {
  // First pass: a stored 0xFF03 becomes 3 when device 3 may be used again.
  for (UINTN Index = 0; Index < Copy.Entries; Index++) {
    UINT16 Entry = RecordEntry(Copy, Index);
    UINT16 Device = Entry & 0xFF;
    if (Entry > kLastEnabledEntry &&
        (Copy.Type == BBS_EMBED_NETWORK || (Device < Bbs.Count && !IsDeviceInDisabledDevs(&Bbs.Table[Device])))) {
      SetRecordEntry(Copy, Index, Device);
    }
  }
  // Second pass: a disabled entry swaps with the next enabled one. FF01, 2, 3 turns into 2, FF01,
  // 3 and then 2, 3, FF01. Enabled devices keep their order, while disabled ones may change
  // theirs.
  for (UINTN Index = 0; Index < Copy.Entries; Index++) {
    if (RecordEntry(Copy, Index) <= kLastEnabledEntry) {
      continue;
    }
    for (UINTN Later = Index + 1; Later < Copy.Entries; Later++) {
      UINT16 Other = RecordEntry(Copy, Later);
      if (Other <= kLastEnabledEntry) {
        SetRecordEntry(Copy, Later, RecordEntry(Copy, Index));
        SetRecordEntry(Copy, Index, Other);
        break;
      }
    }
  }
  // The count is cleared together with the old list, so a failed allocation leaves an empty list
  // and not a stale one.
  FreePoolAndClear(&Option->LegacyDevices);
  Option->LegacyDeviceCount = 0;
  LEGACY_DEVICE_ENTRY *Devices =
      static_cast<LEGACY_DEVICE_ENTRY *>(AllocateZeroPool(Copy.Entries * sizeof(LEGACY_DEVICE_ENTRY)));
  if (Devices == nullptr) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < Copy.Entries; Index++) {
    // The mask strips the disabled mark, so disabled devices are listed and named too.
    UINT16 Device = RecordEntry(Copy, Index) & 0xFF;
    Devices[Index].BbsIndex = Device;
    if (Device < Bbs.Count) {
      NameBbsDevice(Bbs, Device, Devices[Index].Name);
    } else {
      // A device index the table does not have: it is named, never read.
      FormatString(Devices[Index].Name, 51, u"Unknown");
    }
  }
  Option->LegacyDevices = Devices;
  Option->LegacyDeviceCount = static_cast<UINT16>(Copy.Entries);
  return TRUE;
}

// Publishes the number of matched groups in LegacyDev and zero in LegacyGroup. Neither gets the
// non-volatile attribute, so they do not outlast a reset.
VOID WriteLegacyCounts(UINT16 Groups) {
  UINT16 Zero = 0;
  (void)gRT->SetVariable(const_cast<CHAR16 *>(u"LegacyDev"), &gLegacyDevOrderVariableGuid,
                         EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Groups), &Groups);
  (void)gRT->SetVariable(const_cast<CHAR16 *>(u"LegacyGroup"), &gLegacyDevOrderVariableGuid,
                         EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Zero), &Zero);
}

VOID *ReadStored(const CHAR16 *Name, const EFI_GUID *Guid, UINTN *Size, UINT32 *Attributes = nullptr) {
  *Size = 0;
  return GetVariableAlloc(Name, Guid, Attributes, Size);
}

// Sets every BBS priority that is not do-not-boot, lowest or ignore to unprioritized.
VOID ResetBbsPriorities(const BBS_VIEW &Bbs) {
  for (UINTN Index = 0; Index < Bbs.Count; Index++) {
    UINT16 Priority = Bbs.Table[Index].BootPriority;
    if (Priority != BBS_DO_NOT_BOOT_FROM && Priority != BBS_LOWEST_PRIORITY && Priority != BBS_IGNORE_ENTRY) {
      Bbs.Table[Index].BootPriority = BBS_UNPRIORITIZED_ENTRY;
    }
  }
}

// Devices of an option that its group no longer lists are not booted.
VOID ExcludeMissingDevices(const BBS_VIEW &Bbs, const BOOT_OPTION *Option, const GROUP_RECORD &Record, UINTN Listed) {
  for (UINTN Device = 0; Option->LegacyDevices != nullptr && Device < Option->LegacyDeviceCount; Device++) {
    UINT16 BbsIndex = Option->LegacyDevices[Device].BbsIndex;
    // A disabled entry (high byte set) does not list its device.
    BOOLEAN Found = FALSE;
    for (UINTN Index = 0; Index < Listed && !Found; Index++) {
      Found = RecordEntry(Record, Index) == BbsIndex ? TRUE : FALSE;
    }
    // The index may lie outside the present table, because the option's list also holds devices
    // that the table does not have.
    if (!Found && BbsIndex < Bbs.Count) {
      Bbs.Table[BbsIndex].BootPriority = BBS_DO_NOT_BOOT_FROM;
    }
  }
}

}  // namespace

// Looks the protocol up once and keeps the pointer. A failure is not remembered, so a later call
// searches again. A null interface is turned into EFI_NOT_FOUND, so success means that gLegacyBios
// is set.
EFI_STATUS LocateLegacyBios(VOID) {
  if (gLegacyBios != nullptr) {
    return EFI_SUCCESS;
  }
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, &Interface);
  if (!EFI_ERROR(Status) && Interface != nullptr) {
    gLegacyBios = static_cast<EFI_LEGACY_BIOS_PROTOCOL *>(Interface);
    return EFI_SUCCESS;
  }
  return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
}

// Compares the device's path with the paths packed one after another in DisabledDevs. A device
// without a path counts as listed, which keeps its entry disabled in FillOptionDevices; without
// the variable, nothing is listed.
BOOLEAN IsDeviceInDisabledDevs(const BBS_TABLE *Entry) {
  EFI_HANDLE Handle = BbsHandle(*Entry);
  EFI_DEVICE_PATH_PROTOCOL *Path = Handle != nullptr ? DevicePathFromHandle(Handle) : nullptr;
  UINTN PathSize = GetDevicePathSize(Path);
  if (Path == nullptr || PathSize == 0) {
    return TRUE;
  }
  UINTN Size = 0;
  UINT8 *Stored = static_cast<UINT8 *>(ReadStored(u"DisabledDevs", &gBootManagerVariableGuid, &Size));
  if (Stored == nullptr) {
    return FALSE;
  }
  BOOLEAN Listed = FALSE;
  for (UINTN Offset = 0; Offset < Size && !Listed;) {
    UINTN Length = GetDevicePathSize(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Stored + Offset), Size - Offset);
    if (Length == 0) {
      break;  // A damaged list ends here.
    }
    Listed = (Length == PathSize && CompareMem(Stored + Offset, Path, PathSize) == 0) ? TRUE : FALSE;
    Offset += Length;
  }
  FreePoolAndClear(&Stored);
  return Listed;
}

// Decides whether a group whose first device is Device belongs to the option, using the stored
// Boot#### variable. An option with a single device path accepts the group whatever the device is;
// with more than one, the second path is held against the device's own. An unreadable option
// matches nothing.
BOOLEAN LegacyOptionMatchesDevice(const BOOT_OPTION *Option, UINT32 GroupType, EFI_HANDLE Device) {
  CHAR16 Name[9];
  FormatString(Name, 9, u"Boot%04X", Option->Number);
  UINTN Size = 0;
  VOID *Data = ReadStored(Name, &gEfiGlobalVariableGuid, &Size);
  LOAD_OPTION_VIEW View;
  BOOLEAN Matches = FALSE;
  if (Data == nullptr || EFI_ERROR(ParseLoadOption(Data, Size, &View))) {
    FreePoolAndClear(&Data);
    return FALSE;
  }
  UINTN FirstSize = GetDevicePathSize(View.FilePathList, View.FilePathListLength);
  if (View.FilePathListLength == FirstSize) {
    Matches = TRUE;
  } else {
    const EFI_DEVICE_PATH_PROTOCOL *Second =
        reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(View.FilePathList) + FirstSize);
    EFI_DEVICE_PATH_PROTOCOL *Own = Device != nullptr ? DevicePathFromHandle(Device) : nullptr;
    if (Own == nullptr) {
      Matches = FALSE;
    } else if (SameDevicePath(Second, Own)) {
      Matches = TRUE;
    } else {
      UINT8 First = reinterpret_cast<const UINT8 *>(Own)[0];
      Matches = (First == GroupType || First == OptionBbsType(Option)) ? TRUE : FALSE;
    }
  }
  FreePoolAndClear(&Data);
  return Matches;
}

// Walks BootOrder and gathers, in that order, the groups that belong to its legacy options, then
// writes both variables back without the leftovers. Without a legacy BIOS it returns before
// touching a variable.
VOID SyncLegacyDevOrder(VOID) {
  BBS_VIEW Bbs;
  if (EFI_ERROR(GetBbsView(&Bbs))) {
    return;
  }
  UINTN OrderSize = 0;
  UINTN LegacySize = 0;
  UINT32 LegacyAttributes = 0;
  UINT8 *Legacy = static_cast<UINT8 *>(ReadStored(u"LegacyDevOrder", &gLegacyDevOrderVariableGuid, &LegacySize,
                                                  &LegacyAttributes));
  UINT8 *Order = static_cast<UINT8 *>(ReadStored(u"BootOrder", &gEfiGlobalVariableGuid, &OrderSize));
  // Declared ahead of the first goto, because C++ forbids a jump past an initialised variable into
  // its scope.
  UINT8 *NewOrder = nullptr;
  UINT8 *NewLegacy = nullptr;
  UINT16 Groups = 0;
  UINTN Kept = 0;
  UINTN Used = 0;
  BOOLEAN Invalid = FALSE;
  if (Legacy == nullptr || Order == nullptr || LegacySize == 0) {
    goto Counts;
  }
  NewOrder = static_cast<UINT8 *>(AllocateZeroPool(OrderSize + 2));
  NewLegacy = static_cast<UINT8 *>(AllocateZeroPool(LegacySize));
  if (NewOrder == nullptr || NewLegacy == nullptr) {
    goto Done;
  }
  for (UINTN Position = 0; Position * 2 + 2 <= OrderSize && !Invalid; Position++) {
    UINT16 Number = ReadWord(Order + Position * 2);
    BOOT_OPTION *Option = FindBootOption(Number);
    // A number whose option is not loaded is dropped from the new order as well.
    if (Option == nullptr) {
      continue;
    }
    if (!IsLegacyBootOption(Option)) {
      WriteWord(NewOrder + Kept++ * 2, Number);
      continue;
    }
    UINT16 OptionType = OptionBbsType(Option);
    GROUP_RECORD Record;
    BOOLEAN Found = FALSE;
    for (UINTN Offset = 0; Offset < LegacySize; Offset += Record.Length + 4) {
      if (!ReadGroupRecord(Legacy, LegacySize, Offset, &Record)) {
        Invalid = TRUE;
        break;
      }
      if (Record.Entries == 0 || Record.Type != OptionType) {
        continue;
      }
      // The first device stands for the whole group, with its disabled mark masked off.
      UINT16 First = RecordEntry(Record, 0) & 0xFF;
      EFI_HANDLE Handle = First < Bbs.Count ? BbsHandle(Bbs.Table[First]) : nullptr;
      if (LegacyOptionMatchesDevice(Option, Record.Type, Handle)) {
        Found = TRUE;
        break;
      }
    }
    if (Invalid || !Found) {
      continue;  // An option without a group leaves BootOrder.
    }
    UINTN CopySize = Record.Length + 4;
    if (Used + CopySize > LegacySize) {
      Invalid = TRUE;
      break;
    }
    CopyMem(NewLegacy + Used, Record.Data, CopySize);
    // Marking the record as consumed keeps a second option of the same type from taking it. The
    // two words replace the four type bytes, while the length stays so that later walks can step
    // over the record.
    WriteWord(Record.Data, kConsumedType);
    WriteWord(Record.Data + 2, 0);
    // Same shape, but Data leads to the copy, so the re-enabling and sorting happen in the buffer
    // that is written back.
    GROUP_RECORD Copy = Record;
    Copy.Data = NewLegacy + Used;
    // The offset refers to the new variable, not to the one that was read.
    Option->LegacyGroupOffset = Used;
    (void)FillOptionDevices(Option, Copy, Bbs);
    Used += CopySize;
    Groups++;
    WriteWord(NewOrder + Kept++ * 2, Number);
  }
  if (Invalid) {
    goto Done;  // A damaged stored order is not rewritten.
  }
  (void)gRT->SetVariable(const_cast<CHAR16 *>(u"LegacyDevOrder"), &gLegacyDevOrderVariableGuid, LegacyAttributes, Used,
                         NewLegacy);
  (void)gRT->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &gEfiGlobalVariableGuid, BOOT_VARIABLE_ATTRIBUTES,
                         Kept * 2, NewOrder);
Counts:
  WriteLegacyCounts(Groups);
Done:
  FreePoolAndClear(&Legacy);
  FreePoolAndClear(&Order);
  FreePoolAndClear(&NewOrder);
  FreePoolAndClear(&NewLegacy);
}

// Rearranges the groups in *Data to follow BootOrder, keeping buffer and size, and sets the
// options' group offsets to match. When BootOrder is missing, or an option or record cannot be
// resolved, it returns EFI_SUCCESS with the data as it was.
EFI_STATUS ReorderLegacyDevOrder(VOID **Data, UINTN Size) {
  if (Data == nullptr || *Data == nullptr || Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  BBS_VIEW Bbs;
  EFI_STATUS Status = GetBbsView(&Bbs);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN OrderSize = 0;
  UINT8 *Order = static_cast<UINT8 *>(ReadStored(u"BootOrder", &gEfiGlobalVariableGuid, &OrderSize));
  if (Order == nullptr || OrderSize < 2) {
    FreePoolAndClear(&Order);
    return EFI_SUCCESS;
  }
  UINT8 *Given = static_cast<UINT8 *>(*Data);
  UINT8 *Result = static_cast<UINT8 *>(AllocateZeroPool(Size));
  if (Result == nullptr) {
    FreePoolAndClear(&Order);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Used = 0;
  BOOLEAN Complete = TRUE;
  for (UINTN Position = 0; Position * 2 + 2 <= OrderSize && Complete; Position++) {
    BOOT_OPTION *Option = FindBootOption(ReadWord(Order + Position * 2));
    if (Option == nullptr) {
      Complete = FALSE;
      break;
    }
    if (!IsLegacyBootOption(Option) || Option->LegacyDevices == nullptr || Option->LegacyDeviceCount == 0) {
      continue;
    }
    // The option is recognised by the first device in its list. That device may have moved within
    // the group since, so the search below looks at the other entries too.
    UINT16 Wanted = Option->LegacyDevices[0].BbsIndex;
    GROUP_RECORD Record;
    for (UINTN Offset = 0; Offset < Size; Offset += Record.Length + 4) {
      if (!ReadGroupRecord(Given, Size, Offset, &Record)) {
        Complete = FALSE;
        break;
      }
      if (Record.Type != OptionBbsType(Option) || Record.Entries == 0) {
        continue;
      }
      BOOLEAN Lists = FALSE;
      for (UINTN Index = 0; Index < Record.Entries && !Lists; Index++) {
        Lists = (RecordEntry(Record, Index) & 0xFF) == Wanted ? TRUE : FALSE;
      }
      if (!Lists) {
        continue;
      }
      if (Used + Record.Length + 4 > Size) {
        Complete = FALSE;
        break;
      }
      CopyMem(Result + Used, Record.Data, Record.Length + 4);
      Option->LegacyGroupOffset = Used;
      Used += Record.Length + 4;
      break;
    }
  }
  FreePoolAndClear(&Order);
  if (!Complete) {
    FreePoolAndClear(&Result);
    return EFI_SUCCESS;
  }
  CopyMem(Given, Result, Size);
  UINTN StoredSize = 0;
  UINT8 *Stored = static_cast<UINT8 *>(ReadStored(u"LegacyDevOrder", &gLegacyDevOrderVariableGuid, &StoredSize));
  // The event is raised when the new order differs from the stored one over their common length;
  // an unreadable variable raises none.
  if (Stored != nullptr && CompareMem(Stored, Given, StoredSize < Size ? StoredSize : Size) != 0) {
    SignalProtocolNotify(&gLegacyDevOrderChangedGuid);
  }
  FreePoolAndClear(&Stored);
  FreePoolAndClear(&Result);
  return EFI_SUCCESS;
}

// Sub-types 5, 15 and 16 are USB, USB class and USB WWID nodes. The walk stops at the first of
// them, as the next node would overwrite the answer.
BOOLEAN IsUsbDevicePath(EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *Path = Handle != nullptr ? DevicePathFromHandle(Handle) : nullptr;
  BOOLEAN Usb = FALSE;
  ForEachDevicePathNode(Path, 0, [&](const UINT8 *Node, UINTN) -> BOOLEAN {
    UINT8 SubType = DevicePathSubType(Node);
    Usb = (DevicePathType(Node) == MESSAGING_DEVICE_PATH && (SubType == 5 || SubType == 15 || SubType == 16)) ? TRUE
                                                                                                           : FALSE;
    return Usb ? FALSE : TRUE;
  });
  return Usb;
}

// Combines two orders of equal size: the sequence of groups comes from the stored variable, the
// entries within them from Buffer. The result is a pool buffer for the caller to free; null means
// that nothing could be built.
VOID *RebuildLegacyDevOrder(const VOID *Buffer, UINTN Size) {
  BBS_VIEW Bbs;
  if (Buffer == nullptr || Size == 0 || EFI_ERROR(GetBbsView(&Bbs))) {
    return nullptr;
  }
  UINTN StoredSize = 0;
  UINT8 *Stored = static_cast<UINT8 *>(ReadStored(u"LegacyDevOrder", &gLegacyDevOrderVariableGuid, &StoredSize));
  if (Stored == nullptr || StoredSize != Size) {
    FreePoolAndClear(&Stored);
    return nullptr;
  }
  // Records are marked as consumed during the merge, so it works on a private copy of the caller's
  // const buffer.
  UINT8 *Given = static_cast<UINT8 *>(AllocateCopyPool(Size, Buffer));
  UINT8 *Result = static_cast<UINT8 *>(AllocateZeroPool(Size));
  if (Given == nullptr || Result == nullptr) {
    FreePoolAndClear(&Given);
    FreePoolAndClear(&Result);
    FreePoolAndClear(&Stored);
    return nullptr;
  }
  auto FirstHandle = [&](const GROUP_RECORD &Record) -> EFI_HANDLE {
    if (Record.Entries == 0) {
      return nullptr;
    }
    UINT16 Device = RecordEntry(Record, 0) & 0xFF;
    return Device < Bbs.Count ? BbsHandle(Bbs.Table[Device]) : nullptr;
  };
  UINTN Used = 0;
  BOOLEAN Failed = FALSE;
  GROUP_RECORD Own;
  for (UINTN Offset = 0; Offset < StoredSize && !Failed; Offset += Own.Length + 4) {
    if (!ReadGroupRecord(Stored, StoredSize, Offset, &Own)) {
      break;
    }
    GROUP_RECORD Record;
    for (UINTN At = 0; At < Size; At += Record.Length + 4) {
      if (!ReadGroupRecord(Given, Size, At, &Record)) {
        Failed = TRUE;
        break;
      }
      if (Record.Type != Own.Type) {
        continue;
      }
      // Hard disks may have two groups of the same type, one for USB and one for other disks. The
      // first devices of both records must agree on that before they are paired.
      if (Own.Type == BBS_HARDDISK && IsUsbDevicePath(FirstHandle(Own)) != IsUsbDevicePath(FirstHandle(Record))) {
        continue;
      }
      if (Used + Record.Length + 4 > Size) {
        Failed = TRUE;
        break;
      }
      CopyMem(Result + Used, Record.Data, Record.Length + 4);
      Used += Record.Length + 4;
      WriteWord(Record.Data, static_cast<UINT16>(kConsumedType));  // Taken once.
      WriteWord(Record.Data + 2, 0);
      break;
    }
  }
  FreePoolAndClear(&Given);
  if (Failed) {
    FreePoolAndClear(&Result);
    FreePoolAndClear(&Stored);
    return nullptr;
  }
  // Groups left without a partner show up as a shortfall in Used. The stored order is then
  // returned instead of a result with a gap.
  if (Used != Size) {
    FreePoolAndClear(&Result);
    return Stored;
  }
  FreePoolAndClear(&Stored);
  return Result;
}

namespace {

// The option's record in a LegacyDevOrder buffer read from NVRAM (the buffer is returned).
UINT8 *StoredRecordOf(const BOOT_OPTION *Option, UINTN *Size, GROUP_RECORD *Record) {
  // Record points into the returned buffer, so the caller frees the buffer after its last use of
  // the record.
  UINT8 *Stored = static_cast<UINT8 *>(ReadStored(u"LegacyDevOrder", &gLegacyDevOrderVariableGuid, Size));
  if (Stored == nullptr || Option->LegacyGroupOffset > *Size ||
      !ReadGroupRecord(Stored, *Size, static_cast<UINTN>(Option->LegacyGroupOffset), Record)) {
    FreePoolAndClear(&Stored);
    return nullptr;
  }
  return Stored;
}

}  // namespace

// Numbers the enabled devices of one group in stored order. Counter belongs to the caller and runs
// on across options: if the first group uses 0 and 1, the next one starts at 2.
VOID AssignGroupPriorities(BBS_TABLE *Table, UINTN TableCount, UINT16 *Counter, const BOOT_OPTION *Option) {
  BBS_VIEW Bbs = {0, nullptr, static_cast<UINT16>(TableCount), Table};
  UINTN Size = 0;
  GROUP_RECORD Record;
  UINT8 *Stored = StoredRecordOf(Option, &Size, &Record);
  if (Stored == nullptr) {
    return;
  }
  UINTN Listed = Option->LegacyDeviceCount < Record.Entries ? Option->LegacyDeviceCount : Record.Entries;
  ExcludeMissingDevices(Bbs, Option, Record, Listed);
  for (UINTN Index = 0; Index < Listed; Index++) {
    UINT16 Entry = RecordEntry(Record, Index);
    // A disabled entry has 0xFF in its high byte and so fails the test against 256. A device
    // already at priority 0 keeps it, and one marked do-not-boot stays excluded.
    if (Entry < 256 && Entry < TableCount && Table[Entry].BootPriority != 0 &&
        Table[Entry].BootPriority != BBS_DO_NOT_BOOT_FROM) {
      Table[Entry].BootPriority = (*Counter)++;
    }
  }
  FreePoolAndClear(&Stored);
}

// Prepares the BBS table for a legacy boot. Without a boot order, the group of Option is numbered;
// with one, the groups of the listed legacy options are numbered in turn and Option is not
// consulted.
EFI_STATUS SetLegacyBootPriorities(const BOOT_OPTION *Option, const UINT16 *BootOrder, UINTN BootOrderCount) {
  BBS_VIEW Bbs;
  EFI_STATUS Status = GetBbsView(&Bbs);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Has to precede the numbering: a 0 left from before would be kept by AssignGroupPriorities, and
  // two devices would share the first place.
  ResetBbsPriorities(Bbs);
  UINT16 Counter = 0;
  if (BootOrder == nullptr) {
    if (Option != nullptr && IsLegacyBootOption(Option)) {
      AssignGroupPriorities(Bbs.Table, Bbs.Count, &Counter, Option);
    }
    return EFI_SUCCESS;
  }
  UINTN OrderSize = 0;
  VOID *Stored = ReadStored(u"BootOrder", &gEfiGlobalVariableGuid, &OrderSize);
  FreePoolAndClear(&Stored);
  // The caller's order is read only as far as it goes: the rest of BootOrder from the option on.
  UINTN Count = OrderSize / 2 < BootOrderCount ? OrderSize / 2 : BootOrderCount;
  for (UINTN Index = 0; Index < Count; Index++) {
    BOOT_OPTION *Entry = FindBootOption(BootOrder[Index]);
    if (Entry != nullptr && IsLegacyBootOption(Entry)) {
      AssignGroupPriorities(Bbs.Table, Bbs.Count, &Counter, Entry);
    }
  }
  return EFI_SUCCESS;
}

// Numbers the devices of the legacy options in BootOrder, starting at First. Unlike
// AssignGroupPriorities it fills in unprioritized entries alone, so a number given before the call
// survives unless the device is missing from its stored group.
VOID AssignRemainingLegacyPriorities(UINT16 First) {
  BBS_VIEW Bbs;
  if (EFI_ERROR(GetBbsView(&Bbs))) {
    return;
  }
  UINTN OrderSize = 0;
  UINT8 *Order = static_cast<UINT8 *>(ReadStored(u"BootOrder", &gEfiGlobalVariableGuid, &OrderSize));
  UINT16 Next = First;
  for (UINTN Position = 0; Order != nullptr && Position * 2 + 2 <= OrderSize; Position++) {
    BOOT_OPTION *Option = FindBootOption(ReadWord(Order + Position * 2));
    if (Option == nullptr || !IsLegacyBootOption(Option)) {
      continue;
    }
    UINTN Size = 0;
    GROUP_RECORD Record;
    UINT8 *Stored = StoredRecordOf(Option, &Size, &Record);
    if (Stored == nullptr) {
      break;  // An invalid record stops the assignment.
    }
    ExcludeMissingDevices(Bbs, Option, Record, Record.Entries);
    for (UINTN Index = 0; Index < Record.Entries; Index++) {
      UINT16 Entry = RecordEntry(Record, Index);
      if (Entry < 256 && Entry < Bbs.Count && Bbs.Table[Entry].BootPriority == BBS_UNPRIORITIZED_ENTRY) {
        Bbs.Table[Entry].BootPriority = Next++;
      }
    }
    FreePoolAndClear(&Stored);
  }
  FreePoolAndClear(&Order);
}

// Puts one device ahead of the others. The order of steps matters: the reset would erase the 0 if
// it came later, and the numbering would give the chosen device another place if it came earlier.
// A Device outside the option's list gets no 0, but the rest are still numbered from 1.
EFI_STATUS SetLegacyDeviceFirst(const BOOT_OPTION *Option, UINTN Device) {
  BBS_VIEW Bbs;
  EFI_STATUS Status = GetBbsView(&Bbs);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ResetBbsPriorities(Bbs);
  if (Option != nullptr && Option->LegacyDevices != nullptr && Device < Option->LegacyDeviceCount &&
      Option->LegacyDevices[Device].BbsIndex < Bbs.Count) {
    Bbs.Table[Option->LegacyDevices[Device].BbsIndex].BootPriority = 0;
  }
  AssignRemainingLegacyPriorities(1);
  return Status;
}

// Number counts visible legacy options from 0. When there are too few, gCurrentBootOption keeps
// its old value. The functions that step through and edit the order work on the group of that
// option.
VOID SelectLegacyGroupOption(UINTN Number) {
  UINTN Seen = 0;
  for (UINTN Index = 0; Index < gBootOptionCount; Index++) {
    BOOT_OPTION *Option = &gBootOptions[Index];
    if (!IsLegacyBootOption(Option) || (Option->Attributes & BOOT_OPTION_HIDDEN) != 0) {
      continue;
    }
    if (Seen++ == Number) {
      gCurrentBootOption = Option;
      return;
    }
  }
}

// Names the group by the device that is first in the cached order, so an edit shows before it is
// stored. The text is a literal or belongs to the option: the caller must not free it, nor keep it
// after the option's names or devices are replaced.
const CHAR16 *GetLegacyGroupName(const BOOT_OPTION *Option) {
  if (Option == nullptr) {
    return nullptr;
  }
  UINTN Size = 0;
  UINT8 *Cached = static_cast<UINT8 *>(GetVariableFromCache(VARIABLE_INDEX_LEGACY_DEV_ORDER, &Size));
  GROUP_RECORD Record;
  const CHAR16 *Name = nullptr;
  if (Cached != nullptr && Option->LegacyGroupOffset <= Size &&
      ReadGroupRecord(Cached, Size, static_cast<UINTN>(Option->LegacyGroupOffset), &Record) && Record.Entries != 0) {
    UINT16 First = RecordEntry(Record, 0);
    if (First == gBootDisabledMarker) {
      Name = u"Disabled in BBS Order";
    } else {
      Name = Option->Name;
      for (UINTN Device = 0; Option->LegacyDevices != nullptr && Device < Option->LegacyDeviceCount; Device++) {
        if (Option->LegacyDevices[Device].BbsIndex == First) {
          Name = Option->LegacyDevices[Device].Name;
          break;
        }
      }
    }
  }
  FreePoolAndClear(&Cached);
  return Name;
}

// Finds the neighbour of the entry that the control edits, within the current option's group. At
// the ends of the enabled entries the entry's own value is returned, and a disabled entry yields
// the marker.
EFI_STATUS GetAdjacentLegacyDevice(const CONTROL_INFO *Control, BOOLEAN Previous, UINT16 *Value) {
  if (Control == nullptr || Value == nullptr || gCurrentBootOption == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN ControlOffset = GetQuestionVarOffset(Control->Opcode);
  UINTN Size = 0;
  UINT8 *Cached = static_cast<UINT8 *>(GetVariableFromCache(VARIABLE_INDEX_LEGACY_DEV_ORDER, &Size));
  GROUP_RECORD Record;
  UINTN Group = static_cast<UINTN>(gCurrentBootOption->LegacyGroupOffset);
  if (Cached == nullptr || Group > Size || !ReadGroupRecord(Cached, Size, Group, &Record) || Record.Entries == 0 ||
      ControlOffset < Group + kRecordHeadSize) {
    FreePoolAndClear(&Cached);
    return EFI_NOT_FOUND;
  }
  // With the group at 12 and the control at 22, the index is (22 - 12 - 6) / 2 = 2, the third
  // entry.
  UINTN Index = (ControlOffset - Group - kRecordHeadSize) / 2;
  if (Index >= Record.Entries) {
    FreePoolAndClear(&Cached);
    return EFI_NOT_FOUND;
  }
  UINT16 Entry = RecordEntry(Record, Index);
  if (Entry == gBootDisabledMarker) {
    *Value = Entry;
  } else if (Previous) {
    *Value = Index > 0 ? RecordEntry(Record, Index - 1) : RecordEntry(Record, 0);
  } else if (Index + 1 < Record.Entries && RecordEntry(Record, Index + 1) != gBootDisabledMarker) {
    *Value = RecordEntry(Record, Index + 1);
  } else {
    *Value = Entry;
  }
  FreePoolAndClear(&Cached);
  return EFI_SUCCESS;
}

// Applies one choice from the page to a copy of the cached order. As one edit can shift several
// entries, success widens Offset and Width to the whole variable and hands the copy to the caller.
// On failure the outputs stay untouched.
EFI_STATUS UpdateLegacyDevOrderEntry(const VOID *Value, UINTN *Offset, UINTN *Width, VOID **NewBuffer) {
  if (Value == nullptr || Offset == nullptr || Width == nullptr || NewBuffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gCurrentBootOption == nullptr) {
    return EFI_UNSUPPORTED;  // No legacy group is being edited: the caller stores its own value.
  }
  UINTN Size = 0;
  UINT8 *Copy = static_cast<UINT8 *>(GetVariableFromCache(VARIABLE_INDEX_LEGACY_DEV_ORDER, &Size));
  GROUP_RECORD Record;
  UINTN Group = static_cast<UINTN>(gCurrentBootOption->LegacyGroupOffset);
  if (Copy == nullptr || Group > Size || !ReadGroupRecord(Copy, Size, Group, &Record) ||
      *Offset < Group + kRecordHeadSize || (*Offset - Group - kRecordHeadSize) / 2 >= Record.Entries) {
    FreePoolAndClear(&Copy);
    return EFI_UNSUPPORTED;
  }
  UINT16 New = ReadWord(static_cast<const UINT8 *>(Value));
  UINTN Count = Record.Entries;
  UINTN At = (*Offset - Group - kRecordHeadSize) / 2;
  UINT16 Old = RecordEntry(Record, At);
  UINTN Found = Count;
  // Searched before entries move; a result of Count means that the new device is not listed yet.
  for (UINTN Index = 0; Index < Count; Index++) {
    if (RecordEntry(Record, Index) == New) {
      Found = Index;
      break;
    }
  }
  if (New == Old) {
    // Nothing changes.
  } else if (New == gBootDisabledMarker) {
    // Disabling closes the gap and puts the marker last: 1, 2, 3, 4 with the second entry disabled
    // becomes 1, 3, 4, marker.
    for (UINTN Index = At; Index + 1 < Count; Index++) {
      SetRecordEntry(Record, Index, RecordEntry(Record, Index + 1));
    }
    SetRecordEntry(Record, Count - 1, gBootDisabledMarker);
  } else if (Old == gBootDisabledMarker) {
    // A device that is already listed moves behind the other enabled ones: 1, 2, 3, marker with 1
    // chosen in the last slot becomes 2, 3, 1, marker.
    if (Found < Count) {
      UINTN Index = Found;
      while (Index + 1 < Count && RecordEntry(Record, Index + 1) != gBootDisabledMarker) {
        SetRecordEntry(Record, Index, RecordEntry(Record, Index + 1));
        Index++;
      }
      SetRecordEntry(Record, Index, New);
    } else {
      // A new device takes the first disabled slot, even if a later one was edited, so no gap
      // arises: 1, 2, marker, marker with 5 chosen becomes 1, 2, 5, marker.
      for (UINTN Index = 0; Index < Count; Index++) {
        if (RecordEntry(Record, Index) == gBootDisabledMarker) {
          SetRecordEntry(Record, Index, New);
          break;
        }
      }
    }
  } else {
    // Two enabled entries trade places: choosing 3 for the first slot of 1, 2, 3 gives 3, 2, 1.
    SetRecordEntry(Record, At, New);
    if (Found < Count) {
      SetRecordEntry(Record, Found, Old);
    }
  }
  *Offset = 0;
  *Width = Size;
  *NewBuffer = Copy;
  return EFI_SUCCESS;
}

// Makes the next LocateLegacyBios call search for the protocol again. The options' device lists
// and group offsets are not touched.
VOID ResetLegacyDevOrderState(VOID) { gLegacyBios = nullptr; }
