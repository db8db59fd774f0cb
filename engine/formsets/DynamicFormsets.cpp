// Dynamic formsets, the drain of the package-change queue, and REFRESH_ID events.
#include "engine/formsets/DynamicFormsets.h"

#include "engine/defaults/DefaultsCache.h"

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/cache/VariableCache.h"
#include "engine/forms/TableBuilder.h"
#include "engine/formsets/FormsetLoader.h"
#include "engine/ifr/IfrParser.h"
#include "engine/ifr/IfrTables.h"
#include "engine/seams/ScreensSeam.h"
#include "platform/Library/DebugTrace.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Uefi/Uefi.h"

// Applies queued HII package changes to the loaded formsets while the engine runs, and manages the
// events that mark controls for a refresh. DrainPageChanges lets ProcessHiiPackageChanges thin the
// queue from newest to oldest, then hands the rest to ApplyPageChange from oldest to newest. An
// add or change goes through ReparseFormset, which splits the merged tables into builders, parses
// and merges again. A removal frees slots and leaves gIfrReuseMode and gRemovedFormsetHandle set,
// so that a following change can take over the entry; CommitPageTableChanges ends that state.
REFRESH_EVENT_ENTRY *gRefreshEvents = nullptr;
UINTN gRefreshEventCount = 0;
UINT8 gRefreshIdPending = 0;
// Parallel to gRefreshEvents: byte N belongs to entry N, so both arrays grow together and an entry
// keeps its index after its event is closed.
UINT8 *gRefreshIdMarks = nullptr;
UINT64 gRemovedFormsetHandle = 0;
UINT64 gRemovedPageHandle = 0;
UINT16 gRemovedPageFormId = 0;
UINT8 gReshowRemovedPage = 0;
UINT8 gRemovedPageReturned = 0;
UINT16 gReturnedPageIndex = 0;

