// The queue of HII package changes.
#include "engine/forms/PageChanges.h"

#include "engine/formsets/FormsetLoader.h"
#include "platform/Library/DebugTrace.h"
#include "platform/Library/PoolLib.h"

PAGE_CHANGE_QUEUE *gPageChangeQueue = nullptr;
UINT8 gPageChangesPending = 0;
UINT8 gPageChangeDrainActive = 0;

EFI_STATUS EFIAPI OnHiiPackageNotify(UINT8 PackageType, CONST EFI_GUID *PackageGuid,
                                     CONST EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                     EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  (VOID)PackageType;
  (VOID)PackageGuid;
  (VOID)Package;
  if (gPageChangeQueue == nullptr) {
    gPageChangeQueue = static_cast<PAGE_CHANGE_QUEUE *>(AllocateZeroPool(sizeof(PAGE_CHANGE_QUEUE)));
    if (gPageChangeQueue == nullptr) {
      DebugTrace("forms: package change %u of handle %p lost: no pool for the queue\n",
                 static_cast<UINT32>(NotifyType), Handle);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  // A new or changed formset is copied now: by the time the queue is drained the database may
  // hold something else.
  VOID *Copy = nullptr;
  UINT64 ListSize = 0;
  if (NotifyType == PAGE_CHANGE_FORMSET_ADDED || NotifyType == PAGE_CHANGE_FORMSET_CHANGED) {
    Copy = FindFormsetPackage(Handle, &ListSize);
  }
  // A change repeats the handle's newest queued change only when it is of the same kind; after
  // another kind (a removal between two adds) it is queued again, so the drain ends in the
  // handle's last state.
  PAGE_CHANGE_NODE *Newest = nullptr;
  for (PAGE_CHANGE_NODE *Node = gPageChangeQueue->Last; Node != nullptr; Node = Node->Older) {
    if (Node->HiiHandle == Handle) {
      Newest = Node;
      break;
    }
  }
  if (Newest != nullptr && Newest->Kind == NotifyType) {
    if (Copy != nullptr) {
      FreePoolAndClear(&Newest->Package);
      Newest->Package = Copy;
      Newest->ListSize = ListSize;
    }
    gPageChangesPending = 1;
    return EFI_SUCCESS;
  }
  auto *Node = static_cast<PAGE_CHANGE_NODE *>(AllocateZeroPool(sizeof(PAGE_CHANGE_NODE)));
  if (Node == nullptr) {
    FreePool(Copy);
    DebugTrace("forms: package change %u of handle %p lost: no pool for its node\n",
               static_cast<UINT32>(NotifyType), Handle);
    return EFI_OUT_OF_RESOURCES;
  }
  Node->HiiHandle = Handle;
  Node->Kind = NotifyType;
  Node->Package = Copy;
  Node->ListSize = ListSize;
  Node->Older = gPageChangeQueue->Last;
  if (gPageChangeQueue->Last != nullptr) {
    gPageChangeQueue->Last->Newer = Node;
  } else {
    gPageChangeQueue->First = Node;
  }
  gPageChangeQueue->Last = Node;
  gPageChangeQueue->Count++;
  gPageChangesPending = 1;
  return EFI_SUCCESS;
}

VOID UnlinkPageChangeNode(PAGE_CHANGE_NODE *Node) {
  if (Node == nullptr || gPageChangeQueue == nullptr) {
    return;
  }
  if (Node->Older != nullptr) {
    Node->Older->Newer = Node->Newer;
  } else if (gPageChangeQueue->First == Node) {
    gPageChangeQueue->First = Node->Newer;
  }
  if (Node->Newer != nullptr) {
    Node->Newer->Older = Node->Older;
  } else if (gPageChangeQueue->Last == Node) {
    gPageChangeQueue->Last = Node->Older;
  }
  if (gPageChangeQueue->Count > 0) {
    gPageChangeQueue->Count--;
  }
  FreePool(Node->Package);
  FreePool(Node);
}

VOID ResetPageChangeState(VOID) {
  if (gPageChangeQueue != nullptr) {
    while (gPageChangeQueue->First != nullptr) {
      UnlinkPageChangeNode(gPageChangeQueue->First);
    }
  }
  FreePoolAndClear(&gPageChangeQueue);
  gPageChangesPending = 0;
  gPageChangeDrainActive = 0;
  gDriverCallActive = 0;
}
