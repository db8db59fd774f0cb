// The queue of HII package changes: the database's notifications only queue what changed, and
// the running user interface drains the queue between its input polls.
#pragma once

#include "engine/session/CallbackContext.h"  // gDriverCallActive

#include "platform/Protocol/HiiDatabase.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"

// Kinds of a queued change (the HII database's notify types).
#define PAGE_CHANGE_FORMSET_ADDED 1    // NEW_PACK
#define PAGE_CHANGE_FORMSET_REMOVED 2  // REMOVE_PACK
#define PAGE_CHANGE_FORMSET_CHANGED 8  // ADD_PACK

struct PAGE_CHANGE_NODE {
  EFI_HII_HANDLE HiiHandle;  // The package list that changed.
  UINT64 Kind;
  VOID *Package;             // Kinds 1 and 8: copy of the formset's FORMS package; else null.
  UINT64 ListSize;           // Exported list size of that copy.
  PAGE_CHANGE_NODE *Older;
  PAGE_CHANGE_NODE *Newer;
};

struct PAGE_CHANGE_QUEUE {
  UINT64 Count;
  PAGE_CHANGE_NODE *First;  // Oldest.
  PAGE_CHANGE_NODE *Last;   // Newest.
};
static_assert(sizeof(PAGE_CHANGE_QUEUE) == 24);

extern PAGE_CHANGE_QUEUE *gPageChangeQueue;  // Null until the first notification.
extern UINT8 gPageChangesPending;            // Set by every queued change; cleared after a drain.
extern UINT8 gPageChangeDrainActive;         // Set while the text-mode page drains the queue.

/**
  The HII database's notification for FORMS packages: queues the change at the newest end, with a
  copy of the formset's FORMS package for NEW_PACK and ADD_PACK. Repeated changes are compacted
  by ProcessHiiPackageChanges before the drain.

  @retval EFI_SUCCESS           The change is queued.
  @retval EFI_OUT_OF_RESOURCES  The queue or the node could not be allocated; nothing is queued
                                and the loss is logged.
**/
EFI_STATUS EFIAPI OnHiiPackageNotify(UINT8 PackageType, CONST EFI_GUID *PackageGuid,
                                     CONST EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                     EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

/** Takes a node out of the queue, lowers the count and frees the node and its package copy. **/
VOID UnlinkPageChangeNode(PAGE_CHANGE_NODE *Node);

/** Compacts the queue before it is drained. The status is informational. **/
EFI_STATUS ProcessHiiPackageChanges(VOID);

/**
  Applies one queued change to the live page, control and variable tables (a formset added,
  removed or changed), as every user interface that drains the queue does. The caller unlinks
  the node afterwards.
**/
VOID ApplyPageChange(PAGE_CHANGE_NODE *Node);

/** Frees the queue and clears the flags. **/
VOID ResetPageChangeState(VOID);
