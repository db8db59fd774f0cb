// Dynamic formsets: queued package changes applied to the live tables (formsets added, removed
// and re-parsed without rebuilding the session), the page slots of a formset that is removed and
// comes back reused, and the events of REFRESH_ID groups.
#pragma once

#include "engine/forms/PageChanges.h"
#include "engine/ifr/IfrSeams.h"

// Modes of RemovePageChanges.
#define PAGE_CHANGES_REMOVE_NODE 0         // Exactly the node.
#define PAGE_CHANGES_REMOVE_HANDLE 1       // Every node of the handle but the node.
#define PAGE_CHANGES_REMOVE_SAME_KIND 3    // Every node of the handle and the node's kind but the node.

// One REFRESH_ID event: the event and its context, a private copy of the control's header.
struct REFRESH_EVENT_ENTRY {
  EFI_EVENT Event;
  CONTROL_INFO *Context;
};
static_assert(sizeof(REFRESH_EVENT_ENTRY) == 16);

extern REFRESH_EVENT_ENTRY *gRefreshEvents;
extern UINTN gRefreshEventCount;

// Set by a REFRESH_ID event: its controls are marked in gRefreshIdMarks; the main loop re-reads
// them and calls their drivers back.
extern UINT8 gRefreshIdPending;
extern UINT8 *gRefreshIdMarks;  // One byte per gRefreshEvents entry.

// The handle of the last removal while its slots wait for its return (reuse mode is the
// parser's gIfrReuseMode); 0 when none.
extern UINT64 gRemovedFormsetHandle;

// A removed page that was on screen; shown again when its formset returns.
extern UINT64 gRemovedPageHandle;
extern UINT16 gRemovedPageFormId;
extern UINT8 gReshowRemovedPage;
// Set with the page index when the removed page is back; the screens show it and clear the flag.
extern UINT8 gRemovedPageReturned;
extern UINT16 gReturnedPageIndex;

/**
  Removes queued changes.

  @retval EFI_SUCCESS            At least one node was removed.
  @retval EFI_NOT_FOUND          Nothing was removed.
  @retval EFI_INVALID_PARAMETER  No queue, or no node for modes that need one.
**/
EFI_STATUS RemovePageChanges(UINTN Mode, EFI_HII_HANDLE HiiHandle, PAGE_CHANGE_NODE *Node);

/** Brings a new formset into the live tables; the parse status. **/
EFI_STATUS AddDynamicFormset(EFI_HII_HANDLE HiiHandle, UINT8 *Package, UINT64 ListSize);
/** Takes a formset's pages out of the live tables (their slots stay for its return). **/
VOID RemoveDynamicFormset(EFI_HII_HANDLE HiiHandle);
/** Parses one formset into the live tables. **/
EFI_STATUS ReparseFormset(FORMSET_ENTRY *Entry);
/** Turns the merged page-id, page and variable tables and the control data back into build buffers. **/
EFI_STATUS SplitTables(VOID);
/** Ends a batch of changes; EFI_UNSUPPORTED when no tables are loaded. **/
EFI_STATUS CommitPageTableChanges(VOID);

/** Drains the whole queue (compacted first), as the text-mode page does between its polls. **/
VOID DrainPageChanges(VOID);

/** The notify function of REFRESH_ID events: marks the event's control. **/
VOID EFIAPI OnRefreshIdEvent(EFI_EVENT Event, VOID *Context);
/** Closes every REFRESH_ID event. **/
VOID CloseRefreshIdEvents(VOID);

VOID ResetDynamicFormsetState(VOID);
