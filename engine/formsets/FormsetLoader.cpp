// Formset discovery and loading.
#include "engine/formsets/FormsetLoader.h"

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/SetupData.h"
#include "engine/cache/VariableCache.h"
#include "engine/forms/PageChanges.h"
#include "engine/forms/RecordAccess.h"
#include "engine/forms/TableBuilder.h"
#include "engine/formsets/DynamicFormsets.h"
#include "engine/ifr/IfrParser.h"
#include "engine/ifr/IfrTables.h"
#include "engine/ifr/IfrWalk.h"
#include "platform/Library/DebugTrace.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Protocol/DevicePathToText.h"
#include "platform/Uefi/Uefi.h"

// Builds the tables of pages, controls, variables and page ids that a setup session runs on, from
// two sources: pages compiled ahead of time and the FORMS packages installed in the HII database.
// LoadDynamicFormsets drives it: it collects the handles, takes a private copy of each package,
// copies or re-parses the compiled pages, parses the formsets still uncovered and then merges the
// build buffers into the live tables. Control records point straight into the package copies in
// gFormsetEntries, so those copies must outlive the tables. Page ids and variables are merged
// before pages, because the page merge ends by resolving links between formsets.
// FreeDynamicFormsets undoes all this and puts the compiled tables back as the live ones.
FORMSET_ENTRY *gFormsetEntries = nullptr;
// One more than the number of installed formsets: the last entry stands for the compiled pages and
// holds a synthetic package. With 3 formsets the count is 4 and entry 3 is the synthetic one,
// which is why loops over real formsets run while Index + 1 < gFormsetEntryCount, and why the
// index gFormsetEntryCount - 1 means "no installed formset".
UINTN gFormsetEntryCount = 0;
EFI_HII_HANDLE *gFormsetHandles = nullptr;
// Goes up by one for a formset that was parsed from its package, however many pages it has;
// formsets taken over from the compiled pages do not count.
UINT64 gDynamicPageCount = 0;
EFI_GUID *gCompiledFormsetGuids = nullptr;
UINTN gCompiledFormsetGuidCount = 0;
UINT16 gRootLinkCount = 0;