namespace {

UINT64 HandleValue(EFI_HII_HANDLE Handle) { return static_cast<UINT64>(reinterpret_cast<UINTN>(Handle)); }

BOOLEAN IsLoadedHandle(EFI_HII_HANDLE Handle) {
  // A removed formset still counts as loaded, because RemoveDynamicFormset leaves its entry and
  // handle in the array.
  for (UINTN Index = 0; gFormsetEntries != nullptr && Index < gFormsetEntryCount; Index++) {
    if (gFormsetEntries[Index].HiiHandle == HandleValue(Handle) && Handle != nullptr) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN HasOlder(PAGE_CHANGE_NODE *Node, UINT64 Kind, PAGE_CHANGE_NODE **Found) {
  for (PAGE_CHANGE_NODE *Older = Node->Older; Older != nullptr; Older = Older->Older) {
    if (Older->HiiHandle == Node->HiiHandle && Older->Kind == Kind) {
      if (Found != nullptr) {
        *Found = Older;
      }
      return TRUE;
    }
  }
  return FALSE;
}

PAGE_INFO *LivePage(UINT32 Index) { return const_cast<PAGE_INFO *>(SessionPage(Index)); }

CONTROL_INFO *LiveControl(PAGE_INFO *Page, UINT32 Index) {
  return const_cast<CONTROL_INFO *>(SessionPageControl(Page, Index));
}

VOID CloseRefreshEventOf(const CONTROL_INFO *Control) {
  for (UINTN Index = 0; Index < gRefreshEventCount; Index++) {
    REFRESH_EVENT_ENTRY *Entry = &gRefreshEvents[Index];
    if (Entry->Event == nullptr || Entry->Context == nullptr) {
      continue;
    }
    // The context is a pool copy of the control, so the two are matched by these fields and not by
    // address.
    if (Entry->Context->HiiHandle == Control->HiiHandle && Entry->Context->Condition == Control->Condition &&
        Entry->Context->Opcode == Control->Opcode) {
      (VOID)gBS->CloseEvent(Entry->Event);
      // The entry stays with a null event, so later entries keep their index; its Context is freed
      // in CloseRefreshIdEvents.
      Entry->Event = nullptr;
      if (gRefreshIdMarks != nullptr) {
        gRefreshIdMarks[Index] = 0;
      }
      return;
    }
  }
}

// Brings the variable caches up to the live table after a parse and sets up the formset's pages
// (a removed page that was on screen is shown again when its form returned).
VOID GrowVariableCacheAfterParse(UINT64 Handle, UINT32 OldCount) { GrowVariableCache(Handle, OldCount); }

// Whether the HII database no longer knows a package list handle.
BOOLEAN PackageListIsGone(EFI_HII_HANDLE Handle) {
  EFI_HANDLE Driver = nullptr;
  // A single status counts as gone. Without the database protocol, with a null handle or after
  // another error the list is taken as present.
  return gHiiDatabase != nullptr && Handle != nullptr &&
         gHiiDatabase->GetPackageListHandle(gHiiDatabase, Handle, &Driver) == EFI_INVALID_PARAMETER;
}

UINTN EntryIndexOf(EFI_HII_HANDLE Handle) {
  // Leaves out the last entry, which holds the compiled data. With 3 entries, 0 and 1 are searched
  // and a miss returns 3; with none the loop does not run and the result is 0, again the count.
  for (UINTN Index = 0; Index + 1 < gFormsetEntryCount; Index++) {
    if (gFormsetEntries[Index].HiiHandle == HandleValue(Handle)) {
      return Index;
    }
  }
  return gFormsetEntryCount;
}

// The screens are told that a page's advanced-mode node goes with its formset.
VOID NoteRemovedPageNode(UINT16 PageIndex) {
  LAYOUT_NODE *Node = FindAdvancedPageNode(PageIndex);
  if (Node == nullptr) {
    return;
  }
  for (UINT64 Index = 0; Index < gRemovedPageNodeCount; Index++) {
    if (gRemovedPageNodes[Index] == Node) {
      return;
    }
  }
  auto *Grown = static_cast<LAYOUT_NODE **>(ReallocateZeroPool(gRemovedPageNodes, sizeof(LAYOUT_NODE *) * gRemovedPageNodeCount,
                                                               sizeof(LAYOUT_NODE *) * (gRemovedPageNodeCount + 1)));
  if (Grown == nullptr) {
    DebugTrace("formsets: no pool to list the removed page %u for the screens\n", static_cast<UINT32>(PageIndex));
    return;
  }
  gRemovedPageNodes = Grown;
  gRemovedPageNodes[gRemovedPageNodeCount++] = Node;
}

// Frees the page and control slots of a handle's pages (HiiHandle 0xFFFF and 0); the page that
// is on screen is remembered, and the screens learn which of their page nodes go.
VOID FreeFormsetSlots(UINT64 Handle) {
  UINT32 Pages = SessionPageCount();
  for (UINT32 Index = 1; Index < Pages; Index++) {
    PAGE_INFO *Page = LivePage(Index);
    if (Page == nullptr || Page->HiiHandle != Handle) {
      continue;
    }
    for (UINT32 C = 0; C < Page->ControlCount; C++) {
      CONTROL_INFO *Control = LiveControl(Page, C);
      if (Control == nullptr || Page->ControlOffsets[C] == 0) {
        continue;
      }
      // Must come before HiiHandle is cleared, since CloseRefreshEventOf compares that handle.
      if ((Control->ControlFlags & CONTROL_FLAG_REFRESH_ID) != 0) {
        CloseRefreshEventOf(Control);
      }
      Control->HiiHandle = 0;
    }
    NoteRemovedPageNode(Page->PageIndex);
    if (Page->PageIndex == gCurrentGuiPageIndex) {
      gRemovedPageHandle = Handle;
      gRemovedPageFormId = Page->FormId;
      gReshowRemovedPage = 1;
    }
    // Also ends the match with Handle, so HandleHasPages no longer finds the page. The mark lasts
    // until CommitPageTableChanges turns it into 0.
    Page->HiiHandle = PAGE_HII_HANDLE_FREED;
  }
}

// Whether any live page still belongs to the handle.
BOOLEAN HandleHasPages(UINT64 Handle) {
  UINT32 Pages = SessionPageCount();
  for (UINT32 Index = 1; Index < Pages; Index++) {
    const PAGE_INFO *Page = SessionPage(Index);
    if (Page != nullptr && Page->HiiHandle == Handle) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

// Unlinks one node, or a handle's other nodes with or without regard to their kind. In the two
// handle modes Node itself is spared and supplies the handle when HiiHandle is null; the same-kind
// mode cannot do without it. EFI_NOT_FOUND means that nothing matched.
EFI_STATUS RemovePageChanges(UINTN Mode, EFI_HII_HANDLE HiiHandle, PAGE_CHANGE_NODE *Node) {
  if (gPageChangeQueue == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Mode == PAGE_CHANGES_REMOVE_NODE) {
    if (Node == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    UnlinkPageChangeNode(Node);
    return EFI_SUCCESS;
  }
  if (Mode != PAGE_CHANGES_REMOVE_HANDLE && Mode != PAGE_CHANGES_REMOVE_SAME_KIND) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_HANDLE Handle = HiiHandle;
  UINT64 Kind = 0;
  if (Node != nullptr) {
    Kind = Node->Kind;
    if (Handle == nullptr) {
      Handle = Node->HiiHandle;
    }
  } else if (Mode == PAGE_CHANGES_REMOVE_SAME_KIND) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Removed = FALSE;
  PAGE_CHANGE_NODE *At = gPageChangeQueue->First;
  while (At != nullptr) {
    PAGE_CHANGE_NODE *Next = At->Newer;
    if (At != Node && At->HiiHandle == Handle && (Mode == PAGE_CHANGES_REMOVE_HANDLE || At->Kind == Kind)) {
      UnlinkPageChangeNode(At);
      Removed = TRUE;
    }
    At = Next;
  }
  return Removed ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS ProcessHiiPackageChanges(VOID) {
  if (gPageChangeQueue == nullptr || gPageChangeQueue->First == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Each handle keeps only its newest REMOVE_PACK and its newest ADD_PACK.
  for (PAGE_CHANGE_NODE *Node = gPageChangeQueue->Last; Node != nullptr; Node = Node->Older) {
    // The walk goes from newest to oldest, so the node spared by its own call is the latest of its
    // kind for the handle.
    if (Node->Kind == PAGE_CHANGE_FORMSET_REMOVED || Node->Kind == PAGE_CHANGE_FORMSET_CHANGED) {
      (VOID)RemovePageChanges(PAGE_CHANGES_REMOVE_SAME_KIND, nullptr, Node);
    }
  }
  EFI_STATUS Status = EFI_SUCCESS;
  PAGE_CHANGE_NODE *Node = gPageChangeQueue->Last;
  while (Node != nullptr) {
    PAGE_CHANGE_NODE *Older = Node->Older;
    BOOLEAN Loaded = IsLoadedHandle(Node->HiiHandle);
    if (Node->Kind == PAGE_CHANGE_FORMSET_REMOVED) {
      if (!Loaded) {
        UnlinkPageChangeNode(Node);
      } else if (HasOlder(Node, PAGE_CHANGE_FORMSET_ADDED, nullptr)) {
        // Added and removed again before a drain: nothing of the handle is applied.
        (VOID)RemovePageChanges(PAGE_CHANGES_REMOVE_HANDLE, Node->HiiHandle, Node);
        UnlinkPageChangeNode(Node);
        // Older may be among the nodes just unlinked, so the walk restarts at the newest. The
        // queue has shrunk, so the restarts come to an end.
        Older = gPageChangeQueue->Last;
      } else {
        (VOID)RemovePageChanges(PAGE_CHANGES_REMOVE_HANDLE, Node->HiiHandle, Node);
        Older = Node->Older;
      }
    } else if (Node->Kind == PAGE_CHANGE_FORMSET_CHANGED) {
      PAGE_CHANGE_NODE *Removal = nullptr;
      if (!Loaded) {
        UnlinkPageChangeNode(Node);
      } else if (gIfrReuseMode && gRemovedFormsetHandle != 0) {
        (VOID)RemovePageChanges(PAGE_CHANGES_REMOVE_HANDLE,
                                reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(gRemovedFormsetHandle)), Node);
        Older = Node->Older;
      } else if (HasOlder(Node, PAGE_CHANGE_FORMSET_REMOVED, &Removal)) {
        // Steps past the removal so that the pair survives. Visited by itself, the removal would
        // unlink the handle's other nodes, this newer change included, and the new forms would not
        // be loaded.
        Older = Removal->Older;
      }
    }
    Node = Older;
  }
  return Status;
}

// Applies one node that is still linked. For a removal followed by a change of the same handle,
// the removal frees the page slots and the package but keeps the entry; the change finds that
// entry, sees no pages left, parses the new package into it and ends the reuse mode.
VOID ApplyPageChange(PAGE_CHANGE_NODE *Node) {
  if (Node == nullptr) {
    return;
  }
  switch (Node->Kind) {
    case PAGE_CHANGE_FORMSET_ADDED:
      // A removal that no change followed is closed here, so that the parse of this handle does
      // not run with another handle's removal pending.
      if (gIfrReuseMode && gRemovedFormsetHandle != 0) {
        (VOID)CommitPageTableChanges();
      }
      if (PackageListIsGone(Node->HiiHandle)) {
        // Installed and removed again before the drain: the copy taken when it came shows forms
        // of a package list that no longer exists.
        break;
      }
      (VOID)AddDynamicFormset(Node->HiiHandle, static_cast<UINT8 *>(Node->Package), Node->ListSize);
      Node->Package = nullptr;  // The entry owns the copy now (or it was freed).
      break;
    case PAGE_CHANGE_FORMSET_REMOVED:
      if (gIfrReuseMode && gRemovedFormsetHandle != 0) {
        (VOID)CommitPageTableChanges();
      }
      RemoveDynamicFormset(Node->HiiHandle);
      // Set after the commit above, which clears both. There is room for one pending handle, so an
      // earlier one has to be committed first.
      gIfrReuseMode = TRUE;
      gRemovedFormsetHandle = HandleValue(Node->HiiHandle);
      break;
    case PAGE_CHANGE_FORMSET_CHANGED: {
      UINT32 OldCount = GetVariableCount();
      if (gFormsetEntryCount != 0) {
        UINT8 *Package = static_cast<UINT8 *>(Node->Package);
        UINT64 ListSize = Node->ListSize;
        Node->Package = nullptr;
        if (Package == nullptr) {
          Package = FindFormsetPackage(Node->HiiHandle, &ListSize);
        }
        UINTN Index = EntryIndexOf(Node->HiiHandle);
        if (Package == nullptr) {
          // Nothing to parse.
        } else if (Index == gFormsetEntryCount) {
          (VOID)AddDynamicFormset(Node->HiiHandle, Package, ListSize);
        } else {
          FORMSET_ENTRY *Entry = &gFormsetEntries[Index];
          // False after a queued removal, which has already freed the slots and lowered the page
          // count; a second decrement would make the count too small.
          if (HandleHasPages(Entry->HiiHandle)) {
            // Changed without a removal: its pages still point into the old package, so their
            // slots are freed for the new forms before that package goes.
            FreeFormsetSlots(Entry->HiiHandle);
            gIfrReuseMode = TRUE;
            // Its earlier parse is replaced by the one below, which counts it again.
            if (gDynamicPageCount > 0) {
              gDynamicPageCount--;
            }
          }
          FreePool(Entry->Package);
          Entry->Package = Package;
          Entry->ListSize = ListSize;
          Entry->Class = 0;
          Entry->SubClass = 0;
          Entry->Covered = 0;
          (VOID)GetFormsetClassGuids(Entry);
          BOOLEAN Reuse = gIfrReuseMode;
          EFI_STATUS Status = ReparseFormset(Entry);
          gIfrReuseMode = Reuse;
          GrowVariableCacheAfterParse(Entry->HiiHandle, OldCount);
          if (!EFI_ERROR(Status)) {
            gDynamicPageCount++;
          }
          WriteDynamicPageCount();
        }
      }
      // Both are cleared first, so the commit skips its pending-removal step and has just the
      // freed page marks to turn into 0.
      gIfrReuseMode = FALSE;
      gRemovedFormsetHandle = 0;
      (VOID)CommitPageTableChanges();
      break;
    }
    default:
      break;
  }
  // The node being applied is still linked, so a count of 1 means that it is the last.
  if (gPageChangeQueue != nullptr && gPageChangeQueue->Count <= 1) {
    gPageChangesPending = 0;
  }
}

VOID DrainPageChanges(VOID) {
  if (!gPageChangesPending || gDriverCallActive) {
    return;
  }
  gPageChangeDrainActive = 1;
  (VOID)ProcessHiiPackageChanges();
  // First is read anew on each pass, so changes queued while one is applied are handled in the
  // same drain, though without being thinned.
  while (gPageChangeQueue != nullptr && gPageChangeQueue->First != nullptr) {
    PAGE_CHANGE_NODE *Node = gPageChangeQueue->First;
    ApplyPageChange(Node);
    UnlinkPageChangeNode(Node);
  }
  gPageChangeDrainActive = 0;
  gPageChangesPending = 0;
}

// Takes over Package, which ends up in the new entry or is freed. A null Package is looked up by
// handle, and finding none counts as success without an entry. A failed parse keeps the entry but
// does not raise gDynamicPageCount.
EFI_STATUS AddDynamicFormset(EFI_HII_HANDLE HiiHandle, UINT8 *Package, UINT64 ListSize) {
  if (gFormsetEntryCount == 0) {
    FreePool(Package);
    return EFI_SUCCESS;
  }
  if (Package == nullptr) {
    Package = FindFormsetPackage(HiiHandle, &ListSize);
    if (Package == nullptr) {
      return EFI_SUCCESS;
    }
  }
  auto *Entries = static_cast<FORMSET_ENTRY *>(ReallocateZeroPool(gFormsetEntries, sizeof(FORMSET_ENTRY) * gFormsetEntryCount, sizeof(FORMSET_ENTRY) * (gFormsetEntryCount + 1)));
  auto *Handles = static_cast<EFI_HII_HANDLE *>(ReallocateZeroPool(gFormsetHandles, sizeof(EFI_HII_HANDLE) * gFormsetEntryCount, sizeof(EFI_HII_HANDLE) * (gFormsetEntryCount + 1)));
  // Each array is stored as soon as it has grown, since its old block is gone even when the other
  // allocation failed. The count stays, so the extra slot is unused.
  if (Entries != nullptr) {
    gFormsetEntries = Entries;
  }
  if (Handles != nullptr) {
    gFormsetHandles = Handles;
  }
  if (Entries == nullptr || Handles == nullptr) {
    FreePool(Package);
    return EFI_OUT_OF_RESOURCES;
  }
  // The compiled-data entry stays last; the new formset takes the slot before it.
  UINTN Slot = gFormsetEntryCount - 1;
  // With 3 entries the compiled data moves from index 2 to 3 and the new formset gets 2.
  gFormsetEntries[gFormsetEntryCount] = gFormsetEntries[Slot];
  gFormsetHandles[gFormsetEntryCount] = gFormsetHandles[Slot];
  gFormsetEntryCount++;
  FORMSET_ENTRY *Entry = &gFormsetEntries[Slot];
  // The slot still holds a copy of the compiled-data entry, whose class and other fields must not
  // carry over.
  ZeroMem(Entry, sizeof(*Entry));
  Entry->Package = Package;
  Entry->HiiHandle = HandleValue(HiiHandle);
  Entry->ListSize = ListSize;
  gFormsetHandles[Slot] = HiiHandle;
  (VOID)GetFormsetClassGuids(Entry);
  UINT32 OldCount = GetVariableCount();
  EFI_STATUS Status = ReparseFormset(Entry);
  GrowVariableCacheAfterParse(Entry->HiiHandle, OldCount);
  if (!EFI_ERROR(Status)) {
    gDynamicPageCount++;
  }
  WriteDynamicPageCount();
  return Status;
}

VOID RemoveDynamicFormset(EFI_HII_HANDLE HiiHandle) {
  if (gFormsetEntryCount == 0) {
    return;
  }
  UINT64 Handle = HandleValue(HiiHandle);
  FreeFormsetSlots(Handle);
  if (gDynamicPageCount > 0) {
    gDynamicPageCount--;
  }
  WriteDynamicPageCount();
  UINTN Index = EntryIndexOf(HiiHandle);
  if (Index < gFormsetEntryCount) {
    FORMSET_ENTRY *Entry = &gFormsetEntries[Index];
    // The entry keeps its place and HiiHandle, which lets a later change of the same handle refill
    // it through EntryIndexOf.
    Entry->Class = 0;
    Entry->ListSize = 0;
    Entry->Covered = 0;
    Entry->SubClass = 0;
    FreePoolAndClear(&Entry->Package);
  }
}

// Copies the merged tables record by record back into builders, so that a parse can append to
// them. The root page goes to its own buffer and page 1 becomes the page builder's first record,
// whose index is also 1, so page indices stay the same. On failure the merged tables and the
// control data are still in place.
EFI_STATUS SplitTables(VOID) {
  FreeTableBuilder(&gPageBuilder);
  FreeTableBuilder(&gVariableBuilder);
  FreeTableBuilder(&gPageIdBuilder);
  FreeGrowableBuffer(&gRootPageBuilder);
  EFI_STATUS Status = EFI_SUCCESS;
  UINT32 Pages = SessionPageCount();
  for (UINT32 Index = 0; Index < Pages && !EFI_ERROR(Status); Index++) {
    const PAGE_INFO *Page = SessionPage(Index);
    if (Page == nullptr) {
      return EFI_VOLUME_CORRUPTED;
    }
    // The record ends with one 4-byte offset per control, so 3 controls add 12 bytes to the fixed
    // part.
    UINTN Size = sizeof(PAGE_INFO) + 4ULL * Page->ControlCount;
    Status = Index == 0 ? AppendToGrowableBuffer(&gRootPageBuilder, Page, Size, nullptr)
                        : AppendTableRecord(&gPageBuilder, Page, Size, nullptr);
  }
  UINT32 Variables = SessionVariableCount();
  for (UINT32 Index = 0; Index < Variables && !EFI_ERROR(Status); Index++) {
    const VARIABLE_INFO *Variable = SessionVariable(Index);
    Status = Variable == nullptr ? EFI_VOLUME_CORRUPTED : AppendTableRecord(&gVariableBuilder, Variable, sizeof(*Variable), nullptr);
  }
  UINT32 PageIds = 0;
  if (gPageIdTable != nullptr) {
    PageIds = static_cast<const OFFSET_TABLE *>(gPageIdTable)->Count;
  }
  for (UINT32 Index = 0; Index < PageIds && !EFI_ERROR(Status); Index++) {
    const PAGE_ID_INFO *PageId = SessionPageId(Index);
    Status = PageId == nullptr ? EFI_VOLUME_CORRUPTED : AppendTableRecord(&gPageIdBuilder, PageId, sizeof(*PageId), nullptr);
  }
  if (!EFI_ERROR(Status) && gControlData != nullptr && !IsBorrowedFromSetupData(gControlData)) {
    FreeGrowableBuffer(&gControlDataBuilder);
    // Handed over without a copy. Used equals Capacity, so the next append reallocates. Data
    // borrowed from the setup data is left where it is.
    gControlDataBuilder.Data = static_cast<UINT8 *>(gControlData);
    gControlDataBuilder.Used = gControlDataSize;
    gControlDataBuilder.Capacity = gControlDataSize;
    gControlData = nullptr;
    gControlDataSize = 0;
  }
  return Status;
}

// Splits, parses, merges and rebinds in that order. The merge is tried after a failed parse too,
// because the tables have been taken apart by then; a merge error is returned ahead of the parse's
// own status.
EFI_STATUS ReparseFormset(FORMSET_ENTRY *Entry) {
  if (Entry == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = SplitTables();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_STATUS Parse = ParseFormset(Entry);
  // The merged tables stay allocated until the screens have moved their page nodes over to the
  // new records; a table whose merge did not run or failed is kept as it was.
  struct OLD_TABLE {
    VOID **Table;
    UINTN *Size;
    VOID *Old;
    UINTN OldSize;
  } Old[] = {{&gPageIdTable, &gPageIdTableSize, gPageIdTable, gPageIdTableSize},
             {&gVariableTable, &gVariableTableSize, gVariableTable, gVariableTableSize},
             {&gPageTable, &gPageTableSize, gPageTable, gPageTableSize}};
  // A global that is still null after the merges tells the last loop that no new table came.
  for (OLD_TABLE &Table : Old) {
    *Table.Table = nullptr;
    *Table.Size = 0;
  }
  Status = MergePageIdTable();
  if (!EFI_ERROR(Status)) {
    Status = MergeVariableTable();
  }
  if (!EFI_ERROR(Status)) {
    Status = MergePageTable();
  }
  // Needs the old records and the new ones at once, so it precedes the loop that frees the old.
  if (!EFI_ERROR(Status)) {
    RebindAdvancedPageNodes(gPageTable);
  }
  for (OLD_TABLE &Table : Old) {
    // After a successful run a null page-id table is accepted as the new state, while the other
    // two get their old table back. If the variable merge fails, the page-id table already merged
    // stays, and the old variable and page tables return.
    if (*Table.Table == nullptr && Table.Old != nullptr && (EFI_ERROR(Status) || Table.Table != &gPageIdTable)) {
      *Table.Table = Table.Old;
      *Table.Size = Table.OldSize;
    } else if (Table.Old != nullptr && !IsBorrowedFromSetupData(Table.Old)) {
      FreePool(Table.Old);
    }
  }
  return EFI_ERROR(Status) ? Status : Parse;
}

EFI_STATUS CommitPageTableChanges(VOID) {
  if (gPageTable == nullptr || gFormsetEntryCount == 0) {
    return EFI_UNSUPPORTED;
  }
  // No parse followed this removal, so the cache is given the current count as its old count, and
  // the pending state ends.
  if (gIfrReuseMode && gRemovedFormsetHandle != 0) {
    GrowVariableCacheAfterParse(gRemovedFormsetHandle, GetVariableCount());
    gRemovedFormsetHandle = 0;
    gIfrReuseMode = FALSE;
  }
  UINT32 Pages = SessionPageCount();
  for (UINT32 Index = 1; Index < Pages; Index++) {
    PAGE_INFO *Page = LivePage(Index);
    if (Page != nullptr && Page->HiiHandle == PAGE_HII_HANDLE_FREED) {
      Page->HiiHandle = 0;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS CreateRefreshIdEvent(const CONTROL_INFO *Control, const EFI_GUID *GroupGuid) {
  if (Control == nullptr || GroupGuid == nullptr || gBS == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // The event can outlive the record, which moves when the tables are merged again, so the notify
  // function gets its own copy.
  auto *Context = static_cast<CONTROL_INFO *>(AllocateCopyPool(sizeof(CONTROL_INFO), Control));
  if (Context == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Entries = static_cast<REFRESH_EVENT_ENTRY *>(ReallocateZeroPool(gRefreshEvents, sizeof(REFRESH_EVENT_ENTRY) * gRefreshEventCount, sizeof(REFRESH_EVENT_ENTRY) * (gRefreshEventCount + 1)));
  auto *Marks = static_cast<UINT8 *>(ReallocateZeroPool(gRefreshIdMarks, gRefreshEventCount, gRefreshEventCount + 1));
  // The arrays grow before the event exists, so nothing can fail once it has been created. Each is
  // stored by itself, since one may have moved while the other failed.
  if (Entries != nullptr) {
    gRefreshEvents = Entries;
  }
  if (Marks != nullptr) {
    gRefreshIdMarks = Marks;
  }
  if (Entries == nullptr || Marks == nullptr) {
    FreePool(Context);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_EVENT Event = nullptr;
  EFI_STATUS Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnRefreshIdEvent, Context, GroupGuid, &Event);
  if (EFI_ERROR(Status) || Event == nullptr) {
    FreePool(Context);
    // The arrays keep their grown size; the count decides what is used.
    return EFI_UNSUPPORTED;
  }
  gRefreshEvents[gRefreshEventCount].Event = Event;
  gRefreshEvents[gRefreshEventCount].Context = Context;
  gRefreshIdMarks[gRefreshEventCount] = 0;
  gRefreshEventCount++;
  return EFI_SUCCESS;
}

VOID EFIAPI OnRefreshIdEvent(EFI_EVENT Event, VOID *Context) {
  // Only marked here: the event may be signalled inside any driver's call, so the re-read and the
  // driver's callback wait for the main loop.
  for (UINTN Index = 0; Index < gRefreshEventCount; Index++) {
    if (gRefreshEvents[Index].Event == Event && gRefreshEvents[Index].Context == Context) {
      gRefreshIdMarks[Index] = 1;
      gRefreshIdPending = 1;
      return;
    }
  }
}

VOID CloseRefreshIdEvents(VOID) {
  for (UINTN Index = 0; Index < gRefreshEventCount; Index++) {
    if (gRefreshEvents[Index].Event != nullptr && gBS != nullptr) {
      (VOID)gBS->CloseEvent(gRefreshEvents[Index].Event);
    }
    // Freed after the event is closed, since the event carries this pointer, and also for entries
    // whose event CloseRefreshEventOf closed earlier.
    FreePool(gRefreshEvents[Index].Context);
  }
  FreePoolAndClear(&gRefreshEvents);
  FreePoolAndClear(&gRefreshIdMarks);
  gRefreshEventCount = 0;
  gRefreshIdPending = 0;
}

VOID ResetDynamicFormsetState(VOID) {
  CloseRefreshIdEvents();
  // A zero handle is enough to make the pending-removal checks fail, whatever gIfrReuseMode holds.
  gRemovedFormsetHandle = 0;
  gRemovedPageHandle = 0;
  gRemovedPageFormId = 0;
  gReshowRemovedPage = 0;
  gRemovedPageReturned = 0;
  gReturnedPageIndex = 0;
}