namespace {

// Runs parallel to kNotifyTypes. A null slot means not registered, so FreeDynamicFormsets can undo
// a registration that stopped halfway.
EFI_HANDLE mNotifyHandles[3] = {nullptr, nullptr, nullptr};
UINT8 *mLinkOpcodes = nullptr;  // ROOT_LINK_BUFFER_SIZE bytes: the secure-boot links' REFs.
UINTN mLinkOpcodeCount = 0;
// Located on first use by GetDevicePathText and kept until ResetFormsetState.
EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *mDevicePathToText = nullptr;

const EFI_GUID kMarkedCheckboxGuid = MARKED_CHECKBOX_GUID;
const EFI_GUID kSecureBootFormsetGuid = SECURE_BOOT_FORMSET_GUID;
const EFI_GUID kDynamicPageCountGuid = DYNAMIC_PAGE_COUNT_GUID;
const UINT16 kSecureBootFormIds[] = {0x2713, 0x2714, 0x2719, 0x271A, 0x271D, 0x271F, 0x2721, 0x2722};
const EFI_HII_DATABASE_NOTIFY_TYPE kNotifyTypes[3] = {EFI_HII_DATABASE_NOTIFY_NEW_PACK,
                                                      EFI_HII_DATABASE_NOTIFY_REMOVE_PACK,
                                                      EFI_HII_DATABASE_NOTIFY_ADD_PACK};

// Frees a live table unless it borrows from the setup data.
VOID FreePoolAndClearIfOwned(VOID **Table) {
  // After FreeDynamicFormsets the live tables are the compiled ones again, and a table lying
  // inside the setup data is no pool allocation of its own. Such a pointer is just dropped;
  // handing it to the pool would corrupt the heap.
  if (IsBorrowedFromSetupData(*Table)) {
    *Table = nullptr;
  } else {
    FreePoolAndClear(Table);
  }
}

BOOLEAN GuidEqual(const EFI_GUID *A, const EFI_GUID *B) { return CompareMem(A, B, sizeof(EFI_GUID)) == 0; }

BOOLEAN GuidIsZero(const EFI_GUID *Guid) {
  const EFI_GUID Zero = {};
  return GuidEqual(Guid, &Zero);
}

// The opcodes of a FORMS package, bounded by the package's own length and the allocation.
struct PACKAGE_WALK {
  const UINT8 *Start;
  const UINT8 *End;
};

// Start stays null when there is nothing to walk, and callers test that before reading an opcode.
// The 4 bytes skipped are the package header; with the 2 bytes of an opcode header the shortest
// usable package is 6 bytes long.
PACKAGE_WALK WalkOf(const UINT8 *Package) {
  PACKAGE_WALK Walk = {nullptr, nullptr};
  if (Package == nullptr) {
    return Walk;
  }
  UINT32 Length = IfrPackageLength(Package);
  if (Length < 4 + 2) {
    return Walk;
  }
  Walk.Start = Package + 4;
  Walk.End = Package + Length;
  return Walk;
}

// The next opcode or null when the stream ends or breaks.
const UINT8 *StepOf(const PACKAGE_WALK &Walk, const UINT8 *Op) {
  UINT8 Length = IfrLength(Op);
  // The next opcode's own 2-byte header must fit too, as callers read it at once. With 10 bytes
  // left, a length of 8 is accepted (8 + 2 = 10) and a length of 9 ends the walk. A length below 2
  // would keep the walk on the spot forever.
  if (Length < 2 || Op + Length > Walk.End || Op + Length + 2 > Walk.End) {
    return nullptr;
  }
  return Op + Length;
}

BOOLEAN FormsetGuidOf(const UINT8 *Package, EFI_GUID *Guid) {
  PACKAGE_WALK Walk = WalkOf(Package);
  // The first opcode must be the FORM_SET. 22 bytes cover its header (2), GUID (16), title id (2)
  // and help id (2). Its extent is checked here because StepOf checks an opcode only when stepping
  // past it.
  if (Walk.Start == nullptr || IfrOpcode(Walk.Start) != EFI_IFR_FORM_SET_OP || IfrLength(Walk.Start) < 22 ||
      Walk.Start + IfrLength(Walk.Start) > Walk.End) {
    return FALSE;
  }
  CopyMem(Guid, Walk.Start + 2, sizeof(*Guid));
  return TRUE;
}

// Whether the formset's scope holds a FORM or FORM_MAP with the form id.
BOOLEAN FormsetHasForm(const UINT8 *Package, UINT16 FormId) {
  PACKAGE_WALK Walk = WalkOf(Package);
  if (Walk.Start == nullptr) {
    return FALSE;
  }
  for (const UINT8 *Op = Walk.Start; Op != nullptr; Op = StepOf(Walk, Op)) {
    // FORM and FORM_MAP both keep their form id at offset 2, so an opcode needs at least 4 bytes
    // before it can be compared.
    if ((IfrOpcode(Op) == EFI_IFR_FORM_OP || IfrOpcode(Op) == EFI_IFR_FORM_MAP_OP) && IfrLength(Op) >= 4 &&
        IfrRead16(Op, 2) == FormId) {
      return TRUE;
    }
  }
  return FALSE;
}

// A missing or unreadable table counts as empty, so the loops of LoadCompiledPages simply do not
// run for it.
UINT32 CompiledCount(const VOID *Table, UINTN Size) {
  UINT32 Count = 0;
  if (Table == nullptr || EFI_ERROR(GetOffsetTableCount(Table, Size, &Count))) {
    return 0;
  }
  return Count;
}

const PAGE_INFO *CompiledPage(UINT32 Index) {
  const PAGE_INFO *Page = nullptr;
  if (EFI_ERROR(GetPageInfo(gCompiledPageTable, gCompiledPageTableSize, gSetupDataBase, gSetupDataBaseSize, Index,
                            &Page))) {
    return nullptr;
  }
  return Page;
}

const PAGE_ID_INFO *CompiledPageId(UINT32 Index) {
  const PAGE_ID_INFO *Record = nullptr;
  if (EFI_ERROR(GetPageIdInfo(gCompiledPageIdTable, gCompiledPageIdTableSize, Index, &Record))) {
    return nullptr;
  }
  return Record;
}

// Goes in two steps: the page's list gives the control's offset, and the offset leads into the
// compiled control data. Null if either step fails, which CopyCompiledPage treats as corrupted
// data.
const CONTROL_INFO *CompiledControl(const PAGE_INFO *Page, UINT32 Index) {
  UINT32 Offset = 0;
  const CONTROL_INFO *Control = nullptr;
  if (EFI_ERROR(GetPageControlOffset(Page, Index, &Offset)) ||
      EFI_ERROR(GetControlInfo(gCompiledControlData, gCompiledControlDataSize, Offset, &Control))) {
    return nullptr;
  }
  return Control;
}

// Gives an index into gFormsetEntries. A page with an unreadable page id gets the last entry, the
// same answer as a page whose formset is not installed.
UINTN FindCompiledEntry(const PAGE_INFO *Page) {
  const PAGE_ID_INFO *PageId = CompiledPageId(Page->PageIdIndex);
  if (PageId == nullptr) {
    return gFormsetEntryCount - 1;
  }
  return FindFormsetEntry(PageId, PageId->Class, PageId->SubClass, Page->FormId);
}

// Whether a compiled page-id record of the entry's formset was made from another package.
BOOLEAN CompiledDescriptionIsStale(const FORMSET_ENTRY *Entry) {
  EFI_GUID Guid;
  if (!FormsetGuidOf(Entry->Package, &Guid)) {
    return TRUE;
  }
  // The package's length is what gets compared with the length recorded at compile time.
  UINT32 Installed = IfrPackageLength(Entry->Package);
  UINT32 Count = CompiledCount(gCompiledPageIdTable, gCompiledPageIdTableSize);
  // Record 0 is skipped and the length table starts with record 1: record 3 is checked against
  // gPackageLengthTable[2]. GUID, class and subclass must all agree before a record says anything
  // about this entry; if none does, the description counts as current.
  for (UINT32 Index = 1; Index < Count; Index++) {
    const PAGE_ID_INFO *Record = CompiledPageId(Index);
    if (Record == nullptr || !GuidEqual(&Record->FormSetGuid, &Guid) || Record->Class != Entry->Class ||
        Record->SubClass != Entry->SubClass) {
      continue;
    }
    // A record without a recorded length cannot vouch for the installed package.
    if (Index - 1 >= gPackageLengthCount || gPackageLengthTable == nullptr ||
        gPackageLengthTable[Index - 1].PackageLength != Installed) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID WriteRefOpcode(UINT8 *At, UINT16 Prompt, UINT16 Help) {
  // At must have room for ROOT_LINK_OPCODE_SIZE bytes. Just the prompt and help ids are filled in;
  // the target stays zero in the opcode, because the control record that points here says where
  // the link leads.
  ZeroMem(At, ROOT_LINK_OPCODE_SIZE);
  At[0] = EFI_IFR_REF_OP;
  At[1] = ROOT_LINK_OPCODE_SIZE;
  CopyMem(At + 2, &Prompt, 2);
  CopyMem(At + 4, &Help, 2);
}

BOOLEAN IsSecureBootLink(const PAGE_INFO *Page) {
  // Looks in the build buffer, since the page-id table is not merged yet while pages are being
  // copied. LoadCompiledPages appends the page ids before the first page for that reason.
  const PAGE_ID_INFO *PageId = SessionPageIdBuilt(Page->PageIdIndex);
  if (PageId == nullptr || !GuidEqual(&PageId->FormSetGuid, &kSecureBootFormsetGuid)) {
    return FALSE;
  }
  for (UINT16 FormId : kSecureBootFormIds) {
    if (FormId == Page->FormId) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS AppendRootEntry(UINT32 Offset) {
  // The root page grows in place: its header is followed by the list of control offsets, and a new
  // offset goes at the end. Without a root page in the buffer there is nothing to extend, hence
  // EFI_NOT_READY.
  auto *Root = reinterpret_cast<PAGE_INFO *>(gRootPageBuilder.Data);
  if (Root == nullptr) {
    return EFI_NOT_READY;
  }
  // The end of the list is worked out from the control count, so the new offset lands right behind
  // the last counted one. With 5 controls it goes 20 bytes past the header and the count becomes
  // 6.
  gRootPageBuilder.Used = sizeof(PAGE_INFO) + 4ULL * Root->ControlCount;
  EFI_STATUS Status = AppendToGrowableBuffer(&gRootPageBuilder, &Offset, sizeof(Offset), nullptr);
  if (!EFI_ERROR(Status)) {
    // Data is read again because the append may have moved the buffer, which would leave Root
    // dangling.
    reinterpret_cast<PAGE_INFO *>(gRootPageBuilder.Data)->ControlCount++;
  }
  return Status;
}

// A link on the root page to a secure-boot page.
EFI_STATUS AddSecureBootLink(const PAGE_INFO *Page) {
  if (mLinkOpcodes == nullptr || mLinkOpcodeCount * ROOT_LINK_OPCODE_SIZE + ROOT_LINK_OPCODE_SIZE > ROOT_LINK_BUFFER_SIZE) {
    return EFI_SUCCESS;  // The buffer holds its 9 REFs and no more.
  }
  // A link takes two root entries, an offset of 0 and then its own. When gRootLinkCount is 7 a
  // second 0 goes in first, so that link takes three.
  EFI_STATUS Status = AppendRootEntry(0);
  if (!EFI_ERROR(Status) && gRootLinkCount == 7) {
    Status = AppendRootEntry(0);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The control record keeps this pointer in the live tables, so mLinkOpcodes has to stay
  // allocated for as long as they are in use; FreeDynamicFormsets releases both.
  UINT8 *Ref = mLinkOpcodes + mLinkOpcodeCount * ROOT_LINK_OPCODE_SIZE;
  WriteRefOpcode(Ref, Page->TitleStringId, 0);
  CONTROL_INFO Link;
  ZeroMem(&Link, sizeof(Link));
  Link.HiiHandle = Page->HiiHandle;
  Link.ControlType = CONTROL_TYPE_SUBMENU;
  Link.DestinationPageIndex = Page->PageIndex;
  Link.ControlFlags = CONTROL_FLAG_USABLE;
  Link.Opcode = Ref;
  UINT32 Offset = 0;
  Status = AppendControlRecord(&Link, sizeof(Link), &Offset);
  if (!EFI_ERROR(Status)) {
    Status = AppendRootEntry(Offset);
  }
  // Both counts move only after the record and its root entry are in. After a failure the same
  // opcode slot is still the next free one.
  if (!EFI_ERROR(Status)) {
    mLinkOpcodeCount++;
    gRootLinkCount++;
  }
  return Status;
}

// One compiled page copied into the build buffers, its controls relocated into the formset's
// package. Page 0 becomes the root page.
EFI_STATUS CopyCompiledPage(UINT32 Index, const PAGE_INFO *Source, FORMSET_ENTRY *Entry, UINTN EntryIndex,
                            const UINT64 *LinkHandles, UINTN LinkCount) {
  UINT32 Count = Source->ControlCount;
  // Room for at least one offset, because a page without controls is given an empty one below.
  UINTN Size = sizeof(PAGE_INFO) + 4ULL * (Count == 0 ? 1 : Count);
  auto *Page = static_cast<PAGE_INFO *>(AllocateZeroPool(Size));
  if (Page == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The header alone is copied. The source's control offsets refer to the compiled control data
  // and are replaced one by one as the records reach the build buffer.
  CopyMem(Page, Source, sizeof(PAGE_INFO));
  // Bound means an installed formset carries the page. Other pages keep their place in the table
  // but get handle 0 and controls without opcodes, so FindPageByFormset and FindPageByDevicePath
  // pass them over.
  BOOLEAN Bound = EntryIndex != gFormsetEntryCount - 1;
  Page->HiiHandle = Bound ? Entry->HiiHandle : 0;
  EFI_STATUS Status = EFI_SUCCESS;
  // A page without controls gets one zeroed record, so that a copied page has at least one valid
  // control offset.
  if (Count == 0) {
    CONTROL_INFO Empty;
    ZeroMem(&Empty, sizeof(Empty));
    UINT32 Offset = 0;
    Status = AppendToGrowableBuffer(&gControlDataBuilder, &Empty, sizeof(Empty), &Offset);
    Page->ControlOffsets[0] = Offset;
    Page->ControlCount = 1;
  }
  UINTN PackageSize = Entry->Package != nullptr ? IfrPackageLength(Entry->Package) : 0;
  for (UINT32 C = 0; C < Count && !EFI_ERROR(Status); C++) {
    const CONTROL_INFO *From = CompiledControl(Source, C);
    if (From == nullptr) {
      Status = EFI_VOLUME_CORRUPTED;
      break;
    }
    // Records vary in size: the default slots follow the fixed part, so slot width and default
    // count decide how much to copy.
    UINTN RecordSize = ControlInfoSize(From->SlotWidth, From->DefaultCount);
    auto *Record = static_cast<CONTROL_INFO *>(AllocateCopyPool(RecordSize, From));
    if (Record == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    if (Index == 0) {
      // The root page's links: a REF at a link's offset in the synthetic package leads there.
      Record->ControlFlags &= ~static_cast<UINT32>(CONTROL_FLAG_USABLE);
      // For a root control the compiled opcode offset tells which link it is: link 2 sits at
      // COMPILED_PACKAGE_HEADER_SIZE + 2 * ROOT_LINK_OPCODE_SIZE. LoadCompiledPages wrote the REFs
      // at these same offsets, and both sides must keep to one formula.
      UINT64 At = Record->OpcodeOffset;
      BOOLEAN Linked = FALSE;
      for (UINTN L = 0; L < LinkCount; L++) {
        if (LinkHandles[L] != 0 && At == COMPILED_PACKAGE_HEADER_SIZE + L * ROOT_LINK_OPCODE_SIZE) {
          Record->Opcode = gFormsetEntries[gFormsetEntryCount - 1].Package + At;
          Record->Condition = nullptr;
          Record->HiiHandle = LinkHandles[L];
          Linked = TRUE;
        }
      }
      if (!Linked) {
        // An unlinked root control of type 0 takes the last non-zero link handle, as later ones
        // overwrite earlier ones: handles A, 0, B give B. If there is none it keeps the handle it
        // had.
        if (Record->ControlType == 0) {
          for (UINTN L = 0; L < LinkCount; L++) {
            Record->HiiHandle = LinkHandles[L] != 0 ? LinkHandles[L] : Record->HiiHandle;
          }
        }
        Record->Opcode = nullptr;
        Record->Condition = nullptr;
      }
    } else if (Bound) {
      Record->HiiHandle = Entry->HiiHandle;
      // Turns compiled offsets into pointers into the installed package. If they do not fit, the
      // control stays on the page without opcode and condition, which keeps the page's control
      // order intact.
      if (EFI_ERROR(ResolveCompiledControlPointers(Record, Entry->Package, PackageSize))) {
        Record->Opcode = nullptr;
        Record->Condition = nullptr;
      }
      // Comes after the pointers are resolved, because the group is read from the opcode's scope.
      // The event's result is ignored, so a control whose event cannot be made is still loaded.
      if ((Record->ControlFlags & CONTROL_FLAG_REFRESH_ID) != 0 && Record->Opcode != nullptr) {
        EFI_GUID Group;
        if (FindRefreshIdGroup(Record->Opcode, Entry->Package + PackageSize, &Group)) {
          (VOID)CreateRefreshIdEvent(Record, &Group);
        }
      }
      // The marker sits in the checkbox's scope in the installed package, so the type can be
      // settled only now. With a null opcode it falls back to the ordinary checkbox.
      if ((Record->ControlType & CONTROL_TYPE_MASK) == CONTROL_TYPE_CHECKBOX) {
        Record->ControlType = GetCheckboxControlType(Record);
      }
      // Variables are already in their builder at this point. A variable without a handle takes
      // that of the first bound control using it, and later controls leave it alone.
      VARIABLE_INFO *Variable = static_cast<VARIABLE_INFO *>(TableBuilderRecord(&gVariableBuilder, Record->VariableIndex));
      if (Variable != nullptr && Variable->HiiHandle == 0) {
        Variable->HiiHandle = Entry->HiiHandle;
      }
    } else {
      Record->HiiHandle = 0;
      Record->Opcode = nullptr;
      Record->Condition = nullptr;
    }
    UINT32 Offset = 0;
    Status = AppendToGrowableBuffer(&gControlDataBuilder, Record, RecordSize, &Offset);
    FreePool(Record);
    Page->ControlOffsets[C] = Offset;
  }
  if (!EFI_ERROR(Status)) {
    UINTN PageSize = sizeof(PAGE_INFO) + 4ULL * Page->ControlCount;
    if (Index == 0) {
      // Page 0 goes to a builder of its own, because AddSecureBootLink keeps adding entries to it
      // while the other pages are being stored. Whatever root page was there before is replaced.
      FreeGrowableBuffer(&gRootPageBuilder);
      Page->HiiHandle = 0;
      Status = AppendToGrowableBuffer(&gRootPageBuilder, Page, PageSize, nullptr);
    } else {
      // Index 0 is the root's, so the first page in an empty builder becomes 1; after that the
      // builder's count is the next index. The compiled index is not reused, because formsets
      // parsed in between may have added pages of their own.
      Page->PageIndex = static_cast<UINT16>(TableBuilderCount(&gPageBuilder) == 0 ? 1 : TableBuilderCount(&gPageBuilder));
      Status = AppendPageRecord(Page, PageSize);
      // Tested only after the page is stored, and only for a page with an installed formset: the
      // link needs the final page index and a handle for its title.
      if (!EFI_ERROR(Status) && Page->HiiHandle != 0 && IsSecureBootLink(Page)) {
        Status = AddSecureBootLink(Page);
      }
    }
  }
  FreePool(Page);
  return Status;
}

// The compiled pages, variables and page ids into the build buffers.
EFI_STATUS LoadCompiledPages(VOID) {
  UINT32 PageCount = CompiledCount(gCompiledPageTable, gCompiledPageTableSize);
  FORMSET_ENTRY *Compiled = &gFormsetEntries[gFormsetEntryCount - 1];
  // One REF per compiled page is more than enough, since the links written below start at page 1
  // and cover only pages whose parent is the root.
  UINTN SyntheticSize = static_cast<UINTN>(PageCount) * ROOT_LINK_OPCODE_SIZE + COMPILED_PACKAGE_HEADER_SIZE;
  mLinkOpcodes = static_cast<UINT8 *>(AllocateZeroPool(ROOT_LINK_BUFFER_SIZE));
  Compiled->Package = static_cast<UINT8 *>(AllocateZeroPool(SyntheticSize));
  // On failure the buffers stay where they are; both hang on shared state that FreeDynamicFormsets
  // releases.
  if (mLinkOpcodes == nullptr || Compiled->Package == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Compiled->ListSize = SyntheticSize;
  if (gSetupDataBase != nullptr && gSetupDataBaseSize >= sizeof(SETUP_DATA_HEADER)) {
    // Offset 6 is where the GUID of a leading FORM_SET opcode would be: 4 bytes of package header
    // and 2 of opcode header.
    CopyMem(Compiled->Package + 6, static_cast<const UINT8 *>(gSetupDataBase) + 0x14, sizeof(EFI_GUID));
  }
  // With no formset installed, entry 0 is this entry itself and the handle stays 0.
  Compiled->HiiHandle = gFormsetEntries[0].HiiHandle;

  // Root links for the top-level compiled pages.
  UINT64 *LinkHandles = PageCount != 0 ? static_cast<UINT64 *>(AllocateZeroPool(8ULL * PageCount)) : nullptr;
  if (PageCount != 0 && LinkHandles == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN LinkCount = 0;
  for (UINT32 J = 1; J < PageCount; J++) {
    const PAGE_INFO *Page = CompiledPage(J);
    // A page is top-level when its parent is page 0. An unreadable page is passed over here, but
    // fails the load in the copy loop further down.
    if (Page == nullptr || Page->ParentPageIndex != 0) {
      continue;
    }
    UINTN EntryIndex = FindCompiledEntry(Page);
    // The slot is used up even when no formset is installed for the page, so that offsets still
    // match the compiled root controls. If the second of three top-level pages has no formset,
    // LinkHandles is H1, 0, H3 and the third REF still sits at slot 2.
    if (EntryIndex != gFormsetEntryCount - 1) {
      UINT16 Title = 0;
      UINT16 Help = 0;
      (VOID)GetFormsetTitleAndHelp(gFormsetEntries[EntryIndex].HiiHandle, &Title, &Help);
      WriteRefOpcode(Compiled->Package + COMPILED_PACKAGE_HEADER_SIZE + LinkCount * ROOT_LINK_OPCODE_SIZE, Title, Help);
      LinkHandles[LinkCount] = gFormsetEntries[EntryIndex].HiiHandle;
    }
    LinkCount++;
  }
  gRootLinkCount = static_cast<UINT16>(LinkCount);

  EFI_STATUS Status = EFI_SUCCESS;
  UINT32 VariableCount = CompiledCount(gCompiledVariableTable, gCompiledVariableTableSize);
  // Variables and page ids go in before any page, since CopyCompiledPage looks both up in their
  // builders.
  for (UINT32 V = 0; V < VariableCount && !EFI_ERROR(Status); V++) {
    const VARIABLE_INFO *Variable = nullptr;
    if (EFI_ERROR(GetVariableInfo(gCompiledVariableTable, gCompiledVariableTableSize, V, &Variable))) {
      Status = EFI_VOLUME_CORRUPTED;
      break;
    }
    Status = AddVariableRecord(Variable, nullptr);
  }
  UINT32 PageIdCount = CompiledCount(gCompiledPageIdTable, gCompiledPageIdTableSize);
  for (UINT32 P = 0; P < PageIdCount && !EFI_ERROR(Status); P++) {
    const PAGE_ID_INFO *Record = CompiledPageId(P);
    Status = Record == nullptr ? EFI_VOLUME_CORRUPTED : AppendPageIdRecord(Record);
  }
  if (!EFI_ERROR(Status) && PageCount != 0) {
    auto *Guids = static_cast<EFI_GUID *>(
        ReallocateZeroPool(gCompiledFormsetGuids, sizeof(EFI_GUID) * gCompiledFormsetGuidCount, sizeof(EFI_GUID) * (gCompiledFormsetGuidCount + PageCount)));
    if (Guids == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      gCompiledFormsetGuids = Guids;
      for (UINT32 J = 0; J < PageCount; J++) {
        const PAGE_INFO *Page = CompiledPage(J);
        const PAGE_ID_INFO *Record = Page != nullptr ? CompiledPageId(Page->PageIdIndex) : nullptr;
        // A page with an unreadable record gets a zero GUID instead of being skipped; otherwise
        // the GUIDs after it would no longer line up with the page order.
        ZeroMem(&Guids[gCompiledFormsetGuidCount], sizeof(EFI_GUID));
        if (Record != nullptr) {
          Guids[gCompiledFormsetGuidCount] = Record->FormSetGuid;
        }
        gCompiledFormsetGuidCount++;
      }
    }
  }

  for (UINT32 J = 0; J < PageCount && !EFI_ERROR(Status); J++) {
    const PAGE_INFO *Page = CompiledPage(J);
    if (Page == nullptr) {
      Status = EFI_VOLUME_CORRUPTED;
      break;
    }
    // The root page belongs to no formset and uses the synthetic entry.
    UINTN EntryIndex = J == 0 ? gFormsetEntryCount - 1 : FindCompiledEntry(Page);
    FORMSET_ENTRY *Entry = &gFormsetEntries[EntryIndex];
    if (EntryIndex != gFormsetEntryCount - 1) {
      if (CompiledDescriptionIsStale(Entry)) {
        // The installed forms changed since the data was compiled: parse them instead.
        if (Entry->Covered == 0 && !EFI_ERROR(ParseFormset(Entry))) {
          gDynamicPageCount++;
        }
        continue;
      }
      // Tells LoadDynamicFormsets that this formset needs no parsing.
      Entry->Covered = 1;
    }
    Status = CopyCompiledPage(J, Page, Entry, EntryIndex, LinkHandles, LinkCount);
  }
  FreePool(LinkHandles);
  return Status;
}

}  // namespace

// For use during a load, when the page ids exist only in the build buffer. SessionPageId is the
// counterpart used once the tables are merged.
const PAGE_ID_INFO *SessionPageIdBuilt(UINT32 Index) {
  return static_cast<const PAGE_ID_INFO *>(TableBuilderRecord(&gPageIdBuilder, Index));
}

BOOLEAN FindRefreshIdGroup(const UINT8 *Opcode, const UINT8 *End, EFI_GUID *Group) {
  // Without a scope the opcode has no children, and the next opcode would belong to a sibling.
  if (Opcode == nullptr || !IfrHasScope(Opcode)) {
    return FALSE;
  }
  UINTN Depth = 0;
  for (const UINT8 *Op = Opcode; Op + 2 <= End && IfrLength(Op) >= 2 && Op + IfrLength(Op) <= End;
       Op += IfrLength(Op)) {
    // The starting opcode is excluded, and 18 bytes are its header plus the group GUID. A
    // REFRESH_ID nested deeper in the scope counts as well.
    if (Op != Opcode && IfrOpcode(Op) == EFI_IFR_REFRESH_ID_OP && IfrLength(Op) >= 18) {
      CopyMem(Group, Op + 2, sizeof(*Group));
      return TRUE;
    }
    // The starting opcode raises Depth to 1. A scoped child raises it to 2 and its END brings it
    // back to 1; an END met at 1 closes the control itself, so the search stops before it reaches
    // the next control.
    if (IfrOpcode(Op) == EFI_IFR_END_OP) {
      if (Depth <= 1) {
        return FALSE;
      }
      Depth--;
    } else if (IfrHasScope(Op)) {
      Depth++;
    }
  }
  return FALSE;
}

UINT16 GetCheckboxControlType(const CONTROL_INFO *Control) {
  // Without an opcode or a scope there can be no marker, so the answer is the ordinary checkbox.
  if (Control == nullptr || Control->Opcode == nullptr || !IfrHasScope(Control->Opcode)) {
    return CONTROL_TYPE_CHECKBOX;
  }
  const UINT8 *End = IfrScopeEnd(Control->Opcode);
  for (const UINT8 *Op = IfrNext(Control->Opcode); Op != nullptr && End != nullptr && Op < End; Op = IfrNext(Op)) {
    EFI_GUID Guid;
    if (IfrOpcode(Op) == EFI_IFR_GUID_OP && IfrReadGuid(Op, 2, &Guid) && GuidEqual(&Guid, &kMarkedCheckboxGuid)) {
      return CONTROL_TYPE_MARKED_CHECKBOX;
    }
  }
  return CONTROL_TYPE_CHECKBOX;
}

EFI_STATUS GetHiiHandleDevicePath(EFI_HII_HANDLE HiiHandle, EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (DevicePath == nullptr || gHiiDatabase == nullptr || gBS == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The package list handle leads to the driver handle, and that to the installed protocol. The
  // caller gets the driver's own device path, not a copy, and must not free it.
  EFI_HANDLE Driver = nullptr;
  EFI_STATUS Status = gHiiDatabase->GetPackageListHandle(gHiiDatabase, HiiHandle, &Driver);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gBS->HandleProtocol(Driver, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(DevicePath));
}

CHAR16 *GetDevicePathText(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == nullptr || gBS == nullptr) {
    return nullptr;
  }
  // Located once and then reused. The pointer is cleared on failure, so the next call tries again.
  if (mDevicePathToText == nullptr &&
      EFI_ERROR(gBS->LocateProtocol(&gEfiDevicePathToTextProtocolGuid, nullptr,
                                    reinterpret_cast<VOID **>(&mDevicePathToText)))) {
    mDevicePathToText = nullptr;
    return nullptr;
  }
  // Both flags are FALSE, which asks for the full parseable text without shortcuts.
  // FindPageByDevicePath compares it character by character, so the form must not vary.
  return mDevicePathToText->ConvertDevicePathToText(DevicePath, FALSE, FALSE);
}

EFI_HII_HANDLE *ListAllPackageLists(UINTN *Count) {
  *Count = 0;
  if (gHiiDatabase == nullptr) {
    return nullptr;
  }
  // The first call, with a size of 0, only asks how many bytes are needed. Any answer other than
  // EFI_BUFFER_TOO_SMALL is taken as nothing to list.
  UINTN Bytes = 0;
  EFI_STATUS Status = gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Bytes, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL || Bytes == 0) {
    return nullptr;
  }
  auto *Handles = static_cast<EFI_HII_HANDLE *>(AllocateZeroPool(Bytes));
  if (Handles == nullptr) {
    return nullptr;
  }
  Status = gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Bytes, Handles);
  if (EFI_ERROR(Status)) {
    FreePool(Handles);
    return nullptr;
  }
  *Count = Bytes / sizeof(EFI_HII_HANDLE);
  return Handles;
}

// ListSize works both ways: a non-zero value coming in is the first buffer size to try, and on
// success the exported size goes out. The caller owns the returned copy.
UINT8 *FindFormsetPackage(EFI_HII_HANDLE HiiHandle, UINT64 *ListSize) {
  if (gHiiDatabase == nullptr) {
    return nullptr;
  }
  // 10 bytes are too few for any package list, so a call without a hint gets EFI_BUFFER_TOO_SMALL
  // and the real size, and exports again.
  UINTN Size = (ListSize != nullptr && *ListSize != 0) ? static_cast<UINTN>(*ListSize) : 10;
  auto *List = static_cast<UINT8 *>(AllocateZeroPool(Size));
  if (List == nullptr) {
    return nullptr;
  }
  EFI_STATUS Status = gHiiDatabase->ExportPackageLists(gHiiDatabase, HiiHandle, &Size,
                                                       reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List));
  if (Status == EFI_BUFFER_TOO_SMALL) {
    FreePool(List);
    List = static_cast<UINT8 *>(AllocateZeroPool(Size));
    if (List == nullptr) {
      return nullptr;
    }
    Status = gHiiDatabase->ExportPackageLists(gHiiDatabase, HiiHandle, &Size,
                                              reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List));
  }
  UINT8 *Copy = nullptr;
  // The list header is 20 bytes: a 16-byte GUID and the total length at offset 16. The smaller of
  // that length and the exported size bounds the walk.
  if (!EFI_ERROR(Status) && Size >= 20) {
    UINT32 ListLength = 0;
    CopyMem(&ListLength, List + 16, 4);
    UINTN End = ListLength < Size ? ListLength : Size;
    UINTN At = 20;
    while (At + 4 <= End) {
      // The length takes three bytes, low byte first, and the type takes the fourth: 34 12 00 02
      // in hex is a package of 0x1234 bytes and type 2.
      UINT32 Length = List[At] | (List[At + 1] << 8) | (List[At + 2] << 16);
      UINT8 Type = List[At + 3];
      // A zero or overlong length ends the walk: the list is damaged from here on.
      if (Type == EFI_HII_PACKAGE_END || Length < 4 || Length > End - At) {
        break;
      }
      // The first FORMS package decides, and the walk ends there. If it does not begin with a
      // FORM_SET the result is null and the reported size becomes 0.
      if (Type == EFI_HII_PACKAGE_FORMS) {
        Copy = static_cast<UINT8 *>(AllocateCopyPool(Length, List + At));
        if (Copy != nullptr && (Length < 6 || IfrOpcode(Copy + 4) != EFI_IFR_FORM_SET_OP)) {
          FreePoolAndClear(&Copy);
          Size = 0;
        }
        break;
      }
      At += Length;
    }
  }
  // Three outcomes: the exported size with a copy, 0 for a FORMS package that was rejected, and
  // the caller's old value when no package was found or the export failed.
  if (ListSize != nullptr) {
    *ListSize = Copy != nullptr || Size == 0 ? Size : *ListSize;
  }
  FreePool(List);
  return Copy;
}

// Returns EFI_SUCCESS in all cases. Values that are not found keep what the entry held, which is 0
// for the freshly zeroed entries of a load.
EFI_STATUS GetFormsetClassGuids(FORMSET_ENTRY *Entry) {
  if (Entry == nullptr) {
    return EFI_SUCCESS;
  }
  PACKAGE_WALK Walk = WalkOf(Entry->Package);
  if (Walk.Start == nullptr) {
    return EFI_SUCCESS;
  }
  UINTN Depth = 0;
  for (const UINT8 *Op = Walk.Start; Op != nullptr; Op = StepOf(Walk, Op)) {
    // The byte behind the header and GUID, at offset 18, tells the kind: 3 for the class, 4 for
    // the subclass, with the 16-bit value at 19. That makes 21 bytes the minimum.
    if (IfrOpcode(Op) == EFI_IFR_GUID_OP && IfrLength(Op) >= 21) {
      if (Op[18] == 3) {
        Entry->Class = IfrRead16(Op, 19);
      } else if (Op[18] == 4) {
        Entry->SubClass = IfrRead16(Op, 19);
        // The walk ends at the subclass, so a class is picked up only if it comes first.
        break;
      }
    }
    if (IfrOpcode(Op) == EFI_IFR_END_OP) {
      // The FORM_SET's own scope makes Depth 1, so an END at that depth closes the formset.
      if (Depth <= 1) {
        break;
      }
      Depth--;
    } else if (IfrHasScope(Op)) {
      Depth++;
    }
  }
  return EFI_SUCCESS;
}

UINTN FindFormsetEntry(const PAGE_ID_INFO *PageId, UINT16 Class, UINT16 SubClass, UINT16 FormId) {
  // With a count of 0, subtracting 1 would wrap around to a huge index, so 0 is returned instead.
  // With a count of 1 the synthetic entry is entry 0 anyway.
  if (gFormsetEntryCount <= 1 || PageId == nullptr) {
    return gFormsetEntryCount <= 1 ? 0 : gFormsetEntryCount - 1;
  }
  for (UINTN Index = 0; Index + 1 < gFormsetEntryCount; Index++) {
    const FORMSET_ENTRY *Entry = &gFormsetEntries[Index];
    EFI_GUID Guid;
    // GUID, class and subclass together can still fit more than one package, so the form id has
    // the last word: the first such package that holds the form is taken.
    if (Entry->Package == nullptr || IfrPackageLength(Entry->Package) <= 4 || !FormsetGuidOf(Entry->Package, &Guid) ||
        !GuidEqual(&Guid, &PageId->FormSetGuid) || Entry->Class != Class || Entry->SubClass != SubClass) {
      continue;
    }
    if (FormsetHasForm(Entry->Package, FormId)) {
      return Index;
    }
  }
  return gFormsetEntryCount - 1;
}

EFI_STATUS GetFormsetTitleAndHelp(UINT64 HiiHandle, UINT16 *TitleId, UINT16 *HelpId) {
  for (UINTN Index = 0; Index < gFormsetEntryCount; Index++) {
    const FORMSET_ENTRY *Entry = &gFormsetEntries[Index];
    PACKAGE_WALK Walk = WalkOf(Entry->Package);
    // Title and help ids sit at offsets 18 and 20 of the FORM_SET, hence the 22 bytes. On failure
    // the outputs are left untouched, so callers must set them beforehand, as LoadCompiledPages
    // does with 0.
    if (Entry->HiiHandle != HiiHandle || Walk.Start == nullptr || IfrLength(Walk.Start) < 22) {
      continue;
    }
    if (TitleId != nullptr) {
      *TitleId = IfrRead16(Walk.Start, 18);
    }
    if (HelpId != nullptr) {
      *HelpId = IfrRead16(Walk.Start, 20);
    }
    return EFI_SUCCESS;
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS CollectFormsetHandles(VOID) {
  EFI_STATUS Status = LocateHiiProtocols();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Count = 0;
  EFI_HII_HANDLE *All = nullptr;
  // A caller's handle list replaces the search of the whole database. It is copied so that All can
  // be freed the same way in both cases.
  if (gSendFormHandles != nullptr) {
    Count = gSendFormHandleCount;
    All = Count != 0 ? static_cast<EFI_HII_HANDLE *>(AllocateCopyPool(sizeof(EFI_HII_HANDLE) * Count, gSendFormHandles))
                     : nullptr;
    if (Count != 0 && All == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  } else {
    All = ListAllPackageLists(&Count);
  }
  FreePoolAndClear(&gFormsetHandles);
  // Sized for the worst case in which all handles are kept; the extra slot keeps the allocation
  // non-empty when there are none.
  gFormsetHandles = static_cast<EFI_HII_HANDLE *>(AllocateZeroPool(sizeof(EFI_HII_HANDLE) * (Count + 1)));
  if (gFormsetHandles == nullptr) {
    FreePool(All);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Kept = 0;
  for (UINTN Index = 0; All != nullptr && Index < Count; Index++) {
    UINT64 Size = 0;
    // The package is exported just to learn whether the list has a usable formset, then freed.
    // LoadDynamicFormsets exports it again for the entry.
    UINT8 *Package = FindFormsetPackage(All[Index], &Size);
    if (Package != nullptr) {
      gFormsetHandles[Kept++] = All[Index];
      FreePool(Package);
    }
  }
  FreePool(All);
  // The added one is the synthetic entry of the compiled pages. LoadDynamicFormsets sizes
  // gFormsetEntries by this count.
  gFormsetEntryCount = Kept + 1;
  return EFI_SUCCESS;
}

EFI_STATUS FindPageByFormset(const EFI_GUID *FormsetGuid, UINT16 FormId, UINT16 *PageIndex) {
  UINT32 Count = SessionPageCount();
  for (UINT32 Index = 0; FormsetGuid != nullptr && Index < Count; Index++) {
    const PAGE_INFO *Page = SessionPage(Index);
    // Handle 0 marks the root page and compiled pages without an installed formset, which are no
    // valid destinations.
    if (Page == nullptr || Page->HiiHandle == 0 || Page->FormId != FormId) {
      continue;
    }
    const PAGE_ID_INFO *PageId = SessionPageId(Page->PageIdIndex);
    if (PageId != nullptr && GuidEqual(&PageId->FormSetGuid, FormsetGuid)) {
      if (PageIndex != nullptr) {
        *PageIndex = Page->PageIndex;
      }
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

namespace {

// The first page whose driver's device-path text is Text; CONTROL_NO_DESTINATION when none.
UINT16 FindPageByDevicePath(const CHAR16 *Text) {
  UINT32 Count = SessionPageCount();
  for (UINT32 Index = 0; Index < Count; Index++) {
    const PAGE_INFO *Page = SessionPage(Index);
    // A freed page's handle no longer names a package list, so it must not be passed to the HII
    // database.
    if (Page == nullptr || Page->HiiHandle == 0 || Page->HiiHandle == PAGE_HII_HANDLE_FREED) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
    if (EFI_ERROR(GetHiiHandleDevicePath(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Page->HiiHandle)), &Path))) {
      continue;
    }
    CHAR16 *PathText = GetDevicePathText(Path);
    BOOLEAN Same = PathText != nullptr && StrCmp(PathText, Text) == 0;
    FreePool(PathText);
    if (Same) {
      return Page->PageIndex;
    }
  }
  return CONTROL_NO_DESTINATION;
}

CHAR16 *StringOf(UINT64 HiiHandle, UINT16 StringId) {
  return GetHiiString(reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(HiiHandle)), StringId, nullptr);
}

BOOLEAN PageHasQuestion(UINT16 PageIndex, UINT16 QuestionId) {
  const PAGE_INFO *Page = SessionPage(PageIndex);
  // Controls without an opcode, such as those of unbound pages, do not count as questions.
  for (UINT32 C = 0; Page != nullptr && C < Page->ControlCount; C++) {
    const CONTROL_INFO *Control = SessionPageControl(Page, C);
    if (Control != nullptr && Control->Opcode != nullptr && Control->QuestionId == QuestionId) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

// Works out the page a REF leads to. The opcode's length tells its form: 15 bytes carry a form id,
// 17 add a question id, 33 a formset GUID and 35 a device-path string id; 13 bytes carry no target
// and take it from the question's value. Meant for merged tables, since it searches the session's
// pages.
EFI_STATUS ResolveRefDestination(PAGE_INFO *Page, CONTROL_INFO *Control) {
  if (Page == nullptr || Control == nullptr || Control->Opcode == nullptr || Control->HiiHandle == 0 ||
      IfrOpcode(Control->Opcode) != EFI_IFR_REF_OP) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Op = Control->Opcode;
  UINT8 Length = IfrLength(Op);
  if (Length == 13) {
    // The target is the control's standard default, read as an EFI_HII_REF. If the value or its
    // slot is not wide enough for one, the link is left as it was.
    if (Control->ValueWidth != sizeof(EFI_HII_REF)) {
      return EFI_SUCCESS;
    }
    EFI_HII_REF Ref;
    const UINT8 *Slot = nullptr;
    if (EFI_ERROR(GetControlDefaultSlot(Control, ControlStandardDefault, &Slot)) || Slot == nullptr ||
        Control->SlotWidth < sizeof(Ref)) {
      return EFI_SUCCESS;
    }
    CopyMem(&Ref, Slot, sizeof(Ref));
    UINT16 Destination = CONTROL_NO_DESTINATION;
    // A device path takes precedence: if one is named but leads nowhere, the formset GUID is not
    // tried.
    if (Ref.DevicePath != 0) {
      CHAR16 *Text = StringOf(Control->HiiHandle, Ref.DevicePath);
      if (Text != nullptr && Text[0] != 0) {
        Destination = FindPageByDevicePath(Text);
      }
      FreePool(Text);
    } else if (!GuidIsZero(&Ref.FormSetGuid)) {
      UINT16 Found = 0;
      if (!EFI_ERROR(FindPageByFormset(&Ref.FormSetGuid, Ref.FormId, &Found))) {
        Destination = Found;
      }
    }
    // The destination must also hold the question the value names. The comparison comes first, so
    // the no-destination value is not used as a page index.
    if (Destination != CONTROL_NO_DESTINATION && PageHasQuestion(Destination, Ref.QuestionId)) {
      Control->DestinationPageIndex = Destination;
      Control->RefQuestionId = Ref.QuestionId;
    } else {
      // Unresolvable: stay on the page, with no question to focus.
      Control->DestinationPageIndex = Page->PageIndex;
      Control->RefQuestionId = 0;
    }
    return EFI_SUCCESS;
  }
  if (Length >= 17) {
    Control->RefQuestionId = IfrRead16(Op, 15);
  }
  if (Length >= 33) {
    EFI_GUID Guid;
    IfrReadGuid(Op, 17, &Guid);
    UINT16 FormId = IfrRead16(Op, 13);
    UINT16 Found = 0;
    BOOLEAN Have = FALSE;
    // The formset GUID is tried first; a zero GUID names no formset and is left to the fallback
    // below.
    if (!GuidIsZero(&Guid) && !EFI_ERROR(FindPageByFormset(&Guid, FormId, &Found))) {
      Control->DestinationPageIndex = Found;
      const PAGE_INFO *Destination = SessionPage(Found);
      if (Destination != nullptr) {
        // The destination becomes a child of the page with the link. When several links lead to
        // one page, the one resolved last sets the parent.
        const_cast<PAGE_INFO *>(Destination)->ParentPageIndex = Page->PageIndex;
      }
      Have = TRUE;
    }
    // Up to 34 bytes there is no complete device-path id at offset 33. If the GUID gave nothing,
    // the form id is looked up in the formset of the linking page, and if that fails too the
    // destination stays unchanged.
    if (Length <= 34) {
      const PAGE_ID_INFO *Own = SessionPageId(Page->PageIdIndex);
      if (!Have && Own != nullptr && !EFI_ERROR(FindPageByFormset(&Own->FormSetGuid, FormId, &Found))) {
        Control->DestinationPageIndex = Found;
      }
    } else if (IfrRead16(Op, 33) != 0) {
      // A device-path string id of 0 names no device path: the formset GUID's result stands.
      CHAR16 *Text = StringOf(Control->HiiHandle, IfrRead16(Op, 33));
      if (Text == nullptr) {
        Control->DestinationPageIndex = Page->PageIndex;
      } else {
        // A named device path overrides the page found by GUID, even when it matches nothing: the
        // link then points back to its own page.
        UINT16 ByPath = FindPageByDevicePath(Text);
        Control->DestinationPageIndex = ByPath != CONTROL_NO_DESTINATION ? ByPath : Page->PageIndex;
      }
      FreePool(Text);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS MergePageIdTable(VOID) {
  FreePoolAndClearIfOwned(&gPageIdTable);
  gPageIdTableSize = 0;
  // With no page ids the live table stays null with size 0.
  if (TableBuilderCount(&gPageIdBuilder) == 0) {
    FreeTableBuilder(&gPageIdBuilder);
    return EFI_SUCCESS;
  }
  return MergeTableBuilder(&gPageIdBuilder, nullptr, 0, &gPageIdTable, &gPageIdTableSize);
}

EFI_STATUS GrowVariableCacheArrays(UINT32 Count) {
  struct CACHE_ARRAY {
    VARIABLE_CACHE_ENTRY **Cache;
    UINTN *Count;
  };
  CACHE_ARRAY Arrays[] = {{&gVariableCache, &gVariableCacheCount},
                          {&gStdDefaultsCache, &gStdDefaultsCacheCount},
                          {&gMfgDefaultsCache, &gMfgDefaultsCacheCount}};
  for (CACHE_ARRAY &Array : Arrays) {
    // A null cache has not been loaded and needs no growing. Larger caches are left alone, so the
    // arrays do not shrink.
    if (*Array.Cache == nullptr || *Array.Count >= Count) {
      continue;
    }
    // Entries keep their index and the added ones are zeroed: growing from 12 to 15 leaves 0 to 11
    // as they were. Pointer and count change together, so after a failure the arrays already grown
    // are still consistent.
    auto *Grown = static_cast<VARIABLE_CACHE_ENTRY *>(ReallocateZeroPool(*Array.Cache, sizeof(VARIABLE_CACHE_ENTRY) * *Array.Count, sizeof(VARIABLE_CACHE_ENTRY) * Count));
    if (Grown == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    *Array.Cache = Grown;
    *Array.Count = Count;
  }
  return EFI_SUCCESS;
}

EFI_STATUS MergeVariableTable(VOID) {
  // The caches grow before the old table is released. If memory runs out here, the old variable
  // table is still in place.
  EFI_STATUS Status = GrowVariableCacheArrays(TableBuilderCount(&gVariableBuilder));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FreePoolAndClearIfOwned(&gVariableTable);
  gVariableTableSize = 0;
  return MergeTableBuilder(&gVariableBuilder, nullptr, 0, &gVariableTable, &gVariableTableSize);
}

EFI_STATUS MergePageTable(VOID) {
  // Stands in when the compiled data supplied no root page, so that index 0 exists in either case.
  PAGE_INFO Bare;
  ZeroMem(&Bare, sizeof(Bare));
  BOOLEAN HaveRoot = gRootPageBuilder.Used >= sizeof(PAGE_INFO);
  const VOID *Root = HaveRoot ? static_cast<const VOID *>(gRootPageBuilder.Data) : &Bare;
  UINTN RootSize = HaveRoot ? gRootPageBuilder.Used : sizeof(Bare);
  if (TableBuilderCount(&gPageBuilder) == 0) {
    // No page at all: a table of the root page alone.
    UINTN Size = 8 + RootSize;
    auto *Table = static_cast<UINT8 *>(AllocateZeroPool(Size));
    if (Table == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINT32 One = 1;
    UINT32 Offset = 8;
    CopyMem(Table, &One, 4);
    CopyMem(Table + 4, &Offset, 4);
    CopyMem(Table + 8, Root, RootSize);
    FreePoolAndClearIfOwned(&gPageTable);
    gPageTable = Table;
    gPageTableSize = Size;
  } else {
    VOID *Table = nullptr;
    UINTN Size = 0;
    EFI_STATUS Status = MergeTableBuilder(&gPageBuilder, Root, RootSize, &Table, &Size);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // The old table goes only after the new one is complete, so a failed merge leaves the
    // session's pages usable.
    FreePoolAndClearIfOwned(&gPageTable);
    gPageTable = Table;
    gPageTableSize = Size;
  }
  // Page offsets in a merged table count from the table's own start, as the root's offset of 8
  // shows, so the base pointer has to move along with the table.
  gSetupData = gPageTable;
  gSetupDataSize = gPageTableSize;
  FreeGrowableBuffer(&gRootPageBuilder);
  // The control data moves over from its build buffer as it is.
  if (gControlDataBuilder.Data != nullptr) {
    FreePoolAndClearIfOwned(&gControlData);
    gControlData = gControlDataBuilder.Data;
    gControlDataSize = gControlDataBuilder.Used;
    // Ownership has passed to gControlData. If the builder kept the pointer, freeing it later
    // would release the live control data.
    gControlDataBuilder.Data = nullptr;
    gControlDataBuilder.Used = 0;
    gControlDataBuilder.Capacity = 0;
  }
  // Links are resolved last because a REF may lead to a page that comes later in the table or
  // belongs to another formset. A link that cannot be resolved does not fail the merge.
  UINT32 Count = SessionPageCount();
  for (UINT32 Index = 0; Index < Count; Index++) {
    auto *Page = const_cast<PAGE_INFO *>(SessionPage(Index));
    for (UINT32 C = 0; Page != nullptr && C < Page->ControlCount; C++) {
      auto *Control = const_cast<CONTROL_INFO *>(SessionPageControl(Page, C));
      if (Control != nullptr && Control->Opcode != nullptr && Control->HiiHandle != 0 &&
          IfrOpcode(Control->Opcode) == EFI_IFR_REF_OP) {
        (VOID)ResolveRefDestination(Page, Control);
      }
    }
  }
  return EFI_SUCCESS;
}

// Publishes the count as a volatile variable visible to boot services only. The cached copy is
// then read again so that it matches; on a load before the cache exists that step is skipped.
VOID WriteDynamicPageCount(VOID) {
  if (gRT != nullptr) {
    UINT64 Value = gDynamicPageCount;
    (VOID)gRT->SetVariable(const_cast<CHAR16 *>(DYNAMIC_PAGE_COUNT_NAME), const_cast<EFI_GUID *>(&kDynamicPageCountGuid),
                           EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(Value), &Value);
  }
  if (gVariableCache != nullptr) {
    ReloadVariableCacheEntry(DYNAMIC_PAGE_COUNT_VARIABLE_INDEX);
  }
}

namespace {

// Whether a page belongs to one of the installed formsets (not the root page, not a compiled page
// that no installed formset carries).
BOOLEAN IsInstalledFormsetPage(const PAGE_INFO *Page) {
  if (Page == nullptr || Page->HiiHandle == 0 || Page->HiiHandle == PAGE_HII_HANDLE_FREED) {
    return FALSE;
  }
  // The synthetic entry is left out: it borrows the handle of entry 0 and is no installed formset.
  for (UINTN Index = 0; Index + 1 < gFormsetEntryCount; Index++) {
    if (gFormsetEntries[Index].Package != nullptr && gFormsetEntries[Index].HiiHandle == Page->HiiHandle) {
      return TRUE;
    }
  }
  return FALSE;
}

// The debug report of a load: the installed formsets taken, their pages and the controls on
// those pages, and the session's pages in all (with the root page and the compiled pages).
VOID ReportLoadedFormsets(VOID) {
  UINT32 Formsets = 0;
  for (UINTN Index = 0; Index + 1 < gFormsetEntryCount; Index++) {
    Formsets += gFormsetEntries[Index].Package != nullptr ? 1 : 0;
  }
  UINT32 Pages = 0;
  UINT32 Controls = 0;
  UINT32 Count = SessionPageCount();
  // Starts behind the root page, while Count, printed as the session's total, includes it.
  for (UINT32 Index = 1; Index < Count; Index++) {
    const PAGE_INFO *Page = SessionPage(Index);
    if (!IsInstalledFormsetPage(Page)) {
      continue;
    }
    Pages++;
    for (UINT32 C = 0; C < Page->ControlCount; C++) {
      Controls += SessionPageControl(Page, C) != nullptr ? 1 : 0;
    }
  }
  DebugTrace("setup engine: formsets loaded: %u formset(s), %u page(s), %u control(s); %u page(s) in the session",
             Formsets, Pages, Controls, Count);
}

}  // namespace

EFI_STATUS LoadDynamicFormsets(VOID) {
  // Anything left from an earlier load, even one that failed halfway, is released first; otherwise
  // new records would be appended to old ones.
  if (gFormsetEntries != nullptr || gPageBuilder.Records.Data != nullptr || gControlDataBuilder.Data != nullptr ||
      gVariableBuilder.Records.Data != nullptr || gPageIdBuilder.Records.Data != nullptr) {
    FreeDynamicFormsets();
  }
  EFI_STATUS Status = LocateHiiProtocols();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Registered before the handles are collected, so a package that arrives in between still raises
  // a notification.
  for (UINTN Kind = 0; Kind < 3; Kind++) {
    Status = gHiiDatabase->RegisterPackageNotify(gHiiDatabase, EFI_HII_PACKAGE_FORMS, nullptr, OnHiiPackageNotify,
                                                 kNotifyTypes[Kind], &mNotifyHandles[Kind]);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  Status = CollectFormsetHandles();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gFormsetEntries = static_cast<FORMSET_ENTRY *>(AllocateZeroPool(sizeof(FORMSET_ENTRY) * gFormsetEntryCount));
  if (gFormsetEntries == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index + 1 < gFormsetEntryCount; Index++) {
    FORMSET_ENTRY *Entry = &gFormsetEntries[Index];
    // A package list may have gone since the handles were collected. Its entry then keeps a null
    // package and handle 0, and the loops below pass over it.
    Entry->Package = FindFormsetPackage(gFormsetHandles[Index], &Entry->ListSize);
    if (Entry->Package != nullptr) {
      Entry->HiiHandle = reinterpret_cast<UINTN>(gFormsetHandles[Index]);
      (VOID)GetFormsetClassGuids(Entry);
    }
  }
  gDynamicPageCount = 0;
  // The compiled pages come first: they mark the formsets they cover, and the loop below parses
  // only the rest.
  Status = LoadCompiledPages();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index + 1 < gFormsetEntryCount; Index++) {
    FORMSET_ENTRY *Entry = &gFormsetEntries[Index];
    if (Entry->Covered == 0 && Entry->Package != nullptr) {
      EFI_STATUS Parse = ParseFormset(Entry);
      // Running out of memory ends the load. Any other parse error costs just that formset, which
      // is left out and not counted.
      if (Parse == EFI_OUT_OF_RESOURCES) {
        return Parse;
      }
      if (!EFI_ERROR(Parse)) {
        gDynamicPageCount++;
      }
    }
  }
  // All parsing is done at this point, so the count is final.
  WriteDynamicPageCount();
  Status = MergePageIdTable();
  if (!EFI_ERROR(Status)) {
    Status = MergeVariableTable();
  }
  if (!EFI_ERROR(Status)) {
    Status = MergePageTable();
  }
  if (!EFI_ERROR(Status)) {
    ReportLoadedFormsets();
  }
  return Status;
}

VOID FreeDynamicFormsets(VOID) {
  for (UINTN Kind = 0; Kind < 3; Kind++) {
    if (mNotifyHandles[Kind] != nullptr && gHiiDatabase != nullptr) {
      (VOID)gHiiDatabase->UnregisterPackageNotify(gHiiDatabase, mNotifyHandles[Kind]);
    }
    mNotifyHandles[Kind] = nullptr;
  }
  // The events go before the packages, because an event's context is a copy of a control header
  // whose opcode pointer leads into a package.
  CloseRefreshIdEvents();
  FreePoolAndClear(&gFormsetHandles);
  // Runs over the last entry as well, since the synthetic package is a pool allocation too.
  for (UINTN Index = 0; gFormsetEntries != nullptr && Index < gFormsetEntryCount; Index++) {
    FreePoolAndClear(&gFormsetEntries[Index].Package);
  }
  FreePoolAndClear(&gFormsetEntries);
  gFormsetEntryCount = 0;
  FreePoolAndClear(&mLinkOpcodes);
  mLinkOpcodeCount = 0;
  FreePoolAndClearIfOwned(&gPageTable);
  FreePoolAndClearIfOwned(&gVariableTable);
  FreePoolAndClearIfOwned(&gPageIdTable);
  FreePoolAndClearIfOwned(&gControlData);
  FreeTableBuilder(&gPageBuilder);
  FreeTableBuilder(&gVariableBuilder);
  FreeTableBuilder(&gPageIdBuilder);
  FreeGrowableBuffer(&gControlDataBuilder);
  FreeGrowableBuffer(&gRootPageBuilder);
  gRootLinkCount = 0;
  // The compiled tables become the live ones again, so the accessors still have something to read
  // after a free. A missing table gets size 0.
  gPageTable = gCompiledPageTable;
  gPageTableSize = gCompiledPageTable != nullptr ? gCompiledPageTableSize : 0;
  gControlData = gCompiledControlData;
  gControlDataSize = gCompiledControlData != nullptr ? gCompiledControlDataSize : 0;
  gVariableTable = gCompiledVariableTable;
  gVariableTableSize = gCompiledVariableTable != nullptr ? gCompiledVariableTableSize : 0;
  gPageIdTable = gCompiledPageIdTable;
  gPageIdTableSize = gCompiledPageIdTable != nullptr ? gCompiledPageIdTableSize : 0;
  // Needed because MergePageTable had pointed gSetupData at the page table that was just released.
  gSetupData = gSetupDataBase;
  gSetupDataSize = gSetupDataBase != nullptr ? gSetupDataBaseSize : 0;
}

// Goes further than FreeDynamicFormsets, which keeps the formset GUIDs of the compiled pages, the
// count of parsed formsets and the located text protocol.
VOID ResetFormsetState(VOID) {
  FreeDynamicFormsets();
  ResetDynamicFormsetState();
  FreePoolAndClear(&gCompiledFormsetGuids);
  gCompiledFormsetGuidCount = 0;
  gDynamicPageCount = 0;
  mDevicePathToText = nullptr;
}
